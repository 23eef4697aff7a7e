// BCLR, BSET, BCHG and BTST on memory, peripherals and registers, run through compiled blocks.

#include "dsp/core/tests/support/opcodeEncoder.h"
#include "dsp/jit/jitOps.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"
#include "dsp/jit/tests/support/jitOpsMoveFixture.h"
#include "dsp/peripherals/peripherals.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		// Program address where each test places its first instruction word and starts running.
		constexpr TWord A = JitOpsMoveFixture::ProgramStart;
		constexpr TWord SrC = 1 << 0;
		constexpr TWord SrZ = 1 << 2;
		constexpr TWord SrL = 1 << 6;

		using Step = std::function<void(JitOpsMoveFixture&)>;

		// One table entry. runRow writes words to P memory, loads sr, calls setup, runs the block,
		// then calls check, so a new case needs only a new row and no new code.
		struct Row
		{
			const char* name;
			std::vector<TWord> words;
			// Status register before the run. The low bit is C: 0x301 starts with carry set, so a
			// row expecting carry clear proves that the instruction cleared it, and 0x300 does the
			// same for rows expecting carry set.
			TWord sr;
			// Must match the number of instructions in words, not the number of words: an absolute
			// address form has two words but counts as 1.
			uint32_t instructions;
			// May be left empty, as may check. It runs after sr is loaded, so it can rely on or
			// override that value.
			Step setup;
			Step check;
		};

		auto& regs(JitOpsMoveFixture& _f) { return _f.dsp().regs; }
		// Packs a stack entry with ssh above the 24 bits of ssl: entry(0x100, 0x55) is
		// 0x100000055. The widening comes before the shift because the result needs more than 32
		// bits.
		constexpr uint64_t entry(const TWord _ssh, const TWord _ssl) { return (uint64_t(_ssh) << 24) | _ssl; }

		// _s picks the memory space, 0 for X and 1 for Y; the same holds for pp, qq and ea.
		TWord aa(const Instruction _i, const TWord _a, const TWord _bit, const TWord _s = 0) { return encodeOpcode(_i, {{Field_aaaaaa, _a}, {Field_bbbbb, _bit}, {Field_S, _s}}); }
		// _p is an offset from 0xffffc0, so 5 addresses 0xffffc5.
		TWord pp(const Instruction _i, const TWord _p, const TWord _bit, const TWord _s = 0) { return encodeOpcode(_i, {{Field_pppppp, _p}, {Field_bbbbb, _bit}, {Field_S, _s}}); }
		// _q is an offset from 0xffff80, so 1 addresses 0xffff81.
		TWord qq(const Instruction _i, const TWord _q, const TWord _bit, const TWord _s = 0) { return encodeOpcode(_i, {{Field_qqqqqq, _q}, {Field_bbbbb, _bit}, {Field_S, _s}}); }
		// Mode 3 is (Rn)+ with _rrr as n. Mode 6 with _rrr 0 is an absolute address, which the row
		// must supply as the following word.
		TWord ea(const Instruction _i, const TWord _mmm, const TWord _rrr, const TWord _bit, const TWord _s = 0)
		{
			return encodeOpcode(_i, {{Field_MMM, _mmm}, {Field_RRR, _rrr}, {Field_bbbbb, _bit}, {Field_S, _s}});
		}
		// Register codes used below: 4 is x0, 14 a, 15 b, 16+n rn, 32+n mn, 57 sr, 60 ssh and 63
		// lc.
		TWord reg(const Instruction _i, const TWord _d, const TWord _bit) { return encodeOpcode(_i, {{Field_DDDDDD, _d}, {Field_bbbbb, _bit}}); }

		bool carry(JitOpsMoveFixture& _f) { return regs(_f).sr & SrC; }

		void runRow(const Row& _row)
		{
			// A fresh fixture for each row keeps registers, memory and recorded peripheral
			// accesses from leaking into the next.
			JitOpsMoveFixture f;
			TWord pc = A;
			for(const auto w : _row.words)
				f.dsp().memWriteP(pc++, w);
			regs(f).sr = _row.sr;
			if(_row.setup)
				_row.setup(f);
			f.run(A, _row.instructions);
			if(_row.check)
			{
				// The trace adds the row name and disassembly to failures inside check, since all
				// rows share the same loop.
				SCOPED_TRACE(std::string(_row.name) + ": " + f.disassemble(A));
				_row.check(f);
			}
		}
	}

	TEST(JitOpsBits, MemoryAndPeripheralForms)
	{
		// C receives the bit's value from before the change. Bset #3 on 1 gives 1 | 8 = 9, and
		// since bit 3 was 0, the preset carry must drop. The Y row fills X at the same address to
		// show that the other space is left alone.
		const std::vector<Row> rows =
		{
			{"bset #3 on 1", {aa(Bset_aa, 0x10, 3)}, 0x301, 1, [](auto& f) { f.setX(0x10, 1); },
				[](auto& f) { EXPECT_EQ(f.x(0x10), 9u); EXPECT_FALSE(carry(f)); }},
			{"bclr #0 on 1", {aa(Bclr_aa, 0x10, 0)}, 0x300, 1, [](auto& f) { f.setX(0x10, 1); },
				[](auto& f) { EXPECT_EQ(f.x(0x10), 0u); EXPECT_TRUE(carry(f)); }},
			{"bchg #23 on 0", {aa(Bchg_aa, 0x10, 23)}, 0x301, 1, [](auto& f) { f.setX(0x10, 0); },
				[](auto& f) { EXPECT_EQ(f.x(0x10), 0x800000u); EXPECT_FALSE(carry(f)); }},
			{"bchg #1 on y", {aa(Bchg_aa, 0x3f, 1, 1)}, 0x300, 1, [](auto& f) { f.setY(0x3f, 2); f.setX(0x3f, 2); },
				[](auto& f) { EXPECT_EQ(f.y(0x3f), 0u); EXPECT_EQ(f.x(0x3f), 2u); EXPECT_TRUE(carry(f)); }},
			{"bclr x:(r0)+ writes the old address and steps once", {ea(Bclr_ea, 3, 0, 4)}, 0x300, 1,
				[](auto& f) { regs(f).r[0] = 0x20; f.setX(0x20, 0x1f); f.setX(0x21, 0x1f); },
				[](auto& f) { EXPECT_EQ(f.x(0x20), 0x0fu); EXPECT_EQ(f.x(0x21), 0x1fu); EXPECT_EQ(regs(f).r[0], 0x21u); EXPECT_TRUE(carry(f)); }},
			{"btst y:(r0)+ advances r0", {ea(Btst_ea, 3, 0, 2, 1)}, 0x300, 1,
				[](auto& f) { regs(f).r[0] = 0x30; f.setY(0x30, 4); },
				[](auto& f) { EXPECT_EQ(regs(f).r[0], 0x31u); EXPECT_TRUE(carry(f)); EXPECT_EQ(f.y(0x30), 4u); }},
			{"btst absolute peripheral address", {ea(Btst_ea, 6, 0, 1), 0xffffc5}, 0x300, 1,
				[](auto& f) { f.periphX().values[0xffffc5] = 2; },
				[](auto& f) { EXPECT_TRUE(carry(f)); ASSERT_EQ(f.periphX().reads.size(), 1u); EXPECT_EQ(f.periphX().reads[0].second, TWord(Btst_ea)); }},
			{"btst absolute memory address", {ea(Btst_ea, 6, 0, 1), 0x000005}, 0x300, 1,
				[](auto& f) { f.setX(5, 2); }, [](auto& f) { EXPECT_TRUE(carry(f)); EXPECT_TRUE(f.periphX().reads.empty()); }},
			{"bset absolute peripheral reads and writes back", {ea(Bset_ea, 6, 0, 0), 0xffff90}, 0x300, 1,
				[](auto& f) { f.periphX().values[0xffff90] = 0x10; },
				[](auto& f)
				{
					// Exactly one read and one write: a second access could matter on a peripheral
					// whose reads have side effects.
					ASSERT_EQ(f.periphX().reads.size(), 1u);
					EXPECT_EQ(f.periphX().reads[0], std::make_pair(TWord(0xffff90), TWord(Bset_ea)));
					ASSERT_EQ(f.periphX().writes.size(), 1u);
					// 0x10 with bit 0 set is 0x11.
					EXPECT_EQ(f.periphX().writes[0], std::make_pair(TWord(0xffff90), TWord(0x11)));
				}},
			{"bclr pp passes bclr's identifier", {pp(Bclr_pp, 5, 4)}, 0x300, 1, [](auto& f) { f.periphX().values[0xffffc5] = 0x30; },
				[](auto& f)
				{
					EXPECT_EQ(f.periphX().reads.at(0), std::make_pair(TWord(0xffffc5), TWord(Bclr_pp)));
					EXPECT_EQ(f.periphX().writes.at(0), std::make_pair(TWord(0xffffc5), TWord(0x20)));
					EXPECT_TRUE(carry(f));
				}},
			{"bchg qq reads like bclr", {qq(Bchg_qq, 1, 0, 1)}, 0x300, 1, {},
				[](auto& f)
				{
					// The read carries Bclr_qq although the instruction is Bchg_qq, so a
					// peripheral can't tell the two apart by identifier. Nothing was preset, so
					// bit 0 toggles from 0 and 1 is written.
					EXPECT_EQ(f.periphY().reads.at(0), std::make_pair(TWord(0xffff81), TWord(Bclr_qq)));
					EXPECT_EQ(f.periphY().writes.at(0), std::make_pair(TWord(0xffff81), TWord(1)));
				}},
			{"btst pp and qq identifiers", {pp(Btst_pp, 6, 0), qq(Btst_qq, 6, 0)}, 0x300, 2, {},
				[](auto& f)
				{
					ASSERT_EQ(f.periphX().reads.size(), 2u);
					EXPECT_EQ(f.periphX().reads[0].second, TWord(Btst_pp));
					EXPECT_EQ(f.periphX().reads[1].second, TWord(Btst_qq));
					// BTST must not write back, even an unchanged value.
					EXPECT_TRUE(f.periphX().writes.empty());
				}},
		};
		for(const auto& row : rows)
			runRow(row);
	}

	TEST(JitOpsBits, RegisterForms)
	{
		// Accumulators are read through the limiter and written back whole: 0x900000 with
		// extension 0 exceeds the positive range, reads as 0x7fffff, sets L, and clearing bit 0
		// leaves 0x7ffffe with the low part zeroed. Changes to m registers must also refresh the
		// mask and modulo: 0x0f with bit 4 set is 0x1f, hence modulo 0x20. Reading ssh pops and
		// writing it pushes, so BSET ends with sp at 2 while BTST ends at 1. For sr, flags left
		// pending by the add must be settled before the bit is tested or changed.
		const std::vector<Row> rows =
		{
			{"bclr #0,a through the limiter", {reg(Bclr_D, 14, 0)}, 0x300, 1, [](auto& f) { regs(f).a = accu(0, 0x900000, 0x123456); },
				[](auto& f) { EXPECT_EQ(regs(f).a, accu(0, 0x7ffffe, 0)); EXPECT_NE(regs(f).sr & SrL, 0u); EXPECT_TRUE(carry(f)); }},
			{"bset #23,b writes b1 with its sign", {reg(Bset_D, 15, 23)}, 0x300, 1, [](auto& f) { regs(f).b = accu(0, 0x000001, 0x777); },
				[](auto& f) { EXPECT_EQ(regs(f).b, accu(0xff, 0x800001, 0)); EXPECT_FALSE(carry(f)); }},
			{"bchg #1,r3 in place", {reg(Bchg_D, 16 + 3, 1)}, 0x300, 1, [](auto& f) { regs(f).r[3] = 0x10; },
				[](auto& f) { EXPECT_EQ(regs(f).r[3], 0x12u); }},
			{"bset #4,x0", {reg(Bset_D, 4, 4)}, 0x300, 1, [](auto& f) { f.dsp().x0(1); f.dsp().x1(0x55); },
				[](auto& f) { EXPECT_EQ(f.dsp().x0(), 0x11u); EXPECT_EQ(f.dsp().x1(), 0x55u); }},
			{"bclr #15,m0 goes through setM", {reg(Bclr_D, 32, 15)}, 0x300, 1, [](auto& f) { f.setM(0, 0xffffff); },
				[](auto& f) { EXPECT_EQ(regs(f).m[0], 0xff7fffu); }},
			{"bclr on a multiple-wrap m5 keeps its block mask", {reg(Bclr_D, 32 + 5, 11)}, 0x300, 1, [](auto& f) { f.setM(5, 0x0081ff); },
				[](auto& f) { EXPECT_EQ(regs(f).m[5], 0x0081ffu); EXPECT_EQ(regs(f).moduloMask[5], 0x1ffu); EXPECT_EQ(regs(f).modulo[5], 0xffffffffu); }},
			{"bclr on a bit-reverse m0 keeps a zero mask", {reg(Bclr_D, 32, 18)}, 0x300, 1, [](auto& f) { f.setM(0, 0); },
				[](auto& f) { EXPECT_EQ(regs(f).m[0], 0u); EXPECT_EQ(regs(f).moduloMask[0], 0u); }},
			{"bset on m2 to a modulo", {reg(Bset_D, 32 + 2, 4)}, 0x300, 1, [](auto& f) { f.setM(2, 0x00000f); },
				[](auto& f) { EXPECT_EQ(regs(f).m[2], 0x1fu); EXPECT_EQ(regs(f).moduloMask[2], 0x1fu); EXPECT_EQ(regs(f).modulo[2], 0x20u); }},
			{"bset #n,ssh keeps sp and changes the top ssh", {reg(Bset_D, 60, 2)}, 0x300, 1,
				[](auto& f) { regs(f).sp = 2; regs(f).sc = 2; regs(f).ss[2] = entry(0x100, 0x55); },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 2u); EXPECT_EQ(regs(f).ss[2], entry(0x104, 0x55)); }},
			{"btst #n,ssh pops", {reg(Btst_D, 60, 8)}, 0x300, 1,
				[](auto& f) { regs(f).sp = 2; regs(f).sc = 2; regs(f).ss[2] = entry(0x100, 0x55); },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 1u); EXPECT_TRUE(carry(f)); }},
			{"bclr #0,sr leaves c as it was", {reg(Bclr_D, 57, 0)}, 0x301, 1, {}, [](auto& f) { EXPECT_TRUE(carry(f)); }},
			{"bset #0,sr leaves c as it was", {reg(Bset_D, 57, 0)}, 0x300, 1, {}, [](auto& f) { EXPECT_FALSE(carry(f)); }},
			{"bset #2,sr after a pending z", {op::addX0A, reg(Bset_D, 57, 2)}, 0x300, 2,
				[](auto& f) { regs(f).a = accu(0, 1, 0); f.dsp().x0(1); },
				[](auto& f) { EXPECT_NE(regs(f).sr & SrZ, 0u); EXPECT_EQ(regs(f).a, accu(0, 2, 0)); }},
			{"bclr #2,sr after a pending z", {op::addX0A, reg(Bclr_D, 57, 2)}, 0x300, 2,
				[](auto& f) { regs(f).a = 0; f.dsp().x0(0); },
				[](auto& f) { EXPECT_EQ(regs(f).sr & SrZ, 0u); EXPECT_TRUE(carry(f)) << "Z was 1 before the clear"; }},
			{"a code that names no register tests 0 and writes nothing", {reg(Bset_D, 40, 0)}, 0x301, 1, {},
				[](auto& f) { EXPECT_FALSE(carry(f)); }},
			{"btst #3,lc", {reg(Btst_D, 63, 3)}, 0x300, 1, [](auto& f) { regs(f).lc = 8; }, [](auto& f) { EXPECT_TRUE(carry(f)); EXPECT_EQ(regs(f).lc, 8u); }},
		};
		for(const auto& row : rows)
			runRow(row);
	}

	TEST(JitOpsBits, BitNumbersAbove23TouchNothing)
	{
		// The opcode matcher refuses these words; the emitters still give them a defined result
		struct Case { Instruction inst; TWord word; };
		// The five-bit field can hold 24 to 31, although a word has only bits 0 to 23.
		const std::vector<Case> cases =
		{
			{Bset_aa, aa(Bset_aa, 0x11, 24)},
			{Bchg_aa, aa(Bchg_aa, 0x11, 31)},
			{Bclr_aa, aa(Bclr_aa, 0x11, 27)},
			{Bset_D, reg(Bset_D, 4, 25)},
			{Btst_aa, aa(Btst_aa, 0x11, 30)},
			{Btst_D, reg(Btst_D, 4, 24)},
		};
		for(const auto& c : cases)
		{
			JitOpsMoveFixture f;
			// With all ones, a bit number that wrapped into the word would read 1 and set carry,
			// or show up as a cleared or toggled bit.
			f.setX(0x11, 0xffffff);
			f.dsp().x0(0xffffff);
			regs(f).sr = 0x301;
			// Calls the emitter directly with the chosen instruction, because normal decoding
			// would reject the word.
			f.runOps(A, 1, JitVectorMode::Program, [&](JitOps& _ops) { _ops.emit(c.inst, c.word); });
			EXPECT_EQ(f.x(0x11), 0xffffffu) << c.inst;
			EXPECT_EQ(f.dsp().x0(), 0xffffffu) << c.inst;
			EXPECT_FALSE(carry(f)) << c.inst;
		}
	}

	namespace
	{
		// A DSP with real 56362 peripherals on the X side, for behaviour that the recording
		// peripherals of the fixture can't show.
		struct Dsp56362
		{
			Dsp56362()
				: memory(validator, 0x4000, 0x4000, nullptr, false)
				, dsp(std::make_unique<DspUnit>(memory, &px, &py))
			{
				px.write(0xffffc4, 0x40);	// HPCR: host port enabled
			}

			bool receiveFull() { return (px.getHDI08().readHSR() & HDI08::HSR_HRDF) != 0; }

			// Runs a single instruction from 0x100. The block limit of 1 is set before execution
			// so that compilation stops after _word and doesn't take in whatever follows it in P
			// memory.
			void runOne(const TWord _word)
			{
				dsp->memWriteP(0x100, _word);
				auto c = dsp->jit().getConfig();
				c.maxInstructionsPerBlock = 1;
				dsp->jit().setConfig(c);
				dsp->regs.pc = 0x100;
				dsp->execEntry(0x100);
			}

			// Declaration order matters: memory is built from validator, and dsp is built from
			// memory and the peripheral addresses. Being last, dsp is also destroyed first, while
			// what it points to still exists.
			DefaultMemoryValidator validator;
			Memory memory;
			Peripherals56362 px;
			QuietPeripherals py;
			std::unique_ptr<DspUnit> dsp;
		};
	}

	TEST(JitOpsBits, HostReceiveRegisterBtstPeeksTheOthersTake)
	{
		// Short peripheral offset 6, which is address 0xffffc6.
		constexpr TWord Horx = 6;
		{
			Dsp56362 d;
			d.px.getHDI08().hostWriteRx(0x000001);
			d.runOne(pp(Btst_pp, Horx, 0));
			EXPECT_TRUE(d.receiveFull()) << "BTST only looks";
			// Bit 0 of the host word is 1, so carry shows that BTST saw the real data while
			// leaving it in place.
			EXPECT_TRUE(d.dsp->regs.sr & SrC);
		}
		// These three read, modify and write back, and their read consumes the received word,
		// which clears the full flag. Each needs its own DSP with a newly delivered word.
		for(const auto inst : {Bclr_pp, Bset_pp, Bchg_pp})
		{
			Dsp56362 d;
			d.px.getHDI08().hostWriteRx(0x000001);
			d.runOne(pp(inst, Horx, 0));
			EXPECT_FALSE(d.receiveFull()) << inst;
		}
	}
}
