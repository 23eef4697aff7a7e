/*
 * Keeps a knob parameter and the parameter picked by its target-select value equal in both
 * directions. A change of the select value runs bind() again; while bound, the knob's listener
 * writes into the target and the target's listener writes back, both marked Derived. If bind()
 * returns early, the knob is left unbound with its value unchanged.
 */
#include "plugin/softknob.h"

#include "plugin/controller.h"
#include "plugin/parameter.h"

namespace pluginLib
{
	SoftKnob::SoftKnob(const Controller& _controller, const uint8_t _part, const uint32_t _parameterIndex)
		: m_controller(_controller), m_part(_part)
	{
		m_knob = _controller.getParameter(_parameterIndex, _part);
		if (m_knob)
			m_targetSelect = _controller.getParameter(m_knob->getDescription().softKnobTargetSelect, _part);

		if (m_targetSelect)
			m_targetSelectListener.set(m_targetSelect->onValueChanged, [this](Parameter* const&) { bind(); });
		if (m_knob)
		{
			m_knobListener.set(m_knob->onValueChanged, [this](Parameter* const&)
			{
				if (m_target)
					m_target->setUnnormalizedValue(m_knob->getUnnormalizedValue(), Parameter::Origin::Derived);
			});
		}
		bind();
	}

	SoftKnob::~SoftKnob()
	{
		unbind();
		m_knobListener.reset();
		m_targetSelectListener.reset();
	}

	void SoftKnob::unbind()
	{
		m_targetListener.reset();
		m_target = nullptr;
		onBind(nullptr);
	}

	void SoftKnob::bind()
	{
		// The old target's listener has to go before the new lookup, so that a lookup that fails
		// leaves the knob following nothing.
		unbind();
		if (!m_knob || !m_targetSelect)
			return;

		const auto* list = m_controller.getParameterDescriptions().getValueList(m_knob->getDescription().softKnobTargetList);
		if (!list)
			return;
		const int selected = m_targetSelect->getUnnormalizedValue();
		if (selected < 0 || static_cast<size_t>(selected) >= list->texts.size())
			return;
		const auto& name = list->texts[static_cast<size_t>(selected)];
		if (name.empty())
			return;
		auto* target = m_controller.getParameter(name, m_part);
		if (!target)
			return;

		m_target = target;
		m_targetListener.set(target->onValueChanged, [this](Parameter* const&)
		{
			m_knob->setUnnormalizedValue(m_target->getUnnormalizedValue(), Parameter::Origin::Derived);
		});
		onBind(m_target);
		// The target wins when binding: a target at 90 pulls a knob at 20 up to 90, not the
		// reverse.
		m_knob->setUnnormalizedValue(m_target->getUnnormalizedValue(), Parameter::Origin::Derived);
	}
}
