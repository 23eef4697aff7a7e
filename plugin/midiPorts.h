#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>

namespace baseLib
{
	class BinaryStream;
	class ChunkReader;
}

namespace pluginLib
{
	class Processor;

	// A MIDI port of the computer as MidiPorts uses it; JUCE's ports in the plug-in, fakes in tests.
	class MidiInputPort
	{
	public:
		virtual ~MidiInputPort() = default;
		virtual juce::String getIdentifier() const = 0;
		virtual void start() = 0;
		virtual void stop() = 0;
	};

	class MidiOutputPort
	{
	public:
		virtual ~MidiOutputPort() = default;
		virtual juce::String getIdentifier() const = 0;
		virtual void sendMessageNow(const juce::MidiMessage& _message) = 0;
		virtual void startBackgroundThread() = 0;
		virtual void stopBackgroundThread() = 0;
		virtual bool isBackgroundThreadRunning() const = 0;
	};

	// Opens ports by their system identifier; null when it cannot.
	class MidiPortOpener
	{
	public:
		virtual ~MidiPortOpener() = default;
		virtual std::unique_ptr<MidiInputPort> openInput(const juce::String& _identifier, juce::MidiInputCallback& _callback) = 0;
		virtual std::unique_ptr<MidiOutputPort> openOutput(const juce::String& _identifier) = 0;
	};

	// JUCE's ALSA ports; inputs are enabled in a device manager of its own, made on first use.
	std::unique_ptr<MidiPortOpener> createJuceMidiPortOpener();

	// One MIDI input and one MIDI output of the computer beside the host. Choosing no port closes
	// the open one, so the chunk "mpIO" then names no port of that kind.
	class MidiPorts : public juce::MidiInputCallback
	{
	public:
		explicit MidiPorts(Processor& _processor, std::unique_ptr<MidiPortOpener> _opener = {});
		~MidiPorts() override;

		MidiPorts(const MidiPorts&) = delete;
		MidiPorts& operator=(const MidiPorts&) = delete;

		void handleIncomingMidiMessage(juce::MidiInput* _source, const juce::MidiMessage& _message) override;

		// message thread
		bool setMidiInput(const juce::String& _identifier);
		bool setMidiOutput(const juce::String& _identifier);
		juce::String getInputId() const;
		juce::String getOutputId() const;
		MidiInputPort* getMidiInput() const { return m_midiInput.get(); }
		MidiOutputPort* getMidiOutput() const { return m_midiOutput.get(); }

		void setOpener(std::unique_ptr<MidiPortOpener> _opener) { m_opener = std::move(_opener); }
		Processor& getProcessor() const { return m_processor; }

		void saveChunkData(baseLib::BinaryStream& _s) const;
		void loadChunkData(baseLib::ChunkReader& _cr);

		// audio thread: sends to the open output, if any, at once
		void sendToOutput(const juce::MidiMessage& _message);

	private:
		void replaceOutput(std::unique_ptr<MidiOutputPort> _output);
		MidiPortOpener& opener();

		Processor& m_processor;
		std::unique_ptr<MidiOutputPort> m_midiOutput;
		std::unique_ptr<MidiInputPort> m_midiInput;
		std::unique_ptr<MidiPortOpener> m_opener;
		// what the audio thread sends through, and whether it is sending right now
		std::atomic<MidiOutputPort*> m_sendOutput{nullptr};
		std::atomic<uint32_t> m_sending{0};
	};
}
