// Small programs run through the handler cache, and the program-control handlers' edge cases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/tests/support/interpreterFixture.h"

namespace dsp56k::test
{
	using namespace interp;

	namespace
	{
		constexpr TWord NoMove = 0x200000;		// MOVE S,D: a parallel word without a move
		constexpr TWord AddX0A = 0x40;			// ADD X0,A
		constexpr TWord ClrA = 0x13;			// CLR A
		constexpr TWord MacY0X0A = 0xd2;		// MAC Y0,X0,A

		TWord moveXPostIncToX0() { return encode(Movex_ea, {{Field_dd, 0}, {Field_ddd, 4}, {Field_W, 1}, {Field_MMM, 3}, {Field_RRR, 0}}); }

		// X:(R0)+,X0 Y:(R4)+,Y0
		TWord moveXYPostInc()
		{
			return encode(Movexy, {{Field_w, 1}, {Field_mm, 3}, {Field_ee, 0}, {Field_ff, 0}, {Field_W, 1}, {Field_rr, 0}, {Field_MM, 3}, {Field_RRR, 0}});
		}
	}

	using InterpreterPrograms = InterpreterFixture;

	TEST_F(InterpreterPrograms, DoLoopSum)
	{
		for (TWord i = 0; i < 11; ++i)
			m_t.setX(0x100 + i, i + 1);
		r.r[0] = 0x100;
		m_t.load(0, {
			moveXPostIncToX0(),								// 0: move x:(r0)+,x0
			NoMove | ClrA,									// 1: clr a
			encode(Do_xxx, {{Field_iiiiiiii, 10}, {Field_hhhh, 0}}), 4,	// 2: do #10,end
			moveXPostIncToX0() | AddX0A,					// 4: add x0,a x:(r0)+,x0
			0,												// 5: nop
		});
		ASSERT_TRUE(m_t.runTo(5, 100));
		EXPECT_EQ(r.a, uint64_t(55) << 24);
		EXPECT_EQ(r.r[0], 0x10bu);
		EXPECT_EQ(r.x & 0xffffff, 11u);
		EXPECT_EQ(r.sp, 0u);
		EXPECT_FALSE(r.sr & SR_LF);
		EXPECT_EQ(r.lc, 0u);
	}

	TEST_F(InterpreterPrograms, RepMac)
	{
		for (TWord i = 0; i < 6; ++i)
		{
			m_t.setX(0x200 + i, i + 1);
			m_t.setY(0x300 + i, 1);
		}
		r.r[0] = 0x200;
		r.r[4] = 0x300;
		r.lc = 0x77;
		m_t.load(0, {
			moveXYPostInc(),										// 0: move x:(r0)+,x0 y:(r4)+,y0
			NoMove | ClrA,											// 1: clr a
			encode(Rep_xxx, {{Field_iiiiiiii, 5}, {Field_hhhh, 0}}),// 2: rep #5
			moveXYPostInc() | MacY0X0A,								// 3: mac y0,x0,a x:(r0)+,x0 y:(r4)+,y0
			0,														// 4: nop
		});
		ASSERT_TRUE(m_t.runTo(4, 100));
		EXPECT_EQ(r.a, 30u);	// (1 + 2 + 3 + 4 + 5) * 1 * 2
		EXPECT_EQ(r.r[0], 0x206u);
		EXPECT_EQ(r.r[4], 0x306u);
		EXPECT_EQ(r.lc, 0x77u);	// REP keeps LC
	}

	TEST_F(InterpreterPrograms, RepWithCountZeroRunsOnce)
	{
		r.x = 0x000001;
		r.a = 0;
		m_t.load(0, {encode(Rep_S, {{Field_dddddd, 0x0d}}), NoMove | AddX0A, 0});	// rep b1 (0)
		r.b = 0;
		ASSERT_TRUE(m_t.runTo(2, 10));
		EXPECT_EQ(r.a, uint64_t(1) << 24);
	}

