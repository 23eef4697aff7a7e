// Programs through the handler cache for LRA Rn, VSL, MOVE(M) P:aa, MOVEP P:ea to and from qq, BCHG
// on an effective address, REP with its count in memory, DOR X:aa, DO FOREVER, DOR FOREVER, BRKcc,
// TRAP, TRAPcc and ILLEGAL: the programs of compiled code's tests (JitOpsLoopsTrapsMoves).

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dsp/interpreter/tests/support/interpreterTestDsp.h"

namespace dsp56k::test
{
	namespace
	{
		// Loads small programs into P memory, steps them through the interpreter and checks the
		// registers, memory and loop state at the end. Each case holds its words, a setup and a
		// check; runCase() gives it a new DSP, starts at Start and waits for the PC to reach End.
		// The programs therefore finish with a jump to End, and interrupt vectors are placed as
		// extra pieces at low addresses.
		constexpr TWord End = 0x1f0;
		constexpr TWord Start = 0x100;

		struct Piece
		{
			TWord address;
			std::vector<TWord> words;
		};

		struct ProgramCase
		{
			const char* name;
			std::vector<Piece> pieces;
			std::function<void(InterpreterDsp&)> setup;
			std::function<void(InterpreterDsp&)> check;
		};

		// The short jump holds a 12-bit address, so targets must lie below 0x1000: jmp(End) is
		// 0x0c01f0.
		constexpr TWord jmp(const TWord _a) { return 0x0c0000 | (_a & 0xfff); }
		constexpr TWord addX0A = 0x200040, addY0B = 0x200058, cmpY0A = 0x200055, incA = 0x000008, incB = 0x000009;
		// The condition code fills the low four bits, so brk(CcEq) is 0x00021a.
		constexpr TWord brk(const TWord _cccc) { return 0x000210 | _cccc; }
		constexpr TWord CcEq = 0xa, CcNe = 0x2;

		void runCase(const ProgramCase& _c)
		{
			SCOPED_TRACE(_c.name);
			// A new DSP for each case, so memory, cached handlers and loop registers of one
			// program cannot affect the next.
			InterpreterDsp t;
			for (const auto& p : _c.pieces)
				for (size_t i = 0; i < p.words.size(); ++i)
					t.dsp().memWriteP(p.address + static_cast<TWord>(i), p.words[i]);
			// Bits 8 and 9 mask interrupts; the trap and illegal cases must reach their vectors
			// all the same. This is done before the setup, so a case can replace SR.
			t.dsp().setSR(0xc00300);
			t.regs().pc = Start;
			if (_c.setup)
				_c.setup(t);
			// The limit turns a loop that never ends into a failure instead of a hang. The
			// assertion leaves just this function, so the check is skipped but later cases still
			// run.
			ASSERT_TRUE(t.runTo(End, 1000));
			_c.check(t);
		}
	}

