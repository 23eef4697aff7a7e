// The subroutine call of the system stack (jsr, pushPCSR) emitted on its own, and RTS after it.

#include "dsp/jit/tests/support/jitOpsMoveFixture.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitOps.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord SR_S0 = 1 << 10;
		constexpr TWord SR_S1 = 1 << 11;
		constexpr TWord SR_LF = 1 << 15;
		constexpr TWord SR_SA = 1 << 17;
		constexpr TWord LongInterruptBits = SR_S0 | SR_S1 | SR_LF | SR_SA;

		TEST(JitOpsStackJsr, PushesTheReturnAddressAndSrThenRtsReturns)
		{
			JitOpsMoveFixture f;
			auto& r = f.dsp().regs;
			r.sp = 0;
			r.sc = 0;
			r.sr = 0x0003c5 | LongInterruptBits;

			f.runOps(0x40, 2, JitVectorMode::Program, [](JitOps& _ops) { _ops.jsr(TWord(0x300)); });

			EXPECT_EQ(r.pc, 0x300u);
			EXPECT_EQ(r.sp, 1u);
			EXPECT_EQ(r.sc, 1u);
			EXPECT_EQ(r.ss[1], (uint64_t(0x42) << 24) | (0x0003c5 | LongInterruptBits));
			EXPECT_EQ(r.sr, 0x0003c5u | LongInterruptBits) << "outside the vector table SR is unchanged";

			f.program(0x300, {0x00000c});	// rts
			f.run(0x300, 1);
			EXPECT_EQ(r.pc, 0x42u);
			EXPECT_EQ(r.sp, 0u);
			EXPECT_EQ(r.sc, 0u);
		}

		TEST(JitOpsStackJsr, InAVectorStartsALongInterrupt)
		{
			JitOpsMoveFixture f;
			auto& r = f.dsp().regs;
			r.sp = 3;
			r.sc = 3;
			r.pc = 0x1234;		// the interrupted program's PC, which a vector block leaves in its PC slot
			r.sr = 0x000300 | LongInterruptBits;
			f.dsp().setProcessingMode(FastInterrupt);

			f.runOps(0x20, 2, JitVectorMode::Vector, [](JitOps& _ops) { _ops.jsr(TWord(0x400)); });

			EXPECT_EQ(r.pc, 0x400u);
			EXPECT_EQ(r.sp, 4u);
			EXPECT_EQ(r.ss[4], (uint64_t(0x1234) << 24) | (0x000300 | LongInterruptBits));
			EXPECT_EQ(r.sr, 0x000300u);
			EXPECT_EQ(f.dsp().getProcessingMode(), LongInterrupt);
			EXPECT_EQ(f.dsp().getCurrentHook(), &DSP::execNothing);
		}

		// Code in the vector area is also reached by ordinary program flow: both vector modes
		// decide at run time
		TEST(JitOpsStackJsr, VectorModesTestTheProcessingStateAtRunTime)
		{
			for(const JitVectorMode vectorMode : {JitVectorMode::DynamicFastInterrupts, JitVectorMode::Vector})
			for(const bool inInterrupt : {false, true})
			{
				SCOPED_TRACE(static_cast<uint32_t>(vectorMode));
				JitOpsMoveFixture f;
				auto& r = f.dsp().regs;
				r.sp = 0;
				r.pc = 0x1234;
				r.sr = 0x000300 | LongInterruptBits;
				f.dsp().setProcessingMode(inInterrupt ? FastInterrupt : Default);
				const auto hook = f.dsp().getCurrentHook();

				f.runOps(0x20, 2, vectorMode, [](JitOps& _ops) { _ops.jsr(TWord(0x400)); });

				EXPECT_EQ(r.pc, 0x400u);
				EXPECT_EQ(r.sp, 1u);
				EXPECT_EQ(r.ss[1] >> 24, inInterrupt ? 0x1234u : 0x22u) << "return address";
				if(inInterrupt)
				{
					EXPECT_EQ(r.sr, 0x000300u);
					EXPECT_EQ(f.dsp().getProcessingMode(), LongInterrupt);
					EXPECT_EQ(f.dsp().getCurrentHook(), &DSP::execNothing);
				}
				else
				{
					EXPECT_EQ(r.sr, 0x000300u | LongInterruptBits);
					EXPECT_EQ(f.dsp().getProcessingMode(), Default);
					EXPECT_EQ(f.dsp().getCurrentHook(), hook);
				}
			}
		}

		TEST(JitOpsStackJsr, RegisterTargetAndSeventeenthPushWrap)
		{
			JitOpsMoveFixture f;
			auto& r = f.dsp().regs;
			r.sp = 16;
			r.sc = 16;
			r.r[2] = 0x777;

			f.runOps(0x500, 1, JitVectorMode::Program, [](JitOps& _ops)
			{
				DspValue target(_ops.m_block, DspR0 + 2, JitAccess::Read);
				_ops.jsr(target);
			});

			EXPECT_EQ(r.pc, 0x777u);
			EXPECT_EQ(r.sp, 17u);
			EXPECT_EQ(r.ss[1] >> 24, 0x501u);
		}
	}
}

