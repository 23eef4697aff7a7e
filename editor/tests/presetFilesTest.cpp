// Preset files: byte-exact writers, file names, choosers with their folders, the overwrite
// question, drag-out files and the disclaimer.
#include "editor/savePatchDesc.h"
#include "editor/settings.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "patchdb/patch.h"
#include "patchdb/tests/support/testDB.h"
#include "synth/midiToSysex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;
	using Messages = std::vector<std::vector<uint8_t>>;
	namespace fs = std::filesystem;

	// Returns an empty vector if the file cannot be opened. The stream buffer iterators copy raw
	// bytes and do not skip whitespace as formatted input would.
	std::vector<uint8_t> readBytes(const std::string& _path)
	{
		std::ifstream f(_path, std::ios::binary);
		return {std::istreambuf_iterator<char>(f), {}};
	}

	// _size includes the start and end bytes, so sysex(5, 1) has three data bytes. It has to be at
	// least 2, and _fill has to stay below 0x80 to be valid MIDI data.
	std::vector<uint8_t> sysex(const size_t _size, const uint8_t _fill)
	{
		std::vector<uint8_t> m(_size, _fill);
		m.front() = 0xf0;
		m.back() = 0xf7;
		return m;
	}

	// Reads a length field of a MIDI file, so 00 00 01 12 gives 274. Needs four bytes from _at on
	// and does not check for them. The casts come before the shifts because a byte would otherwise
	// be promoted to a signed int.
	uint32_t bigEndian32(const std::vector<uint8_t>& _b, const size_t _at)
	{
		return (uint32_t(_b[_at]) << 24) | (uint32_t(_b[_at + 1]) << 16) | (uint32_t(_b[_at + 2]) << 8) | _b[_at + 3];
	}

	// Opens a real editor window on a test processor, with a temporary home folder and UI services
	// that record choosers and message boxes and answer them from prepared values.
	class PresetFilesTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Both settings have to be in place before createEditor, which builds the editor from
			// them.
			processor.testEditors = true;
			processor.moduleFolder = home.path() + "/module/";
			window.reset(processor.createEditor());
			// Not owned here, and a skin change replaces the editor, so the pointer must not be
			// used after one.
			editor = processor.getEditorState()->getEditor();
			ASSERT_NE(nullptr, editor);
		}

		// Closes the window before any fixture member is destroyed. Members of a derived fixture,
		// such as the database of DragOutTest, go before those of this class and would otherwise
		// be gone while the editor still exists.
		void TearDown() override { window.reset(); }

		std::string path(const std::string& _name) const { return home.path() + "/" + _name; }

		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		TestEditorProcessor processor;
		std::unique_ptr<juce::AudioProcessorEditor> window;
		Editor* editor = nullptr;
	};

	TEST_F(PresetFilesTest, SyxIsTheMessagesOneAfterTheOther)
	{
		const Messages two{sysex(5, 1), sysex(3, 2)};
		ASSERT_TRUE(Editor::writePresetFile(FileType::Syx, path("two.syx"), two));
		// The format has no header and no separators, so the 5 and 3 byte messages have to give
		// exactly 8 bytes.
		auto expected = two[0];
		expected.insert(expected.end(), two[1].begin(), two[1].end());
		EXPECT_EQ(expected, readBytes(path("two.syx")));

		ASSERT_TRUE(Editor::writePresetFile(FileType::Syx, path("one.syx"), {two[0]}));
		EXPECT_EQ(two[0], readBytes(path("one.syx")));

		// nothing to write: no file; empty messages are skipped
		for (const auto type : {FileType::Syx, FileType::Mid})
		{
			EXPECT_FALSE(Editor::writePresetFile(type, path("none"), {}));
			// A list of nothing but empty messages counts as nothing to write, just like an empty
			// list.
			EXPECT_FALSE(Editor::writePresetFile(type, path("none"), {{}, {}}));
			EXPECT_FALSE(fs::exists(path("none")));
		}
		ASSERT_TRUE(Editor::writePresetFile(FileType::Syx, path("skip.syx"), {{}, two[1]}));
		EXPECT_EQ(two[1], readBytes(path("skip.syx")));

		// Missing folders are not created; the writer reports the failure instead.
		EXPECT_FALSE(Editor::writePresetFile(FileType::Syx, path("no/such/folder/x.syx"), two));
		EXPECT_FALSE(Editor::writePresetFile(FileType::Mid, path("no/such/folder/x.mid"), two));
	}

	TEST_F(PresetFilesTest, MidiFileBytesAndReadBack)
	{
		// Long enough that the length in the file needs two bytes, which a short message would not
		// test.
		const auto msg = sysex(267, 0x11);
		ASSERT_TRUE(Editor::writePresetFile(FileType::Mid, path("one.mid"), {msg}));
		const auto b = readBytes(path("one.mid"));
		// The file header takes 14 bytes and the track header 8. The track has 274: delta time 1,
		// 0xf0 1, length 2, the other 266 bytes of the message, and 4 for the end of track.
		ASSERT_EQ(296u, b.size());
		// Format 0 with one track and 0x60, that is 96, ticks per quarter note.
		const std::vector<uint8_t> header{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k'};
		EXPECT_EQ(header, std::vector<uint8_t>(b.begin(), b.begin() + 18));
		EXPECT_EQ(274u, bigEndian32(b, 18));
		// Delta time, then 0xf0, then the number of bytes that follow it. 266 is 2 * 128 + 10,
		// stored as 0x82 0x0a with seven bits per byte and the top bit marking that another byte
		// follows.
		EXPECT_EQ((std::vector<uint8_t>{0x60, 0xf0, 0x82, 0x0a}), std::vector<uint8_t>(b.begin() + 22, b.begin() + 26));
		// the end of track with its delta time byte
		EXPECT_EQ((std::vector<uint8_t>{0xf7, 0x00, 0xff, 0x2f, 0x00}), std::vector<uint8_t>(b.end() - 5, b.end()));

		synthLib::SysexMessages read;
		ASSERT_TRUE(synthLib::getSysexFromFile(read, path("one.mid")));
		EXPECT_EQ((Messages{msg}), read);

		// two messages a quarter note apart
		const Messages two{sysex(4, 3), sysex(6, 4)};
		ASSERT_TRUE(Editor::writePresetFile(FileType::Mid, path("two.mid"), two));
		const auto t = readBytes(path("two.mid"));
		EXPECT_EQ(0x60, t[22]);
		// The first event starts at 22 and has 3 bytes for delta time, 0xf0 and length, then the 3
		// bytes after 0xf0 of the 4 byte message. The second delta time is therefore at 28.
		EXPECT_EQ(0x60, t[22 + 3 + 3]);
		read.clear();
		ASSERT_TRUE(synthLib::getSysexFromFile(read, path("two.mid")));
		EXPECT_EQ(two, read);

		// files written without the end of track's delta byte (295 bytes) still load
		auto old = b;
		// The fourth byte from the end is the delta time, so what remains is the bare end of track
		// event.
		old.erase(old.end() - 4);
		// The length has to shrink with the track: its low byte goes from 0x12 to 0x11.
		old[21] = 0x11;	// track length 273
		ASSERT_EQ(273u, bigEndian32(old, 18));
		ASSERT_EQ(295u, old.size());
		read.clear();
		ASSERT_TRUE(synthLib::getSysexFromData(read, old));
		EXPECT_EQ((Messages{msg}), read);
	}

	TEST_F(PresetFilesTest, ValidFileNames)
	{
		struct Case
		{
			FileType type;
			const char* name;
			// The type goes in and comes out again, because an extension in the name overrules the
			// type that was asked for.
			FileType expectedType;
			const char* expected;
		};
		// The extension is recognised regardless of case and the name is then kept as it is.
		// ".midi" does not count as one, so ".mid" is added to it. A dot in a folder name is no
		// extension either, with both kinds of slashes.
		const std::vector<Case> cases = {
			{FileType::Syx, "bank.MID", FileType::Mid, "bank.MID"},
			{FileType::Mid, "bank.syx", FileType::Syx, "bank.syx"},
			{FileType::Mid, "patch.Syx", FileType::Syx, "patch.Syx"},
			{FileType::Syx, "bank", FileType::Syx, "bank.syx"},
			{FileType::Mid, "bank", FileType::Mid, "bank.mid"},
			{FileType::Mid, "bank.midi", FileType::Mid, "bank.midi.mid"},
			{FileType::Syx, "banks.old/patch", FileType::Syx, "banks.old/patch.syx"},
			{FileType::Mid, "banks.old\\patch", FileType::Mid, "banks.old\\patch.mid"},
			{FileType::Syx, "/home/u/x.mid", FileType::Mid, "/home/u/x.mid"},
		};
		for (const auto& c : cases)
		{
			// A copy, because createValidFilename may change the type it is given.
			auto type = c.type;
			EXPECT_EQ(c.expected, Editor::createValidFilename(type, c.name)) << c.name;
			EXPECT_EQ(c.expectedType, type) << c.name;
		}
	}

	TEST_F(PresetFilesTest, ChoosersTitlesPatternsFoldersAndSettings)
	{
		auto& config = processor.getConfig();
		std::vector<juce::File> loaded;
		const auto onLoad = [&](const juce::File& _f) { loaded.push_back(_f); };

		ui.chooserAnswers = {std::nullopt};	// cancelled
		editor->loadPreset(onLoad);
		ASSERT_EQ(1u, ui.choosers.size());
		EXPECT_EQ("Choose syx/midi banks to import", ui.choosers[0].title);
		EXPECT_EQ("*.syx,*.mid,*.midi,*.vstpreset,*.fxb,*.cpr", ui.choosers[0].patterns);
		EXPECT_EQ(home.path() + "/module/", ui.choosers[0].startFolder);
		EXPECT_FALSE(ui.choosers[0].save);
		EXPECT_TRUE(loaded.empty());
		// A cancelled chooser must not store a folder, or the next one would not start from the
		// default.
		EXPECT_FALSE(config.containsKey(settings::g_loadPath));

		const juce::File chosen(path("banks/new/a.syx"));
		ui.chooserAnswers = {chosen};
		editor->loadPreset(onLoad);
		ASSERT_EQ(1u, loaded.size());
		EXPECT_EQ(chosen, loaded[0]);
		// The setting keeps the folder, not the file. Loading and saving have separate settings,
		// so the save path stays unset here.
		EXPECT_EQ(path("banks/new"), config.getValue(settings::g_loadPath));
		EXPECT_FALSE(config.containsKey(settings::g_savePath));

		editor->loadPreset(onLoad);	// starts where the last one ended
		EXPECT_EQ(path("banks/new"), ui.choosers.back().startFolder);

		ui.chooserAnswers = {std::nullopt};
		editor->savePreset([&](const juce::File&) { FAIL(); });
		EXPECT_EQ("Save preset(s) as syx or mid", ui.choosers.back().title);
		EXPECT_EQ("*.syx,*.mid", ui.choosers.back().patterns);
		// Although a load folder is stored by now, saving still starts in the module folder.
		EXPECT_EQ(home.path() + "/module/", ui.choosers.back().startFolder);
		EXPECT_TRUE(ui.choosers.back().save);
		EXPECT_FALSE(config.containsKey(settings::g_savePath));
		// The editor keeps the chooser after the call has returned.
		EXPECT_NE(nullptr, editor->getFileChooser());
	}

	TEST_F(PresetFilesTest, OverwriteQuestionTable)
	{
		// The temporary stream closes at the end of the statement, so the file is on disk before
		// the first case runs.
		std::ofstream(path("exists.syx")) << "x";
		std::ofstream(path("bank.syx")) << "x";
		fs::create_directories(path("folder"));

		struct Case
		{
			const char* name;
			std::string chosen;
			// With a type, the extension is added before the check for an existing file, and the
			// callback gets that final name.
			std::optional<FileType> type;
			std::optional<int> answer;	// none: no question expected
			std::string handedOn;		// empty: the callback is not called
		};
		// The answers are button positions, 0 for Yes and 1 for No; closing the box counts as No.
		// Only existing files raise the question, a folder of that name does not. "bank" is new as
		// typed, but with type Syx it becomes "bank.syx", which exists and has to be confirmed.
		const std::vector<Case> cases = {
			{"NewFile", path("new.syx"), {}, {}, path("new.syx")},
			{"ExistingYes", path("exists.syx"), {}, 0, path("exists.syx")},
			{"ExistingNo", path("exists.syx"), {}, 1, ""},
			{"ExistingClosed", path("exists.syx"), {}, UiServices::NoButton, ""},
			{"AFoldersName", path("folder"), {}, {}, path("folder")},
			{"TypedNameIsNew", path("bank"), {}, {}, path("bank")},
			{"FinalNameExists", path("bank"), FileType::Syx, 0, path("bank.syx")},
			{"FinalNameExistsNo", path("bank"), FileType::Syx, 1, ""},
			{"FinalNameIsNew", path("bank"), FileType::Mid, {}, path("bank.mid")},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			ui.boxes.clear();
			ui.chooserAnswers = {juce::File(c.chosen)};
			if (c.answer)
				ui.boxAnswers = {*c.answer};
			std::vector<juce::File> handed;
			editor->savePreset([&](const juce::File& _f) { handed.push_back(_f); }, c.type);

			if (c.answer)
			{
				// Has to stop the test on a mismatch, since the checks below read the first box.
				ASSERT_EQ(1u, ui.boxes.size());
				EXPECT_EQ("File exists", ui.boxes[0].title);
				EXPECT_EQ("Do you want to overwrite the existing file?", ui.boxes[0].text);
				EXPECT_EQ((std::vector<std::string>{"Yes", "No"}), ui.boxes[0].buttons);
				EXPECT_EQ(UiServices::Icon::Warning, ui.boxes[0].icon);
			}
			else
			{
				EXPECT_TRUE(ui.boxes.empty());
			}
			if (c.handedOn.empty())
			{
				EXPECT_TRUE(handed.empty());
			}
			else
			{
				ASSERT_EQ(1u, handed.size());
				EXPECT_EQ(c.handedOn, handed[0].getFullPathName().toStdString());
			}
			// The folder is stored as soon as a file is chosen, so this holds for declined cases
			// as well.
			EXPECT_EQ(home.path(), processor.getConfig().getValue(settings::g_savePath).toStdString());
			// Leftover answers must not reach a later case that expects no question.
			ui.boxAnswers.clear();
		}

		// nothing is called before the answer
		ui.deferBoxes = true;
		ui.chooserAnswers = {juce::File(path("exists.syx"))};
		int calls = 0;
		editor->savePreset([&](const juce::File&) { ++calls; });
		// savePreset returns while the question is still open, so callers cannot rely on the file
		// being written by then.
		EXPECT_EQ(0, calls);
		ASSERT_TRUE(ui.answerBox(0));
		EXPECT_EQ(1, calls);
	}

	// Adds a database and a patch manager, which the patch descriptions need to produce the data
	// of the dragged files.
	class DragOutTest : public PresetFilesTest
	{
	protected:
		struct DbPatchManager : FakePatchManager
		{
			explicit DbPatchManager(pluginLib::patchDB::DB& _db) : db(_db) {}
			pluginLib::patchDB::DB* getDatabase() override { return &db; }
			pluginLib::patchDB::DB& db;
		};

		// The patch has no data source, so writing it to a file must not depend on one.
		static pluginLib::patchDB::PatchPtr patch(const std::string& _name)
		{
			auto p = std::make_shared<pluginLib::patchDB::Patch>();
			p->name = _name;
			p->sysex = pluginLib::patchDB::test::makeToyPatch(_name);
			return p;
		}

		// The var takes shared ownership of _desc, so pass a newly created object and do not
		// delete it.
		juce::DragAndDropTarget::SourceDetails details(patchManager::SavePatchDesc* _desc)
		{
			return juce::DragAndDropTarget::SourceDetails(juce::var(_desc), nullptr, {});
		}

		// The folder has to exist before the database and the database before the manager, which
		// holds a reference to it.
		pluginLib::patchDB::test::TempFolder dbFolder;
		pluginLib::patchDB::test::TestDB db{juce::File(dbFolder.path().string()), false};
		DbPatchManager pm{db};
	};

	TEST_F(DragOutTest, FilesInAPrivateFolderPerEditorGoneWithTheEditor)
	{
		using patchManager::SavePatchDesc;
		juce::StringArray files;
		bool canMove = false;

		// no description, no patches: not offered
		EXPECT_FALSE(editor->shouldDropFilesWhenDraggedExternally(juce::DragAndDropTarget::SourceDetails(juce::var("text"), nullptr, {}), files, canMove));
		// A valid description without patches is refused too, since there would be no file to hand
		// over.
		EXPECT_FALSE(editor->shouldDropFilesWhenDraggedExternally(details(new SavePatchDesc(pm, SavePatchDesc::PatchMap{})), files, canMove));
		EXPECT_TRUE(files.isEmpty());

		// Creates a new description per call, because the previous one is released together with
		// the details of its drag.
		const auto desc = [&] { return new SavePatchDesc(pm, SavePatchDesc::PatchMap{{0u, patch("Lead 1")}}); };
		ASSERT_TRUE(editor->shouldDropFilesWhenDraggedExternally(details(desc()), files, canMove));
		EXPECT_TRUE(canMove);
		ASSERT_EQ(1, files.size());
		// A copy of the path, which stays usable after the editor has been replaced at the end of
		// the test.
		const auto folder = editor->getDragFolder();
		EXPECT_EQ(folder + "/" + g_product + " - Lead 1.mid", files[0].toStdString());
		struct stat st{};
		ASSERT_EQ(0, ::stat(folder.c_str(), &st));
		// The mask drops the file type bits and leaves the permissions: full access for the owner
		// and none for group or others.
		EXPECT_EQ(0700u, st.st_mode & 0777u);
		// Position 0 means that the path starts with the system's temporary folder.
		EXPECT_EQ(0u, folder.find(fs::temp_directory_path().string()));

		synthLib::SysexMessages read;
		ASSERT_TRUE(synthLib::getSysexFromFile(read, files[0].toStdString()));
		EXPECT_EQ((synthLib::SysexMessages{pluginLib::patchDB::test::makeToyPatch("Lead 1")}), read);

		// the same name again: the same file
		juce::StringArray again;
		ASSERT_TRUE(editor->shouldDropFilesWhenDraggedExternally(details(desc()), again, canMove));
		EXPECT_EQ(files, again);
		// Dragging the same patch again has to overwrite its file; a numbered copy would make this
		// 2.
		EXPECT_EQ(1, static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())));

		// a second editor has a folder of its own; neither deletes the other's files
		pluginLib::ParameterBinding binding(processor.getController());
		std::string otherFolder;
		{
			// Lives in a block of its own so that its destructor has run before the checks that
			// follow.
			TestEditor other(processor, binding, "", "second.json");
			juce::StringArray otherFiles;
			ASSERT_TRUE(other.shouldDropFilesWhenDraggedExternally(details(desc()), otherFiles, canMove));
			// Has to be copied out now, because the editor cannot be asked once the block has
			// ended.
			otherFolder = other.getDragFolder();
			EXPECT_NE(folder, otherFolder);
			EXPECT_TRUE(fs::exists(otherFiles[0].toStdString()));
		}
		EXPECT_FALSE(fs::exists(otherFolder));
		EXPECT_TRUE(fs::exists(files[0].toStdString()));

		// gone with the editor (a skin change replaces it)
		static_cast<TestEditorState*>(processor.getEditorState())->loadSkin(processor.getEditorState()->getIncludedSkins()[1]);
		// From here on the fixture's editor pointer refers to a replaced editor, so only the
		// copied paths are used.
		EXPECT_FALSE(fs::exists(files[0].toStdString()));
		EXPECT_FALSE(fs::exists(folder));
	}

	TEST_F(PresetFilesTest, DisclaimerOnceClosedHoweverAndNeverHeadless)
	{
		auto& config = processor.getConfig();
		pluginLib::ParameterBinding binding(processor.getController());

		// headless: nothing shown, nothing stored
		{
			// Building the editor is enough to trigger the disclaimer, so nothing else has to be
			// called on it.
			TestEditor e(processor, binding, "", "second.json");
		}
		EXPECT_TRUE(ui.boxes.empty());
		EXPECT_FALSE(config.containsKey(settings::g_disclaimerSeen));

		ui.headless = false;
		// Closing the box and pressing the button both have to store the setting, otherwise the
		// box would come back with the next editor.
		for (const int answer : {UiServices::NoButton, 0})
		{
			// The first pass has stored the setting, and without removing it the second would get
			// no box.
			config.removeValue(settings::g_disclaimerSeen);
			ui.boxes.clear();
			ui.boxAnswers = {answer};
			TestEditor e(processor, binding, "", "second.json");
			ASSERT_EQ(1u, ui.boxes.size());
			EXPECT_EQ(g_product, ui.boxes[0].title);
			EXPECT_EQ(UiServices::Icon::Warning, ui.boxes[0].icon);
			EXPECT_EQ((std::vector<std::string>{"I Agree"}), ui.boxes[0].buttons);
			EXPECT_EQ("It is the sole responsibility of the user to operate this emulator within the bounds of all applicable laws.\n\n"
				"Usage of emulators in conjunction with ROM images you are not legally entitled to own is forbidden by copyright law.\n\n"
				"If you are not legally entitled to use this emulator please discontinue usage immediately.\n\n", ui.boxes[0].text);
			EXPECT_TRUE(config.getBoolValue(settings::g_disclaimerSeen, false));
		}

		// seen: not again
		ui.boxes.clear();
		// The setting is still there from the last pass, and the UI is still not headless, so it
		// is what keeps the box away.
		TestEditor e(processor, binding, "", "second.json");
		EXPECT_TRUE(ui.boxes.empty());
	}
}
