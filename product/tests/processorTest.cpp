/*
 * Tests the processor as a host sees it: identity, settings, tempo, ROM selection, saved state,
 * and what happens when firmware is missing, refused or stalls. Most tests use a recording device,
 * so device creation and outgoing sysex can be counted without running firmware; passing a null
 * factory instead takes the product's own path to a device. State is checked by reading the saved
 * chunks back and by loading them into a second processor. Log lines and message boxes arrive
 * asynchronously, so the tests flush or pump before looking at them.
 */
#include "product/tests/support/productTestSupport.h"
#include "product/resources.h"

#include "editor/settings.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/tests/support/logCapture.h"
#include "base/logging.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"
#include "synth/deviceException.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
	using namespace virus;
	using namespace virus::test;
	using virusLib::DeviceModel;

	// Counts what the host is told about parameter values
	struct HostListener : juce::AudioProcessorListener
	{
		void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
		void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& _d) override { programChanges += _d.programChanged ? 1 : 0; }
		int changes = 0;
		int programChanges = 0;
	};

	// Walks the saved state and returns the chunk ids in stored order, so a test can compare the
	// layout without knowing the contents. Data that ends in the middle of a chunk stops the walk,
	// and the ids read so far are kept.
	std::vector<std::string> chunkIds(const std::vector<uint8_t>& _custom)
	{
		std::vector<std::string> ids;
		baseLib::BinaryStream s(_custom);
		while (!s.eof())
		{
			baseLib::Chunk chunk;
			try
			{
				chunk.read(s);
			}
			catch (const std::range_error&)
			{
				break;
			}
			ids.emplace_back(chunk.id.data());
		}
		return ids;
	}

	// Builds a "ROM " chunk by hand, so that versions the processor does not write itself can be
	// loaded. The inner scope ends the ChunkWriter before toVector copies the bytes out.
	std::vector<uint8_t> romChunk(const uint32_t _version, const DeviceModel _model, const std::string& _name)
	{
		baseLib::BinaryStream s;
		{
			baseLib::ChunkWriter cw(s, "ROM ", _version);
			// Version 1 has no model byte, just the name, so _model has no effect there.
			if (_version != 1)
				s.write(static_cast<uint8_t>(_model));
			s.write(_name);
		}
		std::vector<uint8_t> bytes;
		s.toVector(bytes);
		return bytes;
	}

	// Test bodies create their processors as locals. Those are destroyed before the fixture's
	// members, so JUCE and the notification recorder outlive them.
	class ProcessorTest : public ::testing::Test
	{
	protected:
		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
	};

	TEST_F(ProcessorTest, Identity)
	{
		auto p = makeRecordingProcessor();
		EXPECT_EQ(p->getName(), "QuorvelFX");
		EXPECT_EQ(p->getProperties().vendor, "Veltrane");
		EXPECT_FALSE(p->getProperties().isSynth);
		EXPECT_TRUE(p->acceptsMidi());
		EXPECT_TRUE(p->producesMidi());
		EXPECT_FALSE(p->isMidiEffect());
		EXPECT_TRUE(p->hasEditor());
		ASSERT_EQ(p->getBusCount(true), 1);
		ASSERT_EQ(p->getBusCount(false), 1);
		EXPECT_EQ(p->getBus(true, 0)->getName(), "Input");
		EXPECT_EQ(p->getBus(false, 0)->getName(), "Output");
		EXPECT_EQ(p->getBus(true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
		EXPECT_TRUE(p->findResource("parameterDescriptions_TI.json").has_value());
		EXPECT_FALSE(p->findResource("parameterDescriptions_C.json").has_value());
		EXPECT_TRUE(p->findResource("VirusTI_Vosmir.json").has_value());
		// Starts at -1 to show that a failed lookup sets the size to 0. The raw lookup wants the
		// name with an underscore in place of the dot, while findResource above takes the real
		// file name.
		int size = -1;
		EXPECT_EQ(virus::getEmbeddedResource("parameterDescriptions_TI.json", size), nullptr);
		EXPECT_EQ(size, 0);
		EXPECT_NE(virus::getEmbeddedResource("parameterDescriptions_TI_json", size), nullptr);
		EXPECT_GT(size, 0);
		EXPECT_NE(p->getClockTempoParam(), VirusProcessor::InvalidParameter);
	}

	TEST_F(ProcessorTest, SettingsFileLivesInTheXdgConfigFolder)
	{
		auto p = makeRecordingProcessor();
		// XDG_CONFIG_HOME has to be set by now, since a std::string cannot be built from a null
		// pointer; usePrivateHome sets it.
		const std::string expected = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Corvenix_Quorvel/Corvenix_Quorvel.settings";
		EXPECT_EQ(p->getConfig().getFile().getFullPathName().toStdString(), expected);
	}

	TEST_F(ProcessorTest, TempoSetsClockTempoWithoutTellingTheHost)
	{
		auto p = makeRecordingProcessor();
		auto* tempo = p->controller().getParameter(p->getClockTempoParam(), 0);
		ASSERT_NE(tempo, nullptr);
		// the device has reported a value: later changes are sent
		tempo->setValueFromSynth(30, pluginLib::Parameter::Origin::PresetChange);

		// Added after the value from the synth, so that changes counts just what updateTempo
		// causes.
		HostListener host;
		p->addListener(&host);

		struct Case { float bpm; int expected; };
		// The clock value is the tempo minus 63, cut to a whole number and held within 0 to 127:
		// 120 gives 57, 190 gives 127, and 63.9 gives 0 where rounding would give 1. Zero,
		// negative, huge and NaN tempos must also land in the range.
		const Case cases[] = {{63.9f, 0}, {64.0f, 1}, {120.0f, 57}, {190.0f, 127}, {250.0f, 127}, {0.0f, 0}, {-5.0f, 0}, {1.0e12f, 127}, {NAN, 0}};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.bpm);
			EXPECT_EQ(VirusProcessor::tempoToClockValue(c.bpm), c.expected);
			p->updateTempo(c.bpm);
			EXPECT_EQ(tempo->getUnnormalizedValue(), c.expected);
			EXPECT_EQ(tempo->getChangeOrigin(), pluginLib::Parameter::Origin::HostAutomation);
		}
		EXPECT_EQ(host.changes, 0);

		// the value went to the device; an unchanged tempo sends nothing more
		p->runBlock();
		auto sent = p->lastDevice->takeSysex();
		EXPECT_GE(countParameterChanges(sent), 1u);
		// The loop ended on 0, so 120 is a real change to 57, and its message is taken and
		// dropped. 120.5 is 57 again, so the last block must carry no parameter change.
		p->updateTempo(120.0f);
		p->runBlock();
		p->lastDevice->takeSysex();
		p->updateTempo(120.5f);
		p->runBlock();
		EXPECT_EQ(countParameterChanges(p->lastDevice->takeSysex()), 0u);
		// host is declared after p and so is destroyed first; the processor must not keep a
		// pointer to it.
		p->removeListener(&host);
	}

	TEST_F(ProcessorTest, NoFirmware)
	{
		// Created before the processor, so that messages logged during construction are captured
		// too.
		baseLib::test::LogCapture log;
		TestProcessor p({}, nullptr);
		// A non-null marker that is never dereferenced. It becomes null only if the listener is
		// called on registration, with no ROM to report.
		const virusLib::ROMFile* fired = reinterpret_cast<const virusLib::ROMFile*>(1);
		VirusProcessor::RomChangedListener l(p.evRomChanged, [&](const virusLib::ROMFile* _rom) { fired = _rom; });
		EXPECT_EQ(fired, nullptr);
		EXPECT_TRUE(p.getRoms().empty());
		EXPECT_EQ(p.getSelectedRom(), nullptr);
		ASSERT_NE(p.getDevice(), nullptr);
		EXPECT_FALSE(p.getDevice()->isValid());
		try
		{
			// The call is expected to throw; the delete just keeps a wrongly returned device from
			// leaking.
			delete p.createDevice();
			FAIL() << "no exception";
		}
		catch (const synthLib::DeviceException& e)
		{
			EXPECT_EQ(e.getErrorCode(), synthLib::DeviceError::FirmwareMissing);
			EXPECT_STREQ(e.what(), "A Virus TI firmware (.bin) is required, but was not found.");
		}
		// Log lines are handed off before they are written, so they must be flushed before the
		// capture is searched.
		ASSERT_TRUE(flushLogHandOff());
		EXPECT_TRUE(log.contains("Failed to create device: A Virus TI firmware (.bin) is required, but was not found."));

		std::vector<uint8_t> custom;
		p.saveCustomData(custom);
		const auto ids = chunkIds(custom);
		// With no ROM selected the state must hold no "ROM " chunk at all, not an empty one.
		EXPECT_EQ(std::count(ids.begin(), ids.end(), "ROM "), 0);
		// audio passes through the silent device untouched
		juce::AudioBuffer<float> buffer(2, 64);
		for (int c = 0; c < 2; ++c)
			juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, 64);
		juce::MidiBuffer midi;
		p.prepareToPlay(44100.0, 64);
		p.processBlock(buffer, midi);
		EXPECT_FLOAT_EQ(buffer.getSample(0, 10), 0.25f);
	}

	TEST_F(ProcessorTest, SetSelectedRom)
	{
		auto p = makeRecordingProcessor();
		ASSERT_EQ(p->getRoms().size(), 2u);
		EXPECT_EQ(p->createdDevices, 1u);
		const virusLib::ROMFile* fired = nullptr;
		int fires = 0;
		// Registering already calls the listener once with the current ROM. Together with the one
		// successful switch below, that makes the two fires expected at the end.
		VirusProcessor::RomChangedListener l(p->evRomChanged, [&](const virusLib::ROMFile* _rom) { fired = _rom; ++fires; });
		EXPECT_EQ(fired, &p->getRoms()[0]);

		// Selecting the current index succeeds without building a new device. Index 2 is past the
		// two entries, so it is refused and the selection stays.
		EXPECT_TRUE(p->setSelectedRom(0));
		EXPECT_EQ(p->createdDevices, 1u);
		EXPECT_FALSE(p->setSelectedRom(2));
		EXPECT_EQ(p->getSelectedRomIndex(), 0u);

		EXPECT_TRUE(p->setSelectedRom(1));
		EXPECT_EQ(p->createdDevices, 2u);
		EXPECT_EQ(p->getDevice(), p->lastDevice);
		EXPECT_EQ(fired, &p->getRoms()[1]);
		EXPECT_EQ(fires, 2);
		EXPECT_EQ(p->controller().getPartCount(), 4);
		// the selection change asks for the banks again
		p->runBlock();
		const auto sent = p->lastDevice->takeSysex();
		// Bank requests are recognised by their shape, nine bytes with 0x32 at index 6, so other
		// traffic in the same block is not counted.
		EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& _s) { return _s.size() == 9 && _s[6] == 0x32; }), 52);
	}

	TEST_F(ProcessorTest, SetSelectedRomKeepsTheOldDeviceWhenTheNewOneFails)
	{
		std::vector<virusLib::ROMFile> roms{makeRom(DeviceModel::VI2, "/r/a.bin"), makeRom(DeviceModel::Ruro, "/r/a.bin")};
		// The factory works for the VI2 entry chosen at construction and throws for Ruro, so the
		// failure happens during the switch and not at startup.
		TestProcessor p(std::move(roms), [](const virusLib::ROMFile* _rom) -> synthLib::Device*
		{
			if (_rom->getModel() == DeviceModel::Ruro)
				throw synthLib::DeviceException(synthLib::DeviceError::Unknown, "boot failed");
			return new RecordingDevice();
		});
		// Kept from before the switch: after the failure the index and the device must both be the
		// old ones, which shows that the new device is created before the old one is given up.
		auto* device = p.getDevice();
		baseLib::test::LogCapture log;
		EXPECT_FALSE(p.setSelectedRom(1));
		EXPECT_EQ(p.getSelectedRomIndex(), 0u);
		EXPECT_EQ(p.getDevice(), device);
		ASSERT_TRUE(flushLogHandOff());
		EXPECT_TRUE(log.contains("Failed to create device:\n\nboot failed\n\nWill continue using old ROM"));
	}

	TEST_F(ProcessorTest, RomChunk)
	{
		struct Case { const char* what; std::vector<uint8_t> chunk; uint32_t expected; };
		// A chunk selects a ROM when both its model and its file name match an entry. Index 0 is
		// also the starting selection, so the cases expecting 0 show that the chunk did not move
		// it.
		const Case cases[] = {
			{"version 2, Ruro entry of the file", romChunk(2, DeviceModel::Ruro, "virus_ti.bin"), 1},
			{"version 2, VI2 entry", romChunk(2, DeviceModel::VI2, "virus_ti.bin"), 0},
			{"version 1 means model C", romChunk(1, DeviceModel::C, "virus_ti.bin"), 0},
			{"version 3 is skipped", romChunk(3, DeviceModel::Ruro, "virus_ti.bin"), 0},
			{"a file not in the list", romChunk(2, DeviceModel::Ruro, "other.bin"), 0},
			{"folder names do not count", romChunk(2, DeviceModel::Ruro, "/roms/virus_ti.bin"), 0},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.what);
			// A new processor for each case, because a selection made by one chunk would carry
			// over to the next.
			auto p = makeRecordingProcessor();
			p->loadCustomData(c.chunk);
			EXPECT_EQ(p->getSelectedRomIndex(), c.expected);
		}
	}

	TEST_F(ProcessorTest, ChunkOrderAndRoundTrip)
	{
		auto p = makeRecordingProcessor();
		// Moves the ROM, a parameter link and the sample rate away from their starting state, so
		// that the saved chunks have something to restore.
		ASSERT_TRUE(p->setSelectedRom(1));
		ASSERT_TRUE(p->controller().getParameterLinks().linkRegion("oscA", 0, 1, false));
		p->setPreferredDeviceSamplerate(48000.0f);

		std::vector<uint8_t> custom;
		p->saveCustomData(custom);
		const std::vector<std::string> expected{"ROM ", "MIDI", "GAIN", "DSSR", "mpIO", "PLNK"};
		EXPECT_EQ(chunkIds(custom), expected);

		// "ROM " first: model byte, then the file name without its folder
		baseLib::BinaryStream s(custom);
		baseLib::Chunk rom;
		ASSERT_TRUE(rom.read(s));
		EXPECT_EQ(rom.version, 2u);
		EXPECT_EQ(rom.data.read<uint8_t>(), static_cast<uint8_t>(DeviceModel::Ruro));
		EXPECT_EQ(rom.data.read<std::string>(), "virus_ti.bin");

		auto q = makeRecordingProcessor();
		EXPECT_TRUE(q->loadCustomData(custom));
		EXPECT_EQ(q->getSelectedRomIndex(), 1u);
		EXPECT_TRUE(q->controller().getParameterLinks().isRegionLinked("oscA", 0, 1));
		std::vector<uint8_t> again;
		q->saveCustomData(again);
		// Saving the restored processor must give the same bytes, which also covers chunks that
		// are not looked at one by one above.
		EXPECT_EQ(again, custom);
	}

	class LatencySettingTest : public ProcessorTest
	{
	protected:
		// Writes the settings file that the next processor will read, so it has to run before that
		// processor is built. The ASSERT ends just this function when saving fails; the calling
		// test goes on.
		static void storeLatency(const juce::String& _value)
		{
			juce::PropertiesFile file(jucePluginEditorLib::settings::getSettingsFile(QuorvelProcessor::createConfigOptions()), QuorvelProcessor::createConfigOptions());
			file.setValue(jucePluginEditorLib::settings::g_latencyBlocks, _value);
			ASSERT_TRUE(file.save());
		}
	};

	TEST_F(LatencySettingTest, StoredValueIsClampedToTheMenusRange)
	{
		struct Case { const char* stored; uint32_t expected; };
		// Values are held within 0 to 8: 9 and the largest int become 8, -5 becomes 0, and text
		// that is no number counts as 0.
		const Case cases[] = {{"3", 3}, {"8", 8}, {"9", 8}, {"2147483647", 8}, {"-5", 0}, {"0", 0}, {"junk", 0}};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.stored);
			storeLatency(c.stored);
			auto p = makeRecordingProcessor();
			EXPECT_EQ(p->getPlugin().getLatencyBlocks(), c.expected);
			// An upper bound of 8 blocks of 4096 samples, 32768 in total, whatever was stored.
			EXPECT_LE(p->getReportedLatency(), 8u * 4096u);
		}
	}
}

