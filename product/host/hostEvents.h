#pragma once

#include <cstdint>
#include <vector>

namespace hostLib
{
	// One MIDI message for a block: a short message or a whole SysEx (starting with 0xf0)
	struct MidiEvent
	{
		int offset = 0;
		std::vector<uint8_t> bytes;
	};

	// What the plug-in told the host through its callback, in the order it happened
	enum class RecordType
	{
		Automate,
		BeginEdit,
		EndEdit,
		UpdateDisplay,
		IOChanged,
		SizeWindow,
	};

	struct Record
	{
		RecordType type;
		int index = 0;
		float value = 0.0f;
		int64_t ivalue = 0;
	};

	// The host's transport as the plug-in reads it through GetTime
	struct Transport
	{
		double tempo = 120.0;
		double ppqPosition = 0.0;
		double barStartPpq = 0.0;
		int timeSigNumerator = 4;
		int timeSigDenominator = 4;
		bool playing = false;
	};
}
