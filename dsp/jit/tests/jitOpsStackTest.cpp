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

			f.runOps(0x40, 2, 0, [](JitOps& _ops) { _ops.jsr(TWord(0x300)); });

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

			f.runOps(0x20, 2, 2, [](JitOps& _ops) { _ops.jsr(TWord(0x400)); });

			EXPECT_EQ(r.pc, 0x400u);
			EXPECT_EQ(r.sp, 4u);
			EXPECT_EQ(r.ss[4], (uint64_t(0x1234) << 24) | (0x000300 | LongInterruptBits));
			EXPECT_EQ(r.sr, 0x000300u);
			EXPECT_EQ(f.dsp().getProcessingMode(), LongInterrupt);
			EXPECT_EQ(f.dsp().getCurrentHook(), &DSP::execNothing);
		}

		TEST(JitOpsStackJsr, VectorModeOneTestsTheProcessingStateAtRunTime)
		{
			for(const bool inInterrupt : {false, true})
			{
				JitOpsMoveFixture f;
				auto& r = f.dsp().regs;
				r.sp = 0;
				r.pc = 0x1234;
				r.sr = 0x000300 | LongInterruptBits;
				f.dsp().setProcessingMode(inInterrupt ? FastInterrupt : Default);
				const auto hook = f.dsp().getCurrentHook();

				f.runOps(0x20, 2, 1, [](JitOps& _ops) { _ops.jsr(TWord(0x400)); });

				EXPECT_EQ(r.pc, 0x400u);
				EXPECT_EQ(r.sp, 1u);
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

			f.runOps(0x500, 1, 0, [](JitOps& _ops)
			{
				DspValue target(_ops.m_block, DspR0 + 2, true, false);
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

			f.runOps(0x200, 2, 0, [](JitOps& _ops)
			{
				_ops.emit(Add_SD, 0x200040);	// add x0,a: Z pending
				_ops.jsr(TWord(0x300));
			});

			EXPECT_EQ(r.ss[1] & 0x04, 0x04u) << "Z in the pushed SR";
			EXPECT_EQ(r.ss[1] >> 24, 0x202u);
		}
	}
}
