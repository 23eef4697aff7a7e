#pragma once

#include "product/virusController.h"

#include "plugin/listenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <cstdint>
#include <vector>

namespace genericUI
{
	template<typename T> class Button;
}

namespace genericVirusUI
{
	class PartButton;
	class VirusEditor;

	// The strip of per-part controls: select, preset name, previous and next, volume, pan and the
	// activity LED, kept in step with single or multi mode.
	class Parts : public juce::Timer
	{
	public:
		static constexpr int ActivityPeriodMs = 50;
		static constexpr size_t MaxParts = 16;

		// shows a menu; asynchronous by default, replaced by tests
		using MenuPresenter = std::function<void(juce::PopupMenu&&)>;

		explicit Parts(VirusEditor& _editor);
		~Parts() override;

		void refreshParts();
		void updateSelectedPart() const;
		void updateSingleOrMultiMode();

		void selectPrevPreset(uint8_t _part);
		void selectNextPreset(uint8_t _part);
		// the menu of the part's MIDI channel; false when none opens
		bool selectPartMidiChannel(uint8_t _part);
		// the menu selectPartMidiChannel opens; empty when there is none
		juce::PopupMenu createMidiChannelMenu(uint8_t _part);

		void timerCallback() override;
		void setMenuPresenter(MenuPresenter _presenter) { m_showMenu = std::move(_presenter); }

		// the parts the mode offers: 1 in single mode, 4 (Ruro) or 16 in multi mode
		uint32_t getOfferedPartCount() const;

		const std::vector<genericUI::Button<juce::DrawableButton>*>& getPartSelect() const { return m_partSelect; }
		const std::vector<juce::Button*>& getPresetPrev() const { return m_presetPrev; }
		const std::vector<juce::Button*>& getPresetNext() const { return m_presetNext; }
		const std::vector<juce::Slider*>& getPartVolume() const { return m_partVolume; }
		const std::vector<juce::Slider*>& getPartPan() const { return m_partPan; }
		const std::vector<juce::Component*>& getPartActive() const { return m_partActive; }
		const std::vector<PartButton*>& getPresetNames() const { return m_presetNames; }
		const std::array<bool, MaxParts>& getPartActivity() const { return m_partActivity; }

	private:
		void selectPreset(uint8_t _part, int _offset, size_t _buttonCount);
		void bindVolume(size_t _part, const char* _parameterName) const;
		void onFrontPanelState(const virusLib::FrontpanelState& _state);

		VirusEditor& m_editor;
		std::vector<genericUI::Button<juce::DrawableButton>*> m_partSelect;
		std::vector<juce::Button*> m_presetPrev;
		std::vector<juce::Button*> m_presetNext;
		std::vector<juce::Slider*> m_partVolume;
		std::vector<juce::Slider*> m_partPan;
		std::vector<juce::Component*> m_partActive;
		std::vector<PartButton*> m_presetNames;
		std::array<bool, MaxParts> m_partActivity{};
		pluginLib::ParameterListener<virusLib::FrontpanelState> m_frontPanelListener;
		MenuPresenter m_showMenu;
	};
}
