/*
 * Pins the built-in parameter description file to known contents: counts, names, slots, value
 * lists, regions and the exact bytes of its MIDI packets. Some tests read the loaded tables
 * through d(), others the plain JSON through raw(), because loading fills in defaults that the
 * objects do not state. The packet tests give each parameter a value derived from its table index,
 * build a dump, compare it byte by byte with a page and index rule, and parse it back. The
 * shared-slot table serves both the slot test and that rule, so a change to it affects the dump
 * tests too.
 */
#include "plugin/tests/support/builtinDescriptions.h"

#include "base/tests/support/logCapture.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace
{
	using namespace pluginLib;
	using test::builtinDescriptions;
	using Bytes = std::vector<uint8_t>;
	using Data = MidiPacket::Data;

	const ParameterDescriptions& d()
	{
		return builtinDescriptions();
	}

	// Throws on an unknown name, so a misspelt or removed parameter fails its test with the name
	// in the message instead of reading a wrong entry.
	const Description& param(const std::string& _name)
	{
		const auto index = d().getIndexByName(_name);
		if (!index)
			throw std::runtime_error("no parameter " + _name);
		return d().getDescriptions()[*index];
	}

	// The name must exist: unlike param(), this dereferences the lookup result directly. The index
	// is the position in the description table, the same one that valueFor() and the parsed maps
	// use, and not the parameter's index within its page.
	uint32_t indexOf(const std::string& _name)
	{
		return *d().getIndexByName(_name);
	}

	const MidiPacket& packet(const std::string& _name)
	{
		const auto* p = d().getMidiPacket(_name);
		if (!p)
			throw std::runtime_error("no packet " + _name);
		return *p;
	}

	// The file as JSON objects, to count what the objects give themselves (the loaded tables also
	// hold what the defaults fill in)
	const juce::var& raw()
	{
		// Comments are stripped first because JUCE's parser takes plain JSON. The static parses
		// the text once and keeps the tree alive, so the references that raw() and rawParameters()
		// hand out stay valid.
		static const juce::var json = juce::JSON::parse(juce::String(ParameterDescriptions::removeComments(test::builtinDescriptionsText())));
		return json;
	}

	const juce::Array<juce::var>& rawParameters()
	{
		return *raw()["parameterdescriptions"].getArray();
	}

	TEST(BuiltinDescriptions, LoadsWithoutErrors)
	{
		// The capture has to stand before the descriptions are built, and they are built anew
		// here: the shared ones from d() may have been loaded earlier, when nobody was listening
		// to the log.
		baseLib::test::LogCapture log;
		const ParameterDescriptions fresh(test::builtinDescriptionsText());
		EXPECT_EQ("", fresh.getErrors());
		EXPECT_TRUE(log.lines().empty());
		EXPECT_EQ(653u, fresh.getDescriptions().size());
		EXPECT_EQ(103u, fresh.getValueLists().size());
		EXPECT_EQ(12u, fresh.getMidiPackets().size());
		EXPECT_EQ(43u, fresh.getRegions().size());
		EXPECT_TRUE(fresh.getControllerMap().empty());
	}

	TEST(BuiltinDescriptions, TopLevelAndDefaults)
	{
		auto* root = raw().getDynamicObject();
		ASSERT_TRUE(root);
		// JUCE keeps an object's properties in the order they were read and the array comparison
		// is ordered, so moving a section within the file fails here as well as adding or dropping
		// one.
		juce::StringArray keys;
		for (const auto& [k, v] : root->getProperties())
			keys.add(k.toString());
		EXPECT_EQ(juce::StringArray({"parameterdescriptiondefaults", "parameterdescriptions", "regions", "valuelists", "midipackets"}), keys);

		const auto& defaults = raw()["parameterdescriptiondefaults"];
		// The type is checked along with the value, since a var converts freely and a number 1 or
		// 0 would otherwise pass as a bool.
		EXPECT_TRUE(defaults["isPublic"].isBool() && static_cast<bool>(defaults["isPublic"]));
		EXPECT_TRUE(defaults["isBipolar"].isBool() && !static_cast<bool>(defaults["isBipolar"]));
		EXPECT_EQ(juce::var("unsignedZero"), defaults["toText"]);
		EXPECT_EQ(juce::var(0), defaults["min"]);
		EXPECT_EQ(juce::var(127), defaults["max"]);
		EXPECT_EQ(juce::var(""), defaults["name"]);
		EXPECT_EQ(juce::var(""), defaults["class"]);
	}

	// Every name at its position, page and index, from a list of its own (not from the file)
	TEST(BuiltinDescriptions, EveryNameAtItsPlace)
	{
		std::ifstream names(std::string(PROJECT_TESTS_DIR) + "/data/parameterNames.txt");
		ASSERT_TRUE(names);
		std::string line;
		size_t position = 0;
		const auto& descs = d().getDescriptions();
		while (std::getline(names, line))
		{
			// Each line reads page|index|name. For "112|17|Osc1 Shape" the bars are at 3 and 6,
			// which gives "112", then two characters from 4, "17", and the name from 7 on.
			const auto bar1 = line.find('|');
			const auto bar2 = line.find('|', bar1 + 1);
			// Stops before a list longer than the table can read past its end; the check after the
			// loop catches a list that is too short.
			ASSERT_LT(position, descs.size());
			const auto& desc = descs[position];
			EXPECT_EQ(std::stoi(line.substr(0, bar1)), desc.page) << position;
			EXPECT_EQ(std::stoi(line.substr(bar1 + 1, bar2 - bar1 - 1)), desc.index) << position;
			// The rest of the line is compared untrimmed, because blanks belong to a name: "Dly
			// Depth " ends in one.
			EXPECT_EQ(line.substr(bar2 + 1), desc.name) << position;
			++position;
		}
		EXPECT_EQ(653u, position);
	}

	TEST(BuiltinDescriptions, PageRuns)
	{
		// First and last are positions in the table, both inclusive. The runs join without a gap,
		// from 0 to 652, and follow the order of the file, not of the page numbers. A run can be
		// longer than the 128 indexes of a page, as the 165 entries of page 112 are, because
		// several parameters may share one index.
		struct Run { int page; size_t first, last; };
		const Run runs[] = {{112, 0, 164}, {113, 165, 297}, {110, 298, 432}, {111, 433, 560}, {114, 561, 590}, {115, 591, 652}};
		for (const auto& r : runs)
		{
			for (size_t i = r.first; i <= r.last; ++i)
				EXPECT_EQ(r.page, d().getDescriptions()[i].page) << i;
		}
	}

	// One parameter as it must look after loading, with the defaults filled in. The two null cases
	// stand for values that the row leaves to a fallback, which the test resolves before it
	// compares.
	struct TellingRow
	{
		const char* name;
		int page, index;
		const char* displayName;	// null: the name
		int min, max, defaultValue;
		const char* toText;			// null: the default list
		bool isPublic, isDiscrete, isBool, isBipolar;
		uint32_t classFlags;
	};

	// Both flags are expected on the same parameter. The row compares the whole flag word, so an
	// additional flag fails as much as a missing one.
	constexpr uint32_t MultiOrSingleNonPart = static_cast<uint32_t>(ParameterClass::MultiOrSingle) | static_cast<uint32_t>(ParameterClass::NonPartSensitive);

	// The rows cover different combinations of range, default, list and flags. "Osc1 Shape" and
	// "Osc1 HyperSaw/Density" share slot 112/17 but differ in default, list and polarity, so a
	// loader that mixed up parameters of one slot would fail one of them.
	const TellingRow g_tellingRows[] =
	{
		{"Version", 112, 0, "Version", 0, 12, 0, "version", false, true, false, false, 0},
		{"Panorama", 112, 10, "Panorama", 0, 127, 64, "panPercent", true, false, false, true, 0},
		{"Osc1 Shape", 112, 17, "Oscillator 1 Waveform Shape", 0, 127, 64, "oscShape", true, false, false, true, 0},
		{"Osc1 HyperSaw/Density", 112, 17, "Oscillator 1 Density", 0, 127, 0, "hyperSawDensity", true, false, false, false, 0},
		{"Bank Select", 112, 32, nullptr, 0, 8, 0, "bank", false, true, false, false, 0},
		{"Chorus/Type", 112, 103, "Chorus/Type", 0, 6, 0, "chorusType", true, true, false, false, MultiOrSingleNonPart},
		{"Clock Tempo", 113, 16, "Tempo (Disabled in Plug-In)", 0, 127, 57, "bpm", true, false, false, false, 0},
		{"Soft Knob-1 Single", 113, 62, "Soft Knob 1 Destination", 0, 127, 0, "softknobDest", true, true, false, false, 0},
		{"Part Enable", 114, 72, nullptr, 0, 1, 1, "disabledEnabled", false, false, true, false, 0},
		{"Soft Knob Configuration/Value Softknob0", 115, 10, nullptr, 0, 127, 0, nullptr, true, false, false, false, 0},
		{"Play Mode", 115, 122, nullptr, 0, 2, 0, nullptr, false, true, false, false, static_cast<uint32_t>(ParameterClass::Global)},
	};

	class TellingRows : public testing::TestWithParam<TellingRow> {};

	TEST_P(TellingRows, AsInTheFile)
	{
		const auto& r = GetParam();
		const auto& p = param(r.name);
		EXPECT_EQ(r.page, p.page);
		EXPECT_EQ(r.index, p.index);
		// Without a display name the loader has to fall back to the name: "Bank Select" must show
		// as "Bank Select", not as an empty text.
		EXPECT_EQ(r.displayName ? r.displayName : r.name, p.displayName);
		EXPECT_EQ(r.min, p.rangeMin);
		EXPECT_EQ(r.max, p.rangeMax);
		EXPECT_EQ(r.defaultValue, p.defaultValue);
		EXPECT_EQ(r.toText ? r.toText : "unsignedZero", p.toText);
		EXPECT_EQ(r.isPublic, p.isPublic);
		EXPECT_EQ(r.isDiscrete, p.isDiscrete);
		EXPECT_EQ(r.isBool, p.isBool);
		EXPECT_EQ(r.isBipolar, p.isBipolar);
		EXPECT_EQ(r.classFlags, p.classFlags);
	}

	// GoogleTest takes only letters, digits and underscores in these names and needs them unique,
	// so "Osc1 HyperSaw/Density" becomes "Osc1_HyperSaw_Density". Two rows whose names differ only
	// in punctuation would collide.
	INSTANTIATE_TEST_SUITE_P(Table, TellingRows, testing::ValuesIn(g_tellingRows), [](const auto& _info)
	{
		std::string n;
		// The cast to unsigned char is needed because isalnum is undefined for negative values,
		// which a plain char may hold.
		for (const char c : std::string(_info.param.name))
			n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
		return n;
	});

	TEST(BuiltinDescriptions, SoftKnobs)
	{
		// Each knob with the parameter whose value selects its target. The third select parameter
		// follows another naming pattern than the first two, so it cannot be derived from the
		// knob's number.
		const std::pair<const char*, const char*> knobs[] =
		{
			{"Soft Knob Configuration/Value Softknob0", "Soft Knob-1 Single"},
			{"Soft Knob Configuration/Value Softknob1", "Soft Knob-2 Single"},
			{"Soft Knob Configuration/Value Softknob2", "Soft Knobs/Destination 3"},
		};
		size_t count = 0;
		// Counted over the whole table, so a fourth soft knob that is missing from the list above
		// is noticed.
		for (const auto& p : d().getDescriptions())
			count += p.isSoftKnob();
		EXPECT_EQ(3u, count);
		for (const auto& [knob, select] : knobs)
		{
			EXPECT_EQ(select, param(knob).softKnobTargetSelect);
			EXPECT_EQ("softknobTargets", param(knob).softKnobTargetList);
		}
		const auto& targets = *d().getValueList("softknobTargets");
		// One entry for each value from 0 to 127 of the select parameter. It is an ASSERT because
		// the lines below index into the list.
		ASSERT_EQ(128u, targets.texts.size());
		// SoftKnob::bind() stops at an empty name, so a select value of 0 leaves a knob without a
		// target, while 1 binds it to "Modulation Wheel".
		EXPECT_EQ("", targets.texts[0]);
		EXPECT_EQ((std::vector<std::string>{"Modulation Wheel", "Breath Controller", "Contr 3"}), std::vector<std::string>(targets.texts.begin() + 1, targets.texts.begin() + 4));
		EXPECT_EQ("Filter Bank/Mix", targets.texts.back());
	}

	// What the objects give themselves, counted over the file
	TEST(BuiltinDescriptions, StatedCounts)
	{
		// These go over the raw JSON, so a value that the loader would take from the defaults is
		// not counted. A deliberate edit of the file has to change the matching totals at the end
		// of the test.
		size_t displayNames = 0, fullRange = 0, defaults = 0, toTexts = 0, notPublic = 0, discrete = 0, bools = 0, bipolar = 0, global = 0;
		size_t placeholders = 0;
		std::set<juce::String> listsUsed;
		for (const auto& p : rawParameters())
		{
			const auto name = p["name"].toString();
			// These keys must stand in every object, even where the defaults section has a value
			// for them, as it does for min, max and name.
			for (const char* key : {"page", "index", "name", "min", "max", "isDiscrete", "isBool"})
				EXPECT_TRUE(p.hasProperty(key)) << name << " gives no " << key;
			EXPECT_FALSE(p.hasProperty("step")) << name;

			displayNames += p.hasProperty("displayName");
			fullRange += static_cast<int>(p["min"]) == 0 && static_cast<int>(p["max"]) == 127;
			defaults += p.hasProperty("default");
			if (p.hasProperty("toText"))
			{
				++toTexts;
				// A set, because many parameters name the same list: 423 statements come down to
				// 96 different lists.
				listsUsed.insert(p["toText"].toString());
			}
			// Only a stated false counts. An object without the key is public by default, and
			// reading the missing key as a bool would wrongly give false.
			notPublic += p.hasProperty("isPublic") && !static_cast<bool>(p["isPublic"]);
			discrete += static_cast<bool>(p["isDiscrete"]);
			bools += static_cast<bool>(p["isBool"]);
			// A missing key reads as false, which agrees with the default for isBipolar, so no
			// hasProperty check is needed here.
			bipolar += static_cast<bool>(p["isBipolar"]);
			// The class text has to be exactly "Global", so a text that names further classes is
			// not counted. Such a parameter may stand on page 115 only.
			if (p["class"].toString() == "Global")
			{
				++global;
				EXPECT_EQ(115, static_cast<int>(p["page"])) << name;
			}
			if (name.contains("_Undefined"))
			{
				++placeholders;
				EXPECT_FALSE(p.hasProperty("default")) << name;
			}
			// A bipolar parameter has to state its own default: "Panorama", for one, rests at 64
			// and not at the low end of its range.
			if (static_cast<bool>(p["isBipolar"]))
			{
				EXPECT_TRUE(p.hasProperty("default")) << name;
			}
		}
		EXPECT_EQ(444u, displayNames);
		EXPECT_EQ(471u, fullRange);
		EXPECT_EQ(526u, defaults);
		EXPECT_EQ(423u, toTexts);
		EXPECT_EQ(96u, listsUsed.size());
		EXPECT_EQ(212u, notPublic);
		EXPECT_EQ(307u, discrete);
		EXPECT_EQ(28u, bools);
		EXPECT_EQ(99u, bipolar);
		EXPECT_EQ(59u, global);
		EXPECT_EQ(106u, placeholders);

		// This one needs the loaded table, where the class text has become flags. A parameter that
		// carries both flags counts once because of the or, and that one is "Chorus/Type", as its
		// row in the table above shows.
		size_t multiOrSingle = 0;
		for (const auto& p : d().getDescriptions())
			multiOrSingle += p.hasClass(ParameterClass::MultiOrSingle) || p.hasClass(ParameterClass::NonPartSensitive);
		EXPECT_EQ(1u, multiOrSingle);

		// Ranges that do not start at 0, where a loader that ignored min would go unnoticed if
		// only full-range parameters were checked.
		const std::pair<const char*, std::pair<int, int>> ranges[] =
		{
			{"Osc1 Semitone", {16, 112}}, {"Osc2 Semitone", {16, 112}}, {"Osc3 Semitone", {16, 112}}, {"Part Transpose", {16, 112}},
			{"Oscillators/BackupKeyMode", {1, 4}}, {"Arpeggiator/BackupMode", {1, 7}}, {"Osc 3/BackupMode", {1, 66}},
		};
		for (const auto& [name, range] : ranges)
		{
			EXPECT_EQ(range.first, param(name).rangeMin) << name;
			EXPECT_EQ(range.second, param(name).rangeMax) << name;
		}
	}

	// page, index, the parameter the dumps carry (empty: none), the others of the slot
	struct SharedSlot
	{
		int page, index;
		std::string carried;
		std::vector<std::string> others;
	};

	// One row for each page and index that more than one parameter uses. byRule() reads it too, to
	// know which of the parameters a dump byte belongs to.
	const SharedSlot g_sharedSlots[] =
	{
		{112, 17, "Osc1 Shape", {"Osc1 HyperSaw/Density", "Osc1 Wavetable/WaveTableIndex"}},
		{112, 18, "Osc1 Pulsewidth", {"Osc1 HyperSaw/DetuneSpread"}},
		{112, 19, "Osc1 Wave Select", {"Osc1 Wavetable/WaveTableSelect"}},
		{112, 22, "Osc2 Shape", {"Osc2 HyperSaw/Density", "Osc2 Wavetable/WaveTableIndex"}},
		{112, 23, "Osc2 Pulsewidth", {"Osc2 HyperSaw/DetuneSpread"}},
		{112, 24, "Osc2 Wave Select", {"Osc2 Wavetable/WaveTableSelect"}},
		{112, 27, "Osc2 FM Amount", {"Osc2 HyperSaw/CrossOscSyncFreq", "Osc2 Wavetable/FM Amount"}},
		{112, 29, "Osc2 Filt Env Amt", {"Osc2 HyperSaw/FilterEnv > Pitch", "Osc2 Wavetable/FilterEnv > Pitch"}},
		{112, 30, "FM Filt Env Amt", {"Osc2 Wavetable/FilterEnv > FM", "Osc2 HyperSaw/FilterEnv > SyncFrequency"}},
		{112, 40, "Cutoff", {"Vocoder/Carrier Center Frequency"}},
		{112, 41, "Cutoff2", {"Vocoder/Modulator Center Frequency", "Vocoder/Modulator Frequency Offset", "Offset for FilterLink"}},
		{112, 42, "Filter1 Resonance", {"Vocoder/Carrier Q Factor"}},
		{112, 43, "Filter2 Resonance", {"Vocoder/Modulator Q Factor"}},
		{112, 46, "Filter1 Keyfollow", {"Carrier Frequency Spread"}},
		{112, 47, "Filter2 Keyfollow", {"Vocoder/Modulator Frequency Spread"}},
		{112, 48, "Filter Balance", {"Vocoder/Balance"}},
		{112, 54, "Filter Env Attack", {"Vocoder/Attack", "Input Follower/Attack"}},
		{112, 55, "Filter Env Decay", {"Vocoder/Release"}},
		{112, 56, "Filter Env Sustain", {"Input Follower/Level"}},
		{112, 57, "Filter Env Sustain Time", {"Vocoder/Spectral Balance"}},
		{112, 58, "Filter Env Release", {"Vocoder/Bands", "Input Follower/Release"}},
		{112, 106, "Chorus Rate", {"Chorus/Speed"}},
		{112, 107, "Chorus Depth", {"Chorus/Distance"}},
		{112, 108, "Chorus Delay", {"Chorus/Amount", "Chorus/Mic Angle"}},
		{112, 109, "Chorus Feedback", {"Chorus/LowHigh Bal"}},
		{112, 114, "Delay Time", {"Delay/Tape Delay Time"}},
		{112, 115, "Delay Feedback", {"Delay/Tape Delay Feedback"}},
		{112, 117, "Dly Depth ", {"Delay/Tape Delay Modulation"}},
		{112, 119, "Delay Color", {"Delay/Tape Delay Center Frequency"}},
		{113, 32, "Filter2 Cutoff Link", {"Vocoder Link"}},
		{113, 34, "Osc FM Mode", {"Osc2 Wavetable/FM Mode WaveTable"}},
		{113, 51, "Soft Knob1 ShortName", {"Soft Knob1 ShortName Main"}},
		{113, 52, "Soft Knob2 ShortName", {"Soft Knob2 ShortName Main"}},
		{113, 53, "Soft Knob3 ShortName", {"Soft Knob3 ShortName Main"}},
		{110, 21, "Filter Bank/Comb Frequency", {"Filter Bank/Filter Frequency", "Filter Bank/Frequency", "Filter Bank/Vowel Frequency"}},
		{110, 23, "Filter Bank/Shape L", {"Filter Bank/Filter Type", "Filter Bank/Poles"}},
		{110, 24, "Filter Bank/Shape R", {"Filter Bank/Slope"}},
		{110, 74, "Patch Distortion/Tone127", {"Patch Distortion/Tone64"}},
		{114, 41, "Part Output Select", {"Part Output Select Control 2"}},
		{115, 25, "", {"Intern Value Keys", "Switches/EQ Enable"}},
	};

	// Joins the names from the large single dump and the multi dump. "singledump_C" is left out,
	// so a parameter carried only there would not count as carried.
	std::set<std::string> dumpParameters()
	{
		std::set<std::string> names;
		for (const auto* p : {&packet("singledump"), &packet("multidump")})
		{
			for (const auto& def : p->definitions())
				names.insert(def.paramName);
		}
		return names;
	}

	TEST(BuiltinDescriptions, SharedSlots)
	{
		// Groups the whole table by page and index. Because 40 slots turn out shared and the table
		// above has 40 different rows, checking each row also proves that no shared slot is
		// missing from it.
		std::map<std::pair<int, int>, std::set<std::string>> slots;
		for (const auto& p : d().getDescriptions())
			slots[{p.page, p.index}].insert(p.name);

		size_t shared = 0;
		for (const auto& [slot, names] : slots)
			shared += names.size() > 1;
		EXPECT_EQ(40u, shared);

		const auto inDumps = dumpParameters();
		for (const auto& s : g_sharedSlots)
		{
			std::set<std::string> expected(s.others.begin(), s.others.end());
			// Slot 115/25 has no carried parameter: both of its names stand among the others, and
			// the loop below checks that neither is in a dump.
			if (!s.carried.empty())
			{
				expected.insert(s.carried);
				EXPECT_TRUE(inDumps.count(s.carried)) << s.carried;
			}
			EXPECT_EQ(expected, (slots[{s.page, s.index}])) << s.page << "/" << s.index;
			// The counterpart of the check on the carried name: a second parameter of the same
			// slot in a dump would leave open which one the byte stands for.
			for (const auto& other : s.others)
				EXPECT_FALSE(inDumps.count(other)) << other;
		}
	}

	struct ListSize
	{
		const char* name;
		size_t size;
	};

	// In the order of the file, since the test walks the file's lists and this table side by side.
	// A list inserted in the middle shifts every row after it.
	const ListSize g_listSizes[] =
	{
		{"unsignedZero", 128}, {"unsignedOne", 128}, {"nagativ", 128}, {"unsignedOff", 128}, {"signed", 128}, {"signedMidOff", 128},
		{"pan", 128}, {"panPercent", 128}, {"version", 13}, {"bank", 9}, {"oscShape", 128}, {"suboscShape", 2}, {"oscWave", 128},
		{"satCurve", 15}, {"filter1Mode", 8}, {"filter2Mode", 4}, {"filterRouting", 4}, {"envSustainTime", 128}, {"lfoShape", 68},
		{"osc3Mode", 68}, {"lfoMode", 2}, {"keyMode", 6}, {"inputMode", 4}, {"inputSelect", 9}, {"outputSelect", 15},
		{"delayMode", 23}, {"send", 128}, {"delayTime", 128}, {"delayLfoShape", 6}, {"lfoDest", 7}, {"bpm", 128},
		{"arpSwing", 128}, {"controlSmoothMode", 21}, {"negPos", 2}, {"linExp", 2}, {"modmatrixSource", 40}, {"modmatrixDest", 128},
		{"softknobDest", 128}, {"softknobTargets", 128}, {"softknobName", 88}, {"unisonMode", 16}, {"filterKeytrackBase", 128},
		{"oscFMMode", 7}, {"oscFMModeWaveTable", 2}, {"vocoderMode", 7}, {"inputFollowerMode", 6}, {"numArpClockdividers", 18},
		{"numLFOClockdividers", 22}, {"numDelayClockdividers", 17}, {"phaserMode", 6}, {"filterSelect", 3}, {"category", 23},
		{"reverbRoomSize", 4}, {"hyperSawDensity", 128}, {"wavetablesNames", 100}, {"unipolarPercent", 128},
		{"biPolarPercent", 128}, {"unipolarPercentOff", 128}, {"signedNorm", 128}, {"0-16OnOff", 17}, {"MIDIChannels", 32},
		{"chorusType", 7}, {"slowFast", 128}, {"chorusDistance", 128}, {"chorusAmount", 128}, {"-180Degree+180Degree", 128},
		{"unipolarPercentFeedback", 128}, {"User1-64", 64}, {"arpModes", 8}, {"numEQLowFrequency", 128},
		{"numEQMidFrequency", 128}, {"numEQHighFrequency", 128}, {"NumEqInDB", 128}, {"NumEQQ-factor", 128},
		{"NameDistortionModes", 26}, {"reverbMode", 4}, {"reverbType", 4}, {"numDelay500", 93}, {"delayType", 4},
		{"delayRatio", 7}, {"tapeDelayClock", 9}, {"filterBankType", 12}, {"nameCombFilter", 97}, {"filterBankFilterType", 128},
		{"filterBankPoles", 128}, {"characters", 9}, {"nameOscillator12Mode", 8}, {"nameInputMode", 3},
		{"nameInputSelectLeftRight", 3}, {"locationRAM/ROM", 30}, {"nameOutputSelectWithoutOff", 18}, {"disabledEnabled", 2},
		{"nameVoiceStealMode", 2}, {"namesInputSource", 2}, {"nameUSBOutputConfiguration", 3}, {"nameClockFrequency", 2},
		{"nameClockSource", 2}, {"namePhonoMode", 2}, {"namesInputGain", 4}, {"nameParameterKeyMode", 2}, {"OnOff", 2},
		{"namesInputSelect", 2}, {"ascii", 128},
	};

	TEST(BuiltinDescriptions, ValueListsAndSizes)
	{
		auto* lists = raw()["valuelists"].getDynamicObject();
		ASSERT_TRUE(lists);
		ASSERT_EQ(103, lists->getProperties().size());
		size_t arrays = 0;
		size_t i = 0;
		for (const auto& [name, value] : lists->getProperties())
		{
			// Keeps the side by side walk within the table if the file has more lists than there
			// are rows.
			ASSERT_LT(i, std::size(g_listSizes));
			EXPECT_EQ(g_listSizes[i].name, name.toString().toStdString());
			// The size is taken from the loaded list, not from the JSON, because a list given as
			// an object has texts up to its highest key: "modmatrixDest" has 124 entries in the
			// file but 128 texts.
			EXPECT_EQ(g_listSizes[i].size, d().getValueList(g_listSizes[i].name)->texts.size()) << g_listSizes[i].name;
			arrays += value.isArray();
			++i;
		}
		// The remaining two of the 103 lists are objects, which pair a text with its value and so
		// can show the values in another order than their own.
		EXPECT_EQ(101u, arrays);
		EXPECT_EQ(40, lists->getProperty("modmatrixSource").getDynamicObject()->getProperties().size());
		EXPECT_EQ(124, lists->getProperty("modmatrixDest").getDynamicObject()->getProperties().size());
	}

	TEST(BuiltinDescriptions, TellingValueLists)
	{
		const auto& ascii = *d().getValueList("ascii");
		EXPECT_EQ("NUL", ascii.texts[0]);
		EXPECT_EQ("SOH", ascii.texts[1]);
		EXPECT_EQ("US", ascii.texts[31]);
		EXPECT_EQ(" ", ascii.texts[32]);
		EXPECT_EQ("\"", ascii.texts[34]);
		EXPECT_EQ("\\", ascii.texts[92]);
		EXPECT_EQ("~", ascii.texts[126]);
		EXPECT_EQ("DEL", ascii.texts[127]);
		// The printable characters stand for themselves, so the text at 65 is "A". The quote and
		// the backslash are checked by hand above as well, because those two need escaping in
		// JSON.
		for (int c = 33; c < 127; ++c)
			EXPECT_EQ(std::string(1, static_cast<char>(c)), ascii.texts[c]);
		// The two kinds of name characters are shown through different lists: those of a single as
		// characters, those of a multi as plain numbers.
		for (int i = 0; i < 10; ++i)
		{
			EXPECT_EQ("ascii", param("SingleName" + std::to_string(i)).toText);
			EXPECT_EQ("unsignedZero", param("MultiName" + std::to_string(i)).toText);
		}

		// Several values share a text here, so the text alone does not lead back to one value: "A"
		// stands for 0 to 4.
		EXPECT_EQ((std::vector<std::string>{"A", "A", "A", "A", "A", "B", "C", "TI", "TI", "TI", "TI", "TI", "VI2"}), d().getValueList("version")->texts);
		EXPECT_EQ("VI2", param("Version").valueList->valueToText(12));
		EXPECT_EQ((std::vector<std::string>{"Edit", "RAM A", "RAM B", "ROM C", "ROM D", "ROM E", "ROM F", "ROM G", "ROM H"}), d().getValueList("bank")->texts);

		// The text is the value minus 64, with a plus sign above zero: 63 gives "-1", 64 gives "0"
		// and 65 gives "+1".
		const auto& s = d().getValueList("signed")->texts;
		EXPECT_EQ("-64", s[0]);
		EXPECT_EQ("-1", s[63]);
		EXPECT_EQ("0", s[64]);
		EXPECT_EQ("+1", s[65]);
		EXPECT_EQ("+63", s[127]);

		const auto& source = *d().getValueList("modmatrixSource");
		// Here the display order equals the value order, unlike in the destination list below.
		for (uint32_t i = 0; i < 40; ++i)
			EXPECT_EQ(i, source.order[i]);
		EXPECT_EQ((std::vector<std::string>{"Off", "Pitch Bend", "Chan Pressure", "Mod Wheel"}), std::vector<std::string>(source.texts.begin(), source.texts.begin() + 4));
		EXPECT_EQ("Envelope 3", source.texts[38]);
		EXPECT_EQ("Envelope 4", source.texts[39]);

		const auto& dest = *d().getValueList("modmatrixDest");
		// The order holds values, listed by their place on display: place 1 holds 38, so
		// orderToText(1) has to give the text stored under 38, "Amp Env Attack".
		EXPECT_EQ((std::vector<uint32_t>{0, 38, 39, 40, 41, 42, 114, 116, 115, 65}), std::vector<uint32_t>(dest.order.begin(), dest.order.begin() + 10));
		EXPECT_EQ((std::vector<std::string>{"Off", "Amp Env Attack", "Amp Env Decay", "Amp Env Sustain", "Amp Env Slope", "Amp Env Release",
			"Arp Note Length", "Arp Pattern", "Arp Swing Factor", "Chorus Delay"}), [&] { std::vector<std::string> t; for (uint32_t i = 0; i < 10; ++i) t.push_back(dest.orderToText(i)); return t; }());
		std::set<uint32_t> keys(dest.order.begin(), dest.order.end());
		for (uint32_t v = 0; v < 128; ++v)
		{
			// The four values without an entry: 124 entries and 4 holes make up the 128 texts. A
			// hole must be absent from the order and have an empty text, so it is never offered
			// although the value can still arrive.
			const bool hole = v == 88 || v == 107 || v == 112 || v == 119;
			EXPECT_EQ(!hole, keys.count(v) == 1) << v;
			EXPECT_EQ(hole, dest.texts[v].empty()) << v;
		}
	}

	struct RegionRow
	{
		const char* id;
		const char* name;
		size_t size;	// with the regions it takes over
	};

	// In the order of the file. The last five rows are built from other regions, which is why
	// their sizes are so large: "lfos" has 42 from 1 + 16 + 16 + 9.
	const RegionRow g_regions[] =
	{
		{"oscA", "Oscillator 1", 15}, {"oscB", "Oscillator 2", 29}, {"oscC", "Oscillator 3", 5}, {"oscCommon", "Osc Common", 9},
		{"noise", "Noise", 2}, {"filterA", "Filter 1", 8}, {"filterB", "Filter 2", 10}, {"filterCommon", "Filters Common", 4},
		{"envFilter", "Filter Env", 5}, {"envAmp", "Amp Env", 5}, {"env3", "Envelope 3", 5}, {"env4", "Envelope 4", 5},
		{"lfoA", "LFO 1", 16}, {"lfoB", "LFO 2", 16}, {"lfoC", "LFO 3", 9}, {"amp", "Amp", 4}, {"common", "Common", 6},
		{"unison", "Unison", 4}, {"chorus", "Chorus", 14}, {"delay", "Delay", 18}, {"reverb", "Reverb", 9},
		{"arp", "Arpeggiator", 105}, {"punch", "Punch Intensity", 1}, {"input", "Input", 3}, {"assignA", "Assign 1", 7},
		{"assignB", "Assign 2", 7}, {"assignC", "Assign 3", 7}, {"assignD", "Assign 4", 7}, {"assignE", "Assign 5", 7},
		{"assignF", "Assign 6", 7}, {"phaser", "Phaser", 7}, {"eq", "Equalizer", 7}, {"bassBoost", "Analog Boost", 2},
		{"distortion", "Distortion", 8}, {"vocoder", "Vocoder", 15}, {"inputFollower", "Input Follower", 4},
		{"filterBank", "Filter Bank", 14}, {"atomizer", "Atomizer", 1}, {"oscs", "Oscillators", 60}, {"filters", "Filters", 27},
		{"lfos", "LFOs", 42}, {"fx", "Effects", 82}, {"modmatrix", "Modulation Slots", 43},
	};

	TEST(BuiltinDescriptions, Regions)
	{
		const auto& regions = d().getRegions();
		const auto& rawRegions = *raw()["regions"].getArray();
		ASSERT_EQ(43, rawRegions.size());
		// Collects names over all regions. As a set it counts a parameter once, even when it
		// stands in a region and again in the one that takes that region over.
		std::set<std::string> inAny;
		for (int i = 0; i < rawRegions.size(); ++i)
		{
			const auto& row = g_regions[i];
			EXPECT_EQ(juce::String(row.id), rawRegions[i]["id"].toString());
			const auto& r = regions.at(row.id);
			EXPECT_EQ(row.name, r.getName());
			EXPECT_EQ(row.size, r.getParams().size()) << row.id;
			for (const auto& [name, desc] : r.getParams())
				inAny.insert(name);
		}
		// 242 parameters belong to no region at all, which leaves 411 that belong to at least one.
		EXPECT_EQ(653u - 242u, inAny.size());

		const std::set<std::string> oscA{"Osc1 HyperSaw/Density", "Osc1 Shape", "Osc1 Wavetable/WaveTableIndex", "Osc1 HyperSaw/DetuneSpread",
			"Osc1 Pulsewidth", "Osc1 Wave Select", "Osc1 Wavetable/WaveTableSelect", "Osc1 Semitone", "Osc1 Keyfollow", "Osc1 Shape Velocity",
			"Osc1 Mode", "Osc1 Wavetable/Sync", "Osc1 Wavetable/FormantShift", "Osc1 Wavetable/Internal Detune", "Osc1 Wavetable/Interpolation"};
		std::set<std::string> names;
		for (const auto& [name, desc] : regions.at("oscA").getParams())
			names.insert(name);
		EXPECT_EQ(oscA, names);
		EXPECT_TRUE(regions.at("noise").containsParameter("Noise Volume") && regions.at("noise").containsParameter("Noise Color"));
		EXPECT_TRUE(regions.at("vocoder").containsParameter("Vocoder/Carrier Center Frequency"));
		EXPECT_TRUE(regions.at("inputFollower").containsParameter("Input Follower/Attack"));

		// Checks that a region holds its own parameters and all those of the regions it takes
		// over. The expected size is a plain sum with no allowance for overlap: "fx" has 2 of its
		// own and 80 from nine regions, 82 in all.
		auto takesOver = [&](const std::string& _id, const std::vector<std::string>& _own, const std::vector<std::string>& _regions)
		{
			size_t size = _own.size();
			for (const auto& own : _own)
				EXPECT_TRUE(regions.at(_id).containsParameter(own)) << own;
			for (const auto& sub : _regions)
			{
				size += regions.at(sub).getParams().size();
				for (const auto& [name, desc] : regions.at(sub).getParams())
					EXPECT_TRUE(regions.at(_id).containsParameter(name)) << name;
			}
			EXPECT_EQ(size, regions.at(_id).getParams().size()) << _id;
		};
		takesOver("lfos", {"LFOs/Select"}, {"lfoA", "lfoB", "lfoC"});
		takesOver("fx", {"FX Upper/Select", "FX Lower/Select"}, {"delay", "reverb", "chorus", "phaser", "bassBoost", "distortion", "eq", "punch", "filterBank"});
		takesOver("modmatrix", {"Assigns/Slot Select"}, {"assignA", "assignB", "assignC", "assignD", "assignE", "assignF"});
		takesOver("oscs", {}, {"oscA", "oscB", "oscC", "oscCommon", "noise"});
		takesOver("filters", {}, {"filterA", "filterB", "filterCommon", "envFilter"});
	}

	// The five bytes that every packet here begins with; 0xf0 opens a SysEx message. The device ID
	// follows as byte 5, and the byte that tells the packets apart as byte 6.
	const Bytes g_header{0xf0, 0x00, 0x20, 0x33, 0x01};

	struct RequestRow
	{
		const char* name;
		Bytes tail;		// from byte 6 on, with bank 0x01 and program 0x02
	};

	TEST(BuiltinDescriptions, RequestPackets)
	{
		const RequestRow rows[] =
		{
			{"requestsingle", {0x30, 0x01, 0x02, 0xf7}}, {"requestmulti", {0x31, 0x01, 0x02, 0xf7}},
			{"requestsinglebank", {0x32, 0x01, 0xf7}}, {"requestmultibank", {0x33, 0x01, 0xf7}},
			{"requestarrangement", {0x34, 0xf7}}, {"requestglobal", {0x35, 0xf7}}, {"requesttotal", {0x36, 0xf7}},
			{"requestcontrollerdump", {0x37, 0xf7}},
		};
		// Each packet gets the bank and the program, whether it has a place for them or not, and
		// must leave out what it does not use: "requestsinglebank" ends in 32 01 f7, without the
		// program 02.
		for (const auto& r : rows)
		{
			Bytes expected = g_header;
			expected.push_back(0x10);
			expected.insert(expected.end(), r.tail.begin(), r.tail.end());
			Bytes b;
			ASSERT_TRUE(packet(r.name).create(b, {{MidiDataType::DeviceId, 0x10}, {MidiDataType::Bank, 1}, {MidiDataType::Program, 2}})) << r.name;
			EXPECT_EQ(expected, b) << r.name;
		}
	}

	TEST(BuiltinDescriptions, ParameterChangeGoldenBytes)
	{
		// Page and index come from the description and are pinned first, so the bytes below follow
		// from known numbers: page 112 is 0x70 and index 40 is 0x28.
		const auto& cutoff = param("Cutoff");
		EXPECT_EQ(112, cutoff.page);
		EXPECT_EQ(40, cutoff.index);
		const Data data{{MidiDataType::DeviceId, 0x10}, {MidiDataType::Page, cutoff.page}, {MidiDataType::Part, 0},
			{MidiDataType::ParameterIndex, cutoff.index}, {MidiDataType::ParameterValue, 0x40}};
		Bytes b;
		ASSERT_TRUE(packet("parameterchange").create(b, data));
		EXPECT_EQ((Bytes{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x70, 0x00, 0x28, 0x40, 0xf7}), b);
		Data parsed;
		MidiPacket::ParamIndexMap values;
		ASSERT_TRUE(packet("parameterchange").parse(parsed, values, d(), b));
		// Equality of the whole map means that parsing returns exactly the five values put in and
		// adds no entry of its own.
		EXPECT_EQ(data, parsed);
	}

	// A sum of the test's own, independent of the packet code it checks. Both ends are inclusive.
	// Only the low seven bits stay, because a data byte inside SysEx must be below 0x80: 0x10 +
	// 0x70 + 0x28 is 0xa8, which gives 0x28.
	uint8_t checksum(const Bytes& _b, const size_t _first, const size_t _last)
	{
		uint32_t sum = 0;
		for (size_t i = _first; i <= _last; ++i)
			sum += _b[i];
		return static_cast<uint8_t>(sum & 0x7f);
	}

	// a value for every parameter, derived from its index, within a byte's seven bits
	int32_t valueFor(const uint32_t _index)
	{
		// Index 1 gives 48, index 2 gives 85, index 10 gives 381 % 128 = 125. As 37 is odd, any
		// 128 consecutive indexes get 128 different values, so a byte filled from a neighbouring
		// parameter shows up. Indexes 128 apart share a value.
		return static_cast<int32_t>((_index * 37 + 11) % 128);
	}

	// Keyed by part and name, as create() looks values up. The single dumps have no parts and use
	// the default, AnyPart. The map holds the entire table, far more than one packet takes.
	MidiPacket::ParamValues allValues(const uint8_t _part = MidiPacket::AnyPart)
	{
		MidiPacket::ParamValues values;
		const auto& descs = d().getDescriptions();
		for (uint32_t i = 0; i < descs.size(); ++i)
			values[{_part, descs[i].name}] = valueFor(i);
		return values;
	}

	// The name that a single dump byte carries by the page rule (at a shared slot the one the dumps carry)
	std::string byRule(const int _page, const int _index)
	{
		for (const auto& s : g_sharedSlots)
		{
			// Shared slots are answered from the table first, even with an empty name, because the
			// scan below could not tell which of several parameters a dump carries.
			if (s.page == _page && s.index == _index)
				return s.carried;
		}
		// Stays empty when no parameter has this page and index; the callers then expect a 0 byte
		// or fail.
		std::string found;
		for (const auto& p : d().getDescriptions())
		{
			if (p.page == _page && p.index == _index)
				found = p.name;
		}
		return found;
	}

	TEST(BuiltinDescriptions, SingleDumpByteByByte)
	{
		const auto& single = packet("singledump");
		// 9 leading bytes, 256 values, a checksum, 256 more values, a second checksum and the
		// closing 0xf7 make 524.
		ASSERT_EQ(524u, single.size());
		Bytes b;
		ASSERT_TRUE(single.create(b, {{MidiDataType::DeviceId, 0x10}, {MidiDataType::Bank, 1}, {MidiDataType::Program, 0x40}}, allValues()));
		ASSERT_EQ(524u, b.size());

		EXPECT_EQ((Bytes{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x10, 0x01, 0x40}), Bytes(b.begin(), b.begin() + 9));
		// Bytes where the page rule does not apply. Byte 47 carries no parameter and stays 0; the
		// other three carry a parameter from another slot, and two of those appear a second time
		// at their own slot.
		const std::map<size_t, std::string> exceptions{{47, ""}, {127, "Reverb Damping"}, {131, "Keyb Local"}, {385, "Oscillators/BackupKeyMode"}};
		for (size_t k = 0; k < 512; ++k)
		{
			// The second half starts at 266 because the first checksum sits at 265. For k = 300
			// this gives byte 310, page 110 and index 44, while k = 128 gives byte 137, page 113
			// and index 0.
			const size_t byte = k < 256 ? 9 + k : 266 + (k - 256);
			const int page = k < 256 ? 112 + static_cast<int>(k / 128) : 110 + static_cast<int>((k - 256) / 128);
			const int index = static_cast<int>(k % 128);
			const auto ex = exceptions.find(byte);
			const auto name = ex != exceptions.end() ? ex->second : byRule(page, index);
			// A byte without a parameter has to be listed as an exception. Otherwise a parameter
			// lost from the table would pass unseen, as the expected value would quietly become 0.
			ASSERT_FALSE(ex == exceptions.end() && name.empty()) << "byte " << byte << " has no parameter by the rule";
			EXPECT_EQ(name.empty() ? 0 : valueFor(indexOf(name)), b[byte]) << "byte " << byte << " " << name;
		}
		EXPECT_EQ(checksum(b, 5, 264), b[265]);
		// The second sum starts at byte 5 again, not at the second half, and runs across the first
		// checksum. The first one must therefore be final before the second is taken.
		EXPECT_EQ(checksum(b, 5, 521), b[522]);
		EXPECT_EQ(0xf7, b[523]);

		// parsed back: every parameter of the dump gets its value; the two that stand twice take their own slot
		Data data;
		MidiPacket::ParamIndexMap map;
		ASSERT_TRUE(single.parse(data, map, d(), b));
		EXPECT_EQ(0x40, data[MidiDataType::Program]);
		std::vector<std::optional<int32_t>> list;
		// The other form of result: one optional per parameter, found by table index alone, with
		// no part in the key.
		ASSERT_TRUE(single.parse(data, list, d(), b));
		size_t carried = 0;
		for (const auto& def : single.definitions())
		{
			// Leaves out fixed bytes, checksums and the other definitions that name no parameter.
			if (def.type != MidiDataType::Parameter)
				continue;
			const auto index = indexOf(def.paramName);
			EXPECT_EQ(valueFor(index), (map[{MidiPacket::AnyPart, index}])) << def.paramName;
			EXPECT_EQ(valueFor(index), list[index]) << def.paramName;
			++carried;
		}
		// 512 value bytes less the empty byte 47. A parameter that stands twice is counted twice,
		// since this counts definitions and not names.
		EXPECT_EQ(511u, carried);

		// different values in the two bytes of "Reverb Damping" and "Oscillators/BackupKeyMode": the own slot wins
		b[127] = 0x15;
		// Byte 271 is 266 + 5, so page 110, index 5, the own slot of "Reverb Damping"; byte 127 is
		// its second place. Until now both bytes held the same value, so the earlier checks could
		// not tell which one was used.
		b[271] = 0x6a;
		b[385] = 0x03;
		// The same for "Oscillators/BackupKeyMode": 385 is the extra place and 388, page 110 and
		// index 122, its own. The own slot comes first in one pair of halves and last within the
		// second half, and both values lie within the parameter's range of 1 to 4.
		b[388] = 0x02;
		// The edited bytes lie inside the summed ranges, so both sums have to be renewed before
		// the dump is parsed again.
		single.updateChecksums(b);
		// Emptied so that values left from the first parse cannot stand in for values the second
		// one fails to set.
		map.clear();
		list.clear();
		ASSERT_TRUE(single.parse(data, map, d(), b));
		ASSERT_TRUE(single.parse(data, list, d(), b));
		EXPECT_EQ(0x6a, (map[{MidiPacket::AnyPart, indexOf("Reverb Damping")}]));
		EXPECT_EQ(0x02, (map[{MidiPacket::AnyPart, indexOf("Oscillators/BackupKeyMode")}]));
		EXPECT_EQ(0x6a, list[indexOf("Reverb Damping")]);
		EXPECT_EQ(0x02, list[indexOf("Oscillators/BackupKeyMode")]);
	}

	TEST(BuiltinDescriptions, SingleDumpC)
	{
		// The short dump: 9 leading bytes, 256 values for pages 112 and 113, one checksum and
		// 0xf7. Byte 6 is 0x10 as in the 524-byte dump, so that byte does not tell the two apart;
		// the length does.
		const auto& single = packet("singledump_C");
		ASSERT_EQ(267u, single.size());
		Bytes b;
		ASSERT_TRUE(single.create(b, {{MidiDataType::DeviceId, 0}, {MidiDataType::Bank, 0}, {MidiDataType::Program, 0x40}}, allValues()));
		// Far more exceptions than in the large dump, and some bytes differ between the two: byte
		// 47 carries "Ringmodulator Volume" here and nothing there. An empty name means that the
		// byte has to be 0.
		const std::map<size_t, std::string> exceptions{
			{47, "Ringmodulator Volume"}, {59, ""}, {106, "Unison Mode"}, {107, "Unison Detune"}, {108, "Unison Pan Spread"},
			{109, "Unison Lfo Phase"}, {110, "Input Mode"}, {111, "Input Select"}, {112, ""}, {113, ""}, {120, ""},
			{121, "Reverb Mode"}, {122, "Reverb Send"}, {127, "Reverb Damping"}, {131, "Keyb Local"}, {138, "Arp Mode"},
			{152, ""}, {190, ""}, {264, ""}};
		EXPECT_EQ(0x10, b[6]);
		for (size_t k = 0; k < 256; ++k)
		{
			const size_t byte = 9 + k;
			const auto ex = exceptions.find(byte);
			const auto name = ex != exceptions.end() ? ex->second : byRule(112 + static_cast<int>(k / 128), static_cast<int>(k % 128));
			EXPECT_EQ(name.empty() ? 0 : valueFor(indexOf(name)), b[byte]) << "byte " << byte << " " << name;
		}
		EXPECT_EQ(checksum(b, 5, 264), b[265]);
		EXPECT_EQ(0xf7, b[266]);
	}

	TEST(BuiltinDescriptions, MultiDump)
	{
		const auto& multi = packet("multidump");
		ASSERT_EQ(267u, multi.size());
		// More definitions than bytes, because the last 16 value bytes hold six switches each: 267
		// - 16 + 16 * 6 = 347.
		EXPECT_EQ(347u, multi.definitions().size());
		EXPECT_TRUE(multi.hasPartDependentParameters());

		MidiPacket::ParamValues values;
		const auto& descs = d().getDescriptions();
		for (uint32_t i = 0; i < descs.size(); ++i)
		{
			// Both forms are supplied for each parameter. Values that belong to the whole multi,
			// such as the tempo, are read under AnyPart, the others under their part.
			values[{MidiPacket::AnyPart, descs[i].name}] = valueFor(i);
			// Adding the part number makes the 16 values of a parameter differ, so swapped parts
			// are noticed. The switches, page 114 from index 72 on, start at 0, because such a
			// value would spill over a single bit.
			for (uint8_t part = 0; part < 16; ++part)
				values[{part, descs[i].name}] = descs[i].page == 114 && descs[i].index >= 72 ? 0 : (valueFor(i) + part) % 128;
		}
		// part 0 all switches on, part 1 only "Part Enable"
		for (const char* name : {"Part Enable", "Part Midi Volume Enable", "Part Hold Pedal Enable", "Keyb To Midi", "Note Steal Priority", "Part Prog Change Enable"})
			values[{0, name}] = 1;
		values[{1, "Part Enable"}] = 1;

		Bytes b;
		ASSERT_TRUE(multi.create(b, {{MidiDataType::DeviceId, 0}, {MidiDataType::Bank, 0}, {MidiDataType::Program, 0}}, values));
		EXPECT_EQ(0x11, b[6]);
		// Part 0 with all six switches on: bits 0 to 3, 5 and 6 make 0x6f, and bit 4 stays clear
		// since no switch uses it.
		EXPECT_EQ(0x6f, b[249]);
		// Only "Part Enable" is on for part 1, which places that switch at bit 0.
		EXPECT_EQ(0x01, b[250]);
		// Parts 2 to 15, one byte each from 249 + part, with every switch off.
		for (size_t i = 251; i <= 264; ++i)
			EXPECT_EQ(0, b[i]) << i;

		for (size_t i = 0; i < 10; ++i)
			EXPECT_EQ(valueFor(indexOf("MultiName" + std::to_string(i))), b[13 + i]);
		EXPECT_EQ(valueFor(indexOf("Clock Tempo")), b[24]);
		// In the order of the dump, where each parameter fills a block of 16 bytes, one for each
		// part. "Part Volume" is number 7, so its value for part 3 stands at 41 + 7 * 16 + 3 =
		// 156.
		const char* perPart[] = {"Part Bank Select", "Part Program Change", "Part Midi Channel", "Part Low Key", "Part High Key",
			"Part Transpose", "Part Detune", "Part Volume", "Part Midi Volume Init", "Part Output Select"};
		for (size_t n = 0; n < std::size(perPart); ++n)
		{
			for (int part = 0; part < 16; ++part)
				EXPECT_EQ((valueFor(indexOf(perPart[n])) + part) % 128, b[41 + n * 16 + part]) << perPart[n] << " part " << part;
		}
		// The panorama block stands apart from the ten above, after 16 bytes that carry nothing.
		for (int part = 0; part < 16; ++part)
			EXPECT_EQ((valueFor(indexOf("Part Parameter/Panorama")) + part) % 128, b[217 + part]);
		// Inclusive ranges of bytes that no parameter fills. They have to be 0 although a value
		// was supplied for every parameter in the table.
		for (const auto& [first, last] : {std::pair{9, 12}, {23, 23}, {25, 40}, {201, 216}, {233, 248}})
		{
			for (int i = first; i <= last; ++i)
				EXPECT_EQ(0, b[i]) << i;
		}
		EXPECT_EQ(checksum(b, 5, 264), b[265]);
		EXPECT_EQ(0xf7, b[266]);

		Data data;
		MidiPacket::ParamIndexMap map;
		ASSERT_TRUE(multi.parse(data, map, d(), b));
		// Parsing has to split the packed byte again and file each bit under its part. The same
		// switch reads 1 for part 0 and 0 for part 1, so a result that lost the part would fail
		// one of the two lines.
		EXPECT_EQ(1, (map[{0, indexOf("Note Steal Priority")}]));
		EXPECT_EQ(0, (map[{1, indexOf("Note Steal Priority")}]));
		EXPECT_EQ(1, (map[{1, indexOf("Part Enable")}]));
		EXPECT_EQ(valueFor(indexOf("Clock Tempo")), (map[{MidiPacket::AnyPart, indexOf("Clock Tempo")}]));
		std::vector<std::optional<int32_t>> list;
		// The flat list has one place per parameter and none for the part, so 16 values would
		// compete for it. A packet with part-dependent parameters has to be refused in this form;
		// the map above is the way to read it.
		EXPECT_FALSE(multi.parse(data, list, d(), b));
	}
}
