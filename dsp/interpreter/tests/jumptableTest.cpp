// The handler vector, the variant lists and their index formulas, and the variants against the general bodies.

#include <gtest/gtest.h>

#include <random>

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/jumptable.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"

namespace dsp56k::test
{
	using namespace interp;

	namespace
	{
		const Jumptable& jt() { return Jumptable::get(); }

		// Each field's bits are cleared before the new value goes in, so fields not named keep
		// what _w had, and a later pair for the same field wins. The value is cut to the field's
		// width: the random move test below relies on this when it passes whole 24-bit numbers.
		TWord withFields(const Instruction _inst, TWord _w, std::initializer_list<std::pair<Field, TWord>> _fields)
		{
			for (const auto& [f, v] : _fields)
			{
				const FieldInfo& fi = getFieldInfo(_inst, f);
				_w = (_w & ~(fi.mask << fi.shift)) | ((v & fi.mask) << fi.shift);
			}
			return _w;
		}
	}

	TEST(Jumptable, Shape)
	{
		// 238 base slots, one per instruction, are followed by 110 variant slots: 2 + 8 + 16 + 2 +
		// 16 + 2 + 64.
		EXPECT_EQ(jt().m_handlers.size(), 348u);
		ASSERT_EQ(jt().m_variants.size(), 238u);
		const std::map<Instruction, size_t> expected = {{Abs, 2}, {And_SD, 8}, {Movex_ea, 16}, {Movex_aa, 2}, {Movey_ea, 16}, {Movey_aa, 2}, {Movexy, 64}};
		for (int32_t i = 0; i < InstructionCount; ++i)
		{
			const auto it = expected.find(static_cast<Instruction>(i));
			EXPECT_EQ(jt().m_variants[i].size(), it == expected.end() ? 0 : it->second) << i;
		}
		for (int32_t i = 0; i < InstructionCount; ++i)
			EXPECT_EQ(jt().m_handlers[i], g_baseHandlers[i]) << i;
		EXPECT_EQ(jt().m_handlers[ResolveCache], &op_ResolveCache);
		EXPECT_EQ(jt().m_handlers[Parallel], &op_Parallel);
		EXPECT_EQ(jt().m_handlers[Nop], &op_Nop);
		// These four moves have no base handler: the table reaches them through their variants, so
		// their base slots stay null while every slot from InstructionCount on must be filled.
		for (const Instruction i : {Movex_ea, Movex_aa, Movey_ea, Movey_aa})
			EXPECT_EQ(jt().m_handlers[i], nullptr);
		for (size_t i = InstructionCount; i < jt().m_handlers.size(); ++i)
			EXPECT_NE(jt().m_handlers[i], nullptr) << i;
	}

	TEST(Jumptable, IndexFormulasForEveryVariant)
	{
		const TWord abs0 = getOpcodeInfo(Abs)->m_mustBe1;
		for (TWord d = 0; d < 2; ++d)
			EXPECT_EQ(jt().findVariant(Abs, withFields(Abs, abs0, {{Field_d, d}})), InstructionCount + d);

		const TWord and0 = getOpcodeInfo(And_SD)->m_mustBe1;
		// d counts fastest and JJ in steps of two: d = 1 with JJ = 3 gives 240 + 1 + 6 = 247, the
		// last AND slot.
		for (TWord jj = 0; jj < 4; ++jj)
			for (TWord d = 0; d < 2; ++d)
				EXPECT_EQ(jt().findVariant(And_SD, withFields(And_SD, and0, {{Field_d, d}, {Field_JJ, jj}})), 240 + d + 2 * jj);

		const TWord xy0 = getOpcodeInfo(Movexy)->m_mustBe1;
		for (TWord n = 0; n < 64; ++n)
		{
			// n = 45 splits into W = 1, w = 0, ee = 3 and ff = 2, and the formula gives 248 + 1 +
			// 0 + 12 + 32 = 293, which is 248 + n. All 64 slots are thus visited once.
			const TWord W = n & 1, w = (n >> 1) & 1, ee = (n >> 2) & 3, ff = n >> 4;
			// RRR and MM get non-zero values to show that the address register and mode leave the
			// index alone.
			const TWord op = withFields(Movexy, xy0, {{Field_W, W}, {Field_w, w}, {Field_ee, ee}, {Field_ff, ff}, {Field_RRR, 5}, {Field_MM, 2}});
			EXPECT_EQ(jt().findVariant(Movexy, op), 248 + W + 2 * w + 4 * ee + 16 * ff);
		}

		for (const auto& [inst, base] : {std::pair{Movex_ea, 312u}, std::pair{Movey_ea, 330u}})
		{
			const TWord w0 = getOpcodeInfo(inst)->m_mustBe1;
			for (TWord mmm = 0; mmm < 8; ++mmm)
				for (TWord W = 0; W < 2; ++W)
					EXPECT_EQ(jt().findVariant(inst, withFields(inst, w0, {{Field_W, W}, {Field_MMM, mmm}, {Field_RRR, 3}})), base + W + 2 * mmm);
		}
		for (const auto& [inst, base] : {std::pair{Movex_aa, 328u}, std::pair{Movey_aa, 346u}})
		{
			const TWord w0 = getOpcodeInfo(inst)->m_mustBe1;
			for (TWord W = 0; W < 2; ++W)
				EXPECT_EQ(jt().findVariant(inst, withFields(inst, w0, {{Field_W, W}, {Field_aaaaaa, 0x2a}})), base + W);
		}
	}

