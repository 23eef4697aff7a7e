/*
 * Emits short instruction sequences through the JIT register cache and checks how cached DSP
 * registers are loaded, merged and stored. Tests that execute code seed registers in an
 * EmitHarness, emit through cache handles or the assembler, then require a non-null finishAndRun()
 * before comparing results. Values needed mid-sequence are written to trace slots addressed from
 * r8. Cache state and node or memory-operand counts are checked while emitting, before anything
 * runs.
 */
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/tests/support/jitEmitHarness.h"

#include <gtest/gtest.h>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	namespace
	{
		// Counts explicit memory operands, not instructions, over all nodes emitted so far, so
		// callers compare a count taken before a step with one taken after it.
		size_t memAccesses(EmitHarness& _h)
		{
			size_t c = 0;
			for(auto* n = _h.a().firstNode(); n; n = n->next())
			{
				// The node list can also hold labels and other non-instruction nodes, for which
				// the InstNode cast below would be invalid.
				if(!n->isInst())
					continue;
				auto* i = n->as<InstNode>();
				for(uint32_t k = 0; k < i->opCount(); ++k)
					c += i->op(k).isMem() ? 1 : 0;
			}
			return c;
		}
	}

	TEST(JitCacheHandles, ParallelInstructionMovePartSeesTheOldAccumulator)
	{
		EmitHarness h;
		h.regs().a = 0x10;
		auto& cache = h.cache();
		cache.setParallelMove(true);
		{
			// With parallel mode on, the sum goes to a separate copy: the later read of DspA still
			// traces 0x10, and the commit turns A into 0x15.
			JitAluRegRead alu(h.ctx(), 0, JitAccess::ReadWrite);
			h.a().add(alu.get().r64(), 5);
		}
		{
			const DspValue a(h.ctx(), DspA, JitAccess::Read);
			h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), a.reg().r64());
		}
		cache.commitParallelCopies();
		cache.setParallelMove(false);
		EXPECT_TRUE(cache.isWritten(DspA));
		EXPECT_FALSE(cache.isCached(DspAwrite));
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x10u, h.dsp().trace[0]);
		EXPECT_EQ(0x15u, h.regs().a);
	}

	TEST(JitCacheHandles, CommitWithoutWrittenCopyEmitsNothing)
	{
		EmitHarness h;
		h.cache().setParallelMove(true);
		const auto n = h.nodeCount();
		h.cache().commitParallelCopies();
		EXPECT_EQ(n, h.nodeCount());
	}

	TEST(JitCacheHandles, AluRegWriteWritesBack)
	{
		EmitHarness h;
		h.regs().b = 0x00ff000000000001ull;
		{
			// The add also needs the old value, so the expected ...02 holds only if the handle
			// loads B before modifying it.
			JitAluRegWrite w(h.ctx(), 1);
			h.a().add(w.get(), 1);
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x00ff000000000002ull, h.regs().b);
	}

	class JitXYHalvesTest : public ::testing::TestWithParam<bool>
	{
	protected:
		// The override is set before the test body creates its harness, and TearDown clears it so
		// later tests don't inherit it.
		void SetUp() override { setHostFeatureOverride(GetParam()); }
		void TearDown() override { setHostFeatureOverride(false); }
	};

	TEST_P(JitXYHalvesTest, WrittenHalfIsSeenInTheWholeRegister)
	{
		EmitHarness h;
		h.regs().x = 0xaaaaaabbbbbbull;
		h.a().mov(h.cache().get(DspX0, JitAccess::Write).r32(), 0x123456);
		// Only the low 24 bits are pending in a register here, so the read must merge them with
		// the untouched upper half, 0xaaaaaa.
		h.cache().readXY(x86::rax, false);
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), x86::rax);
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0xaaaaaa123456ull, h.dsp().trace[0]);
		EXPECT_EQ(0xaaaaaa123456ull, h.regs().x);
	}

	TEST_P(JitXYHalvesTest, HighHalfStoredAloneKeepsLowHalfAndItsRegister)
	{
		EmitHarness h;
		h.regs().y = 0xaaaaaabbbbbbull;
		const auto r = h.cache().get(DspY1, JitAccess::Write);
		h.a().mov(r.r32(), 0x654321);
		h.cache().release(DspY1);
		// Reads the host register after its release to show that merging Y1 into bits 24-47 left
		// 0x654321 unshifted in it.
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), r.r64());
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x654321bbbbbbull, h.regs().y);
		EXPECT_EQ(0x654321ull, h.dsp().trace[0]);
	}

	TEST_P(JitXYHalvesTest, BothHalvesWrittenStoreOnce)
	{
		EmitHarness h;
		auto& cache = h.cache();
		h.a().mov(cache.get(DspX0, JitAccess::Write).r32(), 0x111111);
		h.a().mov(cache.get(DspX1, JitAccess::Write).r32(), 0x222222);
		const auto before = memAccesses(h);
		// Releasing one half also stores its written partner: 0x222222 << 24 | 0x111111.
		cache.release(DspX0);
		EXPECT_EQ(before + 1, memAccesses(h)) << "one 64-bit store for both halves";
		cache.release(DspX1);
		EXPECT_EQ(before + 1, memAccesses(h)) << "nothing left to store";
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x222222111111ull, h.regs().x);
	}

	TEST_P(JitXYHalvesTest, StoreAllKeepsTheWrittenState)
	{
		EmitHarness h;
		auto& cache = h.cache();
		h.a().mov(cache.get(DspX0, JitAccess::Write).r32(), 0x111111);
		h.a().mov(cache.get(DspX1, JitAccess::Write).r32(), 0x222222);
		const auto written = cache.getWrittenMask();
		cache.storeAll();
		EXPECT_EQ(written, cache.getWrittenMask());
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x222222111111ull, h.regs().x);
	}

	TEST_P(JitXYHalvesTest, HalfLoadedFromCachedWholeWithoutMemoryAccess)
	{
		EmitHarness h;
		h.regs().x = 0x345678abcdefull;
		// Loads the whole register first, so its own memory access falls into the baseline count
		// and both halves must come from the cached value.
		h.cache().get(DspX, JitAccess::Read);
		const auto before = memAccesses(h);
		const auto lo = h.cache().get(DspX0, JitAccess::Read);
		const auto hi = h.cache().get(DspX1, JitAccess::Read);
		EXPECT_EQ(before, memAccesses(h));
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), lo.r64());
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(1)), hi.r64());
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0xabcdefull, h.dsp().trace[0]);
		EXPECT_EQ(0x345678ull, h.dsp().trace[1]);
	}

	// The parameter goes straight to the override, so true is the forced-off run.
	INSTANTIATE_TEST_SUITE_P(Bmi, JitXYHalvesTest, ::testing::Values(false, true), [](const auto& _info) { return _info.param ? "BmiForcedOff" : "BmiAsHost"; });
}
