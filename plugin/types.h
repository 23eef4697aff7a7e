#pragma once

#include <cstdint>

namespace pluginLib
{
	// Bits of a description's classFlags, read from the "class" keywords of the description file.
	enum class ParameterClass : uint32_t
	{
		None = 0,
		Global = 1,
		MultiOrSingle = 2,
		NonPartSensitive = 4,
	};

	// The kinds of items of a MIDI packet; also the keys of the values that travel with a packet.
	enum class MidiDataType : int32_t
	{
		Null = 0,
		Byte = 1,
		DeviceId = 2,
		Checksum = 3,
		Bank = 4,
		Program = 5,
		Parameter = 6,
		ParameterIndex = 7,
		ParameterValue = 8,
		Page = 9,
		Part = 10,
	};
}

namespace pluginLib
{
	// Bits of a parameter's link state
	enum class ParameterLinkType : uint32_t
	{
		None = 0,
		Source = 1,
		Target = 2,
	};
}
