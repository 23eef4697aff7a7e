/*
 * Checks the text form in which parameter values and SysEx travel over the clipboard, in both
 * directions. The fixture owns a processor on a fake device, whose name and version go into the
 * written JSON and are compared again when text is parsed. One test writes JSON and reads it back,
 * and a table then feeds foreign, old or damaged text to the parser. The hex helpers and two path
 * and display tools need no processor, so they run as plain tests.
 */
#include "plugin/clipboard.h"
#include "plugin/tests/support/testProcessor.h"
#include "plugin/tools.h"

#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;
	using Bytes = std::vector<uint8_t>;
	using Messages = std::vector<Bytes>;

	// The JUCE initialiser comes first, so it is built before the processor and destroyed after
	// it.
	class ClipboardTest : public ::testing::Test
	{
	protected:
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		TestProcessor processor{[] { return new synthLib::test::FakeDevice(); }};

		// _extra is pasted straight behind the format version, so it must be empty or start with a
		// comma. The default version number is the one the processor itself writes.
		std::string json(const std::string& _extra, const int _versionNumber = 10321) const
		{
			return R"({"plugin": ")" + std::string(g_testPluginName) + R"(", "pluginVersion": "1.3.21", "pluginVersionNumber": )" + std::to_string(_versionNumber) + R"(, "formatVersion": 1)" + _extra + "}";
		}
	};

	TEST_F(ClipboardTest, WritesWhatWasGiven)
	{
		EXPECT_EQ(Clipboard::createJsonString(processor, {}, "", {}), "");
		// A region with neither parameters nor SysEx is still nothing to copy, so the text stays
		// empty.
		EXPECT_EQ(Clipboard::createJsonString(processor, {}, "oscA"), "");

		const auto sysexOnly = juce::JSON::parse(juce::String(Clipboard::createJsonString(processor, {}, "", {0xf0, 0x01, 0xf7})));
		EXPECT_EQ(sysexOnly["sysex"].toString(), juce::String("f0 01 f7"));
		EXPECT_EQ(sysexOnly["plugin"].toString(), juce::String(g_testPluginName));
		EXPECT_EQ(sysexOnly["pluginVersion"].toString(), juce::String("1.3.21"));
		EXPECT_EQ(static_cast<int>(sysexOnly["pluginVersionNumber"]), 10321);
		EXPECT_EQ(static_cast<int>(sysexOnly["formatVersion"]), 1);
		EXPECT_FALSE(sysexOnly.hasProperty("parameters"));
		EXPECT_FALSE(sysexOnly.hasProperty("region"));

		processor.getController().getParameter("Osc1 Shape", 0)->setValueFromSynth(42, Parameter::Origin::PresetChange);
		// "nope" names no parameter; it is left out of the JSON and does not make the call fail.
		const auto text = Clipboard::createJsonString(processor, {"Osc1 Shape", "nope"}, "oscA");
		const auto params = juce::JSON::parse(juce::String(text));
		EXPECT_EQ(params["region"].toString(), juce::String("oscA"));
		EXPECT_EQ(static_cast<int>(params["parameters"]["Osc1 Shape"]), 42);
		EXPECT_FALSE(params["parameters"].hasProperty("nope"));

		// and it reads back
		const auto data = Clipboard::parseJsonString(processor, text);
		EXPECT_EQ(data.parameterRegion, "oscA");
		EXPECT_EQ(data.parameterValues, (std::map<std::string, uint8_t>{{"Osc1 Shape", 42}}));
		// The same value is reachable both in the flat map and under the region it was copied
		// from.
		EXPECT_EQ(data.parameterValuesByRegion.at("oscA").at("Osc1 Shape"), 42);
		EXPECT_EQ(data.pluginVersionNumber, 10321);
	}

	// One input and what parsing must leave. parameterValues is the expected number of values, not
	// the values themselves.
	struct ParseCase
	{
		const char* name;
		std::string text;
		size_t parameterValues;
		Messages sysex;
	};

	TEST_F(ClipboardTest, ReadsOwnJsonAndFallsBackForTheRest)
	{
		const Bytes msg{0xf0, 0x43, 0x10, 0xf7};
		// A value outside 0 to 127 drops the valid ones beside it too, while an unknown name costs
		// only itself. 4294967299 is 2^32 + 3, so cutting it to 32 bits would wrongly give 3.
		// Version 10314 yields no parameters, yet its SysEx is still found by scanning the text.
		// In the other-format case, 18 is the length of the piece being replaced.
		const std::vector<ParseCase> cases = {
			{"empty", "", 0, {}},
			{"plain hex text", "F0 43 10 F7", 0, {msg}},
			{"old version scans the whole text", json(R"(, "parameters": {"Osc1 Shape": 3}, "sysex": "f0 43 10 f7")", 10314), 0, {msg}},
			{"value 128 discards all values", json(R"(, "parameters": {"Osc1 Shape": 3, "Osc1 Semitone": 128})"), 0, {}},
			{"negative value", json(R"(, "parameters": {"Osc1 Shape": -1})"), 0, {}},
			{"huge value", json(R"(, "parameters": {"Osc1 Shape": 4294967299})"), 0, {}},
			{"unknown names are skipped", json(R"(, "parameters": {"Osc1 Shape": 3, "Nope": 4})"), 1, {}},
			{"other plug-in", R"({"plugin": "Other", "sysex": "f0 43 10 f7"})", 0, {msg}},
			{"other format", json("").replace(json("").find("\"formatVersion\": 1"), 18, "\"formatVersion\": 2"), 0, {}},
			{"sysex of own json", json(R"(, "sysex": "f0 43 10 f7 f0 01 f7")"), 0, {msg, {0xf0, 0x01, 0xf7}}},
			{"no json at all", "hello world", 0, {}},
		};
		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.name);
			const auto data = Clipboard::parseJsonString(processor, tc.text);
			EXPECT_EQ(data.parameterValues.size(), tc.parameterValues);
			EXPECT_EQ(data.sysex, tc.sysex);
		}
	}

	TEST(ClipboardHex, SysexFromText)
	{
		// The bytes run from the first f0 to the last f7, with white space ignored. In "f0 4 f7"
		// that leaves five digits, which do not form pairs, so there is no message.
		const std::vector<std::pair<std::string, Messages>> cases = {
			{"", {}},
			{"f0 43 10 f7", {{0xf0, 0x43, 0x10, 0xf7}}},
			{"junk F0\t43\r\n10 F7 junk", {{0xf0, 0x43, 0x10, 0xf7}}},
			{"f0 4 f7", {}},	// odd count
			{"f0 43 f7 xx f7", {{0xf0, 0x43, 0xf7}}},	// up to the last f7; the pair "xx" reads 0
			{"f0 -1 f7", {}},	// a negative pair
			{"f0 +1 f7", {{0xf0, 0x01, 0xf7}}},
			{"43 10", {}},
			{"f7 f0", {}},
		};
		for (const auto& [text, expected] : cases)
			EXPECT_EQ(Clipboard::getSysexFromString(text), expected) << text;
	}

	TEST(ClipboardHex, HexDump)
	{
		// The second argument is the number of bytes per line. Zero behaves like one, and no
		// separator follows the last byte.
		EXPECT_EQ(Clipboard::toHexString({0x00, 0x0a, 0xff}, 2), "00 0a\nff");
		EXPECT_EQ(Clipboard::toHexString({0x00, 0x0a, 0xff}, 0), "00\n0a\nff");
		EXPECT_EQ(Clipboard::toHexString({}, 4), "");
		EXPECT_EQ(Clipboard::toHexString({0xf0, 0x01, 0xf7}, 3), "f0 01 f7");
	}

	TEST(Tools, HeadlessAndDataFolder)
	{
		// The first argument false means headless whatever the program is. With true, only the two
		// helper names count, and their case matters.
		EXPECT_TRUE(Tools::isHeadless(false, "/usr/bin/host"));
		EXPECT_FALSE(Tools::isHeadless(true, "/usr/bin/host"));
		EXPECT_TRUE(Tools::isHeadless(true, "/x/juce_vst3_helper"));
		EXPECT_TRUE(Tools::isHeadless(true, "/x/juce_lv2_helper"));
		EXPECT_FALSE(Tools::isHeadless(true, "/x/JUCE_VST3_HELPER"));

		const auto folder = Tools::getPublicDataFolder("Veltrane", "QuorvelFX");
		// Something must stand in front of the two names. The check below then takes the last 20
		// characters, the exact length of "/Veltrane/QuorvelFX/".
		EXPECT_GT(folder.size(), std::string("/Veltrane/QuorvelFX/").size());
		EXPECT_EQ(folder.substr(folder.size() - 20), "/Veltrane/QuorvelFX/");
	}
}
