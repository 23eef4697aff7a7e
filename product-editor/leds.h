#pragma once

#include "product/virusController.h"

#include "plugin/listenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace jucePluginEditorLib
{
	class Led;
}

namespace genericVirusUI
{
	class VirusEditor;

	// The front panel's LFO LEDs and glowing logo, from the levels the firmware reports; a click
	// on the logo switches its animation, kept in the settings.
	class Leds
	{
	public:
		static constexpr const char* SettingLogoAnimation = "logoAnimation";

		Leds(const VirusEditor& _editor, virus::VirusProcessor& _processor);
		~Leds();

		Leds(const Leds&) = delete;
		Leds& operator=(const Leds&) = delete;

		void onFrontPanelStateChanged(const virusLib::FrontpanelState& _state) const;
		void toggleLogoAnimation();

		bool isLogoAnimationEnabled() const { return m_logoAnimationEnabled; }
		bool supportsLogoAnimation() const { return m_logoLed != nullptr; }

		jucePluginEditorLib::Led* getLfoLed(const size_t _index) const { return m_lfos[_index].get(); }
		jucePluginEditorLib::Led* getLogoLed() const { return m_logoLed.get(); }
		juce::MouseListener* getLogoMouseListener() const { return m_logoMouseListener.get(); }

		// a level as the LED's opacity: (1 - level clamped to 0..1) ^ 0.2; NaN stays NaN
		static float levelToValue(float _level);

	private:
		class LogoMouseListener : public juce::MouseListener
		{
		public:
			explicit LogoMouseListener(Leds& _leds) : m_leds(_leds) {}
			void mouseDown(const juce::MouseEvent& _e) override;
		private:
			Leds& m_leds;
		};

		virus::VirusProcessor& m_processor;
		bool m_logoAnimationEnabled = true;
		std::array<std::unique_ptr<jucePluginEditorLib::Led>, 3> m_lfos;
		std::unique_ptr<jucePluginEditorLib::Led> m_logoLed;
		juce::Component* m_logo = nullptr;
		juce::Component* m_logoLight = nullptr;
		std::unique_ptr<LogoMouseListener> m_logoMouseListener;
		pluginLib::ParameterListener<virusLib::FrontpanelState> m_frontPanelListener;
	};
}
