#include "product/host/tests/support/hostTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace hostLib::test
{
	// The host sets state on its own thread while audio with MIDI goes in on another and the
	// controller's timer parses that MIDI on the plug-in's message thread (meant for TSan)
	TEST(ChunkThreads, SetChunkWhileTheTimerParses)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		// Every state adds one more region link (part i to part j, i < j, so none closes a cycle): its
		// reader adds targets and listeners to parameters the timer is changing meanwhile
		const auto base = plugin->getChunk(false);
		const auto program = plugin->getChunk(true);
		std::vector<std::vector<uint8_t>> states;
		for (uint8_t i = 0; i < 16; ++i)
		{
			for (uint8_t j = static_cast<uint8_t>(i + 1); j < 16; ++j)
				states.push_back(withRegionLink(base, "oscA", i, j));
		}

		std::atomic<bool> stop{false};
		std::atomic<uint32_t> blocks{0};
		std::thread audio([&]
		{
			uint8_t value = 0;
			while (!stop)
			{
				value = static_cast<uint8_t>((value + 1) & 0x7f);
				// "Osc1 Shape" of parts 0 and 1 by controller 17, and by a SysEx the device echoes: the
				// controller's timer parses both and moves the linked parameters
				const std::vector<MidiEvent> events{{0, {0xb0, 17, value}}, {5, {0xb1, 17, value}}, {9, {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x70, 0x00, 17, value, 0xf7}}};
				if (!processBlock(*plugin, 0.1f, events))
					break;
				++blocks;
				std::this_thread::sleep_for(1ms);
			}
		});

		const auto end = std::chrono::steady_clock::now() + 1500ms;
		uint32_t rounds = 0;
		while (std::chrono::steady_clock::now() < end)
		{
			plugin->setChunk(states[rounds % states.size()], false);
			plugin->setChunk(program, true);
			EXPECT_FALSE(plugin->getChunk(false).empty());
			++rounds;
		}
		stop = true;
		audio.join();
		EXPECT_GT(rounds, 5u);
		EXPECT_GT(blocks.load(), 5u);
	}
}
