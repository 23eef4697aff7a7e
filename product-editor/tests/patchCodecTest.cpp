// Single dumps as patches and back, over dumps built with the controller's own packets
#include "product-editor/patchCodec.h"

#include "product/tests/support/productTestSupport.h"

#include "editor/editor.h"

#include "base/os.h"

#include "device/synthetic/syntheticFirmware.h"
#include "synth/midiToSysex.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <fstream>

namespace
{
	using namespace genericVirusUI;
	using pluginLib::patchDB::TagType;
	using Values = std::vector<std::optional<int32_t>>;
	namespace syn = virusLib::synthetic;

	// Checks the codec in both directions: dumps into patches with tags, name, program and hash,
	// and edited patches back into dumps. The fixture makes its dumps by parsing a base single,
	// changing some values and letting the controller build the packet, so the data has the
	// controller's own layout. The file tests need no fixture. They feed synthetic presets,
	// program files, MIDI chunks and ROM images to the static import functions and compare the
	// resulting messages, also after a round trip through export.
	class PatchCodecTest : public ::testing::Test
	{
	protected:
		PatchCodecTest() : processor(virus::test::makeRecordingProcessor()), codec(controller()) {}

		virus::Controller& controller() const { return processor->controller(); }

		// The name must exist in the descriptions, as the optional is dereferenced without a
		// check.
		uint32_t index(const char* _name) const { return *controller().getParameterDescriptions().getIndexByName(_name); }

		// every value of a single present (0), then the ones asked for
		Values baseValues() const
		{
			// The values come from parsing a complete dump, so the list has the size and the set
			// of present entries that createPacket is later given.
			pluginLib::MidiPacket::Data data;
			Values values;
			virus::MidiPacketType type;
			const auto dump = virus::test::singleDump(controller(), 1, 0, "Base Sound");
			EXPECT_TRUE(controller().parseSingle(data, values, type, dump));
			return values;
		}

		// The name is written before the overrides, so an entry of _set wins over it, and a later
		// entry wins over an earlier one for the same parameter.
		std::vector<uint8_t> dump(const std::vector<std::pair<const char*, int32_t>>& _set, const uint8_t _bank = 1, const uint8_t _program = 0, const std::string& _name = "Test Sound") const
		{
			auto values = baseValues();
			controller().setSinglePresetName(values, _name);
			for (const auto& [name, value] : _set)
				values[index(name)] = value;
			return controller().createPacket(virus::MidiPacketType::SingleDump, _bank, _program, values);
		}

		// Copies the added tags into a sorted set, so comparisons do not depend on the order in
		// which the codec added them.
		std::set<std::string> tags(const pluginLib::patchDB::PatchPtr& _patch, const TagType _type) const
		{
			const auto& added = _patch->tags.get(_type).getAdded();
			return {added.begin(), added.end()};
		}

		// The declaration order is the construction order: JUCE first, then the processor, then
		// the codec, which takes its controller from the processor. They are destroyed in reverse.
		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<virus::test::TestProcessor> processor;
		PatchCodec codec;
	};

	TEST_F(PatchCodecTest, ModelAndFeatureTagsFollowTheValues)
	{
		struct Case { int32_t version; const char* model; };
		// The versions sit on the edges of the ranges: 5 is still A, 6 is B, 7 is C, 8 and 11 are
		// TI, and 12 is VI2.
		for (const auto& c : {Case{0, "A"}, Case{5, "A"}, Case{6, "B"}, Case{7, "C"}, Case{8, "TI"}, Case{11, "TI"}, Case{12, "VI2"}})
		{
			const auto p = codec.initializePatch(dump({{"Version", c.version}}));
			ASSERT_TRUE(p) << c.version;
			EXPECT_EQ(std::set<std::string>{c.model}, tags(p, TagType::CustomA)) << c.version;
		}

		struct Feature { const char* param; int32_t value; std::set<std::string> expected; };
		// The other values of the base sound are 0, so a single changed parameter must give
		// exactly its own tag. For the mixes 0 means off and 1 is already enough.
		for (const auto& f : {Feature{"Arp Mode", 0, {}}, Feature{"Arp Mode", 3, {"Arp"}}, Feature{"Unison Mode", 1, {"Unison"}},
			Feature{"Phaser Mix", 0, {}}, Feature{"Phaser Mix", 1, {"Phaser"}}, Feature{"Chorus Mix", 127, {"Chorus"}}})
		{
			const auto p = codec.initializePatch(dump({{f.param, f.value}}));
			ASSERT_TRUE(p);
			EXPECT_EQ(f.expected, tags(p, TagType::CustomB)) << f.param << " " << f.value;
		}
	}

