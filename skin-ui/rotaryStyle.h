#pragma once

#include "uiObjectStyle.h"

namespace genericUI
{
	// The skin slider: a knob drawn as one frame of a vertical strip of tiles, or a linear fader
	// whose thumb is the texture.
	class RotaryStyle : public UiObjectStyle
	{
	public:
		enum class Style
		{
			Rotary,
			LinearVertical,
			LinearHorizontal
		};

		using UiObjectStyle::UiObjectStyle;

		void apply(Editor& _editor, const UiObject& _object) override;

		Style getStyle() const { return m_style; }

		// The frame a knob at that position shows: (frames - 1) x position, halves to even
		static int frameIndex(int _frameCount, float _position);

		void drawRotarySlider(juce::Graphics& _g, int _x, int _y, int _width, int _height, float _sliderPosProportional, float _rotaryStartAngle, float _rotaryEndAngle, juce::Slider& _slider) override;
		void drawLinearSlider(juce::Graphics& _g, int _x, int _y, int _width, int _height, float _sliderPos, float _minSliderPos, float _maxSliderPos, juce::Slider::SliderStyle _style, juce::Slider& _slider) override;
		int getSliderThumbRadius(juce::Slider& _slider) override;

	private:
		Style m_style = Style::Rotary;
	};
}
