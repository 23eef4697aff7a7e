// Programs through compiled blocks for LRA Rn, VSL, MOVE(M) P:aa, MOVEP P:ea to and from qq, REP with
// its count in memory, DOR X:aa, DO FOREVER, DOR FOREVER, BRKcc, TRAP, TRAPcc and ILLEGAL. The
// interpreter's tests run the same programs (InterpreterLoopsTrapsMoves).

#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		// Where the programs end: each case jumps here and runTo stops here.
		constexpr TWord End = 0x1f0;
		constexpr TWord Start = 0x100;

		// Consecutive words from one address. A case with an interrupt uses a second piece for the
		// vector, away from the main program.
		struct Piece
		{
			TWord address;
			std::vector<TWord> words;
		};

		// A program with its start state and its checks. The setup may be empty; the check is
		// called without a test, so each case must supply one.
		struct ProgramCase
		{
			const char* name;
			std::vector<Piece> pieces;
			std::function<void(DSP&, Memory&)> setup;
			std::function<void(DSP&, Memory&)> check;
		};

		constexpr TWord addX0A = 0x200040, addY0B = 0x200058, cmpY0A = 0x200055, incA = 0x000008, incB = 0x000009;
		// BRKcc with the condition in its low four bits, so brk(CcEq) is 0x00021a.
		constexpr TWord brk(const TWord _cccc) { return 0x000210 | _cccc; }
		constexpr TWord CcEq = 0xa, CcNe = 0x2;

		// Builds a fresh machine for each case, so no registers, memory or compiled blocks carry
		// over from the case before.
		void runCase(const ProgramCase& _c)
		{
			SCOPED_TRACE(_c.name);
			JitBlockFixture f;
			for (const auto& p : _c.pieces)
				for (size_t i = 0; i < p.words.size(); ++i)
					f.program(p.address + static_cast<TWord>(i), {p.words[i]});
			f.program(End, {op::movecImmM7(0x0f)});		// a checking entry: never jumped to directly
			// Comes before the case's setup. Bits 8 and 9 are the interrupt mask, so the cases
			// with TRAP and ILLEGAL show that their vectors run even though ordinary interrupts
			// are masked.
			f.dsp().setSR(0xc00300);
			if (_c.setup)
				_c.setup(f.dsp(), f.memory());
			// A failure here leaves only this function, skipping the check; the remaining cases
			// still run.
			ASSERT_TRUE(f.runTo(Start, End, 1000));
			_c.check(f.dsp(), f.memory());
		}
	}

	TEST(JitOpsLoopsTrapsMoves, Programs)
	{
		const ProgramCase cases[] =
		{
			{"lra r1,r2: the instruction's address plus r1", {{Start, {0x04c112, op::jmp(End)}}},
				[](DSP& _d, Memory&) { _d.regs.r[1] = 0x10; },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.r[2], 0x110u); EXPECT_EQ(_d.regs.r[1], 0x10u); }},
			{"vsl a,1,l:(r0)+: a shifted left with 1 in, bits 47..24 to x, 23..0 to y", {{Start, {0x0ad8d0, op::jmp(End)}}},
				[](DSP& _d, Memory&) { _d.regs.a = 0x0087654321abcdull; _d.regs.r[0] = 0x20; },
				[](DSP& _d, Memory& _m) {
					// The lower 48 bits of a are 0x87654321abcd. Shifted left by one with a 1
					// coming in they are 0x10eca8643579b; the bit above bit 47 is dropped, which
					// leaves 0x0eca86 for X and 0x43579b for Y.
					EXPECT_EQ(_m.get(MemArea_X, 0x20), 0x0eca86u);
					EXPECT_EQ(_m.get(MemArea_Y, 0x20), 0x43579bu);
					EXPECT_EQ(_d.regs.r[0], 0x21u);
					// The shifted value goes only to memory; the accumulator itself is not
					// changed.
					EXPECT_EQ(_d.regs.a, 0x0087654321abcdull);
				}},
			{"movem x0,p:$30 and back into y0", {{Start, {0x073004, 0x07b006, op::jmp(End)}}},
				[](DSP& _d, Memory&) { _d.x0(0x123456); },
				[](DSP& _d, Memory& _m) { EXPECT_EQ(_m.get(MemArea_P, 0x30), 0x123456u); EXPECT_EQ(_d.y0(), 0x123456u); }},
			{"movep y:<<$ffff85,p:$40: the peripheral (0 here) into P", {{Start, {0x00b045, 0x000040, op::jmp(End)}}},
				[](DSP&, Memory& _m) { _m.set(MemArea_P, 0x40, 0x654321); },
				[](DSP&, Memory& _m) { EXPECT_EQ(_m.get(MemArea_P, 0x40), 0u); }},
			{"rep x:$10 with 3 there", {{Start, {0x061020, incA, op::jmp(End)}}},
				[](DSP& _d, Memory& _m) { _m.set(MemArea_X, 0x10, 3); _d.regs.lc = 0x77; },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.a, 3u); EXPECT_EQ(_d.regs.lc, 0x77u); }},
			{"rep y:(r0) with 4 there", {{Start, {0x066060, incA, op::jmp(End)}}},
				[](DSP& _d, Memory& _m) { _m.set(MemArea_Y, 0x11, 4); _d.regs.r[0] = 0x11; },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.a, 4u); EXPECT_EQ(_d.regs.r[0], 0x11u); }},
			{"dor x:$12 with 2 there", {{Start, {0x061210, 2, incA, op::jmp(End)}}},
				[](DSP& _d, Memory& _m) { _m.set(MemArea_X, 0x12, 2); _d.regs.la = 0x55; _d.regs.lc = 0x66; },
				[](DSP& _d, Memory&) {
					// The displacement 2 puts the loop end at 0x102, so the body is the one INC.
					// INC adds at bit 0, which is why a is a plain 2 and not 2 shifted by 24.
					EXPECT_EQ(_d.regs.a, 2u);
					EXPECT_EQ(_d.regs.la, 0x55u);
					EXPECT_EQ(_d.regs.lc, 0x66u);
					EXPECT_EQ(_d.regs.sp, 0u);
				}},
			{"do forever left by brkeq once a reaches 3", {{Start, {0x000203, 0x104, addX0A, cmpY0A, brk(CcEq), op::jmp(End)}}},
				[](DSP& _d, Memory&) { _d.x0(1); _d.y0(3); _d.regs.lc = 0x66; _d.regs.la = 0x55; },
				[](DSP& _d, Memory&) {
					// Each pass adds 1, compares with 3 and then reaches the break, so the third
					// pass is the one that leaves. The break is itself the last word of the loop,
					// at 0x104.
					EXPECT_EQ(_d.regs.a, 3ull << 24);
					EXPECT_EQ(_d.regs.lc, 0x66u) << "LC is neither loaded nor counted";
					EXPECT_EQ(_d.regs.la, 0x55u);
					EXPECT_EQ(_d.regs.sp, 0u);
					// Both flags must go: LF marks a running loop and FV marks it as one without a
					// count.
					EXPECT_EQ(_d.getSR() & (SR_LF | SR_FV), 0u);
				}},
			{"dor forever left by brkeq", {{Start, {0x000202, 4, addX0A, cmpY0A, brk(CcEq), op::jmp(End)}}},
				[](DSP& _d, Memory&) { _d.x0(1); _d.y0(2); },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.a, 2ull << 24); EXPECT_EQ(_d.regs.sp, 0u); EXPECT_EQ(_d.getSR() & (SR_LF | SR_FV), 0u); }},
			{"do forever with a counted do inside: the inner loop counts, the outer does not", {{Start, {0x000203, 0x107, 0x060280, 0x104, incB, addX0A, cmpY0A, brk(CcEq), op::jmp(End)}}},
				[](DSP& _d, Memory&) { _d.x0(1); _d.y0(3); },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.a, 3ull << 24); EXPECT_EQ(_d.regs.b, 6u); EXPECT_EQ(_d.regs.sp, 0u); EXPECT_EQ(_d.getSR() & (SR_LF | SR_FV), 0u); }},
			{"brkne leaves a counted do early; brkeq before it does nothing", {{Start, {0x060a80, 0x104, addX0A, brk(CcEq), brk(CcNe), incA, op::jmp(End)}}},
				[](DSP& _d, Memory&) { _d.x0(1); _d.regs.la = 0x55; _d.regs.lc = 0x66; },
				[](DSP& _d, Memory&) {
					// After the first add a is not zero, so Z is clear: BRKEQ falls through and
					// BRKNE ends the loop of ten. The INC at 0x105 then adds the 1 in the lowest
					// bit.
					EXPECT_EQ(_d.regs.a, (1ull << 24) + 1) << "one pass, then the word after the loop";
					// The break takes LA and LC back from the stack, as the normal end of a loop
					// does.
					EXPECT_EQ(_d.regs.la, 0x55u);
					EXPECT_EQ(_d.regs.lc, 0x66u);
					EXPECT_EQ(_d.regs.sp, 0u);
				}},
			{"norm that shifts nothing, in a block of its own: the pending N of the block before stays", {{Start, {0x01529d, op::jmp(0x102), 0x01dc1d, op::jmp(End)}}},
				[](DSP& _d, Memory&) { _d.regs.b = 0x00ffa869bfaf1d76ull; },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.getSR() & 0xff, SR_N); EXPECT_EQ(_d.regs.r[4], 0u); }},
			{"trap: the vector at p:$08 runs before the next instruction", {{Start, {0x000006, incA, op::jmp(End)}}, {0x08, {addY0B, 0}}},
				[](DSP& _d, Memory&) { _d.y0(5); },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.b, 5ull << 24); EXPECT_EQ(_d.regs.a, 1u); }},
			{"trapeq with Z clear: no interrupt", {{Start, {0x00001a, incA, op::jmp(End)}}, {0x08, {addY0B, 0}}},
				[](DSP& _d, Memory&) { _d.y0(5); },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.b, 0u); EXPECT_EQ(_d.regs.a, 1u); }},
			{"trapne with Z clear: the trap vector", {{Start, {0x000012, incA, op::jmp(End)}}, {0x08, {addY0B, 0}}},
				[](DSP& _d, Memory&) { _d.y0(5); },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.b, 5ull << 24); EXPECT_EQ(_d.regs.a, 1u); }},
			{"illegal: the vector at p:$04, also with interrupts masked", {{Start, {0x000005, incA, op::jmp(End)}}, {0x04, {addY0B, 0}}},
				[](DSP& _d, Memory&) { _d.y0(7); },
				[](DSP& _d, Memory&) { EXPECT_EQ(_d.regs.b, 7ull << 24); EXPECT_EQ(_d.regs.a, 1u); }},
		};
		for (const auto& c : cases)
			runCase(c);
	}
}

