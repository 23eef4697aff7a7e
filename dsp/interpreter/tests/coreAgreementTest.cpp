// The interpreter's operand helpers agree with the DSP core's own helpers of the same rules.

#include <gtest/gtest.h>

#include <random>

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/tests/support/interpreterFixture.h"

namespace dsp56k::test
{
	using namespace interp;

	class CoreAgreement : public InterpreterFixture
	{
	protected:
		uint64_t random56() { return m_u(m_rng) & Mask56; }

		std::mt19937_64 m_rng{42};
		std::uniform_int_distribution<uint64_t> m_u;
	};

	TEST_F(CoreAgreement, LimiterUnderEveryScalingMode)
	{
		for (int i = 0; i < 4000; ++i)
		{
			const uint64_t v = i & 1 ? random56() : (random56() >> (m_u(m_rng) % 56));
			const TWord scalings[] = {0, SR_S0, SR_S1};
			const TWord scaling = scalings[(i >> 1) % 3];
			// scaling up a value whose bits 55 and 54 differ: the interpreter doubles the sign-extended value
			// and saturates by its sign, the core's helper wraps the doubled value at 56 bits (checked below)
			if (scaling == SR_S1 && bit(v, 55) != bit(v, 54))
				continue;
			d.setSR(scaling);
			const TWord mine = readLimited(d, v);
			const bool myL = r.sr & SR_L;
			d.setSR(scaling);
			const TWord core = d.getLimited(v);
			EXPECT_EQ(mine, core) << std::hex << v;
			EXPECT_EQ(myL, (r.sr & SR_L) != 0) << std::hex << v;
		}
	}

	TEST_F(CoreAgreement, ScaleUpSaturatesBySign)
	{
		d.setSR(SR_S1);
		EXPECT_EQ(readLimited(d, 0x00b8a689f6b57129ull), 0x800000u);
		EXPECT_EQ(readLimited(d, 0x0074640f04c66526ull), 0x7fffffu);
	}

	TEST_F(CoreAgreement, AbsNegTstNot)
	{
		struct Op
		{
			Instruction inst;
			void (*core)(DSP&, bool);
		};
		// plain functions, not member pointers: GCC's UBSan reports the call through a member pointer
		// to a non-final class as a misaligned access
		const Op ops[] = {
			{Abs, [](DSP& _d, const bool _ab) { _d.alu_abs(_ab); }},
			{Neg, [](DSP& _d, const bool _ab) { _d.alu_neg(_ab); }},
			{Tst, [](DSP& _d, const bool _ab) { _d.alu_tst(_ab); }},
			{Not, [](DSP& _d, const bool _ab) { _d.alu_not(_ab); }}};
		for (int i = 0; i < 2000; ++i)
		{
			const Op& op = ops[i % 4];
			const uint64_t a = random56(), b = random56();
			const TWord sr = static_cast<TWord>(m_u(m_rng) & 0xff) | 0x300;
			const TWord word = encode(op.inst, {{Field_d, TWord(i & 1)}}) | 0x200000;

			r.a = a; r.b = b;
			d.setSR(sr);
			m_t.execHandler(g_baseHandlers[op.inst], word);
			const uint64_t myA = r.a, myB = r.b;
			const TWord mySR = d.getSR();

			r.a = a; r.b = b;
			d.setSR(sr);
			op.core(d, (i & 1) != 0);
			EXPECT_EQ(myA, r.a) << getOpcodeInfo(op.inst)->m_syntax;
			EXPECT_EQ(myB, r.b) << getOpcodeInfo(op.inst)->m_syntax;
			EXPECT_EQ(mySR, d.getSR()) << getOpcodeInfo(op.inst)->m_syntax << std::hex << " a " << a << " b " << b;
		}
	}

	TEST_F(CoreAgreement, OperandPairsAndBitReversal)
	{
		r.x = 0x111111222222ull;
		r.y = 0x333333444444ull;
		for (TWord q = 0; q < 16; ++q)
		{
			TWord s1, s2, c1, c2;
			decode_QQQQ_read(d, q, s1, s2);
			d.decode_QQQQ_read(q, c1, c2);
			EXPECT_EQ(s1, c1) << q;
			EXPECT_EQ(s2, c2) << q;
		}
		for (TWord qqq = 2; qqq < 8; ++qqq)
			EXPECT_EQ(decode_qqq_read(d, qqq), d.decode_qqq_read(qqq));
		for (int i = 0; i < 1000; ++i)
		{
			const TWord v = static_cast<TWord>(m_u(m_rng) & 0xffffff);
			EXPECT_EQ(reverse24(v), DSP::bitreverse24(v));
		}
	}
}
