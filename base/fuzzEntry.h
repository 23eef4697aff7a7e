#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fuzz entries of the layers above the device: each runs one input through a parser of outside
// data and aborts when a promise of its output breaks, as a crash does. A folder's entry library
// defines findEntry; its libFuzzer programs (base/fuzz/libFuzzerEntry.cpp, one per entry) and its
// seeded ctest run (runEntry) use the same entries.
namespace baseLib::fuzz
{
	struct Entry
	{
		const char* name;
		void (*run)(const uint8_t* _data, size_t _size);
		// written by the project's own writers: the seed corpus
		std::vector<std::vector<uint8_t>> (*seeds)();
	};

	// Defined by the entry library a program links; nullptr for an unknown name
	const Entry* findEntry(const std::string& _name);

	// The entry of that name in a folder's table, for its findEntry; nullptr for an unknown name
	const Entry* findEntryIn(const Entry* _entries, size_t _count, const std::string& _name);
	template<size_t N> const Entry* findEntryIn(const Entry (&_entries)[N], const std::string& _name)
	{
		return findEntryIn(_entries, N, _name);
	}

	// The seeds, then mutations of them until the time is up (fuzzSeed and fuzzSeconds give
	// QV_FUZZ_SEED and QV_FUZZ_SECONDS their say); prints the seed, returns the inputs run.
	size_t runEntry(const Entry& _entry, uint64_t _defaultSeed, double _defaultSeconds);

	// For a libFuzzer program's start: after each "-seed_corpus=1" argument, the folder it names
	// gets the seeds as seed0, seed1, ...
	void writeSeedCorpus(int _argc, char** _argv, const std::function<std::vector<std::vector<uint8_t>>()>& _seeds);

	// Ends the process with the message when the condition fails: a broken promise is a finding
	void require(bool _condition, const char* _what);
}
