// Boxes, choosers and menus answered after their window, editor or processor went do nothing.
#include "editor/settings.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;

	// runs every action of the menu and its submenus; the number run
	int runAll(const juce::PopupMenu& _menu)
	{
		// An entry with a submenu counts only through its children, and one without an action,
		// such as a separator, not at all.
		int count = 0;
		for (const auto& e : entriesOf(_menu))
		{
			if (e.subMenu)
				count += runAll(*e.subMenu);
			else if (e.action)
			{
				e.action();
				++count;
			}
		}
		return count;
	}

	// Lets a test take away the editor, or window and processor together, while a menu, box or
	// chooser is still waiting in ui. The recorder belongs to the fixture and outlives every
	// processor, so the late answer can still be given.
	class AsyncLifetimeTest : public ::testing::Test
	{
	protected:
		void SetUp() override { create(); }

		void create()
		{
			processor = std::make_unique<TestEditorProcessor>();
			processor->testEditors = true;
			window.reset(processor->createEditor());
		}

		void destroy()
		{
			// The window goes first because a JUCE editor refers to its processor until it is
			// deleted.
			window.reset();
			processor.reset();
		}

		TestEditorState& state() { return *processor->getTestEditorState(); }
		Editor& editor() { return *state().getEditor(); }
		// The processor and window stay, but the state builds another editor, so references taken
		// from editor() before this call must not be used again.
		void replaceEditor() { state().loadSkin(state().getIncludedSkins()[1]); }

		// The event holds a bare pointer to the control. Build a new one after replaceEditor().
		juce::MouseEvent rightClickOn(const std::string& _name)
		{
			auto* c = editor().findComponent(_name);
			const auto now = juce::Time::getCurrentTime();
			return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {1.0f, 1.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
				0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, c, now, {1.0f, 1.0f}, now, 1, false);
		}

		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		std::unique_ptr<TestEditorProcessor> processor;
		std::unique_ptr<juce::AudioProcessorEditor> window;
	};

	TEST_F(AsyncLifetimeTest, MainMenuAfterTheProcessorWent)
	{
		state().offerAdvancedMenu = true;
		state().getEditor()->setPatchManager(std::make_unique<FakePatchManager>());
		state().openMenu(nullptr);
		ASSERT_EQ(1u, ui.menus.size());
		// A copy, whose actions can still be run once everything that built the menu is gone.
		const auto menu = ui.menus[0];
		destroy();
		// The lower bound proves that actions really ran; an empty menu would pass the checks
		// below as well.
		EXPECT_GT(runAll(menu), 20);
		EXPECT_TRUE(ui.boxes.empty());
		EXPECT_TRUE(ui.revealed.empty());
	}

	TEST_F(AsyncLifetimeTest, ContextMenuAfterTheEditorWasReplaced)
	{
		const auto e = rightClickOn("Env Amount");
		ASSERT_TRUE(editor().openContextMenuForParameter(&e));
		const auto menu = ui.menus.back();
		// The processor lives on here, so its locks and links can be checked for changes that an
		// old action should not have made.
		replaceEditor();
		EXPECT_GT(runAll(menu), 10);
		EXPECT_EQ(0, ui.copies);
		EXPECT_FALSE(processor->getController().getParameterLocking().isRegionLocked(0, "amp"));
		EXPECT_TRUE(processor->getController().getParameterLinks().getRegionLinks().empty());

		// and after the processor went
		const auto e2 = rightClickOn("Cutoff");
		ASSERT_TRUE(editor().openContextMenuForParameter(&e2));
		const auto menu2 = ui.menus.back();
		destroy();
		EXPECT_GT(runAll(menu2), 10);
	}

	TEST_F(AsyncLifetimeTest, ChooserAnsweredAfterTheEditorWent)
	{
		ui.deferChoosers = true;
		int calls = 0;
		editor().loadPreset([&](const juce::File&) { ++calls; });
		editor().savePreset([&](const juce::File&) { ++calls; });
		// Both choosers are still open at this point. Their answers must neither call back nor
		// store a path in the config, which is still there to be written.
		replaceEditor();
		EXPECT_TRUE(ui.answerChooser(juce::File(home.path() + "/a.syx")));
		EXPECT_TRUE(ui.answerChooser(juce::File(home.path() + "/b.syx")));
		EXPECT_EQ(0, calls);
		EXPECT_FALSE(processor->getConfig().containsKey(settings::g_loadPath));
		EXPECT_FALSE(processor->getConfig().containsKey(settings::g_savePath));

		editor().loadPreset([&](const juce::File&) { ++calls; });
		destroy();
		EXPECT_TRUE(ui.answerChooser(juce::File(home.path() + "/c.syx")));
		EXPECT_EQ(0, calls);
	}

	TEST_F(AsyncLifetimeTest, OverwriteQuestionAnsweredAfterTheEditorWent)
	{
		const auto existing = home.path() + "/exists.syx";
		// The file has to exist, or savePreset would have nothing to ask. The chooser is answered
		// from the list, while the question stays open.
		std::ofstream(existing) << "x";
		ui.deferBoxes = true;
		int calls = 0;
		ui.chooserAnswers = {juce::File(existing)};
		editor().savePreset([&](const juce::File&) { ++calls; }, FileType::Syx);
		ASSERT_EQ(1u, ui.pendingBoxes.size());
		replaceEditor();
		EXPECT_TRUE(ui.answerBox(0));
		EXPECT_EQ(0, calls);
	}

	TEST_F(AsyncLifetimeTest, AdvancedOptionsQuestionAnsweredAfterTheProcessorWent)
	{
		state().offerAdvancedMenu = true;
		ui.deferBoxes = true;
		state().openMenu(nullptr);
		ASSERT_TRUE(runEntry(ui.menus.back(), {"Advanced...", "Enable Advanced Options"}));
		ASSERT_EQ(1u, ui.pendingBoxes.size());
		destroy();
		EXPECT_TRUE(ui.answerBox(0));
		// The old processor's config went with it, so a new processor shows whether the answer
		// reached the settings.
		create();
		EXPECT_FALSE(processor->getConfig().getBoolValue(settings::g_allowAdvancedOptions, false));
	}

	TEST_F(AsyncLifetimeTest, DisclaimerClosedAfterTheProcessorWent)
	{
		// SetUp has already made a window in headless mode. It is dropped so that the next one is
		// created with a display and puts up its box.
		destroy();
		ui.headless = false;
		ui.deferBoxes = true;
		create();
		ASSERT_EQ(1u, ui.pendingBoxes.size());
		destroy();
		EXPECT_TRUE(ui.answerBox(UiServices::NoButton));
		ui.headless = true;
		create();
		EXPECT_FALSE(processor->getConfig().containsKey(settings::g_disclaimerSeen));
	}
}
