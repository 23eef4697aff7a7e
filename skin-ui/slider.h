#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace genericUI
{
	// The skin's slider: Ctrl and the mouse wheel step the value by its interval, at least by 1.
	class Slider : public juce::Slider
	{
	public:
		Slider() = default;

		void mouseWheelMove(const juce::MouseEvent& _e, const juce::MouseWheelDetails& _wheel) override;
	};
}
