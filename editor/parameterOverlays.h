#pragma once

#include "editor/parameterOverlay.h"

#include <cstdint>
#include <map>
#include <memory>

namespace genericUI
{
	class Editor;
	class UiObject;
}

namespace pluginLib
{
	class ParameterBinding;
}

namespace jucePluginEditorLib
{
	class ImagePool;

	// One ParameterOverlay per control that was ever bound; follows the binding's bind and unbind
	// events. The editor owns it and its image pool and calls refreshAll when it is seated.
	class ParameterOverlays
	{
	public:
		ParameterOverlays(const genericUI::Editor& _editor, ImagePool& _imagePool, pluginLib::ParameterBinding& _binding);
		~ParameterOverlays();

		ParameterOverlays(const ParameterOverlays&) = delete;
		ParameterOverlays& operator=(const ParameterOverlays&) = delete;

		bool registerComponent(juce::Component* _component);
		void refreshAll() const;

		ParameterOverlay* getOverlay(const juce::Component* _component) const;
		const genericUI::UiObject* getRootObject() const;
		ImagePool& getImagePool() const { return m_imagePool; }

	private:
		const genericUI::Editor& m_editor;
		ImagePool& m_imagePool;
		pluginLib::ParameterBinding& m_binding;
		std::map<const juce::Component*, std::unique_ptr<ParameterOverlay>> m_overlays;
		uint64_t m_onBindListenerId;
		uint64_t m_onUnbindListenerId;
	};
}
