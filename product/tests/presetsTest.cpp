/*
 * Checks the controller's preset handling through the sysex that reaches a recording device. The
 * fixture builds a processor whose controller queues messages; running an audio block delivers
 * them, and the device then hands over what it collected since the last look. Tests follow a
 * cycle: drain, act on the controller, drain again and compare bytes. The play mode has to be set
 * before many of these steps, because it decides whether a message for a part carries 0x40 or the
 * part number.
 */
#include "product/tests/support/productTestSupport.h"

#include "plugin/tests/support/testProcessor.h"

#include <gtest/gtest.h>

namespace
{
	using namespace virus;
	using namespace virus::test;
	using Origin = pluginLib::Parameter::Origin;
	using Source = synthLib::MidiEventSource;
	using Bytes = std::vector<uint8_t>;

	// Bank byte 0 with a part number or 0x40 in the program byte: the request the controller sends
	// after it has changed a part's preset.
	Bytes requestSingle(const uint8_t _program) { return {0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x30, 0x00, _program, 0xf7}; }

	class PresetsTest : public ::testing::Test
	{
	protected:
		// An empty list makes makeRecordingProcessor supply its two default ROMs. The controller
		// reference points into the processor, so p has to be declared before c. The closing
		// sent() throws away startup traffic, which would otherwise show up in a test's first
		// comparison.
		explicit PresetsTest(std::vector<virusLib::ROMFile> _roms = {}) : p(makeRecordingProcessor(std::move(_roms))), c(p->controller())
		{
			sent();
		}

		// Runs a block first, because queued messages reach the device during audio processing.
		// Taking them empties the device's list, so a second call returns just what was sent in
		// between.
		std::vector<Bytes> sent() const
		{
			p->runBlock();
			return p->lastDevice->takeSysex();
		}

		// Sets the mode as if the synth had reported it, gives the message thread 20 ms to act on
		// it, then drains, so whatever the switch or an earlier step sent is discarded.
		void setMultiMode(const bool _multi) const
		{
			c.getParameter("Play Mode", 0)->setValueFromSynth(_multi ? 1 : 0, Origin::PresetChange);
			pluginLib::test::pumpMessages(std::chrono::milliseconds(20));
			sent();
		}

		// Declared before p, so JUCE is initialised before the processor is built and shut down
		// after it is destroyed.
		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		std::unique_ptr<TestProcessor> p;
		Controller& c;
	};

	TEST_F(PresetsTest, BankNamesOfTheTIFamily)
	{
		// 2 RAM, 25 VI2 (A to Y), 19 TI (A to S) and 8 Ruro banks (A to H) make 54. The cases hit
		// the first and last index of each group.
		ASSERT_EQ(c.getSinglePresets().size(), 54u);
		const std::pair<uint32_t, const char*> cases[] = {
			{0, "RAM Bank A"}, {1, "RAM Bank B"}, {2, "VI2 Rom A"}, {26, "VI2 Rom Y"}, {27, "TI Rom A"}, {45, "TI Rom S"}, {46, "Ruro Rom A"}, {53, "Ruro Rom H"},
		};
		for (const auto& [index, name] : cases)
			EXPECT_EQ(c.getBankName(index), name) << index;

		// with the Ruro entry selected its banks come first
		ASSERT_TRUE(p->setSelectedRom(1));
		// The groups move but keep their sizes: Ruro takes 2 to 9, TI 10 to 28, and VI2 starts at
		// 29.
		EXPECT_EQ(c.getBankName(2), "Ruro Rom A");
		EXPECT_EQ(c.getBankName(10), "TI Rom A");
		EXPECT_EQ(c.getBankName(29), "VI2 Rom A");
	}