	TEST_F(PatchCodecTest, CategoriesAbove16OnlyForTheTIFamily)
	{
		const auto& texts = controller().getParameterDescriptions().getValueList("category")->texts;
		struct Case { int32_t version; int32_t c1; int32_t c2; std::set<std::string> expected; };
		// Category 0 gives no tag. Versions 6 and 7 keep 16 but drop 17 and 22, version 8 keeps
		// both of these, and 23 is dropped even for version 12. Dropping one category leaves the
		// other in place, as {6, 22, 2} shows.
		for (const auto& c : {Case{7, 1, 16, {texts[1], texts[16]}}, Case{7, 17, 0, {}}, Case{6, 22, 2, {texts[2]}}, Case{8, 17, 22, {texts[17], texts[22]}},
			Case{12, 0, 23, {}}})
		{
			const auto p = codec.initializePatch(dump({{"Version", c.version}, {"Category1", c.c1}, {"Category2", c.c2}}));
			ASSERT_TRUE(p);
			EXPECT_EQ(c.expected, tags(p, TagType::Category)) << c.version << " " << c.c1 << " " << c.c2;
		}
	}

	TEST_F(PatchCodecTest, ShortOrForeignDataGivesNoPatch)
	{
		auto d = dump({});
		ASSERT_TRUE(codec.initializePatch(std::vector<uint8_t>(d.begin(), d.end())));
		// 266 bytes is one less than the 267 of the shorter dump format. The 600 bytes below are
		// long enough but are no SysEx message.
		EXPECT_FALSE(codec.initializePatch(std::vector<uint8_t>(d.begin(), d.begin() + 266)));
		EXPECT_FALSE(codec.initializePatch(std::vector<uint8_t>(600, 0x11)));
	}

	TEST_F(PatchCodecTest, NameBankProgramAndHash)
	{
		const auto a = codec.initializePatch(dump({{"Version", 12}}, 3, 17, "Hash Me"));
		const auto b = codec.initializePatch(dump({{"Version", 12}}, 5, 99, "Hash Me"));
		ASSERT_TRUE(a && b);
		// Names are ten characters wide, so seven letters come back with three spaces.
		EXPECT_EQ("Hash Me   ", a->name);
		EXPECT_EQ(3u, a->bank);
		EXPECT_EQ(17u, a->program);
		// the TI dump's first checksum covers bank and program: the database finds the same sound
		// in another bank through equals; a 267-byte dump has the same hash there
		EXPECT_TRUE(codec.equals(a, b));
		EXPECT_FALSE(codec.equals(a, codec.initializePatch(dump({{"Version", 11}}, 3, 17, "Hash Me"))));
		// Builds the 267-byte form of the same sound. Its hash has to ignore bank and program yet
		// change with the version.
		const auto c3 = [&](const uint8_t _bank, const uint8_t _program, const int32_t _version)
		{
			auto v = baseValues();
			v[index("Version")] = _version;
			return codec.initializePatch(controller().createPacket(virus::MidiPacketType::SingleDump_C, _bank, _program, v));
		};
		ASSERT_TRUE(c3(1, 2, 7));
		EXPECT_EQ(267u, c3(1, 2, 7)->sysex.size());
		EXPECT_EQ(c3(1, 2, 7)->hash, c3(4, 90, 7)->hash) << "the same sound in another bank and program";
		EXPECT_NE(c3(1, 2, 7)->hash, c3(1, 2, 6)->hash);

		// an independent MD5 of bytes 9 .. len-3
		const auto& sysex = a->sysex;
		const std::string path = ::testing::TempDir() + "qvHashInput.bin";
		{
			std::ofstream f(path, std::ios::binary);
			// Skips the 9 bytes in front of the data and the last 2, the checksum and the end
			// byte, which makes size - 11. The surrounding block closes the file before md5sum
			// reads it.
			f.write(reinterpret_cast<const char*>(sysex.data() + 9), static_cast<std::streamsize>(sysex.size() - 11));
		}
		FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r");
		ASSERT_NE(nullptr, pipe);
		// 32 digits are read into 33 zeroed bytes, so the text stays terminated.
		char hex[33] = {};
		ASSERT_EQ(1u, fread(hex, 32, 1, pipe));
		pclose(pipe);
		std::string ours;
		for (const auto byte : a->hash)
		{
			char buf[3];
			snprintf(buf, sizeof(buf), "%02x", byte);
			ours += buf;
		}
		EXPECT_EQ(std::string(hex), ours);
	}

