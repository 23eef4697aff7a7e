/*
 * Drives a controller inside a test processor whose device records what it is sent, and checks
 * both directions of the traffic. Messages go in through parseSysexMessage or
 * parseControllerMessage together with a source, and their effect is read from parameters, presets
 * and callbacks. In the other direction, sent() runs a block and takes what reached the device.
 * The fixture empties that record after construction, so a test starts with its own traffic. Play
 * Mode decides which edit buffer counts, so tests that depend on it set it first.
 */
#include "product/tests/support/productTestSupport.h"

#include "plugin/tests/support/testProcessor.h"

#include "base/logging.h"
#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

namespace
{
	using namespace virus;
	using namespace virus::test;
	using pluginLib::Parameter;
	using Origin = Parameter::Origin;
	using Source = synthLib::MidiEventSource;

	// Counts what the host is told. Of the general change notices it counts those that carry the
	// program flag, so other kinds of change do not disturb the numbers.
	struct HostListener : juce::AudioProcessorListener
	{
		void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
		void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& _d) override { programChanges += _d.programChanged ? 1 : 0; }
		int changes = 0;
		int programChanges = 0;
	};

	class ControllerTest : public ::testing::Test
	{
	protected:
		// The reference c is taken from p, so p has to stay declared before c: members are
		// initialised in the order of their declaration.
		ControllerTest() : p(makeRecordingProcessor()), c(p->controller())
		{
			// what construction asked for
			p->runBlock();
			initialRequests = p->lastDevice->takeSysex();
		}

		Parameter* param(const std::string& _name, const uint8_t _part = 0) const { return c.getParameter(_name, _part); }

		// A failed ASSERT here leaves this helper but not the calling test, which then carries on
		// in the wrong mode with the failure recorded.
		void setMultiMode(const bool _multi) const
		{
			param("Play Mode")->setValueFromSynth(_multi ? 1 : 0, Origin::PresetChange);
			ASSERT_EQ(c.isMultiMode(), _multi);
		}

		// Queued messages reach the device while a block is processed, so the block has to run
		// before the record is taken. Taking also empties the record: a second call returns what
		// was sent since the first.
		std::vector<std::vector<uint8_t>> sent() const
		{
			p->runBlock();
			return p->lastDevice->takeSysex();
		}

		// Declared first so that JUCE is initialised before the processor is made and shut down
		// after it is gone.
		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		std::unique_ptr<TestProcessor> p;
		Controller& c;
		std::vector<std::vector<uint8_t>> initialRequests;
	};

	TEST_F(ControllerTest, ConstructionAsksForTotalArrangementAndTheRomBanks)
	{
		// Two general requests and one for each of the banks 3 to 54, which is 2 + 52 = 54. The
		// check stops the test before the indexed reads below could run past the end.
		ASSERT_GE(initialRequests.size(), 54u);
		EXPECT_EQ(initialRequests[0], (std::vector<uint8_t>{0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x36, 0xf7}));
		EXPECT_EQ(initialRequests[1], (std::vector<uint8_t>{0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x34, 0xf7}));
		// Bank 3 is expected at index 2, right after the two general requests, and bank 54 at
		// index 53.
		for (uint8_t bank = 3; bank <= 54; ++bank)
			EXPECT_EQ(initialRequests[bank - 1u], (std::vector<uint8_t>{0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x32, bank, 0xf7}));
		EXPECT_EQ(c.getSinglePresets().size(), 54u);
		EXPECT_EQ(c.getPartCount(), 16);

		// Loading a state repeats the two general requests but not those for the ROM banks. Byte 6
		// is the command.
		c.onStateLoaded();
		const auto again = sent();
		ASSERT_EQ(again.size(), 2u);
		EXPECT_EQ(again[0][6], 0x36);
		EXPECT_EQ(again[1][6], 0x34);
	}

	TEST_F(ControllerTest, ParameterChanges)
	{
		auto* tempo = param("Clock Tempo");
		auto* volume5 = param("Part Volume", 5);
		auto* master = param("Master Volume");
		ASSERT_TRUE(tempo && volume5 && master);

		// The rows build on each other. The rejected ones expect the value that the row before
		// them left behind: 0x39 survives the device's echo of 0x20, and 0x22 survives the message
		// for device id 1. Reordering the rows breaks these expectations.
		struct Case { const char* what; std::vector<uint8_t> message; Source source; Parameter* target; int expected; };
		const Case cases[] = {
			{"from the editor", parameterChange(0x71, 0x00, 0x10, 0x39), Source::Editor, tempo, 0x39},
			{"the device's own echo is not applied", parameterChange(0x71, 0x00, 0x10, 0x20), Source::Device, tempo, 0x39},
			{"part 0x40 is part 0", parameterChange(0x71, 0x40, 0x10, 0x21), Source::Host, tempo, 0x21},
			{"a part parameter", parameterChange(0x72, 0x05, 39, 0x33), Source::Host, volume5, 0x33},
			{"a global one reported for part 5", parameterChange(0x73, 0x05, 127, 0x44), Source::Host, master, 0x44},
			{"device id 16", parameterChange(0x71, 0x00, 0x10, 0x22, 0x10), Source::Host, tempo, 0x22},
			{"device id 1 is ignored", parameterChange(0x71, 0x00, 0x10, 0x23, 0x01), Source::Host, tempo, 0x22},
		};
		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.what);
			const bool handled = c.parseSysexMessage(tc.message, tc.source);
			// Byte 5 is the device id. A message for another id is reported as not handled,
			// whereas the device's echo counts as handled although its value is dropped.
			EXPECT_EQ(handled, tc.message[5] != 0x01);
			EXPECT_EQ(tc.target->getUnnormalizedValue(), tc.expected);
		}
		// a part parameter reported for another part does not reach part 0
		auto* volume0 = param("Part Volume", 0);
		const auto before = volume0->getUnnormalizedValue();
		EXPECT_TRUE(c.parseSysexMessage(parameterChange(0x70, 0x07, 42, 0x12), Source::Host));
		EXPECT_EQ(volume0->getUnnormalizedValue(), before);
		// values from the device never go back to it
		EXPECT_EQ(countParameterChanges(sent()), 0u);
	}

	TEST_F(ControllerTest, UnknownAndUnhandledSysexAreLogged)
	{
		baseLib::test::LogCapture log;
		// The first message has the full header but a command that the controller does not take,
		// so it is logged as unhandled. The next is too short to have that header and is logged as
		// unknown. Both return false.
		EXPECT_FALSE(c.parseSysexMessage({0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x30, 0x00, 0x40, 0xf7}, Source::Device));
		EXPECT_FALSE(c.parseSysexMessage({0xf0, 0x01, 0xf7}, Source::Device));
		// Flushed before the lines are read, so that messages still on their way to the capture
		// are not missed.
		ASSERT_TRUE(flushLogHandOff());
		const auto lines = log.lines();
		// Looks for a part of a line, so that anything the logger puts around the text does not
		// matter.
		const auto has = [&](const std::string& _t) { return std::any_of(lines.begin(), lines.end(), [&](const std::string& _l) { return _l.find(_t) != std::string::npos; }); };
		EXPECT_TRUE(has("Controller: Begin unhandled SysEx! --"));
		EXPECT_TRUE(has("[size 10] f0,00,20,33,01,00,30,00,40,f7"));
		EXPECT_TRUE(has("Controller: Begin unknown SysEx! --"));
		EXPECT_TRUE(has("Controller: End unknown SysEx! --"));
		EXPECT_TRUE(has(": [size 3] f0,01,f7"));
		EXPECT_EQ(Controller::printMessage({0xf0, 0x01, 0xf7}), "[size 3] f0,01,f7");
	}

	TEST_F(ControllerTest, FrontPanelMessage)
	{
		// Two fields of different kinds, a flag and a level, are set to distinct values to show
		// that both survive the way through SysEx and back.
		virusLib::FrontpanelState state;
		state.m_midiEventReceived[3] = true;
		state.m_logoLevel = 0.5f;
		std::vector<uint8_t> msg;
		state.toSysex(msg);
		int calls = 0;
		pluginLib::ParameterListener<virusLib::FrontpanelState> l(c.evFrontpanelState, [&](const virusLib::FrontpanelState& _s)
		{
			++calls;
			EXPECT_TRUE(_s.m_midiEventReceived[3]);
			EXPECT_FLOAT_EQ(_s.m_logoLevel, 0.5f);
		});
		EXPECT_TRUE(c.parseSysexMessage(msg, Source::Device));
		EXPECT_FALSE(c.parseSysexMessage({0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x09, 0xf7}, Source::Device));
		// The second message was refused and must not have raised the event, so the count stays at
		// the one call from the good message.
		EXPECT_EQ(calls, 1);
	}

	TEST_F(ControllerTest, ControllerMessages)
	{
		// The low four bits of the status byte are the channel, which selects the part: 0xb2 and
		// 0xa2 both address part 2. The third row sends poly pressure from the host, which is
		// refused, so it expects the 0x31 that the device's message set in the row before.
		struct Case { uint8_t a, b, c; Source source; bool handled; const char* param; uint8_t part; int expected; };
		const Case cases[] = {
			{0xb2, 42, 0x30, Source::Host, true, nullptr, 2, 0x30},
			{0xa2, 40, 0x31, Source::Device, true, nullptr, 2, 0x31},
			{0xa2, 40, 0x32, Source::Host, false, nullptr, 2, 0x31},
			{0x92, 60, 100, Source::Device, false, nullptr, 0, 0},
		};
		for (const auto& tc : cases)
		{
			SCOPED_TRACE(static_cast<int>(tc.a));
			synthLib::SMidiEvent ev(tc.source, tc.a, tc.b, tc.c);
			EXPECT_EQ(c.parseControllerMessage(ev), tc.handled);
			// A note on (0x92) belongs to no parameter, so there is no value to look up.
			if (tc.a == 0x92)
				continue;
			// Control changes (0xb0) address page 0x70 and poly pressure (0xa0) page 0x71, with
			// the second byte as the parameter's number within the page.
			const uint8_t page = (tc.a & 0xf0) == 0xb0 ? 0x70 : 0x71;
			const auto& params = c.findSynthParam(tc.part, page, tc.b);
			ASSERT_FALSE(params.empty());
			EXPECT_EQ(params.front()->getUnnormalizedValue(), tc.expected);
			if (tc.handled)
			{
				EXPECT_EQ(params.front()->getChangeOrigin(), Origin::Midi);
			}
		}
		EXPECT_EQ(countParameterChanges(sent()), 0u);
	}

	TEST_F(ControllerTest, BankDumpsFillTheRomBanks)
	{
		std::vector<std::pair<uint32_t, uint32_t>> received;
		// Records the calls so that the size check below can show that the two dumps out of range
		// were not announced.
		c.onRomPatchReceived = [&](virusLib::BankNumber _bank, uint32_t _program) { received.emplace_back(static_cast<uint32_t>(_bank), _program); };

		EXPECT_TRUE(c.parseSysexMessage(singleDump(c, 3, 5, "Bank3Prg5 "), Source::Device));
		// Bank 55 lies one past the 54 banks and the next dump's program 200 is out of range too.
		// Both are still reported as handled, but nothing is stored or announced for them.
		EXPECT_TRUE(c.parseSysexMessage(singleDump(c, 55, 5, "Beyond    "), Source::Device));
		EXPECT_TRUE(c.parseSysexMessage(singleDump(c, 3, 200, "Beyond    "), Source::Device));

		ASSERT_EQ(received.size(), 1u);
		EXPECT_EQ(received[0], std::make_pair(3u, 5u));
		// Bank numbers in a dump start at 1 here while the list starts at 0, so bank 3 is entry 2.
		// Programs are used as they are.
		const auto& patch = c.getSinglePresets()[2][5];
		EXPECT_EQ(patch.name, "Bank3Prg5 ");
		EXPECT_EQ(patch.bank, 3);
		EXPECT_EQ(patch.program, 5);
		EXPECT_EQ(patch.data.size(), 524u);
		// a bank dump is not the edit buffer
		EXPECT_NE(c.getCurrentPartPresetName(0), "Bank3Prg5 ");
	}

	TEST_F(ControllerTest, EditBufferDumpsFollowThePlayMode)
	{
		HostListener host;
		p->addListener(&host);
		int programChanges = 0;
		c.onProgramChange = [&](int) { ++programChanges; };

		// In single mode the dump to program 0x40 is the one that takes effect. The dump to
		// program 0 is kept in its own buffer, but it neither renames part 0 nor counts as a
		// program change.
		setMultiMode(false);
		c.parseSysexMessage(singleDump(c, 0, 0x40, "SingleBuf "), Source::Device);
		c.parseSysexMessage(singleDump(c, 0, 0, "Part0Buf  "), Source::Device);
		EXPECT_EQ(c.getCurrentPartPresetName(0), "SingleBuf ");
		EXPECT_EQ(c.getSingleEditBuffer().name, "SingleBuf ");
		EXPECT_EQ(c.getSingleEditBuffer(0).name, "Part0Buf  ");
		EXPECT_EQ(programChanges, 1);

		// In multi mode the roles are swapped: the dump to program 0x40 leaves part 0 as it was,
		// and programs 0 to 15 address the parts directly.
		setMultiMode(true);
		c.parseSysexMessage(singleDump(c, 0, 0x40, "SingleBuf2"), Source::Device);
		EXPECT_EQ(c.getCurrentPartPresetName(0), "SingleBuf ");
		c.parseSysexMessage(singleDump(c, 0, 0, "Part0Buf2 "), Source::Device);
		EXPECT_EQ(c.getCurrentPartPresetName(0), "Part0Buf2 ");
		c.parseSysexMessage(singleDump(c, 0, 7, "Part7Buf  "), Source::Device);
		EXPECT_EQ(c.getCurrentPartPresetName(7), "Part7Buf  ");
		// programs other than 0..15 and 0x40 are ignored
		c.parseSysexMessage(singleDump(c, 0, 0x20, "Ignored   "), Source::Device);
		// One change came from single mode and two from multi mode, for parts 0 and 7. The stored
		// and the ignored dumps add nothing.
		EXPECT_EQ(programChanges, 3);
		EXPECT_EQ(host.programChanges, 3);
		// a whole patch does not tell the host of every value
		EXPECT_EQ(host.changes, 0);
		// The listener is a local object that goes away before the fixture's processor does, so it
		// has to be removed here.
		p->removeListener(&host);
	}

	TEST_F(ControllerTest, PlayModeChangeAsksForTheEditBuffers)
	{
		// Empties the record so that the comparison below sees just the requests caused by the
		// change of mode.
		sent();
		param("Play Mode")->setValueFromSynth(1, Origin::PresetChange);
		// The requests follow from work done on the message loop, so it has to run before the
		// record is read.
		pluginLib::test::pumpMessages(std::chrono::milliseconds(50));
		const auto requests = sent();
		const std::vector<std::vector<uint8_t>> expected{
			{0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x30, 0x00, 0x00, 0xf7},
			{0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x31, 0x00, 0x00, 0xf7},
		};
		EXPECT_EQ(requests, expected);
	}

	TEST_F(ControllerTest, PresetBookkeepingFindsTheRomPreset)
	{
		setMultiMode(false);
		// The same name is put into two banks. The search has to settle on the first match, bank 4
		// program 9, and not on bank 5 program 2.
		c.parseSysexMessage(singleDump(c, 4, 9, "Known One "), Source::Device);
		c.parseSysexMessage(singleDump(c, 5, 2, "Known One "), Source::Device);
		c.parseSysexMessage(singleDump(c, 0, 0x40, "Known One "), Source::Device);
		EXPECT_EQ(c.getCurrentBank(0), 4);
		EXPECT_EQ(c.getCurrentProgram(0), 9);
		EXPECT_EQ(c.getPresetSource(0), Controller::PresetSource::Rom);

		// A name found in no ROM bank resets the bank to 0 and marks the source as unknown, so
		// nothing is left over from the earlier match.
		c.parseSysexMessage(singleDump(c, 0, 0x40, "Unknown   "), Source::Device);
		EXPECT_EQ(c.getCurrentBank(0), 0);
		EXPECT_EQ(c.getPresetSource(0), Controller::PresetSource::Unknown);

		// The name also exists in the ROM banks, but a patch activated this way keeps Browser as
		// its source when its dump comes back, and no bank or program is looked up for it.
		ASSERT_TRUE(c.activatePatch(singleDump(c, 7, 7, "Known One "), 0));
		c.parseSysexMessage(singleDump(c, 0, 0x40, "Known One "), Source::Device);
		EXPECT_EQ(c.getCurrentBank(0), 0);
		EXPECT_EQ(c.getCurrentProgram(0), 0);
		EXPECT_EQ(c.getPresetSource(0), Controller::PresetSource::Browser);
	}

	TEST_F(ControllerTest, LockedRegionsKeepTheirValuesWhenADumpArrives)
	{
		setMultiMode(false);
		// The last argument fills the parameter bytes, so Osc1 Shape becomes 5. The second dump
		// carries 6 for it, which the lock on oscA has to hold back, while the name, outside the
		// region, still changes.
		c.parseSysexMessage(singleDump(c, 0, 0x40, "First     ", 0x05), Source::Device);
		ASSERT_TRUE(c.getParameterLocking().lockRegion(0, "oscA"));
		c.parseSysexMessage(singleDump(c, 0, 0x40, "Second    ", 0x06), Source::Device);
		EXPECT_EQ(param("Osc1 Shape")->getUnnormalizedValue(), 5);
		EXPECT_EQ(c.getCurrentPartPresetName(0), "Second    ");
	}

	// A full dump changes hundreds of values; none of them may travel back to the device
	TEST_F(ControllerTest, AFullDumpQueuesNoParameterChange)
	{
		setMultiMode(false);
		// Starts from a patch filled with 0. The message loop and a block then run, so that
		// nothing left over from this step is counted later.
		c.parseSysexMessage(singleDump(c, 0, 0x40, "First     ", 0x00), Source::Device);
		pluginLib::test::pumpMessages(std::chrono::milliseconds(30));
		sent();

		std::vector<int> before;
		// Asking for an index past the last parameter gives null, which ends the loop.
		for (uint32_t i = 0; auto* x = c.getParameter(i, 0); ++i)
			before.push_back(x->getUnnormalizedValue());

		c.parseSysexMessage(singleDump(c, 0, 0x40, "Second    ", 0x11), Source::Device);
		pluginLib::test::pumpMessages(std::chrono::milliseconds(50));

		size_t changed = 0;
		for (uint32_t i = 0; i < before.size(); ++i)
			changed += c.getParameter(i, 0)->getUnnormalizedValue() != before[i] ? 1 : 0;
		// Shows that the dump really changed many values. Without it, the check for no messages
		// would also pass if the dump had been ignored.
		EXPECT_GE(changed, 250u);
		EXPECT_EQ(countParameterChanges(sent()), 0u);

		// an edit afterwards is sent, once
		auto* shape = param("Osc1 Shape");
		// The fill left the shape at 0x11, so adding one gives 0x12. The expected message
		// therefore carries value 0x12 for parameter 17 of page 0x70 on part 0.
		shape->setValueNotifyingHost(shape->getUnnormalizedValue() + 1, Origin::Ui);
		pluginLib::test::pumpMessages(std::chrono::milliseconds(30));
		const auto edits = sent();
		EXPECT_EQ(std::count(edits.begin(), edits.end(), parameterChange(0x70, 0, 17, 0x12)), 1);
	}

	TEST_F(ControllerTest, MultiDumpSetsThePartParameters)
	{
		const auto* packet = c.getMidiPacket("multidump");
		ASSERT_NE(packet, nullptr);
		// The uniform fill makes the part check below simple: whichever byte holds the volume of
		// part 4, it has to read 3. Header and end byte are then written over the fill, and the
		// checksums follow last.
		std::vector<uint8_t> dump(packet->size(), 0x03);
		const uint8_t header[] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x11, 0x00, 0x00};
		std::copy(std::begin(header), std::end(header), dump.begin());
		dump.back() = 0xf7;
		packet->updateChecksums(dump);
		EXPECT_TRUE(c.parseSysexMessage(dump, Source::Device));
		// The edit buffer keeps the message byte for byte.
		EXPECT_EQ(c.getMultiEditBuffer().data, dump);
		EXPECT_EQ(param("Part Volume", 4)->getUnnormalizedValue(), 3);

		// a multi of a bank is ignored
		dump[7] = 1;
		packet->updateChecksums(dump);
		dump[20] = 0x09;
		EXPECT_TRUE(c.parseSysexMessage(dump, Source::Device));
		EXPECT_NE(c.getMultiEditBuffer().data, dump);
	}
}
