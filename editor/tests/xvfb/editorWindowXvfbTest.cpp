// Real windows under a virtual X server (ctest runs this program through xvfb-run)
#include "editor/tests/xvfb/screenshot.h"
#include "editor/editorWindow.h"
#include "editor/settings.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "plugin/tools.h"
#include "skin-ui/editor.h"
#include "skin-ui/tests/support/fakeEditorInterface.h"
#include "skin-ui/tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
// last: Xlib defines macros that clash with names above
#include "editor/tests/xvfb/x11Atoms.h"

#ifndef QV_EDITOR_TEST_OUTPUT_DIR
#define QV_EDITOR_TEST_OUTPUT_DIR "."
#endif

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;

	// These repeat the knob's rectangle from the skin JSON in SetUp, so the two must change
	// together. Inside this namespace this KnobSide of 40 hides the support header's KnobSide of
	// 20.
	constexpr int KnobX = 50, KnobY = 25, KnobSide = 40;

	juce::Image screenshot(const std::string& _name)
	{
		return jucePluginEditorLib::test::screenshot(QV_EDITOR_TEST_OUTPUT_DIR, _name);
	}

	// Compares each colour channel with a tolerance of 7 and ignores alpha, so the background's
	// 0x20 (32) matches 25 to 39.
	bool near(const juce::Colour _a, const juce::Colour _b)
	{
		return std::abs(_a.getRed() - _b.getRed()) < 8 && std::abs(_a.getGreen() - _b.getGreen()) < 8 && std::abs(_a.getBlue() - _b.getBlue()) < 8;
	}


	// before any JUCE initialisation, which looks the atoms up once
	const bool g_atomsInterned = jucePluginEditorLib::test::internWindowManagerAtoms();

	// Builds a 200 x 100 skin in memory, lets the editor state load it and seats the result in a
	// real desktop window, which the tests then check by size, settings and screen pixels.
	class EditorWindowXvfbTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// A fatal failure here makes gtest skip the test body. TearDown still runs and copes
			// with pointers that were never filled.
			ASSERT_FALSE(pluginLib::Tools::isHeadless()) << "these tests need a display (run them through ctest, which starts Xvfb)";
			ASSERT_TRUE(g_atomsInterned);
			processor.getConfig().setValue(settings::g_disclaimerSeen, true);
			skins.addFile("bg.png", genericUI::test::toPng(genericUI::test::makeFlatImage(200, 100, juce::Colour(0xff202020))));
			// Ten frames of 40 x 40, which must agree with tileSizeX and tileSizeY in the JSON
			// below. The tests look for the colour of frame 0.
			skins.addFile("knob.png", genericUI::test::toPng(genericUI::test::makeKnobStrip(KnobSide, KnobSide, 10)));
			skins.addFile("builtin.json", R"({"name":"Root","root":{"x":"0","y":"0","width":"200","height":"100"},"children":[
				{"name":"Bg","image":{"x":"0","y":"0","width":"200","height":"100","texture":"bg"}},
				{"name":"Knob","rotary":{},"s":{"x":"50","y":"25","width":"40","height":"40","texture":"knob","tileSizeX":"40","tileSizeY":"40"}}]})");
			state = std::make_unique<TestEditorState>(processor, [this](const PluginEditorState::Skin& _skin)
			{
				// The unique_ptr frees the editor if create throws; only a finished editor is
				// released as the raw pointer the factory type asks for.
				auto editor = std::make_unique<genericUI::Editor>(skins);
				editor->create(_skin.jsonFilename);
				return editor.release();
			});
			// The skin has to be loaded before the window is built, since the window is
			// constructed from this state.
			state->loadDefaultSkin();
			ASSERT_NE(nullptr, state->getUiRoot());
			window = std::make_unique<EditorWindow>(processor, *state, processor.getConfig());
			window->setTopLeftPosition(0, 0);
			window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
			window->setVisible(true);
			pump();
		}

		void TearDown() override
		{
			// The window was built on *state, so it has to go first.
			window.reset();
			state.reset();
		}

		static void pump() { pluginLib::test::pumpMessages(std::chrono::milliseconds(400)); }

		// Checks the pixel at the knob's centre: (70, 45) from the window's corner at scale 1,
		// (140, 90) at 2, and (105, 67) at 1.5, where 67.5 is cut to 67. A failed ASSERT in here
		// leaves only this helper, not the calling test.
		void expectKnobAt(const std::string& _shot, const float _scale)
		{
			const auto pos = window->getScreenPosition();
			const int x = pos.x + static_cast<int>((KnobX + KnobSide / 2) * _scale);
			const int y = pos.y + static_cast<int>((KnobY + KnobSide / 2) * _scale);
			// shot again until the knob shows: a loaded machine may paint later than a fixed pump
			juce::Image image;
			pluginLib::test::pumpMessagesUntil([&]
			{
				// Kept outside the lambda so that after a timeout the checks below still judge the
				// last shot and can print its colour.
				image = screenshot(_shot);
				return image.isValid() && near(genericUI::test::frameColour(0), image.getPixelAt(x, y));
			});
			ASSERT_TRUE(image.isValid());
			const auto c = image.getPixelAt(x, y);
			EXPECT_TRUE(near(genericUI::test::frameColour(0), c)) << _shot << " at " << x << "," << y << ": " << c.toDisplayString(true);
			// outside the knob the background shows
			const auto bg = image.getPixelAt(pos.x + static_cast<int>(10 * _scale), pos.y + static_cast<int>(10 * _scale));
			EXPECT_TRUE(near(juce::Colour(0xff202020), bg)) << bg.toDisplayString(true);
		}

		// Members are built in this order and destroyed in reverse: JUCE must be up before the
		// processor and go down after it, and the temporary home must be in place before the
		// processor is created.
		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		genericUI::test::FakeEditorInterface skins;
		TestEditorProcessor processor;
		std::unique_ptr<TestEditorState> state;
		std::unique_ptr<EditorWindow> window;
	};

	TEST_F(EditorWindowXvfbTest, ScreenshotsAtOneHundredAndOneHundredFiftyPercent)
	{
		ASSERT_NE(nullptr, window->getPeer());
		EXPECT_EQ(200, window->getWidth());
		expectKnobAt("window100", 1.0f);

		ui.headless = false;
		// The state takes percent while expectKnobAt takes a factor: 150 turns 200 x 100 into 300
		// x 150 and is checked with 1.5.
		state->evSetGuiScale(150);
		pump();
		EXPECT_EQ(300, window->getWidth());
		EXPECT_EQ(150, window->getHeight());
		expectKnobAt("window150", 1.5f);
	}

	TEST_F(EditorWindowXvfbTest, HostResizeReachesThePeerAndTheSettings)
	{
		window->setSize(400, 200);
		pump();
		ASSERT_NE(nullptr, window->getPeer());
		// The peer's bounds may follow the component's later, so this waits for them; the
		// comparison after it reports the actual width if they never arrive.
		EXPECT_TRUE(pluginLib::test::pumpMessagesUntil([&] { return window->getPeer()->getBounds().getWidth() == 400; }));
		EXPECT_EQ(400, window->getPeer()->getBounds().getWidth());
		// The setting holds percent of the skin's own size: 400 / 200 gives 200.
		EXPECT_DOUBLE_EQ(200.0, processor.getConfig().getDoubleValue(settings::g_scale));
		expectKnobAt("window200", 2.0f);
	}

	TEST_F(EditorWindowXvfbTest, CornerDragKeepsTheAspectRatio)
	{
		juce::ResizableCornerComponent* corner = nullptr;
		for (auto* c : window->getChildren())
			if (auto* r = dynamic_cast<juce::ResizableCornerComponent*>(c))
				corner = r;
		ASSERT_NE(nullptr, corner);

		const auto start = corner->getScreenBounds().getCentre().toFloat();
		auto source = juce::Desktop::getInstance().getMainMouseSource();
		// Takes screen positions and converts them at each call, because the corner moves along as
		// the drag resizes the window and a local position worked out earlier would no longer fit.
		const auto event = [&](const juce::Point<float> _screen, const juce::ModifierKeys _mods)
		{
			const auto local = corner->getLocalPoint(nullptr, _screen);
			return juce::MouseEvent(source, local, _mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, corner, corner, juce::Time::getCurrentTime(),
				corner->getLocalPoint(nullptr, start), juce::Time::getCurrentTime(), 1, false);
		};
		// The corner component declares its mouse handlers protected, so they are called through
		// the public ones of juce::Component; virtual dispatch still reaches the corner's own.
		static_cast<juce::Component*>(corner)->mouseDown(event(start, juce::ModifierKeys::leftButtonModifier));
		// 100 to the right but only 20 down is off the 2:1 ratio on purpose, so a resize that
		// simply followed the mouse would fail the ratio check.
		static_cast<juce::Component*>(corner)->mouseDrag(event(start + juce::Point<float>(100.0f, 20.0f), juce::ModifierKeys::leftButtonModifier));
		static_cast<juce::Component*>(corner)->mouseUp(event(start + juce::Point<float>(100.0f, 20.0f), {}));
		pump();

		EXPECT_GT(window->getWidth(), 200);
		EXPECT_NEAR(2.0, static_cast<double>(window->getWidth()) / window->getHeight(), 0.02);
		// 200 pixels are 100 percent, so the expected setting is half the width: a 300 pixel
		// window would store 150.
		EXPECT_NEAR(window->getWidth() / 2.0, processor.getConfig().getDoubleValue(settings::g_scale), 1.0);
	}
}

