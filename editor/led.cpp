#include "editor/led.h"

#include <cmath>

namespace jucePluginEditorLib
{
	Led::Led(juce::Component* _target) : m_target(_target)
	{
	}

	Led::~Led()
	{
		m_source = {};
		stopTimer();
	}

	uint8_t Led::alphaByte(const float _value)
	{
		// limited before scaling: an infinite value would make the conversion to an integer undefined
		const float v = std::fmin(std::fmax(_value, 0.0f), 1.0f);
		const float scaled = std::nearbyint(v * 255.0f);
		return static_cast<uint8_t>(std::fmin(std::fmax(scaled, 0.0f), 255.0f));
	}

	void Led::applyAlpha(juce::Component& _component, const float _value)
	{
		_component.setOpaque(false);
		// JUCE compares the alpha byte and notifies only when it changes
		_component.setAlpha(static_cast<float>(alphaByte(_value)) / 255.0f);
	}

	void Led::setValue(const float _value)
	{
		if (std::isnan(_value) || _value == m_value)
			return;

		m_value = _value;

		if (m_target)
			applyAlpha(*m_target, _value);
		if (m_invTarget)
			applyAlpha(*m_invTarget, 1.0f - _value);
	}

	void Led::setSourceCallback(SourceCallback _source, const int _intervalMs)
	{
		m_source = std::move(_source);
		if (m_source)
			startTimer(_intervalMs);
		else
			stopTimer();
	}

	void Led::timerCallback()
	{
		if (m_source)
			setValue(m_source());
	}
}
