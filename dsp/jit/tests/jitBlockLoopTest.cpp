// The loop end appended to a block that ends at the end of a DO loop, and the condition-code
// update skipped for bits every successor overwrites.

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"
#include "dsp/jit/tests/support/jitEmitHarness.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord SrLF = 0x8000;

		// The state a DO #count,$104 at 0x100 leaves: outer LA/LC pushed, then PC (0x102) and SR
		void enterLoop(JitBlockFixture& _f, const TWord _count)
		{
			auto& r = _f.dsp().regs;
			r.sp = 0;
			r.sc = 0;
			r.ss[1] = (0x0000aaull << 24) | 0x0000bb;		// outer LA, LC
			r.ss[2] = (0x000102ull << 24) | r.sr;				// loop start, SR without LF
			r.sp = 2;
			r.sc = 2;
			r.la = 0x104;
			r.lc = _count;
			r.sr |= SrLF;
		}

		// ori #0,mr: its block checks the mode on entry, so no block is linked into it and a step
		// that reaches it returns there
		constexpr TWord StopWord = 0x0000F8;

		// A DO loop at 0x100 (the DO itself left to enterLoop) over move x:(r0)+,x0 y:(r4)+,y0 /
		// mac x0,y0,a at 0x102, ending at 0x105
		void programModuloMacLoop(JitBlockFixture& _f)
		{
			_f.program(0x100, {op::repImm(0), op::nop});
			_f.program(0x102, {0xF09800, 0x2000D2, op::nop});
			_f.program(0x105, {StopWord});
			_f.jit().registerLoop(0x100, 0x105);
		}

		void programLoopBody(JitBlockFixture& _f)
		{
			_f.program(0x100, {op::repImm(0), op::nop});		// stands in for the DO, never run
			_f.program(0x102, {op::addY0A, op::addY0A, op::addY0A});
			_f.program(0x105, {StopWord});
			_f.jit().registerLoop(0x100, 0x105);
			_f.dsp().y0(1);
		}

		uint32_t countInstructions(const asmjit::x86::Builder& _b, const asmjit::x86::Inst::Id _id)
		{
			uint32_t n = 0;
			for (auto* node = _b.firstNode(); node; node = node->next())
			{
				if (node->isInst() && node->as<asmjit::InstNode>()->id() == _id)
					++n;
			}
			return n;
		}
	}

	TEST(JitBlockLoop, WholeLoopBodyRunsInOneCall)
	{
		JitBlockFixture f;
		programLoopBody(f);
		enterLoop(f, 4);
		f.dsp().regs.pc = 0x102;
		f.step();

		const auto& r = f.dsp().regs;
		EXPECT_EQ(r.a, 12ull << 24);
		EXPECT_EQ(r.pc, 0x105u);
		EXPECT_EQ(r.sr & SrLF, 0u) << "LF comes back from the saved SR";
		EXPECT_EQ(r.sp, 0u);
		EXPECT_EQ(r.sc, 0u);
		EXPECT_EQ(r.la, 0xaau);
		EXPECT_EQ(r.lc, 0xbbu);
		EXPECT_EQ(r.instructions, 12u);

		const auto* b = f.jit().getCurrentChain()->getBlock(0x102);
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(b->info.endReason, JitBlockEndReason::LoopEnd);
		EXPECT_TRUE(b->info.hasFlag(JitBlockInfo::LoopBodyStart));
	}

	// The loop's end reads the top entry (SR) and the one below it (outer LA and LC) wherever they
	// lie in the 16 entries, the entry below the top one also across the wrap from entry 0 to 15;
	// of each entry only its 48 bits, whatever a restored state left above them
	TEST(JitBlockLoop, LoopEndReadsBothEntriesAcrossTheStackWrap)
	{
		struct Case { uint32_t sp; uint8_t sc; uint64_t above = 0; };
		for (const Case c : {Case{2, 2}, Case{1, 1}, Case{16, 16}, Case{17, 1}, Case{15, 15}, Case{2, 2, 0xffff000000000000ull}, Case{16, 16, 0x5a5a000000000000ull}})
		{
			JitBlockFixture f;
			programLoopBody(f);
			auto& r = f.dsp().regs;
			const auto top = c.sp & 0xf;
			const auto below = (c.sp - 1) & 0xf;
			r.ss[below] = (0x0000aaull << 24) | 0x0000bb | c.above;
			r.ss[top] = (0x000102ull << 24) | r.sr | c.above;
			r.sp = c.sp;
			r.sc = c.sc;
			r.la = 0x104;
			r.lc = 2;
			r.sr |= SrLF;
			r.pc = 0x102;
			f.step();

			EXPECT_EQ(r.pc, 0x105u) << c.sp;
			EXPECT_EQ(r.sr & SrLF, 0u) << c.sp;
			EXPECT_EQ(r.la, 0xaau) << c.sp;
			EXPECT_EQ(r.lc, 0xbbu) << c.sp;
			EXPECT_EQ(r.sp, c.sp - 2) << c.sp;
			EXPECT_EQ(r.sc, static_cast<uint8_t>(c.sc - 2)) << c.sp;
			EXPECT_EQ(r.instructions, 6u) << c.sp;
		}
	}

	// The DO goes on into the body, the body's last iteration into the block after the loop, all
	// in one call; unlinked, each of them returns to the dispatcher
	TEST(JitBlockLoop, LoopIsEnteredAndLeftThroughLinkedBlocks)
	{
		for (const bool link : {true, false})
		{
			JitConfig c;
			c.linkBlocks = link;
			JitBlockFixture f(&c);
			f.program(0x100, {0x060480, 0x104});			// do #4,$104
			f.program(0x102, {op::addY0A, op::addY0A, op::addY0A});
			f.program(0x105, {op::addX0B, op::jmp(0x1f0)});
			f.program(0x1f0, {StopWord});
			f.dsp().y0(1);
			f.dsp().x0(1);
			f.dsp().regs.pc = 0x100;
			f.step();

			const auto& r = f.dsp().regs;
			if (!link)
			{
				EXPECT_EQ(r.pc, 0x102u);
				EXPECT_EQ(r.instructions, 1u);
				f.step();
				EXPECT_EQ(r.pc, 0x105u);
				f.step();
			}
			EXPECT_EQ(r.pc, 0x1f0u) << link;
			EXPECT_EQ(r.a, 12ull << 24) << link;
			EXPECT_EQ(r.b, 1ull << 24) << link;
			EXPECT_EQ(r.sp, 0u) << link;
			EXPECT_EQ(r.instructions, 1u + 12u + 2u) << link;
		}
	}

	// A body of several blocks: its last block enters the body's first again by itself while the
	// dispatcher would do nothing else; unlinked, every block returns
	TEST(JitBlockLoop, BodyOfSeveralBlocksLoopsWithoutTheDispatcher)
	{
		for (const bool link : {true, false})
		{
			JitConfig c;
			c.linkBlocks = link;
			JitBlockFixture f(&c);
			f.program(0x100, {0x060480, 0x104});			// do #4,$104
			f.program(0x102, {op::addY0A, op::jmp(0x104)});
			f.program(0x104, {op::addY0A});
			f.program(0x105, {StopWord});
			f.dsp().y0(1);
			f.dsp().regs.pc = 0x100;
			uint32_t steps = 0;
			while (f.dsp().regs.pc != 0x105 && steps < 100)
			{
				f.step();
				++steps;
			}
			const auto& r = f.dsp().regs;
			EXPECT_EQ(r.a, 8ull << 24) << link;
			EXPECT_EQ(r.sp, 0u) << link;
			EXPECT_EQ(r.instructions, 1u + 4u * 3u) << link;
			EXPECT_EQ(steps, link ? 1u : 1u + 4u * 2u) << link;
		}
	}

	// ... but not past the peripherals' deadline: the step returns at the body's start
	TEST(JitBlockLoop, BodyOfSeveralBlocksReturnsWhenThePeripheralsAreDue)
	{
		JitBlockFixture f;
		f.program(0x100, {0x06c400, 0x104});				// do x0,$104
		f.program(0x102, {op::addY0A, op::jmp(0x104)});
		f.program(0x104, {op::addY0A});
		f.program(0x105, {StopWord});
		f.dsp().x0(0x2000);
		f.dsp().regs.pc = 0x100;
		f.step();

		const auto& r = f.dsp().regs;
		const uint64_t deadline = f.dsp().getPeriph(0)->getNextExecDeadline();
		EXPECT_EQ(r.pc, 0x102u);
		EXPECT_GE(r.instructions, deadline);
		EXPECT_LT(r.instructions, deadline + 3);

		uint32_t steps = 0;
		while (r.pc != 0x105 && steps < 10)
		{
			f.step();
			++steps;
		}
		EXPECT_EQ(r.instructions, 1u + 0x2000u * 3u);
		EXPECT_GT(steps, 0u);
	}

	// A DO whose count skips the body does not enter the body block it is linked to
	TEST(JitBlockLoop, DoWithACountOfZeroSkipsTheLinkedBody)
	{
		JitBlockFixture f;
		f.program(0x100, {0x06c400, 0x104});				// do x0,$104
		f.program(0x102, {op::addY0A, op::addY0A, op::addY0A});
		f.program(0x105, {StopWord});
		f.dsp().y0(1);
		for (const TWord count : {4u, 0u})
		{
			f.dsp().x0(count);
			f.dsp().regs.a = 0;
			f.dsp().regs.pc = 0x100;
			f.step();
			EXPECT_EQ(f.dsp().regs.pc, 0x105u) << count;
			EXPECT_EQ(f.dsp().regs.a, (3ull * count) << 24) << count;
			EXPECT_EQ(f.dsp().regs.sp, 0u) << count;
		}
	}

	TEST(JitBlockLoop, MaxDoIterationsReturnsToTheDispatcher)
	{
		JitConfig c;
		c.maxDoIterations = 32;
		JitBlockFixture f(&c);
		programLoopBody(f);
		enterLoop(f, 100);
		f.dsp().regs.pc = 0x102;
		f.step();

		const auto& r = f.dsp().regs;
		EXPECT_EQ(r.lc, 96u) << "returns when LC & 31 is 0 after the decrement";
		EXPECT_EQ(r.pc, 0x102u);
		EXPECT_EQ(r.a, 12ull << 24);
		EXPECT_NE(r.sr & SrLF, 0u);

		for (int i = 0; i < 3; ++i)
			f.step();
		EXPECT_EQ(r.lc, 0xbbu);
		EXPECT_EQ(r.pc, 0x105u);
		EXPECT_EQ(r.a, 300ull << 24);
	}

	TEST(JitBlockLoop, LoopFlagClearMeansNoLoop)
	{
		JitBlockFixture f;
		programLoopBody(f);
		enterLoop(f, 4);
		f.dsp().regs.sr &= ~SrLF;
		f.dsp().regs.pc = 0x102;
		f.step();
		EXPECT_EQ(f.dsp().regs.a, 3ull << 24);
		EXPECT_EQ(f.dsp().regs.pc, 0x105u);
		EXPECT_EQ(f.dsp().regs.lc, 4u);
	}

	TEST(JitBlockLoop, SuccessorThatOverwritesTheBitsSkipsTheirUpdate)
	{
		for (const bool link : {true, false})
		{
			JitConfig c;
			c.linkBlocks = link;
			JitBlockFixture f(&c);
			f.program(0x100, {op::addX0A, op::jmp(0x140)});
			f.program(0x140, {op::addX0A, op::jmp(0x1f0)});
			f.program(0x1f0, {op::nop});
			f.dsp().x0(1);
			f.dsp().regs.pc = 0x100;
			f.step();

			// the last unit given back is the block at 0x100 (0x140 was compiled inside it)
			const auto& units = f.jit().getCompileUnitPool();
			ASSERT_FALSE(units.empty());
			const auto& code = *units.back()->emitter;
			EXPECT_EQ(countUComputations(code), link ? 0u : 1u) << "link " << link;
			EXPECT_EQ(f.dsp().regs.a, link ? 2ull << 24 : 1ull << 24);
		}
	}
}