	TEST_F(InterpreterPrograms, RepOfATwoWordInstructionContinuesRightAfterIt)
	{
		r.a = 0;
		m_t.load(0, {
			encode(Rep_xxx, {{Field_iiiiiiii, 3}, {Field_hhhh, 0}}),	// 0: rep #3
			encode(Add_xxxx, {{Field_d, 0}}), 0x000010,				// 1: add #$10,a (every pass the same word)
			encode(Inc, {{Field_d, 0}}),								// 3: inc a
			0,															// 4: nop
		});
		ASSERT_TRUE(m_t.runTo(4, 10));
		EXPECT_EQ(r.a, (uint64_t(0x30) << 24) + 1);
	}

	TEST_F(InterpreterPrograms, RtiRestoresPcAndSrAndEndsTheInterrupt)
	{
		r.sp = 0;
		r.sc = 0;
		pushStack(d, (uint64_t(0x123) << 24) | 0x0309);
		d.setProcessingMode(LongInterrupt);
		m_t.exec({encode(Rti)});
		EXPECT_EQ(r.pc, 0x123u);
		EXPECT_EQ(d.getSR(), 0x0309u);
		EXPECT_EQ(r.sp, 0u);
		EXPECT_EQ(d.getProcessingMode(), InterruptDone);
		EXPECT_EQ(d.getCurrentHook(), &DSP::afterInterrupt);
	}

	TEST_F(InterpreterPrograms, JsrRts)
	{
		r.x = 0x000003;
		d.setSR(0x300);
		m_t.load(0, {encode(Jsr_xxx, {{Field_aaaaaaaaaaaa, 0x10}}), 0});
		m_t.load(0x10, {NoMove | AddX0A, encode(Rts)});
		m_t.step();
		EXPECT_EQ(r.pc, 0x10u);
		EXPECT_EQ(r.sp, 1u);
		EXPECT_EQ(r.ss[1], (uint64_t(1) << 24) | 0x300);
		ASSERT_TRUE(m_t.runTo(1, 10));
		EXPECT_EQ(r.a, uint64_t(3) << 24);
		EXPECT_EQ(r.sp, 0u);
		EXPECT_EQ(r.sc, 0);
	}

	TEST_F(InterpreterPrograms, BtstVersusMovepOnHostReceive)
	{
		std::vector<TWord> rx = {0x000005, 0x000006};
		m_t.periphX().onRead = [&](const TWord _a, const Instruction _i, TWord& _v)
		{
			if (_a != 0xffffc6)
				return false;
			_v = rx.empty() ? 0 : rx.front();
			const bool isTest = _i >= Btst_ea && _i <= Btst_D;
			if (!isTest && !rx.empty())
				rx.erase(rx.begin());
			return true;
		};
		m_t.load(0, {
			encode(Btst_pp, {{Field_pppppp, 6}, {Field_S, 0}, {Field_bbbbb, 2}}),			// btst #2,x:$ffffc6
			encode(Movep_Spp, {{Field_s, 0}, {Field_W, 0}, {Field_dddddd, 4}, {Field_pppppp, 6}}),	// movep x:$ffffc6,x0
			encode(Btst_pp, {{Field_pppppp, 6}, {Field_S, 0}, {Field_bbbbb, 1}}),			// btst #1,x:$ffffc6
			0,
		});
		m_t.step();
		EXPECT_TRUE(d.getSR() & SR_C);
		EXPECT_EQ(rx.size(), 2u);
		m_t.step();
		EXPECT_EQ(r.x & 0xffffff, 5u);
		EXPECT_EQ(rx.size(), 1u);
		m_t.step();
		EXPECT_TRUE(d.getSR() & SR_C);
		ASSERT_EQ(m_t.periphX().reads.size(), 3u);
		EXPECT_EQ(m_t.periphX().reads[0].inst, Btst_pp);
		EXPECT_EQ(m_t.periphX().reads[1].inst, Movep_Spp);
	}

