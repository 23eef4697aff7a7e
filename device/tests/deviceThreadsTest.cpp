/*
 * Runs one Device from two threads at once, for two models in turn. Two atomics link the threads:
 * states tells the audio loop how many save and load rounds have succeeded, and audioDone tells
 * the state thread to stop.
 */
#include "device/device.h"
#include "device/microcontroller.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using synthLib::MidiEventSource;
	using synthLib::SMidiEvent;

	// The host saves and loads its state on a thread of its own while the audio thread processes
	// blocks and sends MIDI and SysEx; the DSP threads run beside both.
	TEST(DeviceThreads, StateOnASecondThreadWhileAudioRuns)
	{
		Watchdog w(120s, "state thread beside the audio thread");
		baseLib::test::LogCapture log;
		for (const auto model : {DeviceModel::B, DeviceModel::TI})
		{
			Device d(syntheticRom(model), 0, 44100);
			std::atomic<bool> audioDone{false};
			std::atomic<uint32_t> states{0};

			std::thread stateThread([&]
			{
				std::vector<uint8_t> state;
				while (!audioDone.load())
				{
					state.clear();
					if (d.getState(state, synthLib::StateType::CurrentProgram))
					{
						EXPECT_TRUE(d.setState(state, synthLib::StateType::CurrentProgram));
						++states;
					}
					std::this_thread::sleep_for(1ms);
				}
			});

			// Runs at least 120 blocks and goes on until three rounds are done. If they never
			// come, the break after block 5001 ends the loop and the check below fails instead of
			// hanging.
			for (uint32_t block = 0; block < 120 || states.load() < 3; ++block)
			{
				std::vector<SMidiEvent> in;
				in.emplace_back(MidiEventSource::Host, static_cast<uint8_t>(block & 1 ? 0x80 : 0x90), static_cast<uint8_t>(60 + block % 12), 100, block % 64);
				if (block % 10 == 0)
					in.push_back(sysexEvent({0x70, 0x40, 42, static_cast<uint8_t>(block & 0x7f)}));
				if (block % 25 == 0)
					in.push_back(sysexEvent({0x30, 0x00, 0x40}));
				runBlock(d, 128, in);
				if (block > 5000)
					break;
			}
			// Must come before join, or the state thread would never leave its loop; the join in
			// turn must come before the device it uses is destroyed.
			audioDone = true;
			stateThread.join();
			EXPECT_GE(states.load(), 3u) << getModelName(model);
		}
	}
}
