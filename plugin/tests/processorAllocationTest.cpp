#include "plugin/tests/support/testProcessor.h"

#include "base/logging.h"
#include "base/tests/support/allocationCounter.h"
#include "base/tests/support/logCapture.h"
#include "synth/tests/support/passThroughDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	// Short MIDI out every block, so that the way back to the host and the controller is exercised
	class ChattyDevice : public synthLib::test::PassThroughDevice
	{
	public:
		using PassThroughDevice::PassThroughDevice;
		void readMidiOut(std::vector<synthLib::SMidiEvent>& _out) override
		{
			_out.emplace_back(synthLib::MidiEventSource::Device, 0xb0, 1, 2);
			_out.emplace_back(synthLib::MidiEventSource::Device, 0x90, 60, 1);
			_out.emplace_back(synthLib::MidiEventSource::Internal, 0xf8);
		}
	};

	struct PlayHead : juce::AudioPlayHead
	{
		juce::Optional<PositionInfo> getPosition() const override
		{
			PositionInfo info;
			info.setBpm(bpm.load());
			info.setPpqPosition(ppq);
			info.setIsPlaying(true);
			return info;
		}
		double ppq = 0.0;
		std::atomic<double> bpm{120.0};
	};

	void addHostMidi(juce::MidiBuffer& _midi)
	{
		_midi.clear();
		for (int e = 0; e < 16; ++e)
			_midi.addEvent(juce::MidiMessage(e % 2 ? 0x90 : 0xb0, 60 + e, 100), e);
	}

	// Once its buffers have grown, an audio block allocates nothing and logs nothing, with short
	// MIDI both ways, the controller's queue filled, the tempo hook and the gain at work.
	TEST(ProcessorAllocation, SteadyStateBlocks)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		TestProcessor processor([] { return new ChattyDevice(48000.0f); });
		PlayHead playHead;
		processor.setPlayHead(&playHead);
		processor.setOutputGain(0.5f);

		for (const int blockSize : {64, 512})
		{
			SCOPED_TRACE(blockSize);
			processor.prepareToPlay(48000.0, blockSize);
			Block block(blockSize, 0.1f);
			auto& controller = processor.getTestController();

			// only the audio block's own allocations count
			uint64_t allocations = 0;
			auto run = [&](const int _blocks, const bool _count)
			{
				for (int b = 0; b < _blocks; ++b)
				{
					addHostMidi(block.midi);
					playHead.ppq += 0.01;
					if (_count)
					{
						const baseLib::test::AllocationCounter counter;
						processor.processBlock(block.buffer, block.midi);
						allocations += counter.count();
					}
					else
					{
						processor.processBlock(block.buffer, block.midi);
					}
					if (b % 3 == 0)
						controller.timerCallback();
				}
			};

			run(300, false);
			baseLib::test::LogCapture log;
			run(500, true);
			EXPECT_EQ(allocations, 0u);
			ASSERT_TRUE(flushLogHandOff());
			EXPECT_TRUE(log.lines().empty()) << log.lines().front();
		}
		processor.setPlayHead(nullptr);
	}

	// Host automation of a parameter before every block, as a host's wrapper calls it, a tempo
	// ramp that changes the whole-number tempo (and so the clock parameter) nearly every block,
	// and host MIDI in: the host's thread allocates nothing for any of them, while the message
	// thread runs the controller's timer beside it.
	TEST(ProcessorAllocation, AutomationTempoRampAndMidiIn)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		TestProcessor processor([] { return new ChattyDevice(48000.0f); });
		PlayHead playHead;
		processor.setPlayHead(&playHead);
		constexpr int blockSize = 256;
		processor.prepareToPlay(48000.0, blockSize);
		auto& controller = processor.getTestController();

		// parameters of several parts and pages, through the host's list
		std::vector<juce::AudioProcessorParameter*> automated;
		const auto& all = processor.getParameters();
		for (int i = 0; i < all.size(); i += 97)
			automated.push_back(all[i]);
		ASSERT_GE(automated.size(), 10u);

		std::atomic<bool> done{false};
		// the host waits for a timer pass every few blocks, so that the controller's queue, which
		// may grow for events, stays within what the first blocks grew it to
		std::atomic<uint64_t> timerPasses{0};
		// while paused the timer makes only the passes granted to it: the queue is two buffers
		// that each pass swaps, and each must have held the events of a whole wait's blocks
		// before the count starts (a machine that holds the timer back does that in the counted
		// blocks otherwise)
		std::mutex timerMutex;
		bool timerPaused = false;
		uint32_t timerGrants = 0;
		uint64_t allocations = 0;
		size_t largest = 0;
		uint32_t sentWhileCounted = 0;
		std::thread host([&]
		{
			Block block(blockSize, 0.1f);
			auto run = [&](const int _blocks, const bool _count, const bool _waitForTimer = true)
			{
				for (int b = 0; b < _blocks; ++b)
				{
					addHostMidi(block.midi);
					playHead.ppq += 0.01;
					// 64 to 190 bpm and back, 0.7 bpm per block
					const double phase = std::fmod(b * 0.7, 252.0);
					playHead.bpm = 64.0 + (phase < 126.0 ? phase : 252.0 - phase);
					auto* param = automated[static_cast<size_t>(b) % automated.size()];
					const float value = static_cast<float>((b * 37) % 128) / 127.0f;

					std::optional<baseLib::test::AllocationCounter> counter;
					if (_count)
						counter.emplace();
					param->setValue(value);
					param->sendValueChangedMessageToListeners(value);
					processor.processBlock(block.buffer, block.midi);
					if (counter)
					{
						allocations += counter->count();
						largest = std::max(largest, counter->largest());
					}
					counter.reset();

					if (_waitForTimer && b % 4 == 3)
					{
						// two passes: the first may have begun before these blocks queued their
						// events, the second begins after them and takes them all
						const auto seen = timerPasses.load();
						const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
						while (timerPasses.load() < seen + 2 && std::chrono::steady_clock::now() < until)
							std::this_thread::yield();
					}
				}
			};
			for (int buffer = 0; buffer < 2; ++buffer)
			{
				{
					const std::lock_guard lock(timerMutex);
					timerPaused = true;
				}
				run(4, false, false);
				uint64_t seen;
				{
					const std::lock_guard lock(timerMutex);
					seen = timerPasses.load();
					timerGrants = 1;
				}
				const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
				while (timerPasses.load() < seen + 1 && std::chrono::steady_clock::now() < until)
					std::this_thread::yield();
			}
			{
				const std::lock_guard lock(timerMutex);
				timerPaused = false;
			}
			run(600, false);
			const auto sentBefore = controller.sentParameterChanges.load();
			run(600, true);
			sentWhileCounted = controller.sentParameterChanges.load() - sentBefore;
			done = true;
		});
		while (!done)
		{
			{
				const std::lock_guard lock(timerMutex);
				if (!timerPaused || timerGrants > 0)
				{
					if (timerPaused)
						--timerGrants;
					controller.timerCallback();
					++timerPasses;
				}
			}
			std::this_thread::yield();
		}
		host.join();
		controller.timerCallback();

		EXPECT_EQ(allocations, 0u) << "the largest of " << largest << " bytes";
		EXPECT_GT(sentWhileCounted, 600u) << "automation and tempo both reached the device";
		processor.setPlayHead(nullptr);
	}
}