namespace dsp56k::test
{
	// The loop's second copy counts its iterations at its exits: every exit leaves the counters
	// as one addition per iteration would, also when a call ends after a part of the iterations
	TEST(JitBlockLoop, CountersAtEveryExitAreThoseOfTheIterationsRun)
	{
		struct Case { TWord count; uint32_t maxIterations; bool clearLoopFlag; };
		const Case cases[] = {
			{1, 0, false}, {2, 0, false}, {3, 0, false}, {100, 0, false},
			{1, 32, false}, {2, 32, false}, {31, 32, false}, {32, 32, false}, {33, 32, false}, {65, 32, false}, {100, 32, false},
			{5, 0, true},
		};
		for (const auto& k : cases)
		{
			JitConfig c;
			c.maxDoIterations = k.maxIterations;
			JitBlockFixture f(&c);
			programLoopBody(f);
			enterLoop(f, k.count);
			if (k.clearLoopFlag)
				f.dsp().regs.sr &= ~SrLF;
			f.dsp().regs.pc = 0x102;

			const auto& r = f.dsp().regs;
			uint32_t calls = 0;
			while (r.pc != 0x105 && calls < 100)
			{
				f.step();
				++calls;
				const uint64_t iterations = k.clearLoopFlag ? 1 : k.count - (r.pc == 0x105 ? 0 : r.lc);
				EXPECT_EQ(r.instructions, 3 * iterations) << "count " << k.count << ", call " << calls;
				const auto* body = f.jit().getCurrentChain()->getBlock(0x102);
				ASSERT_NE(body, nullptr);
				EXPECT_EQ(r.cycles, body->cycles * iterations) << "count " << k.count << ", call " << calls;
			}
			const uint64_t iterations = k.clearLoopFlag ? 1 : k.count;
			EXPECT_EQ(r.a, (3ull * iterations) << 24) << "count " << k.count;
			EXPECT_EQ(r.instructions, 3 * iterations) << "count " << k.count;
			EXPECT_EQ(r.lc, k.clearLoopFlag ? k.count : 0xbbu) << "count " << k.count;
		}
	}
}

namespace dsp56k::test
{
	// A body that adds products into one accumulator keeps it scaled in the second copy: every MAC
	// there is an add and an overflow test (no reduction to 56 bits per iteration)
	TEST(JitBlockLoop, ProductsIntoOneAccumulatorAddWithTheOverflowTest)
	{
		struct Case { const char* text; std::vector<TWord> body; bool scaled; bool unchangedFactors; TWord x0 = 0x100000; TWord y0 = 0x200000; };
		const Case cases[] = {
			{"move x:(r0)+,x0 y:(r4)+,y0 / mac x0,y0,a / nop", {0xF09800, 0x2000D2, op::nop}, true, false},
			{"mac x0,y0,a / nop / nop", {0x2000D2, op::nop, op::nop}, true, true},
			{"mac x0,y0,a / nop / nop, both factors negative", {0x2000D2, op::nop, op::nop}, true, true, 0x800000, 0xc00000},
			{"mac x0,y0,a / nop / nop, one factor negative", {0x2000D2, op::nop, op::nop}, true, true, 0xfffffd, 0x7fffff},
			{"mac x0,y0,a / move a,x:(r1)+ / nop", {0x2000D2, 0x565900, op::nop}, false, false},
		};
		auto fraction = [](const TWord _w) { return static_cast<int64_t>(static_cast<int32_t>(_w << 8) >> 8); };
		for (const auto& k : cases)
		{
			JitBlockFixture f;
			f.program(0x100, {op::repImm(0), op::nop});
			f.program(0x102, {k.body[0], k.body[1], k.body[2]});
			f.program(0x105, {StopWord});
			f.jit().registerLoop(0x100, 0x105);
			f.dsp().x0(k.x0);
			f.dsp().y0(k.y0);
			f.dsp().regs.r[0] = 0x300;
			f.dsp().regs.r[1] = 0x380;
			f.dsp().regs.r[4] = 0x300;
			f.dsp().regs.m[0] = f.dsp().regs.m[4] = 0xffffff;
			enterLoop(f, 6);
			f.dsp().regs.pc = 0x102;
			f.step();
			EXPECT_EQ(f.dsp().regs.pc, 0x105u) << k.text;

			const auto& code = *f.jit().getCompileUnitPool().back()->emitter;
			EXPECT_EQ(countInstructions(code, asmjit::x86::Inst::kIdJno) > 0, k.scaled) << k.text;
			if (k.unchangedFactors)
				EXPECT_EQ(f.dsp().regs.a, static_cast<uint64_t>(6 * 2 * fraction(k.x0) * fraction(k.y0)) & 0xffffffffffffffull) << k.text;
		}
	}
}

