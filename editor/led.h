#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace jucePluginEditorLib
{
	// A skin component as a lamp: a value from 0 to 1 becomes its opacity, and an optional inverse
	// target (an unlit image under a lit one) gets the opposite. The value is pushed, or polled from
	// a source while one is set.
	class Led : public juce::Timer
	{
	public:
		using SourceCallback = std::function<float()>;

		explicit Led(juce::Component* _target);
		~Led() override;

		Led(const Led&) = delete;
		Led& operator=(const Led&) = delete;

		void setValue(float _value);
		float getValue() const { return m_value; }

		// None unless the owner sets one
		void setInvTarget(juce::Component* _invTarget) { m_invTarget = _invTarget; }
		juce::Component* getInvTarget() const { return m_invTarget; }

		// Polls the source at that interval; an empty source stops polling
		void setSourceCallback(SourceCallback _source, int _intervalMs);

		void timerCallback() override;

		// the alpha byte for a value: 0..1 scaled to 0..255, a half rounding to the even neighbour
		static uint8_t alphaByte(float _value);

	private:
		static void applyAlpha(juce::Component& _component, float _value);

		juce::Component* const m_target;
		juce::Component* m_invTarget = nullptr;
		float m_value = -1.0f;
		SourceCallback m_source;
	};
}
