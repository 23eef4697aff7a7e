/*
 * Turns front panel states into LED values and lets a click switch the logo animation. A state
 * arrives through the controller's event, and its levels pass through levelToValue on their way to
 * the LEDs. The constructor also applies the controller's current state once, so the LEDs need not
 * wait for the first event. The skin may lack any of the components; the matching pointers then
 * stay null and are checked before use.
 */
#include "product-editor/leds.h"

#include "product-editor/virusEditor.h"

#include "editor/led.h"

#include <cmath>

namespace genericVirusUI
{
	namespace
	{
		constexpr const char* g_lfoNames[] = {"Lfo1LedOn", "Lfo2LedOn", "Lfo3LedOn"};
	}

	Leds::Leds(const VirusEditor& _editor, virus::VirusProcessor& _processor) : m_processor(_processor)
	{
		m_logoAnimationEnabled = m_processor.getConfig().getBoolValue(SettingLogoAnimation, true);

		auto& controller = m_processor.getVirusController();
		m_frontPanelListener.set(controller.evFrontpanelState, [this](const virusLib::FrontpanelState& _state) { onFrontPanelStateChanged(_state); });

		for (size_t i = 0; i < m_lfos.size(); ++i)
		{
			if (auto* c = _editor.findComponent(g_lfoNames[i], false))
				m_lfos[i] = std::make_unique<jucePluginEditorLib::Led>(c);
		}

		m_logoLight = _editor.findComponent("logolight", false);
		if (m_logoLight)
		{
			m_logoLed = std::make_unique<jucePluginEditorLib::Led>(m_logoLight);
			m_logoMouseListener = std::make_unique<LogoMouseListener>(*this);
			m_logoLight->addMouseListener(m_logoMouseListener.get(), false);
			m_logoLight->setInterceptsMouseClicks(true, true);

			// The logo is looked up only when the light exists, because it shares the listener
			// created for the light.
			m_logo = _editor.findComponent("logo", false);
			if (m_logo)
			{
				m_logo->addMouseListener(m_logoMouseListener.get(), false);
				m_logo->setInterceptsMouseClicks(true, true);
			}
		}

		onFrontPanelStateChanged(controller.getFrontpanelState());
	}

	Leds::~Leds()
	{
		for (auto& led : m_lfos)
			led.reset();
		// JUCE components keep a raw pointer to their mouse listener, so it is removed from both
		// before it is destroyed. The components must still exist at this point.
		if (m_logo)
			m_logo->removeMouseListener(m_logoMouseListener.get());
		if (m_logoLight)
			m_logoLight->removeMouseListener(m_logoMouseListener.get());
		m_logoMouseListener.reset();
		m_frontPanelListener.reset();
		m_logoLed.reset();
	}

	float Leds::levelToValue(const float _level)
	{
		if (std::isnan(_level))
			return _level;
		// Inverts and bends the level: 0 gives 1, 0.5 gives about 0.87 and 1 gives 0.
		return std::pow(1.0f - juce::jlimit(0.0f, 1.0f, _level), 0.2f);
	}

	void Leds::onFrontPanelStateChanged(const virusLib::FrontpanelState& _state) const
	{
		// a NaN level leaves its LED as it is (the LED ignores NaN)
		for (size_t i = 0; i < m_lfos.size(); ++i)
		{
			if (m_lfos[i])
				m_lfos[i]->setValue(levelToValue(_state.m_lfoLevels[i]));
		}

		if (!m_logoLed)
			return;
		if (!m_logoAnimationEnabled)
		{
			m_logoLed->setValue(0.0f);
			return;
		}
		const auto* rom = m_processor.getSelectedRom();
		const bool ruro = rom && rom->getModel() == virusLib::DeviceModel::Ruro;
		m_logoLed->setValue(levelToValue(ruro ? _state.m_logoLevelSnow : _state.m_logoLevel));
	}

	void Leds::toggleLogoAnimation()
	{
		// Only the flag and the setting change here; the logo LED follows with the next front
		// panel state.
		m_logoAnimationEnabled = !m_logoAnimationEnabled;
		auto& config = m_processor.getConfig();
		config.setValue(SettingLogoAnimation, m_logoAnimationEnabled);
		const juce::ScopedLock lock(config.getLock());
		config.saveIfNeeded();
	}

	void Leds::LogoMouseListener::mouseDown(const juce::MouseEvent& _e)
	{
		// the right button belongs to the context menu
		if (_e.mods.isRightButtonDown())
			return;
		m_leds.toggleLogoAnimation();
	}
}
