/*
 * Switches a control on or off as an observed value changes, either a juce::Value listened to
 * directly or a string passed in by the caller. Both ways end in Condition::setEnabled, which
 * records the state and leaves its visible effect to Editor. bind and unbind keep the listener
 * registration in step with m_value.
 */
#include "condition.h"

#include "editor.h"
#include "editorInterface.h"

#include <cmath>

namespace genericUI
{
	void Condition::setEnabled(const bool _enable)
	{
		m_enabled = _enable;
		Editor::setEnabled(m_target, _enable);
	}

	ConditionByParameterValues::ConditionByParameterValues(juce::Component& _target, juce::Value* _value, const int32_t _parameterIndex, std::set<uint8_t> _values)
		: Condition(_target), m_parameterIndex(_parameterIndex), m_values(std::move(_values))
	{
		bind(_value);
	}

	ConditionByParameterValues::~ConditionByParameterValues()
	{
		unbind();
	}

	void ConditionByParameterValues::setCurrentPart(Editor& _editor, const uint8_t _part)
	{
		// Unbinding comes first, so when the new part has no such parameter the condition stays
		// unbound and the target keeps its last state.
		unbind();
		if (auto* v = _editor.getInterface().getParameterValue(static_cast<uint32_t>(m_parameterIndex), _part))
			bind(v);
	}

	void ConditionByParameterValues::refresh()
	{
		if (m_value)
			valueChanged(*m_value);
	}

	void ConditionByParameterValues::valueChanged(juce::Value& _value)
	{
		uint8_t byte = 0;
		const bool known = toByte(static_cast<double>(_value.getValue()), byte);
		setEnabled(known && m_values.count(byte) != 0);
	}

	// Works for negative values too: -1 leaves a remainder of -1 and becomes 255, while 300
	// becomes 44 and 2.5 becomes 2.
	bool ConditionByParameterValues::toByte(const double _value, uint8_t& _byte)
	{
		if (!std::isfinite(_value))
			return false;
		// fmod keeps the low byte of values far outside any integer type
		double r = std::fmod(std::nearbyint(_value), 256.0);
		if (r < 0)
			r += 256.0;
		_byte = static_cast<uint8_t>(r);
		return true;
	}

	void ConditionByParameterValues::bind(juce::Value* _value)
	{
		unbind();
		m_value = _value;
		if (!m_value)
			return;
		m_value->addListener(this);
		// Adding a listener reports nothing by itself, so the current value is applied here at
		// once.
		valueChanged(*m_value);
	}

	void ConditionByParameterValues::unbind()
	{
		if (m_value)
			m_value->removeListener(this);
		m_value = nullptr;
	}

	ConditionByKeyValue::ConditionByKeyValue(juce::Component& _target, std::string _key, std::set<std::string> _values)
		: Condition(_target), m_key(std::move(_key)), m_values(std::move(_values))
	{
	}

	void ConditionByKeyValue::setValue(const std::string& _value)
	{
		setEnabled(m_values.count(_value) != 0);
	}
}
