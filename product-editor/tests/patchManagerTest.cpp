// The product patch manager in the product editor: firmware banks as data sources, the preset
// buttons' menus, exports and loads, and part menus, over a recording device
#include "product-editor/tests/support/skinFixture.h"

#include "product-editor/partButton.h"
#include "product-editor/parts.h"
#include "product-editor/patchManager.h"

#include "editor/tests/support/fakePatchManager.h"
#include "patchdb/dataSource.h"
#include "plugin/tests/support/testProcessor.h"

#include "device/synthetic/syntheticFirmware.h"
#include "device/sysexChecksum.h"
#include "synth/midiToSysex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace
{
	using namespace genericVirusUI;
	using namespace genericVirusUI::test;
	using pluginLib::patchDB::TagType;
	namespace syn = virusLib::synthetic;
	namespace uit = jucePluginEditorLib::test;
	using jucePluginEditorLib::FileType;

	// the preset file's single at a position, as the device sends it for bank index b
	std::vector<uint8_t> romDump(const uint32_t _bankIndex, const uint32_t _program)
	{
		// Built on the first call and shared by all later ones, since the tests ask for thousands
		// of dumps.
		static const auto file = syn::buildPresetFile(0x40000, virusLib::DeviceModel::TI, "Syn TI");
		// The bank just before FirstRomBank starts at position 0 and each following bank 128
		// further on, so romDump(3, 5) lies 128 presets after romDump(2, 5).
		const auto position = (_bankIndex - virus::Controller::FirstRomBank + 1) * 128 + _program;
		syn::Preset single{};
		std::copy_n(file.begin() + static_cast<ptrdiff_t>(position * 512), 512, single.begin());
		// The bank byte in the dump is one above the controller's bank index: index 2 is sent as
		// 3.
		return syn::singleDumpTI(static_cast<uint8_t>(_bankIndex + 1), static_cast<uint8_t>(_program), single);
	}

	// A multi dump as the device sends the multi edit buffer: bank 0, program 0, 267 bytes
	std::vector<uint8_t> multiEditBufferDump(const std::string& _name, const uint32_t _seed)
	{
		const auto multi = syn::makeMulti(_name, _seed);
		// Byte 6 is 0x11 for a multi where a single has 0x10; bytes 7 and 8 are bank and program.
		// These 9 bytes, 256 of data, the checksum and the end byte make 267.
		std::vector<uint8_t> dump{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x11, 0x00, 0x00};
		dump.insert(dump.end(), multi.begin(), multi.begin() + 256);
		// Computed while the dump still ends with its data, so it has to come before the closing
		// 0xf7.
		dump.push_back(virusLib::calcChecksum(dump));
		dump.push_back(0xf7);
		return dump;
	}

	// Runs a whole editor against a recording device. Tests feed dumps in through the controller,
	// call settle() to let the database catch up, then look at the menus, files and SysEx that
	// result. pm is a plain pointer obtained from the editor and must not be used once the editor
	// is reset.
	class PatchManagerTest : public ::testing::Test
	{
	protected:
		PatchManagerTest()
		{
			auto objects = requiredObjects();
			for (const auto& o : partStrip(4))
				objects.push_back(o);
			objects.push_back({"PresetSave", "textbutton", {}});
			objects.push_back({"PresetLoad", "textbutton", {}});
			// every test starts from an empty database: no cache of an earlier test's banks
			fixture.deletePatchDatabase();
			editor = fixture.makeEditor(objects);
			pm = editor->getProductPatchManager();
		}

		~PatchManagerTest() override
		{
			// The editor goes first, while the fixture and the recording services are still there.
			// A test that has already reset it loses nothing here.
			editor.reset();
		}

		virus::Controller& controller() const { return fixture.controller(); }

		// Sends programs in ascending order up to and including _last, so sendBank(2, 63) stores
		// 64 programs. Only a run that reaches 127 makes the bank appear as a data source.
		void sendBank(const uint32_t _bankIndex, const uint32_t _last = 127)
		{
			for (uint32_t p = 0; p <= _last; ++p)
				controller().parseSysexMessage(romDump(_bankIndex, p), synthLib::MidiEventSource::Device);
		}

		// Waits for the database and hands its results to the UI side. Call it after anything that
		// loads or searches; it answers false when the work is not done in time.
		bool settle() const
		{
			// One deadline for all four rounds together, not 20 seconds for each.
			const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			// Several rounds, because uiProcess() can itself set off new work. The next round then
			// waits for that and processes its results too.
			for (int round = 0; round < 4; ++round)
			{
				while (pm->isBusy())
				{
					if (std::chrono::steady_clock::now() > end)
						return false;
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}
				pm->uiProcess();
			}
			return true;
		}

		std::vector<pluginLib::patchDB::DataSourceNodePtr> romSources() const
		{
			std::vector<pluginLib::patchDB::DataSourceNodePtr> out;
			for (const auto& ds : pm->getDataSources())
				if (ds->type == pluginLib::patchDB::SourceType::Rom)
					out.push_back(ds);
			// Sorted by bank, so that index 0 is the lowest bank whatever order the banks arrived
			// or loaded in.
			std::sort(out.begin(), out.end(), [](const auto& _a, const auto& _b) { return _a->bank < _b->bank; });
			return out;
		}

		// what a data-source tree node does: a search over its source that selections refer to
		void searchSources() const
		{
			for (const auto& ds : romSources())
			{
				pluginLib::patchDB::SearchRequest r;
				r.sourceNode = ds;
				pm->search(std::move(r));
			}
		}

		// the first single dump the device got
		static std::vector<uint8_t> firstSingle(const std::vector<std::vector<uint8_t>>& _sent)
		{
			// The size test comes first, which keeps the access to byte 6 in range. Loading can
			// send other messages as well, so callers use this to pick out the 524-byte single. An
			// empty result means none was sent.
			for (const auto& m : _sent)
				if (m.size() == 524 && m[6] == 0x10)
					return m;
			return {};
		}

		void setMultiMode(const bool _multi) const
		{
			// 0 is single mode and 2 is multi mode. The change is marked as coming from the UI, as
			// if the user had made it.
			controller().getParameter("Play Mode", 0)->setUnnormalizedValue(_multi ? 2 : 0, pluginLib::Parameter::Origin::Ui);
		}

		uit::RecordingUiServices ui;
		EditorFixture fixture;
		std::unique_ptr<VirusEditor> editor;
		PatchManager* pm = nullptr;
	};

	TEST_F(PatchManagerTest, EachBankWhoseProgram127ArrivedIsADataSource)
	{
		ASSERT_NE(nullptr, pm);
		ASSERT_TRUE(settle());
		EXPECT_TRUE(romSources().empty());

		sendBank(2, 126);
		ASSERT_TRUE(settle());
		EXPECT_TRUE(romSources().empty()) << "program 126 adds nothing";

		sendBank(2);
		sendBank(3);
		ASSERT_TRUE(settle());
		const auto sources = romSources();
		ASSERT_EQ(2u, sources.size());
		const auto& texts = controller().getParameterDescriptions().getValueList("category")->texts;
		for (const auto& ds : sources)
		{
			EXPECT_EQ(controller().getBankName(ds->bank), ds->name);
			auto patches = pm->getPatches(ds);
			ASSERT_EQ(128u, patches.size());
			// After the count of 128 is checked and the list is sorted, patches[p] is program p.
			std::sort(patches.begin(), patches.end(), [](const auto& _a, const auto& _b) { return _a->program < _b->program; });
			for (uint32_t p = 0; p < 128; ++p)
			{
				const auto& patch = patches[p];
				// Bank 2 covers positions 0 to 127 and bank 3 covers 128 to 255; the synthetic
				// presets derive their contents from this position.
				const auto position = (ds->bank - 2) * 128 + p;
				// One program of bank 3 deliberately repeats the same program of bank 2. Its name,
				// version and tags therefore follow the position of the earlier one.
				const auto rulePosition = position == 128 + syn::RuleRepeatedProgram ? syn::RuleRepeatedProgram : position;
				EXPECT_EQ(syn::presetName("Syn TI", rulePosition), patch->getName());
				const auto version = static_cast<uint8_t>((syn::singleVersion(virusLib::DeviceModel::TI) + rulePosition) % 13);
				EXPECT_EQ(1u, patch->tags.get(TagType::CustomA).getAdded().count(PatchCodec::modelFromVersion(version))) << position;
				// The tags follow from remainders of the position. Position 6 has 6 % 3 = 0, so no
				// Arp; 6 % 4 = 2, so Unison; 6 % 2 = 0, so no Phaser; and 6 % 5 = 1, so no Chorus.
				EXPECT_EQ(rulePosition % 3 != 0, patch->tags.get(TagType::CustomB).containsAdded("Arp")) << position;
				EXPECT_EQ(rulePosition % 4 != 1, patch->tags.get(TagType::CustomB).containsAdded("Unison")) << position;
				EXPECT_EQ(rulePosition % 2 != 0, patch->tags.get(TagType::CustomB).containsAdded("Phaser")) << position;
				EXPECT_EQ(rulePosition % 5 >= 2, patch->tags.get(TagType::CustomB).containsAdded("Chorus")) << position;
				const auto c1 = rulePosition % 23;
				const bool anyCategory = version >= 8;
				// Category index 0 means no tag. Indices above 16 count only from version 8 on:
				// position 40 gives 40 % 23 = 17, which is tagged with version 8 but not with
				// version 7.
				EXPECT_EQ(c1 != 0 && (anyCategory || c1 <= 16), patch->tags.get(TagType::Category).containsAdded(texts[c1])) << position;
			}
		}

		// the same sound in two banks: found equal through the database's lookup rule
		const auto first = pm->getPatches(sources[0]);
		const auto second = pm->getPatches(sources[1]);
		const auto byProgram = [](const std::vector<pluginLib::patchDB::PatchPtr>& _v, const uint32_t _p)
		{
			// Dereferences the result without comparing it to the end, which relies on the checks
			// above that each bank holds all 128 programs.
			return *std::find_if(_v.begin(), _v.end(), [_p](const auto& _x) { return _x->program == _p; });
		};
		EXPECT_TRUE(pm->equals(byProgram(first, syn::RuleRepeatedProgram), byProgram(second, syn::RuleRepeatedProgram)));
		// The counterpart: program 8 of bank 3 is position 136, a different sound, so sharing a
		// program number is not enough to be equal.
		EXPECT_FALSE(pm->equals(byProgram(first, 8), byProgram(second, 8)));

		// program 127 again replaces the source with the bank as it is now
		const auto before = sources[0];
		sendBank(2);
		ASSERT_TRUE(settle());
		const auto again = romSources();
		ASSERT_EQ(2u, again.size());
		// Compares the nodes themselves, not their contents. The count of two above shows that the
		// old node was removed rather than kept beside the new one.
		EXPECT_NE(before, again[0]) << "replaced";
		EXPECT_EQ(128u, pm->getPatches(again[0]).size());
	}

	TEST_F(PatchManagerTest, RomDataReadsTheSnapshotOnly)
	{
		sendBank(4);
		ASSERT_TRUE(settle());
		pluginLib::patchDB::DataList all;
		// g_invalidProgram asks for the whole bank, in program order; a number asks for that one
		// program.
		ASSERT_TRUE(pm->loadRomData(all, 4, pluginLib::patchDB::g_invalidProgram));
		ASSERT_EQ(128u, all.size());
		EXPECT_EQ(romDump(4, 5), all[5]);

		pluginLib::patchDB::DataList one;
		EXPECT_TRUE(pm->loadRomData(one, 4, 127));
		// 127 is the last program, so 128 is the first one out of range. Only the return values
		// matter from here on, as the list is reused.
		EXPECT_FALSE(pm->loadRomData(one, 4, 128));
		EXPECT_FALSE(pm->loadRomData(one, 5, 0)) << "not arrived";
		EXPECT_FALSE(pm->loadRomData(one, 999, 0));

		// a bank stored again without program 127 changes nothing that the loader reads
		controller().parseSysexMessage(romDump(3, 5), synthLib::MidiEventSource::Device);
		// The controller has stored program 5 of bank 3, but without program 127 there is no
		// snapshot to read it from.
		EXPECT_FALSE(pm->loadRomData(one, 3, 5));
	}

	// The loader reads the banks' snapshots while the message thread stores banks arriving again
	TEST_F(PatchManagerTest, BanksArriveWhileTheDatabaseLoads)
	{
		// Eighteen full banks arrive with no settle() in between, so a bank can be stored again
		// while its previous arrival is still loading.
		for (int round = 0; round < 6; ++round)
		{
			for (uint32_t b = 2; b < 5; ++b)
			{
				sendBank(b);
				pm->uiProcess();
			}
		}
		ASSERT_TRUE(settle());
		const auto sources = romSources();
		// Each bank came six times, yet there is one source per bank, because a new arrival
		// replaces the earlier source.
		ASSERT_EQ(3u, sources.size());
		for (const auto& ds : sources)
			EXPECT_EQ(128u, pm->getPatches(ds).size()) << ds->name;
	}

	TEST_F(PatchManagerTest, SaveMenuPerModeWithTheBankSubmenu)
	{
		sendBank(2);
		ASSERT_TRUE(settle());

		// Reads only the labels, so the callback for a chosen entry can stay empty.
		const auto snapshot = [&]
		{
			juce::PopupMenu menu;
			PresetFiles::buildSaveMenu(menu, controller(), pm, {});
			return uit::snapshotOf(menu);
		};
		setMultiMode(false);
		auto single = snapshot();
		EXPECT_EQ(single.end(), std::find(single.begin(), single.end(), "Export Arrangement (Multi + 16 Singles) >"));
		EXPECT_NE(single.end(), std::find(single.begin(), single.end(), "Export Current Single (Edit Buffer) >"));
		EXPECT_EQ("Export Bank >", single.back());

		setMultiMode(true);
		auto multi = snapshot();
		// Multi mode puts the arrangement entry between the two that single mode also has, so the
		// order is checked relative to this one.
		const auto cur = std::find(multi.begin(), multi.end(), "Export Current Single (Edit Buffer) >");
		ASSERT_NE(multi.end(), cur);
		EXPECT_EQ("Export Arrangement (Multi + 16 Singles) >", *(cur + 1));
		EXPECT_EQ("Export Bank >", *(cur + 2));
		// The patch manager may add no entries of its own. The current single is then the first
		// entry and there is nothing before it to look at.
		if (cur != multi.begin())
		{
			EXPECT_EQ("---", *(cur - 1)) << "the patch manager's entries end with a separator";
		}

		juce::PopupMenu menu;
		std::vector<std::tuple<SaveType, FileType, uint8_t>> chosen;
		PresetFiles::buildSaveMenu(menu, controller(), pm, [&](SaveType _t, FileType _f, uint8_t _b) { chosen.emplace_back(_t, _f, _b); });
		const auto bankMenu = uit::findEntry(menu, {"Export Bank"});
		ASSERT_TRUE(bankMenu && bankMenu->subMenu);
		const auto banks = uit::snapshotOf(*bankMenu->subMenu);
		// The submenu has one entry per single bank, in index order, which is why banks[2] is bank
		// 2.
		ASSERT_EQ(controller().getSinglePresets().size(), banks.size());
		EXPECT_EQ(controller().getBankName(2) + " >", banks[2]);
		EXPECT_TRUE(uit::runEntry(menu, {"Export Bank", controller().getBankName(2), ".mid"}));
		EXPECT_TRUE(uit::runEntry(menu, {"Export Current Single (Edit Buffer)", ".syx"}));
		ASSERT_EQ(2u, chosen.size());
		EXPECT_EQ(std::make_tuple(SaveType::Bank, FileType::Mid, uint8_t{2}), chosen[0]);
		// The bank argument has no meaning for the current single and is passed as 0.
		EXPECT_EQ(std::make_tuple(SaveType::CurrentSingle, FileType::Syx, uint8_t{0}), chosen[1]);
	}

	// A file that is missing or cannot be opened gives an empty vector, which callers have to tell
	// apart from real contents.
	std::vector<uint8_t> readFile(const std::string& _path)
	{
		std::ifstream f(_path, std::ios::binary);
		return {std::istreambuf_iterator<char>(f), {}};
	}

	TEST_F(PatchManagerTest, ExportsWriteTheGatheredMessages)
	{
		// Stops at program 63, so no data source comes into being. The exports below work all the
		// same, because they take the messages from the controller and not from the database.
		sendBank(2, 63);
		setMultiMode(true);
		const auto dir = ::testing::TempDir() + "qvExport/";
		juce::File(dir).createDirectory();

		// the current single: bank byte 1, program 0
		const auto single = PresetFiles::gatherMessages(controller(), SaveType::CurrentSingle, 0);
		ASSERT_EQ(1u, single.size());
		EXPECT_EQ(1, single[0][7]);
		EXPECT_EQ(0, single[0][8]);
		ASSERT_TRUE(editor->savePresetsToFile(dir + "single.syx", SaveType::CurrentSingle, FileType::Syx, 0));
		EXPECT_EQ(single[0], readFile(dir + "single.syx"));

		// the arrangement: the multi edit buffer (a 267-byte multi dump, bank 0, program 0), then 16
		// singles with bank 0 and their part as program
		const auto multiDump = multiEditBufferDump("Arrangemnt", 6);
		controller().parseSysexMessage(multiDump, synthLib::MidiEventSource::Device);
		// The buffer has to hold the dump byte for byte, as the later comparisons with the
		// exported file build on it.
		ASSERT_EQ(multiDump, controller().getMultiEditBuffer().data);
		const auto arr = PresetFiles::gatherMessages(controller(), SaveType::Arrangement, 0);
		ASSERT_EQ(17u, arr.size());
		ASSERT_EQ(267u, arr[0].size());
		EXPECT_EQ(0x11, arr[0][6]);
		EXPECT_EQ(0, arr[0][7]);
		EXPECT_EQ(0, arr[0][8]);
		EXPECT_EQ(controller().getMultiEditBuffer().data, arr[0]);
		for (uint8_t p = 0; p < 16; ++p)
		{
			EXPECT_EQ(0x10, arr[p + 1u][6]);
			EXPECT_EQ(0, arr[p + 1u][7]);
			EXPECT_EQ(p, arr[p + 1u][8]);
		}
		// the file holds them in that order; read back, its multi is the edit buffer again
		ASSERT_TRUE(editor->savePresetsToFile(dir + "arrangement.syx", SaveType::Arrangement, FileType::Syx, 0));
		synthLib::SysexMessages fromFile;
		synthLib::splitMultipleSysex(fromFile, readFile(dir + "arrangement.syx"), true);
		ASSERT_EQ(17u, fromFile.size());
		EXPECT_EQ(arr[0], fromFile[0]);
		// Overwrites the buffer with another multi first. Otherwise the last comparison would also
		// pass if the message read from the file were ignored.
		controller().parseSysexMessage(multiEditBufferDump("Other", 9), synthLib::MidiEventSource::Device);
		ASSERT_NE(arr[0], controller().getMultiEditBuffer().data);
		controller().parseSysexMessage(fromFile[0], synthLib::MidiEventSource::Device);
		EXPECT_EQ(arr[0], controller().getMultiEditBuffer().data);

		// a bank before all of its programs arrived: only those that did, in .syx and in .mid
		ASSERT_TRUE(editor->savePresetsToFile(dir + "bank.syx", SaveType::Bank, FileType::Syx, 2));
		std::vector<uint8_t> expected;
		// Programs 64 to 127 leave no gap and no filler in the file; the 64 dumps simply follow
		// one another.
		for (uint32_t p = 0; p < 64; ++p)
		{
			const auto d = romDump(2, p);
			expected.insert(expected.end(), d.begin(), d.end());
		}
		EXPECT_EQ(expected, readFile(dir + "bank.syx"));
		ASSERT_TRUE(editor->savePresetsToFile(dir + "bank.mid", SaveType::Bank, FileType::Mid, 2));
		synthLib::SysexMessages fromMid;
		synthLib::splitMultipleSysex(fromMid, readFile(dir + "bank.mid"), true);
		ASSERT_EQ(64u, fromMid.size());
		EXPECT_EQ(romDump(2, 63), fromMid.back());

		// an all-empty bank writes no file and answers false
		EXPECT_FALSE(editor->savePresetsToFile(dir + "empty.syx", SaveType::Bank, FileType::Syx, 7));
		EXPECT_FALSE(juce::File(dir + "empty.syx").exists());
		EXPECT_FALSE(editor->savePresetsToFile(dir + "none.syx", SaveType::Bank, FileType::Syx, 200));
	}

	// exports come back: a bank as a file source with the ROM hashes, an arrangement as 16 singles
	TEST_F(PatchManagerTest, ExportedFilesComeBackAsDataSources)
	{
		sendBank(2);
		setMultiMode(true);
		// The ROM source has to exist before the hashes are compared at the end.
		ASSERT_TRUE(settle());
		const auto dir = ::testing::TempDir() + "qvRoundTrip/";
		juce::File(dir).createDirectory();
		ASSERT_TRUE(editor->savePresetsToFile(dir + "bank.mid", SaveType::Bank, FileType::Mid, 2));
		ASSERT_TRUE(editor->savePresetsToFile(dir + "arrangement.syx", SaveType::Arrangement, FileType::Syx, 0));

		// Adds the file as a user's data source, waits until it is loaded and looks the node up
		// again by the same description. The result is null if the source was not added.
		const auto addFile = [&](const std::string& _path)
		{
			pluginLib::patchDB::DataSource ds;
			ds.type = pluginLib::patchDB::SourceType::File;
			ds.origin = pluginLib::patchDB::DataSourceOrigin::User;
			ds.name = _path;
			pm->addDataSource(ds);
			EXPECT_TRUE(settle());
			return pm->getDataSource(ds);
		};
		const auto bank = addFile(dir + "bank.mid");
		ASSERT_TRUE(bank);
		const auto filePatches = pm->getPatches(bank);
		ASSERT_EQ(128u, filePatches.size());
		// Sets, because the order and any repeated sounds do not matter here. Equal hashes show
		// that the trip through a MIDI file left the sounds unchanged.
		std::set<pluginLib::patchDB::PatchHash> romHashes, fileHashes;
		for (const auto& p : pm->getPatches(romSources().at(0)))
			romHashes.insert(p->hash);
		for (const auto& p : filePatches)
			fileHashes.insert(p->hash);
		EXPECT_EQ(romHashes, fileHashes);

		const auto arrangement = addFile(dir + "arrangement.syx");
		ASSERT_TRUE(arrangement);
		// The file holds 17 messages, but the leading multi does not become a patch.
		EXPECT_EQ(16u, pm->getPatches(arrangement).size());
	}

	TEST_F(PatchManagerTest, TheSaveButtonHandsItsTypeToTheEditor)
	{
		const auto dir = ::testing::TempDir() + "qvExportChoose/";
		juce::File(dir).createDirectory();
		// Removes what an earlier run may have left, so that an old file cannot make the test
		// pass.
		juce::File(dir + "typed.syx").deleteFile();
		// The answer has to be queued before savePresets() opens the chooser. The typed .syx
		// extension wins over the Mid type passed in.
		ui.chooserAnswers.push_back(juce::File(dir + "typed.syx"));
		editor->savePresets(SaveType::CurrentSingle, FileType::Mid, 0);
		// The chooser's answer is handled through the message loop, so the file exists only after
		// pumping.
		pluginLib::test::pumpMessages(std::chrono::milliseconds(20));
		const auto data = readFile(dir + "typed.syx");
		ASSERT_FALSE(data.empty()) << "a name ending in .syx writes SysEx";
		EXPECT_EQ(0xf0, data[0]);

		juce::File(dir + "plain.mid").deleteFile();
		ui.chooserAnswers.push_back(juce::File(dir + "plain"));
		editor->savePresets(SaveType::CurrentSingle, FileType::Mid, 0);
		pluginLib::test::pumpMessages(std::chrono::milliseconds(20));
		// A name without an extension gets the one of the requested type. A MIDI file starts with
		// MThd, and at(0) throws if the file is missing or empty.
		EXPECT_EQ('M', readFile(dir + "plain.mid").at(0));
	}

	TEST_F(PatchManagerTest, LoadTargetsTheEditBufferOrTheCurrentPart)
	{
		const auto dump = romDump(2, 9);
		// Reading the sent messages also clears them. The ignored calls in these tests drop what
		// setup or mode changes sent, so that sent[0] belongs to the load.
		fixture.sentSysex();

		setMultiMode(false);
		editor->setPart(3);
		// The two-byte and the empty message are skipped before counting, which leaves exactly one
		// patch to send.
		EXPECT_EQ(PresetFiles::LoadResult::Sent, PresetFiles::loadMessages(controller(), {{0xf0, 0xf7}, {}, dump}));
		auto sent = fixture.sentSysex();
		ASSERT_FALSE(sent.empty());
		EXPECT_EQ(0, sent[0][7]);
		// Part 3 is selected but has no effect in single mode: the sound goes to the single edit
		// buffer.
		EXPECT_EQ(virus::Controller::SingleModePart, sent[0][8]);

		setMultiMode(true);
		editor->setPart(3);
		fixture.sentSysex();
		EXPECT_EQ(PresetFiles::LoadResult::Sent, PresetFiles::loadMessages(controller(), {dump}));
		sent = fixture.sentSysex();
		ASSERT_FALSE(sent.empty());
		EXPECT_EQ(3, sent[0][8]);

		// two messages: nothing sent, the information box
		ui.boxes.clear();
		EXPECT_EQ(PresetFiles::LoadResult::SeveralPatches, PresetFiles::loadMessages(controller(), {dump, romDump(2, 10)}));
		EXPECT_TRUE(fixture.sentSysex().empty());
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ("Information", ui.boxes[0].title);
		EXPECT_EQ(PresetFiles::severalPatchesText(), ui.boxes[0].text);

		// only short messages: nothing happens
		EXPECT_EQ(PresetFiles::LoadResult::Nothing, PresetFiles::loadMessages(controller(), {{0xf0, 0xf7}, {0xf0, 1, 2, 3, 4, 5, 6, 0xf7}}));
		EXPECT_TRUE(fixture.sentSysex().empty());
	}

	TEST_F(PatchManagerTest, TheLoadButtonReadsAFileThroughTheDatabase)
	{
		setMultiMode(true);
		editor->setPart(2);
		const auto path = ::testing::TempDir() + "qvLoad.mid";
		{
			const auto mid = syn::toMidiFile({romDump(3, 4)});
			// The stream is a temporary, so it is closed and flushed at the end of this statement,
			// before the editor opens the file.
			std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mid.data()), static_cast<std::streamsize>(mid.size()));
		}
		fixture.sentSysex();
		ui.chooserAnswers.push_back(juce::File(path));
		editor->loadPreset();
		pluginLib::test::pumpMessages(std::chrono::milliseconds(20));
		const auto sent = firstSingle(fixture.sentSysex());
		ASSERT_FALSE(sent.empty());
		EXPECT_EQ(2, sent[8]);
		const auto file = romDump(3, 4);
		// Compares the first 256 data bytes only. The header has to differ, since byte 8 now names
		// part 2 where the file had program 4.
		EXPECT_EQ(std::vector<uint8_t>(file.begin() + 9, file.begin() + 265), std::vector<uint8_t>(sent.begin() + 9, sent.begin() + 265));
	}

	TEST_F(PatchManagerTest, PresetMenuListsBanksByNameAndProgramsInOrderAndCancelsItsSearch)
	{
		// Bank 3 is sent before bank 2, so a menu in order of arrival would fail the check for
		// sorted names.
		sendBank(3);
		sendBank(2);
		ASSERT_TRUE(settle());
		// Selections refer to a search over their source. Without these searches the selection
		// expected at the end could not be made.
		searchSources();
		ASSERT_TRUE(settle());
		setMultiMode(true);

		auto buttons = editor->findComponents("PresetName");
		PartButton* button3 = nullptr;
		for (auto* c : buttons)
			if (auto* b = dynamic_cast<PartButton*>(c); b && b->getPart() == 3)
				button3 = b;
		ASSERT_NE(nullptr, button3);

		ui.menus.clear();
		button3->selectPreset(3);
		// The menu is built from the results of a search, so it appears only once settle() has let
		// that search finish and be processed.
		ASSERT_TRUE(settle());
		ASSERT_EQ(1u, ui.menus.size());
		ASSERT_NE(pluginLib::patchDB::InvalidSearchHandle, button3->getLastPresetSearch());
		EXPECT_FALSE(pm->getSearch(button3->getLastPresetSearch())) << "the search is cancelled once the menu is built";
		const auto top = uit::snapshotOf(ui.menus[0]);
		std::vector<std::string> expected{controller().getBankName(2) + " >", controller().getBankName(3) + " >"};
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(expected, top);
		const auto first = uit::findEntry(ui.menus[0], {controller().getBankName(2)});
		ASSERT_TRUE(first && first->subMenu);
		const auto programs = uit::snapshotOf(*first->subMenu);
		ASSERT_EQ(128u, programs.size());
		for (uint32_t p = 0; p < 128; ++p)
			EXPECT_EQ(syn::presetName("Syn TI", p == 128 + syn::RuleRepeatedProgram ? syn::RuleRepeatedProgram : p), programs[p]);

		fixture.sentSysex();
		EXPECT_TRUE(uit::runEntry(ui.menus[0], {controller().getBankName(2), programs[5]}));
		const auto sent = firstSingle(fixture.sentSysex());
		ASSERT_FALSE(sent.empty());
		EXPECT_EQ(3, sent[8]);
		const auto sel = pm->getSelection(3);
		ASSERT_TRUE(sel);
		// The bars on both sides matter: they keep 5 from matching 15 or 50.
		EXPECT_NE(std::string::npos, sel->patchKey.find("prog|5|")) << sel->patchKey;
	}

	TEST_F(PatchManagerTest, ThePartMenuOutlivesNoEditor)
	{
		sendBank(2);
		ASSERT_TRUE(settle());
		auto* button = dynamic_cast<PartButton*>(editor->findComponents("PresetName").front());
		ASSERT_NE(nullptr, button);
		ui.menus.clear();
		button->selectPreset(0);
		// the editor goes before the search's continuation runs
		editor.reset();
		// Gives the pending continuation time to run. The menus are recorded in ui, which outlives
		// the editor, so they can still be checked here.
		pluginLib::test::pumpMessages(std::chrono::milliseconds(30));
		EXPECT_TRUE(ui.menus.empty());
	}

	TEST_F(PatchManagerTest, PrevNextStepThroughThePartsSelection)
	{
		sendBank(2);
		ASSERT_TRUE(settle());
		searchSources();
		ASSERT_TRUE(settle());
		setMultiMode(true);
		const auto patches = pm->getPatches(romSources().at(0));
		const auto p10 = *std::find_if(patches.begin(), patches.end(), [](const auto& _p) { return _p->program == 10; });
		ASSERT_TRUE(pm->setSelectedPatchAndSync(1, p10));
		ASSERT_TRUE(settle());
		// Selecting program 10 may already have sent its sound. Clearing that ensures that the
		// single found below comes from the step to program 11.
		fixture.sentSysex();
		editor->getParts().selectNextPreset(1);
		ASSERT_TRUE(settle());
		const auto sel = pm->getSelection(1);
		ASSERT_TRUE(sel);
		EXPECT_NE(std::string::npos, sel->patchKey.find("prog|11|")) << sel->patchKey;
		const auto sent = firstSingle(fixture.sentSysex());
		ASSERT_FALSE(sent.empty());
		EXPECT_EQ(1, sent[8]);
		// The name is the ten characters from data offset 240, after the 9 header bytes, that is
		// bytes 249 to 258 of the dump. It shows that the sound itself was sent, not just the
		// selection moved.
		EXPECT_EQ(syn::presetName("Syn TI", 11), std::string(sent.begin() + 9 + 240, sent.begin() + 9 + 250));
	}
}
