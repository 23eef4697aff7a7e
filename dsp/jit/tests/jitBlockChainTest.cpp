// Programs run through the block chains: self-modifying code, mode switches, linking and caching,
// invalidation, the entry table's bounds.

#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitLogger.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord End = 0x1f0;

		// The end address holds a mode-changing word: never jumped to directly, never run here
		void programEnd(JitBlockFixture& _f)
		{
			_f.program(End, {op::movecImmM7(0x0f)});
		}

		// a counts up by x0 until it is zero, then ends
		void programCountLoop(JitBlockFixture& _f)
		{
			_f.program(0x100, {op::addX0A, op::beq(End - 0x101), op::jmp(0x100)});
			programEnd(_f);
			_f.dsp().regs.a = 0xfffffffd000000ull;		// -3 in a1
			_f.dsp().x0(1);
		}

		// 0x180 is compiled, then overwritten with a jump elsewhere and run again
		void programSelfModifying(JitBlockFixture& _f)
		{
			_f.program(0x100, {op::jmp(0x180)});
			_f.program(0x180, {op::addY0A, op::jmp(0x190)});
			_f.program(0x190, {op::movemX0ToPAbs, 0x181, op::jmp(0x180)});
			_f.program(0x1a0, {op::jmp(End)});
			programEnd(_f);
			_f.dsp().x0(op::jmp(0x1a0));
			_f.dsp().y0(1);
		}

		// A conditional branch whose target and fall-through blocks can both be linked
		void programBothLinked(JitBlockFixture& _f)
		{
			_f.program(0x100, {op::addX0A, op::beq(0x120 - 0x101)});
			_f.program(0x102, {op::addY0A, op::jmp(0x100)});
			_f.program(0x120, {op::addY0A, op::jmp(End)});
			programEnd(_f);
			_f.dsp().regs.a = 0xfffffffc000000ull;		// -4 in a1
			_f.dsp().x0(1);
			_f.dsp().y0(0);
		}

		struct FinalState
		{
			uint64_t a, b, x, y;
			TWord pc, sr;
			uint64_t instructions, cycles;

			bool operator==(const FinalState& _o) const
			{
				return a == _o.a && b == _o.b && x == _o.x && y == _o.y && pc == _o.pc && sr == _o.sr && instructions == _o.instructions && cycles == _o.cycles;
			}
		};

		FinalState runWith(void (*_program)(JitBlockFixture&), const bool _link, const bool _cache, const bool _diagnostics = false)
		{
			JitConfig c;
			c.linkBlocks = _link;
			c.cacheSingleOpBlocks = _cache;
			c.asmjitValidation = _diagnostics;
			c.nopMarkers = _diagnostics;
			JitBlockFixture f(&c);
			_program(f);
			EXPECT_TRUE(f.runTo(0x100, End));
			const auto& r = f.dsp().regs;
			return {r.a, r.b, r.x, r.y, r.pc, f.dsp().getSR(), r.instructions, r.cycles};
		}
	}

	TEST(JitBlockChain, SameFinalStateWithLinkingAndCachingOnAndOff)
	{
		for (auto* program : {&programCountLoop, &programSelfModifying, &programBothLinked})
		{
			const auto reference = runWith(program, false, false);
			EXPECT_EQ(reference.pc, End);
			for (const bool link : {false, true})
			{
				for (const bool cache : {false, true})
				{
					const auto s = runWith(program, link, cache);
					EXPECT_TRUE(s == reference) << "link " << link << " cache " << cache << ": a " << std::hex << s.a << " vs " << reference.a
						<< ", instructions " << std::dec << s.instructions << " vs " << reference.instructions;
				}
			}
			// validated code with nop markers behaves the same
			EXPECT_TRUE(runWith(program, true, true, true) == reference);
		}
	}

	TEST(JitBlockChain, CountLoopComputesTheRightResult)
	{
		JitBlockFixture f;
		programCountLoop(f);
		ASSERT_TRUE(f.runTo(0x100, End));
		EXPECT_EQ(f.dsp().regs.a, 0u);
		// two passes of add, beq (not taken), jmp; then add, beq (taken)
		EXPECT_EQ(f.dsp().regs.instructions, 3u * 2 + 2);
	}

	TEST(JitBlockChain, LinkedBlocksSaveSteps)
	{
		JitConfig c;
		c.linkBlocks = true;
		JitBlockFixture f(&c);
		programCountLoop(f);
		ASSERT_TRUE(f.runTo(0x100, End));
		EXPECT_EQ(f.steps(), 3u) << "unlinked it takes 5";
		auto* chain = f.jit().getCurrentChain();
		const auto* jump = chain->getBlock(0x102);
		ASSERT_NE(jump, nullptr);
		EXPECT_EQ(jump->child, 0x100u);
		EXPECT_EQ(chain->getBlock(0x100)->parents.count(0x102), 1u);
		// the branch target has a mode-checking entry: never jumped to directly
		EXPECT_EQ(chain->getBlock(0x100)->child, Jit::InvalidAddress);
		EXPECT_EQ(chain->getFuncs()[End], &JitBlockChain::entryRunCheckMode);
	}

	TEST(JitBlockChain, ConditionalBranchLinksBothWays)
	{
		JitConfig c;
		c.linkBlocks = true;
		JitBlockFixture f(&c);
		programBothLinked(f);
		ASSERT_TRUE(f.runTo(0x100, End));
		EXPECT_EQ(f.dsp().regs.a, 0u);
		const auto* b = f.jit().getCurrentChain()->getBlock(0x100);
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(b->child, 0x120u);
		EXPECT_EQ(b->nonBranchChild, 0x102u);
		// 0x102 was compiled while 0x100 was still being compiled, so it returns to the dispatcher:
		// one step per pass instead of two
		EXPECT_EQ(f.steps(), 4u);
		EXPECT_EQ(f.jit().getCurrentChain()->getBlock(0x102)->child, Jit::InvalidAddress);
	}

	TEST(JitBlockChain, WriteBeyondPDoesNotGrowTheTables)
	{
		JitBlockFixture f;
		f.jit().notifyProgramMemWrite(0xffffff);
		EXPECT_EQ(f.jit().getCurrentChain()->getFuncsSize(), 0x10000u);
		EXPECT_EQ(f.jit().getHighestWrittenPAddress(), 0xffffffu);
		f.dsp().set_m(2, 0x0f);
		f.jit().checkModeChange();
		EXPECT_EQ(f.jit().getCurrentChain()->getFuncsSize(), 0x10000u);
	}

	TEST(JitBlockChain, SelfModifyingCodeRunsTheNewCode)
	{
		JitBlockFixture f;
		programSelfModifying(f);
		ASSERT_TRUE(f.runTo(0x100, End, 1000));
		EXPECT_EQ(f.memory().get(MemArea_P, 0x181), op::jmp(0x1a0));
		// add y0,a ran twice: once before and once after the write
		EXPECT_EQ(f.dsp().regs.a, 2ull << 24);
		// the written word was covered by a compiled block: it is volatile from now on
		EXPECT_EQ(f.jit().getVolatilePAddresses().count(0x181), 1u);
		EXPECT_EQ(f.jit().getPendingPWriteAddress(), 0x181u);
	}

	TEST(JitBlockChain, WriteToUncompiledWordIsNotVolatile)
	{
		JitBlockFixture f;
		f.program(0x100, {op::movemX0ToPAbs, 0x300, op::jmp(End)});
		programEnd(f);
		f.dsp().x0(0x123456);
		ASSERT_TRUE(f.runTo(0x100, End));
		EXPECT_EQ(f.memory().get(MemArea_P, 0x300), 0x123456u);
		EXPECT_TRUE(f.jit().getVolatilePAddresses().empty());
		EXPECT_GE(f.jit().getHighestWrittenPAddress(), 0x300u);
	}

	TEST(JitBlockChain, UnchangedWordLeavesNoPendingWrite)
	{
		JitBlockFixture f;
		f.program(0x100, {op::movemX0ToPAbs, 0x102, op::jmp(End)});
		programEnd(f);
		f.dsp().x0(op::jmp(End));		// the word that is there already
		ASSERT_TRUE(f.runTo(0x100, End));
		EXPECT_EQ(f.jit().getPendingPWriteAddress(), Jit::InvalidAddress);
		EXPECT_TRUE(f.jit().getVolatilePAddresses().empty());
	}

	TEST(JitBlockChain, RepeatedProgramWriteInvalidatesEveryChangedWord)
	{
		// A repeated MOVE(M) stores only its last address in the pending write; every compiled word
		// it changed must go
		JitBlockFixture f;
		f.program(0x180, {op::addY0A, op::addY0A, op::jmp(End)});
		f.program(0x100, {op::repImm(2), op::movemX0ToPAbs, 0x181, op::jmp(0x180)});
		programEnd(f);
		f.dsp().y0(1);
		ASSERT_TRUE(f.runTo(0x180, End));
		EXPECT_EQ(f.dsp().regs.a, 2ull << 24);
		ASSERT_NE(f.jit().getCurrentChain()->getBlock(0x180), nullptr);

		// The first pass of the repetition changed 0x180 (written here behind the JIT's back), the
		// last one 0x181
		f.memory().set(MemArea_P, 0x180, op::nop);
		f.dsp().x0(op::nop);
		f.dsp().regs.a = 0;
		ASSERT_TRUE(f.runTo(0x100, End));
		EXPECT_EQ(f.dsp().regs.a, 0u) << "stale code of 0x180 ran";
		EXPECT_EQ(f.jit().getVolatilePAddresses().count(0x180), 1u);
		EXPECT_EQ(f.jit().getVolatilePAddresses().count(0x181), 1u);
	}

	TEST(JitBlockChain, JumpIntoTheMiddleOfABlockReleasesIt)
	{
		JitBlockFixture f;
		f.program(0x100, {op::addY0A, op::addY0A, op::addY0A, op::jmp(End)});
		programEnd(f);
		f.dsp().y0(1);
		ASSERT_TRUE(f.runTo(0x100, End));
		auto* chain = f.jit().getCurrentChain();
		ASSERT_EQ(chain->getBlock(0x102), chain->getBlock(0x100));

		f.dsp().regs.a = 0;
		ASSERT_TRUE(f.runTo(0x102, End));
		EXPECT_EQ(f.dsp().regs.a, 1ull << 24);
		ASSERT_NE(chain->getBlock(0x102), nullptr);
		EXPECT_EQ(chain->getBlock(0x102)->getStart(), 0x102u);
		EXPECT_EQ(chain->getBlock(0x100), nullptr);
		EXPECT_EQ(chain->getFuncs()[0x100], &JitBlockChain::entryCompile);
	}

	TEST(JitBlockChain, ModeSwitchRunsTheMatchingChain)
	{
		JitBlockFixture f;
		// lua reads M0 after the write: the block ends before it and continues in the new chain
		f.program(0x100, {op::movecImmM0(0x07), op::luaR0IncR1, op::addY0A, op::jmp(End)});
		programEnd(f);
		f.dsp().y0(1);
		const TWord linearKey = f.jit().getCurrentChain()->getKey();
		EXPECT_EQ(JitDspMode(linearKey).getAddressingMode(0), 0u);

		ASSERT_TRUE(f.runTo(0x100, End));
		auto* chain = f.jit().getCurrentChain();
		EXPECT_NE(chain->getKey(), linearKey);
		EXPECT_EQ(JitDspMode(chain->getKey()).getAddressingMode(0), 1u);
		EXPECT_EQ(f.jit().getChains().size(), 2u);

		// The instructions after the M0 write were compiled in the new chain
		EXPECT_NE(chain->getBlock(0x101), nullptr);
		EXPECT_EQ(f.jit().getChain(linearKey)->getBlock(0x101), nullptr);
		EXPECT_EQ(f.jit().getChain(linearKey)->getFuncs()[0x100], &JitBlockChain::entryRunCheckMode);
		EXPECT_EQ(f.dsp().regs.a, 1ull << 24);

		// Back to linear: the first chain is current again and its code is reused
		f.dsp().set_m(0, 0xffffff);
		f.jit().checkModeChange();
		EXPECT_EQ(f.jit().getCurrentChain()->getKey(), linearKey);
	}

	TEST(JitBlockChain, SingleOpBlocksAreReusedWhenTheirWordReturns)
	{
		for (const bool cache : {true, false})
		{
			JitConfig c;
			c.cacheSingleOpBlocks = cache;
			c.linkBlocks = false;
			JitBlockFixture f(&c);
			f.program(0x100, {op::addY0A});
			f.program(0x101, {op::jmp(End)});
			programEnd(f);
			f.dsp().y0(1);
			ASSERT_TRUE(f.runTo(0x101, End));		// 0x101 first, so that the block at 0x100 is one instruction
			ASSERT_TRUE(f.runTo(0x100, End));
			auto* chain = f.jit().getCurrentChain();
			auto* first = chain->getBlock(0x100);
			ASSERT_NE(first, nullptr);

			f.dsp().memWriteP(0x100, op::addX0A);
			EXPECT_EQ(chain->getBlock(0x100), nullptr);
			const bool cached = chain->getEntries()[0x100].singleOpCache && !chain->getEntries()[0x100].singleOpCache->empty();
			EXPECT_EQ(cached, cache);

			f.dsp().memWriteP(0x100, op::addY0A);
			ASSERT_TRUE(f.runTo(0x100, End));
			EXPECT_EQ(f.dsp().regs.a, 2ull << 24);
			if (cache)
			{
				EXPECT_EQ(chain->getBlock(0x100), first) << "the cached block comes back";
			}
		}
	}

	TEST(JitBlockChain, ReleasingABlockReleasesItsParents)
	{
		JitConfig c;
		c.linkBlocks = true;
		JitBlockFixture f(&c);
		f.program(0x100, {op::jmp(0x140)});
		f.program(0x140, {op::addY0A, op::jmp(End)});
		programEnd(f);
		ASSERT_TRUE(f.runTo(0x100, End));
		auto* chain = f.jit().getCurrentChain();
		ASSERT_NE(chain->getBlock(0x140), nullptr);
		EXPECT_EQ(chain->getBlock(0x140)->parents.count(0x100), 1u);

		f.dsp().memWriteP(0x141, op::jmp(0x1a0));
		EXPECT_EQ(chain->getBlock(0x140), nullptr);
		EXPECT_EQ(chain->getBlock(0x100), nullptr) << "the block that jumps straight into it goes too";
		const auto& cache = chain->getEntries()[0x100].singleOpCache;
		EXPECT_TRUE(!cache || cache->empty()) << "and is not kept for reuse: its code jumps into the released block";
	}

	// A nested compile takes the words of a block that a compile still in progress links into
	// (through an extension word the analysis never looks at): that block is released, not lost
	// from every table, and the compile that linked into it is never installed with the jump
	TEST(JitBlockChain, NestedCompileOverAChildOfACompileInProgressLosesNoRecord)
	{
		JitConfig c;
		c.linkBlocks = true;
		JitBlockFixture f(&c);
		f.program(0x100, {0x0AF080, op::jmp(0x150)});		// jmp <long>, its extension word a jmp of its own
		f.program(0x120, {op::beq(0x101 - 0x120), op::jmp(0x100)});
		f.program(0x150, {op::jmp(End)});
		programEnd(f);
		f.dsp().regs.a = 0;
		f.dsp().setSR(f.dsp().getSR() | 0x04);	// Z: the branch to 0x101 is taken

		auto& jit = f.jit();
		ASSERT_TRUE(f.runTo(0x120, End));
		size_t held = 0;
		for (const auto& [key, chain] : jit.getChains())
			held += chain->countRecords();
		EXPECT_EQ(held, jit.getLiveRuntimeDataCount());

		jit.reset();
		EXPECT_EQ(jit.getLiveRuntimeDataCount(), 0u);
	}

	TEST(JitBlockChain, EntryTableGrowsInStepsAndEndsAtP)
	{
		JitBlockFixture f(nullptr, 0x18000);
		auto* chain = f.jit().getCurrentChain();
		f.jit().notifyProgramMemWrite(0x12345);
		EXPECT_EQ(chain->getFuncsSize(), 0x20000u);
		EXPECT_EQ(f.jit().getHighestWrittenPAddress(), 0x12345u);
		EXPECT_EQ(f.dsp().getJitEntryCount(), 0x20000u);
		EXPECT_EQ(f.dsp().getJitEntries(), chain->getFuncsPtr());

		// Slots beyond P memory lead to the DSP's out-of-range handler, never to a compile
		EXPECT_EQ(chain->getFuncs()[0x17fff], &JitBlockChain::entryCompile);
		EXPECT_EQ(chain->getFuncs()[0x18000], &Jit::execPcOutOfRange);
		EXPECT_EQ(chain->getFuncs()[0x1ffff], &Jit::execPcOutOfRange);

		// A chain created later covers the same range
		f.dsp().set_m(1, 0x0f);
		f.jit().checkModeChange();
		EXPECT_NE(f.jit().getCurrentChain(), chain);
		EXPECT_EQ(f.jit().getCurrentChain()->getFuncsSize(), 0x20000u);
	}

	TEST(JitBlockChain, BlockAtTheEndOfPStopsThere)
	{
		JitBlockFixture f(nullptr, 0x1000);
		f.program(0xffd, {op::addY0A, op::addY0A, op::addY0A});
		f.dsp().y0(1);
		f.dsp().regs.pc = 0xffd;
		f.step();
		EXPECT_EQ(f.dsp().regs.pc, 0x1000u);
		EXPECT_EQ(f.dsp().regs.a, 3ull << 24);
		const auto* b = f.jit().getCurrentChain()->getBlock(0xffd);
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(b->info.endReason, JitBlockEndReason::MemoryLimit);
		f.step();		// the out-of-range handler, not a compile beyond P
		EXPECT_TRUE(f.dsp().hasPcOutOfRange());
	}

	TEST(JitBlockChain, LinkedSuccessorOfZeroWordsRunsToTheEndOfP)
	{
		// Zero words are NOPs: a block that starts where a program's words end runs over all of them
		// to the end of P, and a jump into it continues there in the same step. A test that wants
		// to stop at an end address puts a word there that returns (a jump to itself) or that is
		// never jumped to directly (a mode-changing word).
		for (const bool link : {true, false})
		{
			JitConfig c;
			c.linkBlocks = link;
			JitBlockFixture f(&c);
			f.program(0x100, {op::jmp(0x140)});
			f.program(0x140, {op::addX0A});
			f.dsp().x0(1);
			f.dsp().regs.pc = 0x100;
			f.step();
			if (!link)
			{
				EXPECT_EQ(f.dsp().regs.pc, 0x140u);
				f.step();
			}
			EXPECT_EQ(f.dsp().regs.pc, JitBlockFixture::PSize) << link;
			EXPECT_EQ(f.dsp().regs.a, 1ull << 24) << link;
			EXPECT_EQ(f.dsp().regs.instructions, 1u + (JitBlockFixture::PSize - 0x140)) << link;

			auto* chain = f.jit().getCurrentChain();
			const auto* tail = chain->getBlock(0x140);
			ASSERT_NE(tail, nullptr);
			EXPECT_EQ(tail->info.endReason, JitBlockEndReason::MemoryLimit);
			EXPECT_EQ(tail->getSizeWords(), JitBlockFixture::PSize - 0x140);
			EXPECT_EQ(chain->getBlock(0x100)->child, link ? 0x140u : Jit::InvalidAddress);

			// past the end: the out-of-range handler, nothing compiled beyond P
			f.step();
			EXPECT_TRUE(f.dsp().hasPcOutOfRange()) << link;
			EXPECT_EQ(chain->getBlock(JitBlockFixture::PSize), nullptr);
		}

		// A jump to itself at the end address stops a linked run there
		JitBlockFixture f;
		f.program(0x100, {op::jmp(0x140)});
		f.program(0x140, {op::addX0A, op::jmp(0x1f0)});
		f.program(0x1f0, {op::jmp(0x1f0)});
		f.dsp().regs.pc = 0x100;
		f.step();
		EXPECT_EQ(f.dsp().regs.pc, 0x1f0u);
		EXPECT_EQ(f.dsp().regs.instructions, 4u);		// the jump at the end address ran once
	}

	TEST(JitBlockChain, BlockThatFailsToCompileIsNeverInstalled)
	{
		// Programs that emitters could not compile when this was written: a move whose constant Y
		// address lies beyond Y (its destination got no register, the code named an invalid one),
		// and parallel moves under modulo and bit-reverse modes that ran out of temporaries. With
		// validation asmjit reports an invalid register, without it the block emitter finds it;
		// either way nothing of such a block runs. The last one compiles, its failure is injected.
		struct Trigger
		{
			std::vector<TWord> words;
			TWord m[8];
			TWord sr;
			bool inject = false;
		};
		const Trigger triggers[] =
		{
			{{0x16f0b8, 0x0c0100}, {0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff}, 0},
			{{0xc4d99e, 0x47b18f, 0x10b447, 0xb662a4, 0x94321c}, {0x0008a2, 0xffffff, 0, 0x004891, 0, 0x005355, 0xffffff, 0x001e64}, 0x070fa9},
			{{op::addX0A, op::addX0A, op::jmp(0x100)}, {0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff}, 0x300, true},
		};

		uint32_t failed = 0;
		for (const auto& t : triggers)
		{
			for (const bool validate : {false, true})
			{
				LogCapture log;
				JitConfig c;
				c.linkBlocks = false;
				c.asmjitValidation = validate;
				JitBlockFixture f(&c);
				// the injected failure holds until the words at the address change
				std::vector<TWord> failingWords = t.words;
				if (t.inject)
				{
					f.jit().setInjectedCompileFailure([&](const TWord _start)
					{
						return _start == 0x100 && f.dsp().memory().get(MemArea_P, 0x100) == failingWords[0] && f.dsp().memory().get(MemArea_P, 0x101) == failingWords[1];
					});
				}
				TWord pc = 0x100;
				for (const auto w : t.words)
					f.program(pc++, {w});
				for (uint32_t i = 0; i < 8; ++i)
					f.dsp().set_m(i, t.m[i]);
				f.dsp().regs.sr = t.sr;
				f.jit().checkModeChange();
				f.dsp().regs.pc = 0x100;
				f.step();
				if (!log.contains("FATAL: code generation failed for PC 000100"))
				{
					// compiles now: then asmjit must have had nothing to report either
					EXPECT_FALSE(log.contains("Error: ")) << validate;
					EXPECT_NE(f.jit().getCurrentChain()->getBlock(0x100), nullptr);
					continue;
				}
				++failed;

				const auto linesAfterFirst = LogCapture::lines().size();
				const auto instructionsAfterFirst = f.dsp().regs.instructions;
				f.step();
				f.step();

				auto* chain = f.jit().getCurrentChain();
				EXPECT_EQ(chain->getBlock(0x100), nullptr) << validate;
				EXPECT_EQ(chain->getFuncs()[0x100], &JitBlockChain::entryCompile);
				EXPECT_EQ(f.dsp().regs.pc, 0x100u);
				// time goes on while the DSP stands there; the failure is logged once
				EXPECT_EQ(instructionsAfterFirst, JitBlockChain::IdleInstructionsOnFailure);
				EXPECT_EQ(f.dsp().regs.instructions, 3u * JitBlockChain::IdleInstructionsOnFailure);
				EXPECT_EQ(f.dsp().regs.cycles, 3u * JitBlockChain::IdleInstructionsOnFailure);
				EXPECT_EQ(LogCapture::lines().size(), linesAfterFirst) << validate;

				// new words compile and run
				f.program(0x100, {op::addX0A, op::jmp(0x100)});
				f.dsp().regs.a = 0;
				f.dsp().x0(1);
				f.step();
				ASSERT_NE(chain->getBlock(0x100), nullptr);
				EXPECT_EQ(f.dsp().regs.a, 1ull << 24);
			}
		}
		EXPECT_GE(failed, 2u) << "the injected failure fails with and without validation";
	}

	TEST(JitBlockChain, UndecodableWordIsSteppedOverAndLoggedOnce)
	{
		LogCapture log;
		JitConfig c;
		c.linkBlocks = false;
		JitBlockFixture f(&c);
		// find a word that decodes to nothing
		TWord bad = 0;
		for (TWord w = 1; w < 0x100000 && !bad; ++w)
		{
			Instruction a = InvalidInstruction, b = InvalidInstruction;
			if (f.dsp().getOpcodes().getInstructionTypes(w, a, b) == 0)
				bad = w;
		}
		ASSERT_NE(bad, 0u);
		f.program(0x100, {op::addY0A, bad, op::addY0A, op::jmp(0x100)});
		f.dsp().y0(1);
		f.dsp().regs.pc = 0x100;
		// [add] [bad] [add jmp], twice
		for (int i = 0; i < 6; ++i)
			f.step();
		EXPECT_EQ(f.dsp().regs.a, 4ull << 24);
		EXPECT_EQ(f.dsp().regs.pc, 0x100u);
		EXPECT_EQ(log.count("decodes to no instruction"), 1u);
	}

	TEST(JitBlockChain, InterruptVectorBlockOfTwoWords)
	{
		JitBlockFixture f;
		f.program(0x10, {op::addY0A, op::addY0A, op::addY0A});
		f.program(0x100, {op::addX0A, op::jmp(0x100)});
		f.dsp().y0(1);
		f.dsp().x0(0x10);
		f.dsp().regs.sr &= ~0x300u;		// unmask
		f.dsp().regs.pc = 0x100;
		f.dsp().injectInterrupt(0x10);
		f.step();

		// the two vector words ran, then the interrupted block
		EXPECT_EQ(f.dsp().regs.a, (2ull << 24) + (0x10ull << 24));
		EXPECT_EQ(f.dsp().regs.pc, 0x100u);
		const auto* v = f.jit().getCurrentChain()->getBlock(0x10);
		ASSERT_NE(v, nullptr);
		EXPECT_EQ(v->getSizeWords(), 2u);
		EXPECT_EQ(v->info.endReason, JitBlockEndReason::MemoryLimit);
		EXPECT_EQ(v->child, Jit::InvalidAddress);
	}

	// The vector area also holds code that ordinary program flow reaches (a program loaded
	// there, a jump, the reset vector): it runs on as it does anywhere else, while the same
	// words run as an interrupt's vector leave the interrupted program's PC alone
	TEST(JitBlockChain, VectorAreaCodeReachedByProgramFlowRunsOn)
	{
		JitBlockFixture f;
		f.program(0x10, {op::addY0A, op::addY0A, op::addY0A, op::jmp(0x100)});
		f.program(0x100, {op::jmp(0x100)});
		f.dsp().y0(1);
		ASSERT_TRUE(f.runTo(0x10, 0x100, 20));
		EXPECT_EQ(f.dsp().regs.a, 3ull << 24);

		f.dsp().regs.sr &= ~0x300u;		// unmask
		f.dsp().injectInterrupt(0x10);
		f.step();
		EXPECT_EQ(f.dsp().regs.a, 5ull << 24);
		EXPECT_EQ(f.dsp().regs.pc, 0x100u);
	}

	TEST(JitBlockChain, ConditionalSubroutineCallInAVectorReturnsToTheInterruptedProgram)
	{
		constexpr TWord JsccCarryClear300 = 0x0F0300;	// jscc $300
		constexpr TWord Rti = 0x000004;
		JitBlockFixture f;
		f.program(0x20, {JsccCarryClear300, op::nop});
		f.program(0x300, {Rti});
		f.program(0x100, {op::jmp(0x100)});
		f.dsp().regs.sr &= ~0x301u;		// unmask, carry clear
		f.dsp().regs.sp = 0;
		f.dsp().regs.sc = 0;
		f.dsp().regs.pc = 0x100;
		f.dsp().injectInterrupt(0x20);
		f.step();		// the vector calls the service routine, which returns at once

		EXPECT_EQ(f.dsp().regs.ss[1] >> 24, 0x100u) << "return address";
		EXPECT_EQ(f.dsp().regs.pc, 0x100u);
		EXPECT_EQ(f.dsp().regs.sp, 0u);
		EXPECT_EQ(f.dsp().getProcessingMode(), InterruptDone);
	}

	namespace
	{
		// _count jumps from _first on, each to the next, the last to End
		void programJumpChain(JitBlockFixture& _f, const TWord _first, const TWord _count)
		{
			for (TWord i = 0; i < _count; ++i)
				_f.program(_first + i, {op::jmp(_first + i + 1)});
			_f.program(_first + _count, {op::jmp(End)});
			programEnd(_f);
		}
	}

	TEST(JitBlockChain, LongChainsOfJumpsStayOffTheStack)
	{
		// 1000 jumps, each to the next: compiling the first does not compile all of them nested
		JitConfig c;
		c.linkBlocks = true;
		JitBlockFixture f(&c);
		constexpr TWord first = 0x200;
		constexpr TWord count = 1000;
		programJumpChain(f, first, count);
		ASSERT_TRUE(f.runTo(first, End));
		EXPECT_LE(f.jit().getCompileUnitPool().size(), JitBlockChain::MaxNestedCompiles + 1);
		EXPECT_EQ(f.dsp().regs.instructions, count + 1);

		// Links are made at compile time: every nesting limit left one unlinked edge
		ASSERT_TRUE(f.runTo(first, End));
		EXPECT_LE(f.steps(), count / JitBlockChain::MaxNestedCompiles + 2);
	}

	TEST(JitBlockChain, ReleaseWalksALongChainOfParents)
	{
		JitConfig c;
		c.linkBlocks = true;
		JitBlockFixture f(&c);
		constexpr TWord first = 0x200;
		constexpr TWord count = 1000;
		programJumpChain(f, first, count);

		// Compiled from the back, each block links to the one after it
		for (TWord i = count + 1; i-- > 0;)
			ASSERT_TRUE(f.runTo(first + i, End));
		ASSERT_TRUE(f.runTo(first, End));
		EXPECT_EQ(f.steps(), 1u);

		f.dsp().memWriteP(first + count, op::jmp(End - 1));
		auto* chain = f.jit().getCurrentChain();
		for (TWord i = 0; i <= count; ++i)
			EXPECT_EQ(chain->getBlock(first + i), nullptr) << i;
	}

	TEST(JitBlockChain, EnumerationReportsEachBlockOnce)
	{
		JitConfig c;
		c.linkBlocks = false;
		JitBlockFixture f(&c);
		f.program(0x100, {op::addY0A, op::addY0A, op::jmp(0x140)});
		f.program(0x140, {op::jmp(End)});
		programEnd(f);
		ASSERT_TRUE(f.runTo(0x100, End));
		std::vector<TWord> starts;
		f.jit().enumerateBlocks([&](const TWord _key, const JitBlockRuntimeData& _b)
		{
			EXPECT_EQ(_key, f.jit().getCurrentChain()->getKey());
			starts.push_back(_b.getStart());
		});
		EXPECT_EQ(starts, (std::vector<TWord>{0x100, 0x140}));
	}

	TEST(JitBlockChain, PooledRecordsComeBackReset)
	{
		JitBlockFixture f;
		auto* r = f.jit().acquireRuntimeData();
		r->info.start = 0x123;
		r->child = 0x200;
		r->ccrOverwritten = 0x3c;
		r->parents.insert(0x100);
		r->listing.emplace_back();
		r->instructionCount = 7;
		f.jit().releaseRuntimeData(r);
		auto* again = f.jit().acquireRuntimeData();
		ASSERT_EQ(again, r);
		EXPECT_EQ(again->info.start, Jit::InvalidAddress);
		EXPECT_EQ(again->info.loopStart, Jit::InvalidAddress);
		EXPECT_EQ(again->child, Jit::InvalidAddress);
		EXPECT_EQ(again->ccrOverwritten, 0u);
		EXPECT_TRUE(again->parents.empty());
		EXPECT_TRUE(again->listing.empty());
		EXPECT_EQ(again->instructionCount, 0);
		f.jit().releaseRuntimeData(again);
	}

	TEST(JitBlockChain, RuntimeErrorText)
	{
		EXPECT_EQ(JitBlockChain::formatRuntimeError(1, 0x1234), "JIT failed: 1 - OutOfMemoryPC 001234");
	}

	TEST(JitBlockChain, ModeKey)
	{
		TWord m[8] = {0xffffff, 0x00ffff, 0x8001, 0, 0x7fff, 1, 0xffff, 0xffff};
		const auto mode = JitDspMode::calc(m, 0);
		EXPECT_EQ(mode.getAddressingMode(0), 0u);
		EXPECT_EQ(mode.getAddressingMode(1), 0u);
		EXPECT_EQ(mode.getAddressingMode(2), 2u);
		EXPECT_EQ(mode.getAddressingMode(3), 3u);
		EXPECT_EQ(mode.getAddressingMode(4), 1u);
		EXPECT_EQ(mode.getAddressingMode(5), 1u);

		const TWord base = JitDspMode::calc(m, 0).key();
		for (const TWord srBit : {0x01u, 0x80u, 0x300u, 0x8000u})
			EXPECT_EQ(JitDspMode::calc(m, srBit).key(), base) << srBit;
		for (const TWord srBit : {0x400u, 0x800u, 0x2000u, 0x100000u, 0x200000u})
			EXPECT_NE(JitDspMode::calc(m, srBit).key(), base) << srBit;
		EXPECT_EQ(JitDspMode::calc(m, 0x2000).getSR(), 0x2000u);
		EXPECT_NE(JitDspMode::calc(m, 0x2000).testSR(13), 0u);
	}

	TEST(JitBlockChain, UnchangedModeKeyChangesNothing)
	{
		JitBlockFixture f;
		auto* chain = f.jit().getCurrentChain();
		f.dsp().setJitEntries(nullptr, 0);
		f.jit().checkModeChange();
		EXPECT_EQ(f.dsp().getJitEntries(), nullptr) << "no republication";
		EXPECT_EQ(f.jit().getCurrentChain(), chain);
	}

	TEST(JitBlockChain, LoopRegistry)
	{
		JitBlockFixture f;
		auto& jit = f.jit();
		jit.registerLoop(0x100, 0x105);
		jit.registerLoop(0x100, 0x200);
		EXPECT_EQ(jit.getLoopEnds().at(0x100), 0x105u);
		jit.registerLoop(0x110, 0x105);
		EXPECT_EQ(jit.getLoopEndSet().size(), 1u);
		jit.unregisterLoop(0x110);
		EXPECT_TRUE(jit.getLoopEndSet().empty());
		EXPECT_EQ(jit.getLoopEnds().count(0x100), 1u);
		jit.unregisterLoop(0x100);
		EXPECT_TRUE(jit.getLoopEnds().empty());
	}

	// A loop the DSP is inside stays known when its blocks go, and is forgotten once it has left it
	TEST(JitBlockChain, LoopRegistryKeepsRunningLoops)
	{
		struct Case { const char* name; TWord sr; TWord la; TWord sp; std::vector<TWord> ssh; bool kept; };
		const Case cases[] =
		{
			{"not in a loop", 0, 0x104, 0, {}, false},
			{"the innermost loop", SR_LF, 0x104, 2, {0x0, 0x102}, true},
			{"LA of another loop", SR_LF, 0x120, 2, {0x0, 0x102}, false},
			{"an outer loop: its start, then its LA saved by the inner DO", SR_LF, 0x110, 4, {0x0, 0x102, 0x104, 0x10e}, true},
			{"its LA saved, another start below", SR_LF, 0x110, 4, {0x0, 0x140, 0x104, 0x10e}, false},
		};
		for (const auto& c : cases)
		{
			JitBlockFixture f;
			auto& jit = f.jit();
			auto& r = f.dsp().regs;
			jit.registerLoop(0x100, 0x105);
			r.sr = c.sr;
			r.la = c.la;
			r.sp = c.sp;
			for (size_t i = 0; i < c.ssh.size(); ++i)
				r.ss[i + 1] = static_cast<uint64_t>(c.ssh[i]) << 24;

			jit.unregisterLoop(0x100);
			EXPECT_EQ(jit.getLoopEndSet().count(0x105), c.kept ? 1u : 0u) << c.name;
			jit.forgetEndedLoops();
			EXPECT_EQ(jit.getLoopEnds().count(0x100), c.kept ? 1u : 0u) << c.name << ": still running";

			r.sr = 0;
			r.sp = 0;
			jit.forgetEndedLoops();
			EXPECT_TRUE(jit.getLoopEnds().empty()) << c.name << ": left";
			EXPECT_TRUE(jit.getLoopEndSet().empty()) << c.name << ": left";
		}
	}

	TEST(JitBlockChain, PerAddressConfiguration)
	{
		JitConfig c;
		c.getBlockConfig = [](const TWord _a) -> std::optional<JitConfig>
		{
			if (_a != 0x200)
				return {};
			JitConfig special;
			special.maxInstructionsPerBlock = 1;
			return special;
		};
		JitBlockFixture f(&c);
		EXPECT_EQ(f.jit().getConfig(0x200).maxInstructionsPerBlock, 1u);
		EXPECT_EQ(f.jit().getConfig(0x201).maxInstructionsPerBlock, 0u);

		f.program(0x200, {op::addY0A, op::addY0A, op::jmp(End)});
		f.program(0x300, {op::addY0A, op::addY0A, op::jmp(End)});
		programEnd(f);
		ASSERT_TRUE(f.runTo(0x200, End));
		ASSERT_TRUE(f.runTo(0x300, End));
		auto* chain = f.jit().getCurrentChain();
		EXPECT_EQ(chain->getBlock(0x200)->getSizeWords(), 1u);
		EXPECT_EQ(chain->getBlock(0x300)->getSizeWords(), 3u);
	}

	TEST(JitBlockChain, NoProfilerDetected)
	{
		LogCapture log;
		JitBlockFixture f;
		EXPECT_EQ(log.count("No profiler detected"), 1u);
		EXPECT_TRUE(log.contains("Jit@"));
		EXPECT_EQ(f.jit().getProfiler(), nullptr);
	}
}

