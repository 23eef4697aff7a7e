// Parallel data moves, effective addresses and the address instructions, run through compiled
// blocks: each row is a program, registers and memory before, registers and memory after, and the
// disassembly of the program's first word (so that a wrong encoding in a row is caught).

#include "dsp/jit/tests/support/jitOpsMoveFixture.h"
#include "dsp/jit/tests/support/testCaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		using Setup = std::function<void(JitOpsMoveFixture&)>;
		using Check = std::function<void(JitOpsMoveFixture&)>;

		// One table entry. Setup and check receive the fixture, so they can reach registers,
		// memory and the peripheral logs alike.
		struct MoveRow
		{
			const char* name;
			std::vector<TWord> words;
			// The text of the first instruction only; further words of the row are not checked
			// this way.
			const char* disassembly;
			// Counts instructions, not words: a move with a long address has two words but counts
			// as 1, while two short moves count as 2.
			uint32_t instructions;
			// May be null when the start state of the fixture is enough; the check below must
			// always be given.
			Setup setup;
			Check check;
		};

		// Bit 6 of SR, set when a read of an accumulator is limited. It is sticky: a read that
		// fits does not clear it.
		constexpr TWord SR_L = 1 << 6;
		// Scale down: the limiter sees the accumulator halved, so $ff:c00000 reads as $e00000, and
		// a value must exceed twice the normal range before it is limited.
		constexpr TWord SR_S0 = 1 << 10;
		// Scale up: the limiter sees the accumulator doubled. $00:3fffff:800000 reads as $7fffff
		// and just fits, while $00:400000 would become $800000 and is limited to $7fffff.
		constexpr TWord SR_S1 = 1 << 11;
		// Sixteen-bit mode. With it set, the absolute address $ff80 means the peripheral at
		// $ffff80, while $ff7f is still memory.
		constexpr TWord SR_SC = 1 << 13;

		using Layout = JitOpsMoveFixture::Layout;

		// Runs one row on a fixture of its own: configuration first, then program, disassembly
		// check, setup, execution and check. The configuration has to come before the run because
		// it decides what code is generated for the row.
		void runRow(const MoveRow& _row, const bool _dynamicPeripherals = false, const Layout _layout = Layout::Small)
		{
			JitOpsMoveFixture f(_layout);
			auto c = f.config();
			c.dynamicPeripheralAddressing = _dynamicPeripherals;
			f.setConfig(c);

			TWord pc = JitOpsMoveFixture::ProgramStart;
			// Words are written through the DSP to consecutive addresses, opcode and extension
			// words alike, so a row lists them just as they lie in program memory.
			for(const auto w : _row.words)
				f.dsp().memWriteP(pc++, w);

			// Reads the word back from program memory, so it must follow the loop above. A
			// mismatch is reported but the row still runs.
			EXPECT_EQ(f.disassemble(JitOpsMoveFixture::ProgramStart), _row.disassembly) << _row.name;

			if(_row.setup)
				_row.setup(f);
			// The setup has already set SR, the modifiers and the registers at this point, so the
			// blocks are compiled and run with the state the row asks for.
			f.run(_row.instructions);
			_row.check(f);
		}

		// Returns a reference, so the setups can assign through it and the checks read the live
		// registers.
		auto& regs(JitOpsMoveFixture& _f) { return _f.dsp().regs; }

		// Three drivers use this table: both memory layouts and the run without BMI. Without
		// scaling, a full accumulator read fits if A2 and bit 23 of A1 agree: $00:800000 is
		// limited to $7fffff and $ff:7fffff to $800000, both setting L. A modifier of 9 makes a
		// buffer of ten words on a 16-word boundary, here $100 to $109: $108 + 3 passes the end
		// and becomes $101, $101 - 3 becomes $108, and a step of 16 moves to the next block, $115.
		const MoveRow g_rows[] =
		{
			// immediate short moves: data registers get the byte in bits 16..23
			{"move #$80,a", {0x2e8000}, "move #$80,a", 1, nullptr, [](auto& f) { EXPECT_EQ(regs(f).a, accu(0xff, 0x800000, 0)); }},
			{"move #$80,r0", {0x308000}, "move #$80,r0", 1, nullptr, [](auto& f) { EXPECT_EQ(regs(f).r[0], 0x80u); }},
			{"move #$12,x0", {0x241200}, "move #$12,x0", 1, [](auto& f) { regs(f).x = 0xabcdef000000ull; },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0xabcdef120000ull); }},
			{"move #$12,a", {0x2e1200}, "move #$12,a", 1, [](auto& f) { regs(f).a = accu(0xff, 0xffffff, 0xffffff); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x120000, 0)); }},
			{"move #$12,r0", {0x301200}, "move #$12,r0", 1, [](auto& f) { regs(f).r[0] = 0xffffff; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x000012u); }},

			// register moves
			{"move a,x0 in range drops A0", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).a = accu(0, 0x7fffff, 0xffffff); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x7fffffu); EXPECT_EQ(regs(f).sr & SR_L, 0u); }},
			{"move a,x0 limits and sets L", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).a = accu(1, 0, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x7fffffu); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},
			{"move a1,x0 is not limited", {0x218400}, "move a1,x0", 1, [](auto& f) { regs(f).a = accu(1, 0x123456, 0x654321); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x123456u); EXPECT_EQ(regs(f).sr & SR_L, 0u); }},
			{"move a2,x0 sign-extends", {0x214400}, "move a2,x0", 1, [](auto& f) { regs(f).a = accu(0x80, 0, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0xffff80u); }},
			{"move a2,x0 positive", {0x214400}, "move a2,x0", 1, [](auto& f) { regs(f).a = accu(0x7f, 0, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x00007fu); }},
			{"move x0,a2 takes the low byte", {0x208a00}, "move x0,a2", 1, [](auto& f) { regs(f).x = 0x123456; regs(f).a = accu(0, 0xabcdef, 0x111111); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0x56, 0xabcdef, 0x111111)); }},
			{"move x0,a with $800000", {0x208e00}, "move x0,a", 1, [](auto& f) { regs(f).x = 0x800000; regs(f).a = 0x12345; },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0xff, 0x800000, 0)); }},
			{"move x0,a with $7fffff", {0x208e00}, "move x0,a", 1, [](auto& f) { regs(f).x = 0x7fffff; regs(f).a = 0x12345; },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x7fffff, 0)); }},
			{"move b,a goes through the limiter", {0x21ee00}, "move b,a", 1, [](auto& f) { regs(f).b = accu(0xff, 0x7fffff, 0xffffff); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0xff, 0x800000, 0)); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},

			// the limiter in its three scaling modes
			{"scale up fits", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).sr |= SR_S1; regs(f).a = accu(0, 0x3fffff, 0x800000); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x7fffffu); EXPECT_EQ(regs(f).sr & SR_L, 0u); }},
			{"scale up limits", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).sr |= SR_S1; regs(f).a = accu(0, 0x400000, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x7fffffu); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},
			{"scale up limits negative", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).sr |= SR_S1; regs(f).a = accu(0x80, 0, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x800000u); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},
			{"scale down", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).sr |= SR_S0; regs(f).a = accu(0xff, 0xc00000, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0xe00000u); EXPECT_EQ(regs(f).sr & SR_L, 0u); }},
			{"scale down limits", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).sr |= SR_S0; regs(f).a = accu(0x01, 0, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x7fffffu); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},
			{"move a,x0 limits negative", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).a = accu(0xff, 0x7fffff, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x800000u); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},
			{"move b,x0 in range", {0x21e400}, "move b,x0", 1, [](auto& f) { regs(f).b = accu(0xff, 0x800000, 0x123456); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x800000u); EXPECT_EQ(regs(f).sr & SR_L, 0u); }},
			{"move b,x0 limits", {0x21e400}, "move b,x0", 1, [](auto& f) { regs(f).b = accu(0, 0x800000, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x7fffffu); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},
			{"move b,x0 scale down limits negative", {0x21e400}, "move b,x0", 1, [](auto& f) { regs(f).sr |= SR_S0; regs(f).b = accu(0xfe, 0xffffff, 0xffffff); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x800000u); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},
			{"move b,x0 scale up fits", {0x21e400}, "move b,x0", 1, [](auto& f) { regs(f).sr |= SR_S1; regs(f).b = accu(0xff, 0xc00000, 0x7fffff); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x800000u); EXPECT_EQ(regs(f).sr & SR_L, 0u); }},
			{"L stays set", {0x21c400}, "move a,x0", 1, [](auto& f) { regs(f).sr |= SR_L; regs(f).a = accu(0, 0x123456, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x123456u); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},

			// X: and Y: memory moves
			{"x:(r0)+,r0 keeps the loaded word", {0x60d800}, "move x:(r0)+,r0", 1, [](auto& f) { regs(f).r[0] = 0x10; f.setX(0x10, 0x777); },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x777u); }},
			{"r0,x:(r0)+ stores the old r0", {0x605800}, "move r0,x:(r0)+", 1, [](auto& f) { regs(f).r[0] = 0x20; },
				[](auto& f) { EXPECT_EQ(f.x(0x20), 0x20u); EXPECT_EQ(regs(f).r[0], 0x21u); }},
			{"two post-increments", {0x56d800, 0x57d800}, "move x:(r0)+,a", 2,
				[](auto& f) { regs(f).r[0] = 0x30; f.setX(0x30, 0x111111); f.setX(0x31, 0x822222); },
				[](auto& f) {
					// Bit 23 of the loaded word is clear, so the extension byte becomes 0 and the
					// low word is cleared.
					EXPECT_EQ(regs(f).a, accu(0, 0x111111, 0));
					// The second move reads $31, the address the first one left in r0. Its word
					// has bit 23 set, so the extension byte becomes $ff.
					EXPECT_EQ(regs(f).b, accu(0xff, 0x822222, 0));
					// Both updates must reach the register at the end of the block: $30 plus two
					// steps.
					EXPECT_EQ(regs(f).r[0], 0x32u);
				}},
			{"pre-decrement", {0x56f800}, "move x:-(r0),a", 1, [](auto& f) { regs(f).r[0] = 0x41; f.setX(0x40, 0x123456); f.setX(0x41, 0x654321); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x123456, 0)); EXPECT_EQ(regs(f).r[0], 0x40u); }},
			{"indexed leaves r0", {0x56e800}, "move x:(r0+n0),a", 1, [](auto& f) { regs(f).r[0] = 0x50; regs(f).n[0] = 3; f.setX(0x53, 0x345678); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x345678, 0)); EXPECT_EQ(regs(f).r[0], 0x50u); }},
			{"post-decrement by n0 in y", {0x4cc000}, "move y:(r0)-n0,x0", 1, [](auto& f) { regs(f).r[0] = 0x60; regs(f).n[0] = 0x10; f.setY(0x60, 0xabcdef); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0xabcdefu); EXPECT_EQ(regs(f).r[0], 0x50u); }},
			{"linear (r0)- wraps at 24 bits", {0x56d800 & ~0x0800u}, "move x:(r0)-,a", 1, [](auto& f) { regs(f).r[0] = 0; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0xffffffu); }},
			{"modulo 10 (r0)+ wraps to the base", {0x56d800}, "move x:(r0)+,a", 1, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x109; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x100u); }},
			{"modulo 10 (r0)- wraps to the end", {0x56d800 & ~0x0800u}, "move x:(r0)-,a", 1, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x100; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x109u); }},
			{"modulo 10 (r0)+n0 by 3", {0x56c800}, "move x:(r0)+n0,a", 1, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x108; regs(f).n[0] = 3; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x101u); }},
			{"modulo 10 (r0)+n0 by the block size", {0x56c800}, "move x:(r0)+n0,a", 1, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x105; regs(f).n[0] = 16; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x115u); }},
			{"modulo 10 (r0)+n0 by -3", {0x56c800}, "move x:(r0)+n0,a", 1, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x101; regs(f).n[0] = 0xfffffd; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x108u); }},
			{"multiple wrap (r0)+", {0x56d800}, "move x:(r0)+,a", 1, [](auto& f) { f.setM(0, 0x80ff); regs(f).r[0] = 0x12ff; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x1200u); }},
			{"multiple wrap (r0)+n0", {0x56c800}, "move x:(r0)+n0,a", 1, [](auto& f) { f.setM(0, 0x80ff); regs(f).r[0] = 0x12f0; regs(f).n[0] = 0x101; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x12f1u); }},
			{"reverse carry without the option leaves r0", {0x56c800}, "move x:(r0)+n0,a", 1, [](auto& f) { f.setM(0, 0); regs(f).r[0] = 2; regs(f).n[0] = 4; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 2u); }},

			// the access through Rn itself, then its update: at the top of the address space, at a
			// buffer's ends, from a register the block already reduced to 24 bits
			{"linear (r0)+ load at $ffffff", {0x56d800}, "move x:(r0)+,a", 1, [](auto& f) { regs(f).r[0] = 0xffffff; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0u); }},
			{"linear (r0)+ store at $ffffff leaves word 0", {0x565800}, "move a,x:(r0)+", 1,
				[](auto& f) { regs(f).r[0] = 0xffffff; regs(f).a = accu(0, 0x123456, 0); f.setX(0, 0x777); },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0u); EXPECT_EQ(f.x(0), 0x777u); }},
			{"linear (r0)+n0 store at $ffffff", {0x564800}, "move a,x:(r0)+n0", 1,
				[](auto& f) { regs(f).r[0] = 0xffffff; regs(f).n[0] = 2; regs(f).a = accu(0, 0x123456, 0); f.setX(0, 0x777); },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 1u); EXPECT_EQ(f.x(0), 0x777u); EXPECT_EQ(regs(f).n[0], 2u); }},
			{"stores at (r0)+ then through the stepped r0", {0x565800, 0x446000}, "move a,x:(r0)+", 2,
				[](auto& f) { regs(f).r[0] = 0x20; regs(f).a = accu(0, 0x123456, 0); regs(f).x = 0x654321; },
				[](auto& f) { EXPECT_EQ(f.x(0x20), 0x123456u); EXPECT_EQ(f.x(0x21), 0x654321u); EXPECT_EQ(regs(f).r[0], 0x21u); }},
			{"x:(r0)-,x0 then x0,x:(r0) at the stepped r0", {0x44d000, 0x446000}, "move x:(r0)-,x0", 2,
				[](auto& f) { regs(f).r[0] = 0x31; f.setX(0x31, 0x111111); f.setX(0x30, 0x222222); },
				[](auto& f) { EXPECT_EQ(f.x(0x30), 0x111111u); EXPECT_EQ(f.x(0x31), 0x111111u); EXPECT_EQ(regs(f).r[0], 0x30u); }},
			{"modulo 10 store (r0)+ at the end wraps after the store", {0x565800}, "move a,x:(r0)+", 1,
				[](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x109; regs(f).a = accu(0, 0x345678, 0); f.setX(0x100, 0x777); },
				[](auto& f) { EXPECT_EQ(f.x(0x109), 0x345678u); EXPECT_EQ(f.x(0x100), 0x777u); EXPECT_EQ(regs(f).r[0], 0x100u); }},
			{"modulo 10 store (r0)- at the base wraps after the store", {0x565000}, "move a,x:(r0)-", 1,
				[](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x100; regs(f).a = accu(0, 0x345678, 0); f.setX(0x109, 0x777); },
				[](auto& f) { EXPECT_EQ(f.x(0x100), 0x345678u); EXPECT_EQ(f.x(0x109), 0x777u); EXPECT_EQ(regs(f).r[0], 0x109u); }},
			{"modulo 10 (r0)- twice across the base", {0x56d000, 0x205000}, "move x:(r0)-,a", 2, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x101; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x109u); }},
			{"modulo 10 (r0)- from the base, then again", {0x205000, 0x205000}, "move (r0)-", 2, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x100; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x108u); }},
			{"modulo 10 (r0)+ twice across the end", {0x56d800, 0x205800}, "move x:(r0)+,a", 2, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x108; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x100u); }},
			{"modulo 10 (r0)- to the end, then a store through r0", {0x205000, 0x566000}, "move (r0)-", 2,
				[](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x100; regs(f).a = accu(0, 0x13579b, 0); },
				[](auto& f) { EXPECT_EQ(f.x(0x109), 0x13579bu); EXPECT_EQ(regs(f).r[0], 0x109u); }},
			{"modulo 16 at the top of the address space: (r0)- twice", {0x205000, 0x205000}, "move (r0)-", 2, [](auto& f) { f.setM(0, 15); regs(f).r[0] = 0xfffff0; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0xfffffeu); }},
			{"modulo 16 at the top of the address space: (r0)+ twice", {0x56d800, 0x205800}, "move x:(r0)+,a", 2, [](auto& f) { f.setM(0, 15); regs(f).r[0] = 0xfffffe; },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0xfffff0u); }},
			{"bits above 23 in r0: (r0)+ stores at the 24-bit address", {0x565800}, "move a,x:(r0)+", 1,
				[](auto& f) { regs(f).r[0] = 0x01000020; regs(f).a = accu(0, 0x345678, 0); },
				[](auto& f) { EXPECT_EQ(f.x(0x20), 0x345678u); EXPECT_EQ(regs(f).r[0], 0x21u); }},
			{"linear (r0)- below zero, then a store through r0", {0x205000, 0x566000}, "move (r0)-", 2,
				[](auto& f) { regs(f).r[0] = 0; regs(f).a = accu(0, 0x13579b, 0); f.setX(0, 0x777); },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0xffffffu); EXPECT_EQ(f.x(0), 0x777u); }},
			{"x:(r0)+ load, then a limited store to y:(r1)+", {0x44d800, 0x5e5900}, "move x:(r0)+,x0", 2,
				[](auto& f) { regs(f).r[0] = 0x20; regs(f).r[1] = 0x30; f.setX(0x20, 0x111111); regs(f).a = accu(0, 0x222222, 0); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x111111u); EXPECT_EQ(f.y(0x30), 0x222222u); EXPECT_EQ(f.x(0x30), 0u); EXPECT_EQ(regs(f).r[1], 0x31u); }},
			{"x:(r0)+ load, then a store to y:(r1)+", {0x44d800, 0x4d5900}, "move x:(r0)+,x0", 2,
				[](auto& f) { regs(f).r[0] = 0x20; regs(f).r[1] = 0x30; f.setX(0x20, 0x111111); regs(f).x = 0x333333000000ull; },
				[](auto& f) { EXPECT_EQ(f.y(0x30), 0x333333u); EXPECT_EQ(f.x(0x30), 0u); EXPECT_EQ(regs(f).r[1], 0x31u); }},
			{"y:(r0)+ load, then a store to x:(r1)+", {0x4cd800, 0x455900}, "move y:(r0)+,x0", 2,
				[](auto& f) { regs(f).r[0] = 0x20; regs(f).r[1] = 0x30; f.setY(0x20, 0x111111); regs(f).x = 0x333333000000ull; },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x111111u); EXPECT_EQ(f.x(0x30), 0x333333u); EXPECT_EQ(f.y(0x30), 0u); EXPECT_EQ(regs(f).r[1], 0x31u); }},
			{"x:(r0)+ load, (r1)+n1 through a temporary, then a store to y:(r1)+", {0x44d800, 0x204900, 0x4c5900}, "move x:(r0)+,x0", 3,
				[](auto& f) { regs(f).r[0] = 0x20; regs(f).r[1] = 0x30; regs(f).n[1] = 2; f.setX(0x20, 0x111111); },
				[](auto& f) { EXPECT_EQ(f.y(0x32), 0x111111u); EXPECT_EQ(regs(f).r[1], 0x33u); }},
			{"y:(r1)-n1,n1 steps by the old n1", {0x79c100}, "move y:(r1)-n1,n1", 1,
				[](auto& f) { regs(f).r[1] = 0x50; regs(f).n[1] = 0x10; f.setY(0x50, 0x777); },
				[](auto& f) { EXPECT_EQ(regs(f).r[1], 0x40u); EXPECT_EQ(regs(f).n[1], 0x777u); }},
			{"r1,y:(r1)-n1 stores the old r1", {0x694100}, "move r1,y:(r1)-n1", 1,
				[](auto& f) { regs(f).r[1] = 0x50; regs(f).n[1] = 0x10; },
				[](auto& f) { EXPECT_EQ(f.y(0x50), 0x50u); EXPECT_EQ(regs(f).r[1], 0x40u); }},

			// absolute addresses and the peripheral range
			{"long absolute below the peripherals", {0x44f000, 0x00ff7f}, "move x:>$ff7f,x0", 1, [](auto& f) { f.setX(0xff7f, 0x13579b); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x13579bu); EXPECT_TRUE(f.periphX().reads.empty()); EXPECT_EQ(regs(f).pc, 0x102u); }},
			{"$ffff7f is memory", {0x44f000, 0xffff7f}, "move x:>$ffff7f,x0", 1, [](auto& f) { regs(f).x = 0x111; },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x111u); EXPECT_TRUE(f.periphX().reads.empty()); }},
			{"$ffffc5 reads the x peripheral", {0x44f000, 0xffffc5}, "move x:<<$ffffc5,x0", 1, [](auto& f) { f.periphX().values[0xffffc5] = 0x424242; },
				[](auto& f) {
					EXPECT_EQ(f.dsp().x0(), 0x424242u);
					// Fatal, because the next check indexes the list. Exactly one read is
					// expected, since reading a peripheral can have side effects and must not be
					// repeated.
					ASSERT_EQ(f.periphX().reads.size(), 1u);
					// The log pairs the address with the instruction that made the access, so the
					// peripheral must be told the instruction as well.
					EXPECT_EQ(f.periphX().reads[0], std::make_pair(TWord(0xffffc5), TWord(Movex_ea)));
				}},
			{"y peripheral through y:$ffff80", {0x4cf000, 0xffff80}, "move y:<<$ffff80,x0", 1, [](auto& f) { f.periphY().values[0xffff80] = 0x5a5a5a; },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x5a5a5au); EXPECT_TRUE(f.periphX().reads.empty()); ASSERT_EQ(f.periphY().reads.size(), 1u); }},
			{"sixteen-bit mode: $ff80 is a peripheral", {0x44f000, 0x00ff80}, "move x:>$ff80,x0", 1,
				[](auto& f) { regs(f).sr |= SR_SC; f.periphX().values[0xffff80] = 0x777777; },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x777777u); ASSERT_EQ(f.periphX().reads.size(), 1u); }},
			{"sixteen-bit mode: $ff7f is memory", {0x44f000, 0x00ff7f}, "move x:>$ff7f,x0", 1,
				[](auto& f) { regs(f).sr |= SR_SC; f.setX(0xff7f, 0x1234); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x1234u); EXPECT_TRUE(f.periphX().reads.empty()); }},
			{"store to a peripheral", {0x447000, 0xffffc4}, "move x0,x:<<$ffffc4", 1, [](auto& f) { regs(f).x = 0x246813; },
				[](auto& f) { ASSERT_EQ(f.periphX().writes.size(), 1u); EXPECT_EQ(f.periphX().writes[0], std::make_pair(TWord(0xffffc4), TWord(0x246813))); }},
			{"long immediate", {0x44f400, 0x123456}, "move #>$123456,x0", 1, nullptr,
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x123456u); EXPECT_EQ(regs(f).pc, 0x102u); }},
			{"register address into the peripheral range reads memory", {0x44e000}, "move x:(r0),x0", 1,
				[](auto& f) { regs(f).r[0] = 0xffffc6; f.periphX().values[0xffffc6] = 0x111111; },
				[](auto& f) { EXPECT_NE(f.dsp().x0(), 0x111111u); EXPECT_TRUE(f.periphX().reads.empty()); EXPECT_EQ(regs(f).r[0], 0xffffc6u); }},

			{"an address register keeps its value after an access beyond memory", {0x44e000, 0x220500}, "move x:(r0),x0", 2,
				[](auto& f) { regs(f).r[0] = 0xffffc6; },
				[](auto& f) { EXPECT_EQ(f.dsp().x1(), 0xffffc6u); EXPECT_EQ(regs(f).r[0], 0xffffc6u); }},
			{"store through an address register beyond memory keeps it", {0x446000, 0x220500}, "move x0,x:(r0)", 2,
				[](auto& f) { regs(f).r[0] = 0xfff123; },
				[](auto& f) { EXPECT_EQ(f.dsp().x1(), 0xfff123u); }},

			// short absolute addresses: always memory
			{"x:$20,a", {0x56a000}, "move x:$20,a", 1, [](auto& f) { f.setX(0x20, 0x800000); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0xff, 0x800000, 0)); EXPECT_EQ(regs(f).pc, 0x101u); }},
			{"a,y:$3f", {0x5e3f00}, "move a,y:$3f", 1, [](auto& f) { regs(f).a = accu(0, 0x123456, 0); },
				[](auto& f) { EXPECT_EQ(f.y(0x3f), 0x123456u); }},
			{"l:$11,x", {0x429100}, "move l:<$11,x", 1, [](auto& f) { f.setX(0x11, 0x111111); f.setY(0x11, 0x222222); },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0x111111222222ull); }},
			{"ba,l:$12", {0x4b1200}, "move ba,l:<$12", 1, [](auto& f) { regs(f).a = accu(0, 0x200000, 0); regs(f).b = accu(0, 0x100000, 0); },
				[](auto& f) { EXPECT_EQ(f.x(0x12), 0x100000u); EXPECT_EQ(f.y(0x12), 0x200000u); }},
			{"movec x:$21,sz", {0x05a138}, "move x:$21,sz", 1, [](auto& f) { f.setX(0x21, 0x55); },
				[](auto& f) { EXPECT_EQ(regs(f).sz, 0x55u); }},

			// X:(Rn+displacement)
			{"x0,x:(r1+3) under modulo leaves r1", {0x0a7184, 0x000003}, "move x0,x:(r1+$3)", 1,
				[](auto& f) { f.setM(1, 9); regs(f).r[1] = 0x108; regs(f).x = 0x5555; },
				[](auto& f) { EXPECT_EQ(f.x(0x101), 0x5555u); EXPECT_EQ(regs(f).r[1], 0x108u); EXPECT_EQ(regs(f).pc, 0x102u); }},
			{"x:(r1-2),x0 short displacement", {0x03f994}, "move x:(r1-$2),x0", 1, [](auto& f) { regs(f).r[1] = 0x40; f.setX(0x3e, 0xfedcba); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0xfedcbau); EXPECT_EQ(regs(f).r[1], 0x40u); }},

			{"a,x:(r2+5) limits", {0x0212ce}, "move a,x:(r2+$5)", 1, [](auto& f) { regs(f).r[2] = 0x30; regs(f).a = accu(0, 0xabcdef, 0); },
				[](auto& f) { EXPECT_EQ(f.x(0x35), 0x7fffffu); EXPECT_EQ(regs(f).sr & SR_L, SR_L); EXPECT_EQ(regs(f).r[2], 0x30u); }},
			{"y:(r3+0),ssh pushes", {0x0b73fc, 0}, "move y:(r3+$0),ssh", 1,
				[](auto& f) { regs(f).r[3] = 0x44; f.setY(0x44, 0x4242); regs(f).sp = 0; regs(f).sc = 0; },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 1u); EXPECT_EQ(regs(f).ss[1] >> 24, 0x4242u); EXPECT_EQ(regs(f).pc, 0x102u); }},

			// L: moves
			{"ab,l:(r0) limits each word", {0x4a6000}, "move ab,l:(r0)", 1,
				[](auto& f) { regs(f).r[0] = 0x70; regs(f).a = accu(0, 0x800000, 0); regs(f).b = accu(0, 0x123456, 0xffffff); },
				[](auto& f) { EXPECT_EQ(f.x(0x70), 0x7fffffu); EXPECT_EQ(f.y(0x70), 0x123456u); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},
			{"l:(r0),ab", {0x4ae000}, "move l:(r0),ab", 1, [](auto& f) { regs(f).r[0] = 0x70; f.setX(0x70, 0x800001); f.setY(0x70, 0x100000); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0xff, 0x800001, 0)); EXPECT_EQ(regs(f).b, accu(0, 0x100000, 0)); }},
			{"x,l:(r0)", {0x426000}, "move x,l:(r0)", 1, [](auto& f) { regs(f).r[0] = 0x71; regs(f).x = 0x123456abcdefull; },
				[](auto& f) { EXPECT_EQ(f.x(0x71), 0x123456u); EXPECT_EQ(f.y(0x71), 0xabcdefu); }},
			{"l:(r0),a sign-extends", {0x48e000}, "move l:(r0),a", 1, [](auto& f) { regs(f).r[0] = 0x72; f.setX(0x72, 0x876543); f.setY(0x72, 0x210fed); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0xff, 0x876543, 0x210fed)); }},
			{"l:(r0),a10 keeps a2", {0x40e000}, "move l:(r0),a10", 1,
				[](auto& f) { regs(f).r[0] = 0x72; regs(f).a = accu(0x12, 0, 0); f.setX(0x72, 0x876543); f.setY(0x72, 0x210fed); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0x12, 0x876543, 0x210fed)); }},
			{"a,l:(r0) limits to 48 bits", {0x486000}, "move a,l:(r0)", 1, [](auto& f) { regs(f).r[0] = 0x73; regs(f).a = accu(0, 0x800000, 0); },
				[](auto& f) { EXPECT_EQ(f.x(0x73), 0x7fffffu); EXPECT_EQ(f.y(0x73), 0xffffffu); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},

			{"l: load outside memory leaves x as it was", {0x42f000, 0xfff000}, "move l:>$fff000,x", 1, [](auto& f) { regs(f).x = 0x123456abcdefull; },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0x123456abcdefull); EXPECT_EQ(regs(f).pc, 0x102u); }},
			{"x load outside memory leaves x0 as it was", {0x44f000, 0xfff000}, "move x:>$fff000,x0", 1, [](auto& f) { regs(f).x = 0x123456abcdefull; },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0x123456abcdefull); }},

			{"x load outside memory leaves a as it was", {0x56f000, 0xfff000}, "move x:>$fff000,a", 1, [](auto& f) { regs(f).a = accu(0x12, 0x345678, 0x9abcde); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0x12, 0x345678, 0x9abcde)); EXPECT_EQ(regs(f).pc, 0x102u); }},
			{"l: load outside memory leaves ab as they were", {0x4af000, 0xfff000}, "move l:>$fff000,ab", 1,
				[](auto& f) { regs(f).a = accu(0, 1, 2); regs(f).b = accu(0, 3, 4); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 1, 2)); EXPECT_EQ(regs(f).b, accu(0, 3, 4)); }},

			{"x:r load outside memory leaves a as it was", {0x19b000, 0xfff000}, "move x:>$fff000,a a,y1", 1,
				[](auto& f) { regs(f).a = accu(0, 0x345678, 0); regs(f).y = 0; },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x345678, 0)); EXPECT_EQ(regs(f).y, 0x345678000000ull); EXPECT_EQ(regs(f).pc, 0x102u); }},
			{"r:y load outside memory leaves b as it was", {0x13f000, 0xfff000}, "move a,x0 y:>$fff000,b", 1,
				[](auto& f) { regs(f).a = accu(0, 0x345678, 0); regs(f).b = accu(0, 0x111111, 0x222222); regs(f).x = 0; },
				[](auto& f) { EXPECT_EQ(regs(f).b, accu(0, 0x111111, 0x222222)); EXPECT_EQ(regs(f).x, 0x345678ull); }},

			// X:Y: moves
			{"x:y: with r2 uses r5 for y", {0xf0ba00}, "move x:(r2)+,x0 y:(r5)+,y0", 1,
				[](auto& f) { regs(f).r[2] = 0x10; regs(f).r[5] = 0x20; f.setX(0x10, 0x111111); f.setY(0x20, 0x222222); },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0x111111ull); EXPECT_EQ(regs(f).y, 0x222222ull); EXPECT_EQ(regs(f).r[2], 0x11u); EXPECT_EQ(regs(f).r[5], 0x21u); }},
			{"x:y: with r6 uses r1 for y", {0xf0be00}, "move x:(r6)+,x0 y:(r1)+,y0", 1,
				[](auto& f) { regs(f).r[6] = 0x10; regs(f).r[1] = 0x20; f.setX(0x10, 0x333333); f.setY(0x20, 0x444444); },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0x333333ull); EXPECT_EQ(regs(f).y, 0x444444ull); EXPECT_EQ(regs(f).r[1], 0x21u); }},
			{"x load and y store of a: the store sees the old a", {0xba9800}, "move x:(r0)+,a a,y:(r4)+", 1,
				[](auto& f) { regs(f).r[0] = 0x10; regs(f).r[4] = 0x20; regs(f).a = accu(0, 0x123456, 0); f.setX(0x10, 0x654321); },
				[](auto& f) { EXPECT_EQ(f.y(0x20), 0x123456u); EXPECT_EQ(regs(f).a, accu(0, 0x654321, 0)); }},
			{"x store and y load", {0xf01800}, "move x0,x:(r0)+ y:(r4)+,y0", 1,
				[](auto& f) { regs(f).r[0] = 0x10; regs(f).r[4] = 0x20; regs(f).x = 0xaaaaaa; f.setY(0x20, 0xbbbbbb); },
				[](auto& f) { EXPECT_EQ(f.x(0x10), 0xaaaaaau); EXPECT_EQ(regs(f).y, 0xbbbbbbull); }},

			// X:R and R:Y
			{"x:(r0)+,x0 a,y0", {0x109800}, "move x:(r0)+,x0 a,y0", 1,
				[](auto& f) { regs(f).r[0] = 0x10; f.setX(0x10, 0x121212); regs(f).a = accu(0, 0x343434, 0); },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0x121212ull); EXPECT_EQ(regs(f).y, 0x343434ull); EXPECT_EQ(regs(f).r[0], 0x11u); }},
			{"b,x:(r0)+ a,y1", {0x1d1800}, "move b,x:(r0)+ a,y1", 1,
				[](auto& f) { regs(f).r[0] = 0x10; regs(f).a = accu(0, 0x343434, 0); regs(f).b = accu(0, 0x565656, 0); },
				[](auto& f) { EXPECT_EQ(f.x(0x10), 0x565656u); EXPECT_EQ(regs(f).y, 0x343434000000ull); }},
			{"a,x:(r0) x0,a", {0x082000}, "move a,x:(r0) x0,a", 1,
				[](auto& f) { regs(f).r[0] = 0x10; regs(f).a = accu(0, 0x343434, 0); regs(f).x = 0x800000; },
				[](auto& f) { EXPECT_EQ(f.x(0x10), 0x343434u); EXPECT_EQ(regs(f).a, accu(0xff, 0x800000, 0)); }},
			{"b,x0 y:(r4)+,y0", {0x18dc00}, "move b,x0 y:(r4)+,y0", 1,
				[](auto& f) { regs(f).r[4] = 0x10; regs(f).b = accu(0, 0x343434, 0); f.setY(0x10, 0x787878); },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0x343434ull); EXPECT_EQ(regs(f).y, 0x787878ull); }},
			{"y0,b b,y:(r4)", {0x09a400}, "move y0,b b,y:(r4)", 1,
				[](auto& f) { regs(f).r[4] = 0x10; regs(f).b = accu(0, 0x343434, 0); regs(f).y = 0x000001; },
				[](auto& f) { EXPECT_EQ(f.y(0x10), 0x343434u); EXPECT_EQ(regs(f).b, accu(0, 0x000001, 0)); }},

			// update only, address instructions
			{"(r3)+n3", {0x204b00}, "move (r3)+n3", 1, [](auto& f) { regs(f).r[3] = 0x100; regs(f).n[3] = 0x20; },
				[](auto& f) { EXPECT_EQ(regs(f).r[3], 0x120u); }},
			{"lua (r0)+n0,r1", {0x044811}, "lua (r0)+n0,r1", 1, [](auto& f) { regs(f).r[0] = 0x100; regs(f).n[0] = 5; },
				[](auto& f) { EXPECT_EQ(regs(f).r[1], 0x105u); EXPECT_EQ(regs(f).r[0], 0x100u); }},
			{"lua (r0)+n0,r1 under modulo", {0x044811}, "lua (r0)+n0,r1", 1, [](auto& f) { f.setM(0, 9); regs(f).r[0] = 0x108; regs(f).n[0] = 3; },
				[](auto& f) { EXPECT_EQ(regs(f).r[1], 0x101u); EXPECT_EQ(regs(f).r[0], 0x108u); }},
			{"lua (r2+3),n5", {0x04023d}, "lua (r2+$3),n5", 1, [](auto& f) { regs(f).r[2] = 0x200; },
				[](auto& f) { EXPECT_EQ(regs(f).n[5], 0x203u); EXPECT_EQ(regs(f).r[2], 0x200u); }},
			{"lua (r2+0),r3 copies", {0x040203}, "lua (r2+$0),r3", 1, [](auto& f) { regs(f).r[2] = 0x345; },
				[](auto& f) { EXPECT_EQ(regs(f).r[3], 0x345u); }},
			{"lua (r2-1),r3", {0x043af3}, "lua (r2-$1),r3", 1, [](auto& f) { regs(f).r[2] = 0x200; },
				[](auto& f) { EXPECT_EQ(regs(f).r[3], 0x1ffu); }},
			{"lra at $100 by -2", {0x044050, 0xfffffe}, "lra >*-$2,r0", 1, nullptr,
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0xfeu); EXPECT_EQ(regs(f).pc, 0x102u); }},
			{"lra below zero stays 24 bits", {0x044050, 0xfffe00}, "lra >*-$200,r0", 1, nullptr,
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0xffff00u); }},
		};

		// Carries only the row. The machine is built inside runRow, because a single test runs its
		// row on more than one memory layout.
		class JitOpsMove : public testing::TestWithParam<MoveRow> {};

		TEST_P(JitOpsMove, Row)
		{
			// A row passes only if it holds in both layouts, so a new row must not expect a result
			// that depends on the size of memory.
			for(const auto layout : {Layout::Small, Layout::Large})
			{
				SCOPED_TRACE(layout == Layout::Small ? "small memory" : "large memory");
				// Dynamic peripheral addressing is off here. The rows that send a register address
				// into the peripheral range count on that: they expect a memory access and an
				// empty peripheral log.
				runRow(GetParam(), false, layout);
			}
		}

		// GoogleTest allows only letters, digits and underscores in these names and wants them
		// unique, while the row names contain spaces, colons and brackets. The index is passed
		// along with the name for that reason.
		std::string rowName(const testing::TestParamInfo<MoveRow>& _info)
		{
			return test::testCaseName(_info.param.name, _info.index);
		}

		INSTANTIATE_TEST_SUITE_P(Table, JitOpsMove, testing::ValuesIn(g_rows), rowName);

		// the same rows with the emitters' BMI1/BMI2 choices forced to their plain sequences
		TEST(JitOpsMoveWithoutBmi, AllRows)
		{
			// Has to be set before any row compiles its block, since it steers the choice of host
			// instructions while code is emitted.
			jitOpsMoveDisableHostBmi(true);
			for(const auto& r : g_rows)
				runRow(r);
			// Puts the host's own choice back for the tests that follow in the same process. A
			// failed ASSERT in a row's check returns only from that lambda, so this line is still
			// reached.
			jitOpsMoveDisableHostBmi(false);
		}

		TEST(JitOpsMoveDynamicPeripherals, RegisterAddressInThePeripheralRangeCallsThePeripheral)
		{
			// The memory word at $ffc6, the low sixteen bits of the address, holds a different
			// value. A load that went to memory with a shortened address would therefore not pass
			// as a peripheral read.
			const MoveRow row{"x:(r0) reaches the peripheral", {0x44e000}, "move x:(r0),x0", 1,
				[](auto& f) { regs(f).r[0] = 0xffffc6; f.setX(0xffc6, 0x999999); f.periphX().values[0xffffc6] = 0x111111; },
				[](auto& f) {
					EXPECT_EQ(f.dsp().x0(), 0x111111u);
					// One access in the log, no more: the run-time address test must choose the
					// peripheral path once.
					ASSERT_EQ(f.periphX().reads.size(), 1u);
					EXPECT_EQ(f.periphX().reads[0].first, 0xffffc6u);
				}};
			// The second argument turns on dynamic peripheral addressing, without which this same
			// word reads memory, as a row of the main table expects.
			runRow(row, true);

			// The other side of the run-time test: with the option on, an ordinary address must
			// still go to memory and leave the peripheral log empty.
			const MoveRow below{"x:(r0) below the range reads memory", {0x44e000}, "move x:(r0),x0", 1,
				[](auto& f) { regs(f).r[0] = 0x1234; f.setX(0x1234, 0x999999); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x999999u); EXPECT_TRUE(f.periphX().reads.empty()); }};
			runRow(below, true);

			// Stores take the same decision as loads, and here the log must show both the full
			// 24-bit address and the value written.
			const MoveRow store{"x0,x:(r0) writes the peripheral", {0x446000}, "move x0,x:(r0)", 1,
				[](auto& f) { regs(f).r[0] = 0xffffc5; regs(f).x = 0x0a0b0c; },
				[](auto& f) { ASSERT_EQ(f.periphX().writes.size(), 1u); EXPECT_EQ(f.periphX().writes[0], std::make_pair(TWord(0xffffc5), TWord(0x0a0b0c))); }};
			runRow(store, true);
		}

		TEST(JitOpsMoveDynamicPeripherals, PostIncrementAtTheTopReachesThePeripheralBeforeItWraps)
		{
			// the access through r0 itself comes before its update: $ffffff is a peripheral, 0 is memory
			const MoveRow rows[] =
			{
				{"x:(r0)+ at $ffffff reads the peripheral", {0x44d800}, "move x:(r0)+,x0", 1,
					[](auto& f) { regs(f).r[0] = 0xffffff; f.setX(0, 0x999999); f.periphX().values[0xffffff] = 0x121212; },
					[](auto& f) {
						// Had r0 been stepped before the access, the address would be 0 and x0
						// would hold the $999999 stored there.
						EXPECT_EQ(f.dsp().x0(), 0x121212u);
						ASSERT_EQ(f.periphX().reads.size(), 1u);
						EXPECT_EQ(f.periphX().reads[0].first, 0xffffffu);
						// The update wraps in 24 bits: $ffffff + 1 is 0. It happens although the
						// access itself went to the peripheral.
						EXPECT_EQ(regs(f).r[0], 0u);
					}},
				{"x0,x:(r0)+ at $ffffff writes the peripheral", {0x445800}, "move x0,x:(r0)+", 1,
					[](auto& f) { regs(f).r[0] = 0xffffff; regs(f).x = 0x343434; f.setX(0, 0x999999); },
					[](auto& f) {
						// Checked first and fatally, since the next line reads element 0.
						ASSERT_EQ(f.periphX().writes.size(), 1u);
						EXPECT_EQ(f.periphX().writes[0], std::make_pair(TWord(0xffffff), TWord(0x343434)));
						// Memory word 0 keeps its value, so the store used neither the stepped
						// address nor a second, additional write to memory.
						EXPECT_EQ(f.x(0), 0x999999u);
						EXPECT_EQ(regs(f).r[0], 0u);
					}},
			};
			for(const auto& row : rows)
			{
				// Each row runs in both layouts with the option on, so the order of access and
				// update must hold for either memory size.
				for(const auto layout : {Layout::Small, Layout::Large})
					runRow(row, true, layout);
			}
		}

		TEST(JitOpsMoveSharedP, StoresThroughRnIntoCompiledExternalWordsTakeTheHostsWriteAtRn)
		{
			// external X and Y words are P words too: where compiled code lies there, a store goes
			// through the host's write, with the address the access register has. A move (r0)-
			// first puts r0 in the second register the block hands out (the first holds PC), an
			// argument register of the call
			struct Row { const char* name; TWord word; TWord value; };
			// The name is also the expected disassembly of the tested word, so it must be spelled
			// exactly as the disassembler prints it. The list covers both memory spaces, the three
			// kinds of update, and a store that passes the limiter.
			const Row rows[] =
			{
				{"move x1,x:(r0)+", 0x455800, 0x0a0b0c},
				{"move x1,y:(r0)+", 0x4d5800, 0x0a0b0c},
				{"move x1,x:(r0)-", 0x455000, 0x0a0b0c},
				{"move x1,x:(r0)+n0", 0x454800, 0x0a0b0c},
				{"move a,x:(r0)+", 0x565800, 0x123456},
			};
			// The address of the tested store. It must lie inside the range of shared P code set
			// below, or the store would not have to go through the host's write.
			constexpr TWord Word = 0x30005;
			for(const auto& row : rows)
			{
				SCOPED_TRACE(row.name);
				JitOpsMoveFixture f(Layout::Large);
				// The word under test is the second one, at ProgramStart + 1, behind the move
				// (r0)- that puts r0 into a host register first.
				f.program({0x205000, row.word});
				EXPECT_EQ(f.disassemble(JitOpsMoveFixture::ProgramStart + 1), row.name);
				// The range is set by hand, so no real code has to be compiled at these addresses.
				// This is done before the run so that the store meets a range that contains its
				// address.
				f.jit().getSharedPCode().lowest = 0x30000;
				f.jit().getSharedPCode().highest = 0x30010;
				// One too high on purpose: the leading move (r0)- brings r0 to Word before the
				// store.
				regs(f).r[0] = Word + 1;
				// Only the row with (r0)+n0 uses this. The step of 2 takes r0 to Word + 2.
				regs(f).n[0] = 2;
				// X1 is the upper half of the 48-bit x register, hence the shift by 24; x0 stays
				// 0.
				regs(f).x = uint64_t(row.value) << 24;
				// The row that stores a needs its value in the middle word. It is positive and
				// fits, so the limiter passes it on unchanged.
				regs(f).a = accu(0, row.value, 0);
				f.run(2);
				// Bit 19 of the opcode tells Y from X in these moves: it is set in 0x4d5800 and
				// clear in 0x455800 and 0x565800.
				const bool y = (row.word & 0x080000) != 0;
				// The store went to X or Y, yet the P word at the same address must show it,
				// because external memory is shared.
				EXPECT_EQ(f.p(Word), row.value);
				EXPECT_EQ(y ? f.y(Word) : f.x(Word), row.value);
				// Detects an exchange of address and value in the call: the store would then land
				// at the address given by the value, reduced to the size of memory. Both spaces
				// are looked at, and both words must still be 0.
				EXPECT_EQ(f.x(row.value & (JitOpsMoveFixture::LargeSize - 1)), 0u);
				EXPECT_EQ(f.y(row.value & (JitOpsMoveFixture::LargeSize - 1)), 0u);
				// The update still has to happen after the call: depending on the row r0 ends at
				// Word + 1, Word - 1 or Word + 2, but never at Word.
				EXPECT_NE(regs(f).r[0], Word);
			}
		}

		TEST(JitOpsMoveDynamicPeripherals, TheDebugTrapOnAPeripheralRangeAddressGoesOnWithoutADebugger)
		{
			// the debugging aid stops only in an attached debugger: without one the access goes to memory
			for(const TWord word : {TWord(0x44e000), TWord(0x446000)})		// move x:(r0),x0 / move x0,x:(r0)
			{
				JitOpsMoveFixture f;
				auto c = f.config();
				// Turned off so that only the debugging check looks at the address; with it on,
				// the access would go to the peripheral.
				c.dynamicPeripheralAddressing = false;
				c.debugDynamicPeripheralAddressing = true;
				f.setConfig(c);
				f.program({word});
				regs(f).r[0] = 0xffffc6;
				regs(f).x = 0x0a0b0c;
				f.run(1);
				// The PC is past the one-word move, so the block ran to its end rather than
				// stopping at the check.
				EXPECT_EQ(regs(f).pc, JitOpsMoveFixture::ProgramStart + 1);
				// Neither the load nor the store may reach the peripheral, although the address
				// lies in its range.
				EXPECT_TRUE(f.periphX().reads.empty());
				EXPECT_TRUE(f.periphX().writes.empty());
			}
		}

		TEST(JitOpsMoveSixteenBit, AddressUpdatesWrapAt16BitsWithTheOption)
		{
			// move x:(r0)-,a with r0 = 0: 24-bit wrap, or 16-bit with the option in sixteen-bit mode
			struct Case { bool option; bool sc; bool runtime; TWord expected; };
			// Only the option together with the SR bit gives a 16-bit wrap; either one alone
			// leaves the result at $ffffff. The last two cases repeat this for a block that
			// decides at run time. There is no case with both off.
			const Case cases[] =
			{
				{false, true, false, 0xffffff},
				{true, false, false, 0xffffff},
				{true, true, false, 0x00ffff},
				{true, false, true, 0xffffff},
				{true, true, true, 0x00ffff},
			};
			for(const auto& c : cases)
			{
				JitOpsMoveFixture f;
				auto cfg = f.config();
				cfg.sixteenBitMode = c.option;
				f.setConfig(cfg);
				f.program({0x56d000});
				regs(f).r[0] = 0;
				// Set before the run, since a block with a mode key is compiled for the mode that
				// SR holds at that time.
				if(c.sc)
					regs(f).sr |= SR_SC;
				// Without a mode key the block cannot assume the state of the sixteen-bit bit and
				// has to test it while it runs; the results must be the same.
				if(c.runtime)
					f.runWithoutModeKey(JitOpsMoveFixture::ProgramStart, 1);
				else
					f.run(1);
				// The message prints the three flags as digits, so 110 means option on, mode on,
				// compiled with a mode key.
				EXPECT_EQ(regs(f).r[0], c.expected) << c.option << c.sc << c.runtime;
			}
		}

		TEST(JitOpsMoveReverseCarry, OptionOnWalksTheBufferInBitReversedOrder)
		{
			JitOpsMoveFixture f;
			auto c = f.config();
			// Needed for this test: with the option off, the main table expects the same
			// instruction to leave r0 unchanged.
			c.aguBitReverse = true;
			f.setConfig(c);
			f.program({0x56c800});	// move x:(r0)+n0,a
			// A modifier of 0 selects reverse carry, where an addition carries from a bit to the
			// next lower one.
			f.setM(0, 0);
			regs(f).r[0] = 0;
			// Half the buffer length of 8, so that the addition starts at bit 2 and all three low
			// bits take part.
			regs(f).n[0] = 4;

			std::vector<TWord> seq;
			for(int i = 0; i < 8; ++i)
			{
				// Recorded before the run, so the list starts with the initial 0 and the value
				// after the eighth run is not looked at.
				seq.push_back(regs(f).r[0]);
				f.run(1);
			}
			// From 4, adding 4 clears bit 2 and carries down into bit 1, giving 2. From 6 the
			// carry goes through bits 2 and 1 to bit 0, giving 1.
			EXPECT_EQ(seq, (std::vector<TWord>{0, 4, 2, 6, 1, 5, 3, 7}));
		}
	}
}

