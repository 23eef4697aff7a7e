/*
 * Checks what can be learned about an instruction from its word alone: the registers it reads and
 * writes, the register a field names, and the memory operand it addresses. Register sets are bit
 * masks, and the first tests fix how single and combined registers translate to bits, since the
 * later comparisons build on that. The table tests then pass one already decoded instruction at a
 * time, while the whole-word test lets the opcode table decode first and merges both halves of a
 * parallel instruction. A final sweep over sampled words checks that the results stay in range for
 * arbitrary input.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodes.h"

namespace dsp56k
{
	namespace
	{
		// Combined registers expand to the bits of their parts, so A with X0 gives bits 0, 1, 2
		// and 6. The order of the list and overlaps between its entries make no difference.
		RegisterMask maskOf(const std::initializer_list<OpReg> _regs)
		{
			RegisterMask m = 0;
			for (const auto r : _regs)
				m |= getRegisterMask(r);
			return m;
		}
	}

	TEST(OpcodeAnalysis, RegisterMasks)
	{
		struct Case { OpReg reg; std::initializer_list<int> bits; };
		// Pairs and products are the union of their parts: A is bits 0 to 2, and X0X0 names one
		// register twice and sets only bit 6. The two values that are no register give an empty
		// mask.
		const Case cases[] =
		{
			{OpReg_A0, {0}}, {OpReg_COM, {48}}, {OpReg_PC, {34}},
			{OpReg_A, {0, 1, 2}}, {OpReg_B, {3, 4, 5}}, {OpReg_A10, {0, 1}}, {OpReg_B10, {3, 4}},
			{OpReg_AB, {0, 1, 2, 3, 4, 5}}, {OpReg_BA, {0, 1, 2, 3, 4, 5}},
			{OpReg_X, {6, 7}}, {OpReg_Y, {8, 9}},
			{OpReg_SR, {44, 45, 46}}, {OpReg_OMR, {47, 48}},
			{OpReg_X0X0, {6}}, {OpReg_X1X0, {6, 7}}, {OpReg_X0X1, {6, 7}}, {OpReg_X1X1, {7}},
			{OpReg_Y0Y0, {8}}, {OpReg_Y1Y0, {8, 9}}, {OpReg_Y1Y1, {9}},
			{OpReg_X0Y0, {6, 8}}, {OpReg_Y0X0, {6, 8}}, {OpReg_X0Y1, {6, 9}}, {OpReg_Y1X0, {6, 9}},
			{OpReg_X1Y0, {7, 8}}, {OpReg_Y0X1, {7, 8}}, {OpReg_X1Y1, {7, 9}}, {OpReg_Y1X1, {7, 9}},
			{OpReg_Invalid, {}}, {OpReg_COUNT, {}},
		};
		for (const auto& c : cases)
		{
			RegisterMask expected = 0;
			// The cast makes the shift wide enough, as register bits go up to 48.
			for (const int b : c.bits)
				expected |= RegisterMask(1) << b;
			EXPECT_EQ(getRegisterMask(c.reg), expected) << c.reg;
		}
	}

	TEST(OpcodeAnalysis, SixBitRegisterCodes)
	{
		struct Case { TWord code; OpReg reg; };
		// Codes in the gaps between the register groups are invalid. 64 is invalid too and not cut
		// down to six bits, which would turn it into X0.
		const Case cases[] =
		{
			{0, OpReg_X0}, {4, OpReg_X0}, {7, OpReg_Y1}, {8, OpReg_A0}, {10, OpReg_A2}, {13, OpReg_B1}, {14, OpReg_A}, {15, OpReg_B},
			{16, OpReg_R0}, {23, OpReg_R7}, {24, OpReg_N0}, {39, OpReg_M7}, {40, OpReg_Invalid}, {42, OpReg_EP}, {47, OpReg_Invalid},
			{48, OpReg_VBA}, {49, OpReg_SC}, {50, OpReg_Invalid}, {55, OpReg_Invalid}, {56, OpReg_SZ}, {57, OpReg_SR}, {58, OpReg_OMR},
			{59, OpReg_SP}, {60, OpReg_SSH}, {61, OpReg_SSL}, {62, OpReg_LA}, {63, OpReg_LC}, {64, OpReg_Invalid}, {0xffffff, OpReg_Invalid},
		};
		for (const auto& c : cases)
			EXPECT_EQ(registerFromDDDDDD(c.code), c.reg) << c.code;
	}

	TEST(OpcodeAnalysis, FieldRegisters)
	{
		struct Case { Instruction inst; Field field; TWord word; OpReg reg; };
		// The same bits can name different registers in different instructions: word 0x100000
		// gives X0 for Movexr_ea but Y0 for Moveyr_ea. The register can also depend on a second
		// field, as with JJJ: in Add_SD, 0x10 has JJJ 1 and d 0, so the source is B, the
		// accumulator that is not the destination.
		const Case cases[] =
		{
			{Abs, Field_d, 0x000026, OpReg_A},
			{Abs, Field_d, 0x00002e, OpReg_B},
			{Add_SD, Field_JJJ, 0x000010, OpReg_B},		// JJJ 1 with d = A: the other accumulator
			{Add_SD, Field_JJJ, 0x000028, OpReg_X},
			{Add_SD, Field_JJJ, 0x000070, OpReg_Y1},
			{Movexr_ea, Field_ff, 0x100000, OpReg_X0},
			{Moveyr_ea, Field_ff, 0x100000, OpReg_Y0},
			{Movexy, Field_ff, 0x830000, OpReg_B},
			{Movexy, Field_rr, 0x800000, OpReg_R4},		// RRR 0: the other bank
			{Movexy, Field_rr, 0x806400, OpReg_R3},		// rr 3, RRR 4
			{Movel_ea, Field_L, 0x4b0000, OpReg_BA},
			{Movec_S1D2, Field_DDDDD, 0x04c01a, OpReg_OMR},
			{Movec_S1D2, Field_DDDDD, 0x04c008, OpReg_Invalid},
			{Lua_Rn, Field_dddd, 0x04000b, OpReg_N3},
			{Mpy_S1S2, Field_QQQ, 0x0000f0, OpReg_Y1X1},
			{Dmac, Field_QQQQ, 0x01248c, OpReg_Y1X0},
			{Cmpu_S1S2, Field_ggg, 0x0c1ff0, OpReg_B},
			{Insert_S1S2, Field_qqq, 0x0c1b20, OpReg_A0},
			{Andi, Field_EE, 0x0000bb, OpReg_EOM},
			{Extract_S1S2, Field_s, 0x0c1a10, OpReg_B},
			{Asl_ii, Field_S, 0x0c1d80, OpReg_B},
			{Movep_ppea, Field_S, 0x084040, OpReg_Invalid},	// S names a memory space there
			{Abs, Field_CCCC, 0, OpReg_Invalid},				// absent field
			{InvalidInstruction, Field_d, 0, OpReg_Invalid},
		};
		for (const auto& c : cases)
			EXPECT_EQ(getFieldRegister(c.inst, c.field, c.word), c.reg) << c.inst << " field " << c.field << " " << std::hex << c.word;
	}

	TEST(OpcodeAnalysis, RegistersOfInstructions)
	{
		// One decoded instruction with the full sets of registers it must report; an extra
		// register fails the test just like a missing one.
		struct Case
		{
			Instruction inst;
			TWord word;
			std::initializer_list<OpReg> written;
			std::initializer_list<OpReg> read;
			const char* what;
		};
		// Addressing adds registers beyond the named operands. An update such as (r1)+ writes R1
		// and reads R1 and M1, while (r0+n0) reads R0, N0 and M0 and writes none of them.
		// Destinations that take part in the calculation count as read too, like A in add x0,a.
		// The two Movec rows differ in bit 15, which swaps the direction of the move.
		const Case cases[] =
		{
			{Movem_ea, 0x07d9a0, {OpReg_M0, OpReg_R1}, {OpReg_R1, OpReg_M1}, "move p:(r1)+,m0"},
			{Movem_ea, 0x0759a0, {OpReg_R1}, {OpReg_R1, OpReg_M1, OpReg_M0}, "move m0,p:(r1)+"},
			{Movex_ea, 0x44f400, {OpReg_X0}, {}, "move #imm,x0"},
			{Movex_ea, 0x45e800, {OpReg_X1}, {OpReg_R0, OpReg_N0, OpReg_M0}, "move x:(r0+n0),x1"},
			{Movex_ea, 0x454800, {OpReg_R0}, {OpReg_X1, OpReg_R0, OpReg_N0, OpReg_M0}, "move x1,x:(r0)+n0"},
			{Movexy, 0xc08000, {OpReg_X0, OpReg_Y0, OpReg_R0, OpReg_R4}, {OpReg_R0, OpReg_R4, OpReg_N0, OpReg_N4, OpReg_M0, OpReg_M4}, "x:(r0)+n0,x0 y:(r4)+n4,y0"},
			{Add_SD, 0x000040, {OpReg_A, OpReg_CCR}, {OpReg_X0, OpReg_A}, "add x0,a"},
			{Addl, 0x00001a, {OpReg_B, OpReg_CCR}, {OpReg_B, OpReg_A}, "addl a,b"},
			{Jsr_xxx, 0x0d0100, {OpReg_PC, OpReg_SSH, OpReg_SSL}, {}, "jsr"},
			{Rts, 0x00000c, {OpReg_PC}, {OpReg_SSH}, "rts"},
			{Rti, 0x000004, {OpReg_PC, OpReg_SR}, {OpReg_SSH}, "rti"},
			{Jcc_xxx, 0x0e0100, {OpReg_PC}, {OpReg_CCR}, "jcc"},
			{Bcc_xxx, 0x050400, {OpReg_PC}, {OpReg_PC, OpReg_CCR}, "bcc"},
			{Do_S, 0x06c400, {OpReg_SSH, OpReg_SSL, OpReg_LA, OpReg_LC}, {OpReg_X0, OpReg_LA, OpReg_LC}, "do x0"},
			{Rep_xxx, 0x0600a0, {OpReg_LC}, {OpReg_LC}, "rep #"},
			{Rep_S, 0x06c420, {OpReg_LC}, {OpReg_LC, OpReg_X0}, "rep x0"},
			{Enddo, 0x00008c, {OpReg_LA, OpReg_LC, OpReg_SP}, {OpReg_SP, OpReg_SSH, OpReg_SSL}, "enddo"},
			{Lua_ea, 0x045810, {OpReg_R0}, {OpReg_R0, OpReg_M0}, "lua (r0)+,r0"},
			{Lua_Rn, 0x04010b, {OpReg_N3}, {OpReg_R1, OpReg_M1}, "lua (r1+aa),n3"},
			{Movec_S1D2, 0x0444ba, {OpReg_X0}, {OpReg_OMR}, "move omr,x0"},
			{Movec_S1D2, 0x04c4ba, {OpReg_OMR}, {OpReg_X0}, "move x0,omr"},
			{Tcc_S1D1S2D2, 0x030849, {OpReg_B, OpReg_R1}, {OpReg_X0, OpReg_R0, OpReg_CCR}, "tcc x0,b r0,r1"},
			{Max, 0x00001d, {OpReg_B, OpReg_CCR}, {OpReg_A, OpReg_B}, "max a,b"},
			{Nop, 0, {}, {}, "nop"},
			{InvalidInstruction, 0x123456, {}, {}, "no instruction"},
		};
		for (const auto& c : cases)
		{
			// Left uninitialised on purpose of the check: the call must assign both masks even for
			// Nop and for an invalid instruction.
			RegisterMask written, read;
			getRegisters(written, read, c.inst, c.word);
			EXPECT_EQ(written, maskOf(c.written)) << c.what;
			EXPECT_EQ(read, maskOf(c.read)) << c.what;
		}
	}

	TEST(OpcodeAnalysis, WholeWordCombinesBothHalves)
	{
		const Opcodes ops;
		RegisterMask written, read;
		// add x0,a with move x:(r0)+,x1
		EXPECT_TRUE(getRegisters(written, read, ops, 0x45d840));
		// A and CCR come from the add in the low byte, X1 and the updated R0 from the move above
		// it.
		EXPECT_EQ(written, maskOf({OpReg_A, OpReg_CCR, OpReg_X1, OpReg_R0}));
		EXPECT_EQ(read, maskOf({OpReg_A, OpReg_X0, OpReg_R0, OpReg_M0}));

		// Word 0 does decode, as NOP, but it touches no register, so the result is the same false
		// as for an undecodable word.
		EXPECT_FALSE(getRegisters(written, read, ops, 0));
		EXPECT_FALSE(getRegisters(written, read, ops, 0x0a4038));	// decodes to nothing
		// Both masks were filled by the first call, so zero here means the failing call cleared
		// them.
		EXPECT_EQ(written | read, 0u);
	}

	TEST(OpcodeAnalysis, MemoryOperands)
	{
		struct Case { Instruction inst; TWord word; TWord ext; bool known; TWord address; EMemArea area; };
		// Short addresses come out of the word itself: 0x070584 holds 0x05 in the six bits from
		// bit 8. The peripheral form adds its low six bits to 0xffffc0, so 5 becomes 0xffffc5, and
		// bit 16 selects X or Y. The absolute form takes its address from the second word.
		// Register-indirect operands are known but have no fixed address, so a marker is returned
		// in its place.
		const Case cases[] =
		{
			{Movex_aa, 0x451000 | 0x00, 0, true, 0x10, MemArea_X},
			{Movey_ea, 0x4cf000, 0x1234, true, 0x1234, MemArea_Y},
			{Movey_ea, 0x4cd800, 0, true, MemoryOperandRegisterIndirect, MemArea_Y},
			{Movem_aa, 0x070584, 0, true, 0x05, MemArea_P},
			{Movep_Spp, 0x08c405, 0, true, 0xffffc5, MemArea_X},
			{Movep_Spp, 0x09c405, 0, true, 0xffffc5, MemArea_Y},
			{Abs, 0x000026, 0, false, MemoryOperandNone, MemArea_COUNT},
		};
		for (const auto& c : cases)
		{
			TWord address;
			EMemArea area;
			// The outputs are defined even when the result is false: the marker for no operand,
			// and MemArea_COUNT as the area.
			EXPECT_EQ(getMemoryOperand(address, area, c.inst, c.word, c.ext), c.known) << c.inst;
			EXPECT_EQ(address, c.address) << c.inst;
			EXPECT_EQ(area, c.area) << c.inst;
		}
	}

	// Masks only ever hold the single-register bits 0..48, whatever the word
	TEST(OpcodeAnalysis, MasksOfSampledWordsStayInRange)
	{
		const Opcodes ops;
		// Bits 0 to 48 set, COM being the highest single register.
		constexpr RegisterMask valid = (RegisterMask(1) << (OpReg_COM + 1)) - 1;
		// About 2.4 million samples. The step is odd, so the low bits run through all their
		// combinations instead of repeating a few.
		for (TWord w = 0; w < 0x1000000; w += 7)
		{
			RegisterMask written, read;
			getRegisters(written, read, ops, w);
			ASSERT_EQ(written & ~valid, 0u) << std::hex << w;
			ASSERT_EQ(read & ~valid, 0u) << std::hex << w;
			TWord address;
			EMemArea area;
			getMemoryOperand(address, area, ops, w, 0x123456);
			// Equality is allowed because MemArea_COUNT stands for no memory operand.
			ASSERT_LE(area, MemArea_COUNT);
		}
	}
}
