#pragma once

#include <cstdint>

namespace dsp56k
{
	// A DSP word lives in the low 24 bits of a 32-bit host word.
	using TWord = uint32_t;
	using TWord64 = uint64_t;

	// Memory spaces of one DSP.
	enum EMemArea : uint32_t
	{
		MemArea_P = 0,
		MemArea_X = 1,
		MemArea_Y = 2,

		MemArea_COUNT
	};

	class DSP;
	class Memory;
	class IPeripherals;

	// An interpreter handler: runs one instruction (or one half of a parallel word) on the DSP.
	using TInstructionFunc = void (*)(DSP& _dsp, TWord _op);
}