namespace dsp56k::test
{
	namespace
	{
		// One address update through r0, with the modifier, register and offset before it and the
		// value of r0 after it. The same expectation serves blocks with and without a mode key.
		struct RuntimeCase
		{
			const char* name;
			TWord word;
			// Selects the kind of update: $ffffff is linear, 9 a modulo buffer of ten words, $80ff
			// a buffer of 256 words that may be wrapped more than once, and 0 reverse carry.
			TWord m;
			TWord r;
			// Used only by the (r0)+n0 words. In the multiple-wrap case $12f0 + $101 is $13f1,
			// which wraps within its 256 words to $12f1.
			TWord n;
			// Goes into the configuration, not into a register. The two cases with modifier 0 need
			// it.
			bool bitReverse;
			TWord expected;
		};

		// address updates of blocks without a mode key choose the modifier mode at run time
		const RuntimeCase g_runtimeCases[] =
		{
			{"linear (r0)-", 0x56d000, 0xffffff, 0, 0, false, 0xffffff},
			{"linear (r0)+n0", 0x56c800, 0xffffff, 0x100, 0x10, false, 0x110},
			{"modulo (r0)+", 0x56d800, 9, 0x109, 0, false, 0x100},
			{"modulo (r0)-", 0x56d000, 9, 0x100, 0, false, 0x109},
			{"modulo (r0)+n0", 0x56c800, 9, 0x108, 3, false, 0x101},
			{"modulo (r0)+n0 by -3", 0x56c800, 9, 0x101, 0xfffffd, false, 0x108},
			{"modulo (r0)+n0 by the block size", 0x56c800, 9, 0x105, 16, false, 0x115},
			{"multiple wrap (r0)+", 0x56d800, 0x80ff, 0x12ff, 0, false, 0x1200},
			{"multiple wrap (r0)+n0", 0x56c800, 0x80ff, 0x12f0, 0x101, false, 0x12f1},
			{"reverse carry (r0)+n0", 0x56c800, 0, 6, 4, true, 1},
			{"reverse carry (r0)+", 0x56d800, 0, 0, 0, true, 1},
		};

