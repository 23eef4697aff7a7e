/*
 * Binds JUCE sliders, combo boxes and buttons to parameters of a test processor and checks that
 * changes travel both ways. The fixture writes its own description file, lets the processor load
 * it and puts a ParameterBinding on the processor's controller. Changes of a parameter reach a
 * control through the message loop, so tests call settle() before they look at the control. A
 * binding either has a fixed part or follows the current one.
 */
#include "plugin/parameterBinding.h"
#include "plugin/tests/support/descriptionFiles.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/os.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	// "Knob" 0..127 (index 0), "Switch" 0..3 (index 1), "Choice30" and "Choice24" with lists of
	// 30 and 24 texts (indices 2, 3).
	class BindingTest : public ::testing::Test
	{
	protected:
		BindingTest()
		{
			// Gives a JSON array such as ["t0", "t1"] for 2, so the text of value n is "t"
			// followed by n.
			const auto list = [](const int _n)
			{
				std::string s;
				for (int i = 0; i < _n; ++i)
					s += (i ? ", \"" : "\"") + std::string("t") + std::to_string(i) + "\"";
				return "[" + s + "]";
			};
			DescriptionFile f;
			f.defaults = R"({"min": 0, "max": 127, "toText": "n", "isPublic": true, "isDiscrete": true, "isBool": false, "isBipolar": false, "page": 112, "index": 0, "class": ""})";
			f.parameters = R"({"name": "Knob", "index": 0, "default": 64}, {"name": "Switch", "index": 1, "max": 3, "toText": "l4"},
				{"name": "Choice30", "index": 2, "max": 29, "toText": "c30"}, {"name": "Choice24", "index": 3, "max": 23, "toText": "c24"})";
			f.valueLists = "\"n\": " + list(128) + ", \"c30\": " + list(30) + ", \"c24\": " + list(24);
			// The temporary stream closes at the end of this statement, so the file is complete
			// before the processor looks it up by name.
			std::ofstream(m_path) << f.text();
			processor = std::make_unique<TestProcessor>([] { return new synthLib::test::FakeDevice(); }, true, m_name);
			binding = std::make_unique<ParameterBinding>(controller());
		}

		~BindingTest() override
		{
			// The binding works on the processor's controller and goes first; the file is removed
			// once neither is left.
			binding.reset();
			processor.reset();
			std::remove(m_path.c_str());
		}

		Controller& controller() { return processor->getController(); }
		Parameter* param(const uint32_t _index, const uint8_t _part) { return controller().getParameter(_index, _part); }
		// Runs the message loop for a short while, so that queued notifications are delivered.
		static void settle() { pumpMessages(std::chrono::milliseconds(30)); }

		static void click(juce::Button& _b)
		{
			// what a click does: the toggle flips, then onClick
			_b.setToggleState(!_b.getToggleState(), juce::dontSendNotification);
			if (_b.onClick)
				_b.onClick();
		}

		static int columnBreaks(juce::ComboBox& _c)
		{
			int breaks = 0;
			for (juce::PopupMenu::MenuItemIterator it(*_c.getRootMenu()); it.next();)
				breaks += it.getItem().shouldBreakAfter ? 1 : 0;
			return breaks;
		}

		// the controls of a test go before the fixture's binding: undo the bindings first
		struct ClearAtEnd
		{
			ParameterBinding& binding;
			~ClearAtEnd() { binding.clearBindings(); }
		};

		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		// The process id keeps test processes that run at the same time from overwriting each
		// other's file.
		const std::string m_name = "qvBindingDescriptions_" + std::to_string(getpid()) + ".json";
		const std::string m_path = synthLib::getModulePath(true) + m_name;
		std::unique_ptr<TestProcessor> processor;
		std::unique_ptr<ParameterBinding> binding;
	};

	TEST_F(BindingTest, CurrentPartSliderFollowsThePartChange)
	{
		ASSERT_TRUE(controller().setCurrentPart(2));
		juce::Slider slider;
		// Declared after the slider, so it is destroyed before it. It clears the bindings of the
		// fixture as a whole, not just this one.
		const ClearAtEnd clearAtEnd{*binding};
		binding->bind(slider, 0);
		EXPECT_EQ(binding->getBoundParameter(&slider), param(0, 2));
		// A binding that follows the current part stores no part property; one with a fixed part
		// does, as LookupsUnbindAndRefusals checks.
		EXPECT_FALSE(slider.getProperties().contains("part"));
		EXPECT_EQ(static_cast<int>(slider.getProperties()["parameter"]), 0);
		EXPECT_EQ(slider.getProperties()["type"].toString(), "slider");
		EXPECT_EQ(slider.getMaximum(), 127.0);

		slider.setValue(20.0);
		settle();
		EXPECT_EQ(param(0, 2)->getUnnormalizedValue(), 20);

		// Moves the binding to the same parameter of part 5. Part 2 must keep its 20 when the
		// slider moves again.
		binding->setPart(5);
		EXPECT_EQ(binding->getBoundParameter(&slider), param(0, 5));
		EXPECT_FALSE(slider.getProperties().contains("part"));
		slider.setValue(30.0);
		settle();
		EXPECT_EQ(param(0, 5)->getUnnormalizedValue(), 30);
		EXPECT_EQ(param(0, 2)->getUnnormalizedValue(), 20);

		// a change of the parameter moves the slider
		param(0, 5)->setUnnormalizedValue(99, Parameter::Origin::Ui);
		settle();
		EXPECT_EQ(slider.getValue(), 99.0);
	}

	TEST_F(BindingTest, ComboColumnsAndSelection)
	{
		struct Case { uint32_t index; int items; int breaks; };
		// 30 texts need one column break, 24 still fit into a single column.
		for (const auto& tc : {Case{2, 30, 1}, Case{3, 24, 0}})
		{
			SCOPED_TRACE(tc.index);
			juce::ComboBox combo;
			const ClearAtEnd clearCombo{*binding};
			binding->bind(combo, tc.index, 0);
			EXPECT_EQ(combo.getNumItems(), tc.items);
			EXPECT_EQ(columnBreaks(combo), tc.breaks);
			EXPECT_EQ(combo.getItemText(0), "t0");

			// Item ids are the value plus 1, because JUCE uses id 0 for no selection: id 6 sets
			// value 5, and value 9 selects id 10. The synchronous notification lets the value be
			// checked without settle().
			combo.setSelectedId(6, juce::sendNotificationSync);
			EXPECT_EQ(param(tc.index, 0)->getUnnormalizedValue(), 5);
			param(tc.index, 0)->setUnnormalizedValue(9, Parameter::Origin::Ui);
			settle();
			EXPECT_EQ(combo.getSelectedId(), 10);
		}
	}

	TEST_F(BindingTest, Buttons)
	{
		juce::TextButton plain;
		const ClearAtEnd clearAtEnd{*binding};
		binding->bind(plain, 1, 0);
		click(plain);
		EXPECT_EQ(param(1, 0)->getUnnormalizedValue(), 1);
		click(plain);
		EXPECT_EQ(param(1, 0)->getUnnormalizedValue(), 0);

		juce::TextButton radio;
		const ClearAtEnd clearRadio{*binding};
		// Set before bind(), like the properties of offValue below, so that the binding finds it.
		radio.getProperties().set("parametervalue", 3);
		binding->bind(radio, 1, 0);
		click(radio);
		EXPECT_EQ(param(1, 0)->getUnnormalizedValue(), 3);
		// Without an off value the button acts like a radio button: the click flips the toggle
		// off, and the handler switches it on again and keeps 3.
		click(radio);
		EXPECT_TRUE(radio.getToggleState());
		EXPECT_EQ(param(1, 0)->getUnnormalizedValue(), 3);
		settle();
		// The three buttons share one parameter. The plain one stands for value 1, so it stays off
		// at 3 and lights up when offValue writes 1 below.
		EXPECT_FALSE(plain.getToggleState());

		juce::TextButton offValue;
		const ClearAtEnd clearOffValue{*binding};
		offValue.getProperties().set("parametervalue", 2);
		offValue.getProperties().set("parametervalueoff", 1);
		binding->bind(offValue, 1, 0);
		click(offValue);
		EXPECT_EQ(param(1, 0)->getUnnormalizedValue(), 2);
		click(offValue);
		EXPECT_EQ(param(1, 0)->getUnnormalizedValue(), 1);
		settle();
		EXPECT_TRUE(plain.getToggleState());
	}

	TEST_F(BindingTest, PlainButtonStaysBoundThroughRebinding)
	{
		juce::TextButton button;
		const ClearAtEnd clearAtEnd{*binding};
		binding->bind(button, 1, ParameterBinding::CurrentPart);
		binding->setPart(3);
		ASSERT_EQ(binding->getBoundParameter(&button), param(1, 3));
		click(button);
		EXPECT_EQ(param(1, 3)->getUnnormalizedValue(), 1);

		// Disabling also removes the click handler, and enabling has to find part 3 again, not the
		// part the button was first bound to.
		binding->disableBindings();
		EXPECT_EQ(binding->getBoundParameter(&button), nullptr);
		EXPECT_FALSE(button.onClick);
		binding->enableBindings();
		EXPECT_EQ(binding->getBoundParameter(&button), param(1, 3));

		// Taken before clearBindings(), as the records are what brings the binding back. The
		// toggle is still on from the first click, so the next one gives 0.
		const auto records = binding->getBindings();
		binding->clearBindings();
		binding->addBindings(records);
		click(button);
		EXPECT_EQ(param(1, 3)->getUnnormalizedValue(), 0);
	}

	TEST_F(BindingTest, LookupsUnbindAndRefusals)
	{
		juce::Slider first, second;
		const ClearAtEnd clearAtEnd{*binding};
		binding->bind(first, 0, 0);
		binding->bind(second, 0, 0);
		// With two controls on one parameter the lookup returns the one bound last.
		EXPECT_EQ(binding->getBoundComponent(param(0, 0)), &second);
		EXPECT_EQ(second.getProperties()["part"].toString(), "0");

		std::vector<juce::Component*> unbound;
		// Declared after the vector it captures by reference, so it stops listening before the
		// vector is gone. The second unbind() finds nothing and must not notify again.
		const ParameterListener<ParameterBinding::BoundParameter> l(binding->onUnbind, [&unbound](const ParameterBinding::BoundParameter& _b) { unbound.push_back(_b.component); });
		EXPECT_TRUE(binding->unbind(&second));
		EXPECT_FALSE(binding->unbind(&second));
		EXPECT_EQ(unbound, std::vector<juce::Component*>{&second});
		EXPECT_EQ(binding->getBoundParameter(&second), nullptr);

		juce::Slider none;
		const ClearAtEnd clearNone{*binding};
		// Part 16 is past the last part, 15, and no parameter has index 77; both calls leave the
		// slider unbound.
		binding->bind(none, 0, 16);
		binding->bind(none, 77, 0);
		EXPECT_EQ(binding->getBoundParameter(&none), nullptr);
		juce::Label label;
		EXPECT_FALSE(binding->bind(label, 0, 0));
		// The cast picks the overload for a general component, which finds the control's type at
		// run time and returns false for a label. The earlier refusals do not stop the slider from
		// being bound now.
		EXPECT_TRUE(binding->bind(static_cast<juce::Component&>(none), 0, 1));
		EXPECT_EQ(binding->getBoundParameter(&none), param(0, 1));
	}
}
