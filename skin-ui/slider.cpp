/*
 * Steps the value by a fixed amount per wheel event while the command modifier is held; other
 * wheel events go to JUCE's own handling.
 */
#include "slider.h"

#include <cmath>

namespace genericUI
{
	void Slider::mouseWheelMove(const juce::MouseEvent& _e, const juce::MouseWheelDetails& _wheel)
	{
		if (!_e.mods.isCommandDown() || !isEnabled())
		{
			juce::Slider::mouseWheelMove(_e, _wheel);
			return;
		}

		const auto range = getRange();
		if (range.getEnd() <= range.getStart())
			return;

		// The axis that moved further gives the direction.
		float delta = std::abs(_wheel.deltaX) > std::abs(_wheel.deltaY) ? -_wheel.deltaX : _wheel.deltaY;
		if (_wheel.isReversed)
			delta = -delta;

		const double step = std::max(getInterval(), 1.0);
		setValue(getValue() + (delta > 0 ? step : -step), juce::sendNotificationAsync);
	}
}
