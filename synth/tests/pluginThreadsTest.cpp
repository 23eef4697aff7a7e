/*
 * Drives a Plugin from two threads at once: one runs the process loop while the other adds MIDI
 * events or changes settings. The flood tests put a running index into the event bytes, so the
 * list gathered by the fake device shows afterwards whether anything was lost, repeated or
 * reordered. The settings test compares no values and passes by finishing. Each second thread is
 * joined before the plugin leaves scope, because its lambda refers to locals.
 */
#include "synth/plugin.h"

#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
	using namespace synthLib;
	using synthLib::test::FakeDevice;

	// A producer thread floods the ring (it runs full again and again) while the audio thread
	// processes; every event must arrive once and in order. Run under the thread sanitizer too.
	void floodWhileProcessing(const float _hostRate, const float _deviceRate)
	{
		auto* device = new FakeDevice(2, 2, _deviceRate);
		device->supportedRates = {_deviceRate};
		Plugin plugin(device);
		plugin.setHostSamplerate(_hostRate, 0);
		plugin.setBlockSize(128);

		constexpr uint32_t total = 16000;	// indices fit the two data bytes
		std::atomic<bool> done{false};

		std::thread producer([&] {
			for (uint32_t i = 0; i < total; ++i)
			{
				SMidiEvent e(MidiEventSource::Editor, 0xb0, static_cast<uint8_t>(i & 0x7f), static_cast<uint8_t>((i >> 7) & 0x7f));
				if (i % 97 == 0)
					e.sysex = {0xf0, static_cast<uint8_t>(i & 0x7f), 0xf7};
				plugin.addMidiEvent(e);
			}
			done = true;
		});

		std::vector<float> buf(128);
		TAudioOutputs outs{};
		outs[0] = outs[1] = buf.data();
		std::vector<SMidiEvent> midiOut;
		auto drain = [&] {
			plugin.process({buf.data(), buf.data(), nullptr, nullptr}, outs, 128, 0, 0, false);
			plugin.getMidiOut(midiOut);
			// a slow audio thread, so that the producer finds the ring full again and again
			std::this_thread::sleep_for(std::chrono::microseconds(100));
		};
		while (!done)
			drain();
		producer.join();
		// Events added after the loop's last process call are still waiting here, so one more
		// block has to deliver them before the count.
		drain();

		ASSERT_EQ(total, device->receivedMidi.size());
		uint32_t outOfOrder = 0;
		for (uint32_t i = 0; i < total; ++i)
		{
			const auto& e = device->receivedMidi[i];
			// Sysex events carry just the low seven bits of the index, so event 194 is checked as
			// 66. The others give it back in full: 300 is sent as 44 and 2, and 44 | (2 << 7) is
			// 300.
			const uint32_t index = i % 97 == 0 ? e.sysex[1] : (e.b | (e.c << 7));
			if (index != (i % 97 == 0 ? (i & 0x7f) : i))
				++outOfOrder;
		}
		EXPECT_EQ(0u, outOfOrder);
	}

	TEST(PluginThreads, ProducerFloodsTheRingWhileAudioProcessesAtEqualRates)
	{
		floodWhileProcessing(44100, 44100);
	}

	TEST(PluginThreads, ProducerFloodsTheRingWhileAudioProcessesWithResampling)
	{
		floodWhileProcessing(44100, 46875);
	}

	TEST(PluginThreads, SettingsChangeWhileAudioProcesses)
	{
		auto* device = new FakeDevice(2, 2, 46875);
		device->supportedRates = {44100, 46875, 48000};
		Plugin plugin(device);
		plugin.setHostSamplerate(44100, 46875);
		plugin.setBlockSize(256);

		std::atomic<bool> stop{false};
		std::thread settings([&] {
			for (uint32_t i = 0; !stop; ++i)
			{
				plugin.setLatencyBlocks(1 + (i & 3));
				plugin.setPreferredDeviceSamplerate(i & 1 ? 48000.0f : 46875.0f);
				(void)plugin.getLatencyInputToOutput();
				// The very first pass already replaces the original device, so the outer device
				// pointer must not be used once this thread runs.
				if (i % 16 == 0)
					plugin.setDevice(new FakeDevice(2, i % 32 == 0 ? 1 : 2, 46875));
			}
		});

		std::vector<float> buf(256);
		TAudioOutputs outs{};
		outs[0] = outs[1] = buf.data();
		for (int b = 0; b < 300; ++b)
			plugin.process({buf.data(), buf.data(), nullptr, nullptr}, outs, 256, 120, 0, true);
		stop = true;
		settings.join();
		SUCCEED();
	}
}
