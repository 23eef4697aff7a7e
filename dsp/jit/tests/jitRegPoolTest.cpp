/*
 * Checks how lent registers and the registers saved around calls are accounted for while code is
 * being emitted. The emitted code is not run: each test builds an EmitHarness, takes lent
 * registers or guards from its context, and then looks at the context's state or at the
 * instruction nodes so far. Lent registers and guards are given back by their destructors, so the
 * inner braces are part of what is tested. Running out sets a failure flag on the context, which
 * is why each exhaustion case starts with a new harness.
 */
#include "dsp/jit/tests/support/jitEmitHarness.h"

#include <gtest/gtest.h>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	namespace
	{
		// Lists register saves in the order of the code: a push gives the register's id, a movdqu
		// to memory gives 100 plus the xmm id, so xmm1 appears as 101 and cannot be taken for a
		// general-purpose register. Pops and loads are skipped.
		std::vector<uint32_t> pushedIds(EmitHarness& _h)
		{
			std::vector<uint32_t> ids;
			for(auto* n = _h.a().firstNode(); n; n = n->next())
			{
				if(!n->isInst())
					continue;
				auto* i = n->as<InstNode>();
				if(i->id() == x86::Inst::kIdPush)
					ids.push_back(i->op(0).as<x86::Gp>().id());
				if(i->id() == x86::Inst::kIdMovdqu && i->op(0).isMem())
					ids.push_back(100 + i->op(1).as<x86::Xmm>().id());
			}
			return ids;
		}
	}

	TEST(JitRegPool, HandsOutInOrderAndLastReleasedFirst)
	{
		EmitHarness h;
		JitPooledReg a(h.ctx()), b(h.ctx()), c(h.ctx());
		EXPECT_EQ(x86::r10.id(), a.get().id());
		EXPECT_EQ(x86::r14.id(), b.get().id());
		EXPECT_EQ(x86::r15.id(), c.get().id());
		// r10 and r15 stay lent, so r14 is the one register d can get.
		b.release();
		JitPooledReg d(h.ctx());
		EXPECT_EQ(x86::r14.id(), d.get().id());
		EXPECT_FALSE(h.ctx().hasCodegenFailure());
	}

	TEST(JitRegPool, AcquiredRegisterEntersUsedListOnce)
	{
		EmitHarness h;
		{
			JitPooledReg a(h.ctx()), b(h.ctx());
		}
		{
			// Both scopes take r10 and r14, so r14 is acquired twice but must be listed once.
			JitPooledReg a(h.ctx()), b(h.ctx());
		}
		size_t r14 = 0;
		for(const auto& r : h.ctx().stack().getUsedRegs())
			r14 += r.id() == x86::r14.id() ? 1 : 0;
		EXPECT_EQ(1u, r14);
	}

	TEST(JitRegPool, ExhaustionIsAReportedFailure)
	{
		{
			EmitHarness h;
			JitPooledReg a(h.ctx()), b(h.ctx()), c(h.ctx());
			EXPECT_FALSE(h.ctx().hasCodegenFailure());
			JitPooledReg d(h.ctx());
			EXPECT_FALSE(d.isAcquired());
			EXPECT_FALSE(d.get().isValid());
			EXPECT_TRUE(h.ctx().hasCodegenFailure());
		}
		{
			EmitHarness h;
			JitPooledXmm a(h.ctx());
			EXPECT_EQ(1u, a.xmm().id());
			JitPooledXmm b(h.ctx());
			EXPECT_FALSE(b.isAcquired());
			EXPECT_TRUE(h.ctx().hasCodegenFailure());
		}
		{
			EmitHarness h;
			std::vector<std::unique_ptr<JitDspRegCache::ScopedLock>> temps;
			// Eight locks take slots 45 down to 38; the ninth finds none and gets -1.
			for(int i = 0; i < 8; ++i)
			{
				temps.push_back(std::make_unique<JitDspRegCache::ScopedLock>(h.ctx()));
				EXPECT_EQ(45 - i, temps.back()->slot());
			}
			EXPECT_FALSE(h.ctx().hasCodegenFailure());
			JitDspRegCache::ScopedLock ninth(h.ctx());
			EXPECT_EQ(-1, ninth.slot());
			EXPECT_TRUE(h.ctx().hasCodegenFailure());
		}
	}

	TEST(JitRegPool, CallGuardsSaveOnlyLiveCallerSavedRegisters)
	{
		// rdx and rbx hold DSP registers: rdx is saved, rbx (callee-saved) is not, r8 is loaded again
		{
			EmitHarness h;
			auto& cache = h.cache();
			for(int s = 0; s < 8; ++s)
				cache.get(s, JitAccess::Read);
			// Keeps just rdx and rbx live, which leaves the guard one caller-saved register to
			// push.
			for(int s = 0; s < 8; ++s)
			{
				JitGp r;
				cache.lookup(r, s);
				if(r.id() != x86::rdx.id() && r.id() != x86::rbx.id())
					cache.release(s);
			}
			// Filling the cache may have emitted saves of its own, so ids[before] is the first
			// save made by the guard.
			const auto before = pushedIds(h).size();
			{
				JitPushGpRegs g(h.ctx());
			}
			const auto ids = pushedIds(h);
			ASSERT_EQ(before + 1, ids.size());
			EXPECT_EQ(x86::rdx.id(), ids[before]);
		}
		// rdx is an argument register in use: not saved again
		{
			EmitHarness h;
			h.cache().get(DspR0, JitAccess::Read);	// rdx
			const JitPushReg arg(h.ctx(), 1u);
			EXPECT_TRUE(arg.isPushed());
			// The push made by arg is already in this count, so an equal count afterwards means
			// the guard added none.
			const auto before = pushedIds(h).size();
			{
				JitPushGpRegs g(h.ctx());
			}
			EXPECT_EQ(before, pushedIds(h).size());
		}
		// a lent temporary and a lent xmm1 are saved; xmm0 only when the block used it
		{
			EmitHarness h;
			const JitPooledReg t(h.ctx());
			const JitPooledXmm x(h.ctx());
			{
				JitPushXmmRegs gx(h.ctx());
				JitPushGpRegs g(h.ctx());
				EXPECT_EQ(1u, gx.pushed().size());
				EXPECT_EQ(1u, gx.pushed()[0].id());
				ASSERT_EQ(1u, g.pushed().size());
				EXPECT_EQ(x86::r10.id(), g.pushed()[0].id());
			}
			h.ctx().stack().setUsed(x86::xmm0);
			{
				// x still holds xmm1, so the guard now saves two registers, with xmm0 first.
				JitPushXmmRegs gx(h.ctx());
				EXPECT_EQ(2u, gx.pushed().size());
				EXPECT_EQ(0u, gx.pushed()[0].id());
			}
			EXPECT_EQ(0u, h.ctx().stack().pushedBytes());
		}
	}

	TEST(JitRegPool, PushRegGuard)
	{
		EmitHarness h;
		{
			const JitPushReg g(h.ctx(), x86::r9);
			EXPECT_FALSE(g.isPushed());
		}
		{
			const JitPushReg g(h.ctx(), x86::r8);
			EXPECT_FALSE(g.isPushed());
			EXPECT_TRUE(g.isReloaded());
			EXPECT_EQ(0u, h.ctx().stack().pushedBytes());
		}
		EXPECT_EQ(0u, h.ctx().stack().pushedBytes());
		{
			const JitPushReg g(h.ctx());
			EXPECT_FALSE(g.isPushed());
			EXPECT_TRUE(h.ctx().isRcxInUse());
		}
		EXPECT_FALSE(h.ctx().isRcxInUse());
	}
}
