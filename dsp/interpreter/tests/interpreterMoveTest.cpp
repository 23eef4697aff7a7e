// Move handlers, parallel-move bodies and the memory/peripheral operand paths.

#include <gtest/gtest.h>

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/jumptable.h"
#include "dsp/interpreter/tests/support/interpreterFixture.h"

namespace dsp56k::test
{
	using namespace interp;

	class InterpreterMove : public InterpreterFixture
	{
	protected:
		// Runs the handler the jump table picks for the word, as the cache would
		void run(const Instruction _inst, const TWord _op, const TWord _ext = 0)
		{
			m_t.execHandler(Jumptable::get().resolve(_inst, _op), _op, _ext);
		}
		void run(const Instruction _inst, std::initializer_list<std::pair<Field, TWord>> _fields, const TWord _ext = 0)
		{
			run(_inst, encode(_inst, _fields), _ext);
		}

		static TWord xy(TWord _W, TWord _w, TWord _ee, TWord _ff, TWord _rrr, TWord _mm = 3, TWord _MM = 3, TWord _rr = 0)
		{
			return encode(Movexy, {{Field_W, _W}, {Field_w, _w}, {Field_ee, _ee}, {Field_ff, _ff}, {Field_RRR, _rrr}, {Field_mm, _mm}, {Field_MM, _MM}, {Field_rr, _rr}});
		}
	};

	TEST_F(InterpreterMove, XYMovesWithTheSameAccumulator)
	{
		// X:(R0)+,A A,Y:(R4)+: Y memory gets the old A through the limiter, then A is loaded from X
		r.a = 0x0000400000000001ull;
		r.r[0] = 0x10;
		r.r[4] = 0x20;
		m_t.setX(0x10, 0x111111);
		run(Movexy, xy(1, 0, 2, 2, 0));
		EXPECT_EQ(m_t.y(0x20), 0x400000u);
		EXPECT_EQ(r.a, 0x0000111111000000ull);
		EXPECT_EQ(r.r[0], 0x11u);
		EXPECT_EQ(r.r[4], 0x21u);

		// A,X:(R0)+ Y:(R4)+,A
		r.a = 0x0000222222000000ull;
		m_t.setY(0x21, 0x333333);
		run(Movexy, xy(0, 1, 2, 2, 0));
		EXPECT_EQ(m_t.x(0x11), 0x222222u);
		EXPECT_EQ(r.a, 0x0000333333000000ull);

		// X:(R0)+,B Y:(R4)+,B: B ends up holding the Y word
		m_t.setX(0x12, 0x444444);
		m_t.setY(0x22, 0x555555);
		run(Movexy, xy(1, 1, 3, 3, 0));
		EXPECT_EQ(r.b, 0x0000555555000000ull);
	}

	TEST_F(InterpreterMove, XYAddressRegisterBanks)
	{
		// X uses RRR; Y uses rr of the other bank
		struct Case
		{
			TWord rrr, rr;
			uint32_t yRegister;
			TWord xAddress, yAddress, xValue, yValue;
		};
		const Case cases[] = {
			{5, 1, 1, 0x30, 0x40, 1, 2},	// RRR = 5: Y uses rr of R0..R3
			{2, 2, 6, 0x31, 0x41, 3, 4},	// RRR = 2: Y uses R4..R7
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "RRR " << c.rrr);
			r.r[c.rrr] = c.xAddress;
			r.r[c.yRegister] = c.yAddress;
			m_t.setX(c.xAddress, c.xValue);
			m_t.setY(c.yAddress, c.yValue);
			run(Movexy, xy(1, 1, 0, 0, c.rrr, 0, 0, c.rr));
			EXPECT_EQ(r.x & 0xffffff, c.xValue);
			EXPECT_EQ(r.y & 0xffffff, c.yValue);
		}

