// Register codes, the data shifter and limiter, address generation, condition codes and the system stack.

#include <gtest/gtest.h>

#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/tests/support/interpreterFixture.h"

namespace dsp56k::test
{
	using namespace interp;

	using InterpreterRegisters = InterpreterFixture;

	TEST_F(InterpreterRegisters, LimiterTable)
	{
		struct Case
		{
			uint64_t a;
			TWord scaling;
			TWord expected;
			bool limited;
		};
		const Case cases[] = {
			{0x00007FFFFF000001ull, 0, 0x7fffff, true},
			{0x00007FFFFF000000ull, 0, 0x7fffff, false},
			{0x00FF7FFFFFFFFFFFull, 0, 0x800000, true},
			{0x00FF800000000000ull, 0, 0x800000, false},
			{0x0000123456000000ull, 0, 0x123456, false},
			{0x0000200000000000ull, SR_S1, 0x400000, false},	// scale up doubles before limiting
			{0x0000400000000000ull, SR_S1, 0x7fffff, true},
			{0x0000400000000000ull, SR_S0, 0x200000, false},	// scale down halves
			{0x0001000000000000ull, SR_S0, 0x7fffff, true},
		};
		for (const auto& c : cases)
		{
			r.sr = c.scaling;
			r.a = c.a;
			EXPECT_EQ(readALimited(d), c.expected) << std::hex << c.a;
			EXPECT_EQ((r.sr & SR_L) != 0, c.limited) << std::hex << c.a;
			EXPECT_EQ(r.a, c.a);
		}
	}

	TEST_F(InterpreterRegisters, DddddCodes)
	{
		r.a = 0x0080000000000000ull;
		EXPECT_EQ(decode_dddddd_read(d, 10), 0xffff80u);	// a2 sign-extended

		decode_dddddd_write(d, 14, 0x800000);
		EXPECT_EQ(r.a, 0x00FF800000000000ull);

		r.x = 0;
		decode_dddddd_write(d, 0, 0x123456);		// codes 0..3 ignore writes
		EXPECT_EQ(r.x, 0u);
		decode_dddddd_write(d, 5, 0x123456);
		EXPECT_EQ(decode_dddddd_read(d, 1), 0x123456u);	// reads of 0..3 give x0, x1, y0, y1
		EXPECT_EQ(decode_ddddd_read(d, 1), BadWord);	// but not through the 5-bit decoder
		EXPECT_EQ(decode_dddddd_read(d, 40), BadWord);

		decode_dddddd_write(d, 32, 0x0f);
		EXPECT_EQ(r.m[0], 0x0fu);
		EXPECT_EQ(r.moduloMask[0], 0x0fu);
		EXPECT_EQ(r.modulo[0], 0x10u);

		decode_dddddd_write(d, 10, 0x1ff);
		EXPECT_EQ(r.a >> 48, 0xffu);
	}

	TEST_F(InterpreterRegisters, ImmediateEightBit)
	{
		r.x = 0xffffffffffffull;
		writeImmediate8(d, 4, 0x12);	// x0: most significant byte, rest cleared
		EXPECT_EQ(r.x, 0xffffff120000ull);
		writeImmediate8(d, 14, 0x80);	// A: sign-extended into bits 40..55
		EXPECT_EQ(r.a, 0x00ff800000000000ull);
		writeImmediate8(d, 16, 0x80);	// R0: right-aligned
		EXPECT_EQ(r.r[0], 0x80u);
	}

	TEST_F(InterpreterRegisters, SystemStackThroughSshAndSsl)
	{
		r.sp = 0;
		r.sc = 0;
		decode_dddddd_write(d, 60, 0x1234);	// SSH write pushes
		EXPECT_EQ(r.sp, 1u);
		EXPECT_EQ(r.sc, 1);
		decode_dddddd_write(d, 61, 0x5678);
		EXPECT_EQ(decode_dddddd_read(d, 61), 0x5678u);
		EXPECT_EQ(r.sp, 1u);
		EXPECT_EQ(decode_dddddd_read(d, 60), 0x1234u);	// SSH read pops
		EXPECT_EQ(r.sp, 0u);
		EXPECT_EQ(r.sc, 0);
	}

	TEST_F(InterpreterRegisters, AddressArithmeticTable)
	{
		struct Case
		{
			TWord m, r0, n0, mmm, expected;
		};
		const Case cases[] = {
			{7, 1, 2, 0, 7},					// modulo 8: (R0)-N0 wraps below the base
			{7, 6, 2, 1, 0},					// (R0)+N0 wraps above the top
			{7, 1, 8, 1, 9},					// an offset of the block size steps linearly into the next block
			{7, 0, 0, 2, 7},					// (R0)-
			{0x8007, 0x10006, 3, 1, 0x10001},	// multiple wrap-around
			{0x8000, 0x000123, 1, 2, 0x000123},	// multiple wrap-around in a block of one word: (R0)- stays
			{0x8000, 0x000123, 5, 1, 0x000123},	// and so does (R0)+N0
			{0, 0, 0x800000, 1, 0x800000},		// reverse carry
			{0, 0x800000, 0x800000, 1, 0x400000},
			{0xffffff, 0xfffffe, 3, 1, 0x000001},	// linear wraps at 24 bits
			{0xffffff, 0, 1, 2, 0xffffff},
		};
		for (const auto& c : cases)
		{
			d.set_m(0, c.m);
			r.r[0] = c.r0;
			r.n[0] = c.n0;
			const TWord ea = decode_MMMRRR(d, c.mmm, 0);
			EXPECT_EQ(ea, c.r0);
			EXPECT_EQ(r.r[0], c.expected) << "m " << std::hex << c.m << " r0 " << c.r0;
		}
	}

