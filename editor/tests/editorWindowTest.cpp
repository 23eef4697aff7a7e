/*
 * Checks how the editor window sizes itself from the skin's size, the skin's own scale and the
 * stored percentage, and how resizing writes that percentage back. The fixture's open builds a
 * skin, loads it into an editor state and then puts a window around that state; reopening goes
 * through the same path with the same settings, so a stored scale carries over. The window answers
 * the state through its callbacks for scale requests and loaded skins. The last test covers which
 * components let a right click open the menu.
 */
#include "editor/editorWindow.h"
#include "editor/patchManager.h"
#include "editor/settings.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "skin-ui/editor.h"
#include "skin-ui/tests/support/fakeEditorInterface.h"

#include <gtest/gtest.h>


namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;

	// An empty _scale leaves the attribute out altogether, which is a different case from a scale
	// of "0".
	std::string skinJson(const int _w, const int _h, const std::string& _scale = {})
	{
		std::string root = R"({"name":"Root","root":{"width":")" + std::to_string(_w) + R"(","height":")" + std::to_string(_h) + "\"";
		if (!_scale.empty())
			root += R"(,"scale":")" + _scale + "\"";
		return root + "}}";
	}

	class MenuCountingState : public TestEditorState
	{
	public:
		using TestEditorState::TestEditorState;
		// Counts the request in place of showing a popup, so a test can see whether a click got
		// through.
		void openMenu(const juce::MouseEvent*) override { ++menus; }
		int menus = 0;
	};

	class EditorWindowTest : public ::testing::Test
	{
	protected:
		// Drops the window before the state it refers to, then loads the skin before building the
		// new window, which takes its size from the loaded editor. The processor and its settings
		// stay, so a scale stored earlier applies to this opening too.
		void open(const int _w, const int _h, const std::string& _rootScale = {})
		{
			window.reset();
			state.reset();
			skins.addFile("builtin.json", skinJson(_w, _h, _rootScale));
			state = std::make_unique<MenuCountingState>(processor, [this](const PluginEditorState::Skin& _skin)
			{
				auto editor = std::make_unique<genericUI::Editor>(skins);
				editor->create(_skin.jsonFilename);
				return editor.release();
			});
			state->loadDefaultSkin();
			window = std::make_unique<EditorWindow>(processor, *state, processor.getConfig());
		}

		// The fallback of -1 is no scale the tests expect, so a missing setting cannot pass for a
		// stored one.
		double storedScale() { return processor.getConfig().getDoubleValue(settings::g_scale, -1.0); }

		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		genericUI::test::FakeEditorInterface skins;
		TestEditorProcessor processor;
		std::unique_ptr<MenuCountingState> state;
		std::unique_ptr<EditorWindow> window;

		void TearDown() override
		{
			window.reset();
			state.reset();
		}
	};

	TEST_F(EditorWindowTest, ScaleTable)
	{
		struct Case
		{
			const char* name;
			int w, h;
			std::string rootScale;
			const char* stored;	// null: no setting
			int expectW, expectH;
			double expectStored;
		};
		// Sides are the skin's side × root scale × stored percentage, cut to whole pixels: a
		// product a hair below 850 gives 849. Unusable stored values become 100 and are written
		// back that way, whereas a huge one keeps its stored value and just the window is limited.
		const std::vector<Case> cases = {
			{"Default", 1000, 800, "", nullptr, 1000, 800, 100.0},
			{"OneHundredFifty", 1000, 800, "", "150", 1500, 1200, 150.0},
			{"EightyFiveTruncates", 1000, 800, "", "85", 849, 680, 85.0},
			{"SixtyFive", 1000, 800, "", "65", 650, 520, 65.0},
			{"RootScaleHalf", 1000, 800, "0.5", "100", 500, 400, 100.0},
			{"StoredNotANumber", 1000, 800, "", "nan", 1000, 800, 100.0},
			{"StoredNegative", 1000, 800, "", "-20", 1000, 800, 100.0},
			{"RootScaleZeroIsOne", 1000, 800, "0", "100", 1000, 800, 100.0},
			{"RootScaleNotANumberIsOne", 1000, 800, "nan", "100", 1000, 800, 100.0},
			{"HugeScaleLimited", 1000, 800, "", "100000", EditorWindow::MaxSide, EditorWindow::MaxSide, 100000.0},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// The settings outlive each case, so one without a stored value has to remove what the
			// case before it left.
			if (c.stored)
				processor.getConfig().setValue(settings::g_scale, c.stored);
			else
				processor.getConfig().removeValue(settings::g_scale);
			open(c.w, c.h, c.rootScale);
			EXPECT_EQ(c.expectW, window->getWidth());
			EXPECT_EQ(c.expectH, window->getHeight());
			EXPECT_DOUBLE_EQ(c.expectStored, storedScale());
		}
	}

	// A skin scale beyond what a screen shows is refused as the skin's failure: no editor, the
	// failure box, and the window stays empty
	TEST_F(EditorWindowTest, RootScaleBeyondTheBoundIsRefused)
	{
		for (const auto* scale : {"inf", "1e30", "8.5"})
		{
			SCOPED_TRACE(scale);
			// Boxes pile up over the passes; clearing them keeps the count of two valid for each
			// scale.
			ui.boxes.clear();
			open(1000, 800, scale);
			EXPECT_EQ(nullptr, state->getUiRoot());
			EXPECT_EQ(0, window->getNumChildComponents());
			ASSERT_EQ(2u, ui.boxes.size()) << "the skin's and the fall-back's failure";
			EXPECT_NE(std::string::npos, ui.boxes[0].title.find("Skin load failed"));
		}
	}

	TEST_F(EditorWindowTest, SizeLimits)
	{
		open(1001, 799);
		const auto& c = window->getSizeConstrainer();
		// The limits are a tenth and four times the skin's sides, cut to whole pixels: 100.1 gives
		// 100 and 79.9 gives 79. The aspect ratio comes from the uncut sides.
		EXPECT_EQ(100, c.getMinimumWidth());
		EXPECT_EQ(79, c.getMinimumHeight());
		EXPECT_EQ(4004, c.getMaximumWidth());
		EXPECT_EQ(3196, c.getMaximumHeight());
		EXPECT_DOUBLE_EQ(1001.0 / 799.0, c.getFixedAspectRatio());
		EXPECT_EQ(&c, window->getConstrainer());
	}

	TEST_F(EditorWindowTest, HostResizeCentresAndStoresTheScale)
	{
		open(1000, 800);
		// The width would allow a scale of 2.0 and the height 1.5; the smaller one wins so that
		// the whole skin fits. The skin is then 1500 wide, and the 500 left over are split into
		// 250 on either side.
		window->setSize(2000, 1200);
		const auto t = state->getUiRoot()->getTransform();
		EXPECT_FLOAT_EQ(1.5f, t.mat00);
		EXPECT_FLOAT_EQ(250.0f, t.mat02);
		EXPECT_FLOAT_EQ(0.0f, t.mat12);
		EXPECT_DOUBLE_EQ(150.0, storedScale());

		// The height decides again: 987 / 800 = 1.23375 against 1.234 for the width. On reopening,
		// 1000 × 1.23375 = 1233.75 is cut to 1233, so the window comes back one pixel narrower
		// than it was set.
		window->setSize(1234, 987);
		EXPECT_DOUBLE_EQ(123.375, storedScale());
		// and the next opening applies it
		open(1000, 800);
		EXPECT_EQ(1233, window->getWidth());
		EXPECT_EQ(987, window->getHeight());

		// the root scale is taken out of the stored value
		open(1000, 800, "0.5");
		window->setSize(window->getWidth(), window->getHeight());
		EXPECT_NEAR(123.375, storedScale(), 1e-3);
	}

	TEST_F(EditorWindowTest, ResizeWritesTheSettingsAtOnce)
	{
		open(1000, 800);
		const auto file = juce::File(home.settingsFile());
		window->setSize(1500, 1200);
		// Read straight after the resize, with neither a wait nor a destroyed processor, so the
		// delayed save cannot have produced this text.
		EXPECT_TRUE(file.loadFileAsString().contains(R"(name="scale" val="150.0")")) << file.loadFileAsString();
	}

	TEST_F(EditorWindowTest, GuiScaleRequests)
	{
		open(1000, 800, "0.5");
		// The request is a percentage on top of the root scale: 0.5 × 200 % = 1.0, which gives the
		// skin's plain 1000 by 800.
		state->evSetGuiScale(200);
		EXPECT_EQ(1000, window->getWidth());
		EXPECT_EQ(800, window->getHeight());
		EXPECT_DOUBLE_EQ(200.0, storedScale());

		// an empty window ignores them
		skins.removeFile("builtin.json");
		// The skin that open adds here is 0 by 0 and gives no editor, so there is nothing to scale
		// and the stored 200 has to stay.
		open(0, 0);
		EXPECT_EQ(nullptr, state->getUiRoot());
		EXPECT_EQ(0, window->getNumChildComponents());
		state->evSetGuiScale(300);
		EXPECT_DOUBLE_EQ(200.0, storedScale());
	}

	TEST_F(EditorWindowTest, ClosedWindowLeavesTheEditorAndNeutralCallbacks)
	{
		open(100, 80);
		auto* editor = state->getUiRoot();
		window.reset();
		EXPECT_EQ(nullptr, editor->getParentComponent());
		// The callbacks have to remain callable after the window is gone, since the state outlives
		// it and calls them without knowing. They must neither reach into the destroyed window nor
		// give the editor a parent again.
		ASSERT_TRUE(state->evSetGuiScale);
		ASSERT_TRUE(state->evSkinLoaded);
		state->evSetGuiScale(150);
		state->evSkinLoaded(editor);
		EXPECT_EQ(nullptr, editor->getParentComponent());
	}

	TEST_F(EditorWindowTest, RightClickFilter)
	{
		juce::Component root;
		juce::Label label;
		juce::TextButton button;
		juce::TextEditor text;
		FakePatchManager patchManager;
		juce::Label insidePatchManager;
		juce::TreeView tree;
		juce::Label insideTree;
		root.addChildComponent(label);
		root.addChildComponent(button);
		root.addChildComponent(text);
		root.addChildComponent(patchManager);
		patchManager.addChildComponent(insidePatchManager);
		root.addChildComponent(tree);
		tree.addChildComponent(insideTree);

		struct Case
		{
			const char* name;
			const juce::Component* c;
			bool opens;
		};
		// The surroundings count as well as the component itself: a label opens the menu on the
		// background but not inside the patch manager or a tree, while the patch manager's own
		// surface does open it.
		const std::vector<Case> cases = {
			{"Background", &root, true},
			{"Label", &label, true},
			{"Button", &button, false},
			{"TextField", &text, false},
			{"PatchManagerItself", &patchManager, true},
			{"InsidePatchManager", &insidePatchManager, false},
			{"InsideTree", &insideTree, false},
		};
		for (const auto& c : cases)
			EXPECT_EQ(c.opens, EditorWindow::opensMenu(c.c)) << c.name;

		// only the popup-menu button counts
		open(100, 80);
		auto* editor = state->getUiRoot();
		// Calls the window's handler directly with a made-up event on the editor, so the outcome
		// depends on the given button and not on a real mouse.
		const auto click = [&](const juce::ModifierKeys _mods)
		{
			const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f}, _mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
				editor, editor, juce::Time::getCurrentTime(), {10.0f, 10.0f}, juce::Time::getCurrentTime(), 1, false);
			window->mouseDown(e);
		};
		click(juce::ModifierKeys::leftButtonModifier);
		EXPECT_EQ(0, state->menus);
		click(juce::ModifierKeys::rightButtonModifier);
		EXPECT_EQ(1, state->menus);
	}
}
