// The focused parameter's tooltip, the overlays and a part drag in a real window under a virtual X
// server (ctest runs this program through xvfb-run)
#include "editor/tests/xvfb/screenshot.h"
#include "editor/focusedParameter.h"
#include "editor/imagePool.h"
#include "editor/parameterOverlays.h"
#include "editor/partButton.h"
#include "editor/savePatchDesc.h"
#include "editor/tests/support/liveFixture.h"
#include "editor/tests/support/partTestEditor.h"
#include "editor/tests/support/testEditorProcessor.h"
#include "editor/tests/xvfb/x11Atoms.h"

#include "plugin/parameterLocking.h"
#include "plugin/parameterLinks.h"
#include "plugin/tools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>

#ifndef QV_EDITOR_TEST_OUTPUT_DIR
#define QV_EDITOR_TEST_OUTPUT_DIR "."
#endif

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;
	using Origin = pluginLib::Parameter::Origin;

	const bool g_atomsInterned = internWindowManagerAtoms();

	juce::Image screenshot(const std::string& _name)
	{
		return jucePluginEditorLib::test::screenshot(QV_EDITOR_TEST_OUTPUT_DIR, _name);
	}

	void pump()
	{
		pluginLib::test::pumpMessages(std::chrono::milliseconds(300));
	}

	void showOnDesktop(juce::Component& _c)
	{
		_c.setTopLeftPosition(0, 0);
		_c.addToDesktop(0);
		_c.setVisible(true);
		pump();
	}

	// the skin's editor in a window, with a slider "Edge" at (380, 50) of 20 x 20 near its right side
	class LiveXvfbTest : public LiveFixture
	{
	protected:
		LiveXvfbTest() : LiveFixture(R"("offsetY":"4")", {}, R"(,{"name":"Edge","rotary":{"x":"380","y":"50","width":"20","height":"20"}})")
		{
			EXPECT_TRUE(g_atomsInterned);
			EXPECT_FALSE(pluginLib::Tools::isHeadless()) << "these tests need a display (run them through ctest, which starts Xvfb)";
			showOnDesktop(editor());
		}

		~LiveXvfbTest() override
		{
			editor().removeFromDesktop();
		}
	};

	TEST_F(LiveXvfbTest, TooltipGeometryUnderTheKnobPushedInsideAndCut)
	{
		FocusedParameter focused(controller(), *binding, editor());
		auto& knob = find<juce::Slider>("Knob");
		auto& edge = find<juce::Slider>("Edge");
		auto& tooltip = find<juce::Label>("FocusedParameterTooltip");
		binding->bind(knob, index("D"));
		binding->bind(edge, index("D"), 1);
		ASSERT_TRUE(knob.isShowing());

		struct Case
		{
			const char* name;
			juce::Slider* knob;
			uint8_t part;
			int value;
			juce::Rectangle<int> bounds;
		};
		const Case cases[] = {
			// 5 characters: 60 + 2 x 10 wide, centred under the knob, 10 + 4 below it
			{"FiveCharacters", &knob, 0, 0, {80, 104, 80, 20}},
			{"ThreeCharacters", &knob, 0, 1, {90, 104, 60, 20}},
			// would end at 430: moved left into the editor
			{"PushedInside", &edge, 1, 0, {320, 84, 80, 20}},
			// 60 + 47 x 10 = 530: cut to the editor's width
			{"Cut", &knob, 0, 2, {0, 104, 400, 20}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			focused.timerCallback();
			param("D", c.part)->setUnnormalizedValue(c.value, Origin::Ui);
			pump();
			focused.onMouseEnter(genericUI::test::mouseEvent(*c.knob, {1.0f, 1.0f}, {}));
			ASSERT_EQ(3, focused.getPriority());
			EXPECT_TRUE(tooltip.isVisible());
			EXPECT_EQ(c.bounds, tooltip.getBounds());
			EXPECT_EQ(param("D", c.part)->getText(param("D", c.part)->getValue(), 0), tooltip.getText());
		}

		// hovering a button keeps the labels but hides the tooltip
		binding->bind(find<juce::Button>("Btn"), index("A"));
		focused.onMouseEnter(genericUI::test::mouseEvent(find<juce::Button>("Btn"), {1.0f, 1.0f}, {}));
		EXPECT_FALSE(tooltip.isVisible());
		EXPECT_TRUE(find<juce::Label>("FocusedParameterName").isVisible());
	}

	TEST_F(LiveXvfbTest, ScreenshotShowsTheLockAndTheLinkIcons)
	{
		ImagePool pool;
		ParameterOverlays overlays(editor(), pool, *binding);
		auto& knob = find<juce::Slider>("Knob2");
		binding->bind(knob, index("A"), 0);
		ASSERT_TRUE(controller().getParameterLocking().lockRegion(0, "r"));
		ASSERT_TRUE(controller().getParameterLinks().linkRegion("r", 0, 1, false));
		overlays.refreshAll();
		pump();

		const auto origin = editor().getScreenPosition();
		const auto* o = overlays.getOverlay(&knob);
		ASSERT_NE(nullptr, o);
		std::vector<juce::Point<int>> points;
		for (const int i : {0, 1})
		{
			SCOPED_TRACE(i);
			const auto* icon = o->getImage(i);
			ASSERT_NE(nullptr, icon);
			ASSERT_TRUE(icon->isVisible());
			// the brightest opaque pixel of the icon shows light grey on screen
			const auto& image = icon->getImage();
			juce::Point<int> best;
			int bestScore = -1;
			for (int y = 0; y < image.getHeight(); ++y)
				for (int x = 0; x < image.getWidth(); ++x)
				{
					const auto p = image.getPixelAt(x, y);
					const int score = p.getAlpha() == 255 ? p.getRed() : -1;
					if (score > bestScore)
					{
						bestScore = score;
						best = {x, y};
					}
				}
			points.push_back(origin + icon->getPosition() + best);
		}
		// shot again until the icons show: a loaded machine may paint later than a fixed pump
		juce::Image shot;
		pluginLib::test::pumpMessagesUntil([&]
		{
			shot = screenshot("overlays");
			return shot.isValid() && std::all_of(points.begin(), points.end(), [&](const juce::Point<int> _at) { return shot.getPixelAt(_at.x, _at.y).getRed() > 180; });
		});
		ASSERT_TRUE(shot.isValid());
		for (const auto& at : points)
		{
			const auto c = shot.getPixelAt(at.x, at.y);
			EXPECT_GT(c.getRed(), 180) << at.toString() << " " << c.toDisplayString(true);
			EXPECT_NEAR(c.getRed(), c.getBlue(), 8);
		}
		// Knob2 at (200, 200): the pair side by side about its corner
		EXPECT_EQ(163, o->getImage(0)->getX());
		EXPECT_EQ(200, o->getImage(1)->getX());

		// where the icons stand relative to their knob stays so when the editor is seated in a
		// window again (JUCE's drawables move themselves as their parents change) and when the
		// GUI scale changes
		const auto relative = [&]
		{
			std::vector<juce::Point<int>> r;
			for (const int i : {0, 1})
				r.push_back(o->getImage(i)->getPosition() - knob.getPosition());
			return r;
		};
		const auto placed = relative();
		EXPECT_EQ(placed[0].y, placed[1].y);
		juce::Component window;
		window.setSize(editor().getWidth() * 2, editor().getHeight() * 2);
		editor().removeFromDesktop();
		showOnDesktop(window);
		for (const float scale : {1.0f, 1.5f, 1.0f})
		{
			SCOPED_TRACE(scale);
			window.addAndMakeVisible(editor());
			editor().setTransform(juce::AffineTransform::scale(scale));
			pump();
			EXPECT_EQ(placed, relative());
			EXPECT_TRUE(o->getImage(0)->isVisible());
			window.removeChildComponent(&editor());
			pump();
		}
		editor().setTransform({});
		showOnDesktop(editor());
		EXPECT_EQ(placed, relative());
		binding->clearBindings();
	}

	// Two part buttons in an editor base on the screen; the mouse goes through the window's peer
	class PartDragXvfbTest : public ::testing::Test
	{
	protected:
		PartDragXvfbTest()
		{
			EXPECT_TRUE(g_atomsInterned);
			auto owned = std::make_unique<PartPatchManager>();
			pm = owned.get();
			editor->setPatchManager(std::move(owned));
			editor->setSize(200, 100);
			for (const auto& [part, x] : {std::make_pair(3, 10), std::make_pair(5, 110)})
			{
				auto b = std::make_unique<PartButton<juce::TextButton>>(*editor);
				b->setPart(static_cast<uint8_t>(part));
				b->setButtonText(juce::String(part + 1));
				b->setBounds(x, 30, 80, 40);
				editor->addAndMakeVisible(*b);
				buttons.push_back(std::move(b));
			}
			showOnDesktop(*editor);
		}

		~PartDragXvfbTest() override
		{
			editor->removeFromDesktop();
			buttons.clear();
		}

		void mouse(const juce::Point<float> _pos, const juce::ModifierKeys _mods) const
		{
			auto* peer = editor->getPeer();
			ASSERT_NE(nullptr, peer);
			peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, _pos, _mods, juce::MouseInputSource::defaultPressure,
				juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
			pluginLib::test::pumpMessages(std::chrono::milliseconds(30));
		}

		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		TestEditorProcessor processor;
		pluginLib::ParameterBinding binding{processor.getController()};
		std::unique_ptr<ModuleEditor<Editor>> editor = makeTestEditor(processor, binding, home.path() + "/module/");
		PartPatchManager* pm = nullptr;
		std::vector<std::unique_ptr<PartButton<juce::TextButton>>> buttons;
	};

	TEST_F(PartDragXvfbTest, DraggingAPartButtonOntoAnotherCopiesThePart)
	{
		const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
		mouse({50, 50}, left);
		for (float x = 55; x <= 150; x += 5)
			mouse({x, 50}, left);

		ASSERT_TRUE(editor->isDragAndDropActive());
		const auto* desc = patchManager::SavePatchDesc::fromVar(editor->getCurrentDragDescription());
		ASSERT_NE(nullptr, desc);
		EXPECT_EQ(3, desc->getPart());
		EXPECT_TRUE(buttons[1]->isDragOver());
		EXPECT_FALSE(buttons[0]->isDragOver());

		// back over its own button the drag is not wanted there
		mouse({50, 50}, left);
		EXPECT_FALSE(buttons[0]->isDragOver());
		EXPECT_FALSE(buttons[1]->isDragOver());

		mouse({150, 50}, left);
		mouse({150, 50}, juce::ModifierKeys());
		EXPECT_FALSE(buttons[1]->isDragOver());
		EXPECT_EQ((std::vector<std::pair<uint8_t, uint8_t>>{{5, 3}}), pm->copies);
	}
}
