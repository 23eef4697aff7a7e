/*
 * Measures how long the built-in parameter descriptions take to load, and how long a single dump
 * takes to create and to parse. Each benchmark prepares its input first and hands only the work of
 * interest to timed, which stores mean and best time under a short name. After the runs, main
 * looks those names up and prints the load time relative to a bare JSON parse and the dump times
 * relative to the 10 ms timer period. The names passed to timed must therefore match the ones in
 * main.
 */
#include "plugin/parameterDescriptions.h"

#include "plugin/tests/support/builtinDescriptions.h"

#include "base/logging.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace
{
	using namespace pluginLib;
	using Clock = std::chrono::steady_clock;

	// Seconds per iteration of each benchmark: the mean, and the fastest iteration, which the
	// summary compares since other work on the machine only ever adds time
	struct Timing
	{
		double mean = 0;
		double best = 0;
	};

	// A function-local static exists from its first use, whichever benchmark runs first.
	std::map<std::string, Timing>& results()
	{
		static std::map<std::string, Timing> r;
		return r;
	}

	// Takes its own clock readings around each call, because the library reports averages and the
	// summary also needs the fastest iteration. Whatever _body constructs is destroyed before the
	// second reading, so that cost counts too.
	template<typename F> void timed(benchmark::State& _state, const std::string& _name, F&& _body)
	{
		double total = 0;
		double best = 1e9;
		for (auto _ : _state)
		{
			const auto start = Clock::now();
			_body();
			const auto t = std::chrono::duration<double>(Clock::now() - start).count();
			total += t;
			best = std::min(best, t);
		}
		// The library may call a benchmark several times while it looks for an iteration count
		// that fills MinTime. Each call overwrites the entry, so the last run is the one that
		// remains.
		results()[_name] = {total / static_cast<double>(_state.iterations()), best};
	}

	void loadDescriptions(benchmark::State& _state)
	{
		const auto& text = test::builtinDescriptionsText();
		timed(_state, "load", [&]
		{
			const ParameterDescriptions d(text);
			// Using the result keeps the optimizer from dropping the work that is being measured.
			benchmark::DoNotOptimize(d.getDescriptions().data());
		});
	}

	// The JSON reader alone on the same text (its comments removed beforehand, as JSON has none)
	void juceParse(benchmark::State& _state)
	{
		const auto text = juce::String(ParameterDescriptions::removeComments(test::builtinDescriptionsText()));
		timed(_state, "parse", [&]
		{
			juce::var json;
			const auto result = juce::JSON::parse(text, json);
			benchmark::DoNotOptimize(result.wasOk());
		});
	}

	// The packet must exist, as the pointer is dereferenced unchecked. The benchmarks call this
	// inside the timed body, so the lookup by name is part of their times.
	const MidiPacket& singleDump()
	{
		return *test::builtinDescriptions().getMidiPacket("singledump");
	}

	const MidiPacket::Data g_data{{MidiDataType::DeviceId, 0}, {MidiDataType::Bank, 0}, {MidiDataType::Program, 0x40}};

	// Gives each description a value within the 7-bit range, wrapping at 128: index 130 gets 2.
	// The varied values avoid a dump of equal bytes.
	MidiPacket::ParamValues currentValues()
	{
		MidiPacket::ParamValues values;
		const auto& descs = test::builtinDescriptions().getDescriptions();
		for (uint32_t i = 0; i < descs.size(); ++i)
			values[{MidiPacket::AnyPart, descs[i].name}] = static_cast<int32_t>(i % 128);
		return values;
	}

	void singleDumpCreate(benchmark::State& _state)
	{
		// Built outside the timed body, so filling the map does not count towards creating the
		// dump.
		const auto values = currentValues();
		std::vector<uint8_t> bytes;
		timed(_state, "create", [&]
		{
			singleDump().create(bytes, g_data, values);
			benchmark::DoNotOptimize(bytes.data());
		});
	}

	void singleDumpParse(benchmark::State& _state)
	{
		std::vector<uint8_t> bytes;
		singleDump().create(bytes, g_data, currentValues());
		const auto& descriptions = test::builtinDescriptions();
		timed(_state, "parse map", [&]
		{
			// Fresh containers in each iteration: the time includes filling them from empty and
			// freeing them.
			MidiPacket::Data data;
			MidiPacket::ParamIndexMap values;
			singleDump().parse(data, values, descriptions, bytes);
			benchmark::DoNotOptimize(values.size());
		});
	}

	// Same dump and same parse as above, but the values go into a list of optionals instead of a
	// map, so the two times show the cost of the container.
	void singleDumpParseList(benchmark::State& _state)
	{
		std::vector<uint8_t> bytes;
		singleDump().create(bytes, g_data, currentValues());
		const auto& descriptions = test::builtinDescriptions();
		timed(_state, "parse list", [&]
		{
			MidiPacket::Data data;
			std::vector<std::optional<int32_t>> values;
			singleDump().parse(data, values, descriptions, bytes);
			benchmark::DoNotOptimize(values.data());
		});
	}

	void dropLog(const std::string&) {}
}

BENCHMARK(loadDescriptions)->Name("Descriptions/load builtin")->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(juceParse)->Name("Descriptions/juce JSON parse")->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(singleDumpCreate)->Name("SingleDump/create")->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(singleDumpParse)->Name("SingleDump/parse into map")->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(singleDumpParseList)->Name("SingleDump/parse into list")->Unit(benchmark::kMicrosecond)->MinTime(0.3);

int main(int _argc, char** _argv)
{
	// Set before anything runs, so log output neither mixes with the report nor adds its printing
	// to the times.
	setLogSink(&dropLog);
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	auto& r = results();
	constexpr double timerPeriod = 0.010;	// the controller parses device output every 10 ms
	// A filter on the command line can leave benchmarks out; the ratio needs both entries.
	if (r.count("load") && r.count("parse"))
	{
		std::printf("descriptions load %.2f ms, bare JSON parse %.2f ms, ratio %.2f (target <= 2; means %.2f / %.2f ms)\n",
			r["load"].best * 1e3, r["parse"].best * 1e3, r["load"].best / r["parse"].best, r["load"].mean * 1e3, r["parse"].mean * 1e3);
	}
	for (const char* what : {"create", "parse map", "parse list"})
	{
		// Best time over timer period: 50 us would be 0.5 % of the 10 ms.
		if (r.count(what))
			std::printf("singledump %s %.1f us = %.3f %% of the 10 ms timer period (target <= 1 %%; mean %.1f us)\n", what, r[what].best * 1e6, r[what].best / timerPeriod * 100.0, r[what].mean * 1e6);
	}
	return 0;
}