		class JitOpsMoveRuntimeAgu : public testing::TestWithParam<RuntimeCase> {};

		TEST_P(JitOpsMoveRuntimeAgu, MatchesTheCompileTimeUpdate)
		{
			const auto& c = GetParam();
			// Runs the case once with a mode key and once without, on a new fixture each time, so
			// the second run cannot profit from registers or code of the first.
			for(const bool runtime : {false, true})
			{
				JitOpsMoveFixture f;
				auto cfg = f.config();
				cfg.aguBitReverse = c.bitReverse;
				f.setConfig(cfg);
				f.program({c.word});
				// Modifier, address and offset are in place before the run, since a block with a
				// mode key is built for the modifier it finds.
				f.setM(0, c.m);
				f.dsp().regs.r[0] = c.r;
				f.dsp().regs.n[0] = c.n;
				if(runtime)
					f.runWithoutModeKey(JitOpsMoveFixture::ProgramStart, 1);
				else
					f.run(1);
				EXPECT_EQ(f.dsp().regs.r[0], c.expected) << c.name << (runtime ? " (run time)" : " (mode key)");
				// The offset register is only read. This notices an update that uses n0 as scratch
				// space while working out the wrap at run time.
				EXPECT_EQ(f.dsp().regs.n[0], c.n) << c.name;
			}
		}

