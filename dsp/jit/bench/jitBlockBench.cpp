// Execution through the block chains: a tight loop of compiled blocks, linked and unlinked, and the
// cost of compiling a block.

#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <benchmark/benchmark.h>

namespace dsp56k::test
{
	namespace
	{
		void programLoop(JitBlockFixture& _f)
		{
			// add x0,a ; bne back: runs until a wraps to zero
			_f.program(0x100, {op::addX0A, op::bne(-1)});
			_f.program(0x102, {op::jmp(0x100)});
		}

		void runLoop(benchmark::State& _state, const bool _link)
		{
			JitConfig c;
			c.linkBlocks = _link;
			JitBlockFixture f(&c);
			programLoop(f);
			f.dsp().x0(1);
			f.dsp().regs.pc = 0x100;
			for (auto _ : _state)
			{
				f.dsp().exec();
				benchmark::DoNotOptimize(f.dsp().regs.a);
			}
			_state.counters["dspInstructions"] = benchmark::Counter(static_cast<double>(f.dsp().regs.instructions), benchmark::Counter::kIsRate);
		}
	}

	void BM_LoopUnlinked(benchmark::State& _state) { runLoop(_state, false); }
	void BM_LoopLinked(benchmark::State& _state) { runLoop(_state, true); }

	void BM_CompileBlock(benchmark::State& _state)
	{
		JitBlockFixture f;
		f.program(0x100, {op::addX0A, op::addY0A, op::addX0B, op::teqX0B, op::jmp(0x200)});
		f.dsp().regs.pc = 0x100;
		TWord toggle = 0;
		for (auto _ : _state)
		{
			// a changed word releases the block; the next step compiles it again
			f.dsp().memWriteP(0x101, (toggle ^= 1) ? op::addY0A : op::addX0A);
			f.dsp().regs.pc = 0x100;
			f.dsp().exec();
		}
	}

	BENCHMARK(BM_LoopUnlinked);
	BENCHMARK(BM_LoopLinked);
	BENCHMARK(BM_CompileBlock);
}

BENCHMARK_MAIN();
