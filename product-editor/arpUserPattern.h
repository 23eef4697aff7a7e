#pragma once

#include "plugin/listenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>

namespace pluginLib
{
	class Parameter;
}

namespace virus
{
	class Controller;
}

namespace genericVirusUI
{
	class VirusEditor;

	// The arpeggiator's user pattern: up to 32 bars, width by step length, height by velocity,
	// filled brighter where the step plays; follows the current part's parameters.
	class ArpUserPattern : public juce::Component
	{
	public:
		static constexpr size_t StepCount = 32;

		struct Binding
		{
			pluginLib::Parameter* parameter = nullptr;
			std::unique_ptr<pluginLib::ParameterListener<pluginLib::Parameter*>> listener;

			void reset()
			{
				listener.reset();
				parameter = nullptr;
			}
		};

		struct Step
		{
			Binding length;
			Binding velocity;
			Binding bitfield;
		};

		explicit ArpUserPattern(const VirusEditor& _editor);
		~ArpUserPattern() override;

		void onCurrentPartChanged();
		void paint(juce::Graphics& _g) override;

		const std::array<Step, StepCount>& getSteps() const { return m_steps; }
		const Binding& getPatternLength() const { return m_patternLength; }
		juce::Colour getColorActive() const { return m_colorActive; }
		juce::Colour getColorInactive() const { return m_colorInactive; }
		float getGradientStrength() const { return m_gradientStrength; }
		size_t getBoundParameterCount() const;

		// the colour at the bottom of a bar's gradient
		static juce::Colour darker(juce::Colour _colour, float _strength);

	private:
		Binding bindParameter(const std::string& _name);
		void bindParameters();
		void unbindParameters();
		void readStyle();

		virus::Controller& m_controller;
		std::array<Step, StepCount> m_steps;
		Binding m_patternLength;
		juce::Colour m_colorActive{0xddffffff};
		juce::Colour m_colorInactive{0x77aaaaaa};
		float m_gradientStrength = 0.0f;
	};
}