	TEST(Jumptable, ExamplesAndInstructionsWithoutVariants)
	{
		// 0x2e has bit 3 set, which makes d = 1: 238 + 1.
		EXPECT_EQ(jt().findVariant(Abs, 0x20002e), 239u);		// ABS B
		// 248 + 1 + 2 + 4 * 3 + 16 * 1 = 279.
		EXPECT_EQ(jt().findVariant(Movexy, encode(Movexy, {{Field_W, 1}, {Field_w, 1}, {Field_ee, 3}, {Field_ff, 1}})), 279u);
		EXPECT_EQ(jt().findVariant(Movexy, encode(Movexy)), 248u);
		EXPECT_EQ(jt().findVariant(Movex_ea, encode(Movex_ea, {{Field_W, 1}, {Field_MMM, 6}, {Field_RRR, 4}})), 325u);
		EXPECT_EQ(jt().findVariant(Movey_aa, encode(Movey_aa, {{Field_W, 0}})), 346u);
		// Without variants the lookup returns the instruction's own number, which is also its slot
		// in the handler vector.
		EXPECT_EQ(jt().findVariant(Add_SD, 0x200040), static_cast<uint32_t>(Add_SD));
		EXPECT_EQ(jt().findVariant(Jmp_xxx, 0x0c0123), static_cast<uint32_t>(Jmp_xxx));

		// one parallel word selects an X:Y variant and an AND variant at once
		const TWord op = encode(Movexy, {{Field_W, 1}, {Field_w, 0}, {Field_ee, 2}, {Field_ff, 3}}) | 0x7e;	// AND Y1,B
		EXPECT_EQ(jt().findVariant(Movexy, op), 248u + 1 + 0 + 8 + 48);
		EXPECT_EQ(jt().findVariant(And_SD, op), 247u);
	}

	TEST(Jumptable, VariantRuleTableOrder)
	{
		EXPECT_EQ(g_variantRules[0].instruction, Abs);
		EXPECT_EQ(g_variantRules[43].instruction, Movey_ea);
		EXPECT_EQ(g_variantRules[43].field, Field_MMM);
		EXPECT_EQ(g_variantRules[43].value, 7u);
		// Rule order differs from slot order: this Movey_aa rule comes before the Movey_ea rule at
		// 43, although the Movey_aa variants take the last two slots, 346 and 347.
		EXPECT_EQ(g_variantRules[34].instruction, Movey_aa);
	}

