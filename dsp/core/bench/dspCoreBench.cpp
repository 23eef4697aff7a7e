#include "dsp/core/dsp.h"
#include "dsp/core/tests/support/dspTestSupport.h"

#include <benchmark/benchmark.h>

namespace dsp56k
{
	namespace
	{
		// One execution step with a trivial entry: the cost of the hook and the dispatch.
		void BM_ExecStep(benchmark::State& _state)
		{
			test::TestDsp t;
			t.fill(&test::entryRun);
			t.dsp().setPeripheralHook([](DSP&) {});
			auto& dsp = t.dsp();
			for (auto _ : _state)
				dsp.exec();
			_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()));
		}
		BENCHMARK(BM_ExecStep);

		// Word reads through the memory's checked accessor, in both layouts.
		void BM_MemoryGet(benchmark::State& _state)
		{
			DefaultMemoryValidator validator;
			Memory mem(validator, 0x100000, 0x100000, nullptr, _state.range(0) != 0);
			TWord a = 0;
			TWord sum = 0;
			for (auto _ : _state)
			{
				sum += mem.get(MemArea_X, a);
				a = (a + 0x1235) & 0xfffff;
			}
			benchmark::DoNotOptimize(sum);
			_state.SetLabel(mem.isMapped() ? "mapped" : "fallback");
		}
		BENCHMARK(BM_MemoryGet)->Arg(1)->Arg(0);
	}
}

BENCHMARK_MAIN();
