// Branches, jumps and subroutine calls run through compiled blocks: targets, conditions, the
// system-stack push of the subroutine forms, address-register side effects, cycles and linking.

#include "dsp/core/opcodes.h"
#include "dsp/core/tests/support/opcodeEncoder.h"
#include "dsp/jit/jitBlockDecoder.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"
#include "dsp/jit/tests/support/jitOpsMoveFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		// Runs branches, jumps and subroutine calls as compiled blocks and compares PC, stack,
		// address registers and counters with values worked out by hand. The instruction forms are
		// mostly rows of one table: runRow writes a row's words at A, presets SR and the stack
		// pointers, lets the row load its registers, runs one instruction and checks the outcome.
		// The later tests build their own fixture for what the table does not cover: targets below
		// address zero, the decoder's view of a target, pending flags, cycle counts and linked
		// blocks.
		constexpr TWord A = JitOpsMoveFixture::ProgramStart;		// 0x100
		constexpr TWord SrZ = 1 << 2;
		// Bit 3 of a condition code inverts the test picked by the low three bits. 10 is 8 + 2,
		// the inverse of code 2 (Z clear), so it holds when Z is set.
		constexpr uint32_t CcEQ = 10;
		constexpr uint32_t CcNE = 2;

		using Step = std::function<void(JitOpsMoveFixture&)>;

		// One instruction with its starting state and the expected outcome. Setup and check may
		// stay empty; the PC is compared either way.
		struct Row
		{
			const char* name;
			// The opcode and, for two-word forms, the extension word behind it.
			std::vector<TWord> words;
			TWord sr;
			TWord pc;		// expected PC after the block
			// Runs after SR, SP and SC have been preset, so whatever it writes is what the block
			// starts with.
			Step setup;
			Step check;
		};

		auto& regs(JitOpsMoveFixture& _f) { return _f.dsp().regs; }
		// Packs a stack entry the way ss holds it: the return address above bit 24, the saved SR
		// in the low 24 bits. entry(0x102, 0x305) is 0x102000305. The cast widens the value before
		// the shift, so the high part has room.
		constexpr uint64_t entry(const TWord _ssh, const TWord _ssl) { return (uint64_t(_ssh) << 24) | _ssl; }

		TWord enc(const Instruction _i, std::initializer_list<std::pair<Field, TWord>> _f = {}) { return encodeOpcode(_i, _f); }


		// Splits a signed 9-bit displacement into its upper four and lower five bits. -1 gives 0xf
		// and 0x1f, -256 gives 8 and 0, and 0x55 gives 2 and 0x15. A displacement outside -256 to
		// 255 would lose its upper bits in the masks without any error.
		TWord braShort(const Instruction _i, const int _d) { return enc(_i, {{Field_aaaa, (TWord(_d) >> 5) & 0xf}, {Field_aaaaa, TWord(_d) & 0x1f}}); }
		// Same displacement split as braShort, with the condition code added.
		TWord bccShort(const Instruction _i, const uint32_t _cc, const int _d) { return enc(_i, {{Field_CCCC, _cc}, {Field_aaaa, (TWord(_d) >> 5) & 0xf}, {Field_aaaaa, TWord(_d) & 0x1f}}); }
		// Ors the addressing mode into bits 11 to 13 and the register number into bits 8 to 10,
		// which works as long as the encoded word leaves those bits zero. The tests use mode 3 for
		// (Rn)+, 4 for (Rn), and 6 with register 0 for an absolute address in the extension word.
		TWord withEa(const Instruction _i, const TWord _mmm, const TWord _rrr, std::initializer_list<std::pair<Field, TWord>> _more = {})
		{
			TWord w = enc(_i, _more);
			return w | (_mmm << 11) | (_rrr << 8);
		}

		void runRow(const Row& _row)
		{
			// A new fixture per row keeps registers, stack and program memory of one row out of
			// the next.
			JitOpsMoveFixture f;
			f.program(A, {});
			TWord pc = A;
			for(const auto w : _row.words)
				f.dsp().memWriteP(pc++, w);
			regs(f).sr = _row.sr;
			// With SP at zero the first push lands in ss[1], which is where the row checks look
			// for it.
			regs(f).sp = 0;
			regs(f).sc = 0;
			if(_row.setup)
				_row.setup(f);

			// The count is in instructions, not words: a two-word branch is still one.
			f.run(A, 1);

			EXPECT_EQ(regs(f).pc, _row.pc) << _row.name << ": " << f.disassemble(A);
			if(_row.check)
				_row.check(f);
		}
	}

	TEST(JitOpsBranch, TargetsConditionsAndSideEffects)
	{
		// The two differ in Z alone, so with the EQ and NE codes they decide whether a branch is
		// taken.
		const TWord srZ = 0x300 | SrZ;
		const TWord srNz = 0x300;

		// Relative targets are sums modulo 2^24: 0x100 + 0xfffff0 gives 0x0000f0, and the
		// extension word 0xfffe00 is -0x200, so 0x100 leads to 0xffff00. Absolute targets are
		// taken as given. The pushed return address is A + 1 for one-word forms and A + 2 when an
		// extension word follows. An (r0)+ operand is evaluated whether or not the condition
		// holds: the target is the old r0, and r0 moves on by one in both cases.
		const std::vector<Row> rows =
		{
			{"Bcc xxxx taken", {enc(Bcc_xxxx, {{Field_CCCC, CcEQ}}), 0x20}, srZ, A + 0x20, {}, {}},
			{"Bcc xxxx not taken goes past the extension word", {enc(Bcc_xxxx, {{Field_CCCC, CcEQ}}), 0x20}, srNz, A + 2, {}, {}},
			{"Bcc Rn is a 24-bit sum and keeps Rn", {enc(Bcc_Rn, {{Field_CCCC, CcNE}, {Field_RRR, 2}})}, srNz, 0x0000f0,
				[](auto& f) { regs(f).r[2] = 0xfffff0; }, [](auto& f) { EXPECT_EQ(regs(f).r[2], 0xfffff0u); }},
			{"Bcc Rn not taken", {enc(Bcc_Rn, {{Field_CCCC, CcNE}, {Field_RRR, 2}})}, srZ, A + 1,
				[](auto& f) { regs(f).r[2] = 0x10; }, {}},
			{"BRA xxx all ones goes back one", {braShort(Bra_xxx, -1)}, srNz, A - 1, {}, {}},
			{"BRA xxx aaaa = 1000 goes back 256", {braShort(Bra_xxx, -256)}, srNz, A - 256, {}, {}},
			{"BRA xxx forward", {braShort(Bra_xxx, 0x55)}, srNz, A + 0x55, {}, {}},
			{"BRA xxxx sign-extends", {enc(Bra_xxxx), 0xfffffe}, srNz, A - 2, {}, {}},
			{"BRA xxxx wraps at 24 bits", {enc(Bra_xxxx), 0xfffe00}, srNz, 0xffff00, {}, {}},
			{"Bcc xxxx taken wraps at 24 bits", {enc(Bcc_xxxx, {{Field_CCCC, CcEQ}}), 0xfffe00}, srZ, 0xffff00, {}, {}},
			{"BScc xxxx taken wraps at 24 bits", {enc(Bscc_xxxx, {{Field_CCCC, CcEQ}}), 0xfffe00}, srZ, 0xffff00, {}, {}},
			{"BSR xxxx wraps at 24 bits", {enc(Bsr_xxxx), 0xfffe00}, srNz, 0xffff00, {}, {}},
			{"JMP absolute ea above the top stays as given", {withEa(Jmp_ea, 6, 0), 0xffffff}, srNz, 0xffffff, {}, {}},
			{"BRA Rn", {enc(Bra_Rn, {{Field_RRR, 5}})}, srNz, A + 0x40, [](auto& f) { regs(f).r[5] = 0x40; },
				[](auto& f) { EXPECT_EQ(regs(f).r[5], 0x40u); }},
			{"Bcc xxx not taken", {bccShort(Bcc_xxx, CcEQ, 0x10)}, srNz, A + 1, {}, {}},
			{"Jcc xxx taken", {enc(Jcc_xxx, {{Field_CCCC, CcEQ}, {Field_aaaaaaaaaaaa, 0xabc}})}, srZ, 0xabc, {}, {}},
			{"Jcc xxx not taken", {enc(Jcc_xxx, {{Field_CCCC, CcEQ}, {Field_aaaaaaaaaaaa, 0xabc}})}, srNz, A + 1, {}, {}},
			{"Jcc (r0)+ not taken still updates r0", {withEa(Jcc_ea, 3, 0, {{Field_CCCC, CcEQ}})}, srNz, A + 1,
				[](auto& f) { regs(f).r[0] = 0x300; }, [](auto& f) { EXPECT_EQ(regs(f).r[0], 0x301u); }},
			{"Jcc (r0)+ taken jumps to the old r0", {withEa(Jcc_ea, 3, 0, {{Field_CCCC, CcEQ}})}, srZ, 0x300,
				[](auto& f) { regs(f).r[0] = 0x300; }, [](auto& f) { EXPECT_EQ(regs(f).r[0], 0x301u); }},
			{"JMP absolute ea takes two words", {withEa(Jmp_ea, 6, 0), 0x123456}, srNz, 0x123456, {}, {}},
			{"JMP (r1)", {withEa(Jmp_ea, 4, 1)}, srNz, 0x777, [](auto& f) { regs(f).r[1] = 0x777; },
				[](auto& f) { EXPECT_EQ(regs(f).r[1], 0x777u); }},
			{"JMP xxx is zero-extended", {enc(Jmp_xxx, {{Field_aaaaaaaaaaaa, 0xfff}})}, srNz, 0xfff, {}, {}},
			{"BSR xxxx pushes A + 2 and SR", {enc(Bsr_xxxx), 0x40}, 0x305, A + 0x40, {},
				[](auto& f) { EXPECT_EQ(regs(f).sp, 1u); EXPECT_EQ(regs(f).ss[1], entry(A + 2, 0x305)); }},
			{"BSR xxx", {braShort(Bsr_xxx, -3)}, srNz, A - 3, {},
				[](auto& f) { EXPECT_EQ(regs(f).ss[1], entry(A + 1, 0x300)); }},
			{"BSR Rn", {enc(Bsr_Rn, {{Field_RRR, 3}})}, srNz, A + 7, [](auto& f) { regs(f).r[3] = 7; },
				[](auto& f) { EXPECT_EQ(regs(f).ss[1], entry(A + 1, 0x300)); }},
			{"BScc xxxx taken pushes", {enc(Bscc_xxxx, {{Field_CCCC, CcEQ}}), 0x30}, srZ, A + 0x30, {},
				[](auto& f) { EXPECT_EQ(regs(f).sp, 1u); EXPECT_EQ(regs(f).ss[1], entry(A + 2, 0x300 | SrZ)); }},
			{"BScc xxxx not taken pushes nothing", {enc(Bscc_xxxx, {{Field_CCCC, CcEQ}}), 0x30}, srNz, A + 2, {},
				[](auto& f) { EXPECT_EQ(regs(f).sp, 0u); EXPECT_EQ(regs(f).ss[1], 0u); }},
			{"BScc xxx taken", {bccShort(Bscc_xxx, CcNE, 0x11)}, srNz, A + 0x11, {},
				[](auto& f) { EXPECT_EQ(regs(f).ss[1], entry(A + 1, 0x300)); }},
			{"BScc Rn taken keeps Rn", {enc(Bscc_Rn, {{Field_CCCC, CcNE}, {Field_RRR, 4}})}, srNz, A - 0x10,
				[](auto& f) { regs(f).r[4] = 0xfffff0; }, [](auto& f) { EXPECT_EQ(regs(f).r[4], 0xfffff0u); EXPECT_EQ(regs(f).sp, 1u); }},
			{"JScc xxx fails", {enc(Jscc_xxx, {{Field_CCCC, CcEQ}, {Field_aaaaaaaaaaaa, 0x200}})}, srNz, A + 1, {},
				[](auto& f) { EXPECT_EQ(regs(f).sp, 0u); EXPECT_EQ(regs(f).sc, 0u); }},
			{"JScc xxx holds", {enc(Jscc_xxx, {{Field_CCCC, CcEQ}, {Field_aaaaaaaaaaaa, 0x200}})}, srZ, 0x200, {},
				[](auto& f) { EXPECT_EQ(regs(f).sp, 1u); EXPECT_EQ(regs(f).ss[1], entry(A + 1, 0x300 | SrZ)); }},
			{"JScc (r0)+ fails still updates r0", {withEa(Jscc_ea, 3, 0, {{Field_CCCC, CcEQ}})}, srNz, A + 1,
				[](auto& f) { regs(f).r[0] = 0x500; }, [](auto& f) { EXPECT_EQ(regs(f).r[0], 0x501u); EXPECT_EQ(regs(f).sp, 0u); }},
			{"JScc (r0)+ holds", {withEa(Jscc_ea, 3, 0, {{Field_CCCC, CcEQ}})}, srZ, 0x500,
				[](auto& f) { regs(f).r[0] = 0x500; }, [](auto& f) { EXPECT_EQ(regs(f).r[0], 0x501u); EXPECT_EQ(regs(f).ss[1], entry(A + 1, 0x300 | SrZ)); }},
			{"JSR (r0)+ pushes A + 1 and jumps to the old r0", {withEa(Jsr_ea, 3, 0)}, srNz, 0x600,
				[](auto& f) { regs(f).r[0] = 0x600; }, [](auto& f) { EXPECT_EQ(regs(f).r[0], 0x601u); EXPECT_EQ(regs(f).ss[1], entry(A + 1, 0x300)); }},
			{"JSR absolute ea pushes A + 2", {withEa(Jsr_ea, 6, 0), 0x345}, srNz, 0x345, {},
				[](auto& f) { EXPECT_EQ(regs(f).ss[1], entry(A + 2, 0x300)); }},
			{"JSR xxx", {enc(Jsr_xxx, {{Field_aaaaaaaaaaaa, 0x800}})}, srNz, 0x800, {},
				[](auto& f) { EXPECT_EQ(regs(f).ss[1], entry(A + 1, 0x300)); }},
		};

		for(const auto& row : rows)
			runRow(row);
	}

	// 0x10 - 0x20 is -0x10, which must come out as 0xfffff0 in the PC and not as a wider negative
	// number. The table cannot show this for the short forms, since from 0x100 the farthest
	// backward step of 256 just reaches zero.
	TEST(JitOpsBranch, ShortFormsBelowZeroWrapAt24Bits)
	{
		// at a low address a backwards short displacement passes zero
		struct Case { const char* name; TWord word; TWord sr; };
		// The conditional forms get Z set so that EQ holds; the unconditional ones must branch
		// without it.
		const Case cases[] =
		{
			{"Bcc xxx", bccShort(Bcc_xxx, CcEQ, -0x20), 0x300 | SrZ},
			{"BScc xxx", bccShort(Bscc_xxx, CcEQ, -0x20), 0x300 | SrZ},
			{"BRA xxx", braShort(Bra_xxx, -0x20), 0x300},
			{"BSR xxx", braShort(Bsr_xxx, -0x20), 0x300},
		};
		for(const auto& c : cases)
		{
			JitOpsMoveFixture f;
			f.dsp().memWriteP(0x10, c.word);
			regs(f).sr = c.sr;
			regs(f).sp = 0;
			regs(f).sc = 0;
			f.run(0x10, 1);
			EXPECT_EQ(regs(f).pc, 0xfffff0u) << c.name;
		}
	}

	TEST(JitOpsBranch, AnalysedTargetsAreWithin24Bits)
	{
		// the linker compares the analysed target with P addresses: it must be the address the branch reaches
		const Opcodes opcodes;
		// decode takes the opcode, the word behind it and the instruction's address. One-word
		// forms are given 0 as the second word.
		const JitCoreWordDecoder decoder(opcodes);
		EXPECT_EQ(decoder.decode(enc(Bcc_xxxx, {{Field_CCCC, CcEQ}}), 0xfffe00, 0x100).branchTarget, 0xffff00u);
		EXPECT_EQ(decoder.decode(enc(Bra_xxxx), 0xfffe00, 0x100).branchTarget, 0xffff00u);
		EXPECT_EQ(decoder.decode(braShort(Bra_xxx, -0x20), 0, 0x10).branchTarget, 0xfffff0u);
		EXPECT_EQ(decoder.decode(enc(Bra_xxxx), 0x000040, 0x100).branchTarget, 0x140u);
		// The target depends on r5 at run time, so the decoder can report no address and gives the
		// marker value.
		EXPECT_EQ(decoder.decode(enc(Bra_Rn, {{Field_RRR, 5}}), 0, 0x100).branchTarget, JitBlockInfo::BranchTargetRuntime);
	}

	TEST(JitOpsBranch, PendingZeroIsComputedBeforeTheTestAndThePush)
	{
		// add x0,a with a zero result leaves Z pending; the branch tests it, the push stores it
		for(const bool sub : {false, true})
		{
			JitOpsMoveFixture f;
			// The add takes one word, so the branch sits at A + 1 and its displacement counts from
			// there: 0x101 + 0x40 is 0x141.
			f.program({op::addX0A, sub ? enc(Bscc_xxxx, {{Field_CCCC, CcEQ}}) : enc(Bcc_xxxx, {{Field_CCCC, CcEQ}}), 0x40});
			// Z starts out clear. The branch can be taken only if the flag is derived from the sum
			// 0 + 0 and not read from the old SR.
			regs(f).sr = 0x300;
			regs(f).a = 0;
			f.dsp().x0(0);
			f.run(A, 2);
			EXPECT_EQ(regs(f).pc, A + 1 + 0x40) << sub;
			EXPECT_NE(regs(f).sr & SrZ, 0u);
			if(sub)
			{
				// The saved SR is the low part of the stack entry, so the Z mask can be applied to
				// the entry directly.
				EXPECT_EQ(regs(f).ss[1] & SrZ, SrZ);
			}
		}
	}

	// Runs each program once with the condition failing and once with it holding, and compares how
	// far the counters moved.
	TEST(JitOpsBranch, TakenAndNotTakenCostTheSameCycles)
	{
		const std::vector<std::vector<TWord>> programs =
		{
			{enc(Bcc_xxxx, {{Field_CCCC, CcEQ}}), 0x40},
			{bccShort(Bcc_xxx, CcEQ, 0x10)},
			{enc(Bscc_xxxx, {{Field_CCCC, CcEQ}}), 0x40},
			{enc(Jcc_xxx, {{Field_CCCC, CcEQ}, {Field_aaaaaaaaaaaa, 0x300}})},
			{enc(Jscc_xxx, {{Field_CCCC, CcEQ}, {Field_aaaaaaaaaaaa, 0x300}})},
		};

		for(const auto& words : programs)
		{
			// Indexed by the taken flag: element 0 is the run that falls through, element 1 the
			// run that branches.
			uint64_t cycles[2] = {};
			uint64_t instructions[2] = {};
			for(const bool taken : {false, true})
			{
				JitOpsMoveFixture f;
				TWord pc = A;
				for(const auto w : words)
					f.dsp().memWriteP(pc++, w);
				regs(f).sr = taken ? 0x300 | SrZ : 0x300;
				// The counters are read before the run and subtracted after it, so their starting
				// values do not matter.
				const auto c0 = regs(f).cycles;
				const auto i0 = regs(f).instructions;
				f.run(A, 1);
				cycles[taken] = regs(f).cycles - c0;
				instructions[taken] = regs(f).instructions - i0;
			}
			EXPECT_EQ(cycles[0], cycles[1]) << std::hex << words[0];
			// Without this, two runs that counted nothing at all would pass as equal.
			EXPECT_NE(cycles[0], 0u);
			EXPECT_EQ(instructions[0], instructions[1]);
		}
	}

	// A single step shows where control returns. Linked, it passes through 0x140, where x0 is
	// added to a, and ends at 0x1f0; unlinked, it returns with the PC at 0x140 and a untouched.
	TEST(JitOpsBranch, BranchToAnotherBlockContinuesThereWhenLinked)
	{
		for(const bool link : {true, false})
		{
			JitConfig c;
			c.linkBlocks = link;
			JitBlockFixture f(&c);
			f.program(0x100, {encodeOpcode(Bra_xxxx), 0x40});
			f.program(0x140, {op::addX0A, op::jmp(0x1f0)});
			// A jump to itself gives the chain a fixed end: the step returns with the PC at 0x1f0.
			f.program(0x1f0, {op::jmp(0x1f0)});
			f.dsp().x0(1);
			f.dsp().regs.pc = 0x100;
			f.step();
			if(link)
			{
				EXPECT_EQ(f.dsp().regs.pc, 0x1f0u);
				// x0 lines up with bits 24 to 47 of the accumulator, so adding 1 gives 1 << 24.
				EXPECT_EQ(f.dsp().regs.a, 1ull << 24);
			}
			else
			{
				EXPECT_EQ(f.dsp().regs.pc, 0x140u);
				EXPECT_EQ(f.dsp().regs.a, 0u);
			}
		}
	}

	// The two successors add x0 to different accumulators, so a and b tell which way the branch
	// went while both ways end at 0x1f0. The path not taken starts at 0x102, behind the extension
	// word.
	TEST(JitOpsBranch, ConditionalBranchLinksBothWays)
	{
		for(const bool taken : {false, true})
		{
			JitBlockFixture f;
			f.program(0x100, {encodeOpcode(Bcc_xxxx, {{Field_CCCC, CcEQ}}), 0x40});
			f.program(0x102, {op::addX0B, op::jmp(0x1f0)});
			f.program(0x140, {op::addX0A, op::jmp(0x1f0)});
			f.program(0x1f0, {op::jmp(0x1f0)});
			f.dsp().x0(1);
			f.dsp().regs.sr = taken ? (0x300 | SrZ) : 0x300;
			f.dsp().regs.pc = 0x100;
			f.step();
			EXPECT_EQ(f.dsp().regs.pc, 0x1f0u) << taken;
			EXPECT_EQ(f.dsp().regs.a, taken ? 1ull << 24 : 0u);
			EXPECT_EQ(f.dsp().regs.b, taken ? 0u : 1ull << 24);
		}
	}

	// The displacement fields 0xf and 0x1f encode -1, which leads from 0x101 back to the add at
	// 0x100. A step must return after one pass even though the target is the block itself;
	// otherwise the loop would keep control inside compiled code.
	TEST(JitOpsBranch, BranchBackToItsOwnBlockReturnsEveryPass)
	{
		JitBlockFixture f;
		f.program(0x100, {op::addX0A, encodeOpcode(Bra_xxx, {{Field_aaaa, 0xf}, {Field_aaaaa, 0x1f}})});
		f.dsp().x0(1);
		f.dsp().regs.pc = 0x100;
		for(int i = 0; i < 3; ++i)
		{
			f.step();
			EXPECT_EQ(f.dsp().regs.pc, 0x100u);
		}
		// Three steps with one addition each: a larger value would mean that a step made more than
		// one pass.
		EXPECT_EQ(f.dsp().regs.a, 3ull << 24);
	}
}
