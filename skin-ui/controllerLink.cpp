/*
 * Carries the movement of a dragged slider over to a second slider. create attaches the link to
 * the source; from then on each value change is turned into a difference from the last value seen,
 * and that difference is added to the destination if the drag flag and the condition button allow
 * it. The named form of create needs the sliders to be registered with the editor already.
 */
#include "controllerLink.h"

#include "editor.h"

#include <cmath>
#include <stdexcept>

namespace genericUI
{
	namespace
	{
		juce::Slider* findSlider(const Editor& _editor, const std::string& _name)
		{
			auto* slider = dynamic_cast<juce::Slider*>(_editor.findComponent(_name));
			if (!slider)
				throw std::runtime_error("Object named " + _name + " is not a slider");
			return slider;
		}
	}

	ControllerLink::ControllerLink(std::string _source, std::string _dest, std::string _condition)
		: m_sourceName(std::move(_source)), m_destName(std::move(_dest)), m_conditionName(std::move(_condition))
	{
	}

	ControllerLink::~ControllerLink()
	{
		if (m_source)
		{
			m_source->removeListener(this);
			m_source->removeComponentListener(this);
		}
	}

	void ControllerLink::create(const Editor& _editor)
	{
		auto* condition = dynamic_cast<juce::Button*>(_editor.findComponent(m_conditionName));
		auto* dest = findSlider(_editor, m_destName);
		auto* source = findSlider(_editor, m_sourceName);
		create(source, dest, condition);
	}

	void ControllerLink::create(juce::Slider* _source, juce::Slider* _dest, juce::Button* _condition)
	{
		// Leaves the previous source first, so create can be called again without the old slider
		// still driving this link.
		if (m_source)
		{
			m_source->removeListener(this);
			m_source->removeComponentListener(this);
		}

		m_source = _source;
		m_dest = _dest;
		m_condition = _condition;
		m_lastSourceValue = m_source ? m_source->getValue() : 0.0;

		if (m_source)
		{
			m_source->addListener(this);
			m_source->addComponentListener(this);
		}
	}

	void ControllerLink::sliderValueChanged(juce::Slider* _slider)
	{
		const double value = _slider->getValue();
		const double delta = value - m_lastSourceValue;
		// Updated before the early returns, so movement made while the condition is off is not
		// caught up in one jump later. With the source going from 10 to 12, a destination at 50
		// goes to 52.
		m_lastSourceValue = value;

		if (!m_sourceIsBeingDragged || std::abs(delta) < g_minDelta || !m_dest)
			return;
		if (m_condition && !m_condition->getToggleState())
			return;

		m_dest->setValue(m_dest->getValue() + delta, juce::sendNotificationAsync);
	}

	void ControllerLink::sliderDragStarted(juce::Slider* _slider)
	{
		m_lastSourceValue = _slider->getValue();
		m_sourceIsBeingDragged = true;
	}

	void ControllerLink::sliderDragEnded(juce::Slider*)
	{
		m_sourceIsBeingDragged = false;
	}

	void ControllerLink::componentBeingDeleted(juce::Component& _component)
	{
		// Keeps the destructor and a later create from calling into a deleted slider.
		if (&_component == m_source)
			m_source = nullptr;
	}
}
