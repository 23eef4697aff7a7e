/*
 * Runs a processor against fake MIDI ports to check how ports are chosen by id, how the choice
 * survives a save and load of the state, and where messages go. The fixture installs an opener
 * that knows two inputs and two outputs, and the tests read its counters, last callback and sent
 * messages through the shared object. State is compared byte for byte with chunks written by hand
 * in mpio().
 */
#include "plugin/tests/support/fakeMidiPorts.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	class MidiPortsTest : public ::testing::Test
	{
	protected:
		MidiPortsTest()
		{
			// The constructor body runs after the member initialisers, so shared exists here
			// although it is declared last.
			processor.getMidiPorts().setOpener(std::make_unique<FakeMidiPortOpener>(std::set<juce::String>{"in-1", "in-2", "out-1", "out-2"}, shared));
			processor.prepareToPlay(44100.0, 64);
		}

		std::vector<uint8_t> saveState()
		{
			baseLib::BinaryStream s;
			processor.getMidiPorts().saveChunkData(s);
			std::vector<uint8_t> bytes;
			s.toVector(bytes);
			return bytes;
		}

		void loadState(const std::vector<uint8_t>& _bytes)
		{
			baseLib::BinaryStream s(_bytes.data(), _bytes.size());
			baseLib::ChunkReader cr(s);
			// Has to be given the reader before read() walks through the chunks.
			processor.getMidiPorts().loadChunkData(cr);
			cr.read();
		}

		static std::vector<uint8_t> mpio(const std::string& _in, const std::string& _out)
		{
			baseLib::BinaryStream s;
			{
				// The inner scope ends the writer, and with it the chunk, before the bytes are
				// taken.
				baseLib::ChunkWriter cw(s, "mpIO", 1);
				s.write(_in);
				s.write(_out);
			}
			std::vector<uint8_t> bytes;
			s.toVector(bytes);
			return bytes;
		}

		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		// Null until the factory below has run. Declared before processor, because its initialiser
		// would otherwise reset a pointer stored while the processor is constructed.
		synthLib::test::FakeDevice* device = nullptr;
		TestProcessor processor{[this] { device = new synthLib::test::FakeDevice(); return device; }};
		std::shared_ptr<FakeMidiPortOpener::Shared> shared = std::make_shared<FakeMidiPortOpener::Shared>();
	};

	TEST_F(MidiPortsTest, ChoosingPorts)
	{
		auto& ports = processor.getMidiPorts();
		struct Case { const char* name; juce::String in, out; bool inResult, outResult; int openIn, openOut; };
		// The rows run in order on the same ports, so each starts from what the previous one left
		// open. Asking for an unknown id closes the old port and does not fall back to it, and the
		// result is true just when a port is open afterwards.
		const std::vector<Case> cases = {
			{"both known", "in-1", "out-1", true, true, 1, 1},
			{"other ports replace them", "in-2", "out-2", true, true, 1, 1},
			{"unknown ports leave none", "in-x", "out-x", false, false, 0, 0},
			{"known again", "in-1", "out-1", true, true, 1, 1},
			{"no port closes them", "", "", false, false, 0, 0},
		};
		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.name);
			EXPECT_EQ(ports.setMidiInput(tc.in), tc.inResult);
			EXPECT_EQ(ports.setMidiOutput(tc.out), tc.outResult);
			EXPECT_EQ(shared->openInputs.load(), tc.openIn);
			EXPECT_EQ(shared->startedInputs.load(), tc.openIn);
			EXPECT_EQ(shared->openOutputs.load(), tc.openOut);
			EXPECT_EQ(ports.getInputId(), tc.inResult ? tc.in : juce::String());
			EXPECT_EQ(ports.getOutputId(), tc.outResult ? tc.out : juce::String());
		}
		// the chunk then names no port
		EXPECT_EQ(saveState(), mpio("", ""));
	}

	TEST_F(MidiPortsTest, HostStateReopensThePorts)
	{
		auto& ports = processor.getMidiPorts();
		ports.setMidiInput("in-2");
		const auto state = saveState();
		EXPECT_EQ(state, mpio("in-2", ""));
		// Closes the input first, so that loading the state has something to reopen.
		ports.setMidiInput({});

		loadState(state);
		EXPECT_EQ(ports.getInputId(), juce::String("in-2"));
		EXPECT_EQ(ports.getMidiOutput(), nullptr);

		loadState(mpio("", ""));
		EXPECT_EQ(ports.getMidiInput(), nullptr);
		EXPECT_EQ(ports.getMidiOutput(), nullptr);

		// a truncated chunk is an error of the stream, and the ports stay as they are
		ports.setMidiOutput("out-1");
		// The cut hits the end of the chunk, where the output id is written; out-1 must stay open
		// although the chunk began to name out-2.
		auto cut = mpio("in-1", "out-2");
		cut.erase(cut.end() - 3, cut.end());
		EXPECT_ANY_THROW(loadState(cut));
		EXPECT_EQ(ports.getOutputId(), juce::String("out-1"));
	}

	TEST_F(MidiPortsTest, InputReachesDeviceAndControllerOutputGetsHostMidi)
	{
		auto& ports = processor.getMidiPorts();
		ASSERT_TRUE(ports.setMidiInput("in-1"));
		ASSERT_TRUE(ports.setMidiOutput("out-1"));

		const uint8_t sysex[] = {0xf0, 0x43, 0x10, 0xf7};
		shared->lastCallback->handleIncomingMidiMessage(nullptr, juce::MidiMessage(sysex, 4));
		shared->lastCallback->handleIncomingMidiMessage(nullptr, juce::MidiMessage(0x90, 60, 100));

		// The two events differ in source: the one from Device goes out to the port, the one from
		// Editor does not.
		device->pendingMidiOut = {synthLib::SMidiEvent(synthLib::MidiEventSource::Device, 0xc0, 3, 9), synthLib::SMidiEvent(synthLib::MidiEventSource::Editor, 0xb0, 1, 1)};
		Block block(64);
		processor.processBlock(block.buffer, block.midi);

		ASSERT_EQ(device->receivedMidi.size(), 2u);
		EXPECT_EQ(device->receivedMidi[0].source, synthLib::MidiEventSource::Physical);
		EXPECT_EQ(device->receivedMidi[0].sysex, (std::vector<uint8_t>{0xf0, 0x43, 0x10, 0xf7}));
		EXPECT_EQ(device->receivedMidi[1].a, 0x90);

		// every message of the port goes to the controller's queue too, notes included
		auto& controller = processor.getTestController();
		// Called by hand to empty the controller's queue without waiting for the timer.
		controller.timerCallback();
		EXPECT_EQ(controller.parsedSysex.load(), 1u);
		EXPECT_EQ(controller.parsedControllers.load(), 3u);	// the note, and the two outputs

		const std::lock_guard lock(shared->mutex);
		// A program change has one data byte, so the 9 is not sent. The sysex and the note from
		// the input are not echoed to the output either.
		EXPECT_EQ(shared->sent, (std::vector<std::vector<uint8_t>>{{0xc0, 3}}));
	}
}
