/*
 * Links one MIDI input and one MIDI output of the computer to the processor. Ports come from an
 * opener, by default one that wraps JUCE's devices. Incoming messages pass from the input's
 * callback to the processor; outgoing ones leave through sendToOutput, which uses an atomic
 * pointer to the port that m_midiOutput owns. replaceOutput keeps pointer and owner in step, so a
 * port is not destroyed during a send. Saved state holds the two identifiers, and loading passes
 * them to the two setters.
 */
#include "plugin/midiPorts.h"

#include "plugin/processor.h"

#include "base/binaryStream.h"
#include "base/chunks.h"

#include <thread>

namespace pluginLib
{
	namespace
	{

		class JuceMidiInput : public MidiInputPort
		{
		public:
			explicit JuceMidiInput(std::unique_ptr<juce::MidiInput> _input) : m_input(std::move(_input)) {}
			juce::String getIdentifier() const override { return m_input->getIdentifier(); }
			void start() override { m_input->start(); }
			void stop() override { m_input->stop(); }
		private:
			std::unique_ptr<juce::MidiInput> m_input;
		};

		class JuceMidiOutput : public MidiOutputPort
		{
		public:
			explicit JuceMidiOutput(std::unique_ptr<juce::MidiOutput> _output) : m_output(std::move(_output)) {}
			// The thread is stopped while m_output still exists, since the member is destroyed
			// only after this body.
			~JuceMidiOutput() override { stopBackgroundThread(); }
			juce::String getIdentifier() const override { return m_output->getIdentifier(); }
			void sendMessageNow(const juce::MidiMessage& _message) override { m_output->sendMessageNow(_message); }
			void startBackgroundThread() override { m_output->startBackgroundThread(); }
			// JUCE waits at most 5000 ms for the thread
			void stopBackgroundThread() override { m_output->stopBackgroundThread(); }
			bool isBackgroundThreadRunning() const override { return m_output->isBackgroundThreadRunning(); }
		private:
			std::unique_ptr<juce::MidiOutput> m_output;
		};

		class JuceMidiPortOpener : public MidiPortOpener
		{
		public:
			std::unique_ptr<MidiInputPort> openInput(const juce::String& _identifier, juce::MidiInputCallback& _callback) override
			{
				if (!m_deviceManager)
					m_deviceManager = std::make_unique<juce::AudioDeviceManager>();
				if (!m_deviceManager->isMidiInputDeviceEnabled(_identifier))
					m_deviceManager->setMidiInputDeviceEnabled(_identifier, true);
				auto input = juce::MidiInput::openDevice(_identifier, &_callback);
				return input ? std::make_unique<JuceMidiInput>(std::move(input)) : nullptr;
			}

			std::unique_ptr<MidiOutputPort> openOutput(const juce::String& _identifier) override
			{
				auto output = juce::MidiOutput::openDevice(_identifier);
				return output ? std::make_unique<JuceMidiOutput>(std::move(output)) : nullptr;
			}

		private:
			std::unique_ptr<juce::AudioDeviceManager> m_deviceManager;
		};
	}

	std::unique_ptr<MidiPortOpener> createJuceMidiPortOpener()
	{
		return std::make_unique<JuceMidiPortOpener>();
	}

	MidiPorts::MidiPorts(Processor& _processor, std::unique_ptr<MidiPortOpener> _opener)
		: m_processor(_processor), m_opener(std::move(_opener))
	{
	}

	MidiPorts::~MidiPorts()
	{
		// An empty identifier closes a port without asking for an opener, so no new one is made
		// here.
		setMidiInput({});
		setMidiOutput({});
		m_opener.reset();
	}

	MidiPortOpener& MidiPorts::opener()
	{
		if (!m_opener)
			m_opener = createJuceMidiPortOpener();
		return *m_opener;
	}

	void MidiPorts::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& _message)
	{
		m_processor.addMidiEvent(_message);
	}

	bool MidiPorts::setMidiInput(const juce::String& _identifier)
	{
		// The old input closes before the new one opens, so choosing the same device again does
		// not open it twice.
		if (m_midiInput)
		{
			m_midiInput->stop();
			// no port chosen closes the open one, so the saved state names none
			m_midiInput.reset();
		}
		if (_identifier.isEmpty())
			return false;

		m_midiInput = opener().openInput(_identifier, *this);
		if (!m_midiInput)
			return false;
		m_midiInput->start();
		return true;
	}

	bool MidiPorts::setMidiOutput(const juce::String& _identifier)
	{
		if (m_midiOutput && m_midiOutput->isBackgroundThreadRunning())
			m_midiOutput->stopBackgroundThread();

		if (_identifier.isEmpty())
		{
			replaceOutput({});
			return false;
		}

		// The new output opens while the old one is still held. If opening fails, the null still
		// replaces the old port, so nothing is left to send to.
		replaceOutput(opener().openOutput(_identifier));
		if (!m_midiOutput)
			return false;
		if (!m_midiOutput->isBackgroundThreadRunning())
			m_midiOutput->startBackgroundThread();
		return true;
	}

	void MidiPorts::replaceOutput(std::unique_ptr<MidiOutputPort> _output)
	{
		// The pointer changes first: a send that starts from here on loads the new port, so once
		// the count reaches zero none can still hold the old one.
		m_sendOutput.store(_output.get());
		// the audio thread may still send through the old output: wait until it has let go
		while (m_sending.load() != 0)
			std::this_thread::yield();
		auto old = std::move(m_midiOutput);
		m_midiOutput = std::move(_output);
		old.reset();
	}

	void MidiPorts::sendToOutput(const juce::MidiMessage& _message)
	{
		// The count goes up before the pointer is read; the other way round, replaceOutput could
		// see zero and destroy the port just loaded.
		m_sending.fetch_add(1);
		if (auto* out = m_sendOutput.load())
			out->sendMessageNow(_message);
		m_sending.fetch_sub(1);
	}

	juce::String MidiPorts::getInputId() const
	{
		return m_midiInput ? m_midiInput->getIdentifier() : juce::String();
	}

	juce::String MidiPorts::getOutputId() const
	{
		return m_midiOutput ? m_midiOutput->getIdentifier() : juce::String();
	}

	void MidiPorts::saveChunkData(baseLib::BinaryStream& _s) const
	{
		baseLib::ChunkWriter cw(_s, "mpIO", 1);
		_s.write(getInputId().toStdString());
		_s.write(getOutputId().toStdString());
	}

	void MidiPorts::loadChunkData(baseLib::ChunkReader& _cr)
	{
		_cr.add("mpIO", 1, [this](baseLib::BinaryStream& _s, uint32_t)
		{
			const auto input = _s.read<std::string>();
			const auto output = _s.read<std::string>();
			// Both names are read before a port is touched. The setters' results are ignored: a
			// device that cannot be opened leaves that side without a port.
			setMidiInput(juce::String::fromUTF8(input.c_str()));
			setMidiOutput(juce::String::fromUTF8(output.c_str()));
		});
	}
}
