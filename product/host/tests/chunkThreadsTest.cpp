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
		const auto whole = plugin->getChunk(false);
		const auto program = plugin->getChunk(true);

		std::atomic<bool> stop{false};
		std::atomic<uint32_t> blocks{0};
		std::thread audio([&]
		{
			uint8_t value = 0;
			while (!stop)
			{
				value = static_cast<uint8_t>((value + 1) & 0x7f);
				// controller changes and a SysEx, both parsed by the controller's timer
				const std::vector<MidiEvent> events{{0, {0xb0, 0x21, value}}, {5, {0xb1, 0x22, value}}, {9, {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x72, 0x00, 0x21, value, 0xf7}}};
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
			plugin->setChunk(whole, false);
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
