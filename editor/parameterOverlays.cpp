/*
 * Keeps the overlays in step with the parameter binding. A bind event creates the control's
 * overlay if there is none and gives it the parameter, and an unbind event takes the parameter
 * away again. Overlays are keyed by the control's address and stay in the map until this object is
 * destroyed.
 */
#include "editor/parameterOverlays.h"

#include "plugin/parameterBinding.h"

#include "skin-ui/editor.h"

namespace jucePluginEditorLib
{
	ParameterOverlays::ParameterOverlays(const genericUI::Editor& _editor, ImagePool& _imagePool, pluginLib::ParameterBinding& _binding)
		: m_editor(_editor)
		, m_imagePool(_imagePool)
		, m_binding(_binding)
	{
		m_onBindListenerId = m_binding.onBind.addListener([this](const pluginLib::ParameterBinding::BoundParameter& _b)
		{
			// Returns false for a control that was bound before; its existing overlay is then
			// reused.
			registerComponent(_b.component);
			if (auto* o = getOverlay(_b.component))
				o->setParameter(_b.param);
		});
		m_onUnbindListenerId = m_binding.onUnbind.addListener([this](const pluginLib::ParameterBinding::BoundParameter& _b)
		{
			// the overlay and its icons stay for the next binding
			if (auto* o = getOverlay(_b.component))
				o->setParameter(nullptr);
		});
	}

	ParameterOverlays::~ParameterOverlays()
	{
		// The callbacks hold this, so they must be gone before the overlays they look up.
		m_binding.onBind.removeListener(m_onBindListenerId);
		m_binding.onUnbind.removeListener(m_onUnbindListenerId);
		m_overlays.clear();
	}

	bool ParameterOverlays::registerComponent(juce::Component* _component)
	{
		if (!_component || m_overlays.find(_component) != m_overlays.end())
			return false;
		m_overlays.emplace(_component, std::make_unique<ParameterOverlay>(*this, _component));
		return true;
	}

	void ParameterOverlays::refreshAll() const
	{
		for (const auto& [component, overlay] : m_overlays)
			overlay->refresh();
	}

	ParameterOverlay* ParameterOverlays::getOverlay(const juce::Component* _component) const
	{
		const auto it = m_overlays.find(_component);
		return it != m_overlays.end() ? it->second.get() : nullptr;
	}

	const genericUI::UiObject* ParameterOverlays::getRootObject() const
	{
		return m_editor.getRootObject();
	}
}
