// Bit manipulation and bit-test branches, and the instruction id that reaches the peripherals.

#include <gtest/gtest.h>

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/tests/support/interpreterFixture.h"
#include "dsp/peripherals/hdi08.h"
#include "dsp/peripherals/peripheralLink.h"

namespace dsp56k::test
{
	using namespace interp;

	using InterpreterBits = InterpreterFixture;

	// BSET on an address in the I/O range has to become one peripheral read and one peripheral
	// write: 0x000001 with bit 3 set is written back as 0x000009.
	TEST_F(InterpreterBits, SetOnIoAddressGoesToPeripherals)
	{
		m_t.periphX().registers[0xfffff0] = 0x000001;
		r.r[0] = 0xfffff0;
		run(Bset_ea, {{Field_MMM, 4}, {Field_RRR, 0}, {Field_S, 0}, {Field_bbbbb, 3}});
		// Exactly one read matters, because reading a peripheral register can itself change the
		// device, as the host receive test below shows.
		ASSERT_EQ(m_t.periphX().reads.size(), 1u);
		EXPECT_EQ(m_t.periphX().reads[0].address, 0xfffff0u);
		EXPECT_EQ(m_t.periphX().reads[0].inst, Bset_ea);
		ASSERT_EQ(m_t.periphX().writes.size(), 1u);
		EXPECT_EQ(m_t.periphX().writes[0].second, 0x000009u);
		// 0xfff0 is the I/O address cut to 16 bits, so this notices a write that also went to
		// memory.
		EXPECT_EQ(m_t.x(0xfff0), 0u);
	}

	TEST_F(InterpreterBits, ClearUpdatesAddressFirst)
	{
		m_t.setX(0x10, 0x000003);
		// The next cell gets the same value, so a write through the already incremented R0 would
		// show up as a change here.
		m_t.setX(0x11, 0x000003);
		r.r[0] = 0x10;
		d.setSR(0);
		run(Bclr_ea, {{Field_MMM, 3}, {Field_RRR, 0}, {Field_S, 0}, {Field_bbbbb, 0}});
		EXPECT_EQ(r.r[0], 0x11u);
		EXPECT_EQ(m_t.x(0x10), 0x000002u);
		EXPECT_EQ(m_t.x(0x11), 0x000003u);
		// C takes the bit as it was before clearing, which was 1.
		EXPECT_TRUE(d.getSR() & SR_C);
	}

	TEST_F(InterpreterBits, FormsAndSpaces)
	{
		m_t.setY(0x20, 0x000010);
		d.setSR(0);
		run(Btst_aa, {{Field_aaaaaa, 0x20}, {Field_S, 1}, {Field_bbbbb, 4}});
		EXPECT_TRUE(d.getSR() & SR_C);

		run(Bchg_pp, {{Field_pppppp, 0x05}, {Field_S, 1}, {Field_bbbbb, 1}});
		// The short pp address counts from 0xffffc0 and the qq address below from 0xffff80, so 5
		// means 0xffffc5 in one and 0xffff85 in the other.
		EXPECT_EQ(m_t.periphY().registers[0xffffc5], 0x000002u);
		EXPECT_EQ(m_t.periphY().reads.back().inst, Bchg_pp);

		run(Bset_qq, {{Field_qqqqqq, 0x05}, {Field_S, 0}, {Field_bbbbb, 2}});
		EXPECT_EQ(m_t.periphX().registers[0xffff85], 0x000004u);
	}

	TEST_F(InterpreterBits, RegisterFormsAndSr)
	{
		d.setSR(0);
		run(Bset_D, {{Field_DDDDDD, 57}, {Field_bbbbb, 0}});	// BSET #0,SR
		EXPECT_EQ(d.getSR() & 0xff, SR_C);

		d.setSR(SR_C | SR_Z);
		run(Bclr_D, {{Field_DDDDDD, 57}, {Field_bbbbb, 2}});	// the whole new SR is written, C included
		EXPECT_EQ(d.getSR() & 0xff, SR_C);

		// BTST on SSH pops; BCLR on SSH pops and pushes the changed value
		r.sp = 0;
		r.sc = 0;
		// Writing register 60, SSH, pushes: SP goes from 0 to 1 and the value lands in the upper
		// half of ss[1].
		decode_dddddd_write(d, 60, 0x000005);
		run(Bclr_D, {{Field_DDDDDD, 60}, {Field_bbbbb, 0}});
		// The read pops SP to 0 and the write pushes it back to 1, so the changed value, 5 without
		// bit 0, replaces the old one in the same slot.
		EXPECT_EQ(r.sp, 1u);
		EXPECT_EQ((r.ss[1] >> 24) & 0xffffff, 0x000004u);
		run(Btst_D, {{Field_DDDDDD, 60}, {Field_bbbbb, 2}});
		EXPECT_EQ(r.sp, 0u);
		EXPECT_TRUE(d.getSR() & SR_C);
	}

