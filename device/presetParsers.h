#pragma once

#include "synth/midiTypes.h"

#include <cstdint>
#include <vector>

// Turning presets stored by other software into the synthesizer's own single dumps. None of them
// needs a device; every read is bounds-checked, so any file may be passed.
namespace virusLib
{
	// Every message of every "MIDI" chunk (big-endian header length, then records of a
	// big-endian length and one message); true when at least one of them is a SysEx.
	bool parseMidiChunk(const std::vector<uint8_t>& _data, std::vector<synthLib::SMidiEvent>& _events);

	// The singles in the opaque chunk of a VST program ("CcnK" .. "FPCh") or bank ("FBCh") file,
	// as 267-byte single dumps to bank 1; true when at least one was found.
	bool parseFxpFxb(const std::vector<uint8_t>& _data, std::vector<std::vector<uint8_t>>& _dumps);

	// A raw bank of 512-byte singles behind a 32-byte header with a readable title, as 524-byte
	// dumps; true when the header checks pass.
	bool parseSingleBank(const std::vector<uint8_t>& _data, std::vector<std::vector<uint8_t>>& _dumps);

	// True when bytes 240 to 249 of a single all lie in 0x20..0x7F.
	bool isValidPresetName(const uint8_t* _single);
}
