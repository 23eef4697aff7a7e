// IFcc, IFcc.U, DEBUG, DEBUGcc, WAIT, RESET, STOP and the cache instructions run through compiled
// blocks.

#include "dsp/core/tests/support/opcodeEncoder.h"
#include "dsp/jit/jitOpsCtlHelpers.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"
#include "dsp/jit/tests/support/jitOpsMoveFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord A = JitOpsMoveFixture::ProgramStart;
		constexpr TWord SrZ = 1 << 2;
		constexpr TWord SrN = 1 << 3;
		constexpr uint32_t CcEQ = 10;
		constexpr uint32_t CcNE = 2;
		constexpr uint64_t One = 1ull << 24;

		auto& regs(JitOpsMoveFixture& _f) { return _f.dsp().regs; }

		// IFcc / IFcc.U with the ALU byte of "add x0,a"
		TWord ifcc(const bool _update, const uint32_t _cccc) { return (_update ? 0x203000 : 0x202000) | (_cccc << 8) | 0x40; }
		constexpr TWord SubX0A = 0x200044;		// sub x0,a

		void runIf(JitOpsMoveFixture& _f, const std::vector<TWord>& _words, const TWord _sr, const uint32_t _n)
		{
			TWord pc = A;
			for(const auto w : _words)
				_f.dsp().memWriteP(pc++, w);
			regs(_f).sr = _sr;
			regs(_f).a = One;
			_f.dsp().x0(1);
			_f.run(A, _n);
		}
	}

	TEST(JitOpsControl, IfccKeepsTheCcrIfccUUpdatesIt)
	{
		{
			JitOpsMoveFixture f;
			runIf(f, {ifcc(false, CcEQ)}, 0x300 | SrZ, 1);
			EXPECT_EQ(regs(f).a, 2 * One) << f.disassemble(A);
			EXPECT_EQ(regs(f).sr, 0x300u | SrZ) << "IFcc: the CCR is as before";
		}
		{
			JitOpsMoveFixture f;
			runIf(f, {ifcc(true, CcEQ)}, 0x300 | SrZ, 1);
			EXPECT_EQ(regs(f).a, 2 * One);
			EXPECT_EQ(regs(f).sr & (SrZ | SrN), 0u) << "IFcc.U: Z follows the result";
		}
		for(const bool update : {false, true})
		{
			JitOpsMoveFixture f;
			runIf(f, {ifcc(update, CcEQ)}, 0x300, 1);
			EXPECT_EQ(regs(f).a, One) << "condition fails: nothing changes";
			EXPECT_EQ(regs(f).sr, 0x300u);
		}
		{
			// a branch after IFcc in the same block sees the CCR from before it
			JitOpsMoveFixture f;
			runIf(f, {ifcc(false, CcEQ), encodeOpcode(Bcc_xxxx, {{Field_CCCC, CcEQ}}), 0x40}, 0x300 | SrZ, 2);
			EXPECT_EQ(regs(f).pc, A + 1 + 0x40);
			EXPECT_EQ(regs(f).a, 2 * One);
		}
		{
			// pending bits from before the IFcc stay right when its condition fails and when it holds
			for(const bool update : {false, true})
			{
				for(const uint32_t cc : {CcEQ, CcNE})
				{
					JitOpsMoveFixture f;
					runIf(f, {SubX0A, ifcc(update, cc)}, 0x300, 2);		// 1 - 1 = 0: Z pending
					const bool ran = cc == CcEQ;
					EXPECT_EQ(regs(f).a, ran ? One : 0u) << update << cc;
					const bool z = update && ran ? false : true;
					EXPECT_EQ((regs(f).sr & SrZ) != 0, z) << update << cc;
				}
			}
		}
	}

	TEST(JitOpsControl, DebugLogsAndNeverTrapsWithoutADebugger)
	{
		{
			LogCapture log;
			JitOpsMoveFixture f;
			f.program({op::addX0A, encodeOpcode(Debug)});
			regs(f).a = 0;
			f.dsp().x0(3);
			f.run(A, 2);
			EXPECT_TRUE(log.contains("Entering DEBUG mode"));
			EXPECT_EQ(regs(f).a, 3 * One);
			EXPECT_EQ(regs(f).pc, A + 2);
		}
		for(const bool holds : {false, true})
		{
			LogCapture log;
			JitOpsMoveFixture f;
			f.program({op::addX0A, encodeOpcode(Debugcc, {{Field_CCCC, CcNE}})});
			regs(f).sr = 0x300;
			regs(f).a = 0;
			f.dsp().x0(holds ? 1 : 0);
			f.run(A, 2);
			EXPECT_EQ(log.contains("Entering DEBUG mode"), holds);
			EXPECT_EQ((regs(f).sr & SrZ) != 0, !holds) << "the pending Z is right afterwards";
		}
	}

	TEST(JitOpsControl, WaitWithAPendingInterruptMovesNoCounter)
	{
		JitOpsMoveFixture f;
		f.program({encodeOpcode(Wait)});
		f.dsp().injectInterrupt(0x20);
		const auto i0 = regs(f).instructions;
		f.run(A, 1);
		EXPECT_EQ(regs(f).instructions, i0 + 1);
		EXPECT_EQ(f.dsp().getCurrentHook(), &DSP::execInterrupt);
	}

	TEST(JitOpsControl, WaitEndsWhenTheDspStops)
	{
		JitOpsMoveFixture f;
		f.program({encodeOpcode(Wait)});
		std::thread waiter([&] { f.run(A, 1); });
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		f.dsp().terminate();
		waiter.join();
		EXPECT_EQ(regs(f).pc, A + 1);
		EXPECT_FALSE(f.dsp().hasPendingInterrupts());
	}

	namespace
	{
		class CountingPeripherals : public QuietPeripherals
		{
		public:
			void reset() override { ++resets; }
			int resets = 0;
		};
	}

	TEST(JitOpsControl, ResetResetsBothPeripheralSetsOnce)
	{
		for(const bool shared : {false, true})
		{
			DefaultMemoryValidator validator;
			Memory memory(validator, 0x1000, 0x1000, nullptr, false);
			CountingPeripherals px, py;
			DspUnit dsp(memory, &px, shared ? &px : &py);
			const int x0 = px.resets, y0 = py.resets;
			dsp.memWriteP(0x100, encodeOpcode(Reset));
			dsp.memWriteP(0x101, op::jmp(0x101));
			dsp.regs.pc = 0x100;
			dsp.exec();
			EXPECT_EQ(px.resets - x0, 1) << shared;
			EXPECT_EQ(py.resets - y0, shared ? 0 : 1);
		}
	}

	// RESET and DEBUG store every cached register for the host function they call. With more
	// registers read before them than the host has, the least recently read one sits in a spill
	// register; the block's end used to take that spill back while the store still read it, and
	// the register came home as whatever the spill register held.
	TEST(JitOpsControl, ResetAndDebugAfterASpillLeaveTheRegistersAlone)
	{
		// move r0,x:<$10 .. move r7,x:<$17, move n0,x:<$18 .. move n3,x:<$1b
		const TWord reads[] = {0x601000, 0x611100, 0x621200, 0x631300, 0x641400, 0x651500, 0x661600, 0x671700, 0x701800, 0x711900, 0x721A00, 0x731B00};
		const struct { const char* name; TWord word; } cases[] = {{"reset", encodeOpcode(Reset)}, {"debug", encodeOpcode(Debug)}};
		for(const auto& c : cases)
		{
			LogCapture log;
			JitOpsMoveFixture f;
			for(TWord i = 0; i < 12; ++i)
				f.program(A + i, {reads[i]});
			f.program(A + 12, {c.word, 0x602000});		// then move r0,x:<$20
			for(uint32_t i = 0; i < 8; ++i)
			{
				regs(f).r[i] = 0x010101 * (i + 1);
				regs(f).n[i] = 0x100001 * (i + 1);
			}
			f.run(A, 14);
			for(uint32_t i = 0; i < 8; ++i)
			{
				EXPECT_EQ(regs(f).r[i], 0x010101u * (i + 1)) << c.name << ": R" << i;
				EXPECT_EQ(regs(f).n[i], 0x100001u * (i + 1)) << c.name << ": N" << i;
				EXPECT_EQ(f.memory().get(MemArea_X, 0x10 + i), 0x010101u * (i + 1)) << c.name;
			}
			EXPECT_EQ(f.memory().get(MemArea_X, 0x20), 0x010101u) << c.name << ": R0 after it";
			EXPECT_EQ(regs(f).pc, A + 14) << c.name;
		}
	}

	TEST(JitOpsControl, PlockLocksASectorPfreeFreesAll)
	{
		JitOpsMoveFixture f;
		auto& cache = f.dsp().getInstructionCache();
		auto lockedCount = [&] { int n = 0; for(TWord s = 0; s < InstructionCache::SectorCount; ++s) n += cache.isLocked(s); return n; };

		f.program({encodeOpcode(Plock, {{Field_MMM, 4}, {Field_RRR, 0}}), encodeOpcode(Plock, {{Field_MMM, 6}, {Field_RRR, 0}}), 0x000400, encodeOpcode(Pflushun)});
		regs(f).r[0] = 0x2000;
		f.run(A, 3);
		EXPECT_EQ(lockedCount(), 2);
		EXPECT_EQ(regs(f).pc, A + 4);

		f.program(0x200, {encodeOpcode(Pfree)});
		f.run(0x200, 1);
		EXPECT_EQ(lockedCount(), 0);
	}

	TEST(JitOpsControl, StopGoesOnAndLogsOncePerAddress)
	{
		LogCapture log;
		JitOpsMoveFixture f;
		f.program({encodeOpcode(Stop), op::addX0A});
		f.dsp().x0(1);
		regs(f).a = 0;
		f.run(A, 2);
		EXPECT_EQ(regs(f).a, One);
		EXPECT_EQ(log.count("STOP"), 1u);
	}
}

