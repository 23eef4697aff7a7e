/*
 * Draws a skin's sliders from one texture: a rotary slider shows the tile of a vertical strip that
 * matches its position, a linear one uses the whole texture as its thumb. apply() settles the
 * style from the object's property, while the draw calls work from the texture and tile size.
 * Linear drawing centres the thumb on the slider position, and the radius given to JUCE is half
 * the texture along that same axis.
 */
#include "rotaryStyle.h"

#include "uiObject.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace genericUI
{
	void RotaryStyle::apply(Editor& _editor, const UiObject& _object)
	{
		UiObjectStyle::apply(_editor, _object);

		const auto style = _object.getProperty("style", "Rotary");

		// The names match by exact case: "linearVertical" ends in the exception.
		if (style == "Rotary")
			m_style = Style::Rotary;
		else if (style == "LinearVertical")
			m_style = Style::LinearVertical;
		else if (style == "LinearHorizontal")
			m_style = Style::LinearHorizontal;
		else
			throw std::runtime_error("Unknown slider style type " + style);
	}

	int RotaryStyle::frameIndex(const int _frameCount, const float _position)
	{
		// With 6 frames position 0.5 gives 2.5 and so frame 2, with 8 it gives 3.5 and so frame 4.
		const float frame = std::nearbyint(static_cast<float>(_frameCount - 1) * _position);
		// An empty slider range gives no position
		if (!std::isfinite(frame))
			return 0;
		// The bound is the largest float below 2^31, so the cast stays in the int range.
		return static_cast<int>(std::clamp(frame, -2147483520.0f, 2147483520.0f));
	}

	void RotaryStyle::drawRotarySlider(juce::Graphics& _g, const int _x, const int _y, const int _width, const int _height, const float _sliderPosProportional, float, float, juce::Slider&)
	{
		if (!m_texture || !hasUsableTileSize())
			return;

		const int frameCount = m_texture->getHeight() / m_tileSizeY;
		const int frame = frameIndex(frameCount, _sliderPosProportional);

		auto t = juce::AffineTransform::translation(static_cast<float>(_x), static_cast<float>(_y) - static_cast<float>(frame) * static_cast<float>(m_tileSizeY));
		// Scaling comes after the translation so that the frame offset grows along: frame 3 of 10
		// px tiles drawn 20 px high moves from -30 to -60.
		if (_width != m_tileSizeX || _height != m_tileSizeY)
			t = t.scaled(static_cast<float>(_width) / static_cast<float>(m_tileSizeX), static_cast<float>(_height) / static_cast<float>(m_tileSizeY));

		m_texture->draw(_g, 1.0f, t);
	}

	void RotaryStyle::drawLinearSlider(juce::Graphics& _g, const int _x, const int _y, int, int, const float _sliderPos, float, float, const juce::Slider::SliderStyle _style, juce::Slider& _slider)
	{
		if (!m_texture || !_slider.isEnabled())
			return;

		const float w = static_cast<float>(m_texture->getWidth());
		const float h = static_cast<float>(m_texture->getHeight());

		if (_style == juce::Slider::LinearHorizontal)
			m_texture->draw(_g, 1.0f, juce::AffineTransform::translation(_sliderPos - w * 0.5f, static_cast<float>(_y)));
		else if (_style == juce::Slider::LinearVertical)
			m_texture->draw(_g, 1.0f, juce::AffineTransform::translation(static_cast<float>(_x), _sliderPos - h * 0.5f));
	}

	int RotaryStyle::getSliderThumbRadius(juce::Slider& _slider)
	{
		if (m_texture)
		{
			if (_slider.getSliderStyle() == juce::Slider::LinearHorizontal)
				return m_texture->getWidth() / 2;
			if (_slider.getSliderStyle() == juce::Slider::LinearVertical)
				return m_texture->getHeight() / 2;
		}
		return juce::LookAndFeel_V4::getSliderThumbRadius(_slider);
	}
}