	TEST_F(InterpreterPrograms, ProgramAssembledWithA56)
	{
		// a56 output of:
		//   move x:(r0)+,x0 / clr a / do #10,lend / add x0,a x:(r0)+,x0 / lend nop
		//   move x:(r0)+,x0 y:(r4)+,y0 / rep #5 / mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0
		//   jsr $10 / btst #2,x:$ffffc6 / movep x:$ffffc6,x0
		m_t.load(0, {0x44D800, 0x200013, 0x060A80, 0x000004, 0x44D840, 0x000000,
			0xF09800, 0x0605A0, 0xF098D2, 0x0BF080, 0x000010, 0x0B7022, 0xFFFFC6, 0x084406});
		m_t.load(0x10, {0x200013, encode(Rts)});	// clr a / rts

		// the hand encodings of the other tests are the assembler's
		EXPECT_EQ(moveXPostIncToX0(), 0x44D800u);
		EXPECT_EQ(moveXYPostInc(), 0xF09800u);
		EXPECT_EQ(encode(Do_xxx, {{Field_iiiiiiii, 10}}), 0x060A80u);

		for (TWord i = 0; i < 11; ++i)
			m_t.setX(0x100 + i, i + 1);
		for (TWord i = 0; i < 6; ++i)
			m_t.setY(0x300 + i, 2);
		r.r[0] = 0x100;
		r.r[4] = 0x300;
		ASSERT_TRUE(m_t.runTo(6, 100));
		EXPECT_EQ(r.a, uint64_t(55) << 24);

		// x0 = 11, 12, ... from X:$10B on; y0 = 2
		m_t.setX(0x10b, 0);
		for (TWord i = 0; i < 6; ++i)
			m_t.setX(0x10c + i, i + 1);
		ASSERT_TRUE(m_t.runTo(9, 100));
		EXPECT_EQ(r.a, (uint64_t(55) << 24) + 2 * 2 * (0 + 1 + 2 + 3 + 4));

		m_t.periphX().registers[0xffffc6] = 0x000004;
		m_t.step();	// jsr $10
		EXPECT_EQ(r.pc, 0x10u);
		ASSERT_TRUE(m_t.runTo(11, 10));
		EXPECT_EQ(r.a, 0u);
		m_t.step();	// btst #2,x:$ffffc6 (absolute address form)
		EXPECT_TRUE(d.getSR() & SR_C);
		EXPECT_EQ(m_t.periphX().reads.back().inst, Btst_ea);
		m_t.step();	// movep x:$ffffc6,x0
		EXPECT_EQ(r.x & 0xffffff, 4u);
		EXPECT_EQ(m_t.periphX().reads.back().inst, Movep_Spp);
		EXPECT_EQ(r.pc, 14u);
	}

	TEST_F(InterpreterPrograms, ConditionalExecution)
	{
		// IFcc: the ALU result stays, the CCR does not change
		r.a = 0;
		r.x = 0x800000;
		d.setSR(SR_Z);
		const TWord ifeq = encode(Ifcc, {{Field_CCCC, 10}}) | AddX0A;
		m_t.exec({ifeq});
		EXPECT_EQ(r.a, 0x00ff800000000000ull);
		EXPECT_EQ(d.getSR() & 0xff, SR_Z);

		// false condition: nothing happens
		const TWord ifne = encode(Ifcc, {{Field_CCCC, 2}}) | AddX0A;
		m_t.exec({ifne});
		EXPECT_EQ(r.a, 0x00ff800000000000ull);

		// IFcc.U updates the condition codes
		const TWord ifequ = encode(Ifcc_U, {{Field_CCCC, 10}}) | AddX0A;
		m_t.exec({ifequ});
		EXPECT_EQ(r.a, 0x00ff000000000000ull);
		EXPECT_FALSE(d.getSR() & SR_Z);
	}