namespace
{
	// A firmware that boots and then stops moving audio: every host block returns (the first
	// stalled one after the device's bound without progress), the output is silence from then on,
	// and the product shows one box whose closing opens no folder
	struct StallingFirmware
	{
		const char* name;
		virusLib::synthetic::ProgramOptions options;
	};

	class ProcessorStallTest : public ::testing::TestWithParam<StallingFirmware>
	{
	protected:
		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
	};

	TEST_P(ProcessorStallTest, BlocksReturnWithSilenceAndOneBox)
	{
		using namespace virusLib::synthetic;
		auto options = GetParam().options;
		options.variant = ProgramVariant::TI;
		virusLib::ROMFile rom(buildTiFirmwareImage(makeSyntheticProgram(options)), "stalling.bin", DeviceModel::VI2);
		ASSERT_TRUE(rom.isValid());
		std::vector<virusLib::ROMFile> roms;
		roms.push_back(std::move(rom));
		// The null factory lets the product create its real device from the synthetic image, since
		// a recording device could not stall.
		TestProcessor p(std::move(roms), nullptr);
		ASSERT_TRUE(p.getDevice()->isValid());
		p.prepareToPlay(44100.0, 512);

		pluginLib::test::Block b(512, 0.25f);
		// The loop normally ends when the stall is noticed. The 90 seconds keep a missed stall
		// from hanging the test, and the ASSERT after the loop then reports it.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
		while (!p.getPlugin().isDeviceStalled() && std::chrono::steady_clock::now() < deadline)
			p.processBlock(b.buffer, b.midi);
		ASSERT_TRUE(p.getPlugin().isDeviceStalled());

		for (int i = 0; i < 4; ++i)
		{
			// A fresh block filled with 0.5 each time, so silence must be written by the
			// processor. Input passed through, as happens without firmware, would fail here.
			pluginLib::test::Block silent(512, 0.5f);
			p.processBlock(silent.buffer, silent.midi);
			for (int c = 0; c < 2; ++c)
				EXPECT_EQ(silent.buffer.getMagnitude(c, 0, 512), 0.0f) << "channel " << c;
		}

		// The box arrives through the message thread. After the first one shows up, another 100 ms
		// of pumping gives a second box time to appear before they are counted.
		ASSERT_TRUE(pluginLib::test::pumpMessagesUntil([&] { return !notifications.get().empty(); }));
		pluginLib::test::pumpMessages(std::chrono::milliseconds(100));
		const auto boxes = notifications.get();
		ASSERT_EQ(boxes.size(), 1u);
		EXPECT_EQ(boxes[0].title, "Device Initialization failed");
		EXPECT_FALSE(boxes[0].onClosed) << "no folder to open";
	}