	// Runs a handler on a DSP in a given state and compares the result with a second DSP
	class VariantEquivalence : public ::testing::Test
	{
	protected:
		// Each value is drawn once and then written to both DSPs, so a later difference comes from
		// the handlers.
		void randomize(std::mt19937& _rng)
		{
			std::uniform_int_distribution<uint64_t> u;
			const uint64_t a = u(_rng) & Mask56, b = u(_rng) & Mask56, x = u(_rng) & Mask48, y = u(_rng) & Mask48;
			const uint64_t lastResult = u(_rng) & Mask56;
			const TWord sr = static_cast<TWord>(u(_rng) & 0xff) | 0x300;
			const bool dirty = u(_rng) & 1;
			TWord rr[8];
			for (auto& v : rr)
				v = static_cast<TWord>(u(_rng) & 0xff);
			for (InterpreterDsp* t : {&m_base, &m_variant})
			{
				DspRegs& r = t->regs();
				r.a = a;
				r.b = b;
				r.x = x;
				r.y = y;
				t->dsp().setSR(sr);
				for (uint32_t i = 0; i < 8; ++i)
				{
					r.r[i] = rr[i];
					r.n[i] = i + 1;
					// M3 = 0x0f makes R3 wrap in a block of 16 words while the other registers
					// count linearly, so both kinds of address update are met.
					t->dsp().set_m(i, i == 3 ? 0x0f : 0xffffff);
				}
				// About half the rounds begin with E, U and N still pending from an earlier result
				// (0x38), so handlers are met in both states.
				if (dirty)
					t->dsp().setCCRDirty(0, lastResult, 0x38);
				for (TWord addr = 0; addr < 0x200; ++addr)
				{
					// X and Y get different patterns, so a read from the wrong area gives another
					// value except at address 0. Refilling each round also removes what the
					// previous round stored here.
					t->setX(addr, addr * 3);
					t->setY(addr, addr * 5);
				}
			}
		}

		void expectSame(const char* _what)
		{
			const DspRegs& a = m_base.regs();
			const DspRegs& b = m_variant.regs();
			EXPECT_EQ(a.a, b.a) << _what;
			EXPECT_EQ(a.b, b.b) << _what;
			EXPECT_EQ(a.x, b.x) << _what;
			EXPECT_EQ(a.y, b.y) << _what;
			for (int i = 0; i < 8; ++i)
				EXPECT_EQ(a.r[i], b.r[i]) << _what;
			EXPECT_EQ(a.pc, b.pc) << _what;
			// sr() settles the lazy flags on both sides, so a handler that leaves them pending
			// still equals one that computed them at once.
			EXPECT_EQ(m_base.sr(), m_variant.sr()) << _what;
			for (TWord addr = 0; addr < 0x200; ++addr)
			{
				EXPECT_EQ(m_base.x(addr), m_variant.x(addr)) << _what;
				EXPECT_EQ(m_base.y(addr), m_variant.y(addr)) << _what;
			}
		}

		void compare(const TInstructionFunc _base, const TInstructionFunc _variant, const TWord _op, const char* _what)
		{
			m_base.execHandler(_base, _op, 0x123);
			m_variant.execHandler(_variant, _op, 0x123);
			expectSame(_what);
		}

		InterpreterDsp m_base;
		InterpreterDsp m_variant;
	};

	TEST_F(VariantEquivalence, AbsVariantsEqualTheBaseHandler)
	{
		std::mt19937 rng(1);
		for (int i = 0; i < 200; ++i)
		{
			randomize(rng);
			const TWord op = 0x200026 | ((i & 1) << 3);
			compare(g_baseHandlers[Abs], jt().resolve(Abs, op), op, "ABS");
		}
	}

	TEST_F(VariantEquivalence, AndVariantsEqualTheBaseHandlerWithSettledFlags)
	{
		std::mt19937 rng(2);
		for (int i = 0; i < 400; ++i)
		{
			randomize(rng);
			m_base.dsp().updateDirtyCCR();
			m_variant.dsp().updateDirtyCCR();
			// The low three bits of i give d and JJ, so each of the eight AND variants gets 50 of
			// the 400 rounds.
			const TWord op = encode(And_SD, {{Field_d, TWord(i & 1)}, {Field_JJ, TWord((i >> 1) & 3)}}) | 0x200000;
			compare(g_baseHandlers[And_SD], jt().resolve(And_SD, op), op, "AND");
		}
	}

	TEST_F(VariantEquivalence, AndVariantSettlesAPendingLazyUpdateFirst)
	{
		// a pending E, U, N of an earlier result is settled before AND sets N, so that it cannot
		// later overwrite the N of the AND
		std::mt19937 rng(3);
		randomize(rng);
		for (InterpreterDsp* t : {&m_base, &m_variant})
		{
			// 0xffffff AND 0x800000 leaves 0x800000, whose top bit sets N, while the pending
			// result of 0 would clear it.
			t->regs().a = 0x0000ffffff000000ull;
			t->regs().x = 0x800000;	// x0
			t->dsp().setSR(0x300);
			t->dsp().setCCRDirty(0, 0, 0x38);	// an earlier result of 0: N clear
		}
		const TWord op = 0x200046;	// AND X0,A
		m_base.execHandler(g_baseHandlers[And_SD], op);
		m_variant.execHandler(jt().resolve(And_SD, op), op);
		EXPECT_EQ(m_base.regs().a, m_variant.regs().a);
		EXPECT_TRUE(m_base.sr() & SR_N);
		EXPECT_TRUE(m_variant.sr() & SR_N);
		EXPECT_EQ(m_base.sr(), m_variant.sr());
	}

