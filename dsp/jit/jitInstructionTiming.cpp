/*
 * Looks up an instruction's cycle count in a table and adds the extra cycles of its addressing
 * mode, which it takes from the opcode.
 */
#include "dsp/jit/jitInstructionTiming.h"

#include "dsp/core/opcodeFields.h"

namespace dsp56k
{
	uint32_t getInstructionCycles(const Instruction _inst, const TWord _opcode)
	{
		if (!isValidInstruction(_inst))
			return 0;

		const auto& t = g_instructionTimings[_inst];
		const uint32_t cycles = t.base ? static_cast<uint32_t>(t.base) : 1;

		if (!t.eaExtra && !t.absExtraA && !t.absExtraB)
			return cycles;

		TWord mode;
		if (hasField(_inst, Field_MM))
			mode = getFieldValue(_inst, Field_MM, _opcode);
		else if (hasField(_inst, Field_MMM))
			mode = getFieldValue(_inst, Field_MMM, _opcode);
		else
			return cycles;

		// With base 1 and eaExtra 1, modes 0, 1, 5 and 7 give 2 cycles, modes 2, 3 and 4 give 1.
		switch (mode)
		{
		case 0: case 1: case 5: case 7:
			return cycles + t.eaExtra;
		case 6:
			return cycles + t.absExtraA + t.absExtraB;
		default:
			return cycles;
		}
	}

	// The longer half decides: 2 and 1 cycles give 2, not 3.
	uint32_t getInstructionCycles(const Instruction _moveInst, const Instruction _aluInst, const TWord _opcode)
	{
		const auto move = getInstructionCycles(_moveInst, _opcode);
		const auto alu = getInstructionCycles(_aluInst, _opcode);
		return move > alu ? move : alu;
	}
}
