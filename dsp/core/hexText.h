#pragma once

#include <cstdint>
#include <iomanip>
#include <ostream>

namespace dsp56k
{
	// Streams a value as at least six zero-filled lowercase hexadecimal digits, the way every log
	// line of the core shows a DSP word or address; the stream's format is left as it was.
	struct Hex6
	{
		uint64_t value;
	};

	inline std::ostream& operator<<(std::ostream& _s, const Hex6& _h)
	{
		const auto flags = _s.flags();
		const auto fill = _s.fill();
		_s << std::hex << std::setfill('0') << std::setw(6) << _h.value;
		_s.flags(flags);
		_s.fill(fill);
		return _s;
	}
}