namespace dsp56k::test
{
	// The listing names each compiled block and holds its host code; without the option it stays silent
	TEST(JitBlockChain, ListsCompiledBlocksOnlyWhenAsked)
	{
		for (const bool list : {false, true})
		{
			if (!list && AsmJitLogger::requestedByEnvironment())
				continue;
			LogCapture log;
			JitConfig c;
			c.listBlocks = list;
			JitBlockFixture f(&c);
			f.program(0x200, {op::addY0A, op::jmp(End)});
			programEnd(f);
			ASSERT_TRUE(f.runTo(0x200, End));
			EXPECT_EQ(log.contains("JIT listing of the block at PC 000200"), list);
			EXPECT_EQ(log.contains("ret"), list);
		}
	}
}

namespace dsp56k::test
{
	// A chain per mode key, kept only for the modes used last: the oldest is released when a new
	// mode comes, never the current one nor the one just left. A loop stays known while another
	// chain still holds the block of its DO.
	TEST(JitBlockChain, ChainsOfModesLeftLongAgoAreReleased)
	{
		JitBlockFixture f;
		auto& jit = f.jit();
		constexpr TWord doTwice = 0x060280;	// do #2,<next word>
		f.program(0x100, {doTwice, 0x102, op::addY0A, op::jmp(End)});
		programEnd(f);
		f.dsp().y0(1);

		const TWord first = jit.getCurrentChain()->getKey();
		ASSERT_TRUE(f.runTo(0x100, End));
		f.dsp().set_m(1, 0x0f);
		jit.checkModeChange();
		const TWord second = jit.getCurrentChain()->getKey();
		ASSERT_TRUE(f.runTo(0x100, End));
		ASSERT_EQ(jit.getLoopEnds().count(0x100), 1u);

		// seven more modes: the first mode's chain is the oldest of nine
		for (uint32_t i = 2; i < 8; ++i)
		{
			f.dsp().set_m(i, 0x0f);
			jit.checkModeChange();
		}
		f.dsp().set_m(2, 0);
		jit.checkModeChange();

		EXPECT_EQ(jit.getChains().size(), Jit::MaxChains);
		EXPECT_EQ(jit.getChain(first), nullptr);
		EXPECT_NE(jit.getChain(second), nullptr);
		EXPECT_EQ(jit.getLoopEnds().count(0x100), 1u) << "the second chain still holds the DO block";

		// the first mode comes back: a new chain, the same results
		for (uint32_t i = 1; i < 8; ++i)
			f.dsp().set_m(i, 0xffffff);
		jit.checkModeChange();
		EXPECT_EQ(jit.getCurrentChain()->getKey(), first);
		EXPECT_EQ(jit.getChains().size(), Jit::MaxChains);
		f.dsp().regs.a = 0;
		ASSERT_TRUE(f.runTo(0x100, End));
		EXPECT_EQ(f.dsp().regs.a, 2ull << 24);
	}
}
