/*
 * Checks DspValue, the operand that stands for an immediate, a temporary or a DSP register held in
 * the cache. Cheap forms are judged by the instructions on the node list; values are stored to the
 * trace by the emitted code and compared after finishAndRun. Locks in the register cache show
 * whether a value still refers to its DSP register.
 */
#include "dsp/jit/tests/support/jitEmitHarness.h"

#include <gtest/gtest.h>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	TEST(DspValue, CopyToEmitsTheCheapestMove)
	{
		EmitHarness h;
		const auto before = h.nodeCount();
		DspValue zero(h.ctx(), 0, DspValue::Immediate56);
		zero.copyTo(x86::r10);
		auto ids = h.instIds();
		ASSERT_EQ(before + 1, ids.size());
		// Writing a 32-bit register clears the upper half as well, so this one xor zeroes all of
		// r10.
		EXPECT_EQ(x86::Inst::kIdXor, ids.back());
		auto* last = h.a().cursor()->as<InstNode>();
		EXPECT_TRUE(last->op(0).as<x86::Gp>().isGpd()) << "xor of the 32-bit view";

		DspValue r0(h.ctx(), DspR0, JitAccess::Read);
		const auto n = h.nodeCount();
		// Source and destination are the same register, so nothing may be emitted.
		r0.copyTo(r0.reg());
		EXPECT_EQ(n, h.nodeCount());
	}

	TEST(DspValue, GetMakesTemporaries)
	{
		EmitHarness h;
		DspValue imm(h.ctx(), 0xabcdef, DspValue::Immediate24);
		const auto r = imm.get();
		EXPECT_TRUE(r.isGpd());
		// get() loads the immediate into a register and the value becomes a temporary of the same
		// width.
		EXPECT_EQ(DspValue::Temp24, imm.getType());
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), r.r64());

		DspValue empty(h.ctx());
		EXPECT_TRUE(empty.get().isGpd());
		// An empty value hands out a register but gains neither a type nor a width.
		EXPECT_EQ(DspValue::Invalid, empty.getType());
		EXPECT_EQ(0u, empty.getBitCount());
		imm.release();
		empty.release();
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0xabcdefull, h.dsp().trace[0]);
	}

	TEST(DspValue, ToTempDetachesFromTheDspRegister)
	{
		EmitHarness h;
		h.regs().a = 0x00123456789abcull;
		{
			DspValue v(h.ctx(), DspA, JitAccess::Read);
			EXPECT_EQ(DspValue::DspReg56, v.getType());
			EXPECT_TRUE(h.cache().isLocked(DspA));
			v.toTemp();
			EXPECT_EQ(DspValue::Temp56, v.getType());
			EXPECT_FALSE(h.cache().isLocked(DspA));
			EXPECT_TRUE(v.reg().isGpq());
			// Changes only the temporary: the trace ends in bd, while A keeps its bc.
			h.a().add(v.r64(), 1);
			h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), v.r64());

			const auto n = h.nodeCount();
			v.toTemp();
			EXPECT_EQ(n, h.nodeCount()) << "a temporary stays as it is";
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x00123456789abcull, h.regs().a);
		EXPECT_EQ(0x00123456789abdull, h.dsp().trace[0]);
	}

	TEST(DspValue, MovesLeaveTheSourceEmptyAndLockOnce)
	{
		EmitHarness h;
		DspValue a(h.ctx(), DspR0, JitAccess::Read);
		DspValue b(h.ctx(), DspR0, JitAccess::Read);
		EXPECT_TRUE(h.cache().isLocked(DspR0));
		// b already locked R0 for itself. After the move one lock remains, so the single release
		// below is enough to free the slot.
		b = std::move(a);
		EXPECT_EQ(0u, a.getBitCount());
		EXPECT_EQ(DspValue::MovedFromMarker, a.getImmediate());
		EXPECT_TRUE(h.cache().isLocked(DspR0));
		b.release();
		EXPECT_FALSE(h.cache().isLocked(DspR0));

		DspValue c(h.ctx(), 5, DspValue::Immediate24);
		DspValue d(std::move(c));
		EXPECT_TRUE(d.isImmediate());
		EXPECT_EQ(5u, d.getImmediate());
	}

	// The word goes to bits 24 to 47 and its sign fills bits 48 to 55, while bits 56 to 63 stay
	// zero: 0x800000 becomes 0xff800000000000.
	TEST(DspValue, AccumulatorForm)
	{
		struct Case { uint32_t word; uint64_t acc; };
		const Case cases[] = {{0x7fffff, 0x7fffff000000ull}, {0x800000, 0xff800000000000ull}, {0x400000, 0x400000000000ull}, {0, 0}};
		EmitHarness h;
		uint32_t i = 0;
		for(const auto& c : cases)
		{
			{
				const DspValue imm(h.ctx(), static_cast<int32_t>(c.word), DspValue::Immediate24);
				imm.copyToAccumulatorForm(x86::rax);
				h.a().mov(x86::qword_ptr(x86::r8, traceDisp(i++)), x86::rax);
			}
			{
				DspValue reg(h.ctx(), static_cast<int32_t>(c.word), DspValue::Immediate24);
				// Moves the constant into a register, so the copy below takes the register path
				// instead of the immediate one.
				reg.get();
				reg.copyToAccumulatorForm(x86::rax);
				h.a().mov(x86::qword_ptr(x86::r8, traceDisp(i++)), x86::rax);
			}
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		// Each case left two entries, immediate first, so entry k belongs to case k / 2 and odd
		// entries are the register form.
		for(uint32_t k = 0; k < i; ++k)
			EXPECT_EQ(cases[k / 2].acc, h.dsp().trace[k]) << std::hex << cases[k / 2].word << (k & 1 ? " register" : " immediate");
	}

	TEST(DspValue, BitCounts)
	{
		EXPECT_EQ(24u, DspValue::getBitCount(0));
		// Numbers that match no type give a width of 0.
		EXPECT_EQ(0u, DspValue::getBitCount(13));
		EXPECT_EQ(0u, DspValue::getBitCount(-1));
		EXPECT_EQ(56u, DspValue::getBitCount(DspValue::Temp56));
		EXPECT_EQ(48u, DspValue::getBitCount(DspValue::DspReg48));
		EXPECT_EQ(8u, DspValue::getBitCount(DspValue::Immediate8));
	}
}
