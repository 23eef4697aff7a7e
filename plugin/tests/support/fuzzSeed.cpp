/*
 * Picks and reports the seed of a fuzz run and bounds its loop by iterations and time.
 */
#include "plugin/tests/support/fuzzSeed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace pluginLib::test
{
	uint32_t fuzzSeed(const char* _what, const uint32_t _default)
	{
		uint32_t seed = _default;
		// Text that is not a number parses as seed 0.
		if (const char* env = std::getenv("QV_FUZZ_SEED"))
			seed = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
		std::cout << _what << " fuzz seed " << seed << " (QV_FUZZ_SEED=" << seed << " replays it)" << std::endl;
		testing::Test::RecordProperty("seed", std::to_string(seed));
		return seed;
	}

	FuzzBudget::FuzzBudget(const uint32_t _maxIterations, const std::chrono::milliseconds _time)
		: m_maxIterations(_maxIterations), m_end(std::chrono::steady_clock::now() + _time)
	{
	}

	bool FuzzBudget::next()
	{
		// With a limit of 40 the clock is read when m_iteration is 16 and 32, so even a zero time
		// budget grants 16 rounds.
		if (m_iteration >= m_maxIterations)
			return false;
		// the clock is read now and then only
		if ((m_iteration & 15) == 0 && m_iteration && std::chrono::steady_clock::now() >= m_end)
			return false;
		++m_iteration;
		return true;
	}
}
