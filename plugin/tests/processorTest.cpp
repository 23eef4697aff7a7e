#include "plugin/dummyDevice.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/logging.h"
#include "base/tests/support/logCapture.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;
	using synthLib::test::FakeDevice;

	// Tests call create() before touching the processor or the device, as both are null until
	// then. It may be called again within a test to start from a fresh processor.
	class ProcessorTest : public ::testing::Test
	{
	protected:
		void create(const bool _isSynth = true, std::function<void(FakeDevice&)> _setup = {})
		{
			// The factory holds its own copy of _setup because the processor calls it again on a
			// reboot; each device it makes is set up alike and becomes the one that device points
			// to.
			processor = std::make_unique<TestProcessor>([this, _setup]
			{
				auto* d = new FakeDevice();
				if (_setup)
					_setup(*d);
				device = d;
				return d;
			}, _isSynth);
			// The block size of 512 prepared here is the base of the latency figures in tests that
			// don't prepare again.
			processor->prepareToPlay(44100.0, 512);
		}

		void process(Block& _block) { processor->processBlock(_block.buffer, _block.midi); }

		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		// Points to the newest device from the factory and doesn't own it. A reboot or another
		// create() makes older copies of this pointer useless for anything but comparing.
		FakeDevice* device = nullptr;
		std::unique_ptr<TestProcessor> processor;
	};

	std::vector<uint8_t> bytes(std::initializer_list<int> _b)
	{
		std::vector<uint8_t> v;
		for (const int b : _b)
			v.push_back(static_cast<uint8_t>(b));
		return v;
	}

	// An empty expectSysex marks a short message, and a, b and c are then compared instead.
	struct HostEventCase
	{
		const char* name;
		std::vector<uint8_t> hostBytes;
		std::vector<uint8_t> expectSysex;
		uint8_t a, b, c;
		bool reachesController;
	};

	TEST_F(ProcessorTest, HostEventsReachDeviceAndControllerQueue)
	{
		const std::vector<HostEventCase> cases = {
			{"double F0 is cut", bytes({0xf0, 0xf0, 0x43, 0x10, 0xf7}), bytes({0xf0, 0x43, 0x10, 0xf7}), 0, 0, 0, false},
			{"double F7 is cut", bytes({0xf0, 0x43, 0x10, 0xf7, 0xf7}), bytes({0xf0, 0x43, 0x10, 0xf7}), 0, 0, 0, false},
			{"one-byte clock", bytes({0xf8}), {}, 0xf8, 0, 0, false},
			{"program change", bytes({0xc3, 0x05}), {}, 0xc3, 5, 0, false},
			{"note on only to the device", bytes({0x91, 60, 100}), {}, 0x91, 60, 100, false},
			{"control change to both", bytes({0xb2, 7, 99}), {}, 0xb2, 7, 99, true},
			{"poly pressure to both", bytes({0xa0, 60, 10}), {}, 0xa0, 60, 10, true},
		};

		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.name);
			// A new processor for each case, so that the device's received list and the
			// controller's count start from zero.
			create();
			auto& controller = processor->getTestController();

			Block block(64);
			block.midi.addEvent(tc.hostBytes.data(), static_cast<int>(tc.hostBytes.size()), 17);
			process(block);
			// The host's events are taken out of the buffer. Otherwise they would go back to the
			// host as if the plugin had produced them.
			EXPECT_TRUE(block.midi.isEmpty());

			ASSERT_EQ(device->receivedMidi.size(), 1u);
			const auto& ev = device->receivedMidi.front();
			// The event keeps its sample position, 17 in a block of 64, and is marked as coming
			// from the host.
			EXPECT_EQ(ev.source, synthLib::MidiEventSource::Host);
			EXPECT_EQ(ev.offset, 17u);
			EXPECT_EQ(ev.sysex, tc.expectSysex);
			if (tc.expectSysex.empty())
			{
				EXPECT_EQ(ev.a, tc.a);
				EXPECT_EQ(ev.b, tc.b);
				EXPECT_EQ(ev.c, tc.c);
			}

			// The audio block only queues events for the controller; they are parsed in this call.
			// Notes, program changes, clock and the sysex cases must not show up in the count.
			controller.timerCallback();
			EXPECT_EQ(controller.parsedControllers.load(), tc.reachesController ? 1u : 0u);
		}
	}

	TEST_F(ProcessorTest, DeviceOutputGoesToControllerAndOnlyForeignSourcesToHost)
	{
		create();
		using S = synthLib::MidiEventSource;
		// Six events with the sysex added below. The host gets the four from the device; those
		// marked Editor and Internal are held back from it.
		device->pendingMidiOut = {
			synthLib::SMidiEvent(S::Device, 0x90, 60, 100, 30),
			synthLib::SMidiEvent(S::Editor, 0xb0, 1, 2),
			synthLib::SMidiEvent(S::Internal, 0xf8),
			synthLib::SMidiEvent(S::Device, 0xc1, 4, 77),
			synthLib::SMidiEvent(S::Device, 0xf8, 1, 2),
		};
		synthLib::SMidiEvent sysex(S::Device);
		sysex.sysex = bytes({0xf0, 0x00, 0x20, 0x33, 0xf7});
		device->pendingMidiOut.push_back(sysex);

		Block block(32);
		process(block);

		std::vector<std::vector<uint8_t>> host;
		for (const auto m : block.midi)
		{
			// Output events are placed at the start of the block whatever offset they carry, such
			// as the 30 of the first note.
			EXPECT_EQ(m.samplePosition, 0);
			host.emplace_back(m.data, m.data + m.numBytes);
		}
		// Length follows the status byte: the program change loses its third byte 77 and becomes
		// two bytes, and the clock drops 1 and 2 and becomes one.
		const std::vector<std::vector<uint8_t>> expected = {bytes({0x90, 60, 100}), bytes({0xc1, 4}), bytes({0xf8}), bytes({0xf0, 0x00, 0x20, 0x33, 0xf7})};
		EXPECT_EQ(host, expected);

		auto& controller = processor->getTestController();
		controller.timerCallback();
		// The controller sees all six, including the two that the host doesn't get.
		EXPECT_EQ(controller.parsed.size(), 6u);
	}

	TEST_F(ProcessorTest, OutputGain)
	{
		create();
		Block unity(16, 0.25f);
		process(unity);
		// exactly the device's samples at a gain of 1: input + channel * 1000 + running count
		for (int i = 0; i < 16; ++i)
		{
			// Compared exactly and not approximately, because a gain of 1 must leave the samples
			// bit for bit as the device wrote them.
			EXPECT_EQ(unity.buffer.getSample(0, i), 0.25f + static_cast<float>(i));
			EXPECT_EQ(unity.buffer.getSample(1, i), 0.25f + 1000.0f + static_cast<float>(i));
		}

		processor->setOutputGain(0.5f);
		Block half(16, 0.0f);
		process(half);
		// The device's running count stands at 16 after the first block, so with silent input the
		// right channel starts at 1016, halved to 508.
		EXPECT_FLOAT_EQ(half.buffer.getSample(1, 0), (1000.0f + 16.0f) * 0.5f);
	}

	TEST_F(ProcessorTest, TempoHookOnlyWithHostTempo)
	{
		create();
		struct PlayHead : juce::AudioPlayHead
		{
			juce::Optional<PositionInfo> getPosition() const override
			{
				PositionInfo info;
				info.setBpm(140.0);
				info.setPpqPosition(2.0);
				info.setIsPlaying(true);
				return info;
			}
		} playHead;

		Block block(32);
		process(block);
		// Without a play head there is no tempo to pass on, so the hook's value stays at its
		// initial 0.
		EXPECT_EQ(processor->lastTempo.load(), 0.0f);

		processor->setPlayHead(&playHead);
		process(block);
		EXPECT_EQ(processor->lastTempo.load(), 140.0f);
		// The clock parameter holds the tempo less 63, so 140 bpm is stored as 77.
		EXPECT_EQ(processor->getController().getParameter("Clock Tempo", 0)->getUnnormalizedValue(), 140 - 63);
		// The play head is local to this test while the processor belongs to the fixture, so it is
		// detached before it goes out of scope.
		processor->setPlayHead(nullptr);
	}

	// blockSize is what each call delivers and announcedBlockSize what prepareToPlay is told; a
	// case may deliver more than it announced.
	struct BypassCase
	{
		const char* name;
		uint32_t latencyBlocks;
		int blockSize;
		int announcedBlockSize;
	};

	TEST_F(ProcessorTest, BypassedEffectIsInputDelayedByReportedLatency)
	{
		const std::vector<BypassCase> cases = {
			{"no latency", 0, 64, 64},
			{"one block", 1, 64, 64},
			{"four blocks of 512", 4, 512, 512},
			{"block above the announced size", 2, 40000, 8192},
			{"latency plus block above 32768", 4, 16384, 16384},
		};

		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.name);
			// With the device's own input latency at 0, the reported figure is the block count
			// times the announced size, for example 2 * 8192 = 16384.
			create(false, [](FakeDevice& _d) { _d.latencyInputToOutput = 0; });
			processor->setLatencyBlocks(tc.latencyBlocks);
			processor->prepareToPlay(44100.0, tc.announcedBlockSize);
			const auto latency = processor->getReportedLatency();
			EXPECT_EQ(latency, tc.latencyBlocks * static_cast<uint32_t>(tc.announcedBlockSize));
			// The delay line has to hold the delayed samples and a whole announced block on top:
			// 65536 + 16384 = 81920 in the last case.
			EXPECT_GE(processor->getBypassBuffer().getLineSize(), latency + static_cast<uint32_t>(tc.announcedBlockSize));

			uint64_t n = 0;
			for (int b = 0; b < 3; ++b)
			{
				Block block(tc.blockSize);
				for (int i = 0; i < tc.blockSize; ++i)
				{
					// The ramp starts at 1, so a 0 in the output can only be silence from the
					// delay line. The right channel is negated to reveal swapped or shared
					// channels.
					block.buffer.setSample(0, i, static_cast<float>(n + i + 1));
					block.buffer.setSample(1, i, -static_cast<float>(n + i + 1));
				}
				processor->processBlockBypassed(block.buffer, block.midi);
				for (int i = 0; i < tc.blockSize; ++i)
				{
					// Signed, because the first samples lie before the start of the input. With a
					// latency of 64, the first sample of the second block gives t = 0 and must be
					// 1, the first sample put in.
					const auto t = static_cast<int64_t>(n + i) - latency;
					const float expected = t < 0 ? 0.0f : static_cast<float>(t + 1);
					ASSERT_EQ(block.buffer.getSample(0, i), expected) << "block " << b << " sample " << i;
					ASSERT_EQ(block.buffer.getSample(1, i), -expected) << "block " << b << " sample " << i;
				}
				n += static_cast<uint64_t>(tc.blockSize);
			}
		}
	}

	TEST_F(ProcessorTest, BypassLatencyGrowthInsertsZeros)
	{
		create(false);
		processor->setLatencyBlocks(1);
		processor->prepareToPlay(44100.0, 8);
		ASSERT_EQ(processor->getReportedLatency(), 8u);

		// These eight ones stay in the delay line while the latency is 8; the block itself comes
		// back silent.
		Block first(8, 1.0f);
		processor->processBlockBypassed(first.buffer, first.midi);

		// latency 16: eight zeros go in after the samples already delayed
		processor->setLatencyBlocks(2);
		ASSERT_EQ(processor->getReportedLatency(), 16u);
		// Blocks of 2, 3, 4 and 5 go in. Out come the waiting ones, the eight inserted zeros, then
		// 2 and 3, now 16 samples late. Samples already delayed are neither dropped nor repeated.
		const std::vector<float> expected = {1.0f, 0.0f, 2.0f, 3.0f};
		for (size_t b = 0; b < expected.size(); ++b)
		{
			Block block(8, static_cast<float>(b + 2));
			processor->processBlockBypassed(block.buffer, block.midi);
			for (int i = 0; i < 8; ++i)
				ASSERT_EQ(block.buffer.getSample(0, i), expected[b]) << "block " << b;
		}
	}

	TEST_F(ProcessorTest, BypassedInstrumentIsSilent)
	{
		create(true);
		Block block(64, 0.5f);
		processor->processBlockBypassed(block.buffer, block.midi);
		// An instrument's input must not leak through in bypass, so the 0.5 in the buffer is
		// overwritten with silence.
		EXPECT_EQ(block.buffer.getMagnitude(0, 64), 0.0f);
	}

	TEST_F(ProcessorTest, LatencyFollowsBlocksAndKind)
	{
		create(true, [](FakeDevice& _d) { _d.latencyMidiToOutput = 10; _d.latencyInputToOutput = 20; });
		// An instrument reports the MIDI-to-output latency of 10 on top of one block by default;
		// the effect created below reports the input-to-output latency of 20 instead.
		EXPECT_EQ(processor->getReportedLatency(), 512u + 10u);
		EXPECT_EQ(processor->getLatencySamples(), 522);
		// One block is already set, so the call returns false for no change. Three blocks give
		// 1536 + 10 = 1546 samples.
		EXPECT_FALSE(processor->setLatencyBlocks(1));
		EXPECT_TRUE(processor->setLatencyBlocks(3));
		EXPECT_EQ(processor->getLatencySamples(), 3 * 512 + 10);
		// The device is told only the share that comes from buffering, without its own 10 samples.
		EXPECT_EQ(device->getExtraLatencySamples(), 3u * 512u);

		create(false, [](FakeDevice& _d) { _d.latencyMidiToOutput = 10; _d.latencyInputToOutput = 20; });
		EXPECT_EQ(processor->getLatencySamples(), 512 + 20);
	}

	TEST_F(ProcessorTest, DummyDeviceAnswers)
	{
		DummyDevice d;
		EXPECT_EQ(d.getLatencyMidiToOutput(), 0u);
		EXPECT_EQ(d.getLatencyInputToOutput(), 0u);
		EXPECT_EQ(d.getSupportedSamplerates(), std::vector<float>{44100.0f});
		EXPECT_EQ(d.getPreferredSamplerates(), std::vector<float>{44100.0f});
		EXPECT_EQ(d.getSamplerate(), 44100.0f);
		EXPECT_TRUE(d.setSamplerate(44100.0f));
		EXPECT_FALSE(d.setSamplerate(48000.0f));
		EXPECT_FALSE(d.isValid());
		std::vector<uint8_t> state;
		EXPECT_FALSE(d.getState(state, synthLib::StateType::Global));
		EXPECT_TRUE(state.empty());
		EXPECT_FALSE(d.setState({1}, synthLib::StateType::Global));
		EXPECT_FALSE(d.setStateFromLegacyData({1}));
		EXPECT_EQ(d.getChannelCountIn(), 2u);
		EXPECT_EQ(d.getChannelCountOut(), 2u);
		EXPECT_FALSE(d.setDspClockPercent(50));
		// The refused 50 percent leaves the clock at 100.
		EXPECT_EQ(d.getDspClockPercent(), 100u);
		EXPECT_EQ(d.getDspClockHz(), 100000000u);
		std::vector<synthLib::SMidiEvent> out;
		EXPECT_FALSE(d.sendMidi(synthLib::SMidiEvent(synthLib::MidiEventSource::Host, 0x90), out));
		d.readMidiOut(out);
		EXPECT_TRUE(out.empty());
	}

	// A null logText means that the log isn't checked for that case.
	struct DeviceFailureCase
	{
		const char* name;
		std::function<synthLib::Device*()> factory;
		bool expectDummy;
		const char* logText;
	};

	TEST_F(ProcessorTest, DeviceFailuresLeaveARunningPlugin)
	{
		// A factory that throws or returns null ends with the dummy device. A device that was
		// created but is invalid stays in place and is merely not processed.
		const std::vector<DeviceFailureCase> cases = {
			{"missing firmware", [] () -> synthLib::Device* { throw synthLib::DeviceException(synthLib::DeviceError::FirmwareMissing); }, true, "Failed to create device: The firmware file for this device is missing."},
			{"invalid device", [] () -> synthLib::Device* { auto* d = new FakeDevice(); d->valid = false; return d; }, false, "Failed to create device: Device initialization failed"},
			{"no device at all", [] () -> synthLib::Device* { return nullptr; }, true, nullptr},
		};

		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.name);
			baseLib::test::LogCapture log;
			TestProcessor p(tc.factory);
			// Log lines are handed off before they reach the capture, so they have to be flushed
			// before the text is searched for.
			ASSERT_TRUE(flushLogHandOff());
			if (tc.logText)
			{
				EXPECT_TRUE(log.contains(tc.logText));
			}
			EXPECT_EQ(dynamic_cast<DummyDevice*>(p.getDevice()) != nullptr, tc.expectDummy);

			p.prepareToPlay(48000.0, 128);
			Block block(128, 0.75f);
			p.processBlock(block.buffer, block.midi);
			// an invalid device is never processed: the host's samples stay as they were
			EXPECT_EQ(block.buffer.getSample(0, 5), 0.75f);
			// headless: no box is ever scheduled
			pumpMessages(std::chrono::milliseconds(20));
		}
		EXPECT_TRUE(notifications.get().empty());
	}

	TEST_F(ProcessorTest, RebootReplacesDeviceAndKeepsOldOnFailure)
	{
		create();
		auto* first = device;
		EXPECT_TRUE(processor->rebootDevice());
		EXPECT_NE(processor->getDevice(), first);
		EXPECT_EQ(processor->getDevice(), device);

		auto* current = processor->getDevice();
		// Replaces the factory after construction, so that only the reboot fails. The processor
		// must then keep the device it has instead of falling back to the dummy.
		processor->m_factory = [] () -> synthLib::Device* { throw synthLib::DeviceException(synthLib::DeviceError::Unknown, "boom"); };
		EXPECT_FALSE(processor->rebootDevice());
		EXPECT_EQ(processor->getDevice(), current);
	}

	TEST_F(ProcessorTest, ClockAndRatesGoThroughTheDevice)
	{
		// Both rates are made available up front, so that switching to 48000 is a request the
		// device can accept.
		create(true, [](FakeDevice& _d) { _d.supportedRates = {44100.0f, 48000.0f}; });
		EXPECT_TRUE(processor->setDspClockPercent(150));
		EXPECT_EQ(processor->getDspClockPercent(), 150u);
		EXPECT_EQ(processor->getSupportedDeviceSamplerates(), (std::vector<float>{44100.0f, 48000.0f}));
		EXPECT_TRUE(processor->setPreferredDeviceSamplerate(48000.0f));
		EXPECT_EQ(device->getSamplerate(), 48000.0f);
		EXPECT_EQ(processor->getPreferredDeviceSamplerate(), 48000.0f);
	}

	TEST_F(ProcessorTest, FindResourceMatchesFileNamesExactly)
	{
		create();
		EXPECT_TRUE(processor->findResource("parameterDescriptions_TI.json"));
		// Differs from the resource's name only in case, which is enough for no match.
		EXPECT_FALSE(processor->findResource("parameterdescriptions_ti.json"));
		EXPECT_FALSE(processor->findResource("missing.json"));
	}

	TEST_F(ProcessorTest, HooksAndFirmwareFolder)
	{
		create();
		EXPECT_EQ(processor->getName(), juce::String(g_testPluginName));
		EXPECT_EQ(processor->getNumPrograms(), 1);
		EXPECT_EQ(processor->getProgramName(0), juce::String("default"));
		EXPECT_EQ(processor->getTailLengthSeconds(), 0.0);
		const auto folder = processor->getFirmwareFolder();
		EXPECT_NE(folder.find(std::string(g_testVendor) + "/" + g_testPluginName + "/roms/"), std::string::npos);
		// The folder ends with a slash, so a file name can be appended directly.
		EXPECT_EQ(folder.back(), '/');

		juce::AudioProcessor::BusesLayout mono;
		mono.inputBuses.add(juce::AudioChannelSet::mono());
		mono.outputBuses.add(juce::AudioChannelSet::stereo());
		// Mono in with stereo out is refused, while stereo on both sides is accepted.
		EXPECT_FALSE(processor->isBusesLayoutSupported(mono));
		juce::AudioProcessor::BusesLayout stereo;
		stereo.inputBuses.add(juce::AudioChannelSet::stereo());
		stereo.outputBuses.add(juce::AudioChannelSet::stereo());
		EXPECT_TRUE(processor->isBusesLayoutSupported(stereo));
	}
}