namespace dsp56k::test
{
	namespace
	{
		TEST(JitOpsStackJsr, PushedSrHoldsTheLazilyComputedConditionCodes)
		{
			JitOpsMoveFixture f;
			auto& r = f.dsp().regs;
			r.sp = 0;
			r.sr = 0x000300;
			r.a = 0;
			r.x = 0;

			f.runOps(0x200, 2, JitVectorMode::Program, [](JitOps& _ops)
			{
				_ops.emit(Add_SD, 0x200040);	// add x0,a: Z pending
				_ops.jsr(TWord(0x300));
			});

			EXPECT_EQ(r.ss[1] & 0x04, 0x04u) << "Z in the pushed SR";
			EXPECT_EQ(r.ss[1] >> 24, 0x202u);
		}
	}
}

namespace dsp56k::test
{
	namespace
	{
		// A store repeated by REP reads its source once, in the first pass
		// The later passes of a repeated store store the value the first pass read, unless the
		// source is the address register the effective address steps: that one is stored as each
		// pass finds it, as the chip does. R1 changes after the first pass to show which is read.
		TEST(JitOpsMoveRep, LaterPassesOfAStore)
		{
			struct Case
			{
				const char* what;
				TWord word;
				TWord stored[3];
			};
			const Case cases[] =
			{
				{"move r1,x:(r0)+", 0x615800, {0x55, 0x55, 0x55}},
				{"move r0,x:(r0)+", 0x605800, {0x20, 0x21, 0x22}},
			};
			for(const auto& c : cases)
			{
				JitOpsMoveFixture f;
				auto& r = f.dsp().regs;
				r.r[0] = 0x20;
				r.r[1] = 0x55;

				f.runOps(0x200, 1, JitVectorMode::Program, [&](JitOps& _ops)
				{
					for(int pass = 1; pass <= 3; ++pass)
					{
						_ops.m_repMode = pass;
						_ops.emit(Movex_ea, c.word);
						if(pass == 1)
						{
							_ops.m_repMode = 0;
							_ops.emit(Movei, 0x311100);	// move #$11,r1
						}
					}
					_ops.m_repMode = 0;
					_ops.m_repMoveValues.clear();
				});

				for(TWord i = 0; i < 3; ++i)
					EXPECT_EQ(f.x(0x20 + i), c.stored[i]) << c.what << ", pass " << (i + 1);
				EXPECT_EQ(r.r[0], 0x23u) << c.what;
				EXPECT_EQ(r.r[1], 0x11u) << c.what;
			}
		}

		TEST(JitOpsMoveRep, LongStoresSaveBothWords)
		{
			JitOpsMoveFixture f;
			auto& r = f.dsp().regs;
			r.r[0] = 0x30;
			r.x = 0x111111222222ull;

			f.runOps(0x200, 1, JitVectorMode::Program, [](JitOps& _ops)
			{
				_ops.m_repMode = 1;
				_ops.emit(Movel_ea, 0x425800);		// move x,l:(r0)+
				_ops.m_repMode = 0;
				_ops.emit(Movei, 0x241200);		// move #$12,x0 (only to show that the later pass does not read x)
				_ops.m_repMode = 3;
				_ops.emit(Movel_ea, 0x425800);
				_ops.m_repMode = 0;
				_ops.m_repMoveValues.clear();
			});

			EXPECT_EQ(f.x(0x30), 0x111111u);
			EXPECT_EQ(f.y(0x30), 0x222222u);
			EXPECT_EQ(f.x(0x31), 0x111111u);
			EXPECT_EQ(f.y(0x31), 0x222222u);
			EXPECT_EQ(r.x, 0x111111120000ull);
		}

