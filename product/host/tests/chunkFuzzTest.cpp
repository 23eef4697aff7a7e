/*
 * Feeds a plug-in damaged state data and checks that it still passes audio. One instance takes
 * every truncation and then random mutations until a time limit, so damage can build up from one
 * call to the next; audio is checked after the truncations, now and then among the mutations, and
 * at the end.
 */
#include "product/host/tests/support/hostTestSupport.h"

#include "base/fuzzMutator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace hostLib::test
{
	namespace
	{
		// The delayed input comes out again: the plug-in still makes audio
		void expectAudioPassesThrough(HostedPlugin& _plugin)
		{
			constexpr int frames = 256;
			std::vector<float> in(frames), outL(frames), outR(frames);
			const float* inputs[] = {in.data(), in.data()};
			float* outputs[] = {outL.data(), outR.data()};
			float peak = 0.0f;
			// 40 blocks are 10240 samples, room enough for delayed input to arrive. The phase runs
			// on across blocks, so the sine has no jumps.
			for (int block = 0; block < 40; ++block)
			{
				for (int i = 0; i < frames; ++i)
					in[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(0.05 * (block * frames + i)));
				_plugin.process(inputs, outputs, frames);
				for (int i = 0; i < frames; ++i)
				{
					ASSERT_TRUE(std::isfinite(outL[static_cast<size_t>(i)]));
					peak = std::max(peak, std::fabs(outL[static_cast<size_t>(i)]));
				}
			}
			EXPECT_GT(peak, 0.1f);
		}
	}

	// effSetChunk with every truncation of a real state and with seeded mutations of it: no crash,
	// and the plug-in makes audio afterwards
	TEST(ChunkFuzz, TruncatedAndMutatedStates)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		// Moves some parameters first so that the saved state carries set values.
		for (int i = 0; i < std::min(plugin->getNumParameters(), 20); ++i)
			plugin->setParameter(i, 0.3f);
		const auto valid = plugin->getChunk(false);
		const auto program = plugin->getChunk(true);
		ASSERT_FALSE(valid.empty());

		// Starts at the empty chunk and stops one byte short of the whole.
		for (size_t size = 0; size < valid.size(); ++size)
			plugin->setChunk(std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size)), false);
		for (size_t size = 0; size < program.size(); ++size)
			plugin->setChunk(std::vector<uint8_t>(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(size)), true);
		expectAudioPassesThrough(*plugin);

		const uint64_t seed = baseLib::fuzz::fuzzSeed(0x5eedc0de26ull);
		std::cout << "chunk fuzz seed " << seed << " (QV_FUZZ_SEED replays it)" << std::endl;
		uint64_t state = seed;
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(baseLib::fuzz::fuzzSeconds(2.0));
		// the header and the chunk ids and lengths are where damage matters most
		const std::vector<size_t> hotspots{0, 4, 12, 16, 20, 24, 28};
		uint32_t runs = 0;
		while (std::chrono::steady_clock::now() < end)
		{
			auto data = valid;
			baseLib::fuzz::mutate(data, hotspots, state);
			// Every eighth mutation of the whole state goes in as a program state, so that reader
			// meets data of the other kind too.
			plugin->setChunk(data, (runs & 7) == 7);
			if ((runs & 31) == 0)
			{
				// The message carries seed and run, as the time limit makes the number of runs
				// vary.
				ASSERT_TRUE(processBlock(*plugin)) << "seed " << seed << ", run " << runs;
			}
			++runs;
		}
		EXPECT_GT(runs, 10u);
		// A mutation may have left the parameters anywhere, so the valid state returns before the
		// audio is judged.
		plugin->setChunk(valid, false);
		expectAudioPassesThrough(*plugin);
	}
}
