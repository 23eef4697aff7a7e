/*
 * Feeds words as the DSP sends them into Hdi08TxParser and checks what it makes of them. Each
 * table row goes through one test: an optional waitForPreset, then append for each word, then a
 * comparison of all results, so a row also proves what must not appear. The helpers build the
 * input words and the bytes expected from them. Two more tests cover the return value of append
 * and the lasting boot flag.
 */
#include "device/hdi08TxParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace virusLib::test
{
	namespace
	{
		using Words = std::vector<uint32_t>;
		using Bytes = std::vector<uint8_t>;

		struct GrammarCase
		{
			const char* name;
			DeviceModel model;
			int32_t presetBytesBefore;	// waitForPreset before the words (0: none)
			Words words;
			bool booted;
			std::vector<Bytes> sysex;
			Bytes preset;
			Words values;
			Hdi08TxParser::State endState;
			int32_t remainingPresetBytes;
		};

		Words sysexWords(const Bytes& _bytes)
		{
			Words w;
			for (const auto b : _bytes)
				w.push_back(static_cast<uint32_t>(b) << 16);
			return w;
		}

		Words concat(std::initializer_list<Words> _parts)
		{
			Words r;
			for (const auto& p : _parts)
				r.insert(r.end(), p.begin(), p.end());
			return r;
		}

		// _count includes _first but not the leading marker word, which bytesOf has to skip. The
		// mask keeps the factor at 63 or less: 63 * 0x010203 = 0x3f7ebd, with no carry between the
		// bytes.
		Words presetWords(const uint32_t _first, const size_t _count)
		{
			Words w{0xf400f4, _first};
			for (size_t i = 1; i < _count; ++i)
				w.push_back(0x010203 * static_cast<uint32_t>(i & 0x3f));
			return w;
		}

		Bytes bytesOf(const Words& _words, const size_t _skip, const size_t _count)
		{
			Bytes b;
			for (size_t i = _skip; i < _words.size() && b.size() < _count; ++i)
			{
				// Bytes leave a word from the top down, and the count may end inside one: 256
				// bytes take 85 words (255 bytes) and the top byte of the 86th.
				for (int s = 16; s >= 0 && b.size() < _count; s -= 8)
					b.push_back(static_cast<uint8_t>(_words[i] >> s));
			}
			return b;
		}

		using S = Hdi08TxParser::State;
		const DeviceModel B = DeviceModel::B, C = DeviceModel::C, TI = DeviceModel::TI;

		const Words PresetC = presetWords(0x012345, 86);
		// 171 words hold 513 bytes, one more than the 512 expected. A first byte of 0x02, as in
		// PresetTI256, makes it 256.
		const Words PresetTI = presetWords(0x102030, 171);
		const Words PresetTI256 = presetWords(0x022030, 86);

		void PrintTo(const GrammarCase& _c, std::ostream* _os) { *_os << _c.name; }
	}

	class ParserGrammar : public ::testing::TestWithParam<GrammarCase> {};

	TEST_P(ParserGrammar, WordsGiveTheirElements)
	{
		const auto& p = GetParam();
		Hdi08TxParser parser(p.model);
		if (p.presetBytesBefore)
			parser.waitForPreset(static_cast<uint32_t>(p.presetBytesBefore));
		for (const auto w : p.words)
			parser.append(w);

		EXPECT_EQ(parser.isBooted(), p.booted);
		std::vector<Bytes> sysex;
		for (const auto& e : parser.getSysexEvents())
		{
			EXPECT_EQ(e.source, synthLib::MidiEventSource::Device);
			sysex.push_back(e.sysex);
		}
		EXPECT_EQ(sysex, p.sysex);
		Bytes preset;
		parser.getPresetData(preset);
		EXPECT_EQ(preset, p.preset);
		// Fetching the data must empty the buffer but not the count of missing bytes:
		// PresetIncomplete still expects 256 - 30 = 226.
		EXPECT_TRUE(parser.getPresetBytes().empty());
		EXPECT_EQ(parser.getValueWords(), p.values);
		EXPECT_EQ(parser.getState(), p.endState);
		EXPECT_EQ(parser.getRemainingPresetBytes(), p.remainingPresetBytes);
	}

	// A second 0xf40000 breaks the boot pattern without starting a new one, yet a whole SysEx in
	// between leaves it intact. The word that aborts a SysEx is parsed again as if idle: in
	// AbortingWordIsParsedIdle it clears the announced 12 bytes, which would remain if it were
	// dropped. After 0xf50000 model B takes one value word and TI two, so there 0xf40000 and
	// 0x7f0000 do not boot.
	INSTANTIATE_TEST_SUITE_P(Hdi08TxParser, ParserGrammar, ::testing::Values(
		GrammarCase{"BootPatternAfterOtherWord", B, 0, {0x123456, 0xf40000, 0x7f0000}, true, {}, {}, {}, S::Default, 0},
		GrammarCase{"BreakingWordIsNotRetried", B, 0, {0xf40000, 0xf40000, 0x7f0000}, false, {}, {}, {}, S::Default, 0},
		GrammarCase{"SysexBetweenPatternWordsKeepsTheMatch", B, 0, concat({{0xf40000}, sysexWords({0xf0, 0x01, 0xf7}), {0x7f0000}}), true, {{0xf0, 0x01, 0xf7}}, {}, {}, S::Default, 0},
		GrammarCase{"SysexABC", B, 0, sysexWords({0xf0, 0x00, 0x20, 0x33, 0x01, 0xf7}), false, {{0xf0, 0x00, 0x20, 0x33, 0x01, 0xf7}}, {}, {}, S::Default, 0},
		GrammarCase{"SysexTISkipsEveryFourthWord", TI, 0, {0xf00000, 0x000000, 0x200000, 0x330000}, false, {}, {}, {}, S::Sysex, 0},
		GrammarCase{"SysexTIWithFillers", TI, 0, {0xf00000, 0x000000, 0x200000, 0xaa0000, 0x330000, 0xf70000}, false, {{0xf0, 0x00, 0x20, 0x33, 0xf7}}, {}, {}, S::Default, 0},
		GrammarCase{"AbortDropsPartialKeepsCompleted", B, 0, concat({sysexWords({0xf0, 0x05, 0xf7}), {0xf00000, 0x110000, 0x123456}, sysexWords({0xf0, 0x06, 0xf7})}), false, {{0xf0, 0x05, 0xf7}, {0xf0, 0x06, 0xf7}}, {}, {}, S::Default, 0},
		GrammarCase{"AbortingWordIsParsedIdle", B, 12, {0xf00000, 0x110000, 0xf4f4f4}, false, {}, {}, {}, S::Default, 0},
		GrammarCase{"AbortingWordStartsPattern", B, 0, {0xf00000, 0xf40001, 0x7f0000}, false, {}, {}, {}, S::Default, 0},
		GrammarCase{"ValueWordABC", B, 0, {0xf50000, 0x0000aa, 0x000001}, false, {}, {}, {0x0000aa}, S::Default, 0},
		GrammarCase{"ValueWordsTI", TI, 0, {0xf50000, 0xf40000, 0x7f0000}, false, {}, {}, {0xf40000, 0x7f0000}, S::Default, 0},
		GrammarCase{"PresetC256", C, 0, PresetC, false, {}, bytesOf(PresetC, 1, 256), {}, S::Default, 0},
		GrammarCase{"PresetTI512", TI, 0, PresetTI, false, {}, bytesOf(PresetTI, 1, 512), {}, S::Default, 0},
		GrammarCase{"PresetTIVersion2Is256", TI, 0, PresetTI256, false, {}, bytesOf(PresetTI256, 1, 256), {}, S::Default, 0},
		GrammarCase{"PresetAnnouncedLength", TI, 9, presetWords(0x102030, 4), false, {}, bytesOf(presetWords(0x102030, 4), 1, 9), {}, S::Default, 0},
		GrammarCase{"PresetIncomplete", C, 0, presetWords(0x012345, 10), false, {}, bytesOf(presetWords(0x012345, 10), 1, 30), {}, S::Preset, 226},
		GrammarCase{"PresetCounterReset", C, 12, {0xf4f4f4}, false, {}, {}, {}, S::Default, 0}),
		[](const auto& _info) { return std::string(_info.param.name); });

	// True does not always mean a new message, as the skipped filler gives it too; callers have to
	// look at getSysexEvents.
	TEST(Hdi08TxParser, AppendReportsCompletedMessagesAndTheSkippedFiller)
	{
		Hdi08TxParser ti(DeviceModel::VI2);
		EXPECT_FALSE(ti.append(0xf00000));
		EXPECT_FALSE(ti.append(0x010000));
		EXPECT_FALSE(ti.append(0x020000));
		EXPECT_TRUE(ti.append(0x030000)) << "the skipped fourth word";
		EXPECT_TRUE(ti.append(0xf70000));
		ASSERT_EQ(ti.getSysexEvents().size(), 1u);
		ti.clearSysexEvents();
		EXPECT_TRUE(ti.getSysexEvents().empty());
	}

	TEST(Hdi08TxParser, BootedStaysSet)
	{
		Hdi08TxParser p(DeviceModel::C);
		p.append(0xf40000);
		p.append(0x7f0000);
		ASSERT_TRUE(p.isBooted());
		// Not even a new pattern that breaks off may take the flag back.
		for (uint32_t w : {0x000000u, 0xf40000u, 0xf40000u, 0x123456u})
			p.append(w);
		EXPECT_TRUE(p.isBooted());
	}
}