	TEST_F(VariantEquivalence, AndVariantCases)
	{
		InterpreterDsp& t = m_variant;
		DspRegs& r = t.regs();

		// AND X0,A with x0 = 0
		r.a = 0x00ab123456789abcull;
		r.x = 0;
		t.dsp().setSR(SR_N | SR_V);
		t.execHandler(jt().resolve(And_SD, 0x200046), 0x200046);
		// Only the middle 24 bits change: 0xab above and 0x789abc below stay as they were.
		EXPECT_EQ(r.a, 0x00ab000000789abcull);
		EXPECT_EQ(t.sr() & (SR_Z | SR_N | SR_V), SR_Z);

		// AND Y1,B with y1 = 0x800000 and b1 = 0xffffff
		r.b = 0x0000ffffff000000ull;
		r.y = 0x800000ull << 24;
		t.dsp().setSR(0);
		t.execHandler(jt().resolve(And_SD, 0x20007e), 0x20007e);
		EXPECT_EQ(r.b, 0x0000800000000000ull);
		EXPECT_TRUE(t.sr() & SR_N);

		// ABS with B = 0 sets Z and still marks the CCR dirty
		r.b = 0;
		t.dsp().setSR(0);
		t.execHandler(jt().resolve(Abs, 0x20002e), 0x20002e);
		// The dirty mask has to be read before sr(), which settles the pending flags.
		EXPECT_EQ(t.dsp().getCCRDirty() & 0xb8, 0xb8u);
		EXPECT_TRUE(t.sr() & SR_Z);
	}

	TEST_F(VariantEquivalence, MoveVariantsEqualTheGeneralBodies)
	{
		std::mt19937 rng(4);
		std::uniform_int_distribution<TWord> u(0, 0xffffff);
		for (int i = 0; i < 3000; ++i)
		{
			randomize(rng);
			TWord op;
			Instruction inst;
			// The general bodies are named directly because the table holds null for these four
			// moves; null here marks the X:Y: case, which is checked by index only.
			TInstructionFunc general;
			switch (i % 5)
			{
			case 0: inst = Movexy; op = 0x800000 | (u(rng) & 0x7fff00); general = nullptr; break;
			case 1: inst = Movex_ea; op = withFields(inst, encode(inst), {{Field_dd, u(rng)}, {Field_ddd, u(rng)}, {Field_W, u(rng)}, {Field_MMM, u(rng)}, {Field_RRR, u(rng)}}); general = &op_Movex_ea; break;
			case 2: inst = Movey_ea; op = withFields(inst, encode(inst), {{Field_dd, u(rng)}, {Field_ddd, u(rng)}, {Field_W, u(rng)}, {Field_MMM, u(rng)}, {Field_RRR, u(rng)}}); general = &op_Movey_ea; break;
			case 3: inst = Movex_aa; op = withFields(inst, encode(inst), {{Field_dd, u(rng)}, {Field_ddd, u(rng)}, {Field_W, u(rng)}, {Field_aaaaaa, u(rng)}}); general = &op_Movex_aa; break;
			default: inst = Movey_aa; op = withFields(inst, encode(inst), {{Field_dd, u(rng)}, {Field_ddd, u(rng)}, {Field_W, u(rng)}, {Field_aaaaaa, u(rng)}}); general = &op_Movey_aa; break;
			}
			if (!general)
			{
				// X:Y: has no general handler (its rules are checked in the move tests); the registers and
				// addressing modes decoded at run time never change the variant
				EXPECT_EQ(jt().findVariant(inst, op), jt().findVariant(inst, op ^ 0x307f00));
				continue;
			}
			// keep addresses inside memory: the register parts that address it are small
			compare(general, jt().resolve(inst, op), op, getOpcodeInfo(inst)->m_syntax);
		}
	}
}