	TEST_F(PatchCodecTest, ApplyModificationsWritesNameBankProgramAndCategories)
	{
		const auto& texts = controller().getParameterDescriptions().getValueList("category")->texts;
		struct Case { uint32_t program; uint8_t bank; uint8_t prog; };
		// A program number carries the bank with it: bank = program / 128 + 1, program = program %
		// 128. So 200 gives bank 2, program 72, and 16255 gives 127 and 127. From 16256 on the
		// bank would be 128 or more and is held at 0x7f, while the program goes on: 20000 % 128 =
		// 32. The invalid program number keeps the dump's own 42 and sets bank 1.
		for (const auto& c : {Case{pluginLib::patchDB::g_invalidProgram, 1, 42}, Case{200, 2, 72}, Case{16255, 127, 127}, Case{16256, 0x7f, 0}, Case{20000, 0x7f, 20000 % 128}})
		{
			auto p = codec.initializePatch(dump({{"Version", 12}}, 4, 42, "Old Name"));
			ASSERT_TRUE(p);
			p->program = c.program;
			const auto out = codec.applyModifications(p);
			ASSERT_GT(out.size(), 9u);
			EXPECT_EQ(c.bank, out[7]) << c.program;
			EXPECT_EQ(c.prog, out[8]) << c.program;
			EXPECT_TRUE(std::all_of(out.begin() + 1, out.end() - 1, [](uint8_t _b) { return _b < 0x80; })) << "SysEx data stays 7-bit";
		}

		struct Name { const char* in; const char* out; };
		// A two-byte UTF-8 character and a control character each become one question mark, then
		// spaces fill the name up to ten. The literal is split before the "e" because that letter
		// would otherwise be read as part of the hex escape.
		for (const auto& n : {Name{"New", "New       "}, Name{"Gr\xc3\xbc\xc3\x9f" "e", "Gr??e     "}, Name{"Tab\there", "Tab?here  "}})
		{
			auto p = codec.initializePatch(dump({}, 1, 3, "Old Name"));
			p->name = n.in;
			// Added out of index order and with an unknown name in between, which must not take up
			// one of the two category slots.
			p->tags.add(TagType::Category, texts[20]);
			p->tags.add(TagType::Category, "Not A Category");
			p->tags.add(TagType::Category, texts[3]);
			const auto back = codec.initializePatch(codec.applyModifications(p));
			ASSERT_TRUE(back);
			EXPECT_EQ(n.out, back->name);
			// the first tag found (sorted) sets Category1, the next Category2
			const auto values = [&](const pluginLib::patchDB::PatchPtr& _p)
			{
				pluginLib::MidiPacket::Data data;
				Values v;
				virus::MidiPacketType type;
				controller().parseSingle(data, v, type, _p->sysex);
				return std::make_pair(*v[index("Category1")], *v[index("Category2")]);
			};
			const auto [c1, c2] = values(back);
			// The order depends on the texts, not on their indices, so the expected value is
			// worked out from the texts instead of being fixed here.
			const auto first = std::min(texts[20], texts[3]) == texts[3] ? 3 : 20;
			EXPECT_EQ(first, c1);
			EXPECT_EQ(first == 3 ? 20 : 3, c2);
		}
	}

