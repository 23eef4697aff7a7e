// LEDs and logo, built-in controller links, the arpeggiator pattern and the FX page
#include "product-editor/tests/support/skinFixture.h"

#include "product-editor/arpUserPattern.h"
#include "product-editor/controllerLinks.h"
#include "product-editor/fxPage.h"
#include "product-editor/leds.h"

#include "product/virusEditorState.h"

#include "editor/led.h"
#include "plugin/parameter.h"
#include "skin-ui/condition.h"
#include "skin-ui/controllerLink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
	using namespace genericVirusUI;
	using namespace genericVirusUI::test;

	// Builds small fixture skins and checks what the editor's companion objects make of them.
	// Skins are made from the required objects plus a few extra ones, joined by a helper that
	// appends to its own copy of the first list. The tests then act through front-panel reports,
	// mouse events or parameter changes and read the result back from component alpha, slider
	// values, painted pixels or the config file. The editors in a test share the controller and
	// processor of its fixture, so what one editor stores there can be seen by the next.
	std::vector<Object> with(std::vector<Object> _o, const std::vector<Object>& _more)
	{
		_o.insert(_o.end(), _more.begin(), _more.end());
		return _o;
	}

	// The expected numbers follow (1 - level)^0.2, for example 0.01^0.2 = 0.3981 for level 0.99.
	// Levels outside 0 to 1 act like the nearest end: -1 gives 1 and 2 gives 0. NaN passes through
	// as NaN, so the caller has to filter it before it reaches an LED.
	TEST(LedCurve, Values)
	{
		const float nan = std::numeric_limits<float>::quiet_NaN();
		const std::pair<float, float> cases[] = {{0.0f, 1.0f}, {0.5f, 0.8706f}, {0.99f, 0.3981f}, {1.0f, 0.0f}, {-1.0f, 1.0f}, {2.0f, 0.0f}};
		for (const auto& [level, value] : cases)
			EXPECT_NEAR(Leds::levelToValue(level), value, 1e-3f) << level;
		EXPECT_TRUE(std::isnan(Leds::levelToValue(nan)));
	}

	class LedsTest : public ::testing::Test
	{
	protected:
		// The logo itself is present in both variants; the flag decides just whether its light
		// exists, and that is what switches the logo animation on as a feature.
		std::unique_ptr<VirusEditor> ledSkin(const bool _logoLight = true)
		{
			std::vector<Object> o = {{"Lfo1LedOn", "component", {}}, {"Lfo2LedOn", "component", {}}, {"Lfo3LedOn", "component", {}}, {"logo", "component", {}}};
			if (_logoLight)
				o.push_back({"logolight", "component", {}});
			return f.makeEditor(with(requiredObjects(), o));
		}
		// A fixture member outlives the editors held as locals in the test body, so controller and
		// processor are still there when those editors are destroyed.
		EditorFixture f;
	};

	TEST_F(LedsTest, LevelsBecomeOpacityAndNaNLeavesTheLed)
	{
		auto e = ledSkin();
		auto& leds = e->getLeds();
		virusLib::FrontpanelState s;
		s.m_lfoLevels = {0.0f, 0.5f, 1.0f};
		s.m_logoLevel = 0.99f;
		f.controller().evFrontpanelState(s);
		// JUCE keeps a component's alpha in 8 bits, so 0.8706 comes back rounded to a step of
		// 1/255. The tolerance of 0.01 covers that.
		EXPECT_NEAR(e->findComponent("Lfo1LedOn")->getAlpha(), 1.0f, 0.01f);
		EXPECT_NEAR(e->findComponent("Lfo2LedOn")->getAlpha(), 0.87f, 0.01f);
		EXPECT_NEAR(e->findComponent("Lfo3LedOn")->getAlpha(), 0.0f, 0.01f);
		EXPECT_NEAR(e->findComponent("logolight")->getAlpha(), 0.40f, 0.01f);

		// LED 0 showed value 1 for level 0, and it must still do so after the NaN report. If NaN
		// were stored, the comparison below would fail, because no comparison with NaN is true.
		s.m_lfoLevels[0] = std::numeric_limits<float>::quiet_NaN();
		f.controller().evFrontpanelState(s);
		EXPECT_NEAR(leds.getLfoLed(0)->getValue(), 1.0f, 1e-6f);
	}

	// The two levels are opposites, so reading the wrong field gives the opposite result: level 1
	// turns into value 0 on the first ROM, level 0 into value 1 once ROM 1 is selected. The same
	// state is sent again after the switch so that the LED is set under the new ROM.
	TEST_F(LedsTest, RuroTakesLevelFiveOthersLevelFour)
	{
		auto e = ledSkin();
		virusLib::FrontpanelState s;
		s.m_logoLevel = 1.0f;
		s.m_logoLevelSnow = 0.0f;
		f.controller().evFrontpanelState(s);
		EXPECT_FLOAT_EQ(e->getLeds().getLogoLed()->getValue(), 0.0f);
		ASSERT_TRUE(f.processor->setSelectedRom(1));
		f.controller().evFrontpanelState(s);
		EXPECT_FLOAT_EQ(e->getLeds().getLogoLed()->getValue(), 1.0f);
	}

	TEST_F(LedsTest, LogoClickTogglesAndSavesAtOnceRightClickDoesNot)
	{
		auto e = ledSkin();
		auto& leds = e->getLeds();
		ASSERT_TRUE(leds.supportsLogoAnimation());
		EXPECT_TRUE(leds.isLogoAnimationEnabled());
		const auto file = f.processor->getConfig().getFile();

		// the listener sits on both the logo and its light
		auto* listener = leds.getLogoMouseListener();
		ASSERT_NE(listener, nullptr);
		auto* logo = e->findComponent("logo");
		listener->mouseDown(mouseEvent(*logo, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
		EXPECT_TRUE(leds.isLogoAnimationEnabled());
		// Passes if there is no config file yet, or if the file holds no stored "off": a missing
		// key reads as true through the default.
		EXPECT_FALSE(file.existsAsFile() && !juce::PropertiesFile(file, juce::PropertiesFile::Options()).getBoolValue("logoAnimation", true));

		listener->mouseDown(mouseEvent(*logo, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
		EXPECT_FALSE(leds.isLogoAnimationEnabled());
		ASSERT_TRUE(file.existsAsFile());
		// A second PropertiesFile reads from disk, so the setting must already have been written
		// when mouseDown returned. Asking the processor's own config would not show that.
		juce::PropertiesFile reread(file, juce::PropertiesFile::Options());
		EXPECT_FALSE(reread.getBoolValue("logoAnimation", true));

		// With the animation on, level 0 would give value 1, so the 0 expected below can come from
		// nothing but the switch.
		virusLib::FrontpanelState s;
		s.m_logoLevel = 0.0f;
		f.controller().evFrontpanelState(s);
		EXPECT_FLOAT_EQ(leds.getLogoLed()->getValue(), 0.0f);	// animation off: dark whatever the level

		// A new editor on the same processor has to start from the stored setting. The toggle at
		// the end turns the animation from off back to on.
		auto again = ledSkin();
		EXPECT_FALSE(again->getLeds().isLogoAnimationEnabled());
		again->getLeds().toggleLogoAnimation();
	}

	// The menu entry depends on the logo light: the same call adds no item for the skin without it
	// and one item for the skin with it.
	TEST_F(LedsTest, WithoutLogolightNoLogoLedAndNoMenuEntry)
	{
		auto e = ledSkin(false);
		EXPECT_FALSE(e->getLeds().supportsLogoAnimation());
		juce::PopupMenu menu;
		addVirusEditorMenuEntries(e.get(), menu);
		EXPECT_EQ(menu.getNumItems(), 0);
		auto withLogo = ledSkin(true);
		juce::PopupMenu menu2;
		addVirusEditorMenuEntries(withLogo.get(), menu2);
		EXPECT_EQ(menu2.getNumItems(), 1);
	}

	// Links: which pairs a skin gets, and that synthesized drags move the partner both ways
	class LinksTest : public ::testing::Test
	{
	protected:
		std::unique_ptr<VirusEditor> linkSkin(const std::vector<Object>& _o) { return f.makeEditor(with(requiredObjects(), _o)); }
		EditorFixture f;
	};

	// Makes several objects of one name, 30 apart in x: a count of 3 gives x = 0, 30 and 60. A
	// count of 0 gives an empty list.
	std::vector<Object> named(const std::string& _name, const std::string& _type, const int _count)
	{
		std::vector<Object> o;
		for (int i = 0; i < _count; ++i)
			o.push_back({_name, _type, {}, i * 30});
		return o;
	}

	// A linked pair counts as two links, one for each direction, so two pairs give 4.
	TEST_F(LinksTest, PairingTable)
	{
		struct Case { const char* name; std::vector<Object> objects; size_t links; };
		// Puts the given number of sliders under each of the two pitch names, then adds the
		// buttons: pitch(2, ..., 2) is four sliders and two buttons.
		auto pitch = [](const int _sliders, const char* _button, const int _buttons)
		{
			return with(with(named("LfoOsc1Pitch", "rotary", _sliders), named("LfoOsc2Pitch", "rotary", _sliders)), named(_button, "textbutton", _buttons));
		};
		// The zero rows matter as much as the others. Three sliders per name do not fit the
		// pairing, and the envelope and vocoder sliders stay unlinked without their button. In
		// Lfo1LinkWins a single Lfo1Link is enough to shut out the two LfoOscPitchLink buttons,
		// although these give 4 links when they stand alone.
		const std::vector<Case> cases = {
			{"TwoPitchPairs", pitch(2, "Lfo1Link", 2), 4},
			{"ThreeSlidersNoLink", pitch(3, "Lfo1Link", 2), 0},
			{"FallbackButtons", pitch(2, "LfoOscPitchLink", 2), 4},
			{"Lfo1LinkWins", with(pitch(2, "Lfo1Link", 1), named("LfoOscPitchLink", "textbutton", 2)), 0},
			{"EnvWithoutLinkEnv", with(named("EnvVel", "rotary", 2), {{"VelFlt1Freq", "rotary", {}}, {"VelFlt2Freq", "rotary", {}}}), 0},
			{"EnvWithLinkEnv", with(named("EnvVel", "rotary", 2), {{"VelFlt1Freq", "rotary", {}}, {"VelFlt2Freq", "rotary", {}}, {"LinkEnv", "textbutton", {}}}), 4},
			{"EnvVeloFallback", with(named("EnvVelo", "rotary", 2), {{"LinkEnv", "textbutton", {}}}), 2},
			{"Vocoder", {{"VocModQ", "rotary", {}}, {"VocCarrSpread", "rotary", {}}, {"VocoderLink", "textbutton", {}}}, 2},
			{"VocoderWithoutButton", {{"VocModQ", "rotary", {}}, {"VocCarrSpread", "rotary", {}}}, 0},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			auto e = linkSkin(c.objects);
			// The links object exists even for a skin that gets no links; its list is then empty.
			ASSERT_NE(e->getControllerLinks(), nullptr);
			EXPECT_EQ(e->getControllerLinks()->getLinks().size(), c.links);
		}
	}

	TEST_F(LinksTest, DragsMoveThePartnerBothWaysWhileTheButtonIsOnAutomationNever)
	{
		auto e = linkSkin({{"VocModQ", "rotary", {}}, {"VocCarrSpread", "rotary", {}}, {"VocoderLink", "textbutton", {}}});
		auto* a = e->findComponentT<juce::Slider>("VocModQ");
		auto* b = e->findComponentT<juce::Slider>("VocCarrSpread");
		auto* button = e->findComponentT<juce::Button>("VocoderLink");
		// Both sliders get the same range and start value, set silently, so that a later move of
		// the partner can be put down to the link.
		for (auto* s : {a, b})
		{
			s->setRange(0, 127, 1);
			s->setValue(60, juce::dontSendNotification);
		}
		// JUCE tells listeners of a drag through its mouse handlers: drive those
		const auto mouseDrag = [&](juce::Slider* _s, const double _to)
		{
			_s->setSliderStyle(juce::Slider::LinearHorizontal);
			_s->setBounds(0, 0, 128, 20);
			_s->mouseDown(mouseEvent(*_s, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
			// The value changes between mouseDown and mouseUp, which is what marks it as part of a
			// drag. The messages are run afterwards so that the partner has moved before it is
			// read.
			_s->setValue(_to, juce::sendNotificationSync);
			_s->mouseUp(mouseEvent(*_s, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
			runMessages(5);
		};

		button->setToggleState(true, juce::dontSendNotification);
		mouseDrag(a, 70);
		EXPECT_NEAR(b->getValue(), 70, 1.5);
		mouseDrag(b, 50);
		EXPECT_NEAR(a->getValue(), 50, 1.5);

		button->setToggleState(false, juce::dontSendNotification);
		const auto before = b->getValue();
		mouseDrag(a, 30);
		EXPECT_EQ(b->getValue(), before);

		// The button is on again, so the missing mouseDown is the one thing that keeps the partner
		// still when the value is set to 100.
		button->setToggleState(true, juce::dontSendNotification);
		const auto partner = b->getValue();
		a->setValue(100, juce::sendNotificationSync);	// automation: no drag
		runMessages(5);
		EXPECT_EQ(b->getValue(), partner);
	}

	// Each colour channel is divided by 1 + strength and alpha stays as it is: 255 / 1.5 = 170
	// (0xaa), and 170 / 1.5 = 113 (0x71).
	TEST(ArpPatternColours, Darker)
	{
		EXPECT_EQ(ArpUserPattern::darker(juce::Colour(0xddffffff), 0.5f), juce::Colour(0xddaaaaaa));
		EXPECT_EQ(ArpUserPattern::darker(juce::Colour(0x77aaaaaa), 0.5f), juce::Colour(0x77717171));
	}

	class ArpTest : public ::testing::Test
	{
	protected:
		// Takes the raw value, not the 0 to 1 one. The assertion leaves just this helper: with an
		// unknown name the test is marked as failed but its body runs on.
		void set(const std::string& _name, const int _v, const uint8_t _part = 0) const
		{
			auto* p = f.controller().getParameter(_name, _part);
			ASSERT_NE(p, nullptr) << _name;
			p->setUnnormalizedValue(_v, pluginLib::Parameter::Origin::Ui);
		}
		// The name must exist for part 0, as the pointer is used without a check.
		float normalised(const std::string& _name) const { return f.controller().getParameter(_name, 0)->getValue(); }
		EditorFixture f;
	};

	// 97 is one pattern length plus length, velocity and bitfield for each of 32 steps. The count
	// has to be the same after the part change: bindings added on top of the old ones would raise
	// it.
	TEST_F(ArpTest, BindsNinetySevenParametersAndFollowsThePart)
	{
		auto e = f.makeEditor(with(requiredObjects(), {{"ArpUserGraphics", "component", {}}}));
		auto* arp = e->getArpUserPattern();
		ASSERT_NE(arp, nullptr);
		EXPECT_EQ(arp->getBoundParameterCount(), 97u);
		EXPECT_EQ(arp->getPatternLength().parameter->getPart(), 0);
		e->setPlayMode(VirusEditor::PlayModeMulti);
		e->setPart(4);
		EXPECT_EQ(arp->getBoundParameterCount(), 97u);
		EXPECT_EQ(arp->getPatternLength().parameter->getPart(), 4);
		EXPECT_EQ(arp->getSteps()[31].bitfield.parameter->getPart(), 4);
	}

	TEST_F(ArpTest, PaintsBarsBySizeFillAndGradient)
	{
		// The colours are read with alpha last, so active is opaque red and inactive opaque blue.
		auto e = f.makeEditor(with(requiredObjects(), {{"ArpUserGraphics", "component", R"(,"componentProperties":{"colorActive":"ff0000ff","colorInactive":"0000ffff","gradient":"0"})"}}));
		auto* arp = e->getArpUserPattern();
		// At 320 pixels for 32 steps a step is 10 wide, so x = 2, 12, 22 and 32 probe steps 1 to 4
		// near their left edges.
		arp->setBounds(0, 0, 320, 100);
		set("Arpeggiator/UserPatternLength", 2);	// three steps
		for (int s = 1; s <= 4; ++s)
		{
			set("Step " + std::to_string(s) + " Length", 127);
			set("Step " + std::to_string(s) + " Velocity", 127);
			set("Step " + std::to_string(s) + " Bitfield", s == 2 ? 0 : 1);
		}
		set("Step 3 Velocity", 0);	// an empty bar
		const float len = normalised("Step 1 Length");
		ASSERT_GT(len, 0.9f);

		// The image starts cleared, so alpha 0 at a pixel means that nothing was painted there.
		juce::Image img(juce::Image::ARGB, 320, 100, true);
		{
			juce::Graphics g(img);
			arp->paint(g);
		}
		EXPECT_FLOAT_EQ(arp->getGradientStrength(), 0.5f);	// 0 becomes 0.5
		const auto top = img.getPixelAt(2, 1);
		const auto bottom = img.getPixelAt(2, 98);
		// The bar runs from full red at the top to 255 / 1.5 = 170 at the bottom, hence the window
		// from 150 to 190.
		EXPECT_GT(top.getRed(), 240);
		EXPECT_LT(bottom.getRed(), 190);	// two thirds at the bottom
		EXPECT_GT(bottom.getRed(), 150);
		EXPECT_GT(img.getPixelAt(12, 50).getBlue(), 150);	// step 2 does not play: inactive fill
		EXPECT_EQ(img.getPixelAt(12, 50).getRed(), 0);
		EXPECT_EQ(img.getPixelAt(22, 50).getAlpha(), 0);	// velocity 0
		EXPECT_EQ(img.getPixelAt(32, 50).getAlpha(), 0);	// step 4 is beyond the pattern length

		set("Step 1 Length", 0);
		juce::Image img2(juce::Image::ARGB, 320, 100, true);
		{
			juce::Graphics g(img2);
			arp->paint(g);
		}
		EXPECT_EQ(img2.getPixelAt(2, 50).getAlpha(), 0);
	}

	// A stored length of n stands for n + 1 steps, but the drawing stops at 32 even for the
	// largest value. With 10 pixels per step, x = 315 lies in the last one. The bitfields are left
	// alone, so the check asks for some fill, not for a certain colour.
	TEST_F(ArpTest, LengthOfThirtyOneOrMoreDrawsThirtyTwo)
	{
		auto e = f.makeEditor(with(requiredObjects(), {{"ArpUserGraphics", "component", {}}}));
		auto* arp = e->getArpUserPattern();
		arp->setBounds(0, 0, 320, 40);
		auto* lengthParam = f.controller().getParameter("Arpeggiator/UserPatternLength", 0);
		set("Arpeggiator/UserPatternLength", lengthParam->getDescription().rangeMax);
		for (int s = 1; s <= 32; ++s)
		{
			set("Step " + std::to_string(s) + " Length", 127);
			set("Step " + std::to_string(s) + " Velocity", 127);
		}
		juce::Image img(juce::Image::ARGB, 320, 40, true);
		{
			juce::Graphics g(img);
			arp->paint(g);
		}
		EXPECT_GT(img.getPixelAt(315, 20).getAlpha(), 0);
	}

	// The page object is there all the same; just its two conditions stay null, so callers must
	// check them.
	TEST_F(LedsTest, FxPageWithoutTheParameterSetsUpNothing)
	{
		// the built-in descriptions have no "Delay/Reverb Mode": no conditions, no error
		ASSERT_FALSE(f.controller().getParameterDescriptions().getIndexByName("Delay/Reverb Mode"));
		auto e = f.makeEditor(requiredObjects());
		ASSERT_NE(e->getFxPage(), nullptr);
		EXPECT_EQ(e->getFxPage()->getConditionReverb(), nullptr);
		EXPECT_EQ(e->getFxPage()->getConditionDelay(), nullptr);
	}
}
