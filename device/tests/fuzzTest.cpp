// Seeded mutation of the synthetic files and random bytes through every parser of outside data.
// The parsers must neither crash nor read out of bounds (run this under QV_SANITIZER=address
// too) and keep what they promise of their output. The seed is printed; QV_FUZZ_SEED replays it,
// QV_FUZZ_SECONDS changes the time each entry runs.
#include "device/fuzz/fuzzTargets.h"

#include "base/fuzzMutator.h"

#include "device/tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace
{
	using namespace virusLib::fuzz;

	// The ROM files print their boot ROM lines; thousands of them are of no use here
	class SilentStdout
	{
	public:
		SilentStdout()
		{
			std::fflush(stdout);
			m_saved = dup(STDOUT_FILENO);
			const int null = open("/dev/null", O_WRONLY);
			if (null >= 0)
			{
				dup2(null, STDOUT_FILENO);
				close(null);
			}
		}

		~SilentStdout()
		{
			std::fflush(stdout);
			if (m_saved >= 0)
			{
				dup2(m_saved, STDOUT_FILENO);
				close(m_saved);
			}
		}

		SilentStdout(const SilentStdout&) = delete;
		SilentStdout& operator=(const SilentStdout&) = delete;

	private:
		int m_saved = -1;
	};

	uint64_t fuzzSeed() { return baseLib::fuzz::fuzzSeed(20261226); }
	double fuzzSeconds() { return baseLib::fuzz::fuzzSeconds(2.0); }

	class Fuzz : public testing::TestWithParam<const char*>
	{
	};

	TEST_P(Fuzz, MutatedSeedsAndRandomBytes)
	{
		const auto* target = findTarget(GetParam());
		ASSERT_NE(nullptr, target);

		const uint64_t seed = fuzzSeed();
		std::cout << "fuzz entry " << target->name << " seed " << seed << " (QV_FUZZ_SEED replays it)" << std::endl;
		RecordProperty("seed", std::to_string(seed));

		const auto seeds = target->seeds();
		ASSERT_FALSE(seeds.empty());

		const virusLib::test::QuietLog quiet;
		const SilentStdout silent;

		// the seeds as they are first, then mutations; the same seed gives the same inputs in the
		// same order, whatever the time limit cuts off
		for (const auto& s : seeds)
			target->run(s.data.data(), s.data.size());

		uint64_t state = seed;
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
		constexpr uint32_t maxIterations = 200000;
		uint32_t iteration = 0;
		Bytes input;
		for (; iteration < maxIterations && std::chrono::steady_clock::now() < end; ++iteration)
		{
			if (iteration % 8 == 7)
			{
				input.resize(nextRandom(state) % 600);
				for (auto& b : input)
					b = static_cast<uint8_t>(nextRandom(state));
			}
			else
			{
				const auto& s = seeds[nextRandom(state) % seeds.size()];
				input = s.data;
				// stacked mutations reach further from the seed
				const auto rounds = 1 + nextRandom(state) % 3;
				for (uint64_t r = 0; r < rounds; ++r)
					mutate(input, s.hotspots, state);
			}
			target->run(input.data(), input.size());
		}
		RecordProperty("iterations", std::to_string(iteration));
		EXPECT_GT(iteration, 0u);
	}

	std::vector<const char*> targetNames()
	{
		std::vector<const char*> names;
		for (const auto& t : getTargets())
			names.push_back(t.name);
		return names;
	}

	INSTANTIATE_TEST_SUITE_P(Parsers, Fuzz, testing::ValuesIn(targetNames()), [](const testing::TestParamInfo<const char*>& _info) { return std::string(_info.param); });
}
