// Seeded fuzzing of the preset-file import and of the patch hooks on mutated dumps. QV_FUZZ_SEED
// replays a seed.
#include "product-editor/patchCodec.h"
#include "product-editor/presetFiles.h"

#include "product/tests/support/productTestSupport.h"

#include "editor/tests/support/fakePatchManager.h"
#include "plugin/tests/support/fuzzSeed.h"

#include "base/fuzzMutator.h"
#include "device/synthetic/syntheticFirmware.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
	using namespace genericVirusUI;
	namespace syn = virusLib::synthetic;
	using namespace std::chrono_literals;

	// Gathers the starting inputs for the import test: the files of a synthetic set that pass the
	// size and name filter, plus one hand-built update image. ParseFileData copies from this list,
	// so it must never be empty.
	std::vector<std::vector<uint8_t>> fixtures()
	{
		std::vector<std::vector<uint8_t>> out;
		for (const auto& [name, data] : syn::buildFileSet(syn::makePlaceholderProgram(3)))
		{
			if (data.size() <= 600000 && name.find("virus_b") == std::string::npos)
				out.push_back(data);
		}
		// a small firmware update padded past the size that reads its records
		std::vector<uint8_t> image(0x20000, 0);
		// Fills the image from offset 65536 to its end with 256-byte singles. With 0x20000 bytes
		// that gives i from 0 to 255, the last slot ending exactly at 131072.
		for (uint32_t i = 0; 65536 + 256 * (i + 1) <= image.size(); ++i)
		{
			auto single = syn::makeSingle(syn::presetName("Fz", i), 12, i);
			// Byte 3 wraps at 128 to stay a 7-bit value, so single 130 gets 2.
			single[3] = static_cast<uint8_t>(i % 128);
			std::copy(single.begin(), single.begin() + 256, image.begin() + 65536 + 256 * i);
		}
		auto update = syn::buildMidiRomFile(image, 0, 0);
		update.resize(500001, 0);
		out.push_back(std::move(update));
		return out;
	}

	TEST(PatchFuzz, ParseFileDataOnMutatedFixturesAndRandomBytes)
	{
		uint64_t state = pluginLib::test::fuzzSeed("ParseFileData", 20261227);
		const auto inputs = fixtures();
		// The multiplication comes before the cast so that fractions of a second survive: 0.5
		// becomes 500 ms.
		pluginLib::test::FuzzBudget budget(4000, std::chrono::milliseconds(static_cast<int>(baseLib::fuzz::fuzzSeconds(3.0) * 1000)));
		while (budget.next())
		{
			std::vector<uint8_t> data;
			// About one input in eight is pure noise of 0 to 4095 bytes, the empty file included.
			// The others are a copy of a fixture with one to four mutations stacked on it.
			if (baseLib::fuzz::nextRandom(state) % 8 == 0)
			{
				data.resize(baseLib::fuzz::nextRandom(state) % 4096);
				for (auto& b : data)
					b = static_cast<uint8_t>(baseLib::fuzz::nextRandom(state));
			}
			else
			{
				data = inputs[baseLib::fuzz::nextRandom(state) % inputs.size()];
				const auto rounds = 1 + baseLib::fuzz::nextRandom(state) % 4;
				for (uint64_t r = 0; r < rounds; ++r)
					baseLib::fuzz::mutate(data, {0, 4, 8, 14, 32, 65536 + 3, 65536 + 240}, state);
			}
			pluginLib::patchDB::DataList out;
			// Either answer is fine for mutated data. The rule checked is that a refused file
			// leaves no partial results in the list.
			const bool ok = PatchCodec::parseFileData(out, data);
			if (!ok)
			{
				EXPECT_TRUE(out.empty());
			}
		}
	}

	TEST(PatchFuzz, HooksAndLoadOnMutatedDumps)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		jucePluginEditorLib::test::RecordingUiServices ui;
		auto processor = virus::test::makeRecordingProcessor();
		auto& controller = processor->controller();
		const PatchCodec codec(controller);

		const auto file = syn::buildPresetFile(0x40000, virusLib::DeviceModel::TI, "Fuzz");
		std::vector<std::vector<uint8_t>> dumps;
		for (uint32_t i = 0; i < 8; ++i)
		{
			syn::Preset p{};
			std::copy_n(file.begin() + i * 512, 512, p.begin());
			dumps.push_back(syn::singleDumpTI(3, static_cast<uint8_t>(i), p));
			// Each of the eight presets goes in twice, once per dump format, so both layouts are
			// mutated. dumps[0] stays the unmutated TI form of preset 0.
			dumps.push_back(syn::singleDumpABC(3, static_cast<uint8_t>(i), p));
		}

		uint64_t state = pluginLib::test::fuzzSeed("PatchHooks", 20261227);
		pluginLib::test::FuzzBudget budget(3000, std::chrono::milliseconds(static_cast<int>(baseLib::fuzz::fuzzSeconds(3.0) * 1000)));
		const auto base = codec.initializePatch(dumps[0]);
		ASSERT_TRUE(base);
		while (budget.next())
		{
			auto data = dumps[baseLib::fuzz::nextRandom(state) % dumps.size()];
			baseLib::fuzz::mutate(data, {7, 8, 9, 9 + 240, 265, 9 + 251}, state);

			const auto patch = codec.initializePatch(data);
			// Mutated data may not yield a patch. This hand-filled one then stands in, so the
			// hooks also meet unparsed SysEx, a non-ASCII name and an arbitrary 32-bit program.
			auto raw = std::make_shared<pluginLib::patchDB::Patch>();
			raw->sysex = data;
			raw->name = "N\xc3\xa4me";
			raw->program = static_cast<uint32_t>(baseLib::fuzz::nextRandom(state));
			const auto rewritten = codec.applyModifications(patch ? patch : raw);
			if (patch)
			{
				EXPECT_TRUE(codec.initializePatch(rewritten)) << "a rewritten patch reads back";
				codec.equals(patch, base);
			}
			// The result is ignored because mutated data has no expected answer; the call only has
			// to return.
			codec.equals(raw, base);
			PresetFiles::loadMessages(controller, {data});
			if (baseLib::fuzz::nextRandom(state) % 64 == 0)
				processor->runBlock();
		}
	}
}
