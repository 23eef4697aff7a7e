// Per-instance editor bytes come from the host's stored project: damaged ones never throw and
// leave an editor whose state can be saved again.
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "plugin/tests/support/fuzzSeed.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/fuzzMutator.h"
#include "base/logging.h"

#include <gtest/gtest.h>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;

	void dropLog(const std::string&) {}

	// Three u32 values, the last being the number of strings, then 16 strings. Those at 0, 3, 6 up
	// to 15 hold the key and their index, such as "bank:3"; the other ten are empty, so both kinds
	// of string meet the mutations.
	std::vector<uint8_t> patchManagerState(const std::string& _key)
	{
		baseLib::BinaryStream s;
		s.write<uint32_t>(1);
		s.write<uint32_t>(1);
		s.write<uint32_t>(16);
		for (int i = 0; i < 16; ++i)
			s.write(i % 3 ? std::string() : _key + std::to_string(i));
		std::vector<uint8_t> out;
		s.toVector(out);
		return out;
	}

	// Puts a chunk with another id in front, so the reader has to step over it to reach the patch
	// manager's data.
	std::vector<uint8_t> chunked(const std::vector<uint8_t>& _state)
	{
		baseLib::BinaryStream s;
		{
			baseLib::ChunkWriter cw(s, "othr", 1);
			s.write<uint32_t>(7);
		}
		{
			baseLib::ChunkWriter cw(s, "pmDt", 2);
			s.write(_state);
		}
		std::vector<uint8_t> out;
		s.toVector(out);
		return out;
	}

	TEST(EditorStateFuzz, MutatedPerInstanceBytes)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		setLogSink(&dropLog);

		TestEditorProcessor processor;
		// Has to be set before createEditor, which already builds the editor.
		processor.testEditors = true;
		std::unique_ptr<juce::AudioProcessorEditor> window(processor.createEditor());
		auto& state = *processor.getEditorState();
		state.getEditor()->setPatchManager(std::make_unique<FakePatchManager>());

		// One seed is wrapped in chunks and one is bare, and the loop alternates between them.
		const std::vector<std::vector<uint8_t>> seeds = {chunked(patchManagerState("bank:")), patchManagerState("legacy:")};

		uint64_t rng = pluginLib::test::fuzzSeed("EditorState", 20261227);
		pluginLib::test::FuzzBudget budget(20000, std::chrono::milliseconds(2000));
		while (budget.next())
		{
			auto bytes = seeds[budget.iterations() % seeds.size()];
			const auto rounds = 1 + baseLib::fuzz::nextRandom(rng) % 4;
			// One to four mutations pile up on one copy. The offsets fit the seeds' layout: in the
			// chunked one the first chunk takes 12 + 4 = 16 bytes, so 16 starts the second chunk
			// and 28 its payload.
			for (uint64_t r = 0; r < rounds; ++r)
				baseLib::fuzz::mutate(bytes, {0, 4, 12, 16, 28}, rng);

			ASSERT_NO_THROW(state.setPerInstanceConfig(bytes));
			std::vector<uint8_t> saved;
			ASSERT_NO_THROW(state.getPerInstanceConfig(saved));
			// Whatever was loaded, saving has to give a full pmDt chunk: a 12-byte header and at
			// least 4 bytes behind it.
			ASSERT_GE(saved.size(), 16u);
			ASSERT_EQ(0, memcmp(saved.data(), "pmDt", 4));
		}
		setLogSink(nullptr);
		window.reset();
	}
}
