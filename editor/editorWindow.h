#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace jucePluginEditorLib
{
	class PluginEditorState;

	// The window the host opens: seats the editor state's editor (which outlives it) scaled by the
	// user's GUI scale, keeps that scale in the settings, and sends unclaimed right clicks to the menu.
	class EditorWindow : public juce::AudioProcessorEditor
	{
	public:
		// Window sides stay in what a screen can show: the image JUCE paints a window into must
		// stay well inside what its int arithmetic can address (32767 a side overflowed it)
		static constexpr int MaxSide = 16384;

		EditorWindow(juce::AudioProcessor& _processor, PluginEditorState& _state, juce::PropertiesFile& _config);
		~EditorWindow() override;

		void mouseDown(const juce::MouseEvent& _event) override;
		void paint(juce::Graphics&) override {}
		void resized() override;

		void setEditor(juce::Component* _component);
		void setGuiScale(juce::Component* _component, float _percent);

		// A right click on this component opens a menu (buttons, text fields, the patch manager,
		// tree views and file browsers keep theirs)
		static bool opensMenu(const juce::Component* _clicked);

		const juce::ComponentBoundsConstrainer& getSizeConstrainer() const { return m_sizeConstrainer; }

	private:
		bool hasUsableEditor() const;
		float readScalePercent() const;
		void storeScale(double _percent);

		PluginEditorState& m_state;
		juce::PropertiesFile& m_config;
		juce::ComponentBoundsConstrainer m_sizeConstrainer;
	};
}