	virusLib::synthetic::ProgramOptions withoutEsai1Receiver()
	{
		virusLib::synthetic::ProgramOptions o;
		o.noEsai1Receiver = true;
		return o;
	}

	virusLib::synthetic::ProgramOptions stoppingItsTransmitters()
	{
		virusLib::synthetic::ProgramOptions o;
		o.stopTransmitAfterFrames = 2000;
		return o;
	}

	// The name becomes part of the test's name, where GoogleTest accepts letters, digits and
	// underscores and needs each one to be unique.
	INSTANTIATE_TEST_SUITE_P(Firmwares, ProcessorStallTest, ::testing::Values(
		StallingFirmware{"WithoutEsai1Receiver", withoutEsai1Receiver()},
		StallingFirmware{"StopsTransmitting", stoppingItsTransmitters()}),
		[](const ::testing::TestParamInfo<StallingFirmware>& _info) { return std::string(_info.param.name); });
}

namespace
{
	// Built without ROMs or factory, as in a missing firmware start. The using line makes
	// setRefusedFiles callable from the test.
	struct RefusalsProcessor : TestProcessor
	{
		RefusalsProcessor() : TestProcessor({}, nullptr) {}
		using TestProcessor::setRefusedFiles;
	};

	// The firmware-missing box's list: one line per refused file with its reason, at most ten,
	// then how many more; a file that the other model's search took, or one refused twice, once
	TEST(ProcessorRefusals, FilesTriedAtMostTenThenHowManyMore)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		RefusalsProcessor p;
		EXPECT_EQ(p.getFirmwareRefusals(), "");

