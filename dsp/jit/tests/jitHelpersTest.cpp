/*
 * Emits short host-code sequences, then either runs them and compares what they leave in the DSP
 * registers and trace slots, or inspects the emitted instructions without running them. An
 * EmitHarness owns the emitter, the register cache context and the DSP state of one sequence, so
 * emission has to be complete before the harness finishes and runs it. Results travel out through
 * stores relative to r8, each at its own trace index. The last test bypasses the harness and scans
 * instructions in a bare emitter for register ids that cannot be encoded or are not allowed.
 */
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitIf.h"
#include "dsp/jit/tests/support/jitEmitHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	// Each TEST_P body runs twice, with the host feature override off and on, so both instruction
	// choices have to give the same results.
	class JitHelpers : public ::testing::TestWithParam<bool>
	{
	protected:
		// The override is set before the body because the helpers pick their instructions while
		// emitting, not when the code runs.
		void SetUp() override { setHostFeatureOverride(GetParam()); }
		// The override is not part of the fixture object, so it is reset here to keep it from
		// reaching later tests.
		void TearDown() override { setHostFeatureOverride(false); }
	};

	TEST_P(JitHelpers, RorCopyOfAWordIntoSixtyFourBits)
	{
		EmitHarness h;
		// Writing r10d clears the upper half of r10, so the 64-bit rotations start from exactly
		// 0x0000000000abcdef.
		h.a().mov(x86::r10d, 0xabcdef);
		rorCopy(h.a(), x86::rax, x86::r10d, 24);
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), x86::rax);
		// Reads r10 again, which also shows that the first copy left its source intact. Rotating
		// right by 24 moved the word to the top 24 bits; rotating left by 8 gives 0xabcdef00.
		rolCopy(h.a(), x86::rax, x86::r10, 8);
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(1)), x86::rax);
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0xabcdef0000000000ull, h.dsp().trace[0]);
		EXPECT_EQ(0xabcdef00ull, h.dsp().trace[1]);
	}

	TEST_P(JitHelpers, CopyBitTable)
	{
		struct Case { uint32_t dstBit, srcBit; };
		const Case cases[] = {{0, 0}, {5, 5}, {0, 23}, {0, 40}, {3, 10}, {10, 3}, {33, 5}, {40, 40}, {0, 63}, {12, 50}};
		// The third source has bits 5, 23 and 63 set, the fourth bits 10 and 40; with zero and all
		// ones, the source bits in the table are seen both set and clear.
		const uint64_t sources[] = {0, ~0ull, 0x8000000000800020ull, 0x0000010000000400ull};
		EmitHarness h;
		uint32_t i = 0;
		for(const auto src : sources)
		{
			for(const auto& c : cases)
			{
				h.a().mov(x86::r10, src);
				// Clears all of rax first: the setnz and setc forms write one byte, so older bits
				// would otherwise survive in the result.
				h.a().xor_(x86::eax, x86::eax);
				copyBit(h.a(), x86::rax, c.dstBit, x86::r10, c.srcBit);
				h.a().mov(x86::qword_ptr(x86::r8, traceDisp(i++)), x86::rax);
			}
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		// Restarts the index because this loop must visit sources and cases in the order of
		// emission; slot 13, for example, is source 1 with case 3.
		i = 0;
		for(const auto src : sources)
		{
			for(const auto& c : cases)
			{
				// For bit 5 to bit 33 and source 0x8000000000800020, this is 1 shifted by 33, or
				// 0x200000000.
				const uint64_t expected = ((src >> c.srcBit) & 1) << c.dstBit;
				EXPECT_EQ(expected, h.dsp().trace[i++]) << std::hex << src << " bit " << std::dec << c.srcBit << " -> " << c.dstBit;
			}
		}
	}

	TEST_P(JitHelpers, CopyBitInstructionChoice)
	{
		{
			EmitHarness h;
			// With equal positions no shift is needed: a copy and a mask suffice.
			copyBit(h.a(), x86::rax, 5, x86::r10, 5);
			auto ids = h.instIds();
			ASSERT_GE(ids.size(), 2u);
			EXPECT_EQ(x86::Inst::kIdMov, ids[ids.size() - 2]);
			EXPECT_EQ(x86::Inst::kIdAnd, ids.back());
		}
		{
			EmitHarness h;
			// Bit 23 fits the 32-bit immediate of test, and setnz can deliver it because the
			// target is bit 0.
			copyBit(h.a(), x86::rax, 0, x86::r10, 23);
			auto ids = h.instIds();
			EXPECT_EQ(x86::Inst::kIdTest, ids[ids.size() - 2]);
			EXPECT_EQ(x86::Inst::kIdSetnz, ids.back());
		}
		// Bit 40 does not fit such an immediate, so bt puts it into the carry flag. This sequence
		// is checked only with the override on, where it does not depend on the host.
		if(GetParam())
		{
			EmitHarness h;
			copyBit(h.a(), x86::rax, 0, x86::r10, 40);
			auto ids = h.instIds();
			EXPECT_EQ(x86::Inst::kIdBt, ids[ids.size() - 2]);
			EXPECT_EQ(x86::Inst::kIdSetc, ids.back());
		}
	}

	INSTANTIATE_TEST_SUITE_P(Bmi, JitHelpers, ::testing::Values(false, true), [](const auto& _info) { return _info.param ? "BmiForcedOff" : "BmiAsHost"; });

	TEST(JitScopedLabel, BindsAtScopeExit)
	{
		EmitHarness h;
		{
			JitScopedLabel skip(h.a());
			// The jump precedes the binding of its label, which happens when skip is destroyed.
			// Binding any earlier would let the store run and leave 1 in the slot.
			h.a().jmp(skip.get());
			h.a().mov(x86::dword_ptr(x86::r8, traceDisp(0)), 1);
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0u, h.dsp().trace[0]);
	}

	namespace
	{
		// R1 = R0 == 0 ? 1 : 2, with the cache synchronised on every path
		EmitHarness::Func buildIf(EmitHarness& _h, const bool _hasElse, const bool _lockR2)
		{
			auto& ctx = _h.ctx();
			// Held through a pointer so that the lock spans the whole If and can still be dropped
			// before the code is finished.
			std::unique_ptr<DspValue> locked;
			if(_lockR2)
				locked = std::make_unique<DspValue>(ctx, DspR0 + 2, JitAccess::ReadWrite);
			JitGp r2Reg;
			if(locked)
				r2Reg = locked->reg();

			If(ctx, nullptr,
				[&](const Label& _false)
				{
					// Falls through into the true path when R0 is zero and jumps to _false
					// otherwise.
					const auto r0 = ctx.regs().get(DspR0, JitAccess::Read);
					_h.a().test(r0.r32(), r0.r32());
					_h.a().jnz(_false);
				},
				[&]
				{
					_h.a().mov(ctx.regs().get(DspR0 + 1, JitAccess::Write).r32(), 1);
					if(locked)
						_h.a().add(locked->r32(), 1);
				},
				[&]
				{
					_h.a().mov(ctx.regs().get(DspR0 + 1, JitAccess::Write).r32(), 2);
					if(locked)
						_h.a().add(locked->r32(), 2);
				},
				_hasElse, false, true);

			// R0 and R1 were first loaded inside the If, so neither may remain cached: code after
			// the join cannot know which path ran.
			EXPECT_FALSE(ctx.regs().isCached(DspR0));
			EXPECT_FALSE(ctx.regs().isCached(DspR0 + 1));
			if(locked)
			{
				JitGp now;
				EXPECT_TRUE(ctx.regs().lookup(now, DspR0 + 2));
				EXPECT_EQ(r2Reg.id(), now.id()) << "a locked slot keeps its register on both paths";
			}
			// Gives up the hold on R2 before finish closes the block.
			locked.reset();
			return _h.finish();
		}
	}

	TEST(JitIf, BothPathsLeaveTheSameCacheState)
	{
		// R0 = 0 takes the true path and gives R1 = 1, R2 = 100 + 1; R0 = 7 takes the false path
		// and gives R1 = 2, R2 = 100 + 2.
		for(const TWord r0 : {0u, 7u})
		{
			EmitHarness h;
			h.regs().r[0] = r0;
			h.regs().r[2] = 100;
			const auto f = buildIf(h, true, true);
			ASSERT_NE(nullptr, f);
			h.run(f);
			EXPECT_EQ(r0 == 0 ? 1u : 2u, h.regs().r[1]);
			EXPECT_EQ(r0 == 0 ? 101u : 102u, h.regs().r[2]);
		}
	}

	TEST(JitIf, LabelsAndJumps)
	{
		{
			EmitHarness h;
			const auto n = h.countInst(x86::Inst::kIdJmp);
			// The condition itself emits the one expected jmp, hence the count relative to n.
			If(h.ctx(), nullptr, [&](const Label& _f) { h.a().jmp(_f); }, [&] { h.a().nop(); }, false);
			EXPECT_EQ(n + 1, h.countInst(x86::Inst::kIdJmp)) << "no jump over a missing false path";
		}
		{
			EmitHarness h;
			// The condition uses jz here, so the single jmp counted is the one that skips the
			// false path.
			If(h.ctx(), nullptr, [&](const Label& _f) { h.a().jz(_f); }, [&] { h.a().nop(); }, [&] { h.a().nop(); }, true, false, false);
			EXPECT_EQ(1u, h.countInst(x86::Inst::kIdJmp)) << "the true path jumps to the end";
		}
		{
			EmitHarness h;
			// An empty condition is a std::function without a target, and calling it throws.
			EXPECT_THROW(If(h.ctx(), nullptr, If::JumpIfFalse(), [&] {}, false), std::bad_function_call);
		}
	}

	TEST(JitIf, PendingConditionCodesWithoutAnUpdaterAreAReportedFailure)
	{
		EmitHarness h;
		// Marks condition codes as pending while the If gets a null second argument; the problem
		// is reported through the context's failure flag, not by an exception.
		h.ctx().regAccess().setCcrDirty(4);
		If(h.ctx(), nullptr, [&](const Label& _f) { h.a().jz(_f); }, [&] {}, true);
		EXPECT_TRUE(h.ctx().hasCodegenFailure());
	}
}

