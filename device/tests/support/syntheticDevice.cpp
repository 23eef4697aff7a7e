/*
 * Supplies device tests with a ROM built in memory around the synthetic DSP program, with silent
 * audio blocks and with framed SysEx messages. The model decides how the program is wrapped, and
 * TI models also get a preset file loaded on top. Events from sysexEvent can go straight into
 * runBlock as its MIDI input.
 */
#include "device/tests/support/syntheticDevice.h"

#include "device/synthetic/syntheticFirmware.h"

#include <algorithm>
#include <sstream>
#include <iterator>

namespace virusLib::test
{
	using namespace synthetic;

	ROMFile syntheticRom(const DeviceModel _model, const ProgramOptions* _options)
	{
		ProgramOptions options;
		if (_options)
			options = *_options;
		// Set after the copy, so the variant follows the model even when the caller's options name
		// another.
		options.variant = programVariant(_model);
		const auto program = makeSyntheticProgram(options);
		if (isTIFamily(_model))
		{
			// the TI family's singles come from a preset file beside the image
			ROMFile rom(buildTiFirmwareImage(program), "synthetic.bin", _model);
			const auto presets = buildPresetFile(0x40000, _model, "Syn TI");
			std::istringstream stream(std::string(presets.begin(), presets.end()));
			rom.loadPresetFile(stream, _model);
			return rom;
		}
		AbcImageOptions abc;
		abc.model = _model;
		return ROMFile(buildAbcImage(program, abc), "synthetic.bin", _model);
	}

	Block::Block(const size_t _size) : in0(_size, 0.0f), in1(_size, 0.0f)
	{
		// These pointers lead into the block's own vectors, so resizing a vector would leave its
		// pointer stale.
		inputs = {in0.data(), in1.data(), nullptr, nullptr};
		for (size_t c = 0; c < out.size(); ++c)
		{
			out[c].assign(_size, 0.0f);
			outputs[c] = out[c].data();
		}
	}

	std::vector<synthLib::SMidiEvent> runBlock(synthLib::Device& _device, const size_t _size, const std::vector<synthLib::SMidiEvent>& _midiIn)
	{
		Block b(_size);
		std::vector<synthLib::SMidiEvent> out;
		_device.process(b.inputs, b.outputs, _size, _midiIn, out);
		return out;
	}

	std::vector<uint8_t> sysex(const std::initializer_list<uint8_t> _body)
	{
		// Six header bytes, the body and F7: a body of three bytes gives 10, starting at index 6.
		// No checksum is added.
		std::vector<uint8_t> s(6 + _body.size() + 1);
		const uint8_t header[] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10};
		std::copy(std::begin(header), std::end(header), s.begin());
		std::copy(_body.begin(), _body.end(), s.begin() + 6);
		s.back() = 0xf7;
		return s;
	}

	synthLib::SMidiEvent sysexEvent(const std::initializer_list<uint8_t> _body, const synthLib::MidiEventSource _source)
	{
		synthLib::SMidiEvent ev(_source);
		ev.sysex = sysex(_body);
		return ev;
	}
}
