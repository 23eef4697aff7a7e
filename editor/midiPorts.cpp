/*
 * Lets the user pick the hardware MIDI input and output, from two combo boxes or from popup menus.
 * Both take the devices from the installed MidiDeviceList and pass the chosen identifier to the
 * processor's pluginLib::MidiPorts, where an empty identifier stands for no port. A box remembers
 * the devices it was filled with and maps a selected position back to them, while a menu binds
 * each identifier into its item's callback. A device that fails to open is reported in a message
 * box.
 */
#include "editor/midiPorts.h"

#include "editor/processor.h"
#include "editor/uiServices.h"

#include "plugin/midiPorts.h"

#include "skin-ui/editor.h"

namespace jucePluginEditorLib
{
	namespace
	{
		constexpr char g_none[] = "<none>";

		class JuceMidiDeviceList : public MidiDeviceList
		{
		public:
			juce::Array<juce::MidiDeviceInfo> getInputs() const override { return juce::MidiInput::getAvailableDevices(); }
			juce::Array<juce::MidiDeviceInfo> getOutputs() const override { return juce::MidiOutput::getAvailableDevices(); }
		};

		const JuceMidiDeviceList g_juceDevices;
		// Stays non-null because install() replaces null with g_juceDevices; get() dereferences it
		// without a check.
		const MidiDeviceList* g_devices = &g_juceDevices;

		using OnSelect = std::function<void(const juce::String&)>;

		uint32_t createMenu(juce::PopupMenu& _menu, const juce::Array<juce::MidiDeviceInfo>& _devices, const juce::String& _current, const OnSelect& _onSelect)
		{
			_menu.addItem(g_none, true, _current.isEmpty(), [_onSelect] { _onSelect({}); });
			for (const auto& device : _devices)
			{
				// The callback runs after this loop has ended, so it holds its own copies of the
				// identifier and of _onSelect.
				const auto id = device.identifier;
				_menu.addItem(device.name, true, id == _current, [_onSelect, id] { _onSelect(id); });
			}
			return static_cast<uint32_t>(_devices.size());
		}

		// Opens the chosen port through the processor's ports; reports a port that would not open
		OnSelect portChooser(pluginLib::MidiPorts& _ports, const bool _output)
		{
			// Holds _ports by reference, so the ports must outlive any menu built with this
			// callback.
			return [&_ports, _output](const juce::String& _id)
			{
				const bool ok = _output ? _ports.setMidiOutput(_id) : _ports.setMidiInput(_id);
				if (!ok && _id.isNotEmpty())
					MidiPorts::showMidiPortFailedMessage(_ports.getProcessor(), _output ? "Output" : "Input");
			};
		}
	}

	const MidiDeviceList& MidiDeviceList::get()
	{
		return *g_devices;
	}

	const MidiDeviceList* MidiDeviceList::install(const MidiDeviceList* _list)
	{
		const auto* previous = g_devices;
		// The list is neither copied nor owned: the caller keeps it alive until another one is
		// installed.
		g_devices = _list ? _list : &g_juceDevices;
		return previous;
	}

	MidiPorts::MidiPorts(const genericUI::Editor& _editor, Processor& _processor) : m_processor(_processor)
	{
		m_midiIn = dynamic_cast<juce::ComboBox*>(_editor.findComponent("MidiIn", false));
		m_midiOut = dynamic_cast<juce::ComboBox*>(_editor.findComponent("MidiOut", false));

		auto& ports = m_processor.getMidiPorts();

		if (m_midiIn)
		{
			m_inEntries = fillBox(*m_midiIn, MidiDeviceList::get().getInputs(), ports.getInputId());
			m_midiIn->onChange = [this] { updateMidiInput(m_midiIn->getSelectedItemIndex()); };
		}
		if (m_midiOut)
		{
			m_outEntries = fillBox(*m_midiOut, MidiDeviceList::get().getOutputs(), ports.getOutputId());
			m_midiOut->onChange = [this] { updateMidiOutput(m_midiOut->getSelectedItemIndex()); };
		}
	}