namespace
{
	TEST_F(EditorWindowXvfbTest, TheRealMainMenuShows)
	{
		// without a window manager nothing has the focus, and a menu of an unfocused program closes
		window->toFront(true);
		window->grabKeyboardFocus();
		pump();
		// Counted before the menu opens, since its window shows up as an additional desktop
		// component.
		const auto before = juce::Desktop::getInstance().getNumComponents();
		// The menu opens at the mouse position, so this puts it near the screen's top left corner.
		juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({20.0f, 20.0f});
		// Used directly instead of through UiServices::get(), so that a real menu opens whatever
		// service is installed.
		jucePluginEditorLib::JuceUiServices real;
		real.showPopupMenu(state->createMenu(nullptr));
		pump();
		pluginLib::test::pumpMessagesUntil([&] { return juce::Desktop::getInstance().getNumComponents() > before; });

		juce::Component* menuWindow = nullptr;
		for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
		{
			// Picks the last showing desktop component other than the editor window.
			auto* c = juce::Desktop::getInstance().getComponent(i);
			if (c != window.get() && c->isShowing())
				menuWindow = c;
		}
		ASSERT_GT(juce::Desktop::getInstance().getNumComponents(), before);
		ASSERT_NE(nullptr, menuWindow);
		EXPECT_GT(menuWindow->getHeight(), 100);	// a dozen entries and separators

		// drawn by the look and feel: its background shows where the window's pixels were
		const auto centre = menuWindow->getScreenBounds().getCentre();
		juce::Image image;
		pluginLib::test::pumpMessagesUntil([&]
		{
			image = screenshot("mainMenu");
			return image.isValid() && !near(juce::Colours::black, image.getPixelAt(centre.x, centre.y));
		});
		ASSERT_TRUE(image.isValid());
		const auto c = image.getPixelAt(centre.x, centre.y);
		EXPECT_FALSE(near(juce::Colours::black, c)) << c.toDisplayString(true);

		// Closes the menu and lets JUCE handle that while the state and the window still exist.
		juce::PopupMenu::dismissAllActiveMenus();
		pump();
	}
}
