// The part strip and the preset-name buttons on fixture skins
#include "product-editor/tests/support/skinFixture.h"

#include "product-editor/partButton.h"
#include "product-editor/parts.h"

#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "skin-ui/button.h"

#include "base/logging.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
	using namespace genericVirusUI;
	using namespace genericVirusUI::test;

	// Drives the part strip of a fixture skin: selection, volume and pan binding, preset stepping,
	// the MIDI channel menu, activity LEDs and preset names. Tests build a strip, choose single or
	// multi mode, and then call the buttons' handlers or the timer directly instead of waiting for
	// real input. Results are read from the components, from the parameter binding and from the
	// controller, which belongs to the fixture and outlives the editor. Mode and selected ROM
	// decide how many parts are offered, so tests that need more than the first part switch to
	// multi mode before they act.
	std::vector<Object> with(std::vector<Object> _o, const std::vector<Object>& _more)
	{
		_o.insert(_o.end(), _more.begin(), _more.end());
		return _o;
	}

	// The log sink is a plain function without captures, so the lines go to globals. The mutex
	// covers log calls from other threads.
	std::mutex g_logMutex;
	std::vector<std::string> g_log;
	void captureLog(const std::string& _line)
	{
		const std::lock_guard lock(g_logMutex);
		g_log.push_back(_line);
	}

	class PartsTest : public ::testing::Test
	{
	protected:
		std::unique_ptr<VirusEditor> strip(const int _parts = 16)
		{
			return f.makeEditor(with(requiredObjects(), partStrip(_parts)));
		}
		static bool shown(juce::Component* _c) { return _c->isVisible(); }

		EditorFixture f;
	};

	TEST_F(PartsTest, SeventeenSelectButtonsWireSixteenAndLogOne)
	{
		g_log.clear();
		// The former sink is put back as soon as the editor is built, so just the lines logged
		// during construction are collected.
		const auto old = ::getLogSink();
		::setLogSink(&captureLog);
		auto e = strip(17);
		::setLogSink(old);
		auto& parts = e->getParts();
		EXPECT_EQ(parts.getPartSelect().size(), 16u);
		const auto& all = e->findComponents("SelectPart");
		ASSERT_EQ(all.size(), 17u);
		auto* extra = dynamic_cast<juce::Button*>(all[16]);
		// The seventeenth button stays in the skin but gets no handler, while the sixteenth has
		// one.
		EXPECT_FALSE(extra->onClick);
		EXPECT_TRUE(dynamic_cast<juce::Button*>(all[15])->onClick);
		EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const std::string& _l) { return _l.find("17 SelectPart") != std::string::npos; }), 1);
	}

	TEST_F(PartsTest, SingleMultiAndRuroModes)
	{
		auto e = strip();
		auto& parts = e->getParts();
		const int patchVolume = e->getParameterIndexByName("Patch Volume");
		const int partVolume = e->getParameterIndexByName("Part Volume");
		ASSERT_GE(patchVolume, 0);
		ASSERT_GE(partVolume, 0);

		e->setPlayMode(VirusEditor::PlayModeSingle);
		EXPECT_EQ(parts.getOfferedPartCount(), 1u);
		EXPECT_TRUE(shown(parts.getPartSelect()[0]));
		EXPECT_TRUE(shown(parts.getPresetNames()[0]));
		for (size_t i = 1; i < 16; ++i)
		{
			EXPECT_FALSE(shown(parts.getPartSelect()[i])) << i;
			EXPECT_FALSE(shown(parts.getPresetNames()[i])) << i;
			EXPECT_FALSE(shown(parts.getPartVolume()[i])) << i;
		}
		// The volume control stands for the patch volume in single mode and for the part volume in
		// multi mode. The "parameter" property and the actual binding are separate pieces of state
		// and have to agree.
		EXPECT_EQ(static_cast<int>(parts.getPartVolume()[0]->getProperties()["parameter"]), patchVolume);
		EXPECT_EQ(f.binding->getBoundParameter(parts.getPartVolume()[0]), f.controller().getParameter("Patch Volume", 0));

		e->setPlayMode(VirusEditor::PlayModeMulti);
		EXPECT_EQ(parts.getOfferedPartCount(), 16u);
		for (size_t i = 0; i < 16; ++i)
			EXPECT_TRUE(shown(parts.getPartSelect()[i])) << i;
		EXPECT_EQ(static_cast<int>(parts.getPartVolume()[0]->getProperties()["parameter"]), partVolume);
		EXPECT_EQ(f.binding->getBoundParameter(parts.getPartVolume()[0]), f.controller().getParameter("Part Volume", 0));
		EXPECT_EQ(f.binding->getBoundParameter(parts.getPartPan()[7]), f.controller().getParameter("Panorama", 7));
		EXPECT_EQ(static_cast<int>(parts.getPartPan()[7]->getProperties()["part"]), 7);

		ASSERT_TRUE(f.processor->setSelectedRom(1));	// Ruro
		// Choosing multi mode again under ROM 1 cuts the offer from 16 parts to 4, so index 3 is
		// the last one shown.
		e->setPlayMode(VirusEditor::PlayModeMulti);
		EXPECT_EQ(parts.getOfferedPartCount(), 4u);
		EXPECT_TRUE(shown(parts.getPartSelect()[3]));
		EXPECT_FALSE(shown(parts.getPartSelect()[4]));
	}

	TEST_F(PartsTest, SelectButtonSetsThePartAndOnlyItsToggleIsOn)
	{
		auto e = strip();
		e->setPlayMode(VirusEditor::PlayModeMulti);
		auto& parts = e->getParts();
		// Calling the handler directly skips JUCE's own toggling of a clicked button, so the
		// toggle states below have to come from the part change.
		parts.getPartSelect()[6]->onClick();
		EXPECT_EQ(f.controller().getCurrentPart(), 6);
		for (size_t i = 0; i < 16; ++i)
			EXPECT_EQ(parts.getPartSelect()[i]->getToggleState(), i == 6) << i;
		EXPECT_EQ(parts.getPresetNames()[6]->getPart(), 6);
	}

	TEST_F(PartsTest, PrevNextStepByProgramWithinTheBank)
	{
		auto e = strip();
		e->setPlayMode(VirusEditor::PlayModeMulti);
		auto& c = f.controller();
		struct Case { uint8_t program; bool next; int expected; };
		// Stepping stops at the ends of the bank instead of wrapping: previous from 0 stays at 0
		// and next from 127 stays at 127.
		const Case cases[] = {{0, false, 0}, {0, true, 1}, {127, true, 127}, {127, false, 126}, {64, false, 63}};
		for (const auto& k : cases)
		{
			SCOPED_TRACE(std::to_string(k.program) + (k.next ? " next" : " prev"));
			c.setPartBankAndProgram(2, 1, k.program);
			ASSERT_EQ(c.getCurrentProgram(2), k.program);
			if (k.next)
				e->getParts().getPresetNext()[2]->onClick();
			else
				e->getParts().getPresetPrev()[2]->onClick();
			EXPECT_EQ(c.getCurrentProgram(2), k.expected);
		}
	}

	TEST_F(PartsTest, ALonePresetPrevStepsTheCurrentPart)
	{
		auto objects = with(requiredObjects(), partStrip(4));
		// Keeps the PresetPrev button at x = 0 and drops the others, so the skin has one such
		// button for four parts.
		objects.erase(std::remove_if(objects.begin(), objects.end(), [](const Object& _o) { return _o.name == "PresetPrev" && _o.x != 0; }), objects.end());
		auto e = f.makeEditor(objects);
		e->setPlayMode(VirusEditor::PlayModeMulti);
		e->setPart(3);
		auto& c = f.controller();
		// Both parts start at program 10. A button bound to its own index would move part 0; the
		// lone one has to move the current part 3 to 9 and leave part 0 at 10.
		c.setPartBankAndProgram(3, 1, 10);
		c.setPartBankAndProgram(0, 1, 10);
		ASSERT_EQ(e->getParts().getPresetPrev().size(), 1u);
		e->getParts().getPresetPrev()[0]->onClick();
		EXPECT_EQ(c.getCurrentProgram(3), 9);
		EXPECT_EQ(c.getCurrentProgram(0), 10);
	}

	// Copies of a menu item's data, so that they can be used after the menu itself is gone.
	struct MenuEntry
	{
		std::string text;
		bool ticked;
		std::function<void()> action;
	};
	std::vector<MenuEntry> entries(const juce::PopupMenu& _m)
	{
		std::vector<MenuEntry> r;
		// The iterator visits the top level of the menu; submenus are not entered.
		for (juce::PopupMenu::MenuItemIterator it(_m); it.next();)
			r.push_back({it.getItem().text.toStdString(), it.getItem().isTicked, it.getItem().action});
		return r;
	}

	TEST_F(PartsTest, MidiChannelMenu)
	{
		auto e = strip();
		auto& parts = e->getParts();
		e->setPlayMode(VirusEditor::PlayModeSingle);
		// Single mode has a menu for part 0 but an empty one for the other part tried here.
		EXPECT_EQ(parts.createMidiChannelMenu(3).getNumItems(), 0);
		auto single = entries(parts.createMidiChannelMenu(0));
		ASSERT_EQ(single.size(), 16u);
		EXPECT_EQ(single[0].text, "Global Midi Channel 1");
		EXPECT_EQ(single[15].text, "Global Midi Channel 16");

		e->setPlayMode(VirusEditor::PlayModeMulti);
		auto* channel = f.controller().getParameter("Part Midi Channel", 3);
		ASSERT_NE(channel, nullptr);
		// The stored channel counts from 0 and the text from 1, so value 4 is the ticked entry
		// "Midi Channel 5".
		channel->setValueNotifyingHost(4, pluginLib::Parameter::Origin::Ui);
		auto multi = entries(parts.createMidiChannelMenu(3));
		ASSERT_EQ(multi.size(), 16u);
		EXPECT_EQ(multi[4].text, "Midi Channel 5");
		for (size_t i = 0; i < 16; ++i)
			EXPECT_EQ(multi[i].ticked, i == 4) << i;
		multi[9].action();
		EXPECT_EQ(channel->getUnnormalizedValue(), 9);
		EXPECT_EQ(channel->getChangeOrigin(), pluginLib::Parameter::Origin::Ui);

		// the answer may come after the editor is gone
		const auto late = multi[2].action;
		// The action was copied out before, so it can run without its editor. It must then change
		// nothing: the channel stays at 9 instead of going to 2. The parameter is still readable
		// because the controller lives in the fixture.
		e.reset();
		late();
		EXPECT_EQ(channel->getUnnormalizedValue(), 9);
	}

	TEST_F(PartsTest, RightClickOnASelectButtonIsTheMenuNotASelection)
	{
		auto e = strip();
		e->setPlayMode(VirusEditor::PlayModeMulti);
		std::vector<juce::PopupMenu> shown;
		// Collects the menus instead of opening them, so the test can count and read them.
		e->getParts().setMenuPresenter([&](juce::PopupMenu&& _m) { shown.push_back(std::move(_m)); });
		auto* select = e->getParts().getPartSelect()[3];
		const auto down = select->getOnDown();
		ASSERT_TRUE(down);
		// The handler's result tells whether it took the click. A left click gives false and opens
		// no menu, a right click gives true and presents one. Neither of the two calls selects
		// part 3.
		EXPECT_FALSE(down(mouseEvent(*select, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))));
		EXPECT_TRUE(down(mouseEvent(*select, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier))));
		EXPECT_EQ(f.controller().getCurrentPart(), 0);
		ASSERT_EQ(shown.size(), 1u);
		EXPECT_EQ(entries(shown[0])[0].text, "Midi Channel 1");
	}

	TEST_F(PartsTest, ActivityLedLightsForOnePeriodAfterAReport)
	{
		auto e = strip();
		e->setPlayMode(VirusEditor::PlayModeMulti);
		auto& parts = e->getParts();
		const auto& leds = parts.getPartActive();
		ASSERT_EQ(leds.size(), 16u);
		for (auto* l : leds)
			EXPECT_FALSE(l->isVisible());

		virusLib::FrontpanelState s;
		s.m_midiEventReceived[3] = true;
		f.controller().evFrontpanelState(s);
		s.m_midiEventReceived[3] = false;
		f.controller().evFrontpanelState(s);	// a later report without the flag keeps it
		// The first tick shows the remembered event and uses it up; the second, with nothing new
		// reported, turns the LED off. The timer is called by hand so that the test does not
		// depend on real time.
		parts.timerCallback();
		EXPECT_TRUE(leds[3]->isVisible());
		EXPECT_FALSE(leds[2]->isVisible());
		parts.timerCallback();
		EXPECT_FALSE(leds[3]->isVisible());

		// Both parts report an event, but single mode offers just part 0, so the LED of part 3 has
		// to stay dark.
		e->setPlayMode(VirusEditor::PlayModeSingle);
		s.m_midiEventReceived[3] = true;
		s.m_midiEventReceived[0] = true;
		f.controller().evFrontpanelState(s);
		parts.timerCallback();
		EXPECT_FALSE(leds[3]->isVisible());
		EXPECT_TRUE(leds[0]->isVisible());
	}

	TEST_F(PartsTest, PresetNameButtonsShowThePartNamesAndRefuseDropsWithoutAPatchManager)
	{
		auto e = strip();
		e->setPlayMode(VirusEditor::PlayModeMulti);
		auto& parts = e->getParts();
		for (size_t i = 0; i < 16; ++i)
			EXPECT_EQ(parts.getPresetNames()[i]->getButtonText(), f.controller().getCurrentPartPresetName(static_cast<uint8_t>(i)));
		juce::Component source;
		const juce::DragAndDropTarget::SourceDetails details(juce::var("x"), &source, {});
		EXPECT_FALSE(parts.getPresetNames()[2]->isInterestedInDragSource(details));
		click(*parts.getPresetNames()[2]);	// a click opens no menu without the patch manager
	}
}