	MidiPorts::~MidiPorts()
	{
		// the boxes belong to the skin and may outlive this object
		for (auto* box : {m_midiIn, m_midiOut})
		{
			if (box)
				box->onChange = nullptr;
		}
	}

	MidiPorts::Entries MidiPorts::fillBox(juce::ComboBox& _box, const juce::Array<juce::MidiDeviceInfo>& _devices, const juce::String& _current)
	{
		Entries entries;
		_box.clear(juce::dontSendNotification);
		_box.addItem(g_none, NoneItemId);
		int selected = NoneItemId;
		for (int i = 0; i < _devices.size(); ++i)
		{
			const auto& device = _devices.getReference(i);
			if (device.name.isEmpty())
				continue;
			// Ids count every device, entries only the named ones: for A, an unnamed device and C
			// the ids are 2 and 4, but the positions are 1 and 2, matching entries[0] and
			// entries[1]. The handlers must therefore go by position, not by id.
			_box.addItem(device.name, i + 2);
			entries.push_back(device);
			// the last match wins
			if (device.identifier == _current)
				selected = i + 2;
		}
		_box.setSelectedId(selected, juce::dontSendNotification);
		return entries;
	}

	void MidiPorts::updateMidiInput(const int _position)
	{
		update(m_midiIn, m_inEntries, _position, false);
	}

	void MidiPorts::updateMidiOutput(const int _position)
	{
		update(m_midiOut, m_outEntries, _position, true);
	}

	void MidiPorts::update(juce::ComboBox* _box, const Entries& _entries, const int _position, const bool _output)
	{
		auto& ports = m_processor.getMidiPorts();

		// Silent, because a notification would run onChange and enter update() again.
		const auto selectNone = [_box]
		{
			if (_box)
				_box->setSelectedId(NoneItemId, juce::dontSendNotification);
		};

		// JUCE reports -1 when no item is selected; that, 0 and anything past the last entry close
		// the port. With two entries, 1 and 2 are devices and 3 is not.
		if (_position <= 0 || static_cast<size_t>(_position) > _entries.size())
		{
			// "<none>" closes the open port, for the input as for the output and the menus
			selectNone();
			if (_output)
				ports.setMidiOutput({});
			else
				ports.setMidiInput({});
			return;
		}

		// an entry stands for the device it named when the box was filled, even when the
		// computer's list has changed since
		const auto& id = _entries[static_cast<size_t>(_position - 1)].identifier;
		const bool ok = _output ? ports.setMidiOutput(id) : ports.setMidiInput(id);
		if (ok)
			return;

		showMidiPortFailedMessage(m_processor, _output ? "Output" : "Input");
		// The box already shows the device the user chose, so it has to be set back after a
		// failure.
		selectNone();
	}

	void MidiPorts::createMidiInputMenu(juce::PopupMenu& _menu, pluginLib::MidiPorts& _ports)
	{
		createMenu(_menu, MidiDeviceList::get().getInputs(), _ports.getInputId(), portChooser(_ports, false));
	}

	void MidiPorts::createMidiOutputMenu(juce::PopupMenu& _menu, pluginLib::MidiPorts& _ports)
	{
		createMenu(_menu, MidiDeviceList::get().getOutputs(), _ports.getOutputId(), portChooser(_ports, true));
	}

	void MidiPorts::createMidiPortsMenu(juce::PopupMenu& _menu, pluginLib::MidiPorts& _ports)
	{
		juce::PopupMenu input, output;
		// addSubMenu stores a copy, so each submenu must be filled before it is added.
		createMidiInputMenu(input, _ports);
		createMidiOutputMenu(output, _ports);

		juce::PopupMenu ports;
		ports.addSubMenu("Input", input);
		ports.addSubMenu("Output", output);
		_menu.addSubMenu("MIDI Ports", ports);
	}

	void MidiPorts::showMidiPortFailedMessage(const pluginLib::Processor& _processor, const char* _direction)
	{
		UiServices::get().showMessageBox(UiServices::Icon::Warning, _processor.getProperties().name,
			std::string("Failed to open Midi ") + _direction + ".\n\nMake sure that the device is not already in use by another program.", nullptr, {}, &_processor);
	}
}
