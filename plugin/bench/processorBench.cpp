/*
 * Measures the CPU time that one audio block costs in the plugin processor, with a dummy device
 * and with a pass-through device, and in synthLib::Plugin alone. The benchmarks sum thread CPU
 * time around the block and pass it to record, which stores the time per block by kind and block
 * size. After the runs, main relates these to the block's real duration and to the bridge's
 * figure. The kind names and block sizes used there must match those of the benchmarks.
 */
#include "plugin/dummyDevice.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/logging.h"
#include "synth/plugin.h"
#include "synth/tests/support/passThroughDevice.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

// processBlock as the host calls it: the framework alone (the dummy device, never processed)
// and around synth's pass-through device, against the bridge alone fed the same events.
namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	constexpr double g_rate = 48000.0;
	constexpr int g_eventsPerBlock = 16;

	// Counts only the time the calling thread spends on a CPU. Waiting and being preempted do not
	// count, and neither does work done on other threads.
	double threadCpuSeconds()
	{
		timespec ts{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
		return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
	}

	// CPU seconds per block, by (kind, block size)
	std::map<std::pair<std::string, int>, double>& results()
	{
		static std::map<std::pair<std::string, int>, double> r;
		return r;
	}

	// Relates the cost of a block to the time it lasts: 64 samples at 48 kHz last 1333 us, so 4 us
	// of CPU are a share of 0.3 %. A repeated run of the same benchmark replaces the earlier
	// entry.
	void record(benchmark::State& _state, const std::string& _kind, const int _blockSize, const double _cpu)
	{
		const double perBlock = _cpu / static_cast<double>(_state.iterations());
		results()[{_kind, _blockSize}] = perBlock;
		_state.counters["cpu_share_%"] = perBlock / (_blockSize / g_rate) * 100.0;
	}

	// Members are destroyed in reverse order, so notifications goes while JUCE is still
	// initialised.
	struct Fixture
	{
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
	};

	// Made on first use and ended in main: as a static it would end in the static destructors,
	// after JUCE's own objects that its shutdown deletes
	std::unique_ptr<Fixture> g_fixture;

	Fixture& fixture()
	{
		if (!g_fixture)
			g_fixture = std::make_unique<Fixture>();
		return *g_fixture;
	}

	void processorBlocks(benchmark::State& _state, const std::string& _kind, TestProcessor::DeviceFactory _factory)
	{
		// JUCE has to be up before the processor is constructed. The processor is local and ends
		// with this function, well before main releases the fixture.
		fixture();
		const int blockSize = static_cast<int>(_state.range(0));
		TestProcessor processor(std::move(_factory));
		processor.prepareToPlay(g_rate, blockSize);
		Block block(blockSize, 0.1f);
		auto& controller = processor.getTestController();

		double cpu = 0.0;
		int64_t n = 0;
		for (auto _ : _state)
		{
			// The block is reused, so events from the last round, or left there by the processor,
			// must go before the same 16 are added again. This happens before the CPU reading and
			// does not count.
			block.midi.clear();
			// Notes 60 to 75 at sample offsets 0 to 15, which fit into the smallest block of 64.
			for (int e = 0; e < g_eventsPerBlock; ++e)
				block.midi.addEvent(juce::MidiMessage(0x90, 60 + e, 100), e);
			const double t0 = threadCpuSeconds();
			processor.processBlock(block.buffer, block.midi);
			cpu += threadCpuSeconds() - t0;
			benchmark::DoNotOptimize(block.buffer.getReadPointer(0));
			// the 10 ms timer, on another thread in a host; not part of the block
			if (++n % 8 == 0)
			{
				// Every eighth block: 8 x 64 samples last 10.7 ms, close to the timer's period,
				// while 8 x 512 last 85 ms. The CPU sum is already taken; the pause keeps the
				// callback out of the library's own times as well.
				_state.PauseTiming();
				controller.timerCallback();
				_state.ResumeTiming();
			}
		}
		record(_state, _kind, blockSize, cpu);
	}

	void BM_ProcessorDummyDevice(benchmark::State& _state)
	{
		processorBlocks(_state, "dummy", [] { return new DummyDevice(); });
	}

	void BM_ProcessorPassThrough(benchmark::State& _state)
	{
		processorBlocks(_state, "passthrough", [] { return new synthLib::test::PassThroughDevice(static_cast<float>(g_rate)); });
	}

	// The baseline for the pass-through figure: same device type, sample rate, notes and offsets,
	// without the processor around it.
	void BM_BridgePassThrough(benchmark::State& _state)
	{
		const auto blockSize = static_cast<uint32_t>(_state.range(0));
		synthLib::Plugin plugin(new synthLib::test::PassThroughDevice(static_cast<float>(g_rate)));
		plugin.setHostSamplerate(static_cast<float>(g_rate), 0);
		plugin.setBlockSize(blockSize);
		// One constant input buffer serves both input channels, while each output has its own.
		std::vector<float> in(blockSize, 0.1f), out0(blockSize), out1(blockSize);
		synthLib::TAudioOutputs outs{};
		outs[0] = out0.data();
		outs[1] = out1.data();
		const synthLib::TAudioInputs ins{in.data(), in.data(), nullptr, nullptr};
		std::vector<synthLib::SMidiEvent> midiOut;

		double cpu = 0.0;
		for (auto _ : _state)
		{
			// Here the span includes adding the events and fetching the MIDI output, as both are
			// calls on the bridge itself.
			const double t0 = threadCpuSeconds();
			for (int e = 0; e < g_eventsPerBlock; ++e)
				plugin.addMidiEvent(synthLib::SMidiEvent(synthLib::MidiEventSource::Host, 0x90, static_cast<uint8_t>(60 + e), 100, static_cast<uint32_t>(e)));
			plugin.process(ins, outs, blockSize, 0.0f, 0.0f, true);
			plugin.getMidiOut(midiOut);
			cpu += threadCpuSeconds() - t0;
			benchmark::DoNotOptimize(out0.data());
		}
		record(_state, "bridge", static_cast<int>(blockSize), cpu);
	}

	void dropLog(const std::string&) {}
}