	TEST_F(InterpreterRegisters, EffectiveAddressModes)
	{
		d.set_m(1, 0xffffff);
		r.r[1] = 0x100;
		r.n[1] = 0x10;
		EXPECT_EQ(decode_MMMRRR(d, 5, 1), 0x110u);	// (Rn+Nn) leaves Rn
		EXPECT_EQ(r.r[1], 0x100u);
		EXPECT_EQ(decode_MMMRRR(d, 7, 1), 0xffu);	// -(Rn) returns the updated value
		EXPECT_EQ(r.r[1], 0xffu);
		EXPECT_EQ(decode_MMMRRR(d, 4, 1), 0xffu);
		EXPECT_EQ(decode_MMMRRR(d, 6, 1), BadWord);	// 110 with RRR other than 000 and 100
		EXPECT_EQ(calcRnOffset(d, 1, -64), 0xbfu);
		EXPECT_EQ(r.r[1], 0xffu);
	}

	TEST_F(InterpreterRegisters, ExtensionWordDuringFastInterrupt)
	{
		r.pc = 0x40;
		d.setOpWordB(0x123456);
		d.setOpWordCount(1);
		EXPECT_EQ(fetchExtensionWord(d), 0x123456u);
		EXPECT_EQ(r.pc, 0x41u);
		EXPECT_EQ(d.getOpWordCount(), 2u);

		d.setProcessingMode(FastInterrupt);
		EXPECT_EQ(fetchExtensionWord(d), 0x123456u);
		EXPECT_EQ(r.pc, 0x41u);	// PC stays, the word still counts
		EXPECT_EQ(d.getOpWordCount(), 3u);
		d.setProcessingMode(Default);
	}

	TEST_F(InterpreterRegisters, ConditionCodeTable)
	{
		struct Case
		{
			TWord ccr;
			uint32_t cccc;
			bool expected;
		};
		const Case cases[] = {
			{0, 0, true}, {SR_C, 0, false}, {SR_C, 8, true},
			{SR_N | SR_V, 1, true}, {SR_N, 1, false}, {SR_N, 9, true},
			{SR_Z, 2, false}, {SR_Z, 10, true},
			{SR_N, 3, false}, {SR_N, 11, true},
			{SR_U, 4, true}, {SR_E, 4, true}, {0, 4, false}, {SR_Z | SR_U, 4, false},
			{0, 12, true}, {SR_U, 12, false}, {SR_Z | SR_U, 12, true},
			{SR_E, 5, false}, {SR_E, 13, true},
			{SR_L, 6, false}, {SR_L, 14, true},
			{SR_N | SR_V, 7, true}, {SR_Z, 7, false}, {SR_N, 7, false},
			{SR_Z | SR_N, 15, true}, {0, 15, false}, {SR_V, 15, true},
		};
		for (const auto& c : cases)
		{
			d.setSR(c.ccr);
			EXPECT_EQ(decode_cccc(d, c.cccc), c.expected) << "ccr " << std::hex << c.ccr << " cccc " << std::dec << c.cccc;
		}
	}

	TEST_F(InterpreterRegisters, ConditionSettlesLazyFlagsFirst)
	{
		d.setSR(0);
		markLazy(d, 0, 0x0080000000000000ull);	// N from bit 55
		EXPECT_TRUE(decode_cccc(d, 11));
		EXPECT_EQ(d.getCCRDirty(), 0u);
	}

	TEST_F(InterpreterRegisters, LMovesReadAndWrite)
	{
		r.a = 0x00ff123456abcdefull;
		TWord h, l;
		decode_LLL_read(d, 0, h, l);	// A10 as stored
		EXPECT_EQ(h, 0x123456u);
		EXPECT_EQ(l, 0xabcdefu);
		decode_LLL_write(d, 4, 0x800000, 0x000001);	// A: sign-extended 48-bit value
		EXPECT_EQ(r.a, 0x00ff800000000001ull);
		decode_LLL_write(d, 7, 0x000001, 0x400000);	// BA: B from the high word, A from the low word
		EXPECT_EQ(r.b, 0x0000000001000000ull);
		EXPECT_EQ(r.a, 0x0000400000000000ull);
	}

	// A and B as 48-bit pairs pass the data shifter and limiter; A10 and B10 do not
	TEST_F(InterpreterRegisters, LMovesOfAAndBAreLimited)
	{
		struct Case { const char* name; uint64_t acc; TWord sr; TWord high, low; bool limited; };
		const Case cases[] = {
			{"in range", 0x00ff800000000001ull, 0, 0x800000, 0x000001, false},
			{"above 48 bits", 0x0001000000000000ull, 0, 0x7fffff, 0xffffff, true},
			{"below 48 bits", 0x00fe000000000000ull, 0, 0x800000, 0x000000, true},
			{"scaled up out of range", 0x0000400000000000ull, SR_S1, 0x7fffff, 0xffffff, true},
			{"scaled down", 0x0000000000000003ull, SR_S0, 0x000000, 0x000001, false},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			for (const uint32_t lll : {4u, 5u})
			{
				(lll == 4 ? r.a : r.b) = c.acc;
				d.setSR(c.sr);
				TWord h, l;
				decode_LLL_read(d, lll, h, l);
				EXPECT_EQ(h, c.high);
				EXPECT_EQ(l, c.low);
				EXPECT_EQ((d.getSR() & SR_L) != 0, c.limited);
			}
		}
		r.a = 0x0001000000000000ull;
		d.setSR(0);
		TWord h, l;
		decode_LLL_read(d, 0, h, l);
		EXPECT_EQ(h, 0u);
		EXPECT_EQ(l, 0u);
		EXPECT_EQ(d.getSR() & SR_L, 0u);
	}
}