		INSTANTIATE_TEST_SUITE_P(Table, JitOpsMoveRuntimeAgu, testing::ValuesIn(g_runtimeCases),
			[](const auto& _info)
			{
				std::string n;
				// Replaces each character that GoogleTest does not accept in a name. The cast is
				// needed because isalnum is undefined for negative char values.
				for(const char* c = _info.param.name; *c; ++c)
					n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
				// The replacement makes some names equal: "modulo (r0)+" and "modulo (r0)-" both
				// become modulo__r0__, and only the index keeps the tests apart.
				return n + "_" + std::to_string(_info.index);
			});

		TEST(JitOpsMoveRuntimeLimiter, ScalingIsReadFromSR)
		{
			// SR and accumulator before the move, then the expected x0 and whether L must be set.
			struct Case { TWord sr; uint64_t a; TWord x0; bool l; };
			// Without scaling $800000 is limited. With bit 11 set $3fffff:800000 doubles to
			// $7fffff and fits, while $400000 doubles past the range and is limited. With bit 10
			// set the negative $ff:c00000 is halved to $e00000.
			const Case cases[] =
			{
				{0, accu(0, 0x800000, 0), 0x7fffff, true},
				{1 << 11, accu(0, 0x3fffff, 0x800000), 0x7fffff, false},
				{1 << 11, accu(0, 0x400000, 0), 0x7fffff, true},
				{1 << 10, accu(0xff, 0xc00000, 0), 0xe00000, false},
			};
			for(const auto& c : cases)
			{
				JitOpsMoveFixture f;
				f.program({0x21c400});	// move a,x0
				// Assigns the whole register, so L is clear beforehand and can only come from this
				// move.
				f.dsp().regs.sr = c.sr;
				f.dsp().regs.a = c.a;
				// Compiled without a mode key, the block must look at the scaling bits in SR when
				// it runs, and must still agree with the rows that were compiled for a fixed
				// scaling mode.
				f.runWithoutModeKey(JitOpsMoveFixture::ProgramStart, 1);
				EXPECT_EQ(f.dsp().x0(), c.x0) << std::hex << c.a;
				EXPECT_EQ((f.dsp().regs.sr & 0x40) != 0, c.l) << std::hex << c.a;
			}
		}
	}
}
