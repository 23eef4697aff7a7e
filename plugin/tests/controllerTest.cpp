/*
 * Drives a controller through its processor: loading of parameter descriptions, lookups, MIDI
 * packets and events from device and host. The first tests put a description file next to the test
 * program, or name one that does not exist, and look at the notifications and the parameters that
 * result. The later ones share a fixture with the processor's default descriptions and work on the
 * controller directly. Incoming events are only queued by the calls that add them, so those tests
 * pump the message loop before they look at results.
 */
#include "plugin/tests/support/descriptionFiles.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/logging.h"
#include "base/os.h"
#include "base/tests/support/logCapture.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	synthLib::Device* fakeDevice() { return new synthLib::test::FakeDevice(); }

	// A description file next to the test program, which is the module here
	class ModuleFile
	{
	public:
		// The process id in the name keeps test programs running at the same time from overwriting
		// each other's file.
		ModuleFile(const std::string& _name, const std::string& _text)
			: m_name(_name + "_" + std::to_string(getpid()) + ".json"), m_path(synthLib::getModulePath(true) + m_name)
		{
			// The temporary stream closes at the end of this statement, so the text is complete on
			// disk before a processor looks for it.
			std::ofstream(m_path) << _text;
		}
		~ModuleFile() { std::remove(m_path.c_str()); }
		const std::string& name() const { return m_name; }
		const std::string& path() const { return m_path; }
	private:
		// Must stay declared before m_path, whose initialiser reads it.
		std::string m_name;
		std::string m_path;
	};

	class ControllerTest : public ::testing::Test
	{
	protected:
		// Declared first, so JUCE is up before a test creates its processor and goes down after
		// it.
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
	};

	TEST_F(ControllerTest, FileNextToTheModuleIsUsed)
	{
		DescriptionFile f;
		f.parameters = R"({"name": "Only", "page": 112, "index": 3})";
		const ModuleFile file("qvOwnDescriptions", f.text());
		// Has to exist before the processor, because the line looked for is logged while that is
		// constructed.
		baseLib::test::LogCapture log;
		TestProcessor p(fakeDevice, true, file.name());
		ASSERT_TRUE(flushLogHandOff());
		EXPECT_TRUE(log.contains("Using parameter descriptions from " + file.path()));
		auto& c = p.getController();
		EXPECT_NE(c.getParameter("Only", 0), nullptr);
		// The file holds one description, so index 1 is already out of range.
		EXPECT_EQ(c.getParameter(1, 0), nullptr);
		// One description times 16 parts.
		EXPECT_EQ(p.getParameters().size(), 16);
		EXPECT_TRUE(notifications.get().empty());
	}

	TEST_F(ControllerTest, BrokenFileNextToTheModuleIsReportedAndThePluginStarts)
	{
		DescriptionFile f;
		// The second entry has no name. It must be reported without taking "Good" down with it.
		f.parameters = R"({"name": "Good", "page": 112, "index": 3}, {"page": 112})";
		struct Case { const char* name; std::string text; bool anyParameter; };
		const std::vector<Case> cases = {
			{"not json", "{ this is no json", false},
			{"a bad entry", f.text(), true},
		};
		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.name);
			const ModuleFile file("qvBrokenDescriptions", tc.text);
			// A recorder for each round, so the count of one below is not mixed with the round
			// before.
			NotificationRecorder recorder;
			TestProcessor p(fakeDevice, true, file.name());

			const auto n = recorder.get();
			ASSERT_EQ(n.size(), 1u);
			EXPECT_EQ(n[0].title, std::string(g_testPluginName) + " - Failed to parse Parameter Descriptions json");
			// rfind with start position 0 can only match at the beginning, which makes this a
			// starts-with test.
			EXPECT_EQ(n[0].text.rfind("Encountered errors while parsing parameter descriptions:\n\n", 0), 0u);
			// The fixed opening is 58 characters long, so more than 60 means that some detail
			// follows it.
			EXPECT_GT(n[0].text.size(), 60u);
			EXPECT_EQ(p.getController().getParameter("Good", 0) != nullptr, tc.anyParameter);

			// After the failed parse the processor must still get through a block of audio.
			p.prepareToPlay(44100.0, 64);
			Block block(64);
			p.processBlock(block.buffer, block.midi);
		}
	}

	// A named file that cannot be found is reported once and leaves the host parameter list empty.
	TEST_F(ControllerTest, MissingFileGivesNoParameters)
	{
		NotificationRecorder recorder;
		TestProcessor p(fakeDevice, true, "qvNoSuchDescriptions.json");
		ASSERT_EQ(recorder.get().size(), 1u);
		EXPECT_TRUE(p.getParameters().isEmpty());
	}

	class BuiltinControllerTest : public ControllerTest
	{
	protected:
		TestProcessor processor{fakeDevice};
		// Initialised from processor, so it has to be declared after it.
		TestController& controller = processor.getTestController();
	};

	TEST_F(BuiltinControllerTest, LookupsAndParts)
	{
		EXPECT_EQ(controller.getParameter(100000, 0), nullptr);
		// Parts run from 0 to 15, so 16 is the first invalid one.
		EXPECT_EQ(controller.getParameter(0, 16), nullptr);
		EXPECT_EQ(controller.getParameterIndexByName("nope"), Controller::InvalidParameterIndex);
		// Compares addresses: both calls must lead to the same value object, not to equal copies.
		EXPECT_EQ(controller.getParamValueObject(5, 0), &controller.getParameter(5, 0)->getValueObject());

		// "Version" is private: its address has only private parameters
		const auto& internal = controller.findSynthParam(0, 112, 0);
		ASSERT_EQ(internal.size(), 1u);
		EXPECT_FALSE(internal[0]->getDescription().isPublic);
		EXPECT_TRUE(controller.findSynthParam(0, 99, 99).empty());
		EXPECT_EQ(controller.findSynthParam(3, 112, 5).front(), controller.getParameter("Portamento Time", 3));

		std::vector<uint8_t> parts;
		// Kept in a named variable because the listener has to live as long as the part changes
		// are being recorded.
		const ParameterListener<uint8_t> l(controller.onCurrentPartChanged, [&](const uint8_t& _p) { parts.push_back(_p); });
		// Part 0 is already current, so the call returns false and notifies nobody. That is why
		// only 4 is in the list below.
		EXPECT_FALSE(controller.setCurrentPart(0));
		EXPECT_TRUE(controller.setCurrentPart(4));
		EXPECT_EQ(parts, std::vector<uint8_t>{4});
		EXPECT_EQ(controller.getCurrentPart(), 4);

		EXPECT_FALSE(controller.getRegionIdsForParameter(controller.getParameter("Osc1 Shape", 0)).empty());
		EXPECT_TRUE(controller.getRegionIdsForParameter(nullptr).empty());
	}

	TEST_F(BuiltinControllerTest, SingleDumpRoundTrip)
	{
		// values of part 0 into a dump, and the dump parsed back into the same values
		for (uint32_t i = 0; i < 40; ++i)
		{
			// Adding i % 3 gives neighbouring parameters different values, so a value that lands
			// in the wrong place is likely to show.
			if (auto* p = controller.getParameter(i, 0))
				p->setValueFromSynth(p->getDescription().rangeMin + static_cast<int>(i % 3), Parameter::Origin::PresetChange);
		}
		std::vector<uint8_t> dump;
		ASSERT_TRUE(controller.createMidiDataFromPacket(dump, "singledump", {{MidiDataType::DeviceId, 0}, {MidiDataType::Bank, 0}, {MidiDataType::Program, 0}}, uint8_t{0}));
		ASSERT_FALSE(dump.empty());

		MidiPacket::Data data;
		MidiPacket::ParamIndexMap values;
		ASSERT_TRUE(controller.parseMidiPacket("singledump", data, values, dump));
		for (uint32_t i = 0; i < 40; ++i)
		{
			// The dump's values come back under AnyPart rather than part 0, so the key has to say
			// so.
			const auto it = values.find({MidiPacket::AnyPart, i});
			// Not every parameter is in this dump; those without a value are skipped.
			if (it == values.end())
				continue;
			// Only the low eight bits are compared, since each side is reduced to one byte.
			EXPECT_EQ(it->second & 0xff, controller.getParameter(i, 0)->getUnnormalizedValue() & 0xff) << i;
		}

		std::string name;
		// This overload finds the matching packet by itself and returns its name through the first
		// argument.
		EXPECT_TRUE(controller.parseMidiPacket(name, data, values, dump));
		EXPECT_FALSE(controller.parseMidiPacket("nope", data, values, dump));
		EXPECT_FALSE(controller.createMidiDataFromPacket(dump, "nope", {}, uint8_t{0}));
		MidiPacket::ParamValues pv;
		// Part 16 lies outside the valid range, so no values may be gathered.
		EXPECT_FALSE(controller.createNamedParamValues(pv, "singledump", 16));
	}

	TEST_F(BuiltinControllerTest, ParameterChangeFromTheDeviceSetsWithoutEcho)
	{
		auto& p = *controller.getParameter("Portamento Time", 2);
		p.setValueFromSynth(0, Parameter::Origin::PresetChange);
		std::vector<uint8_t> change;
		// Page 112, index 5 is the address of "Portamento Time", here for part 2 with the value
		// 77.
		ASSERT_TRUE(controller.createMidiDataFromPacket(change, "parameterchange", {{MidiDataType::DeviceId, 0}, {MidiDataType::Page, 112}, {MidiDataType::Part, 2}, {MidiDataType::ParameterIndex, 5}, {MidiDataType::ParameterValue, 77}}, MidiPacket::ParamValues{}));

		synthLib::SMidiEvent ev(synthLib::MidiEventSource::Device);
		ev.sysex = change;
		controller.addPluginMidiOut({ev});
		// 0xb2 is a control change on the channel with index 2, matching the part. It is queued
		// after the SysEx, so 33 has to replace 77; a final 77 would mean the order was lost.
		controller.addMidiMessage(synthLib::SMidiEvent(synthLib::MidiEventSource::Host, 0xb2, 5, 33));
		ASSERT_TRUE(pumpMessagesUntil([&] { return controller.parsedControllers.load() == 1; }));
		EXPECT_EQ(p.getUnnormalizedValue(), 33);	// the control change came after the SysEx
		// Gives a wrongly sent echo time to turn up before the counter is checked.
		pumpMessages(std::chrono::milliseconds(30));
		EXPECT_EQ(controller.sentParameterChanges.load(), 0u);
	}

	TEST_F(BuiltinControllerTest, EventsQueuedWhileParsingArriveInOrder)
	{
		constexpr int count = 3000;
		std::thread producer([&]
		{
			for (int i = 0; i < count; ++i)
			{
				// The counter is split over the two 7-bit data bytes: 300 becomes 44 and 2, and 44
				// | 2 << 7 is 300 again. The highest, 2999, gives 23 in the upper byte, so it
				// fits.
				controller.addMidiMessage(synthLib::SMidiEvent(synthLib::MidiEventSource::Host, 0x90, static_cast<uint8_t>(i & 0x7f), static_cast<uint8_t>(i >> 7)));
				// Short pauses spread the events out, so that new ones keep arriving while earlier
				// ones are being parsed.
				if (i % 100 == 0)
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		});
		const bool done = pumpMessagesUntil([&] { return controller.parsed.size() == count; }, std::chrono::seconds(30));
		// Join before the assertion: a failed one returns from the test, and destroying a thread
		// that is still joinable ends the program.
		producer.join();
		ASSERT_TRUE(done);
		for (int i = 0; i < count; ++i)
			ASSERT_EQ(controller.parsed[static_cast<size_t>(i)].b | controller.parsed[static_cast<size_t>(i)].c << 7, i);
	}

	TEST_F(BuiltinControllerTest, ApplyAndSetSeveralValues)
	{
		const auto index = controller.getParameterIndexByName("Portamento Time");
		// The value is keyed with part 0 but lands in part 1, the second argument. 300 is limited
		// to 127; keeping only its low byte would give 44.
		controller.applyPatchParameters({{{0, index}, 300}}, 1);
		EXPECT_EQ(controller.getParameter(index, 1)->getUnnormalizedValue(), 127);
		EXPECT_EQ(controller.getParameter(index, 1)->getChangeOrigin(), Parameter::Origin::PresetChange);
		// One known name is enough for success; the unknown one is passed over. With unknown names
		// only, the call fails.
		EXPECT_TRUE(controller.setParameterValues({{"Portamento Time", 5}, {"nope", 1}}, 1));
		EXPECT_EQ(controller.getParameter(index, 1)->getUnnormalizedValue(), 5);
		EXPECT_FALSE(controller.setParameterValues({{"nope", 1}}, 1));
	}
}

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	TEST_F(BuiltinControllerTest, CombineParameterChangeOfABitFieldByte)
	{
		const std::vector<std::pair<std::string, int>> values = {{"Part Enable", 1}, {"Part Midi Volume Enable", 0}, {"Part Hold Pedal Enable", 1}, {"Keyb To Midi", 0}};
		for (const auto& [name, v] : values)
		{
			auto* p = controller.getParameter(name, 0);
			ASSERT_NE(p, nullptr) << name;
			p->setValueFromSynth(v, Parameter::Origin::PresetChange);
		}
		// Starts with all bits set, so a result that is merely or-ed into the old byte would fail
		// the check on bit 3.
		uint8_t result = 0xff;
		// The 1 passed here takes the place of the stored 0, while the other fields come from
		// their parameters.
		ASSERT_TRUE(controller.combineParameterChange(result, "multidump", *controller.getParameter("Part Midi Volume Enable", 0), 1));
		// Three of the four fields are now 1 and "Keyb To Midi" is 0, which leaves bit 3 clear.
		// The upper bits belong to nothing set here and are masked off.
		EXPECT_EQ(result & 0x0f, 0b0111);

		// This parameter fills its byte alone, so the result is just the new value.
		ASSERT_TRUE(controller.combineParameterChange(result, "singledump", *controller.getParameter("Portamento Time", 0), 99));
		EXPECT_EQ(result, 99);
		EXPECT_FALSE(controller.combineParameterChange(result, "nope", *controller.getParameter("Portamento Time", 0), 1));
	}
}
