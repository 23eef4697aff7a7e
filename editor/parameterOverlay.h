/*
 * Declares the pair of state icons kept over one control. The object owns the icons but neither
 * the control nor the parameter: the control must exist as long as refresh can run, and a
 * parameter until setParameter replaces it.
 */
#pragma once

#include "plugin/listenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace pluginLib
{
	class Parameter;
}

namespace jucePluginEditorLib
{
	class ParameterOverlays;

	// The lock and link icons over one bound control, following its parameter's lock and link state
	class ParameterOverlay
	{
	public:
		enum Index
		{
			Lock = 0,
			Link = 1,
		};

		struct OverlayConfig
		{
			uint32_t color = 0xffffffff;
			float scale = 0.2f;
			float posX = 0.0f;
			float posY = 0.0f;
		};

		ParameterOverlay(ParameterOverlays& _overlays, juce::Component* _component);
		~ParameterOverlay();

		ParameterOverlay(const ParameterOverlay&) = delete;
		ParameterOverlay& operator=(const ParameterOverlay&) = delete;

		void setParameter(pluginLib::Parameter* _parameter);
		pluginLib::Parameter* getParameter() const { return m_parameter; }
		void refresh();
		void updateOverlay(int _index, bool _visible, float _opacity);
		OverlayConfig getOverlayConfig() const;

		juce::DrawableImage* getImage(const int _index) const { return m_images[static_cast<size_t>(_index)].get(); }

	private:
		void removeListeners();

		ParameterOverlays& m_overlays;
		juce::Component* const m_component;
		pluginLib::Parameter* m_parameter = nullptr;
		// All bits set means that no listener is registered; removeListeners tests for this value
		// and restores it.
		uint64_t m_lockListenerId = ~0ull;
		uint64_t m_linkListenerId = ~0ull;
		// Addressed by Index; an entry stays null until its icon is first shown.
		std::array<std::unique_ptr<juce::DrawableImage>, 2> m_images;
	};
}
