#pragma once

#include <cstdint>
#include <vector>

namespace synthLib
{
	enum class MidiEventSource : uint32_t
	{
		Unknown = 0,
		Device = 1,
		Editor = 2,
		Host = 3,
		Physical = 4,
		Internal = 5,
	};

	// MIDI status bytes and controllers used by the framework.
	enum MidiStatus : uint8_t
	{
		M_NOTEOFF = 0x80,
		M_NOTEON = 0x90,
		M_POLYPRESSURE = 0xa0,
		M_CONTROLCHANGE = 0xb0,
		M_PROGRAMCHANGE = 0xc0,
		M_AFTERTOUCH = 0xd0,
		M_PITCHBEND = 0xe0,

		M_STARTOFSYSEX = 0xf0,
		M_QUARTERFRAME = 0xf1,
		M_SONGPOSITION = 0xf2,
		M_SONGSELECT = 0xf3,
		M_TUNEREQUEST = 0xf6,
		M_ENDOFSYSEX = 0xf7,
		M_TIMINGCLOCK = 0xf8,
		M_START = 0xfa,
		M_CONTINUE = 0xfb,
		M_STOP = 0xfc,
		M_ACTIVESENSING = 0xfe,
		M_RESET = 0xff,
	};

	// One short MIDI message, or one SysEx message (or a fragment of one) when sysex is not empty.
	struct SMidiEvent
	{
		uint8_t a = 0;
		uint8_t b = 0;
		uint8_t c = 0;
		std::vector<uint8_t> sysex;
		uint32_t offset = 0;
		MidiEventSource source = MidiEventSource::Unknown;

		SMidiEvent() = default;
		explicit SMidiEvent(const MidiEventSource _source, const uint8_t _a = 0, const uint8_t _b = 0, const uint8_t _c = 0, const uint32_t _offset = 0)
			: a(_a), b(_b), c(_c), offset(_offset), source(_source)
		{
		}

		bool isSysex() const { return !sysex.empty(); }
	};
}
