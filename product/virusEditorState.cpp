/*
 * Builds the editor for a skin and fills in the product's part of the context menus. The processor
 * holds the settings shown here: the menus are made from its current values and a click calls one
 * of its setters, so this class keeps no copy that could go stale. The clock and sample rate
 * entries also depend on a working device, which hasDevice decides for both.
 */
#include "product/virusEditorState.h"

#include "product/resources.h"
#include "product/virusProcessor.h"

#include "editor/editor.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace virus
{
	VirusEditorState::VirusEditorState(VirusProcessor& _processor, pluginLib::Controller& _controller)
		: PluginEditorState(_processor, _controller, virus::getIncludedSkins())
		, m_virusProcessor(_processor)
	{
		// Skin loading waits for the constructor body: from here on m_virusProcessor is bound and
		// virtual calls reach this class's createEditor, neither of which holds while the base
		// constructor runs.
		loadDefaultSkin();
	}

	genericUI::Editor* VirusEditorState::createEditor(const Skin& _skin)
	{
		return genericVirusUI::createVirusEditor(getParameterBinding(), m_virusProcessor, _skin.jsonFilename, _skin.folder);
	}

	void VirusEditorState::initContextMenu(juce::PopupMenu& _menu)
	{
		juce::PopupMenu gain;
		const auto current = m_virusProcessor.getOutputGain();
		for (const auto& e : GainEntries)
		{
			// Copied into the handler, which runs after the loop is over. The tick needs an exact
			// match, so a gain outside the table, say 0.7, leaves all entries unticked.
			const auto factor = e.factor;
			gain.addItem(e.label, true, current == factor, [this, factor] { m_virusProcessor.setOutputGain(factor); });
		}
		_menu.addSubMenu("Output Gain", gain);
		genericVirusUI::addVirusEditorMenuEntries(getEditor(), _menu);
	}

	bool VirusEditorState::initAdvancedContextMenu(juce::PopupMenu& _menu, const bool _enabled)
	{
		// a device that failed to start (the stand-in without firmware) counts as none
		const bool device = hasDevice();
		const auto percent = device ? m_virusProcessor.getDevice()->getDspClockPercent() : m_virusProcessor.getDspClockPercent();
		const uint64_t clockHz = device ? m_virusProcessor.getDspClockHz() : 0;

		juce::PopupMenu clock;
		for (const auto p : ClockPercents)
		{
			clock.addItem(clockLabel(p, clockHz), _enabled, p == percent, [this, p]
			{
				// Checked again at the click, because the device may have changed since the menu
				// was built.
				if (hasDevice())
					m_virusProcessor.setDspClockPercent(p);	// stored only when the device takes it
			});
		}
		_menu.addSubMenu("DSP Clock", clock);

		// A single rate would leave nothing to choose.
		if (device && m_virusProcessor.getSupportedDeviceSamplerates().size() >= 2)
			_menu.addSubMenu("Device Samplerate", createSamplerateMenu(_enabled));
		return true;
	}

	juce::PopupMenu VirusEditorState::createSamplerateMenu(const bool _enabled) const
	{
		const auto supported = m_virusProcessor.getSupportedDeviceSamplerates();
		const auto preferred = m_virusProcessor.getDevicePreferredSamplerates();
		const auto chosen = m_virusProcessor.getPreferredDeviceSamplerate();
		// The handlers outlive this call, so they refer to the processor itself and take the rate
		// by value.
		auto& processor = m_virusProcessor;

		juce::PopupMenu menu;
		menu.addItem("Automatic (Match with host)", true, chosen == 0.0f, [&processor] { processor.setPreferredDeviceSamplerate(0.0f); });

		auto addRates = [&](const char* _header, const bool _official)
		{
			menu.addSeparator();
			menu.addSectionHeader(_header);
			for (const auto rate : supported)
			{
				const bool isPreferred = std::find(preferred.begin(), preferred.end(), rate) != preferred.end();
				// One pass per section: a rate is listed only under the header that matches its
				// place in the preferred list.
				if (isPreferred != _official)
					continue;
				menu.addItem(samplerateLabel(rate), _enabled, std::fabs(rate - chosen) < 1.0f, [&processor, rate] { processor.setPreferredDeviceSamplerate(rate); });
			}
		};
		addRates("Official, used automatically", true);
		addRates("Undocumented, use with care", false);
		return menu;
	}

	bool VirusEditorState::hasDevice() const
	{
		const auto* device = m_virusProcessor.getDevice();
		return device && device->isValid();
	}

	juce::String VirusEditorState::clockLabel(const uint32_t _percent, const uint64_t _clockHz)
	{
		// 64 bits: 200 % of a 144 MHz clock is beyond 32 bits before the division
		const uint64_t mhz = static_cast<uint64_t>(_percent) * _clockHz / 100000000ull;
		auto label = juce::String(_percent) + "% (" + juce::String(static_cast<juce::int64>(mhz)) + " MHz)";
		if (_percent == 100)
			label += " (Default)";
		return label;
	}

	juce::String VirusEditorState::samplerateLabel(const float _samplerate)
	{
		return juce::String(static_cast<juce::int64>(std::floor(_samplerate + 0.5f))) + " Hz";
	}
}
