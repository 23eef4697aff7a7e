// Control-register, system-stack, P-memory and peripheral moves, returns, and the order of the two
// halves of a parallel instruction, run through compiled blocks.

#include "dsp/jit/tests/support/jitOpsMoveFixture.h"
#include "dsp/jit/tests/support/testCaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		using Step = std::function<void(JitOpsMoveFixture&)>;

		// Each row is one small program together with the state it starts from and the state it
		// must leave. Its words go into P memory at the fixture's start address, the first
		// instruction's text is compared, setup prepares registers and memory, the given number of
		// instructions runs through compiled blocks, and check inspects the result. The table is
		// run twice, once as one test per row and once in a single test with the BMI1/BMI2 choices
		// turned off. Rows share no machine state because a new fixture is built for each, so
		// their order does not matter. A closing test runs two separate blocks to show that modulo
		// state carries over between them.
		struct Row
		{
			// Doubles as the source of the generated test name and as the message of a disassembly
			// mismatch.
			const char* name;
			// Opcode and extension words in program order, stored at consecutive P addresses. A
			// row may hold several instructions.
			std::vector<TWord> words;
			// Text of the first instruction only. For {0x200040, 0x0444b9} it is "add x0,a", and
			// the move that follows is judged by its effect alone.
			const char* disassembly;
			// Counts instructions, not words: x:(r0+2),sr after add has three words but runs two
			// instructions, since the second takes an extension word.
			uint32_t instructions;
			// May be null when the fixture's initial state will do, as in the movec #$ff,m0 row.
			Step setup;
			// Must be set, because runRow calls it without testing it and an empty std::function
			// throws when called.
			Step check;
		};

		// The limit bit of SR, 0x40, which the movec a,lc row expects once the limiter has cut
		// 0x800000 down to 0x7fffff.
		constexpr TWord SR_L = 1 << 6;

		// Returns a reference, so a setup writes the live registers that the compiled code works
		// on and a check reads them back after the run.
		auto& regs(JitOpsMoveFixture& _f) { return _f.dsp().regs; }

		// Packs one system stack slot as the registers hold it, SSH in bits 24 to 47 and SSL in
		// bits 0 to 23. entry(0x42, 0x000300) gives 0x42000300. SSL is not masked, so a value
		// wider than 24 bits would spill into SSH.
		constexpr uint64_t entry(TWord _ssh, TWord _ssl) { return (uint64_t(_ssh) << 24) | _ssl; }

		// Takes a row through store, disassemble, setup, run and check. The words are stored
		// before setup, so a setup can add further P memory contents, such as the data word at
		// $500 that movep p:(r0),y:pp reads.
		void runRow(const Row& _row)
		{
			// A new fixture for each row keeps registers, memory and recorded peripheral accesses
			// of one row out of the next.
			JitOpsMoveFixture f;
			TWord pc = JitOpsMoveFixture::ProgramStart;
			for(const auto w : _row.words)
				f.dsp().memWriteP(pc++, w);

			// Guards against a mistyped opcode: without it, a wrong word could run as some other
			// instruction. The expectation is not fatal, so the row still runs and its check can
			// add detail.
			EXPECT_EQ(f.disassemble(JitOpsMoveFixture::ProgramStart), _row.disassembly) << _row.name;

			// An empty std::function must not be called, hence the test.
			if(_row.setup)
				_row.setup(f);
			f.run(_row.instructions);
			_row.check(f);
		}

		// The x and y images hold the upper half in bits 24 to 47: 0x300000010000 is x1 =
		// 0x300000, x0 = 0x010000. In the parallel rows the move reads its source before the ALU
		// result lands: with a1 = 0x100000 and x0 = 0x010000, add x0,a a,x1 leaves 0x100000 in x1
		// and 0x110000 in a1. If both halves target one accumulator, the ALU result stays. In the
		// condition code rows 0 + 0 makes Z pending. Reading SR has to deliver it, while writing
		// SR has to discard it, so 0x000301 must not turn into 0x000305.
		const Row g_rows[] =
		{
			// system stack through SSH and SSL
			{"move x0,ssh pushes and keeps the slot's ssl", {0x04c4bc}, "move x0,ssh", 1,
				[](auto& f) { regs(f).sp = 0; regs(f).sc = 0; regs(f).ss[1] = entry(0x111111, 0x222222); regs(f).x = 0x345678; },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 1u); EXPECT_EQ(regs(f).sc, 1u); EXPECT_EQ(regs(f).ss[1], entry(0x345678, 0x222222)); }},
			{"move x0,ssl changes the top entry only", {0x04c4bd}, "move x0,ssl", 1,
				[](auto& f) { regs(f).sp = 2; regs(f).ss[2] = entry(0x111111, 0x222222); regs(f).x = 0x345678; },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 2u); EXPECT_EQ(regs(f).ss[2], entry(0x111111, 0x345678)); }},
			{"move ssh,x0 pops", {0x0444bc}, "move ssh,x0", 1,
				[](auto& f) { regs(f).sp = 2; regs(f).sc = 2; regs(f).ss[2] = entry(0x111111, 0x222222); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x111111u); EXPECT_EQ(regs(f).sp, 1u); EXPECT_EQ(regs(f).sc, 1u); }},
			{"move ssl,x0 does not pop", {0x0444bd}, "move ssl,x0", 1,
				[](auto& f) { regs(f).sp = 2; regs(f).ss[2] = entry(0x111111, 0x222222); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x222222u); EXPECT_EQ(regs(f).sp, 2u); }},
			{"seventeen pushes wrap through the index mask", std::vector<TWord>(17, 0x04c4bc), "move x0,ssh", 17,
				[](auto& f) { regs(f).sp = 0; regs(f).sc = 0; regs(f).x = 0x00abcd; },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 17u); EXPECT_EQ(regs(f).ss[1] >> 24, 0x00abcdu); }},
			{"a pop at sp 0 leaves sp -1 and sc 255", {0x0444bc}, "move ssh,x0", 1,
				[](auto& f) { regs(f).sp = 0; regs(f).sc = 0; regs(f).ss[0] = entry(0x010203, 0); },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 0xffffffffu); EXPECT_EQ(regs(f).sc, 255u); EXPECT_EQ(f.dsp().x0(), 0x010203u); }},
			{"sp read after an underflow is 24 bits wide", {0x0444bc, 0x0450bb}, "move ssh,x0", 2,
				[](auto& f) { regs(f).sp = 0; regs(f).sc = 0; },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 0xffffffffu); EXPECT_EQ(regs(f).r[0], 0xffffffu); }},

			// returns
			{"rts", {0x00000c}, "rts", 1,
				[](auto& f) { regs(f).sp = 1; regs(f).sc = 1; regs(f).ss[1] = entry(0x42, 0x000300); regs(f).sr = 0x000305; },
				[](auto& f) { EXPECT_EQ(regs(f).pc, 0x42u); EXPECT_EQ(regs(f).sp, 0u); EXPECT_EQ(regs(f).sc, 0u); EXPECT_EQ(regs(f).sr, 0x000305u); }},
			{"rti restores sr and ends the interrupt", {0x000004}, "rti", 1,
				[](auto& f) { regs(f).sp = 1; regs(f).sc = 1; regs(f).ss[1] = entry(0x42, 0x000123); regs(f).sr = 0x000305; f.dsp().setProcessingMode(FastInterrupt); },
				[](auto& f) {
					// The return address comes from the upper half of slot 1, as it does for rts.
					EXPECT_EQ(regs(f).pc, 0x42u);
					// Unlike rts, which leaves SR at 0x000305 in the row above, rti loads it from
					// the lower half of the same slot.
					EXPECT_EQ(regs(f).sr, 0x000123u);
					// Both halves come from one slot, so the pointer drops by one, not two.
					EXPECT_EQ(regs(f).sp, 0u);
					// Setup put the DSP into FastInterrupt. Restoring pc and sr is not enough,
					// since the processing mode has to move on as well.
					EXPECT_EQ(f.dsp().getProcessingMode(), InterruptDone);
					// The hook has to change together with the mode, so that the interrupt's end
					// is handled by afterInterrupt.
					EXPECT_EQ(f.dsp().getCurrentHook(), &DSP::afterInterrupt);
				}},

			// MOVEC
			{"movec x:(r1)+,sr", {0x05d939}, "move x:(r1)+,sr", 1,
				[](auto& f) { regs(f).r[1] = 0x10; f.setX(0x10, 0x0000ff); regs(f).sr = 0x000300; },
				[](auto& f) { EXPECT_EQ(regs(f).sr, 0x0000ffu); EXPECT_EQ(regs(f).r[1], 0x11u); }},
			{"movec sr,y:$20", {0x052079}, "move sr,y:$20", 1, [](auto& f) { regs(f).sr = 0x000345; },
				[](auto& f) { EXPECT_EQ(f.y(0x20), 0x000345u); }},
			{"movec #$ff,m0 right-aligns and sets modulo 256", {0x05ffa0}, "move #$ff,m0", 1, nullptr,
				[](auto& f) { EXPECT_EQ(regs(f).m[0], 0xffu); EXPECT_EQ(regs(f).moduloMask[0], 0xffu); EXPECT_EQ(regs(f).modulo[0], 0x100u); }},
			{"movec m2,m2 keeps the modulo state", {0x0462a2}, "move m2,m2", 1, [](auto& f) { f.setM(2, 0xff); },
				[](auto& f) { EXPECT_EQ(regs(f).m[2], 0xffu); EXPECT_EQ(regs(f).moduloMask[2], 0xffu); EXPECT_EQ(regs(f).modulo[2], 0x100u); }},
			{"movec m2,m3 copies the modulo state", {0x0463a2}, "move m2,m3", 1, [](auto& f) { f.setM(2, 0x8003); },
				[](auto& f) { EXPECT_EQ(regs(f).m[3], 0x8003u); EXPECT_EQ(regs(f).moduloMask[3], 0x3u); EXPECT_EQ(regs(f).modulo[3], 0xffffffffu); }},
			{"movec a,lc goes through the limiter", {0x04cebf}, "move a,lc", 1, [](auto& f) { regs(f).a = accu(0, 0x800000, 0); },
				[](auto& f) { EXPECT_EQ(regs(f).lc, 0x7fffffu); EXPECT_EQ(regs(f).sr & SR_L, SR_L); }},

			// SR as a move operand and the lazily computed condition codes
			{"move sr,x0 after add computes the pending bits", {0x200040, 0x0444b9}, "add x0,a", 2,
				[](auto& f) { regs(f).a = 0; regs(f).x = 0; regs(f).sr = 0x000300; },
				[](auto& f) { EXPECT_EQ(f.dsp().x0() & 0x04, 0x04u) << "Z"; EXPECT_EQ(f.dsp().x0() & 0x08, 0u) << "N"; }},
			{"move x1,sr after add drops the pending bits", {0x200040, 0x04c5b9}, "add x0,a", 2,
				[](auto& f) { regs(f).a = 0; regs(f).x = 0x000301000000ull; regs(f).sr = 0x000300; },
				[](auto& f) { EXPECT_EQ(regs(f).sr, 0x000301u); }},
			{"x:(r0+2),sr after add drops the pending bits", {0x200040, 0x0a70f9, 0x000002}, "add x0,a", 2,
				[](auto& f) { regs(f).a = 0; regs(f).x = 0; regs(f).r[0] = 0x40; f.setX(0x42, 0x000311); regs(f).sr = 0x000300; },
				[](auto& f) { EXPECT_EQ(regs(f).sr, 0x000311u); EXPECT_EQ(regs(f).pc, 0x103u); }},
			{"movec sc,x0", {0x0444b1}, "move sc,x0", 1, [](auto& f) { regs(f).sc = 0xfe; regs(f).x = 0xffffffffffffull; },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0xffffff0000feull); }},
			{"movec x0,sc", {0x04c4b1}, "move x0,sc", 1, [](auto& f) { regs(f).x = 0x000012; regs(f).sp = 5; },
				[](auto& f) { EXPECT_EQ(regs(f).sc, 0x12u); EXPECT_EQ(regs(f).sp, 5u); }},
			{"movec omr,a", {0x044eba}, "move omr,a", 1, [](auto& f) { regs(f).omr = 0x800306; },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0xff, 0x800306, 0)); }},
			{"movec r0,vba", {0x04d0b0}, "move r0,vba", 1, [](auto& f) { regs(f).r[0] = 0x001f00; },
				[](auto& f) { EXPECT_EQ(regs(f).vba, 0x001f00u); }},
			{"movec a,la", {0x04cebe}, "move a,la", 1, [](auto& f) { regs(f).a = accu(0, 0x001234, 0); },
				[](auto& f) { EXPECT_EQ(regs(f).la, 0x001234u); }},

			// MOVEP
			{"movep x0,x:pp writes the peripheral", {0x08c405}, "movep x0,x:<<$ffffc5", 1, [](auto& f) { regs(f).x = 0x13579b; },
				[](auto& f) { ASSERT_EQ(f.periphX().writes.size(), 1u); EXPECT_EQ(f.periphX().writes[0], std::make_pair(TWord(0xffffc5), TWord(0x13579b))); }},
			{"movep x:qq,a reads into a1 with sign", {0x044e85}, "movep x:<<$ffff85,a", 1, [](auto& f) { f.periphX().values[0xffff85] = 0x876543; },
				[](auto& f) {
					// Bit 23 of 0x876543 is set, so a2 fills with ones, and a0 is cleared. The
					// word lands in a1.
					EXPECT_EQ(regs(f).a, accu(0xff, 0x876543, 0));
					// Exactly one access is expected, so a read emitted twice would fail here. A
					// failing ASSERT leaves this lambda before the index below is used.
					ASSERT_EQ(f.periphX().reads.size(), 1u);
					// A recorded read pairs the peripheral address with the instruction that made
					// it, so the compiled code must pass on the right instruction as well as the
					// right address.
					EXPECT_EQ(f.periphX().reads[0], std::make_pair(TWord(0xffff85), TWord(Movep_SXqq)));
				}},
			{"movep x:pp,x0 keeps x1", {0x084406}, "movep x:<<$ffffc6,x0", 1,
				[](auto& f) { regs(f).x = 0x123456abcdefull; f.periphX().values[0xffffc6] = 0x876543; },
				[](auto& f) { EXPECT_EQ(regs(f).x, 0x123456876543ull); ASSERT_EQ(f.periphX().reads.size(), 1u); }},
			{"movep y:pp,r3", {0x095305}, "movep y:<<$ffffc5,r3", 1,
				[](auto& f) { regs(f).r[3] = 0x111111; f.periphY().values[0xffffc5] = 0x00abcd; },
				[](auto& f) { EXPECT_EQ(regs(f).r[3], 0x00abcdu); EXPECT_TRUE(f.periphX().reads.empty()); }},
			{"movep y:qq,a", {0x044e65}, "movep y:<<$ffffa5,a", 1, [](auto& f) { f.periphY().values[0xffffa5] = 0x123456; },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x123456, 0)); EXPECT_TRUE(f.periphX().reads.empty()); }},
			{"movep qq stays $ffff85 in sixteen-bit mode", {0x044e85}, "movep x:<<$ffff85,a", 1,
				[](auto& f) { regs(f).sr |= 1 << 13; f.periphX().values[0xffff85] = 0x000042; },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x42, 0)); ASSERT_EQ(f.periphX().reads.size(), 1u); EXPECT_EQ(f.periphX().reads[0].first, 0xffff85u); }},
			{"movep x:(r0),x:pp", {0x08e087}, "movep x:(r0),x:<<$ffffc7", 1, [](auto& f) { regs(f).r[0] = 0x30; f.setX(0x30, 0x654321); },
				[](auto& f) { ASSERT_EQ(f.periphX().writes.size(), 1u); EXPECT_EQ(f.periphX().writes[0], std::make_pair(TWord(0xffffc7), TWord(0x654321))); }},
			{"movep x:qq,y:(r0)", {0x076043}, "movep x:<<$ffff83,y:(r0)", 1, [](auto& f) { regs(f).r[0] = 0x31; f.periphX().values[0xffff83] = 0x0f0f0f; },
				[](auto& f) { EXPECT_EQ(f.y(0x31), 0x0f0f0fu); }},
			{"movep p:(r0),y:pp", {0x09e048}, "movep p:(r0),y:<<$ffffc8", 1, [](auto& f) { regs(f).r[0] = 0x500; f.dsp().memWriteP(0x500, 0xaaaaaa); },
				[](auto& f) { ASSERT_EQ(f.periphY().writes.size(), 1u); EXPECT_EQ(f.periphY().writes[0], std::make_pair(TWord(0xffffc8), TWord(0xaaaaaa))); }},

			// MOVEM
			{"movem p:$200,x0", {0x07f084, 0x000200}, "move p:>$200,x0", 1, [](auto& f) { f.dsp().memWriteP(0x200, 0x334455); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x334455u); EXPECT_EQ(regs(f).pc, 0x102u); }},
			{"movem x0,p:(r0) writes a changed word", {0x076084}, "move x0,p:(r0)", 1,
				[](auto& f) { regs(f).r[0] = 0x600; regs(f).x = 0x123456; },
				[](auto& f) {
					// The store must be visible in P memory as soon as the block has run, not
					// merely noted for later.
					EXPECT_EQ(f.p(0x600), 0x123456u);
					// A changed word also leaves a pending record with its address. The rows that
					// store an identical word or aim beyond P memory expect InvalidAddress here
					// instead.
					EXPECT_EQ(f.jit().getPendingPWriteAddress(), 0x600u);
					// Element 1 of the pending record holds the stored word.
					EXPECT_EQ(f.jit().getPendingPWrite()[1], 0x123456u);
				}},
			{"movem x0,p:(r0) beyond P memory writes and records nothing", {0x076084}, "move x0,p:(r0)", 1,
				[](auto& f) { regs(f).r[0] = 0x123456; regs(f).x = 0x777; },
				[](auto& f) { EXPECT_EQ(f.jit().getPendingPWriteAddress(), Jit::InvalidAddress); }},
			{"movem b,p:(r0)+ beyond P memory after a word that fills the cache still sets PC", {0x111ffd, 0x07588f}, "mpyr -y1,x1,b x0,x:(r7)+ a,y1", 2,
				[](auto& f) { regs(f).r[0] = 0x388240; regs(f).r[7] = 0x9c; regs(f).x = 0x400000123456ull; regs(f).y = 0x200000000000ull; },
				[](auto& f) {
					// Two one-word instructions from 0x100 end at 0x102. The dropped store must
					// not skip the update of PC.
					EXPECT_EQ(regs(f).pc, 0x102u);
					// The post-increment belongs to the addressing mode and happens even though
					// nothing is stored at 0x388240.
					EXPECT_EQ(regs(f).r[0], 0x388241u);
					EXPECT_EQ(regs(f).r[7], 0x9du);
					// Comes from the first instruction's parallel move, which stores x0, the low
					// half of 0x400000123456, at the old r7.
					EXPECT_EQ(f.x(0x9c), 0x123456u);
					// A store that never reached P memory must leave no record behind.
					EXPECT_EQ(f.jit().getPendingPWriteAddress(), Jit::InvalidAddress);
				}},
			{"movem x0,p:(r0) with the same word records nothing", {0x076084}, "move x0,p:(r0)", 1,
				[](auto& f) { regs(f).r[0] = 0x600; regs(f).x = 0x123456; f.dsp().memWriteP(0x600, 0x123456); },
				[](auto& f) { EXPECT_EQ(f.p(0x600), 0x123456u); EXPECT_EQ(f.jit().getPendingPWriteAddress(), Jit::InvalidAddress); }},

			// the two halves of a parallel instruction
			{"add x0,a a,x1: the move sees the old a", {0x21c540}, "add x0,a a,x1", 1,
				[](auto& f) { regs(f).a = accu(0, 0x100000, 0); regs(f).x = 0x010000; },
				[](auto& f) { EXPECT_EQ(f.dsp().x1(), 0x100000u); EXPECT_EQ(regs(f).a, accu(0, 0x110000, 0)); }},
			{"add x0,a a,x:(r0)+", {0x565840}, "add x0,a a,x:(r0)+", 1,
				[](auto& f) { regs(f).a = accu(0, 0x100000, 0); regs(f).x = 0x010000; regs(f).r[0] = 0x40; },
				[](auto& f) { EXPECT_EQ(f.x(0x40), 0x100000u); EXPECT_EQ(regs(f).a, accu(0, 0x110000, 0)); EXPECT_EQ(regs(f).r[0], 0x41u); }},
			{"add x0,b x1,a: both writes survive", {0x20ae48}, "add x0,b x1,a", 1,
				[](auto& f) { regs(f).a = accu(0, 0x100000, 0); regs(f).b = accu(0, 0x200000, 0); regs(f).x = 0x300000010000ull; },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x300000, 0)); EXPECT_EQ(regs(f).b, accu(0, 0x210000, 0)); }},
			{"add x0,a x1,a: the alu result wins", {0x20ae40}, "add x0,a x1,a", 1,
				[](auto& f) { regs(f).a = accu(0, 0x100000, 0); regs(f).x = 0x300000010000ull; },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x110000, 0)); }},
			{"add x0,a x:(r0)+,a: the alu result wins over a load", {0x56d840}, "add x0,a x:(r0)+,a", 1,
				[](auto& f) { regs(f).a = accu(0, 0x100000, 0); regs(f).x = 0x010000; regs(f).r[0] = 0x40; f.setX(0x40, 0x777777); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x110000, 0)); EXPECT_EQ(regs(f).r[0], 0x41u); }},
			{"add x0,b x:(r0)+,a a,y:(r4)+", {0xba9848}, "add x0,b x:(r0)+,a a,y:(r4)+", 1,
				[](auto& f) { regs(f).a = accu(0, 0x100000, 0); regs(f).b = accu(0, 0x200000, 0); regs(f).x = 0x010000; regs(f).r[0] = 0x40; regs(f).r[4] = 0x50; f.setX(0x40, 0x777777); },
				[](auto& f) { EXPECT_EQ(f.y(0x50), 0x100000u); EXPECT_EQ(regs(f).a, accu(0, 0x777777, 0)); EXPECT_EQ(regs(f).b, accu(0, 0x210000, 0)); }},
		};

		// Empty on purpose: the machine state lives in the fixture that runRow builds, and this
		// class only carries the row.
		class JitOpsMovec : public testing::TestWithParam<Row> {};

		TEST_P(JitOpsMovec, Row)
		{
			runRow(GetParam());
		}

		// gtest wants unique test names made of letters, digits and underscores, while row names
		// contain spaces, colons and brackets. Hence the detour through testCaseName, which also
		// gets the row's index.
		std::string rowName(const testing::TestParamInfo<Row>& _info)
		{
			return test::testCaseName(_info.param.name, _info.index);
		}

		// Makes each row a test of its own, so that one can be run or seen to fail by itself.
		INSTANTIATE_TEST_SUITE_P(Table, JitOpsMovec, testing::ValuesIn(g_rows), rowName);

		// the same rows with the emitters' BMI1/BMI2 choices forced to their plain sequences
		TEST(JitOpsMovecWithoutBmi, AllRows)
		{
			// Set before any fixture exists, so that every block of this test is compiled under
			// the override.
			jitOpsMoveDisableHostBmi(true);
			for(const auto& r : g_rows)
				runRow(r);
			// The override is not tied to a fixture and would otherwise carry over into later
			// tests. A failed ASSERT in a check returns only from that lambda, so this line is
			// still reached.
			jitOpsMoveDisableHostBmi(false);
		}

		// Checks that the modulo state written by one block lives in the registers, where a block
		// run later picks it up, and not just in what the first block knew while it was compiled.
		TEST(JitOpsMovecMode, ModuloWrittenByMovecAppliesToTheNextBlock)
		{
			JitOpsMoveFixture f;
			f.program({0x05ffa0});				// move #$ff,m0
			f.program(0x101, {0x56d800});		// move x:(r0)+,a
			// The last address of a 256-word buffer: m0 = 0xff gives the range 0x200 to 0x2ff. The
			// post-increment must wrap to 0x200, where linear addressing would give 0x300.
			regs(f).r[0] = 0x2ff;
			f.run(0x100, 1);
			// Shows that the first run stopped after the movec, so the load is left to the second
			// run.
			EXPECT_EQ(regs(f).pc, 0x101u);
			f.run(0x101, 1);
			EXPECT_EQ(regs(f).r[0], 0x200u);
		}
	}
}