namespace dsp56k::test
{
	TEST(JitOpsLoopsTrapsMoves, ForeverBodyOfOneBlockLoopsWithoutCounting)
	{
		// the body is one block that would run all iterations in one call: without a count it goes
		// back to the dispatcher after every pass, so that peripherals and interrupts go on
		JitBlockFixture f;
		// The last address equals the first address of the body, so one word is the whole loop. No
		// exit follows, because the test never leaves the loop.
		f.program(0x100, {0x000203, 0x102, 0x200040});		// do forever,$102 / add x0,a
		f.dsp().x0(1);
		f.dsp().regs.lc = 0x66;
		// This test steps the machine itself instead of using runTo, so it sets the PC first.
		f.dsp().regs.pc = 0x100;
		// the DO goes straight on into its body, so its own step makes the first pass
		f.step();
		EXPECT_EQ(f.dsp().regs.a, 1ull << 24);
		// Ten more steps on top of the first pass give 11; a block that iterated internally would
		// give more, or would not return.
		for (int i = 0; i < 10; ++i)
			f.step();
		EXPECT_EQ(f.dsp().regs.a, 11ull << 24) << "one pass per step";
		EXPECT_EQ(f.dsp().regs.lc, 0x66u);
		// The PC is back on the body, ready for the next pass.
		EXPECT_EQ(f.dsp().regs.pc, 0x102u);
		EXPECT_EQ(f.dsp().getSR() & (SR_LF | SR_FV), SR_LF | SR_FV);
		// The loop is still open, so its two stack entries are still there and both loop flags are
		// set.
		EXPECT_EQ(f.dsp().regs.sp, 2u);
	}
}

