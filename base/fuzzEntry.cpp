/*
 * Runs an entry over its seeds and then over mutated copies until the time is up, and writes the
 * seeds as files for libFuzzer. One random state, started from the printed seed, drives the choice
 * of seed and the mutations, so the same seed repeats the sequence while the clock decides its
 * length.
 */
#include "base/fuzzEntry.h"

#include "base/fuzzMutator.h"
#include "base/os.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace baseLib::fuzz
{
	const Entry* findEntryIn(const Entry* _entries, const size_t _count, const std::string& _name)
	{
		for (size_t i = 0; i < _count; ++i)
		{
			if (_name == _entries[i].name)
				return &_entries[i];
		}
		return nullptr;
	}

	size_t runEntry(const Entry& _entry, const uint64_t _defaultSeed, const double _defaultSeconds)
	{
		const auto seed = fuzzSeed(_defaultSeed);
		std::printf("fuzz entry %s seed %llu (QV_FUZZ_SEED=%llu replays it)\n", _entry.name, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
		// Flushed now, as an input that aborts would lose buffered output and with it the seed.
		std::fflush(stdout);

		const auto seeds = _entry.seeds();
		size_t runs = 0;
		for (const auto& s : seeds)
		{
			_entry.run(s.data(), s.size());
			++runs;
		}
		// The modulo below needs at least one seed.
		if (seeds.empty())
			return runs;

		uint64_t state = seed;
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds(_defaultSeconds));
		while (std::chrono::steady_clock::now() < end)
		{
			auto input = seeds[nextRandom(state) % seeds.size()];
			// 1 to 4 rounds of mutate, each trying 1 to 4 changes, give 1 to 16 attempts on a
			// copy.
			const auto rounds = 1 + nextRandom(state) % 4;
			for (uint64_t r = 0; r < rounds; ++r)
				mutate(input, {}, state);
			_entry.run(input.data(), input.size());
			++runs;
		}
		std::printf("fuzz entry %s: %zu inputs\n", _entry.name, runs);
		return runs;
	}

	void writeSeedCorpus(const int _argc, char** _argv, const std::function<std::vector<std::vector<uint8_t>>()>& _seeds)
	{
		for (int i = 1; i < _argc; ++i)
		{
			// A flag that is the last argument has no folder after it and is skipped.
			if (std::strcmp(_argv[i], "-seed_corpus=1") != 0 || i + 1 >= _argc)
				continue;
			const std::string folder = synthLib::validatePath(_argv[i + 1]);
			synthLib::createDirectory(folder);
			int n = 0;
			for (const auto& seed : _seeds())
				synthLib::writeBinaryFile(folder + "seed" + std::to_string(n++), seed);
		}
	}

	void require(const bool _condition, const char* _what)
	{
		if (_condition)
			return;
		std::fprintf(stderr, "fuzz entry promise broken: %s\n", _what);
		// Unlike assert, this also ends the process in builds with NDEBUG.
		std::abort();
	}
}
