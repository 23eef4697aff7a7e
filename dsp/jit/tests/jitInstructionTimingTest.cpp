/*
 * Checks the instruction timing table for completeness and the cycle counts derived from it. One
 * test matches the table rows with the instruction enumeration, and the others compare
 * getInstructionCycles for a single instruction and for a parallel pair with fixed values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/jit/jitInstructionTiming.h"

namespace dsp56k
{
	TEST(JitInstructionTiming, EveryInstructionHasExactlyOneRow)
	{
		std::vector<int> rows(InstructionCount);
		for (const auto& t : g_instructionTimings)
		{
			// Must stop the test on failure, because the instruction is used as an index into rows
			// on the next line.
			ASSERT_TRUE(isValidInstruction(t.instruction));
			++rows[t.instruction];
			EXPECT_GE(t.base, 0);
		}
		// Catches both kinds of error: a missing row leaves 0 and a duplicate gives 2.
		for (int i = 0; i < InstructionCount; ++i)
			EXPECT_EQ(rows[i], 1) << "instruction " << i;
	}

	TEST(JitInstructionTiming, Cycles)
	{
		struct Case { Instruction inst; TWord word; uint32_t cycles; const char* what; };
		// The count is the base plus extras for the addressing mode, with a minimum of 1 for a
		// real instruction: MOVE(M) costs 6 with (Rn) but 7 with (Rn)+Nn. The minimum does not
		// apply to the last two entries, which stay at 0.
		const Case cases[] =
		{
			{Nop, 0, 1, "NOP"},
			{Abs, 0x200026, 1, "a base of 0 counts as 1"},
			{Movel_aa, 0x400000, 1, "L:aa move, base 0"},
			{Movem_ea, 0x07f084, 7, "MOVE(M) absolute: 6 + 1 + 0"},
			{Movem_ea, 0x07e084, 6, "MOVE(M) (Rn)"},
			{Movem_ea, 0x07c884, 7, "MOVE(M) (Rn)+Nn"},
			{Movem_ea, 0x07d884, 6, "MOVE(M) (Rn)+"},
			{Jmp_ea, 0x0ae880, 4, "JMP (Rn+Nn): 3 + 1"},
			{Jmp_ea, 0x0af080, 4, "JMP absolute: 3 + 1 + 0"},
			{Jmp_xxx, 0x0c0100, 3, "JMP xxx"},
			{Movex_ea, 0x44c800, 2, "X:(Rn)+Nn move"},
			{Movex_ea, 0x44f400, 3, "X: immediate: 1 + 1 + 1"},
			{Movex_ea, 0x44e000, 1, "X:(Rn) move"},
			{Movex_ea, 0x44f800, 2, "X:-(Rn) move"},
			{Movexr_A, 0x083000, 1, "class II move absolute: no absolute extra"},
			{Movexy, 0xc08000, 1, "X:Y move: MM has no extras"},
			{Movel_ea, 0x40f000, 2, "L:absolute: 1 + 1 + 0"},
			{Bset_ea, 0x0a7020, 3, "BSET absolute"},
			{Jclr_ea, 0x0a6080, 4, "JCLR (Rn)"},
			{Jclr_ea, 0x0a4080, 5, "JCLR (Rn)-Nn"},
			{Rep_ea, 0x066020, 5, "REP (Rn)"},
			{Rep_ea, 0x064820, 6, "REP (Rn)+Nn"},
			{Do_ea, 0x067800, 6, "DO -(Rn)"},
			{Stop, 0x000087, 10, "STOP"},
			{Reset, 0x000084, 7, "RESET"},
			{Trap, 0x000006, 9, "TRAP"},
			{ResolveCache, 0, 1, "ResolveCache"},
			{Parallel, 0, 1, "Parallel"},
			{InvalidInstruction, 0, 0, "no instruction"},
			{InstructionNone, 0, 0, "one past the table"},
		};
		for (const auto& c : cases)
			EXPECT_EQ(getInstructionCycles(c.inst, c.word), c.cycles) << c.what;
	}

	TEST(JitInstructionTiming, ParallelCostsTheLargerPart)
	{
		// (r0)+n0 move (1 + 1) beside ABS (base 0, counts 1)
		EXPECT_EQ(getInstructionCycles(Movex_ea, Abs, 0x44c826), 2u);
		// An absent half contributes 0, so the other half decides: max(2, 0) = 2. With both absent
		// the result is 0, not the minimum of 1.
		EXPECT_EQ(getInstructionCycles(Movex_ea, InvalidInstruction, 0x44c800), 2u);
		EXPECT_EQ(getInstructionCycles(InvalidInstruction, Mpy_S1S2, 0x2000d0), 1u);
		EXPECT_EQ(getInstructionCycles(InvalidInstruction, InvalidInstruction, 0), 0u);
	}
}