namespace dsp56k::test
{
	// A DO loop over a body of three blocks with a DO loop in its middle (a ring-buffer FIR: the
	// block before the inner loop, the inner loop's own block, the block after it): each goes on
	// into the next with its entry frame handed over, the last hands it back to the first at the
	// outer loop's end. Called as the dispatcher calls a block, the whole outer loop runs in the
	// call, every callee-saved register of the caller survives it, and the outputs and counters
	// are the FIR's.
	TEST(JitBlockLoop, NestedLoopsHandTheFrameAlongAndKeepTheCallersRegisters)
	{
		constexpr TWord Taps = 16;
		constexpr TWord Samples = 8;
		constexpr TWord Input = 0x40;
		constexpr TWord Output = 0x40;
		JitBlockFixture f;
		// m0 = m4 = 15 before it runs: the blocks are compiled for the modulo buffers once
		f.program(0x100, {0x60F400, 0, op::nop, op::nop, 0x64F400, 0, op::nop, op::nop,		// r0 = 0, r4 = 0
			0x61F400, Input, 0x62F400, Output,							// r1 = input, r2 = output
			0x060080 | (Samples << 8), 0x116,							// do #Samples,$116
			0x44D900, 0x446000, 0x200013,								// move x:(r1)+,x0 / move x0,x:(r0) / clr a
			0x061080, 0x114,											// do #16,$114
			0xF09800, 0x2000D2,											// move x:(r0)+,x0 y:(r4)+,y0 / mac x0,y0,a
			0x205000, 0x5E5A00,											// move (r0)- / move a,y:(r2)+
			StopWord});
		f.dsp().regs.m[0] = f.dsp().regs.m[4] = Taps - 1;
		f.jit().checkModeChange();
		f.jit().publishEntries(*f.jit().getCurrentChain());
		auto& memory = f.dsp().memory();
		auto fraction = [](const TWord _w) { return static_cast<int64_t>(static_cast<int32_t>(_w << 8) >> 8); };
		std::vector<TWord> coef, input;
		for (TWord i = 0; i < Taps; ++i)
			coef.push_back(((i + 1) * 0x012345) ^ (i & 1 ? 0xff0000 : 0));
		for (TWord i = 0; i < Samples; ++i)
			input.push_back((0x345678 * (i + 3)) & 0xffffff);

		// the FIR worked out here: no sum of 16 products of these reaches the limiter
		std::vector<TWord> expected;
		std::vector<TWord> delay(Taps, 0);
		TWord x = 0;
		for (const TWord in : input)
		{
			delay[x] = in;
			int64_t sum = 0;
			for (TWord t = 0; t < Taps; ++t, x = (x + 1) % Taps)
				sum += fraction(delay[x]) * fraction(coef[t]);
			x = (x + Taps - 1) % Taps;
			ASSERT_LT(std::abs(2 * sum) >> 47, 1);
			expected.push_back(static_cast<TWord>((2 * sum) >> 24) & 0xffffff);
		}

		auto run = [&](const bool _withSentinels)
		{
			for (TWord i = 0; i < Taps; ++i)
			{
				memory.set(MemArea_X, i, 0);
				memory.set(MemArea_Y, i, coef[i]);
			}
			for (TWord i = 0; i < Samples; ++i)
			{
				memory.set(MemArea_X, Input + i, input[i]);
				memory.set(MemArea_Y, Output + i, 0);
			}
			auto& r = f.dsp().regs;
			r.pc = 0x100;
			r.sp = 0;
			r.sc = 0;
			const uint64_t before = r.instructions;
			if (_withSentinels)
			{
				const auto entry = f.dsp().getJitEntries()[0x100];
				const auto report = jitTest::callWithSentinels(reinterpret_cast<jitTest::EmitHarness::Func>(entry), &f.jit());
				for (uint32_t i = 0; i < 8; ++i)
					EXPECT_EQ(jitTest::gpSentinel(i), report.gp[i]) << "callee-saved gp " << i;
				for (uint32_t i = 0; i < 10; ++i)
					EXPECT_EQ(jitTest::xmmSentinel(i), report.xmm[i]) << "xmm" << (6 + i);
				EXPECT_EQ(r.pc, 0x117u) << "the whole outer loop in one call";
			}
			for (uint32_t i = 0; i < 1000 && r.pc != 0x117; ++i)
				f.step();
			ASSERT_EQ(r.pc, 0x117u);
			for (TWord i = 0; i < Samples; ++i)
				EXPECT_EQ(memory.get(MemArea_Y, Output + i), expected[i]) << "output " << i;
			EXPECT_EQ(r.instructions - before, 9u + Samples * (4u + 2u * Taps + 2u));
			EXPECT_EQ(r.sp, 0u);
			EXPECT_EQ(r.r[0], (Taps - Samples) % Taps);
			EXPECT_EQ(r.r[1], Input + Samples);
			EXPECT_EQ(r.r[2], Output + Samples);
		};
		run(false);		// compiles the blocks
		run(true);
	}
}

namespace dsp56k::test
{
	// A self-loop stepping modulo buffers, entered with the loop already running (LF set): the
	// second copy is entered straight from the block's start when the address registers lie in
	// their buffers, the first copy runs when one does not. Whichever way, and whether the loop
	// ends or the iteration limit sends it back to the dispatcher mid-way, the counters after
	// every call are those of the iterations run, and so are the accumulator and the addresses.
	TEST(JitBlockLoop, ModuloLoopEnteredRunningCountsEveryIteration)
	{
		struct Case { TWord count; uint32_t maxIterations; TWord r0; };
		const Case cases[] = {
			{1, 0, 3}, {2, 0, 3}, {40, 0, 3}, {1, 32, 3}, {33, 32, 3}, {65, 32, 3},
			{1, 0, 14}, {2, 0, 14}, {40, 0, 14}, {33, 32, 14}, {65, 32, 14},
		};
		constexpr TWord Modulus = 12;		// m = 11: a buffer of 12 in a block of 16
		for (const auto& k : cases)
		{
			JitConfig c;
			c.maxDoIterations = k.maxIterations;
			JitBlockFixture f(&c);
			programModuloMacLoop(f);
			// every word an address register outside its buffer can reach holds the same factor
			for (TWord i = 0; i < 0x100; ++i)
			{
				f.dsp().memory().set(MemArea_X, i, 0x100000);
				f.dsp().memory().set(MemArea_Y, i, 0x200000);
			}
			auto& r = f.dsp().regs;
			r.r[0] = k.r0;
			r.r[4] = 5;
			r.m[0] = r.m[4] = Modulus - 1;
			f.jit().checkModeChange();
			enterLoop(f, k.count);
			r.pc = 0x102;

			const auto text = "count " + std::to_string(k.count) + ", limit " + std::to_string(k.maxIterations) + ", r0 " + std::to_string(k.r0);
			uint32_t calls = 0;
			uint64_t iterations = 0;
			while (r.pc != 0x105 && calls < 100)
			{
				f.step();
				++calls;
				iterations = k.count - (r.pc == 0x105 ? 0 : r.lc);
				EXPECT_EQ(r.instructions, 3 * iterations) << text << ", call " << calls;
				const auto* body = f.jit().getCurrentChain()->getBlock(0x102);
				ASSERT_NE(body, nullptr);
				EXPECT_EQ(r.cycles, body->cycles * iterations) << text << ", call " << calls;
				EXPECT_EQ(r.a, iterations * (2ull * 0x100000 * 0x200000)) << text << ", call " << calls;
				EXPECT_EQ(r.r[4], (5 + iterations) % Modulus) << text << ", call " << calls;
				if (k.r0 < Modulus)
					EXPECT_EQ(r.r[0], (k.r0 + iterations) % Modulus) << text << ", call " << calls;
			}
			EXPECT_EQ(r.pc, 0x105u) << text;
			EXPECT_EQ(iterations, k.count) << text;
			EXPECT_EQ(r.lc, 0xbbu) << text;
			EXPECT_EQ(r.sp, 0u) << text;
			EXPECT_EQ(calls, k.maxIterations ? (k.count + k.maxIterations - 1) / k.maxIterations : 1u) << text;
		}
	}
}

