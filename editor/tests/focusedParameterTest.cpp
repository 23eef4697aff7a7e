/*
 * Checks the display that shows the name and value of the parameter last touched or hovered.
 * Changes arrive from the parameters with an origin, hovers arrive from the mouse, and both are
 * turned into a priority: an equal or higher one replaces what is shown, a lower one is dropped. A
 * timer ends the display and sets the priority back to 0. Changes count just for parameters bound
 * to a control, so most tests bind first, and they call timerCallback by hand to start from a
 * cleared display.
 */
#include "editor/focusedParameter.h"
#include "editor/tests/support/liveFixture.h"

#include "plugin/softknob.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;
	using Origin = pluginLib::Parameter::Origin;

	class FocusedParameterTest : public LiveFixture
	{
	protected:
		// The base fixture is complete by now, so its controller, binding and skin editor can be
		// handed over. The tooltip properties go into the skin and have to be known before it is
		// built.
		explicit FocusedParameterTest(const std::string& _tooltipProperties = {}) : LiveFixture(_tooltipProperties)
		{
			focused = std::make_unique<FocusedParameter>(controller(), *binding, editor());
		}

		// focused works with the controller, the binding and the editor of the base fixture, so it
		// has to go before they do.
		~FocusedParameterTest() override { focused.reset(); }

		juce::Label& nameLabel() const { return find<juce::Label>("FocusedParameterName"); }
		juce::Label& valueLabel() const { return find<juce::Label>("FocusedParameterValue"); }
		juce::Label& tooltipLabel() const { return find<juce::Label>("FocusedParameterTooltip"); }

		// A hidden label counts as empty here, because clearing hides the labels but leaves their
		// old text in them.
		std::string shownName() const { return nameLabel().isVisible() ? nameLabel().getText().toStdString() : std::string(); }
		std::string shownValue() const { return valueLabel().isVisible() ? valueLabel().getText().toStdString() : std::string(); }

		// a change of that origin, delivered as the message loop delivers it
		static void change(pluginLib::Parameter* _p, const int _value, const Origin _origin)
		{
			// Changes reach their listeners through the message loop; without the pumping, the
			// checks after this call would still see the earlier display.
			_p->setUnnormalizedValue(_value, _origin);
			pluginLib::test::pumpMessages(std::chrono::milliseconds(30));
		}

		void hover(juce::Component& _c) const
		{
			focused->onMouseEnter(genericUI::test::mouseEvent(_c, {5.0f, 5.0f}, {}));
		}

		std::unique_ptr<FocusedParameter> focused;
	};

	TEST_F(FocusedParameterTest, SubscribesOnceToEveryParameterOfEveryPartAndStartsCleared)
	{
		// Six parameters in each of 16 parts make 96 subscriptions; a second subscription to any
		// of them would raise the count.
		EXPECT_EQ(6u * 16u, focused->getSubscriptionCount());
		EXPECT_EQ(0, focused->getPriority());
		EXPECT_FALSE(nameLabel().isVisible());
		EXPECT_FALSE(valueLabel().isVisible());
		EXPECT_FALSE(tooltipLabel().isVisible());
		// Both start as true so that the false values below must come from the label. The tooltip
		// may not catch the mouse, or it would take it from the control beneath.
		bool self = true, children = true;
		tooltipLabel().getInterceptsMouseClicks(self, children);
		EXPECT_FALSE(self);
		EXPECT_FALSE(children);
		EXPECT_FALSE(focused->isTimerRunning());
	}

	TEST_F(FocusedParameterTest, OriginToPriorityTable)
	{
		binding->bind(find<juce::Slider>("Knob"), index("A"));

		struct Case
		{
			Origin origin;
			int priority;	// 0: not shown
		};
		const Case cases[] = {
			{Origin::Unknown, 1}, {Origin::PresetChange, 0}, {Origin::Midi, 2}, {Origin::HostAutomation, 2}, {Origin::Ui, 3}, {Origin::Derived, 0},
		};
		// Counts up so that each case really changes the parameter: the first sets 11, the last
		// 16.
		int value = 10;
		for (const auto& c : cases)
		{
			SCOPED_TRACE(static_cast<int>(c.origin));
			EXPECT_EQ(c.priority, FocusedParameter::priorityForOrigin(static_cast<int>(c.origin)));
			// Clears the display left by the case before; otherwise PresetChange, which shows
			// nothing, would still find the priority 1 of Unknown.
			focused->timerCallback();
			change(param("A", 0), ++value, c.origin);
			EXPECT_EQ(c.priority, focused->getPriority());
			EXPECT_EQ(c.priority ? "Alpha" : "", shownName());
			EXPECT_EQ(c.priority ? std::to_string(value) : "", shownValue());
		}
	}

	TEST_F(FocusedParameterTest, EqualPriorityReplacesLowerIsIgnoredUnboundIsIgnored)
	{
		binding->bind(find<juce::Slider>("Knob"), index("A"));
		binding->bind(find<juce::Slider>("Knob2"), index("B"));

		change(param("A", 0), 20, Origin::Midi);
		change(param("B", 0), 30, Origin::Midi);
		EXPECT_EQ("Beta", shownName());
		EXPECT_EQ("30", shownValue());

		// a hover outranks device changes, and a second hover replaces the first
		hover(find<juce::Slider>("Knob"));
		// Priority 2 against the hover's 3: the display keeps Alpha, but the parameter itself does
		// become 31, which the next hover on its knob shows.
		change(param("B", 0), 31, Origin::HostAutomation);
		EXPECT_EQ("Alpha", shownName());
		EXPECT_EQ(3, focused->getPriority());
		hover(find<juce::Slider>("Knob2"));
		EXPECT_EQ("Beta", shownName());
		EXPECT_EQ("31", shownValue());

		// C is bound to nothing
		focused->timerCallback();
		change(param("C", 0), 5, Origin::Ui);
		EXPECT_EQ(0, focused->getPriority());
		EXPECT_EQ("", shownName());

		// part 1's A is not the bound one (the knob follows the current part 0)
		change(param("A", 1), 5, Origin::Ui);
		EXPECT_EQ(0, focused->getPriority());
	}

	TEST_F(FocusedParameterTest, HoverWithAndWithoutPartAndOutOfRange)
	{
		auto& knob = find<juce::Slider>("Knob");
		auto& knob2 = find<juce::Slider>("Knob2");
		// Binding to a fixed part stores that part on the component, whereas binding without one
		// leaves it out. The lookup below depends on this difference.
		binding->bind(knob, index("A"), 2);
		binding->bind(knob2, index("B"));
		ASSERT_EQ(2, static_cast<int>(knob.getProperties()["part"]));
		ASSERT_FALSE(knob2.getProperties().contains("part"));

		param("A", 2)->setUnnormalizedValue(55, Origin::Ui);
		param("A", 0)->setUnnormalizedValue(11, Origin::Ui);
		param("B", 0)->setUnnormalizedValue(7, Origin::Ui);
		param("B", 3)->setUnnormalizedValue(9, Origin::Ui);
		// Drops whatever the four changes above may have put on display, so the hovers start from
		// priority 0.
		focused->timerCallback();

		hover(knob);
		EXPECT_EQ("Alpha", shownName());
		EXPECT_EQ("55", shownValue());

		hover(knob2);
		EXPECT_EQ("Beta", shownName());
		EXPECT_EQ("7", shownValue());

		// without "part" the controller's current part counts
		controller().setCurrentPart(3);
		EXPECT_EQ(param("B", 3), focused->resolveParameter(&knob2));
		hover(knob2);
		EXPECT_EQ("9", shownValue());

		// a component without "parameter" is not hovered; one whose numbers name nothing clears
		juce::Component plain;
		hover(plain);
		EXPECT_EQ("9", shownValue());

		struct Case
		{
			int parameter;
			int part;
		};
		// One part past the last (0 to 15), an index beyond the parameters, and a negative index.
		// Each has to resolve to null and clear the display, not keep the value shown before.
		for (const auto& c : {Case{0, 16}, Case{99, 0}, Case{-1, 0}})
		{
			juce::Component bogus;
			bogus.getProperties().set("parameter", c.parameter);
			bogus.getProperties().set("part", c.part);
			EXPECT_EQ(nullptr, focused->resolveParameter(&bogus));
			hover(bogus);
			EXPECT_EQ(0, focused->getPriority());
			EXPECT_EQ("", shownName());
		}

		// a child without "parameter" stands for its parent
		juce::Component child;
		knob.addChildComponent(child);
		// The lookup climbs from the child to the knob, which is bound to part 2, and so shows 55
		// although the current part is 3 by now.
		focused->updateByComponent(&child, 3);
		EXPECT_EQ("55", shownValue());
		knob.removeChildComponent(&child);
	}

	TEST_F(FocusedParameterTest, ButtonsAndComboBoxesFillTheLabelsButHideTheTooltip)
	{
		binding->bind(find<juce::Button>("Btn"), index("B"));
		binding->bind(find<juce::ComboBox>("Box"), index("Sel"));
		// Made visible first, since a tooltip that was hidden all along would pass the check below
		// without the hover doing anything.
		tooltipLabel().setVisible(true);

		hover(find<juce::Button>("Btn"));
		EXPECT_EQ("Beta", shownName());
		EXPECT_FALSE(tooltipLabel().isVisible());

		tooltipLabel().setVisible(true);
		hover(find<juce::ComboBox>("Box"));
		EXPECT_EQ("Sel", shownName());
		// The value label shows the parameter's text, here "a", and not its number.
		EXPECT_EQ("a", shownValue());
		EXPECT_FALSE(tooltipLabel().isVisible());
	}

	TEST_F(FocusedParameterTest, SoftKnobShowsItsTarget)
	{
		auto& knob = find<juce::Slider>("Knob");
		binding->bind(knob, index("K"));
		param("A", 0)->setUnnormalizedValue(40, Origin::Ui);
		// Sel picks what K controls: 1 makes A the target, 0 leaves it without one. The change has
		// to be delivered before the target is looked up, hence the pumping.
		param("Sel", 0)->setUnnormalizedValue(1, Origin::Ui);
		pluginLib::test::pumpMessages(std::chrono::milliseconds(30));
		ASSERT_EQ(param("A", 0), controller().getSoftKnob(param("K", 0))->getTargetParameter());

		focused->timerCallback();
		hover(knob);
		EXPECT_EQ("Alpha", shownName());
		EXPECT_EQ("40", shownValue());

		// without a target the knob shows itself
		param("Sel", 0)->setUnnormalizedValue(0, Origin::Ui);
		pluginLib::test::pumpMessages(std::chrono::milliseconds(30));
		hover(knob);
		EXPECT_EQ("Knob", shownName());
	}

	TEST_F(FocusedParameterTest, TimerClearsAfterTheDisplayTime)
	{
		binding->bind(find<juce::Slider>("Knob"), index("A"));
		hover(find<juce::Slider>("Knob"));
		EXPECT_TRUE(focused->isTimerRunning());
		EXPECT_EQ(1500, focused->getTimerInterval());
		// Called directly to spare the test the 1500 ms; it clears the display and also stops the
		// timer.
		focused->timerCallback();
		EXPECT_EQ(0, focused->getPriority());
		EXPECT_FALSE(nameLabel().isVisible());
		EXPECT_FALSE(valueLabel().isVisible());
		EXPECT_FALSE(focused->isTimerRunning());
		// the texts stay, hidden
		EXPECT_EQ("Alpha", nameLabel().getText());
	}

	class DisplayTimeTest : public LiveFixture, public ::testing::WithParamInterface<std::pair<std::string, int>>
	{
	protected:
		// The parameter is already available in the constructor, which is needed because the base
		// builds the skin from it.
		DisplayTimeTest() : LiveFixture(GetParam().first) {}
	};

	TEST_P(DisplayTimeTest, FromTheTooltipLabel)
	{
		FocusedParameter focused(controller(), *binding, editor());
		auto& knob = find<juce::Slider>("Knob");
		binding->bind(knob, index("A"));
		focused.onMouseEnter(genericUI::test::mouseEvent(knob, {1.0f, 1.0f}, {}));
		EXPECT_EQ(GetParam().second, focused.getTimerInterval());
		// The tooltip reports 0 when its label gives no usable time, and the timer then falls back
		// to 1500. "0", "-1" and a missing entry all end there, while 2500 is used as it is.
		EXPECT_EQ(GetParam().second == 1500 ? 0 : GetParam().second, focused.getTooltip().getDisplayTime());
	}

	INSTANTIATE_TEST_SUITE_P(Table, DisplayTimeTest, ::testing::Values(
		std::make_pair(std::string(R"("displayTime":"2500")"), 2500),
		std::make_pair(std::string(R"("displayTime":"0")"), 1500),
		std::make_pair(std::string(R"("displayTime":"-1")"), 1500),
		std::make_pair(std::string(R"("offsetY":"4")"), 1500)));

	TEST(FocusedParameterWithoutSkinObjects, NothingToFillAndTheDefaultTime)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		LiveDescriptions descriptions;
		pluginLib::test::TestProcessor processor([] { return new synthLib::test::FakeDevice(); }, true, descriptions.fileName());
		pluginLib::ParameterBinding binding(processor.getController());
		// The skin has no tooltip or value label, and the object with the name label's name is a
		// rotary, so a lookup by name and type has to cope with the wrong type too.
		genericUI::test::Skin skin(genericUI::test::rootWith(R"({"name":"Knob","rotary":{"x":"0","y":"0","width":"40","height":"40"}},
			{"name":"FocusedParameterName","rotary":{"x":"0","y":"50","width":"40","height":"40"}})"));
		ASSERT_EQ("", skin.load());
		auto& knob = *skin.editor->findComponentT<juce::Slider>("Knob");
		{
			FocusedParameter focused(processor.getController(), binding, *skin.editor);
			binding.bind(knob, processor.getController().getParameterIndexByName("A"));
			EXPECT_FALSE(focused.getTooltip().isValid());
			focused.onMouseEnter(genericUI::test::mouseEvent(knob, {1.0f, 1.0f}, {}));
			// The hover still counts and starts the timer, even though there is no label to write
			// to.
			EXPECT_EQ(3, focused.getPriority());
			EXPECT_EQ(1500, focused.getTimerInterval());
		}
		// The knob belongs to skin, which is destroyed before binding, so the binding has to let
		// go of it while it still exists.
		binding.clearBindings();
	}
}
