/*
 * Times getSysexFromData on one well-formed MIDI file and on three inputs built to make the search
 * slow. The inputs are registered first, then the library runs them, and split records the fastest
 * single pass of each in the map behind bestMs. After the run, main reads that map and prints one
 * figure for the well-formed file and the largest of the others.
 */
#include "synth/midiToSysex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace
{
	using namespace synthLib;
	using Bytes = std::vector<uint8_t>;

	constexpr size_t g_size = 600 * 1024;

	// Inside the size window of firmware ".mid" files, beginning with "MThd" so that the MIDI-file
	// mode is taken, but not a well-formed file: every start byte invites a search to the end.
	Bytes hostile(const Bytes& _pattern)
	{
		Bytes data{'M', 'T', 'h', 'd'};
		while (data.size() < g_size)
			data.insert(data.end(), _pattern.begin(), _pattern.end());
		// The loop may overshoot by part of a pattern, so the data is cut to the exact size.
		data.resize(g_size);
		return data;
	}

	Bytes wellFormed()
	{
		SysexMessage msg(265, 0x11);
		msg.front() = 0xf0;
		msg.back() = 0xf7;
		std::stringstream ss;
		// 614400 / 268 rounds down to 2292 messages, which leaves three bytes per message beyond
		// its own 265.
		writeMidiFile(ss, SysexMessages(g_size / 268, msg));
		const auto s = ss.str();
		return Bytes(s.begin(), s.end());
	}

	// best time of one split per input, in milliseconds
	std::map<std::string, double>& bestMs()
	{
		static std::map<std::string, double> s_best;
		return s_best;
	}

	void split(benchmark::State& _state, const std::string& _name, const Bytes& _data)
	{
		double best = 1e300;
		size_t messages = 0;
		for (auto _ : _state)
		{
			// A new list per pass makes each split start empty, and building it stays outside the
			// timed span.
			SysexMessages out;
			const auto t0 = std::chrono::steady_clock::now();
			getSysexFromData(out, _data);
			const auto t1 = std::chrono::steady_clock::now();
			messages = out.size();
			benchmark::DoNotOptimize(out.data());
			best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
		}
		_state.counters["messages"] = static_cast<double>(messages);
		_state.SetBytesProcessed(static_cast<int64_t>(_state.iterations() * _data.size()));
		auto& b = bestMs()[_name];
		// A new map entry starts at 0, which stands for no result yet. The library may call this
		// function several times per input, so later calls keep the smaller value.
		b = b > 0 ? std::min(b, best) : best;
	}

	void registerAll()
	{
		// Must be static: the lambdas below capture references to these entries and run only after
		// this function has returned.
		static const struct
		{
			const char* name;
			Bytes data;
		} inputs[] = {
			{"hostile_all_f0", hostile({0xf0})},
			{"hostile_unterminated_events", hostile({0xf0, 0x05, 0x41, 0x42})},
			{"hostile_long_counts", hostile({0xf0, 0x81, 0x81, 0x81, 0x81})},
			{"well_formed", wellFormed()},
		};
		for (const auto& in : inputs)
			benchmark::RegisterBenchmark(("SysexSplit/" + std::string(in.name)).c_str(), [&in](benchmark::State& _s) { split(_s, in.name, in.data); })->Unit(benchmark::kMillisecond)->MinTime(0.2);
	}
}

int main(int _argc, char** _argv)
{
	registerAll();
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	// the slowest hostile input is the figure that matters
	double hostileMs = 0;
	for (const auto& [name, ms] : bestMs())
	{
		if (name.rfind("hostile", 0) == 0)
			hostileMs = std::max(hostileMs, ms);
	}
	// operator[] adds a 0 entry if a filter left this input out, so 0.000 is printed then.
	std::printf("sysex_split well_formed_600k_ms %.3f\n", bestMs()["well_formed"]);
	std::printf("sysex_split hostile_600k_ms %.3f\n", hostileMs);
	return 0;
}