namespace dsp56k::test
{
	// The second copy of a modulo self-loop runs the iterations before the next wrap, the loop's
	// last iteration or the iteration limit in a copy with plain increments, and the one that
	// wraps or may leave in the copy that wraps. Two buffers of different sizes wrap at
	// different iterations, every address holds its own factor (a wrong address, a missed or
	// extra iteration show in the sum): after every call the accumulator, the loaded factors,
	// the addresses, LC and both counters are those of the iterations run.
	TEST(JitBlockLoop, ModuloLoopRunsBetweenWrapsAsIfEachIterationWrapped)
	{
		struct Case { TWord count; uint32_t maxIterations; TWord r0; TWord r4; };
		const Case cases[] = {
			{1, 0, 0, 0}, {2, 0, 11, 4}, {3, 0, 10, 3}, {13, 0, 5, 0}, {40, 0, 0, 2},
			{2, 32, 11, 4}, {32, 32, 0, 0}, {33, 32, 11, 0}, {40, 32, 7, 4}, {65, 32, 3, 1}, {100, 32, 0, 0},
			// both at their last address with one iteration, or wrapping at the first of many
			{1, 0, 11, 4}, {12, 0, 11, 4}, {1, 32, 11, 4},
			// r0 wraps at the last iteration; both wrap together in the middle; twice the buffer
			{12, 0, 0, 2}, {13, 0, 7, 0}, {24, 0, 0, 0},
			// r4 wraps at the iteration after which the DO limit returns; with 46, r0 at the next
			{45, 32, 5, 2}, {46, 32, 9, 1},
		};
		constexpr TWord SizeX = 12, SizeY = 5;		// m0 = 11, m4 = 4
		auto xAt = [](const TWord _a) { return 0x010000 * (_a + 1); };
		auto yAt = [](const TWord _a) { return 0x000100 * (_a + 7); };
		for (const auto& k : cases)
		{
			JitConfig c;
			c.maxDoIterations = k.maxIterations;
			JitBlockFixture f(&c);
			programModuloMacLoop(f);
			for (TWord i = 0; i < 0x10; ++i)
			{
				f.dsp().memory().set(MemArea_X, i, xAt(i));
				f.dsp().memory().set(MemArea_Y, i, yAt(i));
			}
			auto& r = f.dsp().regs;
			r.r[0] = k.r0;
			r.r[4] = k.r4;
			r.m[0] = SizeX - 1;
			r.m[4] = SizeY - 1;
			f.jit().checkModeChange();
			enterLoop(f, k.count);
			r.pc = 0x102;

			const auto text = "count " + std::to_string(k.count) + ", limit " + std::to_string(k.maxIterations) + ", r0 " + std::to_string(k.r0) + ", r4 " + std::to_string(k.r4);
			uint32_t calls = 0;
			uint64_t iterations = 0;
			while (r.pc != 0x105 && calls < 100)
			{
				f.step();
				++calls;
				if (calls == 1)
				{
					const auto& code = *f.jit().getCompileUnitPool().back()->emitter;
					EXPECT_GT(countInstructions(code, asmjit::x86::Inst::kIdCmova), 0u) << text << ": the copy without wraps";
				}
				iterations = k.count - (r.pc == 0x105 ? 0 : r.lc);
				uint64_t sum = 0;
				for (uint64_t i = 0; i < iterations; ++i)
					sum += 2ull * xAt((k.r0 + i) % SizeX) * yAt((k.r4 + i) % SizeY);
				const auto at = text + ", call " + std::to_string(calls);
				EXPECT_EQ(r.pc, r.lc && r.pc != 0x105 ? 0x102u : 0x105u) << at;
				EXPECT_EQ(r.a, sum) << at;
				EXPECT_EQ(r.x & 0xffffff, xAt((k.r0 + iterations - 1) % SizeX)) << at;
				EXPECT_EQ(r.y & 0xffffff, yAt((k.r4 + iterations - 1) % SizeY)) << at;
				EXPECT_EQ(r.r[0], (k.r0 + iterations) % SizeX) << at;
				EXPECT_EQ(r.r[4], (k.r4 + iterations) % SizeY) << at;
				EXPECT_EQ(r.instructions, 3 * iterations) << at;
				const auto* body = f.jit().getCurrentChain()->getBlock(0x102);
				ASSERT_NE(body, nullptr);
				EXPECT_EQ(r.cycles, body->cycles * iterations) << at;
				if (r.pc != 0x105)
				{
					EXPECT_NE(r.sr & SrLF, 0u) << at;
					EXPECT_EQ(r.sp, 2u) << at;
				}
			}
			EXPECT_EQ(r.pc, 0x105u) << text;
			EXPECT_EQ(iterations, k.count) << text;
			EXPECT_EQ(r.lc, 0xbbu) << text;
			EXPECT_EQ(r.la, 0xaau) << text;
			EXPECT_EQ(r.sp, 0u) << text;
			EXPECT_EQ(r.sr & SrLF, 0u) << text;
			EXPECT_EQ(calls, k.maxIterations ? (k.count + k.maxIterations - 1) / k.maxIterations : 1u) << text;
		}
	}
}

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord doImm(const TWord _count) { return 0x060080 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
		constexpr TWord MoveXYInc = 0xF09800;		// move x:(r0)+,x0 y:(r4)+,y0
		constexpr TWord MacX0Y0A = 0x2000D2;		// mac x0,y0,a

		enum class LoopTail { OuterLoopEnd, OuterLoopEndNoCcr, Branch, WritesP };

		struct LoopTailProgram { TWord body; TWord stop; };

		// A self-loop of a move and a MAC (the FIR's taps) and the words after it: the end of a DO
		// loop around them (with words that write the condition codes or none), a conditional
		// branch (a poll's shape), or a P write
		LoopTailProgram programLoopWithTail(JitBlockFixture& _f, const LoopTail _tail, const TWord _inner, const TWord _outer)
		{
			switch (_tail)
			{
			case LoopTail::OuterLoopEnd:
				_f.program(0x100, {doImm(_outer), 0x108, op::addX0B, doImm(_inner), 0x106, MoveXYInc, MacX0Y0A, op::addY0A, op::addX0B, StopWord});
				return {0x105, 0x109};
			case LoopTail::OuterLoopEndNoCcr:
				_f.program(0x100, {doImm(_outer), 0x108, op::addX0B, doImm(_inner), 0x106, MoveXYInc, MacX0Y0A, op::nop, op::nop, StopWord});
				return {0x105, 0x109};
			case LoopTail::Branch:
				_f.program(0x100, {doImm(_inner), 0x103, MoveXYInc, MacX0Y0A, op::addY0A, op::bne(0x1f0 - 0x105), StopWord});
				_f.program(0x1f0, {StopWord});
				return {0x102, 0x1f0};
			case LoopTail::WritesP:
				_f.program(0x100, {doImm(_inner), 0x103, MoveXYInc, MacX0Y0A, op::movemX0ToPAbs, 0x1ff, StopWord});
				return {0x102, 0x106};
			}
			return {};
		}
	}

	// A DO self-loop's block goes on after the loop's end with the words up to where a block
	// starting there would end, the registers carried over. Whichever way a call leaves (the
	// program's end, the DO limit, the peripherals due at the outer loop's end, an interrupt
	// taken between calls), the DSP is as the blocks run one at a time (no linking) leave it after
	// as many instructions: PC, SR, LC, LA, the stack, the registers, both counters, P.
	TEST(JitBlockLoop, LoopGoesOnAfterItsEndAsItsBlocksOneAtATime)
	{
		struct Case { const char* name; LoopTail tail; TWord inner; TWord outer; uint32_t maxIterations; TWord m; TWord r0; bool interrupt; uint64_t deadline; bool joined; TWord blockStart; };
		const Case cases[] =
		{
			{"outer loop end, modulo registers", LoopTail::OuterLoopEnd, 16, 3, 0, 15, 0, false, 0, true, 0x102},
			{"outer loop end, linear registers", LoopTail::OuterLoopEnd, 16, 3, 0, 0xffffff, 0, false, 0, true, 0x102},
			{"LC 1 at entry", LoopTail::OuterLoopEnd, 1, 3, 0, 15, 0, false, 0, true, 0x102},
			{"a count up to the DO limit", LoopTail::OuterLoopEnd, 32, 2, 32, 15, 3, false, 0, true, 0x102},
			{"DO limit: the loop's block starts at the body", LoopTail::OuterLoopEnd, 40, 2, 32, 15, 3, false, 0, true, 0x105},
			{"an address outside its buffer: the first copy ends the loop", LoopTail::OuterLoopEnd, 16, 2, 0, 11, 14, false, 0, true, 0x102},
			{"an address outside its buffer, DO limit", LoopTail::OuterLoopEnd, 40, 2, 32, 11, 14, false, 0, true, 0x105},
			{"interrupt pending after the DO limit", LoopTail::OuterLoopEnd, 40, 2, 32, 15, 0, true, 0, true, 0x105},
			{"peripherals due at the outer loop's end", LoopTail::OuterLoopEnd, 16, 6, 0, 15, 0, false, 60, true, 0x102},
			// the MAC's condition codes reach the exits untouched (a negative, b positive)
			{"no CCR after the loop: outer loop end", LoopTail::OuterLoopEndNoCcr, 16, 3, 0, 15, 0, false, 0, true, 0x102},
			{"no CCR after the loop: peripherals due", LoopTail::OuterLoopEndNoCcr, 16, 6, 0, 0xffffff, 0, false, 60, true, 0x102},
			{"no CCR after the loop: DO limit", LoopTail::OuterLoopEndNoCcr, 40, 2, 32, 15, 0, false, 0, true, 0x105},
			{"no CCR after the loop: interrupt pending", LoopTail::OuterLoopEndNoCcr, 40, 2, 32, 15, 0, true, 0, true, 0x105},
			{"a branch after the loop", LoopTail::Branch, 16, 0, 0, 15, 0, false, 0, true, 0x100},
			{"a branch after the loop, DO limit", LoopTail::Branch, 40, 0, 32, 0xffffff, 0, false, 0, true, 0x102},
			{"the words after the loop write P: a block of their own", LoopTail::WritesP, 16, 0, 0, 15, 0, false, 0, false, 0x102},
		};

		for (const auto& c : cases)
		{
			JitConfig linked;
			linked.maxDoIterations = c.maxIterations;
			JitConfig unlinked = linked;
			unlinked.linkBlocks = false;
			JitBlockFixture f(&linked);
			JitBlockFixture ref(&unlinked);
			LoopTailProgram program{};
			for (auto* d : {&f, &ref})
			{
				program = programLoopWithTail(*d, c.tail, c.inner, c.outer);
				for (TWord i = 0; i < 0x20; ++i)
				{
					d->dsp().memory().set(MemArea_X, i, 0x010000 * (i + 1));
					d->dsp().memory().set(MemArea_Y, i, 0x000100 * (i + 7));
				}
				auto& r = d->dsp().regs;
				r.r[0] = c.r0;
				r.r[4] = 5;
				r.m[0] = r.m[4] = c.m;
				r.x = 0x000003;
				if (c.tail == LoopTail::OuterLoopEndNoCcr)
					r.a = 0xff800000000000ull;
				d->jit().checkModeChange();
				r.pc = 0x100;
				if (c.deadline)
					d->dsp().getPeriph(0)->setNextExecDeadline(c.deadline);
			}

			const auto& r = f.dsp().regs;
			const auto& e = ref.dsp().regs;
			uint32_t calls = 0;
			while (r.pc != program.stop && calls < 200)
			{
				f.step();
				++calls;
				const auto at = std::string(c.name) + ", call " + std::to_string(calls);
				for (uint32_t i = 0; i < 1000 && e.instructions < r.instructions; ++i)
					ref.step();
				ASSERT_EQ(e.instructions, r.instructions) << at;
				expectSameLoopState(r, e, at);
				EXPECT_EQ(f.dsp().memory().get(MemArea_P, 0x1ff), ref.dsp().memory().get(MemArea_P, 0x1ff)) << at;
				if (c.interrupt && calls == 1)
				{
					ASSERT_NE(r.pc, program.stop) << at << ": the DO limit returns";
					f.dsp().injectInterrupt(0x20);
					ref.dsp().injectInterrupt(0x20);
				}
			}
			EXPECT_EQ(r.pc, program.stop) << c.name;
			EXPECT_EQ(r.sp, 0u) << c.name;
			if ((c.maxIterations && c.inner > c.maxIterations) || c.deadline)
				EXPECT_GT(calls, 1u) << c.name;
			const auto* block = f.jit().getCurrentChain()->getBlock(program.body);
			ASSERT_NE(block, nullptr) << c.name;
			EXPECT_EQ(block->getStart() + block->getSizeWords() > program.body + 2, c.joined) << c.name << ": the words after the loop join its block";
			EXPECT_EQ(block->getStart(), c.blockStart) << c.name << ": the block the loop runs in";
		}
	}
}