	TEST(PresetsNoTIFamily, EightBanksAreNamedByLetter)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		TestProcessor p({}, nullptr);
		auto& c = p.getVirusController();
		ASSERT_EQ(c.getSinglePresets().size(), 8u);
		EXPECT_EQ(c.getBankName(0), "Bank A");
		EXPECT_EQ(c.getBankName(7), "Bank H");
		EXPECT_EQ(c.getPartCount(), 16);
	}

	TEST_F(PresetsTest, PartBankAndProgram)
	{
		setMultiMode(false);
		c.setPartBankAndProgram(2, 5, 127);
		// A preset change is three messages: parameter 31 carries the bank, 33 the program, and a
		// request for the single follows. In single mode part 2 goes out as 0x40.
		const std::vector<Bytes> expected{parameterChange(0x72, 0x40, 31, 5), parameterChange(0x72, 0x40, 33, 127), requestSingle(0x40)};
		EXPECT_EQ(sent(), expected);
		EXPECT_EQ(c.getCurrentBank(2), 5);
		EXPECT_EQ(c.getCurrentProgram(2), 127);
		EXPECT_EQ(c.getPresetSource(2), Controller::PresetSource::Rom);

		// None of these may send: next does not wrap from program 127, 128 is past the end, bank 0
		// is not selected this way, and 55 lies beyond the last bank, 53.
		c.selectNextPreset(2);
		c.setPartBankAndProgram(2, 5, 128);
		c.setPartBankAndProgram(2, 0, 1);
		c.setPartBankAndProgram(2, 55, 1);
		EXPECT_TRUE(sent().empty());

		// Steps from 127 to 126. The drain inside setMultiMode drops its messages, so the step
		// back up to 127 is compared alone, now addressed to part 2.
		c.selectPrevPreset(2);
		EXPECT_EQ(c.getCurrentProgram(2), 126);
		setMultiMode(true);
		c.selectNextPreset(2);
		const std::vector<Bytes> multi{parameterChange(0x72, 2, 31, 5), parameterChange(0x72, 2, 33, 127), requestSingle(2)};
		EXPECT_EQ(sent(), multi);

		// a part without a bank stays where it is
		c.selectNextPreset(9);
		c.selectPrevPreset(9);
		EXPECT_TRUE(sent().empty());
	}

	TEST_F(PresetsTest, SingleNames)
	{
		struct Case { const char* name; const char* stored; };
		// Stored names have ten characters: "Lead" gets six spaces, "TwelveLetter" loses its last
		// two letters, and an empty name becomes ten spaces.
		const Case cases[] = {{"Lead", "Lead      "}, {"TwelveLetter", "TwelveLett"}, {"", "          "}};
		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.name);
			c.setSingleName(3, tc.name);
			pluginLib::test::pumpMessages(std::chrono::milliseconds(20));
			EXPECT_EQ(c.getCurrentPartPresetName(3), tc.stored);

			// The same rule on a bare value list. It starts empty, so setSinglePresetName has to
			// make room for the name itself.
			std::vector<std::optional<int32_t>> values;
			c.setSinglePresetName(values, tc.name);
			EXPECT_EQ(c.getPresetName("SingleName", values), tc.stored);
		}
		EXPECT_EQ(c.getCurrentPartPresetName(16), "");
	}

	TEST_F(PresetsTest, ActivatePatchRetargetsTheDump)
	{
		// Bank 7 and program 9 match none of the expected targets, so a dump passed on unchanged
		// would fail.
		const auto dump = singleDump(c, 7, 9, "Patch     ", 0x01);
		const auto& packet = *c.getMidiPacket("singledump");
		const auto programOf = [&](const Bytes& _d) { return _d[packet.getByteIndexForType(pluginLib::MidiDataType::Program)]; };
		const auto bankOf = [&](const Bytes& _d) { return _d[packet.getByteIndexForType(pluginLib::MidiDataType::Bank)]; };

		struct Case { bool multi; uint32_t part; bool ok; uint8_t program; };
		// In single mode part 0 and 0x40 both become 0x40, while part 3 stays 3. In multi mode
		// 0x40 becomes part 0. Refused parts must send nothing at all.
		const Case cases[] = {{false, 0, true, 0x40}, {false, 3, true, 3}, {false, 0x40, true, 0x40}, {true, 0x40, true, 0}, {true, 5, true, 5}, {true, 16, false, 0}, {false, 0x41, false, 0}};
		for (const auto& tc : cases)
		{
			SCOPED_TRACE(testing::Message() << tc.multi << " " << tc.part);
			setMultiMode(tc.multi);
			EXPECT_EQ(c.activatePatch(dump, tc.part), tc.ok);
			const auto out = sent();
			if (!tc.ok)
			{
				EXPECT_TRUE(out.empty());
				continue;
			}
			ASSERT_EQ(out.size(), 2u);
			EXPECT_EQ(out[0].size(), dump.size());
			EXPECT_EQ(bankOf(out[0]), 0);
			EXPECT_EQ(programOf(out[0]), tc.program);
			EXPECT_EQ(out[1], requestSingle(tc.program));
			// the retargeted dump is consistent
			Bytes fixed = out[0];
			packet.updateChecksums(fixed);
			EXPECT_EQ(fixed, out[0]);
		}
	}

	TEST_F(PresetsTest, ActivatePatchResendsLockedParameters)
	{
		setMultiMode(false);
		// The current sound is filled with 0x07 and the incoming one with 0x02, so the value byte
		// tells which of them a parameter change came from.
		c.parseSysexMessage(singleDump(c, 0, 0x40, "Current   ", 0x07), Source::Device);
		ASSERT_TRUE(c.getParameterLocking().lockRegion(0, "noise"));
		ASSERT_TRUE(c.activatePatch(singleDump(c, 1, 1, "Other     ", 0x02), 0x40));
		const auto out = sent();
		ASSERT_GE(out.size(), 3u);
		EXPECT_EQ(out.back(), requestSingle(0x40));
		// The dump comes first and the request last; what lies between must be parameter changes
		// restoring locked values, hence size minus 2. Byte 9 of such a message is the value.
		EXPECT_EQ(countParameterChanges(out), out.size() - 2);
		for (size_t i = 1; i + 1 < out.size(); ++i)
			EXPECT_EQ(out[i][9], 0x07);
	}

	TEST_F(PresetsTest, CreateAndParseSingles)
	{
		setMultiMode(false);
		const auto source = singleDump(c, 0, 0x40, "Round Trip", 0x09);
		c.parseSysexMessage(source, Source::Device);
		const auto dump = c.createSingleDump(0, 2, 17);
		ASSERT_EQ(dump.size(), 524u);

		pluginLib::MidiPacket::Data data;
		std::vector<std::optional<int32_t>> values;
		// Starts at a value that is no real packet type, so the check after parsing cannot pass by
		// accident.
		MidiPacketType type = MidiPacketType::Count;
		ASSERT_TRUE(c.parseSingle(data, values, type, dump));
		EXPECT_EQ(type, MidiPacketType::SingleDump);
		EXPECT_EQ(data[pluginLib::MidiDataType::Bank], 2);
		EXPECT_EQ(data[pluginLib::MidiDataType::Program], 17);
		EXPECT_EQ(c.getPresetName("SingleName", values), "Round Trip");

		// the same values build the same packet again
		const auto rebuilt = c.createPacket(MidiPacketType::SingleDump, 2, 17, values);
		EXPECT_EQ(rebuilt, dump);

		// Six extra bytes go in before the closing 0xf7, so 524 becomes 530 and the packet still
		// counts as a SingleDump.
		auto longer = dump;
		longer.insert(longer.end() - 1, {1, 2, 3, 4, 5, 6});
		ASSERT_EQ(longer.size(), 530u);
		ASSERT_TRUE(c.parseSingle(data, values, type, longer));
		EXPECT_EQ(type, MidiPacketType::SingleDump);
		EXPECT_EQ(c.getPresetName("SingleName", values), "Round Trip");

		// The first 266 bytes plus a new 0xf7 make 267, a length that is taken as a SingleDump_C.
		Bytes shortDump(dump.begin(), dump.begin() + 266);
		shortDump.push_back(0xf7);
		ASSERT_EQ(shortDump.size(), 267u);
		EXPECT_TRUE(c.parseSingle(data, values, type, shortDump));
		EXPECT_EQ(type, MidiPacketType::SingleDump_C);

		EXPECT_FALSE(c.parseSingle(data, values, type, {0xf0, 0xf7}));
		EXPECT_TRUE(c.createPacket(MidiPacketType::Count, 0, 0, values).empty());
		EXPECT_TRUE(c.createSingleDump(16, 0, 0).empty());
	}
}