	// Four bytes cannot be parsed as a single, so there is nowhere to write the changes and the
	// input is handed back.
	TEST_F(PatchCodecTest, UnparsableDumpComesBackUnchanged)
	{
		auto p = std::make_shared<pluginLib::patchDB::Patch>();
		p->sysex = {0xf0, 0x01, 0x02, 0xf7};
		EXPECT_EQ(p->sysex, codec.applyModifications(p));
	}

	TEST_F(PatchCodecTest, EqualsIgnoresGlobalParametersButNotSoftKnobs)
	{
		const auto& descs = controller().getParameterDescriptions().getDescriptions();
		const auto values = baseValues();
		std::optional<uint32_t> global, softKnob, plain;
		for (uint32_t i = 0; i < values.size() && i < descs.size(); ++i)
		{
			// Leaves out values missing from the dump, parameters whose range has no second value
			// to change to, and the characters of the name.
			if (!values[i] || descs[i].rangeMax <= descs[i].rangeMin || descs[i].name.rfind("SingleName", 0) == 0)
				continue;
			// Either of the two tested bits puts a parameter in the ignored group. A soft knob
			// counts as its own kind even with such a bit set, because equals must still notice
			// it.
			const bool ignoredClass = (descs[i].classFlags & 5) != 0;
			if (ignoredClass && !descs[i].isSoftKnob() && !global)
				global = i;
			if (descs[i].isSoftKnob() && !softKnob)
				softKnob = i;
			if (!ignoredClass && !descs[i].isSoftKnob() && !plain && descs[i].name != "Version")
				plain = i;
		}
		ASSERT_TRUE(plain);
		// An empty index builds the unchanged dump; otherwise one value is set to one above its
		// minimum.
		const auto with = [&](const std::optional<uint32_t>& _i)
		{
			auto v = values;
			if (_i)
				v[*_i] = descs[*_i].rangeMin + 1;
			return codec.initializePatch(controller().createPacket(virus::MidiPacketType::SingleDump, 1, 0, v));
		};
		const auto base = with({});
		EXPECT_TRUE(codec.equals(base, with({})));
		EXPECT_FALSE(codec.equals(base, with(plain)));
		if (global)
		{
			EXPECT_TRUE(codec.equals(base, with(global))) << descs[*global].name;
		}
		if (softKnob)
		{
			EXPECT_FALSE(codec.equals(base, with(softKnob))) << descs[*softKnob].name;
		}
		// Each of the two checks above is skipped if the descriptions have no such parameter. This
		// line makes sure that at least one of them ran.
		EXPECT_TRUE(global || softKnob) << "the descriptions hold neither a global parameter nor a soft knob in the single";
	}

	// ---- file import

	std::vector<uint8_t> exactSize(std::vector<uint8_t> _file, const size_t _size)
	{
		// Pads with zeros to an exact size. A longer file would lose its end in the resize, so
		// that counts as a failure.
		EXPECT_LE(_file.size(), _size);
		_file.resize(_size, 0);
		return _file;
	}

