#pragma once

#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"

#include <vector>

namespace dsp56k
{
	// One interpreter handler per row of the opcode table, named after its enumerator: op_Abs, op_Movexy, ...
	// (the X:ea, X:aa, Y:ea and Y:aa moves have no base handler: their variants do the work).
#define DSP_OPCODE(name, ...) void op_##name(DSP& _dsp, TWord _op);
#include "dsp/core/opcodeTable.inc"
#undef DSP_OPCODE

	// The base handler table: one entry per Instruction; null for Movex_ea, Movex_aa, Movey_ea and Movey_aa
	extern const TInstructionFunc g_baseHandlers[InstructionCount];

	// The handler that executes a word of the given instruction: its first matching variant or its base handler
	TInstructionFunc resolveHandler(Instruction _inst, TWord _op);

	// The instructions whose handler reports "Not Implemented" by design (the reason stands at each
	// handler); every other handler executes its instruction
	const std::vector<Instruction>& interpreterUnimplemented();
}
