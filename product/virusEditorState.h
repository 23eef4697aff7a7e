#pragma once

#include "editor/pluginEditorState.h"

#include "plugin/parameterBinding.h"

#include <cstdint>
#include <string>

namespace pluginLib
{
	class Controller;
}

namespace virus
{
	class VirusProcessor;
}

namespace genericVirusUI
{
	// The product editor's library makes the editor and adds its menu entries
	genericUI::Editor* createVirusEditor(pluginLib::ParameterBinding& _binding, virus::VirusProcessor& _processor, const std::string& _jsonFilename, const std::string& _skinFolder);
	void addVirusEditorMenuEntries(genericUI::Editor* _editor, juce::PopupMenu& _menu);
}

namespace virus
{
	// The product's editor state: the built-in skin list, the editor for a skin, and the product's
	// entries of the main menu (output gain, DSP clock, device sample rate)
	class VirusEditorState : public jucePluginEditorLib::PluginEditorState
	{
	public:
		struct GainEntry
		{
			const char* label;
			float factor;
		};
		static constexpr GainEntry GainEntries[] = {{"-12 dB", 0.25f}, {"-6 dB", 0.5f}, {"0 dB (default)", 1.0f}, {"+6 dB", 2.0f}, {"+12 dB", 4.0f}};
		static constexpr uint32_t ClockPercents[] = {50, 75, 100, 125, 150, 200};

		VirusEditorState(VirusProcessor& _processor, pluginLib::Controller& _controller);

		void initContextMenu(juce::PopupMenu& _menu) override;
		bool initAdvancedContextMenu(juce::PopupMenu& _menu, bool _enabled) override;
		genericUI::Editor* createEditor(const Skin& _skin) override;

		// "<percent>% (<clock at that percent in whole MHz> MHz)", and " (Default)" for 100
		static juce::String clockLabel(uint32_t _percent, uint64_t _clockHz);
		// the rate rounded half up, then " Hz"
		static juce::String samplerateLabel(float _samplerate);

	private:
		juce::PopupMenu createSamplerateMenu(bool _enabled) const;
		bool hasDevice() const;

		VirusProcessor& m_virusProcessor;
	};
}