	// A ROM image whose singles at 65536 + 256 i qualify for the first _valid records
	std::vector<uint8_t> updateImage(const uint32_t _valid, const size_t _size = 0x20000)
	{
		std::vector<uint8_t> image(_size, 0);
		// Writes a record just where all of its 256 bytes fit, so a tail shorter than that stays
		// zero.
		for (uint32_t i = 0; 65536 + 256 * (i + 1) <= _size; ++i)
		{
			auto single = syn::makeSingle(syn::presetName("Upd", i), 12, i);
			// Byte 3 holds the record's own number for a valid record and the next number for the
			// others. With _valid = 3, record 3 carries 4 and is rejected.
			single[3] = static_cast<uint8_t>(i < _valid ? i % 128 : (i + 1) % 128);
			std::copy(single.begin(), single.begin() + 256, image.begin() + 65536 + 256 * i);
		}
		return image;
	}

	TEST(PatchCodecFiles, FormatsInOrder)
	{
		const auto files = syn::buildFileSet(syn::makePlaceholderProgram(1));
		const auto file = [&](const std::string& _name)
		{
			for (const auto& [n, d] : files)
				if (n == _name)
					return d;
			// A lambda that returns a value cannot use ASSERT, so an unknown name is recorded as a
			// failure and an empty file is returned.
			ADD_FAILURE() << _name;
			return std::vector<uint8_t>{};
		};

		struct Case { std::string name; size_t count; size_t dumpSize; };
		// The fxp and fxb presets give 267-byte dumps, the other formats 524-byte ones.
		for (const auto& c : {Case{"presets.vstpreset", 4, 524}, Case{"presets.cpr", 4, 524}, Case{"singlebank.bin", 5, 524}, Case{"presets.fxp", 3, 267},
			Case{"presets.fxb", 3, 267}, Case{"presets.syx", 4, 524}, Case{"presets.mid", 4, 524}})
		{
			pluginLib::patchDB::DataList out;
			EXPECT_TRUE(PatchCodec::parseFileData(out, file(c.name))) << c.name;
			EXPECT_EQ(c.count, out.size()) << c.name;
			for (const auto& m : out)
				EXPECT_EQ(c.dumpSize, m.size()) << c.name;
		}

		pluginLib::patchDB::DataList none;
		EXPECT_FALSE(PatchCodec::parseFileData(none, std::vector<uint8_t>(1000, 0x01)));
		EXPECT_TRUE(none.empty());
	}

	std::vector<uint8_t> bytesOf(const std::string& _s)
	{
		return {_s.begin(), _s.end()};
	}

	// Most significant byte first: 0x01020304 becomes 01 02 03 04.
	std::vector<uint8_t> be32(const uint32_t _v)
	{
		return {static_cast<uint8_t>(_v >> 24), static_cast<uint8_t>(_v >> 16), static_cast<uint8_t>(_v >> 8), static_cast<uint8_t>(_v)};
	}

