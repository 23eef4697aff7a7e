#pragma once

#include "plugin/listenerList.h"

#include <cstdint>

namespace pluginLib
{
	class Controller;
	class Parameter;

	// A knob that forwards its value to the parameter that its target-select parameter names, and
	// follows that parameter back.
	class SoftKnob
	{
	public:
		SoftKnob(const Controller& _controller, uint8_t _part, uint32_t _parameterIndex);
		~SoftKnob();

		SoftKnob(const SoftKnob&) = delete;
		SoftKnob& operator=(const SoftKnob&) = delete;

		// the new target when the knob binds, null when it unbinds
		ListenerList<Parameter*> onBind;

		Parameter* getParameter() const { return m_knob; }
		Parameter* getTargetSelect() const { return m_targetSelect; }
		Parameter* getTargetParameter() const { return m_target; }
		bool isBound() const { return m_target != nullptr; }

		void unbind();

	private:
		void bind();

		const Controller& m_controller;
		const uint8_t m_part;
		Parameter* m_knob = nullptr;
		Parameter* m_targetSelect = nullptr;
		Parameter* m_target = nullptr;
		ParameterListener<Parameter*> m_knobListener;
		ParameterListener<Parameter*> m_targetSelectListener;
		ParameterListener<Parameter*> m_targetListener;
	};
}
