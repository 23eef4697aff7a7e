#pragma once

#include <chrono>
#include <cstdint>

namespace pluginLib::test
{
	// The seed of a fuzz test: QV_FUZZ_SEED when set (to replay a failure), else the given one.
	// It is printed and recorded with the test result.
	uint32_t fuzzSeed(const char* _what, uint32_t _default);

	// Ends a fuzz loop after its iterations or its time, whichever comes first
	class FuzzBudget
	{
	public:
		FuzzBudget(uint32_t _maxIterations, std::chrono::milliseconds _time);
		bool next();
		uint32_t iterations() const { return m_iteration; }

	private:
		uint32_t m_maxIterations;
		std::chrono::steady_clock::time_point m_end;
		uint32_t m_iteration = 0;
	};
}
