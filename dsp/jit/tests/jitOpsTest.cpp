// The emitter context: dispatch of plain and parallel words, instructions that compile to nothing.

#include "dsp/core/disassembler.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitOps.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	namespace
	{
		// Both test programs leave through a jump to this address, and runTo is given it as the
		// place to stop. Being below 0x1000, it fits the one-word jump that the word counts
		// further down rely on.
		constexpr TWord End = 0x1f0;

		// The word after _pc is handed over as well, because an instruction may take an extension
		// word; for a one-word instruction it is simply the next program word.
		std::string disassemble(JitBlockFixture& _f, const TWord _pc)
		{
			Disassembler d(_f.dsp().getOpcodes());
			std::string text;
			d.disassemble(text, _f.memory().get(MemArea_P, _pc), _f.memory().get(MemArea_P, _pc + 1), _pc);
			return text;
		}

		struct ParallelCase
		{
			const char* what;
			TWord word;
			const char* text;
			uint64_t a, b;			// after
			TWord memory;			// X:$10 after
		};
	}

	TEST(JitOps, ParallelMoveSeesTheAccumulatorsBeforeTheAlu)
	{
		// Every case starts with 0x10 in the middle part of A, 2 in B, x0 = 1 and 0x77 at X:$10.
		// In the first case the ALU makes A 0x11 while memory must get 0x10; a move running after
		// the ALU would store 0x11.
		const ParallelCase cases[] =
		{
			{"alu adds into a, move stores the old a", 0x565840, "add     x0,a            a,x:(r0)+", 0x000011000000ull, 0x000002000000ull, 0x000010},
			{"alu writes b, move writes a: both survive", 0x56D848, "add     x0,b            x:(r0)+,a", 0x000077000000ull, 0x000003000000ull, 0x000077},
			{"both write a: the alu result wins", 0x56D840, "add     x0,a            x:(r0)+,a", 0x000011000000ull, 0x000002000000ull, 0x000077},
		};
		for (const auto& c : cases)
		{
			// A fresh fixture per case keeps registers, memory and compiled blocks of one case out
			// of the next.
			JitBlockFixture f;
			f.program(0x100, {c.word, op::jmp(End)});
			f.program(End, {op::movecImmM7(0x0f)});		// a checking entry: never jumped to directly
			EXPECT_EQ(disassemble(f, 0x100), c.text) << c.what;
			auto& r = f.dsp().regs;
			r.a = 0x000010000000ull;
			r.b = 0x000002000000ull;
			r.r[0] = 0x10;
			f.dsp().x0(1);
			f.memory().set(MemArea_X, 0x10, 0x000077);
			ASSERT_TRUE(f.runTo(0x100, End)) << c.what;
			EXPECT_EQ(r.a, c.a) << c.what;
			EXPECT_EQ(r.b, c.b) << c.what;
			EXPECT_EQ(f.memory().get(MemArea_X, 0x10), c.memory) << c.what;
			// The post-increment must happen exactly once, from 0x10 to 0x11, whichever side wins
			// the accumulator.
			EXPECT_EQ(r.r[0], 0x11u) << c.what;
		}
	}

	TEST(JitOps, EmptyTwoWordInstructionStepsOverItsExtensionWord)
	{
		JitBlockFixture f;
		// The first two words form one instruction. Its extension word must be skipped, not
		// compiled as an instruction of its own.
		f.program(0x100, {0x00000F, 0x000010, op::addY0A, op::nop, op::jmp(End)});
		f.program(End, {op::movecImmM7(0x0f)});		// a checking entry: never jumped to directly
		EXPECT_EQ(disassemble(f, 0x100).substr(0, 6), "plockr");
		f.dsp().y0(1);
		ASSERT_TRUE(f.runTo(0x100, End));
		EXPECT_EQ(f.dsp().regs.a, 1ull << 24) << "plockr compiles to nothing; the add after its extension word runs";
		// plockr still counts as executed although it emits no code: plockr, add, nop and jmp make
		// 4.
		EXPECT_EQ(f.dsp().regs.instructions, 4u);
		const auto* b = f.jit().getCurrentChain()->getBlock(0x100);
		ASSERT_NE(b, nullptr);
		// Words and instructions differ here: 2 for plockr plus 1 each for add, nop and jmp give 5
		// words for 4 instructions.
		EXPECT_EQ(b->getSizeWords(), 5u);
		EXPECT_EQ(b->instructionCount, 4);
	}

	TEST(JitOps, EmitterTable)
	{
		// one entry per instruction, every one callable
		EXPECT_EQ(jitOpsTable.size(), 236u);
		for (size_t i = 0; i < jitOpsTable.size(); ++i)
			EXPECT_NE(jitOpsTable[i], nullptr) << i;
		// Size and non-null checks would not notice two swapped entries, so a few positions are
		// compared with the function that belongs there.
		EXPECT_EQ(jitOpsTable[Nop], &JitOps::op_Nop);
		EXPECT_EQ(jitOpsTable[Add_SD], &JitOps::op_Add_SD);
		EXPECT_EQ(jitOpsTable[Wait], &JitOps::op_Wait);
		EXPECT_FALSE(hasEmitter(ResolveCache));
		EXPECT_FALSE(hasEmitter(Parallel));
		EXPECT_FALSE(hasEmitter(-1));
		EXPECT_TRUE(hasEmitter(Nop));

		// every row a program word can decode to has an entry
		const Opcodes opcodes;
		for (const auto* list : {&opcodes.getNonParallelOpcodes(), &opcodes.getParallelMoveOpcodes(), &opcodes.getParallelAluOpcodes()})
		{
			for (const auto* oi : *list)
			{
				// Parallel is a marker without an emitter, as asserted above, so rows carrying it
				// are left out.
				if (oi->m_instruction != Parallel)
				{
					EXPECT_TRUE(hasEmitter(oi->m_instruction)) << oi->m_instruction;
				}
			}
		}
		EXPECT_EQ(invertCondition(JitOps::CondE), JitOps::CondNE);
		EXPECT_EQ(invertCondition(JitOps::CondPO), JitOps::CondPE);
	}
}