namespace dsp56k::test
{
	TEST(JitOpsControl, EmptyEmittersLogOncePerAddress)
	{
		// instructions that compile to nothing name themselves in the log, so that a program relying on one shows
		LogCapture log;
		JitBlockFixture f;
		const TWord pflush = encodeOpcode(Pflush);
		const TWord plockr = encodeOpcode(Plockr);
		f.program(0x100, {pflush, plockr, 0x123456, op::addX0A, op::jmp(0x100)});
		f.dsp().x0(1);
		f.dsp().regs.pc = 0x100;
		f.step();
		f.step();
		EXPECT_EQ(f.dsp().regs.a, 2ull << 24) << "the extension word of PLOCKR is stepped over";
		EXPECT_EQ(log.count("PFLUSH"), 1u);
		EXPECT_EQ(log.count("PLOCKR"), 1u);
		EXPECT_TRUE(log.contains("P:$000101"));

		// compiled again after a program write: still one line per address
		f.program(0x100, {pflush, plockr, 0x654321, op::addX0A, op::jmp(0x100)});
		f.dsp().regs.pc = 0x100;
		f.step();
		EXPECT_EQ(log.count("PFLUSH"), 1u);

		f.program(0x110, {pflush, op::jmp(0x110)});
		f.dsp().regs.pc = 0x110;
		f.step();
		EXPECT_EQ(log.count("PFLUSH"), 2u);
	}

	TEST(JitOpsControl, RepeatedIfcc)
	{
		for(const uint32_t n : {3u, 6u})
		{
			for(const bool update : {false, true})
			{
				JitOpsMoveFixture f;
				runIf(f, {op::repImm(n), ifcc(update, CcEQ)}, 0x300 | SrZ, 1);
				// IFcc keeps Z and runs every time; IFcc.U clears Z in its first run
				EXPECT_EQ(regs(f).a, (update ? 2 : n + 1) * One) << n << update;
				EXPECT_EQ((regs(f).sr & SrZ) != 0, !update);
				EXPECT_EQ(regs(f).lc, 0u);
			}
		}
	}
}

namespace dsp56k::test
{
	TEST(JitOpsControl, DebugBreakWithoutADebuggerReturns)
	{
		JitOpsMoveFixture f;
		EXPECT_EQ(jitCtl::dspDebugBreak(f.dsp(), 0x100), 0u);
	}
}
