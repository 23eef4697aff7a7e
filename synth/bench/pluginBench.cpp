/*
 * Measures how long Plugin::process takes per sample around a pass-through device, once with equal
 * host and device rates and once with differing ones. Both benchmarks share processBlocks, which
 * sets up the plugin outside the timed loop and feeds it one note event and one block per
 * iteration.
 */
#include "synth/plugin.h"
#include "synth/tests/support/passThroughDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
	using namespace synthLib;
	using test::PassThroughDevice;

	void processBlocks(benchmark::State& _state, const float _hostRate, const float _deviceRate)
	{
		const auto blockSize = static_cast<uint32_t>(_state.range(0));
		Plugin plugin(new PassThroughDevice(_deviceRate));
		plugin.setHostSamplerate(_hostRate, 0);
		plugin.setBlockSize(blockSize);

		std::vector<float> in(blockSize), out0(blockSize), out1(blockSize);
		for (uint32_t i = 0; i < blockSize; ++i)
			in[i] = static_cast<float>(std::sin(0.01 * i));
		// Value-initialised, so the ten outputs that get no buffer are null.
		TAudioOutputs outs{};
		outs[0] = out0.data();
		outs[1] = out1.data();
		const TAudioInputs ins{in.data(), in.data(), nullptr, nullptr};
		std::vector<SMidiEvent> midiOut;

		const auto start = std::chrono::steady_clock::now();
		for (auto _ : _state)
		{
			plugin.addMidiEvent(SMidiEvent(MidiEventSource::Host, 0x90, 60, 100, 0));
			plugin.process(ins, outs, blockSize, 120.0f, 0.0f, true);
			plugin.getMidiOut(midiOut);
			// Together with ClobberMemory this keeps the compiler from dropping output writes that
			// nothing reads.
			benchmark::DoNotOptimize(out0.data());
			benchmark::ClobberMemory();
		}

		const auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
		// For example, 1000 iterations of 64 samples in 6.4 ms are 6,400,000 ns over 64,000
		// samples, or 100 ns each.
		_state.counters["ns_per_sample"] = elapsed / (static_cast<double>(_state.iterations()) * blockSize);
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()) * blockSize);
	}

	void BM_ProcessEqualRates(benchmark::State& _state)
	{
		processBlocks(_state, 44100.0f, 44100.0f);
	}

	void BM_ProcessResampled44100To46875(benchmark::State& _state)
	{
		processBlocks(_state, 44100.0f, 46875.0f);
	}
}

BENCHMARK(BM_ProcessEqualRates)->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(BM_ProcessResampled44100To46875)->Arg(64)->Arg(512)->Arg(2048);

BENCHMARK_MAIN();
