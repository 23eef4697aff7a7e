/*
 * Exercises the editor base class on its own, without a skin or a window, plus the headless
 * behaviour of the JUCE UI services. The helpers build saved states byte by byte, so the tests can
 * compare what the editor writes and feed it damaged input. Skin file tests lay out real files
 * under a temporary home and ask the editor for them by name. A fake patch manager, handed over by
 * a test, shows which calls and bytes reach it.
 */
#include "editor/editor.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "plugin/controller.h"
#include "plugin/parameterBinding.h"
#include "plugin/tools.h"

#include "base/binaryStream.h"
#include "base/chunks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;

	// An editor without a skin
	class BareEditor : public Editor
	{
	public:
		BareEditor(Processor& _p, pluginLib::ParameterBinding& _b, std::string _folder) : Editor(_p, _b, std::move(_folder)) {}
	};

	std::vector<uint8_t> pmDt(const std::vector<uint8_t>& _state, const uint32_t _version = 2)
	{
		// The inner block must end before the bytes are taken, because the writer completes its
		// chunk on leaving scope. The result is 12 bytes of chunk header, a 4-byte count, then the
		// state, so an empty state gives 16 bytes.
		baseLib::BinaryStream s;
		{
			baseLib::ChunkWriter cw(s, "pmDt", _version);
			s.write(_state);
		}
		std::vector<uint8_t> out;
		s.toVector(out);
		return out;
	}

	std::vector<uint8_t> legacyState(const std::string& _partZeroKey)
	{
		// Three 32-bit numbers, the last of them the number of keys that follow, one per part.
		// Only part 0 gets the given key. Each key is written with a 4-byte length, so the fixed
		// portion is 12 + 16 * 4 = 76 bytes.
		baseLib::BinaryStream s;
		s.write<uint32_t>(1);
		s.write<uint32_t>(1);
		s.write<uint32_t>(16);
		for (int i = 0; i < 16; ++i)
			s.write(i ? std::string() : _partZeroKey);
		std::vector<uint8_t> out;
		s.toVector(out);
		return out;
	}

	void writeFile(const std::string& _path, const std::string& _bytes)
	{
		// An ofstream does not create missing folders, so they are made first. An existing file is
		// overwritten.
		std::filesystem::create_directories(std::filesystem::path(_path).parent_path());
		std::ofstream(_path, std::ios::binary) << _bytes;
	}

	// Tests create their editors as locals, which go before the fixture's processor and binding
	// that those editors refer to.
	class EditorBaseTest : public ::testing::Test
	{
	protected:
		std::unique_ptr<BareEditor> makeEditor(const std::string& _folder = {})
		{
			// Set before the editor exists, because relative skin folders are resolved against it.
			processor.moduleFolder = home.path() + "/module/";
			return std::make_unique<BareEditor>(processor, binding, _folder);
		}

		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		TestEditorProcessor processor;
		pluginLib::ParameterBinding binding{processor.getController()};
	};

	TEST_F(EditorBaseTest, PerInstanceBytesWithoutAndWithPatchManager)
	{
		auto editor = makeEditor();
		std::vector<uint8_t> bytes;
		editor->getPerInstanceConfig(bytes);
		EXPECT_EQ(pmDt({}), bytes);
		EXPECT_EQ(16u, bytes.size());

		editor->setPatchManager(std::make_unique<FakePatchManager>());
		editor->getPerInstanceConfig(bytes);
		// 76 bytes of state and the 16 that the chunk and count add.
		EXPECT_EQ(92u, bytes.size());
		EXPECT_EQ(pmDt(legacyState("")), bytes);
	}

	TEST_F(EditorBaseTest, LegacyBytesReachTheLaterPatchManagerAndAreWrittenBackInAChunk)
	{
		const auto legacy = legacyState("key0");
		auto editor = makeEditor();
		// No patch manager is there yet, so the editor has to keep the bytes itself, write them
		// back on request and hand them over once a manager is set.
		editor->setPerInstanceConfig(legacy);
		std::vector<uint8_t> bytes;
		editor->getPerInstanceConfig(bytes);
		EXPECT_EQ(pmDt(legacy), bytes);

		auto pm = std::make_unique<FakePatchManager>();
		// Taken before the move: the editor owns the manager afterwards, and the pointer is good
		// as long as the editor keeps it.
		auto* fake = pm.get();
		editor->setPatchManager(std::move(pm));
		ASSERT_EQ(1u, fake->received.size());
		EXPECT_EQ(legacy, fake->received[0]);

		// Changes the manager's own state, to show that the saved bytes now come from the manager
		// and no longer from the copy the editor kept.
		fake->selections[0].patchKey = "other";
		editor->getPerInstanceConfig(bytes);
		EXPECT_EQ(pmDt(legacyState("other")), bytes);
	}

	TEST_F(EditorBaseTest, ChunkCasesAndDamagedBytesNeverThrow)
	{
		const auto good = legacyState("kept");
		// A chunk with a foreign tag ahead of the real one. The reader has to step over it by its
		// length and still find the state behind it.
		const auto unknownFirst = [&]
		{
			baseLib::BinaryStream s;
			{
				baseLib::ChunkWriter cw(s, "zzzz", 1);
				s.write<uint32_t>(5);
			}
			std::vector<uint8_t> out;
			s.toVector(out);
			const auto p = pmDt(legacyState("after"));
			out.insert(out.end(), p.begin(), p.end());
			return out;
		}();
		auto overCount = pmDt({1, 2, 3, 4});
		// Byte 12 is the lowest byte of the state's count, just behind the header. It turns 4 into
		// 64 while only 4 bytes follow.
		overCount[12] = 0x40;	// count beyond the chunk

		struct Case
		{
			const char* name;
			std::vector<uint8_t> bytes;
			std::vector<uint8_t> expected;
		};
		// Where the input is unusable the expected value is the earlier state: a failed load must
		// leave it as it was, not clear it.
		const std::vector<Case> cases = {
			{"VersionThreeSkipped", pmDt(legacyState("new"), 3), good},
			{"UnknownChunkFirstIsSkipped", unknownFirst, legacyState("after")},
			{"OneByte", {1}, good},
			{"ThreeBytes", {'p', 'm', 'D'}, good},
			{"CountBeyondChunk", overCount, good},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			auto editor = makeEditor();
			// Loaded first, so that an untouched state can be told from an empty one.
			editor->setPerInstanceConfig(pmDt(good));
			ASSERT_EQ(good, editor->getPatchManagerState());
			EXPECT_NO_THROW(editor->setPerInstanceConfig(c.bytes));
			EXPECT_EQ(c.expected, editor->getPatchManagerState());
		}

		// every prefix of real bytes loads without throwing
		const auto full = pmDt(legacyState("0123456789"));
		// Lengths run from 0 to one byte short of the whole, which cuts through the header, the
		// count, the numbers and the keys in turn.
		auto editor = makeEditor();
		for (size_t n = 0; n < full.size(); ++n)
			EXPECT_NO_THROW(editor->setPerInstanceConfig(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
	}

	TEST_F(EditorBaseTest, ParameterLookups)
	{
		auto editor = makeEditor();
		const int index = editor->getParameterIndexByName("Cutoff");
		ASSERT_GE(index, 0);
		EXPECT_EQ(-1, editor->getParameterIndexByName("No Such Parameter"));
		EXPECT_NE(nullptr, editor->getParameterValue(static_cast<uint32_t>(index), 0));
		// Parts run from 0 to 15, so 16 is the first one out of range.
		EXPECT_EQ(nullptr, editor->getParameterValue(static_cast<uint32_t>(index), 16));
		EXPECT_EQ(nullptr, editor->getParameterValue(static_cast<uint32_t>(index), 255));
		const auto count = processor.getController().getParameterDescriptions().getDescriptions().size();
		// Valid indices end at count - 1, so the count itself is the first one past the end.
		EXPECT_EQ(nullptr, editor->getParameterValue(static_cast<uint32_t>(count), 0));
	}

	TEST_F(EditorBaseTest, SkinFolderTable)
	{
		const auto module = home.path() + "/module/";
		const auto data = pluginLib::Tools::getPublicDataFolder(g_vendor, g_product);
		struct Case
		{
			std::string folder;
			std::string expected;
		};
		// Folders under the module or data folder stay as they are, and others are put below the
		// module folder. The result uses forward slashes and ends in one: "skins\d" becomes
		// "skins/d/" there.
		const std::vector<Case> cases = {
			{module + "skins/a/", module + "skins/a/"},
			{data + "skins/b", data + "skins/b/"},
			{"skins/c/", module + "skins/c/"},
			{"skins\\d", module + "skins/d/"},
		};
		for (const auto& c : cases)
			EXPECT_EQ(c.expected, makeEditor(c.folder)->resolveSkinFolder()) << c.folder;
	}

	TEST_F(EditorBaseTest, SkinFilesFromFolderCacheAndBuiltInResources)
	{
		const auto folder = home.path() + "/module/skins/user/";
		writeFile(folder + "image.png", "first");
		// Lies exactly where "../x" leads from the skin folder. The lookup below must therefore
		// fail because the name leaves the folder, not because nothing is there.
		writeFile(home.path() + "/module/skins/x", "outside");
		auto editor = makeEditor("skins/user/");

		uint32_t size = 0;
		const char* data = editor->getResourceByFilename("image.png", size);
		EXPECT_EQ("first", std::string(data, size));
		writeFile(folder + "image.png", "changed");	// read once per editor
		data = editor->getResourceByFilename("image.png", size);
		EXPECT_EQ("first", std::string(data, size));

		// what the user skin lacks comes from the built-in resources
		data = editor->getResourceByFilename(test::g_descriptionsFile, size);
		EXPECT_GT(size, 100u);

		for (const std::string name : {"missing.png", "../x", "..", ""})
		{
			try
			{
				editor->getResourceByFilename(name, size);
				ADD_FAILURE() << name;
			}
			catch (const std::runtime_error& _e)
			{
				EXPECT_EQ("Failed to find file named " + name, _e.what());
			}
		}
	}

	TEST_F(EditorBaseTest, UnreadableSkinFilesAreNotCached)
	{
		// a folder where a file should be opens, but reads short
		const auto folder = home.path() + "/module/skins/odd/";
		std::filesystem::create_directories(folder + "knob.png");
		auto editor = makeEditor("skins/odd/");
		uint32_t size = 0;
		const char* data = editor->getResourceByFilename("knob.png", size);
		const auto builtin = processor.findResource("knob.png");
		ASSERT_TRUE(builtin);
		// Compares addresses, not contents: the built-in data itself must be returned.
		EXPECT_EQ(builtin->first, data);

		// asked again once it is a file
		std::filesystem::remove(folder + "knob.png");
		writeFile(folder + "knob.png", "user knob");
		data = editor->getResourceByFilename("knob.png", size);
		EXPECT_EQ("user knob", std::string(data, size));
	}

	TEST_F(EditorBaseTest, SkinFilesOverTheCapCountAsMissing)
	{
		const auto folder = home.path() + "/module/skins/big/";
		std::filesystem::create_directories(folder);
		{
			std::ofstream f(folder + "huge.png", std::ios::binary);
			// Writing one byte at this offset makes the file one byte larger than the cap.
			f.seekp(static_cast<std::streamoff>(Editor::MaxSkinFileSize));
			f.put('x');	// sparse: takes no disk space
		}
		auto editor = makeEditor("skins/big/");
		uint32_t size = 0;
		EXPECT_THROW(editor->getResourceByFilename("huge.png", size), std::runtime_error);
	}

	TEST_F(EditorBaseTest, CtrlKeys)
	{
		auto editor = makeEditor();
		const auto ctrl = juce::ModifierKeys::ctrlModifier;
		EXPECT_TRUE(editor->keyPressed(juce::KeyPress('c', ctrl, 0)));	// consumed without a patch manager
		EXPECT_EQ(0, ui.copies);
		EXPECT_FALSE(editor->keyPressed(juce::KeyPress('v', ctrl, 0)));

		auto pm = std::make_unique<FakePatchManager>();
		auto* fake = pm.get();
		fake->currentPart = 3;
		editor->setPatchManager(std::move(pm));

		// A capital C with shift held counts as the same shortcut, and the text comes from the
		// manager's current part.
		EXPECT_TRUE(editor->keyPressed(juce::KeyPress('C', ctrl | juce::ModifierKeys::shiftModifier, 0)));
		EXPECT_EQ("patch of part 3", ui.clipboard);
		EXPECT_FALSE(editor->keyPressed(juce::KeyPress('c', 0, 0)));
		EXPECT_EQ(1, ui.copies);

		// With a manager but no patch in the clipboard the key is not consumed. The manager is
		// asked all the same, hence two activations after the second try.
		EXPECT_FALSE(editor->keyPressed(juce::KeyPress('V', ctrl, 0)));
		fake->clipboardHoldsOnePatch = true;
		EXPECT_TRUE(editor->keyPressed(juce::KeyPress('v', ctrl, 0)));
		EXPECT_EQ(2, fake->clipboardActivations);
		EXPECT_FALSE(editor->keyPressed(juce::KeyPress('x', ctrl, 0)));
	}

	TEST_F(EditorBaseTest, SetCurrentPartShowsThePartsSelection)
	{
		auto editor = makeEditor();
		auto pm = std::make_unique<FakePatchManager>();
		auto* fake = pm.get();
		fake->selections[2] = {"bank:patch", 7};
		fake->selections[4] = {"no search", -1};
		editor->setPatchManager(std::move(pm));

		// Only part 2 is shown: part 0 was given no selection, part 4 has a key but the search
		// number -1, and part 16 does not exist.
		for (const uint8_t part : {uint8_t(0), uint8_t(2), uint8_t(4), uint8_t(16)})
			editor->setCurrentPart(part);
		ASSERT_EQ(1u, fake->shownInUi.size());
		EXPECT_EQ(2, fake->shownInUi[0].first);
		EXPECT_EQ("bank:patch", fake->shownInUi[0].second);
	}

	TEST_F(EditorBaseTest, OpenMenuReachesListenersInIdOrder)
	{
		auto editor = makeEditor();
		std::vector<int> calls;
		// Ids are handed out from 0 in the order of adding. The event is passed on as given, here
		// null.
		EXPECT_EQ(0u, editor->addOpenMenuListener([&](Editor* _e, const juce::MouseEvent* _ev) { EXPECT_EQ(editor.get(), _e); EXPECT_EQ(nullptr, _ev); calls.push_back(0); }));
		EXPECT_EQ(1u, editor->addOpenMenuListener([&](Editor*, const juce::MouseEvent*) { calls.push_back(1); }));
		editor->openMenu(nullptr);
		EXPECT_EQ((std::vector<int>{0, 1}), calls);
	}

	TEST(UiServicesTest, JuceServicesHeadlessShowNothingAndCallBack)
	{
		// With a display these calls would open real windows and wait for a user.
		if (!pluginLib::Tools::isHeadless())
			GTEST_SKIP() << "a display is present";
		juce::ScopedJuceInitialiser_GUI gui;
		JuceUiServices services;
		EXPECT_TRUE(services.isHeadless());
		bool closed = false;
		services.showMessageBox(UiServices::Icon::Warning, "t", "x", nullptr, [&] { closed = true; });
		EXPECT_TRUE(closed);

		// a question is answered by no button, at once
		UiServices::Box box;
		box.buttons = {"OK", "Cancel"};
		// Starts at a value that neither of the two buttons has, so the check shows that the
		// callback ran before showBox returned.
		int answer = 5;
		services.showBox(box, [&](const int _b) { answer = _b; });
		EXPECT_EQ(UiServices::NoButton, answer);

		// a chooser shows nothing and never answers; a menu shows nothing
		bool chosen = false;
		const auto chooser = services.chooseFile({"title", "/tmp", "*.syx", false}, [&](const juce::File&) { chosen = true; });
		// Callers still get an object to hold, although its callback never comes.
		EXPECT_NE(nullptr, chooser);
		EXPECT_FALSE(chosen);
		juce::PopupMenu menu;
		menu.addItem("never", [&] { chosen = true; });
		services.showPopupMenu(menu);
		EXPECT_FALSE(chosen);

		services.copyTextToClipboard("abc");
		EXPECT_EQ("", services.getTextFromClipboard());
	}
}
