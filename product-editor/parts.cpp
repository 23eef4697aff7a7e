/*
 * Wires the skin's per-part controls to the controller and keeps them in step with the current
 * part and with single or multi mode. Controls are matched by position: entry i of a list serves
 * part i, and a list may be shorter than that of the select buttons. The constructor sets up
 * clicks and sliders first and then calls refreshParts, which rebinds the volume of part 0 for the
 * current mode. MIDI activity takes two steps: the front panel listener collects it in
 * m_partActivity, and the timer shows and clears it.
 */
#include "product-editor/parts.h"

#include "product-editor/partButton.h"
#include "product-editor/patchManager.h"
#include "product-editor/virusEditor.h"

#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"

#include "skin-ui/button.h"

#include "base/logging.h"

namespace genericVirusUI
{
	namespace
	{
		// An index past the end gives nullptr, so a skin may offer fewer of one control than it
		// has select buttons.
		template<typename T> T* at(const std::vector<T*>& _list, const size_t _index)
		{
			return _index < _list.size() ? _list[_index] : nullptr;
		}
	}

	Parts::Parts(VirusEditor& _editor) : m_editor(_editor), m_showMenu([](juce::PopupMenu&& _menu) { _menu.showMenuAsync(juce::PopupMenu::Options()); })
	{
		m_partSelect = _editor.findComponentsT<genericUI::Button<juce::DrawableButton>>("SelectPart");
		m_presetPrev = _editor.findComponentsT<juce::Button>("PresetPrev");
		m_presetNext = _editor.findComponentsT<juce::Button>("PresetNext");
		m_partVolume = _editor.findComponentsT<juce::Slider>("PartVolume");
		m_partPan = _editor.findComponentsT<juce::Slider>("PartPan");
		m_partActive = _editor.findComponents("PartActive");
		m_presetNames = _editor.findComponentsT<PartButton>("PresetName");

		if (m_partSelect.size() > MaxParts)
		{
			// parts end at 15: further buttons would select parts that do not exist
			LOG("The skin has " << m_partSelect.size() << " SelectPart buttons, only the first " << MaxParts << " select parts");
			m_partSelect.resize(MaxParts);
		}

		auto& binding = _editor.getParameterBinding();
		const int volumeIndex = _editor.getParameterIndexByName("Part Volume");
		const int panIndex = _editor.getParameterIndexByName("Panorama");

		for (size_t i = 0; i < m_partSelect.size(); ++i)
		{
			const auto part = static_cast<uint8_t>(i);
			auto* select = m_partSelect[i];
			select->onClick = [this, part] { m_editor.setPart(part); };
			// The right button asks for the MIDI channel menu. The result is true even when no
			// menu opens, as for parts above 0 in single mode.
			select->setOnDown([this, part](const juce::MouseEvent& _e)
			{
				if (!_e.mods.isRightButtonDown())
					return false;
				selectPartMidiChannel(part);
				return true;
			});

			if (auto* b = at(m_presetPrev, i))
				b->onClick = [this, part] { selectPrevPreset(part); };
			if (auto* b = at(m_presetNext, i))
				b->onClick = [this, part] { selectNextPreset(part); };
			if (auto* b = at(m_presetNames, i))
				b->setPart(part);

			const auto bindSlider = [&](juce::Slider* _slider, const int _index)
			{
				if (!_slider)
					return;
				// A control can hold several binds, so unbind is repeated until it finds nothing
				// more to remove.
				while (binding.unbind(_slider)) {}
				if (_index >= 0)
					binding.bind(*_slider, static_cast<uint32_t>(_index), part);
				// The index is stored even when it is negative and the slider was left unbound.
				_slider->getProperties().set("parameter", _index);
				_slider->getProperties().set("part", static_cast<int>(part));
			};
			bindSlider(at(m_partVolume, i), volumeIndex);
			bindSlider(at(m_partPan, i), panIndex);
		}

		// This has to follow the loop above, which binds each volume slider to the multi mode
		// parameter; for part 0 in single mode that bind is replaced here.
		refreshParts();

		for (auto* led : m_partActive)
		{
			// The LEDs only display, so clicks pass through to whatever lies beneath them. They
			// stay hidden until a timer tick finds activity.
			led->setInterceptsMouseClicks(false, false);
			led->setVisible(false);
		}
		if (!m_partActive.empty())
			startTimer(ActivityPeriodMs);

		m_frontPanelListener.set(_editor.getController().evFrontpanelState, [this](const virusLib::FrontpanelState& _state) { onFrontPanelState(_state); });
	}

	Parts::~Parts()
	{
		// The listener's callback captures this, so it is removed before the members go away.
		m_frontPanelListener.reset();
		stopTimer();
	}

	void Parts::onFrontPanelState(const virusLib::FrontpanelState& _state)
	{
		// Flags are collected, not overwritten: if one state reports an event and the next does
		// not, both before the same tick, the flag stays true and the LED still lights.
		for (size_t i = 0; i < MaxParts; ++i)
			m_partActivity[i] = m_partActivity[i] || _state.m_midiEventReceived[i];
	}

	void Parts::refreshParts()
	{
		const auto& controller = m_editor.getController();
		for (size_t i = 0; i < m_presetNames.size(); ++i)
			m_presetNames[i]->setButtonText(controller.getCurrentPartPresetName(static_cast<uint8_t>(i)));
		updateSelectedPart();
		updateSingleOrMultiMode();
	}

