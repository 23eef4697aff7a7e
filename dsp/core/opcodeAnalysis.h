#pragma once

#include <cstdint>

#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"

namespace dsp56k
{
	class Opcodes;

	// Register numbers of the register analysis. 0..48 are single bits of a register mask; the
	// composite registers above them expand to several bits (getRegisterMask).
	enum OpReg : int32_t
	{
		OpReg_Invalid = -1,

		OpReg_A0 = 0, OpReg_A1, OpReg_A2,
		OpReg_B0, OpReg_B1, OpReg_B2,
		OpReg_X0, OpReg_X1,
		OpReg_Y0, OpReg_Y1,
		OpReg_R0, OpReg_R1, OpReg_R2, OpReg_R3, OpReg_R4, OpReg_R5, OpReg_R6, OpReg_R7,
		OpReg_N0, OpReg_N1, OpReg_N2, OpReg_N3, OpReg_N4, OpReg_N5, OpReg_N6, OpReg_N7,
		OpReg_M0, OpReg_M1, OpReg_M2, OpReg_M3, OpReg_M4, OpReg_M5, OpReg_M6, OpReg_M7,
		OpReg_PC,
		OpReg_LA, OpReg_LC,
		OpReg_SSH, OpReg_SSL,
		OpReg_SP,
		OpReg_SC,
		OpReg_EP,
		OpReg_VBA,
		OpReg_SZ,
		OpReg_EMR,		// SR bits 16..23
		OpReg_MR,		// SR bits 8..15
		OpReg_CCR,
		OpReg_EOM, OpReg_COM,

		OpReg_A, OpReg_B,
		OpReg_A10, OpReg_B10,
		OpReg_AB, OpReg_BA,
		OpReg_X, OpReg_Y,		// 48-bit pairs

		// multiplier operand pairs
		OpReg_X0X0, OpReg_X0X1, OpReg_X1X0, OpReg_X1X1,
		OpReg_Y0Y0, OpReg_Y0Y1, OpReg_Y1Y0, OpReg_Y1Y1,
		OpReg_X0Y0, OpReg_X0Y1, OpReg_X1Y0, OpReg_X1Y1,
		OpReg_Y0X0, OpReg_Y0X1, OpReg_Y1X0, OpReg_Y1X1,

		OpReg_SR,
		OpReg_OMR,

		OpReg_COUNT
	};

	static_assert(OpReg_PC == 34 && OpReg_COM == 48 && OpReg_A == 49 && OpReg_X == 55 && OpReg_X0X0 == 57 && OpReg_Y1X1 == 72 && OpReg_SR == 73 && OpReg_COUNT == 75);

	using RegisterMask = uint64_t;

	// The bits of a register in a register mask; 0 for OpReg_Invalid
	RegisterMask getRegisterMask(OpReg _reg);

	// The register of a 6-bit register code, or OpReg_Invalid
	OpReg registerFromDDDDDD(TWord _code);

	// The register that a field of the instruction names in the word, or OpReg_Invalid.
	// Field_dd (or Field_ddd) with both present reads the 5-bit dd:ddd code; Field_L (or Field_LL) the 3-bit L:LL code.
	OpReg getFieldRegister(Instruction _inst, Field _field, TWord _word);

	// The registers that an instruction writes and reads; InvalidInstruction and NOP touch nothing
	void getRegisters(RegisterMask& _written, RegisterMask& _read, Instruction _inst, TWord _word);

	// Both halves of a whole program word; true when any register is touched
	bool getRegisters(RegisterMask& _written, RegisterMask& _read, const Opcodes& _opcodes, TWord _word);

	// Address of getMemoryOperand when it depends on run-time register values
	constexpr TWord MemoryOperandRegisterIndirect = 0xff000000;
	constexpr TWord MemoryOperandNone = 0xffffffff;

	// The statically known memory operand; the area is MemArea_COUNT when there is none
	bool getMemoryOperand(TWord& _address, EMemArea& _area, Instruction _inst, TWord _word, TWord _extensionWord);
	bool getMemoryOperand(TWord& _address, EMemArea& _area, const Opcodes& _opcodes, TWord _word, TWord _extensionWord);
}