namespace dsp56k::jitTest
{
	TEST(JitEmitter, FindsInstructionsWithAnInvalidRegister)
	{
		// A register an emitter never obtained (id 255) or one beyond the sixteen the design uses
		const x86::Gpd bad(BaseReg::kIdBad);
		// Ids 0 to 15 are valid, so 16 is the first one past the limit.
		const x86::Gpq highQ(16);
		const std::function<void(JitEmitter&)> valid[] =
		{
			[](JitEmitter& _a) { _a.mov(x86::eax, x86::r15d); },
			[](JitEmitter& _a) { _a.mov(x86::eax, x86::dword_ptr(x86::r8, x86::rcx, 2, 16)); },
			[](JitEmitter& _a) { _a.movq(x86::xmm15, x86::rax); },
			[](JitEmitter& _a) { const Label l = _a.newLabel(); _a.bind(l); _a.mov(x86::eax, x86::dword_ptr(l)); _a.jmp(l); },
		};
		// Places the bad id in turn as destination, source, memory base, memory index and vector
		// register, since each kind of operand has to be examined.
		const std::function<void(JitEmitter&)> invalid[] =
		{
			[&](JitEmitter& _a) { _a.mov(bad, x86::eax); },
			[&](JitEmitter& _a) { _a.rorx(x86::r12, x86::Gpq(BaseReg::kIdBad), 24); },
			[&](JitEmitter& _a) { _a.mov(x86::eax, x86::dword_ptr(x86::Gpq(BaseReg::kIdBad), 4)); },
			[&](JitEmitter& _a) { _a.mov(x86::dword_ptr(x86::r8, highQ, 2), x86::eax); },
			[&](JitEmitter& _a) { _a.movq(x86::Xmm(20), x86::rax); },
		};

		// Puts the instruction under test between two valid ones in a fresh emitter. The code is
		// only scanned, never executed, so the invalid forms do no harm.
		auto check = [](const std::function<void(JitEmitter&)>& _emit, const bool _expectInvalid)
		{
			CodeHolder code;
			JitRuntime rt;
			code.init(rt.environment());
			JitEmitter a(&code);
			a.mov(x86::eax, 1);
			_emit(a);
			a.ret();
			EXPECT_EQ(_expectInvalid, a.findInvalidRegister() != nullptr);
		};
		for(const auto& e : valid)
			check(e, false);
		for(const auto& e : invalid)
			check(e, true);
	}
}