		std::vector<virusLib::RomLoader::RefusedFile> refused;
		for (int i = 0; i < 12; ++i)
			refused.push_back({"/fw/f" + std::to_string(i) + ".bin", "reason " + std::to_string(i)});
		// f3.bin is already in the list, so the first reason stays and this one is ignored.
		// taken.bin is dropped because a loaded ROM has that path. Of 14 entries 12 remain: ten
		// are listed and two are counted.
		refused.push_back({"/fw/f3.bin", "refused by the second search too"});
		refused.push_back({"/fw/taken.bin", "not a VI2 installer"});
		std::vector<virusLib::ROMFile> taken;
		taken.push_back(makeRom(DeviceModel::Ruro, "/fw/taken.bin"));
		p.setRefusedFiles(refused, taken);

		std::string expected = "Files tried:";
		for (int i = 0; i < 10; ++i)
			expected += "\n/fw/f" + std::to_string(i) + ".bin: reason " + std::to_string(i);
		expected += "\n... and 2 more";
		EXPECT_EQ(p.getFirmwareRefusals(), expected);

		// A second call replaces the earlier list. Two files stay under the limit, so there is no
		// closing line with a count.
		refused.resize(2);
		p.setRefusedFiles(refused, {});
		EXPECT_EQ(p.getFirmwareRefusals(), "Files tried:\n/fw/f0.bin: reason 0\n/fw/f1.bin: reason 1");
	}
}
