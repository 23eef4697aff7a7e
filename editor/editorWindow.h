#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace jucePluginEditorLib
{
	class PluginEditorState;
	class Processor;

	// The window the host shows: seats the editor state's editor, which outlives it, and follows
	// skin changes while open.
	class EditorWindow : public juce::AudioProcessorEditor
	{
	public:
		EditorWindow(Processor& _processor, PluginEditorState& _state, juce::PropertiesFile& _config);
		~EditorWindow() override;

		void paint(juce::Graphics& _g) override;

	private:
		void setUiRoot(juce::Component* _component);

		PluginEditorState& m_state;
		juce::PropertiesFile& m_config;
	};
}
