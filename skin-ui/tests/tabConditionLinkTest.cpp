/*
 * Tests the parts of a skin that react while it is in use: tab groups that switch pages,
 * conditions that show, hide or enable components, and controller links that carry one slider's
 * movement to another. Each test sets up a small document or object, triggers a change through a
 * mouse event, a parameter value or a key, and checks the components directly. Nothing waits for
 * the message loop: parameter changes are delivered on the spot by setValue(), and slider changes
 * are sent synchronously.
 */
#include "support/fixtures.h"

#include "skin-ui/condition.h"
#include "skin-ui/controllerLink.h"
#include "skin-ui/tabGroup.h"
#include "skin-ui/uiObject.h"

namespace genericUI::test
{
	namespace
	{
		const auto g_left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);

		std::string page(const std::string& _name)
		{
			return str(R"({"name":")", _name, R"(","component":{"width":"50","height":"50"}})");
		}

		// The buttons are 10 wide, so callers space _x by more than that to keep them apart.
		std::string tabButton(const std::string& _name, const int _x)
		{
			return str(R"({"name":")", _name, R"(","textbutton":{"x":")", std::to_string(_x), R"(","width":"10","height":"10"}})");
		}

		// _extra is placed after the rotary object and must start with a comma when it is given.
		std::string knob(const std::string& _name, const std::string& _extra = {})
		{
			return str(R"({"name":")", _name, R"(","rotary":{"width":"40","height":"40"})", _extra, "}");
		}

		void click(juce::Button& _button)
		{
			// Through Component, where the mouse handlers are public
			juce::Component& c = _button;
			// Press and release both land at 2, 2, inside the button, so the release counts as a
			// click.
			c.mouseDown(mouseEvent(_button, {2, 2}, g_left));
			c.mouseUp(mouseEvent(_button, {2, 2}, g_left));
		}

		// Value listeners are told asynchronously; the tests deliver at once
		void setValue(juce::Value& _value, const double _v)
		{
			_value.setValue(_v);
			// The true delivers the change synchronously. Without it the listeners would be told
			// only once the message loop runs, and the checks that follow would still see the old
			// state.
			_value.getValueSource().sendChangeMessage(true);
		}

		struct ClickCounter : juce::Button::Listener
		{
			int clicks = 0;
			void buttonClicked(juce::Button*) override { ++clicks; }
		};