namespace dsp56k::test
{
	// A block that ends with a DO goes on into the loop with what the words before the DO left
	// cached. Here those words read X or Y whole, enough registers for the whole to be spilled,
	// and then write one half: the loop takes the whole and the written half along and keeps the
	// other half (a store of the spilled whole once read a spill register whose spill was gone).
	TEST(JitBlockLoop, DoIntoLoopAfterTheWordsBeforeItWroteAHalfOfXOrY)
	{
		struct Case { const char* name; std::initializer_list<TWord> words; TWord stop; };
		const Case cases[] =
		{
			// sub y,b x1,x:(r6)+ y:(r0),y0 / do #3 / dmac -y0,y1,b (uu) / subl a,b b,x1 y:(r2)-,y0 / bset #1,x:$3f
			{"Y read whole, Y0 written", {0xC41E3C, 0x060380, 0x000105, 0x0125FB, 0x1CD21E, 0x0A3F21, op::jmp(0x1f0)}, 0x1f0},
			// sbc y,b x:(r6),x0 y:(r2)+n2,y0 / sub b,a b1,x:$2d / do #3 / insert #$4db,a0,a / mpyi #$ffffe9,x1,a / clb b,a
			{"X and Y read whole, X0 and Y0 written", {0xD0C63D, 0x552D14, 0x060380, 0x000107, 0x0C1920, 0x0004DB, 0x014FE0, 0xFFFFE9, 0x0C1E02, op::jmp(0x1f0)}, 0x1f0},
		};

		for (const auto& c : cases)
		{
			JitConfig linked;
			JitConfig unlinked;
			unlinked.linkBlocks = false;
			JitBlockFixture f(&linked);
			JitBlockFixture ref(&unlinked);
			for (auto* d : {&f, &ref})
			{
				d->program(0x100, c.words);
				d->program(0x1f0, {StopWord});
				for (TWord i = 0; i < 0x1000; ++i)
				{
					d->dsp().memory().set(MemArea_X, i, (0x3a5f17 * (i + 1)) & 0xffffff);
					d->dsp().memory().set(MemArea_Y, i, (0x1c6e9d * (i + 3)) & 0xffffff);
				}
				auto& r = d->dsp().regs;
				r.x = 0x932f1cebfdc9;
				r.y = 0x1340dda259f0;
				r.a = 0x00ed3bfe089ecb2d & 0x00ffffffffffffff;
				r.b = 0x00d62132f544e1b6 & 0x00ffffffffffffff;
				r.r[0] = 0x099;
				r.r[2] = 0x71b;
				r.r[6] = 0xc73;
				r.n[2] = 0x00c;
				d->jit().checkModeChange();
				r.pc = 0x100;
			}
			ASSERT_TRUE(f.runTo(0x100, c.stop)) << c.name;
			ASSERT_TRUE(ref.runTo(0x100, c.stop)) << c.name;
			const auto& r = f.dsp().regs;
			const auto& e = ref.dsp().regs;
			EXPECT_EQ(r.x, e.x) << c.name;
			EXPECT_EQ(r.y, e.y) << c.name;
			EXPECT_EQ(r.a, e.a) << c.name;
			EXPECT_EQ(r.b, e.b) << c.name;
			EXPECT_EQ(r.sr, e.sr) << c.name;
			EXPECT_EQ(r.r[2], e.r[2]) << c.name;
			EXPECT_EQ(r.r[6], e.r[6]) << c.name;
			EXPECT_EQ(r.instructions, e.instructions) << c.name;
			EXPECT_EQ(r.cycles, e.cycles) << c.name;
			const auto* block = f.jit().getCurrentChain()->getBlock(0x100);
			ASSERT_NE(block, nullptr) << c.name;
			EXPECT_GT(block->getSizeWords(), 3u) << c.name << ": the DO's block goes on into the loop";
		}
	}
}

