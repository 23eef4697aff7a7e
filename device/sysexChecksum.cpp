/*
 * Computes the seven-bit checksum of SysEx data, skipping its five leading bytes.
 */
#include "device/sysexChecksum.h"

namespace virusLib
{
	uint8_t calcChecksum(const std::vector<uint8_t>& _data)
	{
		uint32_t sum = 0;
		for (size_t i = 5; i < _data.size(); ++i)
			sum += _data[i];
		return static_cast<uint8_t>(sum & 0x7f);
	}
}