		// an X:Y move never reaches the peripherals
		r.r[0] = 0xffff90;
		r.r[4] = 0;
		run(Movexy, xy(1, 1, 0, 0, 0));
		EXPECT_TRUE(m_t.periphX().reads.empty());
	}

	TEST_F(InterpreterMove, XEaRegisterAndAddressOrder)
	{
		// X:ea write of R0 to X:(R0)+ stores R0 before the increment
		r.r[0] = 0x50;
		run(Movex_ea, {{Field_dd, 2}, {Field_ddd, 0}, {Field_W, 0}, {Field_MMM, 3}, {Field_RRR, 0}});
		EXPECT_EQ(m_t.x(0x50), 0x50u);
		EXPECT_EQ(r.r[0], 0x51u);

		// X:(R0)+ into R0: R0 ends up holding the loaded word
		m_t.setX(0x51, 0x777);
		run(Movex_ea, {{Field_dd, 2}, {Field_ddd, 0}, {Field_W, 1}, {Field_MMM, 3}, {Field_RRR, 0}});
		EXPECT_EQ(r.r[0], 0x777u);
	}

	TEST_F(InterpreterMove, ImmediateAndAbsoluteForms)
	{
		// #xxxxxx into A: sign-extended, a0 cleared, one extra word
		r.pc = 0x10;
		run(Movex_ea, {{Field_dd, 1}, {Field_ddd, 6}, {Field_W, 1}, {Field_MMM, 6}, {Field_RRR, 4}}, 0x800000);
		EXPECT_EQ(r.a, 0x00ff800000000000ull);
		EXPECT_EQ(r.pc, 0x12u);

		// the same inside a fast interrupt leaves PC alone
		r.pc = 0x10;
		d.setProcessingMode(FastInterrupt);
		run(Movex_ea, {{Field_dd, 1}, {Field_ddd, 6}, {Field_W, 1}, {Field_MMM, 6}, {Field_RRR, 4}}, 0x123456);
		d.setProcessingMode(Default);
		EXPECT_EQ(r.pc, 0x11u);

		// absolute address
		m_t.setY(0x99, 0xabcdef);
		run(Movey_ea, {{Field_dd, 0}, {Field_ddd, 4}, {Field_W, 1}, {Field_MMM, 6}, {Field_RRR, 0}}, 0x99);
		EXPECT_EQ(r.x & 0xffffff, 0xabcdefu);
	}

	TEST_F(InterpreterMove, SixteenBitModeIoRange)
	{
		m_t.periphX().registers[0xffff90] = 0x010203;
		r.r[0] = 0xff90;
		d.setSR(SR_SC);
		run(Movex_ea, {{Field_dd, 0}, {Field_ddd, 4}, {Field_W, 1}, {Field_MMM, 4}, {Field_RRR, 0}});
		ASSERT_EQ(m_t.periphX().reads.size(), 1u);
		EXPECT_EQ(m_t.periphX().reads[0].address, 0xffff90u);
		EXPECT_EQ(m_t.periphX().reads[0].inst, Movex_ea);
		EXPECT_EQ(r.x & 0xffffff, 0x010203u);

		d.setSR(0);
		m_t.setX(0xff90, 0x000042);
		run(Movex_ea, {{Field_dd, 0}, {Field_ddd, 4}, {Field_W, 1}, {Field_MMM, 4}, {Field_RRR, 0}});
		EXPECT_EQ(m_t.periphX().reads.size(), 1u);
		EXPECT_EQ(r.x & 0xffffff, 0x42u);

		// the boundary without SC
		r.r[0] = 0xffff7f;
		run(Movex_ea, {{Field_dd, 0}, {Field_ddd, 4}, {Field_W, 1}, {Field_MMM, 4}, {Field_RRR, 0}});
		EXPECT_EQ(m_t.periphX().reads.size(), 1u);
		r.r[0] = 0xffff80;
		run(Movex_ea, {{Field_dd, 0}, {Field_ddd, 4}, {Field_W, 1}, {Field_MMM, 4}, {Field_RRR, 0}});
		ASSERT_EQ(m_t.periphX().reads.size(), 2u);
		EXPECT_EQ(m_t.periphX().reads[1].address, 0xffff80u);
	}

	TEST_F(InterpreterMove, ShortAbsoluteNeverReachesPeripherals)
	{
		r.a = 0x00007FFFFF000001ull;
		d.setSR(0);
		run(Movex_aa, {{Field_dd, 1}, {Field_ddd, 6}, {Field_W, 0}, {Field_aaaaaa, 0x3f}});
		EXPECT_EQ(m_t.x(0x3f), 0x7fffffu);
		EXPECT_TRUE(d.getSR() & SR_L);
		EXPECT_TRUE(m_t.periphX().reads.empty());
		EXPECT_TRUE(m_t.periphX().writes.empty());

		// scale up doubles a move source before limiting
		r.a = 0x0000200000000000ull;
		d.setSR(SR_S1);
		run(Movey_aa, {{Field_dd, 1}, {Field_ddd, 6}, {Field_W, 0}, {Field_aaaaaa, 1}});
		EXPECT_EQ(m_t.y(1), 0x400000u);
	}

	TEST_F(InterpreterMove, ControlRegisterMoves)
	{
		run(Movec_xx, {{Field_iiiiiiii, 0x0f}, {Field_DDDDD, 0}});	// MOVE(C) #$0F,M0
		EXPECT_EQ(r.m[0], 0x0fu);
		EXPECT_EQ(r.moduloMask[0], 0x0fu);
		EXPECT_EQ(r.modulo[0], 0x10u);

		r.la = 0x1234;
		r.r[3] = 0x40;
		run(Movec_ea, {{Field_W, 0}, {Field_MMM, 3}, {Field_RRR, 3}, {Field_S, 1}, {Field_DDDDD, 30}});	// LA,Y:(R3)+
		EXPECT_EQ(m_t.y(0x40), 0x1234u);
		EXPECT_EQ(r.r[3], 0x41u);

		run(Movec_S1D2, {{Field_W, 1}, {Field_eeeeee, 4}, {Field_DDDDD, 31}});	// X0 -> LC
		EXPECT_EQ(r.lc, r.x & 0xffffff);
	}

	TEST_F(InterpreterMove, PeripheralMoves)
	{
		// MOVEP from a pp address to an ea in the I/O range writes memory, not the peripherals
		m_t.periphY().registers[0xffffc1] = 0x0a0b0c;
		r.r[0] = 0xffff90;
		run(Movep_ppea, {{Field_s, 1}, {Field_W, 0}, {Field_MMM, 4}, {Field_RRR, 0}, {Field_S, 0}, {Field_pppppp, 1}});
		EXPECT_EQ(m_t.periphY().reads.back().inst, Movep_ppea);
		EXPECT_TRUE(m_t.periphX().writes.empty());

		// the X:qq form sends an I/O-range ea to the peripherals
		m_t.periphX().registers[0xffff85] = 0x0d0e0f;
		run(Movep_Xqqea, {{Field_W, 0}, {Field_MMM, 4}, {Field_RRR, 0}, {Field_S, 1}, {Field_qqqqqq, 5}});
		ASSERT_EQ(m_t.periphY().writes.size(), 1u);
		EXPECT_EQ(m_t.periphY().writes[0].first, 0xffff90u);
		EXPECT_EQ(m_t.periphY().writes[0].second, 0x0d0e0fu);

		// MOVEP S,Y:qq with the split qq field
		r.x = 0x000321;
		run(Movep_SYqq, {{Field_W, 1}, {Field_dddddd, 4}, {Field_q, 1}, {Field_qqqqq, 2}});
		EXPECT_EQ(m_t.periphY().registers[0xffff80 + 0x22], 0x321u);
	}

	TEST_F(InterpreterMove, IndexedMovesAndAddressComputations)
	{
		// X:(R1 + xxx) with displacement -64 under R1's modifier, R1 unchanged
		r.r[1] = 0x100;
		m_t.setX(0xc0, 0x5a5a5a);
		const TWord disp = 0x40;	// -64 as 7 bits: aaaaaa = 0x20, a = 0
		run(Movex_Rnxxx, {{Field_aaaaaa, disp >> 1}, {Field_a, disp & 1}, {Field_RRR, 1}, {Field_W, 1}, {Field_DDDD, 4}});
		EXPECT_EQ(r.x & 0xffffff, 0x5a5a5au);
		EXPECT_EQ(r.r[1], 0x100u);

		// LUA (R0)+N0,R1 with a modulo M0 wraps into R1 and leaves R0
		d.set_m(0, 7);
		r.r[0] = 6;
		r.n[0] = 3;
		run(Lua_ea, {{Field_MM, 1}, {Field_RRR, 0}, {Field_ddddd, 17}});
		EXPECT_EQ(r.r[1], 1u);
		EXPECT_EQ(r.r[0], 6u);

		// Y:(Rn + xxxx)
		d.set_m(2, 0xffffff);
		r.r[2] = 0x10;
		r.b = 0x0000654321000000ull;
		run(Movey_Rnxxxx, {{Field_RRR, 2}, {Field_W, 0}, {Field_DDDDDD, 13}}, 0x20);
		EXPECT_EQ(m_t.y(0x30), 0x654321u);

		// LRA xxxx,R4
		r.pc = 0x200;
		run(Lra_xxxx, {{Field_ddddd, 20}}, 0xfffff0);
		EXPECT_EQ(r.r[4], 0x1f0u);
	}

	TEST_F(InterpreterMove, ProgramMemoryHasNoIoRange)
	{
		r.r[0] = 0xffff80;
		run(Movem_ea, {{Field_W, 1}, {Field_MMM, 4}, {Field_RRR, 0}, {Field_dddddd, 4}});
		EXPECT_TRUE(m_t.periphX().reads.empty());
		EXPECT_TRUE(m_t.periphY().reads.empty());
		EXPECT_EQ(r.x & 0xffffff, 0u);

		m_t.memory().set(MemArea_P, 0x100, 0x00abcd);
		r.r[0] = 0x100;
		run(Movem_ea, {{Field_W, 1}, {Field_MMM, 4}, {Field_RRR, 0}, {Field_dddddd, 4}});
		EXPECT_EQ(r.x & 0xffffff, 0x00abcdu);

		// move r4,p:(r4)+: the stored value is r4 from before its update
		r.r[4] = 0x200;
		run(Movem_ea, {{Field_W, 0}, {Field_MMM, 3}, {Field_RRR, 4}, {Field_dddddd, 0x14}});
		EXPECT_EQ(m_t.memory().get(MemArea_P, 0x200), 0x200u);
		EXPECT_EQ(r.r[4], 0x201u);
	}

	TEST_F(InterpreterMove, ClassOneAndTwoMoves)
	{
		// X:R class I with S2 = A overflowing: L is set by the limiter even though the X part reads memory
		r.a = 0x0001000000000000ull;
		r.r[0] = 0x10;
		m_t.setX(0x10, 0x123456);
		d.setSR(0);
		run(Movexr_ea, {{Field_ff, 0}, {Field_d, 0}, {Field_F, 1}, {Field_W, 1}, {Field_MMM, 4}, {Field_RRR, 0}});
		EXPECT_EQ(r.y >> 24, 0x7fffffu);
		EXPECT_EQ(r.x & 0xffffff, 0x123456u);
		EXPECT_TRUE(d.getSR() & SR_L);

		// class II: A -> X:ea, X0 -> A
		r.a = 0x0000111111000000ull;
		r.x = 0x222222;
		run(Movexr_A, {{Field_d, 0}, {Field_MMM, 4}, {Field_RRR, 0}});
		EXPECT_EQ(m_t.x(0x10), 0x111111u);
		EXPECT_EQ(r.a, 0x0000222222000000ull);

		// L: moves of AB
		r.a = 0x0000333333000000ull;
		r.b = 0x0000444444000000ull;
		run(Movel_aa, {{Field_L, 1}, {Field_LL, 2}, {Field_W, 0}, {Field_aaaaaa, 5}});
		EXPECT_EQ(m_t.x(5), 0x333333u);
		EXPECT_EQ(m_t.y(5), 0x444444u);
	}
}