	TEST(InterpreterLoopsTrapsMoves, Programs)
	{
		// Loop ends count from Start: the first DO FOREVER takes its last address, 0x104, as an
		// absolute value, while DOR FOREVER reaches the same word with the displacement 4. In the
		// nested case the outer loop makes 3 passes and the inner one 2 each, so b ends at 6. LRA
		// adds r1 to its own address: 0x100 + 0x10 is 0x110.
		const ProgramCase cases[] =
		{
			{"lra r1,r2: the instruction's address plus r1", {{Start, {0x04c112, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.regs().r[1] = 0x10; },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().r[2], 0x110u); EXPECT_EQ(_t.regs().r[1], 0x10u); }},
			{"vsl a,1,l:(r0)+: a shifted left with 1 in, bits 47..24 to x, 23..0 to y", {{Start, {0x0ad8d0, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.regs().a = 0x0087654321abcdull; _t.regs().r[0] = 0x20; },
				[](InterpreterDsp& _t) {
					// A1 is 0x876543 and A0 is 0x21abcd. Shifted left by one, A1 loses its top bit
					// and takes in the 0 from the top of A0, giving 0x0eca86; A0 takes in the 1,
					// giving 0x43579b.
					EXPECT_EQ(_t.x(0x20), 0x0eca86u);
					EXPECT_EQ(_t.y(0x20), 0x43579bu);
					EXPECT_EQ(_t.regs().r[0], 0x21u);
					// The shift applies to the value stored, and the accumulator itself must stay
					// as it was.
					EXPECT_EQ(_t.regs().a, 0x0087654321abcdull);
				}},
			{"movem x0,p:$30 and back into y0", {{Start, {0x073004, 0x07b006, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.dsp().x0(0x123456); },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.memory().get(MemArea_P, 0x30), 0x123456u); EXPECT_EQ(_t.dsp().y0(), 0x123456u); }},
			{"movep y:<<$ffff85,p:$40: the peripheral into P", {{Start, {0x00b045, 0x000040, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.memory().set(MemArea_P, 0x40, 0x654321); _t.periphY().registers[0xffff85] = 0x000777; },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.memory().get(MemArea_P, 0x40), 0x000777u); }},
			{"movep p:$40,y:<<$ffff85: P into the peripheral", {{Start, {0x00f045, 0x000040, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.memory().set(MemArea_P, 0x40, 0x654321); },
				[](InterpreterDsp& _t) {
					// Asserted before the element is used, since indexing an empty list would be
					// undefined.
					ASSERT_EQ(_t.periphY().writes.size(), 1u);
					EXPECT_EQ(_t.periphY().writes[0].first, 0xffff85u);
					EXPECT_EQ(_t.periphY().writes[0].second, 0x654321u);
				}},
			{"bchg #3,x:(r0)+: the bit toggled, C from the old bit", {{Start, {0x0b5803, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.setX(0x20, 0x000008); _t.regs().r[0] = 0x20; },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.x(0x20), 0u); EXPECT_EQ(_t.regs().r[0], 0x21u); EXPECT_TRUE(_t.sr() & SR_C); }},
			{"rep x:$10 with 3 there", {{Start, {0x061020, incA, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.setX(0x10, 3); _t.regs().lc = 0x77; },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().a, 3u); EXPECT_EQ(_t.regs().lc, 0x77u); }},
			{"rep y:(r0) with 4 there", {{Start, {0x066060, incA, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.setY(0x11, 4); _t.regs().r[0] = 0x11; },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().a, 4u); EXPECT_EQ(_t.regs().r[0], 0x11u); }},
			{"dor x:$12 with 2 there", {{Start, {0x061210, 2, incA, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.setX(0x12, 2); _t.regs().la = 0x55; _t.regs().lc = 0x66; },
				[](InterpreterDsp& _t) {
					EXPECT_EQ(_t.regs().a, 2u);
					// The values from before the loop must be back once it ends, and SP must be
					// level again; a leftover entry would disturb an enclosing loop or a return.
					EXPECT_EQ(_t.regs().la, 0x55u);
					EXPECT_EQ(_t.regs().lc, 0x66u);
					EXPECT_EQ(_t.regs().sp, 0u);
				}},
			{"do forever left by brkeq once a reaches 3", {{Start, {0x000203, 0x104, addX0A, cmpY0A, brk(CcEq), jmp(End)}}},
				[](InterpreterDsp& _t) { _t.dsp().x0(1); _t.dsp().y0(3); _t.regs().lc = 0x66; _t.regs().la = 0x55; },
				[](InterpreterDsp& _t) {
					// x0 adds 1 to A1 on each pass and y0 is 3, so the compare sets Z on the third
					// pass and BRKEQ leaves there.
					EXPECT_EQ(_t.regs().a, 3ull << 24);
					EXPECT_EQ(_t.regs().lc, 0x66u) << "LC is neither loaded nor counted";
					EXPECT_EQ(_t.regs().la, 0x55u);
					EXPECT_EQ(_t.regs().sp, 0u);
					// Leaving through BRKcc has to clear both the loop flag and the forever flag,
					// as no loop was active before.
					EXPECT_EQ(_t.sr() & (SR_LF | SR_FV), 0u);
				}},
			{"dor forever left by brkeq", {{Start, {0x000202, 4, addX0A, cmpY0A, brk(CcEq), jmp(End)}}},
				[](InterpreterDsp& _t) { _t.dsp().x0(1); _t.dsp().y0(2); },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().a, 2ull << 24); EXPECT_EQ(_t.regs().sp, 0u); EXPECT_EQ(_t.sr() & (SR_LF | SR_FV), 0u); }},
			{"do forever with a counted do inside: the inner loop counts, the outer does not", {{Start, {0x000203, 0x107, 0x060280, 0x104, incB, addX0A, cmpY0A, brk(CcEq), jmp(End)}}},
				[](InterpreterDsp& _t) { _t.dsp().x0(1); _t.dsp().y0(3); },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().a, 3ull << 24); EXPECT_EQ(_t.regs().b, 6u); EXPECT_EQ(_t.regs().sp, 0u); EXPECT_EQ(_t.sr() & (SR_LF | SR_FV), 0u); }},
			{"brkne leaves a counted do early; brkeq before it does nothing", {{Start, {0x060a80, 0x104, addX0A, brk(CcEq), brk(CcNe), incA, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.dsp().x0(1); _t.regs().la = 0x55; _t.regs().lc = 0x66; },
				[](InterpreterDsp& _t) {
					// The ADD leaves a non-zero sum, so Z is clear: BRKEQ is passed over and BRKNE
					// leaves on the first of ten passes. INC then adds 1 at the bottom of A.
					EXPECT_EQ(_t.regs().a, (1ull << 24) + 1) << "one pass, then the word after the loop";
					EXPECT_EQ(_t.regs().la, 0x55u);
					EXPECT_EQ(_t.regs().lc, 0x66u);
					EXPECT_EQ(_t.regs().sp, 0u);
				}},
			// LA+1 of the loop left is the outer loop's LA+1 too: the word there still runs, the outer
			// loop's end comes only after its own last instruction
			{"brkne leaves a do forever that ends where the outer loop does: the word after it runs", {{Start, {0x000203, 0x103, brk(CcNe), incB, incA, jmp(End)}}},
				[](InterpreterDsp& _t) { _t.dsp().setSR(0xc08300); _t.regs().la = 0x103; _t.regs().lc = 0x66; },
				[](InterpreterDsp& _t) {
					// The setup plays the outer loop by setting LF, LA = 0x103 and LC by hand. The
					// inner loop ends at 0x103 too, so the break continues at 0x104, and the INC
					// there must run and not be taken for the outer loop's end.
					EXPECT_EQ(_t.regs().a, 1u);
					// The INC of b at 0x103 lies after the break inside the loop, so it is jumped
					// over.
					EXPECT_EQ(_t.regs().b, 0u);
					EXPECT_EQ(_t.regs().lc, 0x66u) << "the outer loop does not count";
					EXPECT_EQ(_t.regs().la, 0x103u);
					EXPECT_EQ(_t.regs().sp, 0u);
					// The outer loop's flag comes back, while the forever flag of the inner one is
					// gone.
					EXPECT_EQ(_t.sr() & (SR_LF | SR_FV), SR_LF);
				}},
			{"trap: the vector at p:$08 runs before the next instruction", {{Start, {0x000006, incA, jmp(End)}}, {0x08, {addY0B, 0}}},
				[](InterpreterDsp& _t) { _t.dsp().y0(5); },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().b, 5ull << 24); EXPECT_EQ(_t.regs().a, 1u); }},
			{"trapeq with Z clear: no interrupt", {{Start, {0x00001a, incA, jmp(End)}}, {0x08, {addY0B, 0}}},
				[](InterpreterDsp& _t) { _t.dsp().y0(5); },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().b, 0u); EXPECT_EQ(_t.regs().a, 1u); }},
			{"trapne with Z clear: the trap vector", {{Start, {0x000012, incA, jmp(End)}}, {0x08, {addY0B, 0}}},
				[](InterpreterDsp& _t) { _t.dsp().y0(5); },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().b, 5ull << 24); EXPECT_EQ(_t.regs().a, 1u); }},
			{"illegal: the vector at p:$04, also with interrupts masked", {{Start, {0x000005, incA, jmp(End)}}, {0x04, {addY0B, 0}}},
				[](InterpreterDsp& _t) { _t.dsp().y0(7); },
				[](InterpreterDsp& _t) { EXPECT_EQ(_t.regs().b, 7ull << 24); EXPECT_EQ(_t.regs().a, 1u); }},
		};
		for (const auto& c : cases)
			runCase(c);
	}
}