		struct HostCall
		{
			void* dsp = nullptr;
			uint32_t arg = 0;
			int calls = 0;
		};
		HostCall g_hostCall;

		void DSP56K_JIT_CALL recordHostCall(void* _dsp, const uint32_t _arg)
		{
			g_hostCall.dsp = _dsp;
			g_hostCall.arg = _arg;
			++g_hostCall.calls;
		}

		TEST(JitOpsRegsCall, CallDspFunctionPassesTheDspAndKeepsCachedRegisters)
		{
			JitOpsMoveFixture f;
			auto& r = f.dsp().regs;
			for(uint32_t i = 0; i < 8; ++i)
				r.r[i] = 0x100 + i;
			g_hostCall = {};

			f.runOps(0x200, 1, JitVectorMode::Program, [](JitOps& _ops)
			{
				// the cache holds all eight address registers, modified, across the call
				for(uint32_t i = 0; i < 8; ++i)
				{
					DspValue rn(_ops.m_block, static_cast<int32_t>(DspR0 + i), JitAccess::ReadWrite);
					_ops.m_asm.add(rn.r32(), asmjit::Imm(0x10));
				}
				_ops.callDspFunction(reinterpret_cast<const void*>(&recordHostCall), 0xabcdef);
			});

			EXPECT_EQ(g_hostCall.calls, 1);
			EXPECT_EQ(g_hostCall.dsp, static_cast<void*>(&f.dsp()));
			EXPECT_EQ(g_hostCall.arg, 0xabcdefu);
			for(uint32_t i = 0; i < 8; ++i)
				EXPECT_EQ(r.r[i], 0x110u + i) << i;
		}
	}
}

namespace dsp56k::test
{
	namespace
	{
		TEST(JitOpsRegsCall, CallDspFunctionValueTakesTheArgumentFromARegister)
		{
			// r0 is the first register the cache hands out, which is also the second argument register
			for(uint32_t n = 0; n < 3; ++n)
			{
				JitOpsMoveFixture f;
				auto& r = f.dsp().regs;
				r.r[n] = 0x123450 + n;
				g_hostCall = {};

				f.runOps(0x200, 1, JitVectorMode::Program, [n](JitOps& _ops)
				{
					DspValue v(_ops.m_block, static_cast<int32_t>(DspR0 + n), JitAccess::Read);
					_ops.callDspFunctionValue(reinterpret_cast<const void*>(&recordHostCall), v);
				});

				EXPECT_EQ(g_hostCall.calls, 1);
				EXPECT_EQ(g_hostCall.dsp, static_cast<void*>(&f.dsp()));
				EXPECT_EQ(g_hostCall.arg, 0x123450u + n);
				EXPECT_EQ(r.r[n], 0x123450u + n);
			}
		}
	}
}

namespace dsp56k::test
{
	namespace
	{
		TEST(JitOpsStackJsr, JsrAndRtsThroughCompiledBlocks)
		{
			JitOpsMoveFixture f;
			auto& r = f.dsp().regs;
			f.program(0x200, {0x0bf080, 0x000300});		// jsr $300 (two words)
			f.program(0x300, {0x00000c});				// rts
			EXPECT_EQ(f.disassemble(0x200), "jsr func_000300");
			r.sp = 0;
			r.sc = 0;
			r.sr = 0x000305;

			f.run(0x200, 1);
			EXPECT_EQ(r.pc, 0x300u);
			EXPECT_EQ(r.sp, 1u);
			EXPECT_EQ(r.sc, 1u);
			EXPECT_EQ(r.ss[1], (uint64_t(0x202) << 24) | 0x000305);

			f.run(0x300, 1);
			EXPECT_EQ(r.pc, 0x202u);
			EXPECT_EQ(r.sp, 0u);
			EXPECT_EQ(r.sc, 0u);
		}
	}
}
