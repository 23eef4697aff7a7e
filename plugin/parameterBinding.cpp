/*
 * Ties sliders, combo boxes and buttons to parameters and renews the ties when the current part
 * changes. bind finds the parameter and connects both directions, and addBinding records the pair;
 * unbind takes the same connections apart. A binding keeps the part as it was asked for, not the
 * resolved one, and setPart and enableBindings rely on this to bind again. Components are held by
 * plain pointer or reference, so a bound one must be unbound before it is destroyed.
 */
#include "plugin/parameterBinding.h"

#include "plugin/controller.h"
#include "plugin/parameter.h"

namespace pluginLib
{
	namespace
	{
		constexpr uint32_t g_maxPart = 15;
		constexpr int g_entriesBeforeColumns = 24;
		constexpr int g_entriesPerColumn = 16;
		// Marks an entry in a value list's order that bind leaves out of the menu.
		constexpr int32_t g_orderSkip = static_cast<int32_t>(0x80000000u);

		void setRange(juce::Slider& _slider, const juce::NormalisableRange<float>& _range)
		{
			_slider.setRange(_range.start, _range.end, _range.interval);
		}
	}

	// The press opens a gesture and the release closes it, so the ones a drag step opens inside it
	// only change the count and the host sees a single gesture.
	void ParameterBinding::MouseListener::mouseDown(const juce::MouseEvent&) { m_param->pushChangeGesture(); }
	void ParameterBinding::MouseListener::mouseUp(const juce::MouseEvent&) { m_param->popChangeGesture(); }
	void ParameterBinding::MouseListener::mouseDrag(const juce::MouseEvent&) { m_param->setUnnormalizedValueNotifyingHost(static_cast<float>(m_slider->getValue())); }
	void ParameterBinding::MouseListener::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) { m_param->setUnnormalizedValueNotifyingHost(static_cast<float>(m_slider->getValue())); }
	void ParameterBinding::MouseListener::mouseDoubleClick(const juce::MouseEvent&) { m_param->setNormalizedValueNotifyingHost(m_param->getDefaultValue()); }

	ParameterBinding::~ParameterBinding()
	{
		clearBindings();
	}

	Parameter* ParameterBinding::findParameter(const uint32_t _paramIndex, uint8_t _part) const
	{
		// CurrentPart is resolved before the range check, so the limit applies to the real part.
		if (_part == CurrentPart)
			_part = m_controller.getCurrentPart();
		if (_part > g_maxPart)
			return nullptr;
		return m_controller.getParameter(_paramIndex, _part);
	}

	void ParameterBinding::bind(juce::Slider& _slider, const uint32_t _paramIndex, const uint8_t _part)
	{
		auto* param = findParameter(_paramIndex, _part);
		if (!param)
			return;

		// An earlier listener has to go first, as emplace would keep the old entry and not store
		// the new one. The map owns the listener; the slider holds only a pointer to it.
		removeMouseListener(_slider);
		auto listener = std::make_unique<MouseListener>(param, _slider);
		_slider.addMouseListener(listener.get(), false);
		m_sliderMouseListeners.emplace(&_slider, std::move(listener));

		const auto& range = param->getRange();
		setRange(_slider, range);
		const auto defaultValue = range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, param->getDefaultValue())));
		// The third argument also lets a single click with alt held return to the default.
		_slider.setDoubleClickReturnValue(true, defaultValue, juce::ModifierKeys::altModifier);
		_slider.getValueObject().referTo(param->getValueObject());

		const auto& desc = param->getDescription();
		_slider.getProperties().set("type", "slider");
		_slider.getProperties().set("name", juce::String(desc.name));
		if (desc.isBipolar)
			_slider.getProperties().set("bipolar", true);
		_slider.repaint();

		BoundParameter b{param, &_slider, _paramIndex, _part};

		if (desc.isSoftKnob())
		{
			// The slider of a soft knob takes the range of whatever the knob controls now; when
			// the target goes away, the last range stays.
			if (auto* knob = m_controller.getSoftKnob(param))
			{
				b.softknobListenerId = knob->onBind.addListener([&_slider](Parameter* const& _target)
				{
					if (_target)
						setRange(_slider, _target->getRange());
				});
				if (auto* target = knob->getTargetParameter())
					setRange(_slider, target->getRange());
			}
		}
		addBinding(b);
	}

	void ParameterBinding::bind(juce::ComboBox& _combo, const uint32_t _paramIndex, const uint8_t _part)
	{
		auto* param = findParameter(_paramIndex, _part);
		if (!param)
			return;

		_combo.setTextWhenNothingSelected("-");
		_combo.setScrollWheelEnabled(true);
		// The handler from an earlier bind may hold another parameter, so it is dropped before the
		// menu is rebuilt.
		_combo.onChange = nullptr;
		_combo.clear(juce::dontSendNotification);

		const auto& desc = param->getDescription();
		const auto& list = *desc.valueList;
		std::vector<std::pair<uint8_t, std::string>> entries;
		const auto inRange = [&desc](const int64_t _v) { return _v >= desc.rangeMin && _v <= desc.rangeMax; };

		if (list.order.empty())
		{
			const auto texts = param->getAllValueStrings();
			for (int i = 0; i < texts.size(); ++i)
			{
				if (!texts[i].isEmpty() && inRange(i))
					entries.emplace_back(static_cast<uint8_t>(i), texts[i].toStdString());
			}
		}
		else
		{
			for (const auto o : list.order)
			{
				const auto v = static_cast<int32_t>(o);
				if (v == g_orderSkip || !inRange(v))
					continue;
				const auto& text = list.valueToText(static_cast<uint32_t>(v));
				if (!text.empty())
					entries.emplace_back(static_cast<uint8_t>(v), text);
			}
		}

		// Up to 24 entries stay in one column. With 40, breaks follow the 16th and the 32nd.
		const bool columns = entries.size() > g_entriesBeforeColumns;
		int count = 0;
		for (const auto& [value, text] : entries)
		{
			// In JUCE, id 0 means that nothing is selected, so ids are the value plus one: value 0
			// gets id 1.
			_combo.addItem(juce::String::fromUTF8(text.c_str()), value + 1);
			if (columns && ++count % g_entriesPerColumn == 0)
				_combo.getRootMenu()->addColumnBreak();
		}
		_combo.setSelectedId(param->getUnnormalizedValue() + 1, juce::dontSendNotification);

		_combo.onChange = [&_combo, param]
		{
			const int id = _combo.getSelectedId();
			if (id == 0 || id == param->getUnnormalizedValue() + 1)
				return;
			if (param->getDescription().isPublic)
				param->setValueNotifyingHost(id - 1, Parameter::Origin::Ui);
			else
				param->setUnnormalizedValue(id - 1, Parameter::Origin::Ui);
		};

		BoundParameter b{param, &_combo, _paramIndex, _part};
		b.onChangeListenerId = param->onValueChanged.addListener([&_combo](Parameter* const& _p)
		{
			// Without notification, or onChange would answer a change that came from the
			// parameter.
			_combo.setSelectedId(_p->getUnnormalizedValue() + 1, juce::dontSendNotification);
		});
		addBinding(b);
	}

	void ParameterBinding::bind(juce::Button& _button, const uint32_t _paramIndex, const uint8_t _part)
	{
		auto* param = findParameter(_paramIndex, _part);
		if (!param)
			return;

		const auto& props = _button.getProperties();
		const bool hasOnValue = props.contains("parametervalue");
		const int onValue = hasOnValue ? static_cast<int>(props["parametervalue"]) : 1;
		// Here -1 means that no off value is set. A button with parametervalue 3 and
		// parametervalueoff 0 sends 3 when switched on and 0 when switched off; with neither
		// property it sends 1 and 0.
		const int offValue = props.contains("parametervalueoff") ? static_cast<int>(props["parametervalueoff"]) : -1;

		_button.onClick = [&_button, param, hasOnValue, onValue, offValue]
		{
			const bool on = _button.getToggleState();
			int value;
			if (!hasOnValue)
				value = on ? 1 : 0;
			else if (on)
				value = onValue;
			else if (offValue != -1)
				value = offValue;
			else
			{
				// a button with a value of its own stays pressed, like a radio button
				_button.setToggleState(true, juce::dontSendNotification);
				return;
			}
			param->setValueNotifyingHost(value, Parameter::Origin::Ui);
		};
		_button.setToggleState(param->getUnnormalizedValue() == onValue, juce::dontSendNotification);

		BoundParameter b{param, &_button, _paramIndex, _part};
		b.onChangeListenerId = param->onValueChanged.addListener([&_button, onValue](Parameter* const& _p)
		{
			// Buttons with different values on one parameter follow each other: when it becomes 2,
			// the button for 2 is switched on and the one for 1 goes off.
			_button.setToggleState(_p->getUnnormalizedValue() == onValue, juce::dontSendNotification);
		});
		addBinding(b);
	}

	// Picks the overload by the component's type. True says only that the type is supported; a
	// parameter that is not found gives true as well and leaves no new binding.
	bool ParameterBinding::bind(juce::Component& _component, const uint32_t _paramIndex, const uint8_t _part)
	{
		// every button, not only a drawable one: a plain button bound before a part change must
		// still be bound after it
		if (auto* slider = dynamic_cast<juce::Slider*>(&_component))
			bind(*slider, _paramIndex, _part);
		else if (auto* button = dynamic_cast<juce::Button*>(&_component))
			bind(*button, _paramIndex, _part);
		else if (auto* combo = dynamic_cast<juce::ComboBox*>(&_component))
			bind(*combo, _paramIndex, _part);
		else
			return false;
		return true;
	}

	void ParameterBinding::addBindings(const std::vector<BoundParameter>& _bindings)
	{
		for (const auto& b : _bindings)
			bind(*b.component, b.paramIndex, b.part);
	}

	void ParameterBinding::addBinding(const BoundParameter& _binding)
	{
		m_bindings.push_back(_binding);

		auto& props = _binding.component->getProperties();
		props.set("parameter", static_cast<int>(_binding.paramIndex));
		// A missing part property stands for the current part, so one left from an earlier bind
		// has to go.
		if (_binding.part == CurrentPart)
			props.remove("part");
		else
			props.set("part", static_cast<int>(_binding.part));

		if (const auto it = m_boundParameters.find(_binding.component); it != m_boundParameters.end())
			m_boundParameters.erase(it);
		m_boundComponents.erase(_binding.param);
		m_boundComponents[_binding.param] = _binding.component;
		m_boundParameters[_binding.component] = _binding.param;

		// Called last, when the lookups already know the new pair; unbind calls onUnbind first,
		// while they still do.
		onBind(_binding);
	}

	void ParameterBinding::removeMouseListener(juce::Slider& _slider)
	{
		const auto it = m_sliderMouseListeners.find(&_slider);
		if (it == m_sliderMouseListeners.end())
			return;
		_slider.removeMouseListener(it->second.get());
		m_sliderMouseListeners.erase(it);
	}

	void ParameterBinding::unbind(BoundParameter& _binding)
	{
		onUnbind(_binding);

		m_boundComponents.erase(_binding.param);
		m_boundParameters.erase(_binding.component);

		if (auto* slider = dynamic_cast<juce::Slider*>(_binding.component))
		{
			removeMouseListener(*slider);
			// A fresh value cuts the slider off, so moving it no longer writes into the parameter.
			slider->getValueObject().referTo(juce::Value());
		}
		else if (auto* combo = dynamic_cast<juce::ComboBox*>(_binding.component))
			combo->onChange = nullptr;
		else if (auto* button = dynamic_cast<juce::Button*>(_binding.component))
			button->onClick = nullptr;

		if (_binding.onChangeListenerId != ListenerList<Parameter*>::InvalidListenerId)
		{
			_binding.param->onValueChanged.removeListener(_binding.onChangeListenerId);
			_binding.onChangeListenerId = ListenerList<Parameter*>::InvalidListenerId;
		}
		if (_binding.softknobListenerId != ListenerList<Parameter*>::InvalidListenerId)
		{
			if (auto* knob = m_controller.getSoftKnob(_binding.param))
				knob->onBind.removeListener(_binding.softknobListenerId);
			_binding.softknobListenerId = ListenerList<Parameter*>::InvalidListenerId;
		}
	}

	bool ParameterBinding::unbind(const juce::Component* _component)
	{
		for (auto it = m_bindings.begin(); it != m_bindings.end(); ++it)
		{
			if (it->component != _component)
				continue;
			unbind(*it);
			// The loop must end after this, since erase invalidates the iterator.
			m_bindings.erase(it);
			return true;
		}
		return false;
	}

	void ParameterBinding::clearBindings()
	{
		// unbind leaves m_bindings itself alone, so the loop stays valid; the list is emptied
		// afterwards.
		for (auto& b : m_bindings)
			unbind(b);
		clear();
	}

	void ParameterBinding::clear()
	{
		m_bindings.clear();
		m_boundComponents.clear();
		m_boundParameters.clear();
	}

	void ParameterBinding::setPart(const uint8_t _part)
	{
		// A copy is needed because clearBindings empties the list. The part changes between
		// unbinding and binding, since bind resolves CurrentPart: index 7 bound to the current
		// part 0 moves to part 3 after setPart(3), while one bound to a fixed part 1 comes back
		// there.
		const auto bindings = m_bindings;
		clearBindings();
		m_controller.setCurrentPart(_part);
		addBindings(bindings);
	}

	void ParameterBinding::disableBindings()
	{
		m_disabledBindings.clear();
		// The records outlive the unbinding here, and enableBindings passes them to bind, which
		// resolves the part anew; a part change in between takes effect then.
		std::swap(m_bindings, m_disabledBindings);
		for (auto& b : m_disabledBindings)
			unbind(b);
	}

	void ParameterBinding::enableBindings()
	{
		const auto bindings = std::move(m_disabledBindings);
		m_disabledBindings.clear();
		addBindings(bindings);
	}

	juce::Component* ParameterBinding::getBoundComponent(const Parameter* _parameter) const
	{
		const auto it = m_boundComponents.find(_parameter);
		return it == m_boundComponents.end() ? nullptr : it->second;
	}

	Parameter* ParameterBinding::getBoundParameter(const juce::Component* _component) const
	{
		const auto it = m_boundParameters.find(_component);
		return it == m_boundParameters.end() ? nullptr : it->second;
	}
}
