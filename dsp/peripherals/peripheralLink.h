#pragma once

#include "dsp/core/types.h"

#include <cstdint>

namespace dsp56k
{
	// What a peripheral unit needs of its peripheral set and of the DSP the set is attached to.
	// The sets implement it on top of the DSP; unit tests implement it with a small fake, so every
	// unit can be exercised without a running core.
	class IPeripheralLink
	{
	public:
		virtual ~IPeripheralLink() = default;

		// The DSP counter that the peripherals' deadlines are measured in.
		virtual uint64_t getCycles() const = 0;

		// Queue an interrupt vector on the attached DSP.
		virtual void injectInterrupt(TWord _vector) = 0;

		// Have the set served before the next instruction.
		virtual void wakeUp() = 0;
		virtual void setDelayCyclesMin(uint32_t _cycles) = 0;

		// Restart the current sample period of the audio clock that serves this set's interfaces.
		virtual void restartClock() = 0;

		// Diagnostics of the attached DSP.
		virtual TWord getPC() const = 0;
		virtual int32_t getProcessingMode() const = 0;

		// Status register SC: the I/O range is 0xFF80..0xFFFF instead of 0xFFFF80..0xFFFFFF.
		virtual bool isSixteenBitMode() const = 0;

		// Word access for the DMA: plain memory, and the I/O registers of the X or Y set.
		virtual TWord memRead(EMemArea _area, TWord _address) = 0;
		virtual void memWrite(EMemArea _area, TWord _address, TWord _value) = 0;
		virtual void memWriteP(TWord _address, TWord _value) = 0;
		virtual TWord periphRead(EMemArea _area, TWord _address) = 0;
		virtual void periphWrite(EMemArea _area, TWord _address, TWord _value) = 0;

		// Contiguous storage of _count words of X or Y memory starting at _address, or null when
		// the range is not one plain block (it leaves the space or straddles external memory) or
		// holds words that P shares (writes there must reach compiled code).
		virtual TWord* memRange(EMemArea _area, TWord _address, TWord _count) = 0;
	};

	// Six zero-filled lowercase hexadecimal digits, as every register log line shows a word.
	struct HexWord
	{
		explicit HexWord(uint32_t _v) : value(_v) {}
		uint32_t value;
	};
}

#include <iomanip>
#include <ostream>

namespace dsp56k
{
	inline std::ostream& operator<<(std::ostream& _s, const HexWord& _h)
	{
		const auto flags = _s.flags();
		const auto fill = _s.fill();
		_s << std::hex << std::setw(6) << std::setfill('0') << _h.value;
		_s.flags(flags);
		_s.fill(fill);
		return _s;
	}
}