	void Parts::updateSelectedPart() const
	{
		const auto current = m_editor.getController().getCurrentPart();
		// With a notification JUCE would treat the change as a click, and onClick would call
		// setPart again.
		for (size_t i = 0; i < m_partSelect.size(); ++i)
			m_partSelect[i]->setToggleState(i == current, juce::dontSendNotification);
	}

	uint32_t Parts::getOfferedPartCount() const
	{
		const auto& controller = m_editor.getController();
		if (!controller.isMultiMode())
			return 1;
		return controller.getPartCount();
	}

	void Parts::updateSingleOrMultiMode()
	{
		const auto count = getOfferedPartCount();
		// In single mode the count is 1, so part 0 stays enabled while the other parts are
		// disabled and their preset names hidden.
		for (size_t i = 0; i < m_partSelect.size(); ++i)
		{
			const bool shown = i < count;
			for (juce::Component* c : {static_cast<juce::Component*>(m_partSelect[i]), static_cast<juce::Component*>(at(m_partPan, i)),
			                           static_cast<juce::Component*>(at(m_partVolume, i)), static_cast<juce::Component*>(at(m_presetPrev, i)),
			                           static_cast<juce::Component*>(at(m_presetNext, i))})
			{
				if (c)
					genericUI::Editor::setEnabled(*c, shown);
			}
			if (auto* name = at(m_presetNames, i))
				name->setVisible(shown);
		}
		// The volume slider of part 0 drives a different parameter in each mode; the other parts
		// keep the bind from the constructor.
		bindVolume(0, m_editor.getController().isMultiMode() ? "Part Volume" : "Patch Volume");
	}

	void Parts::bindVolume(const size_t _part, const char* _parameterName) const
	{
		auto* slider = at(m_partVolume, _part);
		if (!slider || _part >= m_partSelect.size())
			return;
		const int index = m_editor.getParameterIndexByName(_parameterName);
		// the binding keeps every bind of a control: drop the old one, or each mode change adds
		// one more that the next part change binds again
		while (m_editor.getParameterBinding().unbind(slider)) {}
		if (index >= 0)
			m_editor.getParameterBinding().bind(*slider, static_cast<uint32_t>(index), static_cast<uint8_t>(_part));
		slider->getProperties().set("parameter", index);
	}

	void Parts::timerCallback()
	{
		// Shows what arrived since the last tick and then forgets it, so an LED goes dark at the
		// first tick without a new event. Activity of parts the mode does not offer is cleared
		// without being shown.
		const auto count = getOfferedPartCount();
		for (size_t i = 0; i < m_partActive.size() && i < MaxParts; ++i)
		{
			m_partActive[i]->setVisible(i < count && m_partActivity[i]);
			m_partActivity[i] = false;
		}
	}

	void Parts::selectPrevPreset(const uint8_t _part)
	{
		selectPreset(_part, -1, m_presetPrev.size());
	}

	void Parts::selectNextPreset(const uint8_t _part)
	{
		selectPreset(_part, 1, m_presetNext.size());
	}

	void Parts::selectPreset(const uint8_t _part, const int _offset, const size_t _buttonCount)
	{
		auto& controller = m_editor.getController();
		// With a single button for this direction, it steps the current part and _part is ignored;
		// otherwise each button steps its own part.
		const uint8_t part = _buttonCount == 1 ? controller.getCurrentPart() : _part;

		// the patch manager steps through the part's search; without one, or when the part has
		// none, the synthesizer's own numbering
		if (auto* pm = m_editor.getProductPatchManager(); pm && pm->selectPatch(part, _offset))
			return;
		// Stepping stops at the ends of the bank and does not wrap: program 127 with offset 1
		// gives 128, and nothing is sent.
		const int program = controller.getCurrentProgram(part) + _offset;
		if (program < 0 || program > 127)
			return;
		controller.setPartBankAndProgram(part, controller.getCurrentBank(part), static_cast<uint8_t>(program));
	}

	juce::PopupMenu Parts::createMidiChannelMenu(const uint8_t _part)
	{
		auto& controller = m_editor.getController();
		const bool multi = controller.isMultiMode();
		if (!multi && _part != 0)
			return {};

		// Both names are string literals, so the item callbacks can keep the pointer after this
		// function has returned.
		const char* name = multi ? "Part Midi Channel" : "Midi Channel";
		const uint8_t part = multi ? _part : 0;
		const auto* param = controller.getParameter(name, part);
		if (!param)
			return {};

		const juce::String prefix = multi ? "Midi Channel " : "Global Midi Channel ";
		// The parameter counts from 0 and the menu from 1: value 0 ticks the item for channel 1,
		// value 15 the one for channel 16.
		const int current = param->getUnnormalizedValue();

		juce::PopupMenu menu;
		for (int c = 0; c < 16; ++c)
		{
			// the menu may answer after the editor is gone: look everything up again then
			menu.addItem(prefix + juce::String(c + 1), true, current == c, [editor = juce::Component::SafePointer<VirusEditor>(&m_editor), name, part, c]
			{
				if (!editor)
					return;
				if (auto* p = editor->getController().getParameter(name, part))
					p->setValueNotifyingHost(c, pluginLib::Parameter::Origin::Ui);
			});
		}
		return menu;
	}

	bool Parts::selectPartMidiChannel(const uint8_t _part)
	{
		auto menu = createMidiChannelMenu(_part);
		if (menu.getNumItems() == 0)
			return false;
		m_showMenu(std::move(menu));
		return true;
	}
}
