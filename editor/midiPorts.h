#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace genericUI
{
	class Editor;
}

namespace pluginLib
{
	class MidiPorts;
	class Processor;
}

namespace jucePluginEditorLib
{
	class Processor;

	// The computer's MIDI devices as the port choosers list them: JUCE's lists unless a test
	// installs its own.
	class MidiDeviceList
	{
	public:
		virtual ~MidiDeviceList() = default;
		virtual juce::Array<juce::MidiDeviceInfo> getInputs() const = 0;
		virtual juce::Array<juce::MidiDeviceInfo> getOutputs() const = 0;

		static const MidiDeviceList& get();
		// Returns the previous list; null restores JUCE's
		static const MidiDeviceList* install(const MidiDeviceList* _list);
	};

	// The skin's "MidiIn" and "MidiOut" combo boxes as choosers of the hardware MIDI ports, and the
	// same choice as popup menus. Must live as long as the boxes can fire.
	class MidiPorts
	{
	public:
		static constexpr int NoneItemId = 1;

		MidiPorts(const genericUI::Editor& _editor, Processor& _processor);
		~MidiPorts();

		MidiPorts(const MidiPorts&) = delete;
		MidiPorts& operator=(const MidiPorts&) = delete;

		// the boxes' change handlers, with the selected entry's position (0 is "<none>")
		void updateMidiInput(int _position);
		void updateMidiOutput(int _position);

		static void createMidiInputMenu(juce::PopupMenu& _menu, pluginLib::MidiPorts& _ports);
		static void createMidiOutputMenu(juce::PopupMenu& _menu, pluginLib::MidiPorts& _ports);
		static void createMidiPortsMenu(juce::PopupMenu& _menu, pluginLib::MidiPorts& _ports);

		static void showMidiPortFailedMessage(const pluginLib::Processor& _processor, const char* _direction);

		juce::ComboBox* getMidiInBox() const { return m_midiIn; }
		juce::ComboBox* getMidiOutBox() const { return m_midiOut; }

	private:
		// the device of each entry after "<none>", as the box was filled
		using Entries = std::vector<juce::MidiDeviceInfo>;

		static Entries fillBox(juce::ComboBox& _box, const juce::Array<juce::MidiDeviceInfo>& _devices, const juce::String& _current);
		void update(juce::ComboBox* _box, const Entries& _entries, int _position, bool _output);

		Processor& m_processor;
		juce::ComboBox* m_midiIn = nullptr;
		juce::ComboBox* m_midiOut = nullptr;
		Entries m_inEntries;
		Entries m_outEntries;
	};
}
