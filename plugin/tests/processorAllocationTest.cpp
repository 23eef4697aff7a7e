#include "plugin/tests/support/testProcessor.h"

#include "base/logging.h"
#include "base/tests/support/allocationCounter.h"
#include "base/tests/support/logCapture.h"
#include "synth/tests/support/passThroughDevice.h"

#include <gtest/gtest.h>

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
			info.setBpm(120.0);
			info.setPpqPosition(ppq);
			info.setIsPlaying(true);
			return info;
		}
		double ppq = 0.0;
	};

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
					block.midi.clear();
					for (int e = 0; e < 16; ++e)
						block.midi.addEvent(juce::MidiMessage(e % 2 ? 0x90 : 0xb0, 60 + e, 100), e);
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
}