// The sizes given here are the ones main looks up; a size added only here is measured but missing
// from the summary.
BENCHMARK(BM_ProcessorDummyDevice)->Arg(64)->Arg(512)->MinTime(0.3);
BENCHMARK(BM_ProcessorPassThrough)->Arg(64)->Arg(512)->MinTime(0.3);
BENCHMARK(BM_BridgePassThrough)->Arg(64)->Arg(512)->MinTime(0.3);

int main(int _argc, char** _argv)
{
	setLogSink(&dropLog);
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	// Ends JUCE while main is still running; the benchmarks and their processors are finished by
	// now.
	g_fixture.reset();

	auto& r = results();
	for (const int blockSize : {64, 512})
	{
		// In seconds: 64 samples give 1333 us and 512 give 10667 us, so the 0.5 % target allows
		// about 6.7 us and 53 us.
		const double duration = blockSize / g_rate;
		for (const char* kind : {"dummy", "passthrough"})
		{
			// A command line filter may have skipped this benchmark.
			if (!r.count({kind, blockSize}))
				continue;
			const double cpu = r[{kind, blockSize}];
			std::printf("processBlock %s %d samples at 48 kHz, %d events: CPU %.2f us per block = %.3f %% of the block's %.0f us (target <= 0.5 %%)",
				kind, blockSize, g_eventsPerBlock, cpu * 1e6, cpu / duration * 100.0, duration * 1e6);
			// The comparison is left out if the bridge was not measured at this size.
			if (r.count({"bridge", blockSize}))
				std::printf(", %.2fx the bridge alone (%.2f us; target <= 1.5x)", cpu / r[{"bridge", blockSize}], r[{"bridge", blockSize}] * 1e6);
			std::printf("\n");
		}
	}
	// JUCE's shutdown at exit does not flush stdio
	std::fflush(stdout);
	return 0;
}