namespace dsp56k::test
{
	// A block that ends with a DO goes on into the loop with the registers the words before the DO
	// left cached moved into the places the loop keeps them in. Whatever those words wrote (halves
	// of X, Y, A or B, after a read of the whole), whatever the words after the loop read (the
	// stack, the whole registers) and whichever way a call leaves (the loop's end, the DO limit,
	// the peripherals due, an interrupt taken between calls), the DSP is as the blocks run one at
	// a time (no linking) leave it after as many instructions.
	TEST(JitBlockLoop, DoIntoLoopKeepsWhatTheWordsBeforeItCached)
	{
		constexpr TWord Stop = 0x1f0;
		struct Case
		{
			const char* name;
			TWord outer;		// 0: no loop around
			std::vector<TWord> prefix;
			TWord inner;
			std::vector<TWord> tail;
			uint32_t maxIterations;
			uint64_t deadline;
			bool interrupt;
			TWord r0 = 3;
			TWord m0 = 15;
		};
		// move x:(r1)+,x0 / move x0,x:(r0) / clr a: the FIR's words before its taps
		const std::vector<TWord> fir = {0x44D900, 0x446000, 0x200013};
		// move (r0)- / move a,y:(r2)+
		const std::vector<TWord> firTail = {0x205000, 0x5E5A00};
		const Case cases[] =
		{
			{"the FIR's sample loop", 3, fir, 16, firTail, 0, 0, false},
			{"the FIR's sample loop, LC 1", 3, fir, 1, firTail, 0, 0, false},
			{"the FIR's sample loop, a count up to the DO limit", 2, fir, 32, firTail, 32, 0, false},
			// a count over the limit: the DO's block ends at the DO
			{"the FIR's sample loop, DO limit", 2, fir, 40, firTail, 32, 0, false},
			{"the FIR's sample loop, interrupt after the DO limit", 2, fir, 40, firTail, 32, 0, true},
			{"the FIR's sample loop, peripherals due", 6, fir, 16, firTail, 0, 60, false},
			// r0 outside its buffer: the entry leaves for the first copy, which ends the loop
			{"the FIR's sample loop, an address outside its buffer", 2, fir, 16, firTail, 0, 0, false, 14, 11},
			// add x,a / move x:(r1)+,x1 ... add x,b: X read whole, then X1 written
			{"X read whole, X1 written", 2, {0x200020, 0x45D900}, 16, {0x200028, 0x575B00}, 0, 0, false},
			// add y,b / move x:(r1)+,y1 ... add y,a
			{"Y read whole, Y1 written", 2, {0x200038, 0x47D900}, 16, {0x200030, 0x5C5B00}, 0, 0, false},
			// add x,a / add y,b / move x:(r1)+,x1 / move x:(r1)+,y0 ... add x,b / add y,a
			{"X and Y read whole, X1 and Y0 written", 0, {0x200020, 0x200038, 0x45D900, 0x46D900}, 16, {0x200028, 0x200030}, 0, 0, false},
			// move x:(r1)+,a0 / move x:(r1)+,b1 ... move b,x:(r3)+ / move a1,y:(r3)+
			{"halves of A and B written", 2, {0x50D900, 0x55D900}, 16, {0x575B00, 0x5C5B00}, 0, 0, false},
			// move x:(r1)+,y1 ... movec ssl,y1 / movec sp,b1 / move b,x:(r3)+
			{"the stack read after the loop", 3, {0x47D900}, 16, {0x0447BD, 0x044DBB, 0x575B00}, 0, 0, false},
			{"the stack read after the loop, LC 1", 3, {0x47D900}, 1, {0x0447BD, 0x044DBB, 0x575B00}, 0, 0, false},
			// movec ssh,x1 after the loop: pops the outer loop's entry
			{"SSH popped after the loop", 0, {0x46D900}, 16, {0x0445BC, 0x575B00}, 0, 0, false},
		};

		for (const auto& c : cases)
		{
			JitConfig linked;
			linked.maxDoIterations = c.maxIterations;
			JitConfig unlinked = linked;
			unlinked.linkBlocks = false;
			JitBlockFixture f(&linked);
			JitBlockFixture ref(&unlinked);
			const TWord prefixAt = c.outer ? 0x102 : 0x100;
			const TWord doAt = prefixAt + static_cast<TWord>(c.prefix.size());
			const TWord bodyAt = doAt + 2;
			const TWord tailAt = bodyAt + 2;
			const TWord end = tailAt + static_cast<TWord>(c.tail.size());
			for (auto* d : {&f, &ref})
			{
				if (c.outer)
					d->program(0x100, {doImm(c.outer), end - 1});
				TWord pc = prefixAt;
				for (const auto w : c.prefix)
					d->program(pc++, {w});
				d->program(doAt, {doImm(c.inner), bodyAt + 1, MoveXYInc, MacX0Y0A});
				pc = tailAt;
				for (const auto w : c.tail)
					d->program(pc++, {w});
				d->program(end, {op::jmp(Stop)});
				d->program(Stop, {StopWord});
				for (TWord i = 0; i < 0x100; ++i)
				{
					d->dsp().memory().set(MemArea_X, i, (0x3a5f17 * (i + 1)) & 0xffffff);
					d->dsp().memory().set(MemArea_Y, i, (0x1c6e9d * (i + 3)) & 0xffffff);
				}
				auto& r = d->dsp().regs;
				r.x = 0x932f1cebfdc9;
				r.y = 0x1340dda259f0;
				r.a = 0x00ed3bfe089ecb2d;
				r.b = 0x00d62132f544e1b6;
				r.r[0] = c.r0;
				r.r[1] = 0x40;
				r.r[2] = 0x80;
				r.r[3] = 0xa0;
				r.r[4] = 5;
				r.m[0] = c.m0;
				r.m[4] = 15;
				r.la = 0x1234;
				r.lc = 0x56;
				d->jit().checkModeChange();
				r.pc = 0x100;
				if (c.deadline)
					d->dsp().getPeriph(0)->setNextExecDeadline(c.deadline);
			}

			const auto& r = f.dsp().regs;
			const auto& e = ref.dsp().regs;
			uint32_t calls = 0;
			while (r.pc != Stop && calls < 200)
			{
				f.step();
				++calls;
				const auto at = std::string(c.name) + ", call " + std::to_string(calls);
				for (uint32_t i = 0; i < 1000 && e.instructions < r.instructions; ++i)
					ref.step();
				ASSERT_EQ(e.instructions, r.instructions) << at;
				expectSameLoopState(r, e, at);
				for (TWord i = 0x80; i < 0xc0; ++i)
				{
					EXPECT_EQ(f.dsp().memory().get(MemArea_X, i), ref.dsp().memory().get(MemArea_X, i)) << at << ", X:" << i;
					EXPECT_EQ(f.dsp().memory().get(MemArea_Y, i), ref.dsp().memory().get(MemArea_Y, i)) << at << ", Y:" << i;
				}
				if (c.interrupt && calls == 1)
				{
					ASSERT_NE(r.pc, Stop) << at << ": the DO limit returns";
					f.dsp().injectInterrupt(0x20);
					ref.dsp().injectInterrupt(0x20);
				}
			}
			EXPECT_EQ(r.pc, Stop) << c.name;
			// both sides push with the same code: the inner DO's words themselves, as a DO pushes
			// them (above the outer DO's two: the outer LA and LC, then the loop's start and SR
			// with LF as the outer loop had it)
			const TWord innerEntry = c.outer ? 3 : 1;
			const uint64_t outerLaLc = c.outer ? ((static_cast<uint64_t>(end - 1) << 24) | 1) : ((0x1234ull << 24) | 0x56);
			EXPECT_EQ(r.ss[innerEntry], outerLaLc) << c.name;
			EXPECT_EQ(r.ss[innerEntry + 1] >> 24, bodyAt) << c.name;
			EXPECT_EQ((r.ss[innerEntry + 1] & SrLF) != 0, c.outer != 0) << c.name;
			// and what the loops' ends take back from them
			EXPECT_EQ(r.la, 0x1234u) << c.name;
			EXPECT_EQ(r.lc, 0x56u) << c.name;
			EXPECT_EQ(r.sr & SrLF, 0u) << c.name;
			if ((c.maxIterations && c.inner > c.maxIterations) || c.deadline)
				EXPECT_GT(calls, 1u) << c.name;
			const auto* block = f.jit().getCurrentChain()->getBlock(prefixAt);
			ASSERT_NE(block, nullptr) << c.name;
			const bool overLimit = c.maxIterations && c.inner > c.maxIterations;
			EXPECT_EQ(block->getStart() + block->getSizeWords() > bodyAt, !overLimit) << c.name << ": the DO's block goes on into the loop";
		}
	}
}

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord MoveXR1IncX0 = 0x44D900;	// move x:(r1)+,x0
		constexpr TWord MoveXR1IncX1 = 0x45D900;	// move x:(r1)+,x1
		constexpr TWord MoveX0XR0 = 0x446000;		// move x0,x:(r0)
		constexpr TWord ClrA = 0x200013;			// clr a
		constexpr TWord MoveR0Dec = 0x205000;		// move (r0)-
		constexpr TWord MoveAYR2Inc = 0x5E5A00;		// move a,y:(r2)+
		constexpr TWord SubYBHalves = 0xC41E3C;		// sub y,b x1,x:(r6)+ y:(r0),y0
		constexpr TWord TmiX0A = op::tcc(11);		// tmi x0,a

		// An outer DO at 0x100 around the words before an inner DO, the inner DO over the FIR's
		// tap (a move and a MAC) and the words after it, the outer loop ending with them; the
		// block at 0x102 is the whole outer body. Returns where the program stops.
		TWord programOuterLoop(JitBlockFixture& _f, const std::vector<TWord>& _before, const TWord _inner, const TWord _outer)
		{
			TWord pc = 0x102;
			for (const auto w : _before)
				_f.program(pc++, {w});
			const TWord innerEnd = pc + 3;
			const TWord outerEnd = innerEnd + 2;
			_f.program(pc, {doImm(_inner), innerEnd, MoveXYInc, MacX0Y0A, MoveR0Dec, MoveAYR2Inc, StopWord});
			_f.program(0x100, {doImm(_outer), outerEnd});
			return outerEnd + 1;
		}
	}

	// A DO's block that is the body of the outer loop it ends goes round without storing and
	// reloading its registers: the words before the DO run again from what the pass left
	// cached. Whichever way a call leaves (the program's end, the DO limit, the peripherals due,
	// an interrupt taken between calls, a release waiting), the DSP is as the blocks run one at
	// a time leave it after as many instructions.
	TEST(JitBlockLoop, OuterLoopGoesRoundWithItsRegistersCached)
	{
		struct Case { const char* name; std::vector<TWord> before; TWord inner; TWord outer; uint32_t maxIterations; bool interrupt; uint64_t deadline; bool releasePending; bool sharedWindow = false; };
		const std::vector<TWord> fir = {MoveXR1IncX0, MoveX0XR0, ClrA};
		const Case cases[] =
		{
			{"the FIR's output sample", fir, 16, 6, 0, false, 0, false},
			{"LC 1 in the inner loop", fir, 1, 5, 0, false, 0, false},
			{"one pass of the outer loop", fir, 16, 1, 0, false, 0, false},
			{"peripherals due", fir, 16, 8, 0, false, 150, false},
			{"DO limit, interrupt pending", fir, 40, 3, 32, true, 0, false},
			{"a release waiting", fir, 16, 4, 0, false, 0, true},
			// the stores test for compiled code in the window of external memory that is P too
			{"stores into a window of P", fir, 16, 5, 0, false, 0, false, true},
			{"stores into a window of P, LC 1 in the inner loop", fir, 1, 4, 0, false, 0, false, true},
			{"stores into a window of P, peripherals due", fir, 16, 8, 0, false, 150, false, true},
			// the way out leaves inside the block the DO goes into: its release must not lose the outer loop's end
			{"stores into a window of P, a release waiting", fir, 16, 4, 0, false, 0, true, true},
			// X and Y read whole, then a half of each written before the DO
			{"halves of X and Y written before the DO", {MoveXR1IncX0, SubYBHalves, ClrA}, 16, 5, 0, false, 0, false},
			// A written only on the passes where B went negative
			{"a register written on some passes", {MoveXR1IncX0, op::addX0B, TmiX0A}, 16, 6, 0, false, 0, false},
			// the words before the DO read the condition codes the MAC left: computed before going round
			{"the condition codes read before the DO", {TmiX0A, MoveXR1IncX0, ClrA}, 16, 5, 0, false, 0, false},
			// each pass enters the inner loop from what the words before it left cached
			{"A and B written before the DO", {MoveXR1IncX0, op::addX0B, ClrA}, 16, 6, 0, false, 0, false},
			{"a half the inner loop does not use written before the DO", {MoveXR1IncX0, MoveXR1IncX1, ClrA}, 16, 5, 0, false, 0, false},
			{"halves written before the DO, peripherals due", {MoveXR1IncX0, SubYBHalves, ClrA}, 16, 8, 0, false, 150, false},
			{"halves written before the DO, DO limit, interrupt pending", {MoveXR1IncX0, SubYBHalves, op::addX0B}, 40, 3, 32, true, 0, false},
		};

		for (const auto& c : cases)
		{
			JitConfig linked;
			linked.maxDoIterations = c.maxIterations;
			JitConfig unlinked = linked;
			unlinked.linkBlocks = false;
			// a call may leave where the blocks unlinked do not end: they run one word each
			if (c.sharedWindow)
				unlinked.maxInstructionsPerBlock = 1;
			const TWord size = c.sharedWindow ? 0x40000 : JitBlockFixture::PSize;
			JitBlockFixture f(&linked, size, size);
			JitBlockFixture ref(&unlinked, size, size);
			TWord stop = 0;
			for (auto* d : {&f, &ref})
			{
				stop = programOuterLoop(*d, c.before, c.inner, c.outer);
				for (TWord i = 0; i < 0x100; ++i)
				{
					d->dsp().memory().set(MemArea_X, i, (0x3a5f17 * (i + 1)) & 0xffffff);
					d->dsp().memory().set(MemArea_Y, i, (0x1c6e9d * (i + 3)) & 0xffffff);
				}
				auto& r = d->dsp().regs;
				r.r[0] = 3;
				r.r[1] = 0x40;
				r.r[2] = 0x80;
				r.r[4] = 5;
				r.r[6] = 0xc0;
				r.m[0] = r.m[4] = 15;
				r.x = 0x932f1cebfdc9;
				r.y = 0x1340dda259f0;
				r.b = 0x00d62132f544e1b6;
				d->jit().checkModeChange();
				r.pc = 0x100;
				if (c.deadline)
					d->dsp().getPeriph(0)->setNextExecDeadline(c.deadline);
			}
			if (c.releasePending)
				f.jit().getSharedPCode().releasePending = 1;

			const auto& r = f.dsp().regs;
			const auto& e = ref.dsp().regs;
			uint32_t calls = 0;
			while (r.pc != stop && calls < 400)
			{
				f.step();
				++calls;
				const auto at = std::string(c.name) + ", call " + std::to_string(calls);
				for (uint32_t i = 0; i < 5000 && e.instructions < r.instructions; ++i)
					ref.step();
				ASSERT_EQ(e.instructions, r.instructions) << at;
				expectSameLoopState(r, e, at);
				if (c.interrupt && calls == 1)
				{
					ASSERT_NE(r.pc, stop) << at << ": the DO limit returns";
					f.dsp().injectInterrupt(0x20);
					ref.dsp().injectInterrupt(0x20);
				}
			}
			EXPECT_EQ(r.pc, stop) << c.name;
			EXPECT_EQ(r.sp, 0u) << c.name;
			for (TWord i = 0; i < 0x100; ++i)
			{
				EXPECT_EQ(f.dsp().memory().get(MemArea_X, i), ref.dsp().memory().get(MemArea_X, i)) << c.name << ", X:" << i;
				EXPECT_EQ(f.dsp().memory().get(MemArea_Y, i), ref.dsp().memory().get(MemArea_Y, i)) << c.name << ", Y:" << i;
			}
			if (c.deadline || c.maxIterations)
			{
				EXPECT_GT(calls, 1u) << c.name;
			}
			else if (!c.releasePending)
			{
				EXPECT_EQ(calls, 1u) << c.name << ": the outer loop goes round inside one call";
			}
			// past the DO limit the inner loop's body gets a block of its own; a release inside
			// the body leaves it compiled in pieces from where the DSP went on
			if (c.maxIterations || (c.releasePending && c.sharedWindow))
				continue;
			const auto* block = f.jit().getCurrentChain()->getBlock(0x102);
			ASSERT_NE(block, nullptr) << c.name;
			EXPECT_EQ(block->getStart() + block->getSizeWords(), stop) << c.name << ": the outer loop's body is one block";
		}
	}
}

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord Linear = 0xffffff;
		constexpr TWord MoveR4Dec = 0x205400;				// move (r4)-
		constexpr TWord MacMoveXYR1R5 = 0xF0B9D2;			// mac x0,y0,a x:(r1)+,x0 y:(r5)+,y0

		// The taps' loop, count iterations, and where its registers lie: r0 and r4 (and r1 where
		// its buffer is set: a second X:Y move in the body steps it and the linear r5) in
		// buffers of M + 1 words; with an outer loop around it, the word after the taps
		struct ShortModuloLoop
		{
			const char* name; TWord count; uint32_t maxIterations; TWord m0; TWord m4; TWord r0; TWord r4; TWord outer; bool copies;
			TWord back = MoveR0Dec; TWord m1 = Linear; TWord r1 = 0;
		};
	}

	// A DO of an immediate count that goes on into its modulo loop body runs all iterations but
	// the last in straight copies of the body, the registers wrapping without a branch, or by
	// plain increments where they cannot reach their last address (in the version of the copies
	// for the set of those that may), or in the run copies where all of them may; the copy that
	// wraps runs the last one. Wherever the registers lie and whatever their buffers' sizes (a
	// wrap at the first, a middle or the last copy, both at the same copy, several wraps in a
	// buffer smaller than the count, the delay line in either register), whether the count is at
	// the limit of the copies, above it or meets the DO limit, and when a register lies outside
	// its buffer, the DSP is as the blocks run one at a time (no linking) leave it: registers,
	// LC, LA, SR, the stack, both counters. An outer DO loop around it enters it again on every
	// pass with the registers where the last pass left them.
	TEST(JitBlockLoop, ShortModuloLoopRunsInCopiesAsItsBlocksOneAtATime)
	{
		const ShortModuloLoop cases[] =
		{
			{"two iterations", 2, 0, 15, 15, 3, 0, 0, true},
			{"count 1: no copies", 1, 0, 15, 15, 3, 0, 0, false},
			{"neither wraps before the last iteration", 16, 0, 15, 15, 0, 0, 0, true},
			{"r0 wraps at the first copy", 16, 0, 15, 15, 15, 0, 0, true},
			{"r0 wraps at a middle copy", 16, 0, 15, 15, 6, 0, 0, true},
			{"r0 wraps at the last copy", 16, 0, 15, 15, 1, 0, 0, true},
			{"r4 wraps at a middle copy", 16, 0, 15, 15, 0, 9, 0, true},
			{"both wrap at the same copy", 16, 0, 15, 15, 7, 7, 0, true},
			{"one iteration fewer than the buffer", 15, 0, 15, 15, 4, 2, 0, true},
			{"buffers smaller than the count: several wraps", 16, 0, 4, 2, 3, 1, 0, true},
			{"buffers of two words", 6, 0, 1, 1, 0, 1, 0, true},
			{"count at the limit of the copies and the DO limit", 32, 32, 15, 15, 9, 0, 0, true},
			{"count above the limit of the copies", 33, 0, 15, 15, 9, 0, 0, false},
			{"count above the DO limit", 40, 32, 15, 15, 9, 0, 0, false},
			{"r0 outside its buffer", 16, 0, 11, 15, 14, 0, 0, true},
			{"outer loop: r0 moves on every pass", 16, 0, 15, 15, 5, 0, 20, true},
			{"outer loop, both wrapping anywhere", 12, 32, 9, 6, 8, 5, 9, true},
			// the delay line in r4, the coefficients in r0 at their base
			{"mirror image: r4 wraps at the first copy", 16, 0, 15, 15, 0, 15, 0, true},
			{"mirror image: r4 wraps at the last copy", 16, 0, 15, 15, 0, 1, 0, true},
			{"mirror image, count at the limit of the copies: r4 wraps twice", 32, 32, 31, 15, 0, 9, 0, true},
			{"mirror image, outer loop: r4 moves on every pass", 16, 0, 15, 15, 0, 5, 20, true, MoveR4Dec},
			{"outer loop: both at their base on every pass", 16, 0, 15, 15, 0, 0, 20, true, op::nop},
			{"both mid-buffer: the run copies", 16, 0, 15, 15, 6, 9, 0, true},
			{"both mid-buffer, outer loop: r0 at its base on some passes", 16, 0, 15, 15, 6, 9, 20, true},
			// three registers: a version for each set of those that may wrap (count 8), one for
			// each set of all but one (count 16), fewer than those (count 32)
			{"three registers, only r1 may wrap", 8, 0, 15, 15, 0, 0, 0, true, MoveR0Dec, 15, 9},
			{"three registers, only r4 may wrap", 8, 0, 15, 15, 0, 10, 0, true, MoveR0Dec, 15, 0},
			{"three registers, r0 and r4 may wrap", 8, 0, 15, 15, 12, 10, 0, true, MoveR0Dec, 15, 0},
			{"three registers, none may wrap", 8, 0, 15, 15, 0, 0, 0, true, MoveR0Dec, 15, 0},
			{"three registers, all may wrap: the run copies", 8, 0, 15, 15, 12, 10, 0, true, MoveR0Dec, 15, 14},
			{"three registers, outer loop: r0 moves on every pass", 8, 0, 7, 15, 3, 0, 20, true, MoveR0Dec, 7, 0},
			{"three registers, count 16: only r4 may wrap", 16, 0, 15, 15, 0, 2, 0, true, MoveR0Dec, 15, 0},
			{"three registers, count 16: r0 and r1 may wrap", 16, 0, 15, 15, 1, 0, 0, true, MoveR0Dec, 15, 3},
			{"three registers, count 16, outer loop: r0 moves on every pass", 16, 0, 15, 15, 5, 0, 20, true, MoveR0Dec, 15, 0},
			{"three registers, count 32: no version for r0 alone plain, the run copies", 32, 32, 31, 15, 0, 9, 0, true, MoveR0Dec, 15, 3},
			{"three registers, count 32: r4 plain", 32, 32, 15, 31, 4, 0, 0, true, MoveR0Dec, 15, 3},
		};

		for (const auto& c : cases)
		{
			JitConfig linked;
			linked.maxDoIterations = c.maxIterations;
			JitConfig unlinked = linked;
			unlinked.linkBlocks = false;
			JitBlockFixture f(&linked);
			JitBlockFixture ref(&unlinked);
			TWord stop = 0x1f0;
			std::vector<TWord> body = {MoveXYInc, MacX0Y0A};
			if (c.m1 != Linear)
				body = {MoveXYInc, MacMoveXYR1R5};
			const auto n = static_cast<TWord>(body.size());
			for (auto* d : {&f, &ref})
			{
				std::vector<TWord> words;
				if (c.outer)
				{
					// do #outer / add x0,b / do #count / the taps / the word after them / add y0,a
					words = {doImm(c.outer), 0x106 + n, op::addX0B, doImm(c.count), 0x104 + n};
					words.insert(words.end(), body.begin(), body.end());
					words.insert(words.end(), {c.back, op::addY0A, op::jmp(0x1f0)});
				}
				else
				{
					words = {doImm(c.count), 0x101 + n};
					words.insert(words.end(), body.begin(), body.end());
					words.insert(words.end(), {op::addX0B, op::jmp(0x1f0)});
				}
				for (TWord i = 0; i < words.size(); ++i)
					d->program(0x100 + i, {words[i]});
				d->program(0x1f0, {StopWord});
				for (TWord i = 0; i < 0x20; ++i)
				{
					d->dsp().memory().set(MemArea_X, i, 0x010000 * (i + 1));
					d->dsp().memory().set(MemArea_Y, i, 0x000100 * (i + 7));
				}
				auto& r = d->dsp().regs;
				r.r[0] = c.r0;
				r.r[4] = c.r4;
				r.m[0] = c.m0;
				r.m[4] = c.m4;
				r.r[1] = c.r1;
				r.m[1] = c.m1;
				r.x = 0x000003;
				d->jit().checkModeChange();
				r.pc = 0x100;
			}

			const auto& r = f.dsp().regs;
			const auto& e = ref.dsp().regs;
			uint32_t calls = 0;
			bool copies = false;
			while (r.pc != stop && calls < 200)
			{
				f.step();
				++calls;
				for (const auto* unit : f.jit().getCompileUnitPool())
				{
					copies = copies || countInstructions(*unit->emitter, asmjit::x86::Inst::kIdCmovz) >= c.count + 1;
				}
				const auto at = std::string(c.name) + ", call " + std::to_string(calls);
				for (uint32_t i = 0; i < 10000 && e.instructions < r.instructions; ++i)
					ref.step();
				ASSERT_EQ(e.instructions, r.instructions) << at;
				expectSameLoopState(r, e, at);
			}
			EXPECT_EQ(r.pc, stop) << c.name;
			EXPECT_EQ(r.sp, 0u) << c.name;
			if (c.copies)
				EXPECT_TRUE(copies) << c.name << ": the loop runs in copies of its body";
		}
	}
}
