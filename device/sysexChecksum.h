#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace virusLib
{
	// The checksum of the synthesizer's SysEx: the sum of the bytes from offset 5 on, AND 0x7F
	// (0 for fewer than 6 bytes). The dump builders call it on the bytes written so far.
	uint8_t calcChecksum(const std::vector<uint8_t>& _data);
}