	TEST_F(InterpreterBits, JumpsAndBranches)
	{
		r.x = 0x000001;	// x0 bit 0 set
		r.pc = 0x100;
		run(Jclr_S, {{Field_DDDDDD, 4}, {Field_bbbbb, 0}}, 0x200);
		EXPECT_EQ(r.pc, 0x102u);	// falls through after the extension word

		r.pc = 0x100;
		run(Jclr_S, {{Field_DDDDDD, 4}, {Field_bbbbb, 1}}, 0x200);
		EXPECT_EQ(r.pc, 0x200u);

		r.pc = 0x100;
		r.sp = 0;
		d.setSR(0x300);
		// The displacement is a signed 24-bit value added to the address of the branch itself, not
		// of the word after it: 0x100 - 0x10 is 0xf0.
		run(Bsclr_S, {{Field_DDDDDD, 4}, {Field_bbbbb, 1}}, 0xfffff0);	// displacement -16
		EXPECT_EQ(r.pc, 0xf0u);
		EXPECT_EQ(r.sp, 1u);
		// The pushed entry holds the return address, past the extension word, in the upper 24 bits
		// and SR in the lower 24.
		EXPECT_EQ(r.ss[1], (uint64_t(0x102) << 24) | 0x300);

		r.pc = 0x100;
		run(Brset_S, {{Field_DDDDDD, 4}, {Field_bbbbb, 0}}, 0x10);
		EXPECT_EQ(r.pc, 0x110u);
	}

	namespace
	{
		// A stand-alone link that returns fixed values and drops interrupts, so an HDI08 can be
		// built and read without a DSP behind it.
		struct Link : IPeripheralLink
		{
			uint64_t getCycles() const override { return 0; }
			void injectInterrupt(TWord) override {}
			void wakeUp() override {}
			void setDelayCyclesMin(uint32_t) override {}
			void restartClock() override {}
			TWord getPC() const override { return 0; }
			int32_t getProcessingMode() const override { return 0; }
			bool isSixteenBitMode() const override { return false; }
			TWord memRead(EMemArea, TWord) override { return 0; }
			void memWrite(EMemArea, TWord, TWord) override {}
			void memWriteP(TWord, TWord) override {}
			TWord periphRead(EMemArea, TWord) override { return 0; }
			void periphWrite(EMemArea, TWord, TWord) override {}
			TWord* memRange(EMemArea, TWord, TWord) override { return nullptr; }
		};
	}

	// The instruction id passed along with a read decides whether the host port gives up its word:
	// BTST just looks, MOVEP consumes.
	TEST_F(InterpreterBits, TestOfHostReceiveKeepsTheWordMovepTakesIt)
	{
		constexpr TWord horx = 0xffffc6;
		Link link;
		HDI08 hdi(link, nullptr, 0, 0);
		hdi.hostWriteRx(0x000001);
		hdi.hostWriteRx(0x000002);
		// Returning false leaves other addresses to the recording peripheral; returning true means
		// _v has been supplied.
		m_t.periphX().onRead = [&](const TWord _a, const Instruction _i, TWord& _v)
		{
			if (_a != horx)
				return false;
			// The id must be handed on, or readRX() could not tell a test from a move.
			_v = hdi.readRX(_i);
			return true;
		};

		d.setSR(0);
		run(Btst_pp, {{Field_pppppp, horx - 0xffffc0}, {Field_S, 0}, {Field_bbbbb, 0}});
		EXPECT_TRUE(d.getSR() & SR_C);
		run(Btst_pp, {{Field_pppppp, horx - 0xffffc0}, {Field_S, 0}, {Field_bbbbb, 0}});
		// The second word has bit 0 clear, so a set C proves the first BTST took nothing.
		EXPECT_TRUE(d.getSR() & SR_C);	// still the first word

		// MOVEP X:HORX,X0 takes it off the ring
		run(Movep_Spp, {{Field_s, 0}, {Field_W, 0}, {Field_dddddd, 4}, {Field_pppppp, horx - 0xffffc0}});
		EXPECT_EQ(r.x & 0xffffff, 0x000001u);
		// Bit 1 is clear in the first word and set in the second, so C shows which one is at the
		// front.
		run(Btst_pp, {{Field_pppppp, horx - 0xffffc0}, {Field_S, 0}, {Field_bbbbb, 1}});
		EXPECT_TRUE(d.getSR() & SR_C);	// the second word is at the front now
		run(Movep_Spp, {{Field_s, 0}, {Field_W, 0}, {Field_dddddd, 4}, {Field_pppppp, horx - 0xffffc0}});
		EXPECT_EQ(r.x & 0xffffff, 0x000002u);
	}
}
