#pragma once

#include "device/device.h"
#include "device/romFile.h"
#include "device/synthetic/syntheticProgram.h"

#include "synth/midiTypes.h"

#include <array>
#include <memory>
#include <vector>

namespace virusLib::test
{
	// A firmware image of the model running the project's own DSP program
	ROMFile syntheticRom(DeviceModel _model, const synthetic::ProgramOptions* _options = nullptr);

	// Audio buffers for blocks of a device: two inputs, twelve outputs
	struct Block
	{
		std::vector<float> in0, in1;
		std::array<std::vector<float>, 12> out;
		synthLib::TAudioInputs inputs{};
		synthLib::TAudioOutputs outputs{};

		explicit Block(size_t _size);
	};

	// process of one block of silence; the device's MIDI output
	std::vector<synthLib::SMidiEvent> runBlock(synthLib::Device& _device, size_t _size, const std::vector<synthLib::SMidiEvent>& _midiIn = {});

	// SysEx of the protocol to device ID 0x10
	std::vector<uint8_t> sysex(std::initializer_list<uint8_t> _body);
	synthLib::SMidiEvent sysexEvent(std::initializer_list<uint8_t> _body, synthLib::MidiEventSource _source = synthLib::MidiEventSource::Editor);
}