	std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> _parts)
	{
		std::vector<uint8_t> out;
		for (const auto& p : _parts)
			out.insert(out.end(), p.begin(), p.end());
		return out;
	}

	// A program file with one single of version 7 and a valid name: every byte below 0x80
	std::vector<uint8_t> fxpFile()
	{
		std::vector<uint8_t> single(256, 0);
		single[0] = 7;
		const std::string name = "In A SysEx";
		std::copy(name.begin(), name.end(), single.begin() + 240);
		// The single starts at offset 4 + 4 + 4 + 48 + 1 = 61 and is followed by 5 zero bytes, 322
		// bytes in total.
		auto f = concat({bytesOf("CcnK"), be32(0), bytesOf("FPCh"), std::vector<uint8_t>(48, 0), {0}, single, std::vector<uint8_t>(5, 0)});
		return f;
	}

	// "MIDI", no header, the records, the closing record of length 0
	std::vector<uint8_t> midiChunk(const std::vector<std::vector<uint8_t>>& _records)
	{
		auto c = concat({bytesOf("MIDI"), be32(0)});
		for (const auto& r : _records)
			c = concat({c, be32(static_cast<uint32_t>(r.size())), r});
		return concat({c, be32(0)});
	}

	// Drops the success flag: the callers compare the list, and a file that gives nothing shows up
	// as an empty one.
	pluginLib::patchDB::DataList import(const std::vector<uint8_t>& _file)
	{
		pluginLib::patchDB::DataList out;
		PatchCodec::parseFileData(out, _file);
		return out;
	}

	TEST(PatchCodecFiles, SysexPayloadsAndMidiChunkRecordsGiveCompleteMessages)
	{
		const auto fxp = fxpFile();
		// Since its bytes are all below 0x80, the program file can stand between F0 and F7 as
		// ordinary message data. The importer then has to pass the message on whole and not look
		// for singles inside it.
		const auto wrapped = concat({{0xf0}, fxp, {0xf7}});
		const std::vector<uint8_t> a{0xf0, 0x01, 0xf7}, b{0xf0, 0x02, 0x03, 0xf7};

		// the singles of a program file come first, the split messages after them
		struct Case { const char* name; std::vector<uint8_t> file; size_t singles; pluginLib::patchDB::DataList messages; };
		const Case cases[] = {
			{"a program file alone is read", fxp, 1, {}},
			{"a program file inside a message is its payload", concat({a, wrapped, b}), 0, {a, wrapped, b}},
			{"a program file between messages is read", concat({a, fxp, b}), 1, {a, b}},
			{"a record of two messages gives both", midiChunk({concat({a, b})}), 0, {a, b}},
			{"a record's bytes after its message's end are dropped", midiChunk({concat({a, {0x05, 0xf7}}), b}), 0, {a, b}},
			{"a record without its end gives nothing", midiChunk({{0xf0}}), 0, {}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			const auto out = import(c.file);
			// Has to stop the test on a mismatch, because the loop and the slice below index into
			// the list by these counts.
			ASSERT_EQ(c.singles + c.messages.size(), out.size());
			for (size_t i = 0; i < c.singles; ++i)
			{
				ASSERT_EQ(267u, out[i].size());
				// The name lies at 240 within the single, and the single starts after 9 bytes of
				// the message.
				EXPECT_EQ("In A SysEx", std::string(out[i].begin() + 9 + 240, out[i].begin() + 9 + 250));
			}
			EXPECT_EQ(c.messages, pluginLib::patchDB::DataList(out.begin() + static_cast<std::ptrdiff_t>(c.singles), out.end()));
		}
	}

	// What an import gives, exported as .syx and as .mid (by the editor's writer) and imported
	// again, is the same list
	TEST(PatchCodecFiles, ExportThenImportGivesBackWhatWasImported)
	{
		std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
		for (const auto& [name, data] : syn::buildFileSet(syn::makePlaceholderProgram(1)))
		{
			// Larger files are left out because above this size the importer also looks for the
			// singles of a firmware image.
			if (data.size() <= PatchCodec::MinFirmwareUpdateSize)
				files.emplace_back(name, data);
		}
		const std::vector<uint8_t> a{0xf0, 0x01, 0xf7};
		files.emplace_back("program file in a message", concat({a, {0xf0}, fxpFile(), {0xf7}}));
		// Holds one message without an end and one complete message followed by a lone F0. Bytes
		// like these, if they got through the first import, could swallow the next message once
		// exported.
		files.emplace_back("record holding an unended message", midiChunk({{0xf0, 0x05}, concat({a, {0xf0}})}));

		const auto folder = juce::File::createTempFile("qvExportImport");
		ASSERT_TRUE(folder.createDirectory());
		size_t compared = 0;
		for (const auto& [name, data] : files)
		{
			SCOPED_TRACE(name);
			const auto imported = import(data);
			// A file that gives no messages has nothing to export. The count at the end makes sure
			// that not too many files drop out this way.
			if (imported.empty())
				continue;
			for (const auto type : {jucePluginEditorLib::FileType::Syx, jucePluginEditorLib::FileType::Mid})
			{
				const auto path = folder.getChildFile(type == jucePluginEditorLib::FileType::Syx ? "x.syx" : "x.mid").getFullPathName().toStdString();
				ASSERT_TRUE(jucePluginEditorLib::Editor::writePresetFile(type, path, imported));
				std::vector<uint8_t> exported;
				ASSERT_TRUE(synthLib::readBinaryFile(exported, path));
				EXPECT_EQ(imported, import(exported));
				++compared;
			}
		}
		folder.deleteRecursively();
		EXPECT_GE(compared, 2u * 9);	// the seven preset files of the synthetic set and the two above
	}

	TEST(PatchCodecFiles, FirmwareUpdateSinglesOnlyAbove500000Bytes)
	{
		const auto update = syn::buildMidiRomFile(updateImage(3), 0, 0);
		ASSERT_LT(update.size(), 500000u);
		synthLib::SysexMessages plain;
		// Splitting the update directly gives the number of messages to expect as long as the
		// firmware path is not taken.
		synthLib::splitMultipleSysex(plain, update, true);

		pluginLib::patchDB::DataList small;
		ASSERT_TRUE(PatchCodec::parseFileData(small, exactSize(update, 500000)));
		EXPECT_EQ(plain.size(), small.size()) << "plain messages only";

		// One byte more than 500000 switches to the singles in the image. Three records are valid
		// and the fourth fails, so the list ends at three, numbered from bank 1, program 0. Each
		// is 9 + 256 + 2 = 267 bytes.
		pluginLib::patchDB::DataList big;
		ASSERT_TRUE(PatchCodec::parseFileData(big, exactSize(update, 500001)));
		ASSERT_EQ(3u, big.size()) << "records until the first that fails";
		for (uint32_t i = 0; i < 3; ++i)
		{
			ASSERT_EQ(9u + 256 + 2, big[i].size());
			EXPECT_EQ(1, big[i][7]);
			EXPECT_EQ(i, big[i][8]);
			EXPECT_EQ(0xf7, big[i].back());
			EXPECT_EQ(syn::presetName("Upd", i), std::string(big[i].begin() + 9 + 240, big[i].begin() + 9 + 250));
		}
	}

	TEST(PatchCodecFiles, ARecordCountsOnlyWhenItLiesWhollyInTheImage)
	{
		struct Case { size_t size; size_t records; };
		// Two records plus 255 bytes give 2, one byte more completes the third. An image that ends
		// before 65536 gives none.
		for (const auto& c : {Case{65536 + 256 * 2 + 255, 2}, Case{65536 + 256 * 3, 3}, Case{65536 + 255, 0}, Case{1000, 0}})
		{
			// The image first gets four valid records and is then cut, so the size alone decides
			// the count.
			auto image = updateImage(1000, 65536 + 256 * 4);
			image.resize(c.size);
			EXPECT_EQ(c.records, PatchCodec::extractRomSingles(image).size()) << c.size;
		}

		// bank bytes of records past 16256 stay inside the SysEx
		const auto many = PatchCodec::extractRomSingles(updateImage(20000, 65536 + 256 * 16400));
		// The last record has index 16399, and 16399 / 128 + 1 = 129 is too large for a 7-bit
		// byte, so the bank is held at 0x7f.
		ASSERT_EQ(16400u, many.size());
		EXPECT_EQ(0x7f, many.back()[7]);
	}

	TEST(PatchCodecFiles, NameCharactersOutsideAsciiBecomeOneQuestionMarkEach)
	{
		// Counts characters, not bytes: the three-byte sequence in the next case also gives one
		// mark. 0x1f is replaced while 0x7f is kept, and a sequence cut off at the end still gives
		// one mark.
		EXPECT_EQ("Gr??e", PatchCodec::toDumpName("Gr\xc3\xbc\xc3\x9f" "e"));
		EXPECT_EQ("a?b", PatchCodec::toDumpName("a\xe2\x82\xac" "b"));
		EXPECT_EQ("?\x7f", PatchCodec::toDumpName("\x1f\x7f"));
		EXPECT_EQ("x?", PatchCodec::toDumpName("x\xc3"));
	}
}
