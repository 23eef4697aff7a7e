#pragma once

#include "dsp/core/types.h"

namespace dsp56k::interp
{
	// Runs both halves of a parallel word: the ALU first, the move on the accumulators as they were
	// before it, then the ALU's results over any move into the same accumulator.
	void runParallel(DSP& _d, TInstructionFunc _move, TInstructionFunc _alu, TWord _op);
}
