#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Seeded mutation of inputs for the fuzz tests of every parser of outside data, and for libFuzzer
// entries: one random source and one mutator, so that a seed replays the same inputs everywhere.
namespace baseLib::fuzz
{
	// splitmix64; the state advances with every call
	uint64_t nextRandom(uint64_t& _state);

	// Mutates the input in place: bit flips, random and boundary bytes and words, cuts, removed,
	// inserted and copied ranges, growth. Half of the positions fall near a hotspot when given.
	void mutate(std::vector<uint8_t>& _data, const std::vector<size_t>& _hotspots, uint64_t& _state);

	// QV_FUZZ_SEED replays a seed, QV_FUZZ_SECONDS sets how long a fuzz test runs.
	uint64_t fuzzSeed(uint64_t _default);
	double fuzzSeconds(double _default);
}
