/*
 * Wraps a JUCE button class given as the template argument and filters its mouse and focus events
 * before they reach it. Press and release go to the owner's callback first, then through the right
 * button check, and only then to the base class; a drag has no callback. The hit test narrows the
 * area the base class accepts.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace genericUI
{
	// A skin button: the right mouse button neither presses, drags, releases nor highlights it
	// (its owner sees right clicks through the press and release handlers), and its clickable area
	// may lie inside its bounds.
	template<typename T> class Button : public T
	{
	public:
		using Callback = std::function<bool(const juce::MouseEvent&)>;

		template<typename... TArgs> explicit Button(TArgs&&... _args) : T(std::forward<TArgs>(_args)...) {}

		// Returning true from either callback ends the handling there, so the base class does not
		// see that press or release.
		void setOnDown(Callback _callback) { m_onDown = std::move(_callback); }
		void setOnUp(Callback _callback) { m_onUp = std::move(_callback); }
		const Callback& getOnDown() const { return m_onDown; }
		const Callback& getOnUp() const { return m_onUp; }

		void setAllowRightClick(const bool _allow) { m_allowRightClick = _allow; }
		bool getAllowRightClick() const { return m_allowRightClick; }

		// Each inset is a distance from its own edge, and a positive value moves that edge
		// inwards.
		void setHitAreaInsets(const int _left, const int _top, const int _right, const int _bottom)
		{
			m_hitAreaLeft = _left;
			m_hitAreaTop = _top;
			m_hitAreaRight = _right;
			m_hitAreaBottom = _bottom;
		}
		int getHitAreaLeft() const { return m_hitAreaLeft; }
		int getHitAreaTop() const { return m_hitAreaTop; }
		int getHitAreaRight() const { return m_hitAreaRight; }
		int getHitAreaBottom() const { return m_hitAreaBottom; }

		void mouseDown(const juce::MouseEvent& _e) override
		{
			if (m_onDown && m_onDown(_e))
				return;
			if (ignoresRightButton(_e))
				return;
			T::mouseDown(_e);
		}

		void mouseDrag(const juce::MouseEvent& _e) override
		{
			if (ignoresRightButton(_e))
				return;
			T::mouseDrag(_e);
		}

		void mouseUp(const juce::MouseEvent& _e) override
		{
			if (m_onUp && m_onUp(_e))
				return;
			if (ignoresRightButton(_e))
				return;
			T::mouseUp(_e);
		}

		bool hitTest(const int _x, const int _y) override
		{
			if (!T::hitTest(_x, _y))
				return false;
			// In 64 bits: insets come from the skin and may be near the int range
			const long long x = _x, y = _y;
			// Both ends are included: with a width of 100, a left inset of 5 and a right inset of
			// 10, x from 5 to 90 hits.
			return m_hitAreaLeft <= x && m_hitAreaTop <= y &&
				x <= static_cast<long long>(this->getWidth()) - m_hitAreaRight &&
				y <= static_cast<long long>(this->getHeight()) - m_hitAreaBottom;
		}

		void focusGained(const juce::Component::FocusChangeType _cause) override
		{
			// No mouse event is passed in here, so the button state comes from the current
			// modifiers. Focus gained in other ways, such as by keyboard, still reaches the base
			// class.
			if (!m_allowRightClick && _cause == juce::Component::focusChangedByMouseClick && juce::ModifierKeys::currentModifiers.isRightButtonDown())
				return;
			T::focusGained(_cause);
		}

	private:
		bool ignoresRightButton(const juce::MouseEvent& _e) const
		{
			return !m_allowRightClick && _e.mods.isRightButtonDown();
		}

		Callback m_onDown;
		Callback m_onUp;
		bool m_allowRightClick = false;
		int m_hitAreaLeft = 0;
		int m_hitAreaTop = 0;
		int m_hitAreaRight = 0;
		int m_hitAreaBottom = 0;
	};
}
