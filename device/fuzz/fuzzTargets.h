#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One entry per parser of outside data. Each entry runs one input through its parser and checks
// what the parser promises of its output; a broken promise aborts, as a crash does. The entries
// serve the seeded mutation test and, built with clang, libFuzzer.
namespace virusLib::fuzz
{
	using Bytes = std::vector<uint8_t>;

	struct Seed
	{
		Bytes data;
		std::vector<size_t> hotspots;	// offsets where mutations find the structure
	};

	struct Target
	{
		const char* name;
		void (*run)(const uint8_t* _data, size_t _size);
		std::vector<Seed> (*seeds)();
	};

	const std::vector<Target>& getTargets();
	const Target* findTarget(const std::string& _name);

	// Mutates the input in place; the random state advances with every call.
	void mutate(Bytes& _data, const std::vector<size_t>& _hotspots, uint64_t& _state);
	uint64_t nextRandom(uint64_t& _state);
}
