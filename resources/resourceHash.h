#pragma once

#include <cstdint>

namespace virus::resources
{
	// The table's hash of an identifier: h = h * 31 + c over its bytes, from 0, wrapping at 32 bits
	constexpr uint32_t hashIdentifier(const char* _id)
	{
		uint32_t h = 0;
		for (; *_id; ++_id)
			h = h * 31u + static_cast<uint8_t>(*_id);
		return h;
	}
}
