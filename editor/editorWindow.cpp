#include "editor/editorWindow.h"

#include "editor/pluginEditorState.h"
#include "editor/processor.h"

namespace jucePluginEditorLib
{
	EditorWindow::EditorWindow(Processor& _processor, PluginEditorState& _state, juce::PropertiesFile& _config)
		: juce::AudioProcessorEditor(_processor)
		, m_state(_state)
		, m_config(_config)
	{
		m_state.evSkinLoaded = [this](juce::Component* _component) { setUiRoot(_component); };
		setUiRoot(m_state.getUiRoot());
	}

	EditorWindow::~EditorWindow()
	{
		m_state.evSkinLoaded = [](juce::Component*) {};
		m_state.evSetGuiScale = [](int) {};
		// the editor outlives this window
		if (auto* root = m_state.getUiRoot(); root && root->getParentComponent() == this)
			removeChildComponent(root);
	}

	void EditorWindow::paint(juce::Graphics& _g)
	{
		_g.fillAll(juce::Colours::black);
	}

	void EditorWindow::setUiRoot(juce::Component* _component)
	{
		if (!_component)
		{
			// a window without a loadable skin stays empty but usable
			setSize(std::max(getWidth(), 320), std::max(getHeight(), 240));
			return;
		}
		addAndMakeVisible(_component);
		setSize(_component->getWidth(), _component->getHeight());
	}
}