		class Mechanisms : public GuiTest {};
	}

	TEST_F(Mechanisms, TabGroupShowsOnePageAtATime)
	{
		// Buttons and pages are matched by their place in the two lists, so B1 shows One, B2 shows
		// Two and B3 shows Three.
		Skin skin(rootWith(str(page("One"), ",", page("Two"), ",", page("Three"), ",", tabButton("B1", 0), ",", tabButton("B2", 20), ",", tabButton("B3", 40)),
		                   R"(,"tabgroup":{"name":"Pages","buttons":["B1","B2","B3"],"pages":["One","Two","Three"]})"));
		ASSERT_EQ(skin.load(), "");

		std::vector<juce::Component*> pages;
		std::vector<juce::Button*> buttons;
		for (const char* n : {"One", "Two", "Three"})
			pages.push_back(skin.editor->findComponent(n));
		for (const char* n : {"B1", "B2", "B3"})
			buttons.push_back(skin.editor->findComponentT<juce::Button>(n));

		// Checks all three pairs, so a page left visible or a button left lit fails as much as a
		// missing one.
		const auto expectPage = [&](const int _shown) {
			for (int i = 0; i < 3; ++i)
			{
				EXPECT_EQ(pages[i]->isVisible(), i == _shown) << "page " << i;
				EXPECT_EQ(buttons[i]->getToggleState(), i == _shown) << "button " << i;
			}
		};
		// The first page is shown right after loading, before any click.
		expectPage(0);

		ClickCounter first, second;
		buttons[0]->addListener(&first);
		buttons[1]->addListener(&second);

		click(*buttons[2]);
		expectPage(2);
		// Page One's button was switched off by this click. If that sent a click notification, its
		// listener would have counted it.
		EXPECT_EQ(first.clicks, 0) << "toggle states change without notification";
		EXPECT_EQ(second.clicks, 0);

		click(*buttons[1]);
		expectPage(1);
		EXPECT_EQ(second.clicks, 1);

		// The counters are local and are destroyed before the skin, so the buttons must not keep
		// pointers to them.
		buttons[0]->removeListener(&first);
		buttons[1]->removeListener(&second);

		// A second group over the same components, built by hand to reach setPage() directly. A
		// page number beyond the list is accepted and hides every page of the group, including
		// Two, which was showing.
		TabGroup group("Loose", {"One", "Two"}, {"B1", "B2"});
		group.create(*skin.editor);
		group.setPage(7);
		EXPECT_FALSE(pages[0]->isVisible());
		EXPECT_FALSE(pages[1]->isVisible());
		EXPECT_FALSE(buttons[0]->getToggleState());
	}

	TEST_F(Mechanisms, ParameterConditionRoundsHalfToEvenAndTakesTheLowByte)
	{
		Skin skin(rootWith(str(
			R"({"name":"Dim","component":{"width":"5","height":"5"},"condition":{"enableOnParameter":"Mode","enableOnValues":"0;1"},"componentProperties":{"disabledAlpha":"0.5"}},)",
			R"({"name":"Hide","component":{"width":"5","height":"5"},"condition":{"enableOnParameter":"Mode","enableOnValues":"0,1"}})")));
		// Added before load(), so the conditions already have a value to evaluate when the checks
		// right after loading run.
		skin.iface.addParameter("Mode", 4, 3, 0.0);
		ASSERT_EQ(skin.load(), "");

		auto* dim = skin.editor->findComponent("Dim");
		auto* hide = skin.editor->findComponent("Hide");
		// Dim has a disabledAlpha and Hide has none, and that decides the effect: an unmet
		// condition disables and fades Dim, while Hide disappears but stays enabled.
		EXPECT_TRUE(dim->isEnabled());
		EXPECT_TRUE(hide->isVisible());

		for (const auto& [value, enabled] : std::vector<std::pair<double, bool>>{{0.4, true}, {1.2, true}, {0.5, true}, {1.5, false}, {257.0, true}, {2.0, false}, {-255.0, true}, {1e300, true}, {-0.4, true}})
		{
			// The value is rounded half to even and its low byte is looked up in 0 and 1. So 0.5
			// gives 0 and matches, 1.5 gives 2 and does not, 257 is 256 + 1 and gives 1, and -255
			// gives 1 as well. A double as large as 1e300 is a multiple of 256, hence 0.
			setValue(skin.iface.value(4, 0), value);
			EXPECT_EQ(dim->isEnabled(), enabled) << value;
			EXPECT_TRUE(dim->isVisible()) << value;
			// The alpha is stored in 8 bits, so 0.5 does not come back exactly.
			EXPECT_NEAR(dim->getAlpha(), enabled ? 1.0f : 0.5f, 0.01f) << value;
			EXPECT_EQ(hide->isVisible(), enabled) << value;
			EXPECT_TRUE(hide->isEnabled()) << value;
		}

		uint8_t byte = 0;
		// Not-a-number has no byte at all, so the conversion reports failure instead of yielding
		// 0, which would match a condition on 0.
		EXPECT_FALSE(ConditionByParameterValues::toByte(std::nan(""), byte));
	}

	TEST_F(Mechanisms, ConditionsFollowTheCurrentPart)
	{
		Skin skin(rootWith(R"({"name":"C","component":{"width":"5","height":"5"},"condition":{"enableOnParameter":"Mode","enableOnValues":"1"}})"));
		skin.iface.addParameter("Mode", 4, 2, 0.0);
		// Part 0 keeps 0 and part 1 gets 1, so the same condition is unmet in one part and met in
		// the other.
		skin.iface.value(4, 1) = 1.0;
		ASSERT_EQ(skin.load(), "");
		auto* c = skin.editor->findComponent("C");
		EXPECT_FALSE(c->isVisible());

		skin.editor->setCurrentPart(1);
		EXPECT_TRUE(c->isVisible()) << "rebinds and evaluates at once";
		// The value goes to 1 and back to 0 so that a real change is sent; if part 0 were still
		// followed, the last one would hide the component.
		setValue(skin.iface.value(4, 0), 1.0);
		setValue(skin.iface.value(4, 0), 0.0);
		EXPECT_TRUE(c->isVisible()) << "part 0 is no longer followed";
		setValue(skin.iface.value(4, 1), 0.0);
		EXPECT_FALSE(c->isVisible());

		// Part 9 has no value object, so nothing can be bound. Part 1 then reaches the matching
		// value, which would show the component if the old binding were still there.
		skin.editor->setCurrentPart(9);
		setValue(skin.iface.value(4, 1), 1.0);
		EXPECT_FALSE(c->isVisible()) << "a part without the parameter leaves the condition unbound and the state kept";
	}

	TEST_F(Mechanisms, KeyConditions)
	{
		Skin skin(rootWith(str(
			R"({"name":"K","component":{"width":"5","height":"5"},"condition":{"enableOnKey":"deviceModel","enableOnValues":"TI,Ruro"}},)",
			R"({"name":"Sp","component":{"width":"5","height":"5"},"condition":{"enableOnKey":"k","enableOnValues":"1, 2"}})")));
		ASSERT_EQ(skin.load(), "");
		auto* k = skin.editor->findComponent("K");
		EXPECT_TRUE(k->isVisible()) << "untouched until the first value";

		// The value is compared as a whole text with each list item, so either item of the list is
		// enough to show the component.
		skin.editor->updateKeyValueConditions("deviceModel", "Ruro");
		EXPECT_TRUE(k->isVisible());
		skin.editor->updateKeyValueConditions("deviceModel", "VI2");
		EXPECT_FALSE(k->isVisible());
		skin.editor->updateKeyValueConditions("other", "Ruro");
		EXPECT_FALSE(k->isVisible()) << "another key changes nothing";
		skin.editor->updateKeyValueConditions("deviceModel", "ruro");
		EXPECT_FALSE(k->isVisible()) << "case-sensitive";
		skin.editor->updateKeyValueConditions("deviceModel", "TI");
		EXPECT_TRUE(k->isVisible());

		auto* sp = skin.editor->findComponent("Sp");
		// The list splits into 1 and a 2 with a leading blank. The bare 2 matches neither item.
		skin.editor->updateKeyValueConditions("k", "2");
		EXPECT_FALSE(sp->isVisible()) << "key values keep their blanks";
		skin.editor->updateKeyValueConditions("k", " 2");
		EXPECT_TRUE(sp->isVisible());
	}

	TEST_F(Mechanisms, ConditionValueListsAsParsed)
	{
		struct Case { const char* values; std::set<uint8_t> bytes; std::set<std::string> texts; };
		// Items are not trimmed; numbers are read as the integer reader reads them, stored as bytes
		for (const auto& c : {Case{"1;2,3", {1, 2, 3}, {"1", "2", "3"}}, Case{"1, 2", {1, 2}, {"1", " 2"}}, Case{"256,,-1", {0, 255}, {"256", "-1"}}})
		{
			// The parameter condition looks up Mode by name, so the parameter has to exist before
			// the object is applied.
			FakeEditorInterface iface;
			iface.addParameter("Mode", 4);
			Editor editor(iface);
			juce::Component target;
			UiObject p(juce::JSON::parse(str(R"({"component":{},"condition":{"enableOnParameter":"Mode","enableOnValues":")", c.values, R"("}})")), true);
			// No document is loaded here: applyBounds() alone has to leave the condition on the
			// object, where getCondition() finds it.
			p.applyBounds(editor, target);
			UiObject k(juce::JSON::parse(str(R"({"component":{},"condition":{"enableOnKey":"k","enableOnValues":")", c.values, R"("}})")), true);
			k.applyBounds(editor, target);
			// In the last case 256 is stored as 0 and -1 as 255, and the empty item between the
			// commas is left out. The blank before 2 does not matter to the number.
			EXPECT_EQ(dynamic_cast<ConditionByParameterValues*>(p.getCondition())->getValues(), c.bytes) << c.values;
			// The key list keeps the same items as plain text, blank included, and also drops the
			// empty one.
			EXPECT_EQ(dynamic_cast<ConditionByKeyValue*>(k.getCondition())->getValues(), c.texts) << c.values;
		}
	}

	// Loads two knobs, a toggle button and the given links. The slider and button pointers belong
	// to the skin that load() returns, so the test must hold on to it while using them.
	class Links : public GuiTest
	{
	protected:
		std::unique_ptr<Skin> load(const std::string& _links)
		{
			auto skin = std::make_unique<Skin>(rootWith(str(knob("A"), ",", knob("B"), ",", R"({"name":"Link","button":{"width":"10","height":"10","isToggle":"1"}})"),
			                                            str(R"(,"controllerlinks":[)", _links, "]")));
			EXPECT_EQ(skin->load(), "");
			a = skin->editor->findComponentT<juce::Slider>("A");
			b = skin->editor->findComponentT<juce::Slider>("B");
			button = skin->editor->findComponentT<juce::Button>("Link");
			for (auto* s : {a, b})
			{
				// An interval of 0 leaves the values continuous, so the tiny steps below are not
				// rounded away. The silent reset gives both knobs a known start without setting
				// off a link.
				s->setRange(0.0, 127.0, 0.0);
				s->setValue(0.0, juce::dontSendNotification);
			}
			return skin;
		}

		// A value change counts as a drag for the link only between mouse down and mouse up, so
		// the order of these three calls matters. Setting the value directly makes the distance
		// exact, whatever the slider's mouse sensitivity.
		static void drag(juce::Slider& _s, const double _to)
		{
			_s.mouseDown(mouseEvent(_s, {20, 20}, g_left));
			_s.setValue(_to, juce::sendNotificationSync);
			_s.mouseUp(mouseEvent(_s, {20, 20}, g_left, true));
		}

		juce::Slider* a = nullptr;
		juce::Slider* b = nullptr;
		juce::Button* button = nullptr;
	};

	TEST_F(Links, DestinationFollowsTheDragWhileTheButtonIsOn)
	{
		auto skin = load(R"({"source":"A","dest":"B","condition":"Link"})");
		EXPECT_EQ(skin->editor->getControllerLinkCountRecursive(), 1u);
		// The link button is still off, so the knobs can take different values without affecting
		// each other.
		a->setValue(10.0, juce::sendNotificationSync);
		b->setValue(40.0, juce::sendNotificationSync);

		button->setToggleState(true, juce::dontSendNotification);
		drag(*a, 15.0);
		// The destination moves by the same amount and does not take over the value: A goes from
		// 10 to 15, so B goes from 40 to 45.
		EXPECT_DOUBLE_EQ(b->getValue(), 45.0);

		button->setToggleState(false, juce::dontSendNotification);
		drag(*a, 20.0);
		EXPECT_DOUBLE_EQ(b->getValue(), 45.0) << "link button off";

		button->setToggleState(true, juce::dontSendNotification);
		a->setValue(30.0, juce::sendNotificationSync);
		EXPECT_DOUBLE_EQ(b->getValue(), 45.0) << "not a drag";

		a->mouseDown(mouseEvent(*a, {20, 20}, g_left));
		// Each step is 0.00005, below the limit, although the two add up to 0.0001. B would move
		// if dropped steps were collected.
		a->setValue(30.00005, juce::sendNotificationSync);
		a->setValue(30.0001, juce::sendNotificationSync);
		a->mouseUp(mouseEvent(*a, {20, 20}, g_left, true));
		EXPECT_DOUBLE_EQ(b->getValue(), 45.0) << "changes below 0.0001 are dropped, not carried over";

		// A real drag: 50 pixels to the right of a 250-pixel full drag
		const double before = b->getValue();
		// A starts near 30 and B at 45. A fifth of the 127 range is about 25, so neither reaches
		// the upper limit, where clamping would make the two differences unequal.
		const double start = a->getValue();
		a->mouseDown(mouseEvent(*a, {20, 20}, g_left));
		a->mouseDrag(mouseEvent(*a, {70, 20}, g_left, true));
		a->mouseUp(mouseEvent(*a, {70, 20}, g_left, true));
		EXPECT_GT(a->getValue(), start);
		EXPECT_NEAR(b->getValue() - before, a->getValue() - start, 1e-9);
	}

	TEST_F(Links, TwoLinksBothWaysDoNotLoop)
	{
		auto skin = load(R"({"source":"A","dest":"B","condition":"Link"},{"source":"B","dest":"A","condition":"Link"})");
		button->setToggleState(true, juce::dontSendNotification);
		a->setValue(10.0, juce::sendNotificationSync);
		b->setValue(40.0, juce::sendNotificationSync);
		// B moves by 5 as a result. If the second link answered that change, A would be pushed
		// past 15.
		drag(*a, 15.0);
		EXPECT_DOUBLE_EQ(b->getValue(), 45.0);
		EXPECT_DOUBLE_EQ(a->getValue(), 15.0);
		// The other direction works as well: B goes from 45 to 50 and takes A from 15 to 20.
		drag(*b, 50.0);
		EXPECT_DOUBLE_EQ(a->getValue(), 20.0);
	}

	TEST_F(Links, ConditionThatIsNoButtonMakesTheLinkUnconditional)
	{
		Skin skin(rootWith(str(knob("A"), ",", knob("B"), ",", R"({"name":"C","component":{"width":"5","height":"5"}})"),
		                   R"(,"controllerlinks":[{"source":"A","dest":"B","condition":"C"}])"));
		ASSERT_EQ(skin.load(), "");
		// C exists but is a plain component, so there is no toggle state to ask and the link is
		// active at all times.
		auto* src = skin.editor->findComponentT<juce::Slider>("A");
		auto* dst = skin.editor->findComponentT<juce::Slider>("B");
		src->setRange(0, 100);
		dst->setRange(0, 100);
		drag(*src, 10.0);
		EXPECT_DOUBLE_EQ(dst->getValue(), 10.0);
	}

	TEST_F(Links, SourceDeletedFirst)
	{
		auto source = std::make_unique<juce::Slider>();
		juce::Slider dest;
		source->setRange(0, 100);
		dest.setRange(0, 100);
		{
			ControllerLink link("s", "d", "c");
			// The sliders are handed over directly, so the three names are not looked up. Without
			// a button the link has no condition.
			link.create(source.get(), &dest, nullptr);
			EXPECT_EQ(link.getSource(), source.get());
			// The link must notice the deletion by itself. Its destructor runs at the end of this
			// block, while dest still exists but the source is gone.
			source.reset();
			EXPECT_EQ(link.getSource(), nullptr);
		}
		SUCCEED() << "the link's destructor left the deleted source alone";
	}
}