	TEST_F(InterpreterPrograms, BranchEdgeCases)
	{
		// Bcc xxx with displacement -1 goes to the address before the instruction
		r.pc = 0x40;
		d.setSR(0);
		m_t.exec({encode(Bcc_xxx, {{Field_CCCC, 0}, {Field_aaaa, 0xf}, {Field_aaaaa, 0x1f}})});
		EXPECT_EQ(r.pc, 0x3fu);

		// JScc ea with a false condition still updates Rn
		r.pc = 0x50;
		r.r[2] = 0x10;
		d.set_m(2, 0xffffff);
		m_t.exec({encode(Jscc_ea, {{Field_MMM, 3}, {Field_RRR, 2}, {Field_CCCC, 8}})});
		EXPECT_EQ(r.r[2], 0x11u);
		EXPECT_EQ(r.pc, 0x51u);
		EXPECT_EQ(r.sp, 0u);

		// DO with count 0 and SC clear jumps past the loop and pushes nothing
		r.pc = 0x60;
		r.x = 0;
		m_t.exec({encode(Do_S, {{Field_DDDDDD, 4}}), 0x70});
		EXPECT_EQ(r.pc, 0x71u);
		EXPECT_EQ(r.sp, 0u);

		// Tcc moves both pairs on a true condition
		r.pc = 0x80;
		r.b = 0x0000123456000000ull;
		r.r[1] = 0x555;
		d.setSR(0);
		m_t.exec({encode(Tcc_S1D1S2D2, {{Field_CCCC, 0}, {Field_ttt, 1}, {Field_JJJ, 0}, {Field_d, 0}, {Field_TTT, 3}})});
		EXPECT_EQ(r.a, r.b);
		EXPECT_EQ(r.r[3], 0x555u);
	}

	TEST_F(InterpreterPrograms, DebugLogsAndTrapInterruptsOnlyWhenTheConditionHolds)
	{
		LogCapture log;
		d.setSR(SR_Z);
		m_t.exec({encode(Debugcc, {{Field_CCCC, 2}})});		// NE: false
		m_t.exec({encode(Trapcc, {{Field_CCCC, 2}})});
		EXPECT_TRUE(log.lines().empty());
		EXPECT_FALSE(d.hasPendingInterrupts());

		m_t.exec({encode(Debugcc, {{Field_CCCC, 10}})});	// EQ: true, two lines
		ASSERT_EQ(log.lines().size(), 2u);
		EXPECT_NE(log.lines()[0].find("Entering DEBUG mode because condition is met"), std::string::npos);
		EXPECT_NE(log.lines()[1].find("Entering DEBUG mode"), std::string::npos);

		// the trap vector is queued and taken before the next instruction
		log.clear();
		m_t.exec({encode(Trapcc, {{Field_CCCC, 10}})});
		EXPECT_TRUE(log.lines().empty());
		EXPECT_TRUE(d.hasPendingInterrupts());
		EXPECT_EQ(d.getCurrentHook(), &DSP::execInterrupt);
	}

	TEST_F(InterpreterPrograms, WaitEndsWhenTheDspStops)
	{
		// no interrupt will ever come: a terminating DSP must still leave WAIT
		d.terminate();
		const uint64_t before = r.instructions;
		m_t.exec({encode(Wait)});
		EXPECT_EQ(r.pc, 1u);
		EXPECT_EQ(r.instructions, before + 1);
		EXPECT_NE(d.getCurrentHook(), &DSP::execInterrupt);
	}

	TEST_F(InterpreterPrograms, WaitRunsThePeripheralsUntilAnInterrupt)
	{
		d.injectInterrupt(0x20);
		d.setCurrentHook(d.getPeripheralHook());
		m_t.exec({encode(Wait)});
		EXPECT_EQ(d.getCurrentHook(), &DSP::execInterrupt);
	}

	TEST_F(InterpreterPrograms, CacheControl)
	{
		r.r[0] = 0x1000;
		m_t.exec({encode(Plock, {{Field_MMM, 4}, {Field_RRR, 0}})});
		const TWord s = d.getInstructionCache().findSector(0x1000);
		ASSERT_LT(s, InstructionCache::SectorCount);
		EXPECT_TRUE(d.getInstructionCache().isLocked(s));
		m_t.exec({encode(Pfree)});
		EXPECT_FALSE(d.getInstructionCache().isLocked(s));
	}

	TEST_F(InterpreterPrograms, ResetResetsEachPeripheralSetOnce)
	{
		const uint32_t x = m_t.periphX().resets, y = m_t.periphY().resets;
		m_t.exec({encode(Reset)});
		EXPECT_EQ(m_t.periphX().resets, x + 1);
		EXPECT_EQ(m_t.periphY().resets, y + 1);
	}
}
