/*
 * Throws damaged host state at one living processor and checks that it still produces finite
 * audio. The fixture prepares the processor, saves a good blob and offers helpers to load a blob
 * and render a block. One test cuts the blob at each length, another mutates it at random and
 * returns to the good blob at intervals. The last does the same to the saved region links and
 * checks the links that survive. State carries over from one load to the next, so a late failure
 * may stem from an earlier blob.
 */
#include "plugin/tests/support/fuzzSeed.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/fuzzMutator.h"
#include "base/logging.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	void dropLog(const std::string&) {}

	// Host state comes back from project files of any age and condition: no blob may throw into the
	// host, and the processor keeps making finite audio afterwards.
	class HostStateFuzz : public ::testing::Test
	{
	protected:
		// The members are complete by now, so the processor can be prepared. The log is muted
		// last, as the loads to come may complain a great deal.
		HostStateFuzz()
		{
			processor.prepareToPlay(44100.0, 64);
			processor.getController();
			setLogSink(&dropLog);
		}
		~HostStateFuzz() override { setLogSink(nullptr); }

		// Clock and sample rate are set away from their defaults so that their optional chunks are
		// in the blob too and get damaged with the rest.
		std::vector<uint8_t> saved()
		{
			processor.setOutputGain(0.5f);
			EXPECT_TRUE(processor.setDspClockPercent(150));
			processor.setPreferredDeviceSamplerate(44100.0f);
			juce::MemoryBlock mb;
			processor.getStateInformation(mb);
			const auto* d = static_cast<const uint8_t*>(mb.getData());
			// Copies the bytes, because the memory block ends with this function.
			return {d, d + mb.getSize()};
		}

		// Also called with an empty vector, where data() may be null and the size is 0.
		void load(const std::vector<uint8_t>& _blob)
		{
			processor.setStateInformation(_blob.data(), static_cast<int>(_blob.size()));
		}

		// An ASSERT in here ends only this helper; the calling test goes on.
		void expectAudio()
		{
			Block block(64, 0.25f);
			processor.processBlock(block.buffer, block.midi);
			for (int c = 0; c < 2; ++c)
				for (int i = 0; i < 64; ++i)
					ASSERT_TRUE(std::isfinite(block.buffer.getSample(c, i)));
		}

		static bool ASSERT_TRUE_OR_EMPTY(const bool _ok) { EXPECT_TRUE(_ok); return _ok; }

		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		TestProcessor processor{[] { return new synthLib::test::FakeDevice(); }};
	};

	TEST_F(HostStateFuzz, EveryTruncation)
	{
		const auto blob = saved();
		for (size_t size = 0; size < blob.size(); ++size)
		{
			// Runs from no bytes at all up to one short of the full blob.
			load(std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(size)));
			expectAudio();
			EXPECT_TRUE(std::isfinite(processor.getOutputGain()));
		}
	}

	TEST_F(HostStateFuzz, SeededMutations)
	{
		const auto blob = saved();
		// the header words and the chunk stream's length fields are where damage matters most
		const std::vector<size_t> hotspots = {0, 12, 16, 24, 28};

		uint64_t state = fuzzSeed("HostState", 20261227);
		FuzzBudget budget(20000, std::chrono::milliseconds(2500));
		while (budget.next())
		{
			// Each round starts from the good blob, so damage does not pile up beyond the one to
			// four mutations below.
			auto bytes = blob;
			const auto rounds = 1 + baseLib::fuzz::nextRandom(state) % 4;
			for (uint64_t r = 0; r < rounds; ++r)
				baseLib::fuzz::mutate(bytes, hotspots, state);
			load(bytes);
			// a damaged blob may carry any finite gain: the instance must still take a good state
			if (budget.iterations() % 64 == 0)
			{
				load(blob);
				expectAudio();
			}
		}
		load(blob);
		expectAudio();
		// An exact comparison: the good blob must bring back precisely the gain it was saved with,
		// whatever was loaded before.
		EXPECT_EQ(processor.getOutputGain(), 0.5f);
		std::cout << "host state fuzz: " << budget.iterations() << " blobs" << std::endl;
	}

	// "PLNK" comes with the host state: damaged region links are skipped or stop the chunk
	TEST_F(HostStateFuzz, MutatedRegionLinks)
	{
		auto& links = processor.getController().getParameterLinks();
		const auto& regions = processor.getController().getParameterDescriptions().getRegions();
		ASSERT_FALSE(regions.empty());
		uint8_t part = 1;
		// Part 0 is linked to 1, 2 and so on, wrapping to 0 after 15, so the chunk holds varied
		// but valid parts.
		for (const auto& [id, region] : regions)
			links.linkRegion(id, 0, part++ % 16, false);
		// Without a link the chunk would hold nothing worth damaging.
		ASSERT_FALSE(links.getRegionLinks().empty());

		baseLib::BinaryStream out;
		links.saveChunkData(out);
		std::vector<uint8_t> plnk;
		out.toVector(plnk);

		uint64_t state = fuzzSeed("RegionLinks", 20261228);
		FuzzBudget budget(5000, std::chrono::milliseconds(1500));
		while (budget.next())
		{
			auto bytes = plnk;
			// The payload begins at 12, behind the id, version and length words, so these offsets
			// aim at its first fields.
			baseLib::fuzz::mutate(bytes, {12, 16, 20}, state);
			baseLib::BinaryStream in(bytes);
			baseLib::ChunkReader reader(in);
			// Comes before tryRead, which does the reading; the links have to be known to the
			// reader by then. Its result is ignored, since a damaged chunk may well fail.
			links.loadChunkData(reader);
			reader.tryRead();
			for (const auto& link : links.getRegionLinks())
			{
				// Whatever the damage, a link that was accepted must name valid parts and a region
				// that exists.
				ASSERT_LT(link.sourcePart, 16);
				ASSERT_LT(link.destPart, 16);
				ASSERT_TRUE(regions.count(link.regionId));
			}
		}
		expectAudio();
		std::cout << "region links fuzz: " << budget.iterations() << " chunks, " << links.getRegionLinks().size() << " links" << std::endl;
	}
}
