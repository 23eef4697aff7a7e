// The editor's main menu as the user sees it (texts, ticks, breaks) and what its entries do.
#include "editor/editorWindow.h"
#include "editor/settings.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "plugin/controller.h"
#include "plugin/tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;
	using Skin = PluginEditorState::Skin;
	using Lines = std::vector<std::string>;

	// An ofstream does not create missing folders, so the parent path is made first. Binary mode
	// writes the bytes exactly as given.
	void writeFile(const std::string& _path, const std::string& _bytes)
	{
		std::filesystem::create_directories(std::filesystem::path(_path).parent_path());
		std::ofstream(_path, std::ios::binary) << _bytes;
	}

	// A root of 50 x 40. That width differs from the 300 of the second built-in skin, so a width
	// check tells that a user skin has really loaded.
	const std::string g_tinySkin = R"({"name":"Root","root":{"x":"0","y":"0","width":"50","height":"40"}})";

	class MainMenuTest : public ::testing::Test
	{
	protected:
		// The description file is a parameter so that a derived fixture can run the same menu
		// helpers on another set of regions.
		explicit MainMenuTest(const std::string& _descriptions = g_descriptionsFile) : processor({}, _descriptions) {}

		void SetUp() override
		{
			// Both settings are made before createEditor, so the editor is built with them in
			// place.
			processor.testEditors = true;
			processor.moduleFolder = module();
			window.reset(processor.createEditor());
		}

		// Destroys the editor while the processor, the recording services and JUCE are still
		// alive.
		void TearDown() override { window.reset(); }

		std::string module() const { return home.path() + "/module/"; }
		TestEditorState& state() { return *processor.getTestEditorState(); }
		std::string skinsFolder() { return state().getSkinFolder(); }

		// Opens the main menu as if no mouse event had caused it and returns the menu that the
		// services recorded. Earlier menus are cleared first, so exactly one is expected. If none
		// was recorded, an empty menu comes back and the caller fails on its own comparison
		// instead of reading an empty list.
		juce::PopupMenu menu()
		{
			ui.menus.clear();
			state().openMenu(nullptr);
			EXPECT_EQ(1u, ui.menus.size());
			return ui.menus.empty() ? juce::PopupMenu() : ui.menus.back();
		}

		// Lists one submenu of a freshly opened main menu. A missing entry yields a single
		// "missing ..." line, so the failed comparison names it and no null pointer is followed.
		Lines sub(const std::string& _name)
		{
			const auto m = menu();
			const auto e = findEntry(m, {_name});
			if (!e || !e->subMenu)
				return {"missing " + _name};
			return snapshotOf(*e->subMenu);
		}

		// Opens a new menu for each call, so the action and tick belong to the current state. The
		// ASSERT leaves only this helper, and the calling test goes on after a failure.
		void run(const std::vector<std::string>& _path)
		{
			const auto m = menu();
			ASSERT_TRUE(runEntry(m, _path)) << _path.back();
		}

		// These two texts contain the folder, so they are built at the time of the call and match
		// the entry character by character.
		std::string exportEntry() { return "Export current skin to folder '" + skinsFolder() + "' on disk"; }
		std::string openEntry() { return "Open folder '" + skinsFolder() + "' in File Browser"; }

		// The order of these members matters: JUCE starts first and stops last, the home folder
		// and the recording services exist before the processor, and the window is declared last
		// because it must go before the processor.
		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		TestEditorProcessor processor;
		std::unique_ptr<juce::AudioProcessorEditor> window;
	};

	TEST_F(MainMenuTest, TopLevelWithoutAndWithPatchManagerAndAdvancedHook)
	{
		// In a snapshot " >" marks a submenu, "---" a separator, "[x] " a tick and " |" a column
		// break.
		EXPECT_EQ((Lines{"GUI Skin >", "GUI Scale >", "Latency (blocks) >", "---", "Lock Regions >", "---", "Panic >", "---"}), snapshotOf(menu()));

		auto pm = std::make_unique<FakePatchManager>();
		// The editor takes ownership below, so a plain pointer is kept to steer the fake
		// afterwards. It is valid only as long as the editor holds that manager.
		auto* fake = pm.get();
		state().getEditor()->setPatchManager(std::move(pm));
		EXPECT_EQ((Lines{"GUI Skin >", "GUI Scale >", "Latency (blocks) >", "---", "Lock Regions >", "---", "Panic >", "---",
			"Copy current Patch to Clipboard"}), snapshotOf(menu()));
		EXPECT_EQ("Ctrl+C", findEntry(menu(), {"Copy current Patch to Clipboard"})->shortcut);

		// With a patch on the clipboard the replace entry joins the copy entry, and the advanced
		// submenu follows behind a separator of its own.
		fake->clipboardPatches = 1;
		state().offerAdvancedMenu = true;
		const auto m = menu();
		EXPECT_EQ((Lines{"GUI Skin >", "GUI Scale >", "Latency (blocks) >", "---", "Lock Regions >", "---", "Panic >", "---",
			"Copy current Patch to Clipboard", "Replace current Patch from Clipboard", "---", "Advanced... >"}), snapshotOf(m));
		EXPECT_EQ("Ctrl+V", findEntry(m, {"Replace current Patch from Clipboard"})->shortcut);
		EXPECT_EQ((Lines{"Enable Advanced Options", "---", "Test Advanced"}), snapshotOf(*findEntry(m, {"Advanced..."})->subMenu));
		for (const auto& e : entriesOf(m))
			EXPECT_TRUE(e.enabled) << e.text;

		run({"Copy current Patch to Clipboard"});
		EXPECT_EQ("patch of part 0", ui.clipboard);
		fake->clipboardHoldsOnePatch = true;
		run({"Replace current Patch from Clipboard"});
		EXPECT_EQ(1, fake->clipboardActivations);
	}

	TEST_F(MainMenuTest, SkinsBuiltInOnly)
	{
		EXPECT_EQ((Lines{"[x] Built-in", "Second", "---", exportEntry(), openEntry()}), sub("GUI Skin"));
		run({"GUI Skin", "Second"});
		// The choice is stored by the skin's file name, not by the text shown in the menu.
		EXPECT_EQ("second.json", processor.getConfig().getValue(settings::g_skinFile));
		EXPECT_EQ(300, state().getWidth());
		EXPECT_EQ((Lines{"Built-in", "[x] Second", "---", exportEntry(), openEntry()}), sub("GUI Skin"));
	}

	TEST_F(MainMenuTest, UserSkinsFromBothFolders)
	{
		// The second place that is searched: a folder beside the module, named after the product.
		const auto besideModule = module() + "skins_" + g_product + "/";
		writeFile(skinsFolder() + "Alpha/alpha.json", g_tinySkin);
		writeFile(skinsFolder() + "Alpha/notes.txt", "no skin");
		// The upper-case extension still counts as a skin. The entry text comes from the file name
		// without extension, so this one is "Bee" and not "Beta".
		writeFile(skinsFolder() + "Beta/Bee.JSON", g_tinySkin);
		writeFile(skinsFolder() + "loose.json", g_tinySkin);	// a file, not a folder: yields nothing
		writeFile(besideModule + "Gamma/gamma.json", g_tinySkin);

		EXPECT_EQ((Lines{"[x] Built-in", "Second", "---", "alpha", "Bee", "gamma", "---", exportEntry(), openEntry()}), sub("GUI Skin"));

		// the module folder is cut from the front of the folder
		run({"GUI Skin", "gamma"});
		// The full folder is module() + "skins_<product>/Gamma". Without the leading module()
		// part, the relative "skins_<product>/Gamma" remains.
		EXPECT_EQ((Skin{"gamma", "gamma.json", "skins_" + std::string(g_product) + "/Gamma"}), state().getCurrentSkin());
		EXPECT_EQ(50, state().getWidth());
		EXPECT_EQ((Lines{"Built-in", "Second", "---", "alpha", "Bee", "[x] gamma", "---", exportEntry(), openEntry()}), sub("GUI Skin"));

		// a skin from the skins folder is not offered for export
		run({"GUI Skin", "Bee"});
		// This folder does not start with the module folder, so it is kept in full.
		EXPECT_EQ((Skin{"Bee", "Bee.JSON", skinsFolder() + "Beta"}), state().getCurrentSkin());
		EXPECT_EQ((Lines{"Built-in", "Second", "---", "alpha", "[x] Bee", "gamma", "---", openEntry()}), sub("GUI Skin"));

		// removed after loading: still listed, ticked, after the user skins
		std::filesystem::remove_all(skinsFolder() + "Beta");
		EXPECT_EQ((Lines{"Built-in", "Second", "---", "alpha", "gamma", "[x] Bee", "---", openEntry()}), sub("GUI Skin"));
	}

	TEST_F(MainMenuTest, OpenFolderCreatesAndRevealsOrWarns)
	{
		// Nothing has created the skins folder before this point, so the entry itself has to do
		// it.
		run({"GUI Skin", openEntry()});
		EXPECT_TRUE(std::filesystem::is_directory(skinsFolder()));
		ASSERT_EQ(1u, ui.revealed.size());
		EXPECT_EQ(skinsFolder(), ui.revealed[0]);

		// a file where the folder should be
		std::filesystem::remove_all(skinsFolder());
		// Cutting the trailing slash gives the folder's own name. A plain file of that name keeps
		// the folder from being created.
		writeFile(skinsFolder().substr(0, skinsFolder().size() - 1), "in the way");
		ui.boxes.clear();
		run({"GUI Skin", openEntry()});
		// Still the one from the first run: the failed attempt reveals nothing.
		EXPECT_EQ(1u, ui.revealed.size());
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ(UiServices::Icon::Warning, ui.boxes[0].icon);
		EXPECT_NE(std::string::npos, ui.boxes[0].text.find(skinsFolder())) << ui.boxes[0].text;
	}

	TEST_F(MainMenuTest, GuiScaleTicksAndRequests)
	{
		const Lines all{"50%", "65%", "75%", "85%", "100%", "125%", "150%", "175%", "200%", "250%", "300%"};
		// Returns the full list with a tick on the given entry. Comparing whole lists also proves
		// that no second entry is ticked.
		const auto ticked = [&](const std::string& _entry)
		{
			auto l = all;
			for (auto& e : l)
			{
				if (e == _entry)
					e = "[x] " + e;
			}
			return l;
		};
		EXPECT_EQ(ticked("100%"), sub("GUI Scale"));
		// 99.6 has to be rounded to tick 100%. Cutting off the fraction would give 99, which
		// matches no entry.
		processor.getConfig().setValue(settings::g_scale, 99.6);
		EXPECT_EQ(ticked("100%"), sub("GUI Scale"));
		// 110 lies between two entries, and neither the nearest nor the default one is ticked.
		processor.getConfig().setValue(settings::g_scale, 110);
		EXPECT_EQ(all, sub("GUI Scale"));

		run({"GUI Scale", "150%"});
		// 600 pixels at 150% correspond to an unscaled width of 400.
		EXPECT_EQ(600, window->getWidth());
		EXPECT_DOUBLE_EQ(150.0, processor.getConfig().getDoubleValue(settings::g_scale));
		EXPECT_EQ(ticked("150%"), sub("GUI Scale"));
	}

	TEST_F(MainMenuTest, LatencyAlwaysWarns)
	{
		EXPECT_EQ((Lines{"0 (DAW will report proper CPU usage)", "[x] 1 (default)", "2", "4", "8"}), sub("Latency (blocks)"));
		run({"Latency (blocks)", "4"});
		EXPECT_EQ(4u, processor.getPlugin().getLatencyBlocks());
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ("Warning", ui.boxes[0].title);
		EXPECT_EQ("Most hosts cannot handle if a plugin changes its latency while being in use.\nIt is advised to save, close & reopen the project to prevent synchronization issues.", ui.boxes[0].text);

		// the ticked entry again: the box, nothing written
		processor.getConfig().removeValue(settings::g_latencyBlocks);
		run({"Latency (blocks)", "4"});
		EXPECT_EQ(2u, ui.boxes.size());
		EXPECT_FALSE(processor.getConfig().containsKey(settings::g_latencyBlocks));
	}

	TEST_F(MainMenuTest, RegionLocksOfTheCurrentPart)
	{
		EXPECT_EQ((Lines{"Unlock All", "Lock All", "---", "Amplifier", "Filter"}), sub("Lock Regions"));
		auto& locking = processor.getController().getParameterLocking();

		run({"Lock Regions", "Lock All"});
		// The menu shows the region's name, "Amplifier", while the locks are kept under its id,
		// "amp".
		EXPECT_TRUE(locking.isRegionLocked(0, "amp"));
		EXPECT_TRUE(locking.isRegionLocked(0, "filter"));
		EXPECT_EQ((Lines{"Unlock All", "Lock All", "---", "[x] Amplifier", "[x] Filter"}), sub("Lock Regions"));

		// A region entry toggles: the region was locked by "Lock All", so the first choice unlocks
		// it and the second locks it again.
		run({"Lock Regions", "Filter"});
		EXPECT_FALSE(locking.isRegionLocked(0, "filter"));
		run({"Lock Regions", "Filter"});
		EXPECT_TRUE(locking.isRegionLocked(0, "filter"));
		run({"Lock Regions", "Unlock All"});
		EXPECT_FALSE(locking.isRegionLocked(0, "amp"));
		EXPECT_FALSE(locking.isRegionLocked(0, "filter"));

		// another part has locks of its own
		state().getParameterBinding().setPart(2);
		run({"Lock Regions", "Amplifier"});
		EXPECT_TRUE(locking.isRegionLocked(2, "amp"));
		EXPECT_FALSE(locking.isRegionLocked(0, "amp"));
	}

	class TwentyRegionsMenuTest : public MainMenuTest
	{
	protected:
		// Uses a description with 20 regions, enough to need a second column.
		TwentyRegionsMenuTest() : MainMenuTest(g_descriptions20RegionsFile) {}
	};

	TEST_F(TwentyRegionsMenuTest, RegionsStandInColumnsOfSixteen)
	{
		Lines expected{"Unlock All", "Lock All", "---", "Amplifier", "Filter"};
		for (int i = 3; i <= 20; ++i)
			expected.push_back("Region " + std::to_string(i));
		// Three lines precede the regions, so the 16th one has index 3 + 15 = 18, which is "Region
		// 16". The break is attached to the last entry of the full column.
		expected[3 + 15] += " |";	// after the 16th region
		EXPECT_EQ(expected, sub("Lock Regions"));
	}

	TEST_F(MainMenuTest, PanicReachesTheDeviceThroughTheBridge)
	{
		processor.prepareToPlay(44100.0, 512);
		auto* device = processor.lastDevice;
		ASSERT_NE(nullptr, device);

		// Runs eight blocks of 512 samples, 4096 in all or about 93 ms at 44.1 kHz, so that the
		// messages sent from the menu can arrive at the device before they are counted.
		const auto drain = [&]
		{
			for (int i = 0; i < 8; ++i)
			{
				pluginLib::test::Block block(512);
				processor.processBlock(block.buffer, block.midi);
			}
		};

		EXPECT_EQ((Lines{"Send 'All Notes Off'", "Send 'Note Off' for every Note", "Reboot Device"}), sub("Panic"));
		run({"Panic", "Send 'All Notes Off'"});
		run({"Panic", "Send 'Note Off' for every Note"});
		drain();

		const auto& got = device->receivedMidi;
		// One controller message for each of 16 channels, then 16 * 128 = 2048 single note-offs.
		// The exact size also rules out any extra message.
		ASSERT_EQ(16u + 2048u, got.size());
		for (uint8_t ch = 0; ch < 16; ++ch)
		{
			// Status 0xb0 plus the channel is a control change, and controller 123 with value 0 is
			// All Notes Off.
			EXPECT_EQ(0xb0 + ch, got[ch].a);
			EXPECT_EQ(123, got[ch].b);
			EXPECT_EQ(0, got[ch].c);
		}
		// Runs on through both loops behind the first 16 messages: channel 1, note 5 is expected
		// at 16 + 128 + 5 = 149.
		size_t i = 16;
		for (int ch = 0; ch < 16; ++ch)
		{
			for (int note = 0; note < 128; ++note, ++i)
			{
				ASSERT_EQ(0x80 + ch, got[i].a) << i;
				ASSERT_EQ(note, got[i].b) << i;
				ASSERT_EQ(64, got[i].c) << i;
			}
		}

		// Taken before the reboot, because the check only asks that at least one more device was
		// created.
		const auto devices = processor.createdDevices;
		run({"Panic", "Reboot Device"});
		EXPECT_GT(processor.createdDevices, devices);
	}

	TEST_F(MainMenuTest, AdvancedOptionsAskBeforeEnablingAndSwitchOffAtOnce)
	{
		state().offerAdvancedMenu = true;
		auto& config = processor.getConfig();
		const std::vector<std::string> entry{"Advanced...", "Enable Advanced Options"};

		// Answers are button indices in the order checked below, 0 for OK and 1 for Cancel.
		ui.boxAnswers = {1};	// Cancel
		run(entry);
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ("Warning", ui.boxes[0].title);
		EXPECT_EQ("Changing these settings may cause instability of the plugin.\n\nPlease confirm to continue.", ui.boxes[0].text);
		EXPECT_EQ((std::vector<std::string>{"OK", "Cancel"}), ui.boxes[0].buttons);
		EXPECT_FALSE(config.getBoolValue(settings::g_allowAdvancedOptions, false));

		ui.boxAnswers = {0};	// OK
		run(entry);
		EXPECT_TRUE(config.getBoolValue(settings::g_allowAdvancedOptions, false));
		EXPECT_TRUE(findEntry(menu(), entry)->ticked);

		run(entry);	// switched off without asking
		// One box each for the cancelled and the confirmed attempt, none for switching off.
		EXPECT_EQ(2u, ui.boxes.size());
		// The default passed here is the opposite of the expected result, so the check holds only
		// if false has really been stored.
		EXPECT_FALSE(config.getBoolValue(settings::g_allowAdvancedOptions, true));

		// nothing is written before the answer
		ui.deferBoxes = true;
		run(entry);
		EXPECT_FALSE(config.getBoolValue(settings::g_allowAdvancedOptions, true));
		ASSERT_TRUE(ui.answerBox(0));
		EXPECT_TRUE(config.getBoolValue(settings::g_allowAdvancedOptions, false));
	}

	TEST_F(MainMenuTest, RightClickOnABoundControlInARegionShowsItsOwnMenuOnly)
	{
		auto* editor = state().getEditor();
		auto* cutoff = editor->findComponent("Cutoff");
		auto* tempo = editor->findComponent("Tempo");
		const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier);
		const auto now = juce::Time::getCurrentTime();
		// Builds a single, undragged click whose event component and original component are both
		// the given control.
		const auto event = [&](juce::Component* _c, const juce::ModifierKeys _mods)
		{
			return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {1.0f, 1.0f}, _mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, _c, _c, now, {1.0f, 1.0f}, now, 1, false);
		};

		ui.menus.clear();
		// Kept in a variable because openMenu takes a pointer, and the event must live until the
		// call returns.
		const auto onCutoff = event(cutoff, right);
		state().openMenu(&onCutoff);
		ASSERT_EQ(1u, ui.menus.size());
		// The first entry is enough to tell the region's menu from the main menu, which starts
		// with "GUI Skin".
		EXPECT_EQ("Lock region 'Filter'", entriesOf(ui.menus[0])[0].text);

		// a parameter in no region, a left click: the main menu
		for (const auto& e : {event(tempo, right), event(cutoff, juce::ModifierKeys::leftButtonModifier)})
		{
			ui.menus.clear();
			state().openMenu(&e);
			ASSERT_EQ(1u, ui.menus.size());
			EXPECT_EQ("GUI Skin", entriesOf(ui.menus[0])[0].text);
		}
	}
}
