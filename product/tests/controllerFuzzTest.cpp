/*
 * Feeds mutated SysEx messages to a controller for a bounded time, then checks that it still takes
 * a good dump. Each round copies one seed message, mutates the copy and parses it under a randomly
 * picked source. One random state drives the choice of seed, mutation and source, so they follow
 * from the starting seed. Logging is muted during the loop.
 */
#include "product/tests/support/productTestSupport.h"

#include "plugin/tests/support/fuzzSeed.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/fuzzMutator.h"
#include "base/logging.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
	using namespace virus;
	using namespace virus::test;
	using Source = synthLib::MidiEventSource;
	using Bytes = std::vector<uint8_t>;

	void dropLog(const std::string&) {}

	// Everything the device or a MIDI input sends reaches parseSysexMessage: mutated dumps, parameter
	// changes and panel messages must never crash it, and the controller keeps working afterwards.
	TEST(ControllerFuzz, ParseSysexMessageOnMutatedDumps)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		auto p = makeRecordingProcessor();
		auto& c = p->controller();

		const auto* multi = c.getMidiPacket("multidump");
		ASSERT_NE(multi, nullptr);
		Bytes multiDump(multi->size(), 0x02);
		const uint8_t header[] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x11, 0x00, 0x00};
		std::copy(std::begin(header), std::end(header), multiDump.begin());
		multiDump.back() = 0xf7;
		// Comes after the header, body and end byte are in place, because the checksums are worked
		// out from the message's bytes.
		multi->updateChecksums(multiDump);

		Bytes panel;
		virusLib::FrontpanelState().toSysex(panel);

		auto shortDump = singleDump(c, 0, 0x40, "Short C   ");
		// Cutting to 267 bytes drops the old end byte, so the new last one, index 266, is set to
		// 0xf7.
		shortDump.resize(267);
		shortDump.back() = 0xf7;

		const std::vector<Bytes> seeds{
			singleDump(c, 0, 0x40, "Edit Buf  ", 0x10),
			singleDump(c, 0, 3, "Part 3    ", 0x20),
			singleDump(c, 4, 17, "Bank Dump ", 0x30),
			shortDump,
			multiDump,
			parameterChange(0x72, 0x03, 39, 0x40),
			parameterChange(0x73, 0x40, 122, 0x01),
			panel,
		};
		// the header, the bank and program bytes, the checksums and the end
		const std::vector<size_t> hotspots{5, 6, 7, 8, 265, 522, 523};

		setLogSink(&dropLog);
		const auto seed = pluginLib::test::fuzzSeed("Controller SysEx", 20261227);
		uint64_t state = seed;
		pluginLib::test::FuzzBudget budget(20000, std::chrono::milliseconds(static_cast<int>(1000.0 * baseLib::fuzz::fuzzSeconds(2.0))));
		const Source sources[] = {Source::Device, Source::Host, Source::Editor, Source::Physical};
		while (budget.next())
		{
			auto input = seeds[baseLib::fuzz::nextRandom(state) % seeds.size()];
			baseLib::fuzz::mutate(input, hotspots, state);
			c.parseSysexMessage(input, sources[baseLib::fuzz::nextRandom(state) % std::size(sources)]);
			// Once in 256 iterations a block runs and the recorded messages are taken out, so they
			// do not pile up over the run.
			if ((budget.iterations() & 255) == 0)
			{
				p->runBlock();
				p->lastDevice->takeSysex();
			}
		}
		setLogSink(nullptr);

		// still in working order
		c.getParameter("Play Mode", 0)->setValueFromSynth(0, pluginLib::Parameter::Origin::PresetChange);
		// Mutated input may have left the controller in multi mode, where a dump to program 0x40
		// does not change part 0, so Play Mode was set to 0 just before.
		EXPECT_TRUE(c.parseSysexMessage(singleDump(c, 0, 0x40, "After Fuzz"), Source::Device));
		EXPECT_EQ(c.getCurrentPartPresetName(0), "After Fuzz");
		EXPECT_GT(budget.iterations(), 100u);
	}
}
