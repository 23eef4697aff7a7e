/*
 * Feeds randomly altered clipboard texts to the parser and checks that whatever comes back is
 * usable. Three seed texts take turns as the starting point; each round mutates a copy, parses it
 * against a live processor, then checks the parameter values and sysex messages returned.
 */
#include "plugin/clipboard.h"
#include "plugin/tests/support/fuzzSeed.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/fuzzMutator.h"
#include "base/logging.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	void dropLog(const std::string&) {}

	// Clipboard texts from other instances, other programs or damaged copies never crash the reader
	// and give only values and messages it can use.
	TEST(ClipboardFuzz, MutatedClipboardTexts)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		TestProcessor processor([] { return new synthLib::test::FakeDevice(); });
		setLogSink(&dropLog);

		// Parameter i gets value i, so the JSON seed built below carries 30 distinct values from 0
		// to 29.
		for (uint32_t i = 0; i < 30; ++i)
			processor.getController().getParameter(i, 0)->setValueFromSynth(static_cast<int>(i), Parameter::Origin::PresetChange);
		std::vector<std::string> names;
		for (uint32_t i = 0; i < 30; ++i)
			names.push_back(processor.getController().getParameter(i, 0)->getDescription().name);

		const std::vector<std::string> seeds = {
			Clipboard::createJsonString(processor, names, "oscA", {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0xf7, 0xf0, 0x7f, 0xf7}),
			"F0 43 10 4C 00 00 7E 00 F7\nF0 43 10 F7",
			"{\"plugin\": \"QuorvelTest\", \"pluginVersionNumber\": 10321, \"formatVersion\": 1, \"parameters\": {\"Osc1 Shape\": 127}}",
		};

		uint64_t state = fuzzSeed("Clipboard", 20261226);
		FuzzBudget budget(20000, std::chrono::milliseconds(2500));
		while (budget.next())
		{
			const auto& seed = seeds[budget.iterations() % seeds.size()];
			// A fresh copy each time keeps damage from piling up: a text is at most four mutate
			// calls away from its seed.
			std::vector<uint8_t> bytes(seed.begin(), seed.end());
			const auto rounds = 1 + baseLib::fuzz::nextRandom(state) % 4;
			for (uint64_t r = 0; r < rounds; ++r)
				baseLib::fuzz::mutate(bytes, {}, state);
			const std::string text(bytes.begin(), bytes.end());

			const auto data = Clipboard::parseJsonString(processor, text);
			// A text that yields no values or messages passes, since both loops then run zero
			// times.
			for (const auto& [name, value] : data.parameterValues)
			{
				ASSERT_LE(value, 127);
				ASSERT_TRUE(processor.getController().getParameterDescriptions().getIndexByName(name));
			}
			for (const auto& m : data.sysex)
			{
				// Must come before front() and back(), which are undefined on an empty vector.
				ASSERT_GE(m.size(), 2u);
				ASSERT_EQ(m.front(), 0xf0);
				ASSERT_EQ(m.back(), 0xf7);
			}
		}
		setLogSink(nullptr);
		std::cout << "clipboard fuzz: " << budget.iterations() << " texts" << std::endl;
	}
}
