#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/tests/support/jitEmitHarness.h"

#include <gtest/gtest.h>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	namespace
	{
		// The immediate of the last "sub rsp, imm" before the first call.
		int64_t reserveBeforeCall(EmitHarness& _h)
		{
			int64_t reserve = -1;
			for(auto* n = _h.a().firstNode(); n; n = n->next())
			{
				if(!n->isInst())
					continue;
				auto* i = n->as<InstNode>();
				if(i->id() == x86::Inst::kIdCall)
					return reserve;
				if(i->id() == x86::Inst::kIdSub && i->op(0).as<x86::Gp>().id() == x86::Gp::kIdSp && i->op(1).isImm())
					reserve = i->op(1).as<Imm>().value();
			}
			return reserve;
		}

		void DSP56K_JIT_CALL nothing() noexcept {}
	}

	TEST(JitStackHelper, CallReservesAlignmentAndShadowSpace)
	{
		// r8 carries an argument here, so the call guard saves nothing
		{
			EmitHarness h;
			h.ctx().stack().setArgInUse(2);
			h.ctx().stack().call(&nothing);
			EXPECT_EQ(40, reserveBeforeCall(h));
		}
		{
			EmitHarness h;
			h.ctx().stack().setArgInUse(2);
			h.ctx().stack().push(x86::rbx);
			h.ctx().stack().call(&nothing);
			EXPECT_EQ(32, reserveBeforeCall(h));
			h.ctx().stack().pop(x86::rbx);
			EXPECT_EQ(0u, h.ctx().stack().pushedBytes());
		}
	}

	// r8 is not pushed around a call: the guard loads the register block's address into it again
	TEST(JitStackHelper, CallGuardBringsTheBaseRegisterBack)
	{
		EmitHarness h;
		h.ctx().stack().call(&nothing);
		EXPECT_EQ(40, reserveBeforeCall(h)) << "nothing pushed";
		uint32_t reloads = 0;
		bool afterCall = false;
		for(auto* n = h.a().firstNode(); n; n = n->next())
		{
			if(!n->isInst())
				continue;
			auto* i = n->as<InstNode>();
			afterCall |= i->id() == x86::Inst::kIdCall;
			if(afterCall && i->id() == x86::Inst::kIdMov && i->op(0).isReg() && i->op(0).as<x86::Gp>().id() == x86::Gp::kIdR8 && i->op(1).isImm())
			{
				EXPECT_EQ(reinterpret_cast<uint64_t>(h.binding().regs), i->op(1).as<Imm>().valueAs<uint64_t>());
				++reloads;
			}
		}
		EXPECT_EQ(1u, reloads);
	}

	// The host's own convention has no shadow space: only the alignment is reserved
	TEST(JitStackHelper, CallOfTheHostConventionReservesOnlyTheAlignment)
	{
		EmitHarness h;
		h.ctx().stack().setArgInUse(2);
		h.ctx().stack().callHostConvention(reinterpret_cast<const void*>(&nothing));
		EXPECT_EQ(8, reserveBeforeCall(h));
	}

	// The entry saves come after the body: the calls emitted before them are aligned again for
	// the frame, the host convention's then with no adjustment at all, and every call is aligned
	TEST(JitStackHelper, CallsBeforeTheEntrySavesAreAlignedForTheFrame)
	{
		for(const bool pushBetween : {false, true})
		{
			EmitHarness h;
			h.begin();
			h.ctx().stack().setUsed(x86::rbx);
			h.ctx().stack().callHostConvention(clobberingProbe());
			h.ctx().stack().call(clobberingProbe());
			if(pushBetween)
			{
				h.ctx().stack().push(x86::r10);
				h.ctx().stack().callHostConvention(clobberingProbe());
				h.ctx().stack().pop(x86::r10);
			}
			const auto f = h.finish(false);
			ASSERT_NE(nullptr, f);

			uint32_t adjustmentsAroundHostCalls = 0;
			for(auto* n = h.a().firstNode(); n; n = n->next())
			{
				if(!n->isInst() || n->as<InstNode>()->id() != x86::Inst::kIdCall || !n->prev() || !n->prev()->isInst())
					continue;
				const auto* before = n->prev()->as<InstNode>();
				if(before->id() == x86::Inst::kIdSub && before->op(0).isReg() && before->op(0).as<x86::Gp>().id() == x86::Gp::kIdSp && before->op(1).as<Imm>().value() == 8)
					++adjustmentsAroundHostCalls;
			}
			EXPECT_EQ(pushBetween ? 1u : 0u, adjustmentsAroundHostCalls) << "the frame leaves the stack aligned";

			probeAlignments().clear();
			const auto report = callWithSentinels(f, &h.regs());
			ASSERT_EQ(pushBetween ? 3u : 2u, probeAlignments().size());
			for(const auto al : probeAlignments())
				EXPECT_EQ(8u, al) << "rsp % 16 at the helper's entry";
			for(uint32_t i = 0; i < 8; ++i)
				EXPECT_EQ(gpSentinel(i), report.gp[i]) << "callee-saved gp " << i;
		}
	}

	TEST(JitStackHelper, EntrySavesTable)
	{
		struct Case
		{
			std::vector<JitReg> used;
			bool call;
			uint32_t pushes;		// push instructions
			uint32_t stores;		// stores to [rsp + t]
			int64_t sub;			// sub rsp at entry, -1 for none
			bool polling = false;	// saved as a polling block
		};
		constexpr auto frame = JitStackHelper::SharedFrameSize;
		const Case cases[] = {
			// the shared frame, every register in its own slot, no padding
			{{x86::rbx, x86::r12}, true, 0, 2, frame},
			{{x86::rbx}, true, 0, 1, frame},
			{{x86::rbx}, false, 0, 1, frame},
			{{x86::xmm6, x86::rbx}, false, 0, 2, frame},
			{{x86::xmm6, x86::rbx}, true, 0, 2, frame},
			{{x86::rdx, x86::r10}, false, 0, 0, -1},		// caller-saved registers are not saved at entry
			// a polling block: every slot a polling block saves, whatever it used
			{{x86::xmm6, x86::rbx}, true, 0, 17, frame, true},
			{{x86::xmm6, x86::r15}, true, 0, 18, frame, true},
			{{x86::rbx}, true, 0, 1, frame, true},		// no vector register: only what it used
			{{x86::rsi, x86::rdi, x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15}, true, 0, 8, frame},
		};

		for(const auto& c : cases)
		{
			EmitHarness h;
			auto& stack = h.ctx().stack();
			for(const auto& r : c.used)
				stack.setUsed(r);
			if(c.polling)
				stack.saveAsPollingFrame();
			if(c.call)
				stack.call(&nothing);
			auto* before = h.a().cursor();
			const auto countBefore = h.nodeCount();
			stack.insertPushes(h.a().firstNode());
			EXPECT_EQ(before, h.a().cursor()) << "insertion must not move the end of the code";

			uint32_t pushes = 0, stores = 0;
			int64_t sub = -1;
			auto* n = h.a().firstNode();
			for(size_t k = 0; n && k < h.nodeCount() - countBefore; n = n->next())
			{
				if(!n->isInst())
					continue;
				++k;
				auto* i = n->as<InstNode>();
				if(i->id() == x86::Inst::kIdPush) ++pushes;
				if(i->id() == x86::Inst::kIdSub && i->op(1).isImm()) sub = i->op(1).as<Imm>().value();
				if((i->id() == x86::Inst::kIdMov || i->id() == x86::Inst::kIdMovdqu) && i->op(0).isMem()) ++stores;
			}
			EXPECT_EQ(c.pushes, pushes);
			EXPECT_EQ(c.stores, stores);
			EXPECT_EQ(c.sub, sub);
			if(c.polling && c.stores > 1)
				EXPECT_EQ(JitStackHelper::PollingFrameSlots, stack.sharedFrameSaves() & JitStackHelper::PollingFrameSlots);
			EXPECT_EQ(c.sub >= 0, stack.canHandOverFrame());

			stack.popAll();
			EXPECT_EQ(0u, stack.pushedBytes());
			EXPECT_TRUE(stack.pushed().empty());
		}
	}

	// A block with the shared entry frame jumps into another one after that one's saves: whatever
	// either saves and overwrites, the caller gets every callee-saved register back from the
	// second block's return, and the second block runs with the stack aligned for its calls.
	TEST(JitStackHelper, FrameHandOverKeepsTheCallersRegisters)
	{
		struct Case
		{
			std::vector<JitReg> first;
			std::vector<JitReg> second;
			bool firstPolling = false;		// the first saves as a polling block
			bool secondPolling = false;		// the second does
			bool anyGeneralPurpose = false;	// the first hands over as to any block saving only general-purpose registers
		};
		const std::vector<JitReg> allXmm = {x86::xmm6, x86::xmm7, x86::xmm8, x86::xmm9, x86::xmm10, x86::xmm11, x86::xmm12, x86::xmm13, x86::xmm14, x86::xmm15};
		auto with = [](std::vector<JitReg> _a, const std::vector<JitReg>& _b) { _a.insert(_a.end(), _b.begin(), _b.end()); return _a; };
		const Case cases[] = {
			{with({x86::rsi, x86::rdi}, allXmm), with({x86::rsi, x86::rdi, x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14}, allXmm)},	// a polling block into the block after it
			{with({x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15, x86::rsi, x86::rdi}, allXmm), {x86::xmm9}},	// the second saves less
			{{x86::xmm6, x86::r15}, {x86::xmm15, x86::rbx}},	// no register in common
			{{x86::xmm10, x86::r12}, {x86::xmm10, x86::r12}},	// the same
			// saved as a polling block: into the block after it, into one that saves less, more
			{with({x86::rsi, x86::rdi}, allXmm), with({x86::rsi, x86::rdi, x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14}, allXmm), true},
			{with({x86::rsi, x86::rdi}, allXmm), {x86::xmm9}, true},
			{with({x86::rsi, x86::rdi}, allXmm), with({x86::rbx, x86::r15}, allXmm), true},
			// the block after a polling block back into it, and one that saved less
			{with({x86::rsi, x86::rdi, x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14}, allXmm), with({x86::rsi, x86::rdi}, allXmm), false, true},
			{{x86::xmm6, x86::r13}, with({x86::rsi, x86::rdi}, allXmm), false, true},
			// without vector registers: blocks chaining into each other, the end of a loop's body into its start
			{{x86::rbx, x86::r12}, {x86::rbp}},
			{{x86::rbp, x86::r15, x86::rdi}, {x86::rbp, x86::r15, x86::rdi}},
			// ... also as to a block whose saves the first does not know
			{{x86::r13}, {x86::rbx}, false, false, true},
			{{x86::rbx, x86::r12}, {x86::rbx, x86::r12}, false, false, true},
			{{x86::rsi, x86::rdi, x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15}, {x86::r12}, false, false, true},
			{{x86::r12}, {x86::rsi, x86::rdi, x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15}, false, false, true},
			{{x86::xmm7, x86::r12}, {x86::r14}, false, false, true},
			{with({x86::rsi, x86::rdi}, allXmm), {x86::rbp, x86::r15}, true, false, true},
		};

		auto clobber = [](EmitHarness& _h, const std::vector<JitReg>& _regs, const uint64_t _value)
		{
			for(const auto& r : _regs)
			{
				_h.ctx().stack().setUsed(r);
				_h.a().mov(x86::rax, Imm(_value + r.id()));
				if(r.isXmm())
					_h.a().movq(x86::xmm(r.id()), x86::rax);
				else
					_h.a().mov(x86::gpq(r.id()), x86::rax);
			}
		};

		for(const auto& c : cases)
		{
			EmitHarness second;
			second.begin();
			const Label afterSaves = second.a().newLabel();
			second.a().bind(afterSaves);
			clobber(second, c.second, 0x2000);
			second.ctx().stack().call(clobberingProbe());
			second.a().mov(x86::qword_ptr(x86::r8, jitRegFields::cycles.offset), Imm(0x22));
			if(c.secondPolling)
				second.ctx().stack().saveAsPollingFrame();
			const auto fSecond = second.finish(false);	// the cache holds nothing; its clear would drop the vector registers from the saves
			ASSERT_NE(nullptr, fSecond);
			const auto saves = second.ctx().stack().sharedFrameSaves();
			ASSERT_NE(0u, saves) << "case " << (&c - cases);

			EmitHarness first;
			first.begin();
			clobber(first, c.first, 0x1000);
			first.ctx().stack().call(clobberingProbe());
			first.a().mov(x86::qword_ptr(x86::r8, jitRegFields::instructions.offset), Imm(0x11));
			if(c.firstPolling)
				first.ctx().stack().saveAsPollingFrame();
			const auto fFirst = first.finishWithFrameHandOver(reinterpret_cast<const uint8_t*>(fSecond) + second.labelOffset(afterSaves), c.anyGeneralPurpose ? EmitHarness::AnyGeneralPurpose : saves);
			ASSERT_NE(nullptr, fFirst);

			probeAlignments().clear();
			const auto report = callWithSentinels(fFirst, &first.regs());
			EXPECT_EQ(0x11u, first.regs().instructions);
			EXPECT_EQ(0x22u, second.regs().cycles) << "the second block ran (its calls bring back its own register block)";
			ASSERT_EQ(2u, probeAlignments().size());
			for(const auto al : probeAlignments())
				EXPECT_EQ(8u, al) << "rsp % 16 at the helper's entry";
			for(uint32_t i = 0; i < 8; ++i)
				EXPECT_EQ(gpSentinel(i), report.gp[i]) << "callee-saved gp " << i;
			for(uint32_t i = 0; i < 10; ++i)
				EXPECT_EQ(xmmSentinel(i), report.xmm[i]) << "xmm" << (6 + i);
		}
	}

	TEST(JitStackHelper, UsedListAndArguments)
	{
		EmitHarness h;
		auto& stack = h.ctx().stack();
		stack.setUsed(x86::rbx);
		stack.setUsed(x86::rbx);
		EXPECT_EQ(1u, stack.getUsedRegs().size());
		EXPECT_FALSE(stack.isArgInUse(x86::rdx));
		{
			const JitPushReg arg(h.ctx(), 1u);
			EXPECT_TRUE(stack.isArgInUse(x86::rdx));
		}
		EXPECT_FALSE(stack.isArgInUse(x86::rdx));
		EXPECT_TRUE(JitStackHelper::isNonVolatile(x86::xmm6));
		EXPECT_FALSE(JitStackHelper::isNonVolatile(x86::xmm5));
		EXPECT_TRUE(JitStackHelper::isNonVolatile(x86::rsi));
		EXPECT_FALSE(JitStackHelper::isNonVolatile(x86::r8));
	}

	// A block full of live cache registers, a lent temporary and a used xmm0 calls a host function
	// that destroys every caller-saved register; everything must survive, callee-saved registers
	// of the caller included, and the stack must be aligned at every call.
	class JitCallOut : public ::testing::TestWithParam<bool>
	{
	protected:
		void SetUp() override { setHostFeatureOverride(GetParam()); }
		void TearDown() override { setHostFeatureOverride(false); }
	};

	TEST_P(JitCallOut, LiveRegistersAndCalleeSavedSurvive)
	{
		EmitHarness h;
		auto& a = h.a();
		auto& cache = h.cache();
		auto& regs = h.regs();

		for(uint32_t i = 0; i < 8; ++i)
		{
			regs.r[i] = 0x100 + i;
			regs.n[i] = 0x200 + i;
		}
		regs.x = 0x111111222222ull;

		// 16 slots: nine in general-purpose registers, the rest spilled, some to xmm2..xmm5
		for(int32_t s = 0; s < 16; ++s)
		{
			const auto r = cache.get(s, JitAccess::ReadWrite);
			a.add(r.r32(), 0x1000);
		}
		// both halves written: their store goes through rorCopy
		a.mov(cache.get(DspX0, JitAccess::Write).r32(), 0x0a0b0c);
		a.mov(cache.get(DspX1, JitAccess::Write).r32(), 0x0d0e0f);

		JitPooledReg temp(h.ctx());
		a.mov(temp.get(), 0x7777777777ull);
		a.mov(x86::rax, 0x5555555555ull);
		a.movq(x86::xmm0, x86::rax);
		h.ctx().stack().setUsed(x86::xmm0);

		probeAlignments().clear();
		h.ctx().stack().call(clobberingProbe());
		{
			const JitPushReg guard(h.ctx(), x86::r8);	// one more push: alignment must still hold
			h.ctx().stack().call(clobberingProbe());
		}
		h.ctx().stack().call(clobberingProbe());

		for(int32_t s = 0; s < 16; ++s)
		{
			const auto r = cache.get(s, JitAccess::ReadWrite);
			a.add(r.r32(), 0x10000);
		}
		a.mov(x86::qword_ptr(x86::r8, jitRegFields::instructions.offset), temp.get());
		a.movq(x86::qword_ptr(x86::r8, jitRegFields::cycles.offset), x86::xmm0);
		temp.release();

		const auto f = h.finish();
		ASSERT_NE(nullptr, f);
		EXPECT_EQ(0u, h.asmjitErrors());
		EXPECT_FALSE(h.ctx().hasCodegenFailure());

		const auto report = callWithSentinels(f, &h.regs());

		for(uint32_t i = 0; i < 8; ++i)
		{
			EXPECT_EQ(0x11100u + i, regs.r[i]) << "R" << i;
			EXPECT_EQ(0x11200u + i, regs.n[i]) << "N" << i;
		}
		EXPECT_EQ(0x0d0e0f0a0b0cull, regs.x);
		EXPECT_EQ(0x7777777777ull, regs.instructions);
		EXPECT_EQ(0x5555555555ull, regs.cycles);

		ASSERT_EQ(3u, probeAlignments().size());
		for(const auto al : probeAlignments())
			EXPECT_EQ(8u, al) << "rsp % 16 at the helper's entry";

		for(uint32_t i = 0; i < 8; ++i)
			EXPECT_EQ(gpSentinel(i), report.gp[i]) << "callee-saved gp " << i;
		for(uint32_t i = 0; i < 10; ++i)
			EXPECT_EQ(xmmSentinel(i), report.xmm[i]) << "xmm" << (6 + i);
	}

	INSTANTIATE_TEST_SUITE_P(Bmi, JitCallOut, ::testing::Values(false, true), [](const auto& _info) { return _info.param ? "BmiForcedOff" : "BmiAsHost"; });
}
