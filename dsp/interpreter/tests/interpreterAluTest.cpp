// Arithmetic, logic, shift, multiply, divide and round handlers.

#include <gtest/gtest.h>

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/tests/support/interpreterFixture.h"

namespace dsp56k::test
{
	using namespace interp;

	// Runs instruction handlers on registers set by hand and compares the accumulators and
	// condition codes they leave. Two tables cover single operations: the first builds each word
	// from its fields and checks chosen CCR bits, the second holds literal words and checks the
	// CCR byte in full. Separate tests cover flags that are computed late, shift counts from 0 to
	// 63, division as a run of steps, and mixed signed products. Registers and SR carry over from
	// one handler call to the next within a test, so values a step depends on are loaded before
	// it.
	class InterpreterAlu : public InterpreterFixture
	{
	protected:
		// Goes through getSR() instead of reading r.sr, because an ADD can leave flags pending
		// (getCCRDirty() is non-zero after one) and r.sr need not hold them yet. The mask drops
		// the mode bits, so rows that set SR_SM or SR_RM compare condition codes alone.
		TWord ccr() { return d.getSR() & 0xff; }
	};

	// An accumulator handler: registers before, the instruction, registers and CCR bits after
	struct AluCase
	{
		const char* name;
		Instruction inst;
		// A field that is not listed keeps the value it has in the instruction's base word, so a
		// row names just the fields it cares about or wants to show.
		std::vector<std::pair<Field, TWord>> fields;
		uint64_t a, b;
		TWord x0, x1;
		// The whole SR, not just the CCR: rows use it to switch on SR_SM or SR_RM, and to preset
		// flags that the instruction has to clear or keep.
		TWord srIn;
		uint64_t aOut, bOut;
		// A flag named in neither mask is not checked, so a row can leave out flags that are
		// beside its point.
		TWord ccrSet;		// CCR bits that must be set afterwards
		TWord ccrClear;		// CCR bits that must be clear afterwards
		// Last and defaulted, so rows without an extension word can omit it. INSERT and EXTRACTU
		// take the width from bit 12 upwards and the offset from the low bits: (20 << 12) | 40 is
		// 20 bits at bit 40, which would reach bit 59 and is cut at bit 55.
		TWord ext = 0;
	};

	TEST_F(InterpreterAlu, EdgeCaseTable)
	{
		// A 24-bit source lines up with A1: SUB of x0 = 1 from 0 gives 0x00FFFFFFFF000000. In the
		// MAC rows 0.5 * 0.5 adds 0x0000200000000000, which takes 0x007FFFFFFFFFFFFF to
		// 0x00801FFFFFFFFFFF and so flips bit 55; the sum is the same with and without SM, and V
		// and L tell the modes apart. RND looks at A1 on a tie: 0 is even and stays, 1 is odd and
		// becomes 2.
		const AluCase cases[] = {
			{"ADD B,A carries out of bit 55", Add_SD, {{Field_JJJ, 0}, {Field_d, 0}}, 0x00FFFFFFFFFFFFFFull, 1, 0, 0, 0, 0, 1, SR_C | SR_Z, SR_V},
			{"SUB below zero borrows", Sub_SD, {{Field_JJJ, 4}, {Field_d, 0}}, 0, 0, 0x000001, 0, 0, 0x00FFFFFFFF000000ull, 0, SR_C | SR_N, SR_Z},
			{"CMP leaves S2 and sets C, Z lazily N", Cmp_S1S2, {{Field_JJJ, 4}, {Field_d, 0}}, 0x0000000001000000ull, 0, 0x000002, 0, 0, 0x0000000001000000ull, 0, SR_C | SR_N, SR_Z},
			{"CMP equal sets Z", Cmp_S1S2, {{Field_JJJ, 4}, {Field_d, 0}}, 0x0000000002000000ull, 0, 0x000002, 0, 0, 0x0000000002000000ull, 0, SR_Z, SR_C},
			{"ASL by 1 of bit 55", Asl_D, {{Field_d, 0}}, 0x0080000000000000ull, 0, 0, 0, 0, 0, 0, SR_C | SR_V | SR_L | SR_Z, 0},
			{"ASL by 63 of -1 sets V: bit 55 changes once the zeros reach it", Asl_S1S2D, {{Field_S, 0}, {Field_sss, 4}, {Field_D, 0}}, 0x00FFFFFFFFFFFFFFull, 0, 63, 0, 0, 0, 0, SR_V | SR_L | SR_Z, SR_C},
			{"ASL by 56 of 0 leaves V clear", Asl_S1S2D, {{Field_S, 0}, {Field_sss, 4}, {Field_D, 0}}, 0, 0, 56, 0, 0, 0, 0, SR_Z, SR_V | SR_L | SR_C},
			{"ASR by 0 clears C", Asr_ii, {{Field_S, 0}, {Field_iiiiii, 0}, {Field_D, 0}}, 0x0000000000000003ull, 0, 0, 0, SR_C, 3, 0, 0, SR_C},
			{"ASR by 1 shifts out C", Asr_D, {{Field_d, 1}}, 0, 0x00FF000000000001ull, 0, 0, 0, 0, 0x00FF800000000000ull, SR_C | SR_N, SR_V},
			{"LSL #24 of 1 sets C", Lsl_ii, {{Field_iiiii, 24}, {Field_D, 0}}, 0x0000000001000000ull, 0, 0, 0, 0, 0, 0, SR_C | SR_Z, SR_N},
			{"LSR #1 of 1 sets C and Z", Lsr_ii, {{Field_iiiii, 1}, {Field_D, 0}}, 0x00AA000001BBBBBBull, 0, 0, 0, 0, 0x00AA000000BBBBBBull, 0, SR_C | SR_Z, 0},
			{"AND #xx keeps A2, A0 and clears N", And_xx, {{Field_iiiiii, 0x3f}, {Field_d, 0}}, 0x00FFFFFFFF123456ull, 0, 0, 0, SR_N | SR_C, 0x00FF00003F123456ull, 0, SR_C, SR_N | SR_Z | SR_V},
			{"MAX with A equal to B copies and clears C", Max, {}, 0x0000000005000000ull, 0x0000000005000000ull, 0, 0, SR_C, 0x0000000005000000ull, 0x0000000005000000ull, 0, SR_C},
			{"MAX with A below B only sets C", Max, {}, 0x00FF000000000000ull, 0x0000000005000000ull, 0, 0, 0, 0x00FF000000000000ull, 0x0000000005000000ull, SR_C, 0},
			{"TST never changes C", Tst, {{Field_d, 0}}, 0, 0, 0, 0, SR_C, 0, 0, SR_C | SR_Z | SR_U, SR_V},
			{"CLR sets Z and U only", Clr, {{Field_d, 1}}, 0, 0x00123456789ABCDEull, 0, 0, SR_N | SR_E | SR_V, 0, 0, SR_Z | SR_U, SR_N | SR_E | SR_V},
			{"INSERT takes a six-bit width: 40 clears 40 bits", Insert_CO, {{Field_qqq, 4}, {Field_D, 0}}, 0x00FFFFFFFFFFFFFFull, 0, 0x00000f, 0, 0, 0x00FFFF000000000Full, 0, 0, SR_Z | SR_C | SR_V, 40 << 12},
			{"INSERT drops bits above 55", Insert_CO, {{Field_qqq, 4}, {Field_D, 0}}, 0, 0, 0x0fffff, 0, 0, 0x00FFFF0000000000ull, 0, 0, SR_Z | SR_C | SR_V, (20 << 12) | 40},
			{"EXTRACTU width 56 takes all bits", Extractu_CO, {{Field_s, 0}, {Field_D, 1}}, 0x00ABCDEF01234567ull, 0, 0, 0, 0, 0x00ABCDEF01234567ull, 0x00ABCDEF01234567ull, 0, SR_Z, 56 << 12},
			{"EXTRACTU width 57 gives 0", Extractu_CO, {{Field_s, 0}, {Field_D, 1}}, 0x00ABCDEF01234567ull, 0x1234, 0, 0, 0, 0x00ABCDEF01234567ull, 0, SR_Z, 0, 57 << 12},
			{"ABS of -2^47", Abs, {{Field_d, 0}}, 0x00FF800000000000ull, 0, 0, 0, SR_Z, 0x0000800000000000ull, 0, 0, SR_Z},
			{"ABS of -2^55 stays", Abs, {{Field_d, 0}}, 0x0080000000000000ull, 0, 0, 0, SR_Z, 0x0080000000000000ull, 0, SR_N, SR_Z},
			{"NEG keeps L only with V", Neg, {{Field_d, 0}}, 0x0000000001000000ull, 0, 0, 0, SR_V, 0x00FFFFFFFF000000ull, 0, SR_L | SR_V | SR_N, SR_Z},
			{"ROL moves C in and bit 47 out", Rol, {{Field_d, 0}}, 0x0000800000000000ull, 0, 0, 0, SR_C, 0x0000000001000000ull, 0, SR_C, SR_N | SR_Z},
			{"DEC across bit 47 sets C", Dec, {{Field_d, 0}}, 0x0000800000000000ull, 0, 0, 0, 0, 0x00007FFFFFFFFFFFull, 0, SR_C, SR_Z | SR_V},
			{"MPY -1.0 * -1.0", Mpy_S1S2, {{Field_QQQ, 0}, {Field_d, 0}, {Field_k, 0}}, 0, 0, 0x800000, 0, 0, 0x0000800000000000ull, 0, 0, SR_Z | SR_V},
			{"MAC with a zero product keeps D", Mac_S1S2, {{Field_QQQ, 0}, {Field_d, 0}, {Field_k, 0}}, 0x0000123456000000ull, 0, 0, 0, 0, 0x0000123456000000ull, 0, 0, SR_Z},
			{"MPY S,#0 multiplies by -1.0", Mpy_Sn, {{Field_sssss, 0}, {Field_QQ, 1}, {Field_d, 0}, {Field_k, 0}}, 0, 0, 0x400000, 0, 0, 0x00FFC00000000000ull, 0, SR_N, SR_Z},
			{"MAC S,#0 adds S itself", Mac_Sn, {{Field_sssss, 0}, {Field_QQ, 1}, {Field_d, 0}, {Field_k, 0}}, 0x0000100000000000ull, 0, 0x400000, 0, 0, 0x0000500000000000ull, 0, 0, SR_Z | SR_N},
			{"RND tie rounds to even", Rnd, {{Field_d, 0}}, 0x0000000000800000ull, 0, 0, 0, 0, 0, 0, SR_Z, 0},
			{"RND tie with RM rounds up", Rnd, {{Field_d, 0}}, 0x0000000000800000ull, 0, 0, 0, SR_RM, 0x0000000001000000ull, 0, 0, SR_Z},
			{"RND 1.5 rounds up", Rnd, {{Field_d, 0}}, 0x0000000001800000ull, 0, 0, 0, 0, 0x0000000002000000ull, 0, 0, SR_Z},
			// under saturation mode V is what compiled code gives (no saturation arithmetic)
			{"ADDR under SM clears V", Addr, {{Field_d, 0}}, 0x0000800000000000ull, 0, 0, 0, SR_SM | SR_V, 0x0000400000000000ull, 0, 0, SR_V | SR_L},
			{"INC under SM clears V", Inc, {{Field_d, 0}}, 0, 0, 0, 0, SR_SM | SR_V, 1, 0, 0, SR_V | SR_L},
			{"MAC under SM sets V and L when the sum leaves 56 bits", Mac_S1S2, {{Field_QQQ, 0}, {Field_d, 0}, {Field_k, 0}}, 0x007FFFFFFFFFFFFFull, 0, 0x400000, 0, SR_SM, 0x00801FFFFFFFFFFFull, 0, SR_V | SR_L, SR_Z},
			{"MAC under SM clears V when the sum fits", Mac_S1S2, {{Field_QQQ, 0}, {Field_d, 0}, {Field_k, 0}}, 0x0000100000000000ull, 0, 0x400000, 0, SR_SM | SR_V, 0x0000300000000000ull, 0, 0, SR_V | SR_L},
			{"MAC outside SM clears V though the sum leaves 56 bits", Mac_S1S2, {{Field_QQQ, 0}, {Field_d, 0}, {Field_k, 0}}, 0x007FFFFFFFFFFFFFull, 0, 0x400000, 0, 0, 0x00801FFFFFFFFFFFull, 0, 0, SR_V | SR_L},
			{"MPY uu under SM keeps V and L", Mpysu, {{Field_QQQQ, 0}, {Field_s, 1}, {Field_d, 0}, {Field_k, 0}}, 0, 0, 0x400000, 0, SR_SM | SR_V, 0x0000200000000000ull, 0, SR_V, SR_L},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// Both accumulators are loaded and compared in each row, so a handler that writes to
			// the wrong one is caught too.
			r.a = c.a;
			r.b = c.b;
			// x1 sits in bits 47..24 and x0 in bits 23..0. Y is not loaded here, so a row must not
			// use it as an operand.
			r.x = (uint64_t(c.x1) << 24) | c.x0;
			d.setSR(c.srIn);
			// The word is built from the instruction's fixed bits instead of a literal, so the
			// rows stay readable as field values.
			TWord op = getOpcodeInfo(c.inst)->m_mustBe1;
			for (const auto& [f, v] : c.fields)
			{
				const FieldInfo& fi = getFieldInfo(c.inst, f);
				// The field's old bits are cleared before the new ones go in, and the value is cut
				// to the field's width, so an oversized value cannot spill into its neighbours.
				op = (op & ~(fi.mask << fi.shift)) | ((v & fi.mask) << fi.shift);
			}
			// The handler is picked by instruction id, so this table says nothing about how a word
			// is decoded; the table of literal words further down checks that as well.
			m_t.execHandler(g_baseHandlers[c.inst], op, c.ext);
			EXPECT_EQ(r.a, c.aOut) << std::hex << r.a;
			EXPECT_EQ(r.b, c.bOut) << std::hex << r.b;
			const TWord cc = ccr();
			// Every bit of ccrSet has to be present, while the next check fails if a single bit of
			// ccrClear is.
			EXPECT_EQ(cc & c.ccrSet, c.ccrSet) << std::hex << cc;
			EXPECT_EQ(cc & c.ccrClear, 0u) << std::hex << cc;
		}
	}

	TEST_F(InterpreterAlu, AndiOnCcrSettlesLazyFlagsFirst)
	{
		// the ADD's N is computed before the mask is applied
		r.a = 0x00FF000000000000ull;
		// With B at 0 the ADD leaves A as it was, so the second ADD below produces the same
		// negative result and the same N.
		r.b = 0;
		d.setSR(0);
		run(Add_SD, {{Field_JJJ, 0}, {Field_d, 0}});
		// Without pending flags at this point the rest of the test would prove nothing about their
		// order.
		EXPECT_NE(d.getCCRDirty(), 0u);
		run(Andi, {{Field_iiiiiiii, 0xff}, {Field_EE, 1}});
		EXPECT_EQ(d.getCCRDirty(), 0u);
		// Read from r.sr directly, so that N must already have been stored by ANDI and cannot be
		// supplied by a later getSR().
		EXPECT_TRUE(r.sr & SR_N);

		run(Add_SD, {{Field_JJJ, 0}, {Field_d, 0}});
		// If the mask were applied before the pending N is computed, N would be set again
		// afterwards and the next check would fail.
		run(Andi, {{Field_iiiiiiii, static_cast<TWord>(~SR_N & 0xff)}, {Field_EE, 1}});
		EXPECT_FALSE(d.getSR() & SR_N);
	}

	TEST_F(InterpreterAlu, OriOnModeRegisterSettlesLazyFlagsUnderTheOldScaling)
	{
		// bits 47 and 46 set: U = 1 and E = 1 without scaling, both 0 when scaling down
		r.a = 0x0000C00000000000ull;
		r.b = 0;
		// Scaling has to be off while the ADD runs, since E and U are defined by the scaling in
		// force: without it E looks at bits 55 to 47, and U compares bits 47 and 46.
		d.setSR(0);
		run(Add_SD, {{Field_JJJ, 0}, {Field_d, 0}});
		// EE 0 selects the mode register, bits 15 to 8 of SR, hence the shift of SR_S0 down by 8.
		run(Ori, {{Field_iiiiiiii, static_cast<TWord>(SR_S0 >> 8)}, {Field_EE, 0}});
		const TWord sr = d.getSR();
		EXPECT_TRUE(sr & SR_S0);
		// Had the flags been computed after S0 was set, E would look at bits 55 to 48 (all 0) and
		// U would compare bits 48 and 47 (0 and 1), leaving both clear.
		EXPECT_TRUE(sr & SR_U);
		EXPECT_TRUE(sr & SR_E);
	}

	TEST_F(InterpreterAlu, OriOnModeRegisterByteOnly)
	{
		d.setSR(0x300);
		r.omr = 0;
		run(Ori, {{Field_iiiiiiii, 0x0c}, {Field_EE, 0}});
		// 0x0c lands in bits 15 to 8 and is ORed with the 0x300 already there; the low byte has to
		// stay 0.
		EXPECT_EQ(r.sr, 0xf00u);
		// EE 3 selects the upper byte of OMR, so 0x5a arrives as 0x5a00.
		run(Ori, {{Field_iiiiiiii, 0x5a}, {Field_EE, 3}});
		EXPECT_EQ(r.omr, 0x5a00u);
	}

	TEST_F(InterpreterAlu, ShiftCountsUpTo63)
	{
		// every count from 0 to 63 gives a defined result (run under UBSan to catch undefined shifts)
		for (TWord n = 0; n < 64; ++n)
		{
			SCOPED_TRACE(n);
			r.x = n;	// x0 holds the count (sss 4)
			r.a = 0x00C0000000000001ull;
			run(Asl_S1S2D, {{Field_S, 0}, {Field_sss, 4}, {Field_D, 0}});
			EXPECT_EQ(r.a, n == 0 ? 0x00C0000000000001ull : (n < 56 ? ((0x00C0000000000001ull << n) & Mask56) : 0));
			// C is the last bit shifted out, bit 56 - n of the source. Bits 55, 54 and 0 are set,
			// which gives counts 1, 2 and 56. SR is not reset between the shifts, so a count that
			// shifts out a 0, or a count of 0, must clear the C left by an earlier one.
			EXPECT_EQ((r.sr & SR_C) != 0, n == 1 || n == 2 || n == 56);
			// V records a change of bit 55 at any point of the shift. After one step bit 54 has
			// moved up and the sign is still 1; the second step brings in a 0, and V stays set for
			// larger counts.
			EXPECT_EQ((r.sr & SR_V) != 0, n >= 2);

			r.a = 0x0080000000000000ull;
			run(Asr_S1S2D, {{Field_S, 0}, {Field_sss, 4}, {Field_D, 0}});
			// The sign fills in from the left: n = 4 gives 0x00F8000000000000. From 55 on the
			// shift in the mask is 0, so the expected value is 56 ones.
			EXPECT_EQ(r.a, n == 0 ? 0x0080000000000000ull : (Mask56 & ~((uint64_t(1) << (n > 55 ? 0 : 55 - n)) - 1)));
			// The last bit shifted out is bit n - 1, which is the sign for n = 56 and a copy of it
			// beyond that.
			EXPECT_EQ((r.sr & SR_C) != 0, n >= 56);

			r.a = 0x0000800001000000ull;
			run(Lsl_SD, {{Field_sss, 4}, {Field_D, 0}});
			// A1 is 0x800001 and just these 24 bits shift. Shifting the compared value down by 24
			// leaves A2 in it, so A2 must stay 0, while A0 is not compared.
			EXPECT_EQ(r.a >> 24, n < 24 ? ((0x800001ull << n) & 0xffffff) : 0);
			// LSL puts bit 24 - n into C: the top bit for a count of 1 and the bottom bit for 24.
			// LSR below meets the same two bits in the opposite order, so its counts are the same.
			EXPECT_EQ((r.sr & SR_C) != 0, n == 1 || n == 24);

			r.a = 0x0000800001000000ull;
			run(Lsr_SD, {{Field_sss, 4}, {Field_D, 0}});
			EXPECT_EQ(r.a >> 24, n < 24 ? (0x800001ull >> n) : 0);
			EXPECT_EQ((r.sr & SR_C) != 0, n == 1 || n == 24);
		}
	}

	TEST_F(InterpreterAlu, DivisionGivesQuotientInA0)
	{
		// 0.125 / 0.5 = 0.25: 24 steps of DIV X0,A leave the quotient in A0
		r.a = 0x0000100000000000ull;
		r.x = 0x400000;
		// DIV shifts C into the bottom of D, so C must start clear: the bit taken in by the first
		// step ends up in bit 23 of A0, the sign of the quotient.
		d.setSR(0);
		for (int i = 0; i < 24; ++i)
			run(Div, {{Field_JJ, 0}, {Field_d, 0}});
		// Each step brings one quotient bit into A0, so 24 steps fill it; the part above A0 holds
		// the remainder and is masked off.
		EXPECT_EQ(r.a & 0xffffff, 0x200000u);

		r.a = 0x0000200000000000ull;	// 0.25 / 0.75 = 0.333...
		r.x = 0x600000;
		d.setSR(0);
		for (int i = 0; i < 24; ++i)
			run(Div, {{Field_JJ, 0}, {Field_d, 0}});
		// The quotient is cut, not rounded: a third of 2^23 is 2796202.67, and 0x2aaaaa is
		// 2796202.
		EXPECT_EQ(r.a & 0xffffff, 0x2aaaaau);
	}

	TEST_F(InterpreterAlu, SignedUnsignedProducts)
	{
		r.x = 0xffffff;	// x0 = -1 signed, 0xffffff unsigned
		r.y = 0x000002;	// y0
		// MPYuu x0,y0 (QQQQ 13: x0,y0): 0xffffff * 2 * 2
		run(Mpysu, {{Field_s, 1}, {Field_d, 0}, {Field_k, 0}, {Field_QQQQ, 13}});
		// The second factor of 2 is the left shift by one bit that a fractional product takes.
		EXPECT_EQ(r.a, 0x3fffffcull);
		// MPYsu: x0 signed
		run(Mpysu, {{Field_s, 0}, {Field_d, 0}, {Field_k, 0}, {Field_QQQQ, 13}});
		// The same bits of x0 now count as -1, so the result is -1 * 2 * 2 in 56 bits. A is not
		// cleared in between, because MPY replaces it.
		EXPECT_EQ(r.a, Mask56 & static_cast<uint64_t>(-4));
		// DMAC shifts D right by 24 before accumulating
		r.a = 0x0000000005000000ull;
		// The 5 in A1 moves down into A0 and the signed product -4 is added, which leaves 1.
		run(Dmac, {{Field_s, 0}, {Field_S, 0}, {Field_d, 0}, {Field_k, 0}, {Field_QQQQ, 13}});
		EXPECT_EQ(r.a, 1u);
	}
}

namespace dsp56k::test
{
	namespace
	{
		// As a 56-bit value this is -1, and the rows use it for that.
		constexpr uint64_t M56 = 0x00ffffffffffffffull;
		// Each part is cut to its width of 8, 24 or 24 bits, so a part that is too large cannot
		// change the one above it.
		constexpr uint64_t acc(const TWord _a2, const TWord _a1, const TWord _a0) { return (uint64_t(_a2 & 0xff) << 48) | (uint64_t(_a1 & 0xffffff) << 24) | (_a0 & 0xffffff); }
		constexpr uint64_t xy(const TWord _hi, const TWord _lo) { return (uint64_t(_hi & 0xffffff) << 24) | (_lo & 0xffffff); }
		// A row's CCR is compared in full, so a flag that is not ORed into the expected value must
		// be 0.
		constexpr TWord C = SR_C, V = SR_V, Z = SR_Z, N = SR_N, U = SR_U, E = SR_E, L = SR_L;

		struct Regs
		{
			uint64_t a = 0, b = 0, x = 0, y = 0;
			TWord ccr = 0;
			TWord r0 = 0, r1 = 0;
		};

		// One word (and its extension word), the registers before and after, the CCR in full
		struct Row
		{
			const char* name;
			Instruction inst;
			TWord word;
			TWord ext;
			Regs in;
			Regs out;
		};

		// The CCR comes before x and y here, unlike in Regs, because nearly every row needs it.
		// Omitted registers are 0, both when loaded and when expected.
		Regs st(const uint64_t _a, const uint64_t _b, const TWord _ccr, const uint64_t _x = 0, const uint64_t _y = 0, const TWord _r0 = 0, const TWord _r1 = 0)
		{
			return Regs{_a, _b, _x, _y, _ccr, _r0, _r1};
		}
	}

	// The same rows as the compiled code's (JitOpsAlu.CarryCompareRotateMergeExtractNormalise)
	TEST_F(InterpreterAlu, CarryCompareRotateMergeExtractNormalise)
	{
		// EXTRACT takes its width from bit 12 upwards: 0x004004 is 4 bits at bit 4, so 0xf0 yields
		// 1111, which is -1. CLB gives 9 minus the run of leading sign bits: 1 has 55 zeros in
		// front, and 9 - 55 is -46, or 0xffffd2 in A1. NORM chooses its direction from the E, U
		// and Z it finds, so its rows must load flags that fit the accumulator. Its count wraps at
		// 24 bits: 0 - 1 is 0xffffff.
		const Row rows[] =
		{
			{"adc x,a: the carry adds one", Adc, 0x200021, 0, st(0, 0, C, xy(0, 1)), st(2, 0, U, xy(0, 1))},
			{"adc y,b: -1 + 0 + C carries out to 0", Adc, 0x200039, 0, st(0, M56, C | V), st(0, 0, C | Z | U)},
			{"sbc x,a: the borrow takes one more", Sbc, 0x200025, 0, st(acc(0, 1, 0), 0, C, xy(1, 0)), st(M56, 0, C | N | U, xy(1, 0))},
			{"sbc y,b: no borrow, zero, V cleared", Sbc, 0x20003d, 0, st(0, 5, V, 0, xy(0, 5)), st(0, 0, Z | U, 0, xy(0, 5))},
			{"subr: a / 2 - b", Subr, 0x200006, 0, st(acc(0, 0x200000, 0), acc(0, 1, 0), V), st(acc(0, 0x0fffff, 0), acc(0, 1, 0), U)},
			{"subr: a borrow", Subr, 0x200006, 0, st(0, 1, 0), st(M56, 1, C | N | U)},
			{"cmpu x0,a: a register above the accumulator borrows; E and U stay", Cmpu_S1S2, 0x0c1ff8, 0, st(acc(0, 1, 0), 0, N | V | E | U, xy(0, 0x800000)),
				st(acc(0, 1, 0), 0, C | E | U, xy(0, 0x800000))},
			{"cmpu b,a: the low 48 bits equal, A2 and B2 not compared", Cmpu_S1S2, 0x0c1ff0, 0, st(acc(0x12, 0x345678, 0x9abcde), acc(0xff, 0x345678, 0x9abcde), C),
				st(acc(0x12, 0x345678, 0x9abcde), acc(0xff, 0x345678, 0x9abcde), Z)},
			{"ror: C into bit 47, bit 24 into C", Ror, 0x200027, 0, st(acc(0x12, 0x000001, 0x345678), 0, C | V), st(acc(0x12, 0x800000, 0x345678), 0, C | N)},
			{"ror: zero, N and V cleared", Ror, 0x200027, 0, st(acc(0, 0, 0x123), 0, N | V), st(acc(0, 0, 0x123), 0, Z)},
			{"eor #xx: zero", Eor_xx, 0x017f83, 0, st(acc(0xff, 0x00003f, 0x123), 0, C | V | N), st(acc(0xff, 0, 0x123), 0, C | Z)},
			{"eor #xxxx", Eor_xxxx, 0x0140cb, 0xf0f0f0, st(0, acc(0, 0x0f0f0f, 0), Z), st(0, acc(0, 0xffffff, 0), N)},
			{"merge x0,a: x0's low twelve bits over a1's", Merge, 0x0c1b88, 0, st(acc(0x12, 0xabcdef, 0x111111), 0, C | V, xy(0, 0x000123)),
				st(acc(0x12, 0x123def, 0x111111), 0, C, xy(0, 0x000123))},
			{"merge b1,a: bit 11 of S becomes the sign of D1", Merge, 0x0c1b86, 0, st(0, acc(0, 0x000800, 0), 0), st(acc(0, 0x800000, 0), acc(0, 0x000800, 0), N)},
			{"extract #CO: a field of ones is -1", Extract_CO, 0x0c1801, 0x004004, st(0xf0, 0, C | V), st(0xf0, M56, N | U)},
			{"extract x0,b,a: a positive field", Extract_S1S2, 0x0c1a18, 0, st(0, 0x7f, 0, xy(0, 0x008000)), st(0x7f, 0x7f, U, xy(0, 0x008000))},
			{"extract register width 56: the value itself", Extract_S1S2, 0x0c1a09, 0, st(0x0080000000000001, 0, 0, xy(0, 0x038000)),
				st(0x0080000000000001, 0x0080000000000001, N | E | U, xy(0, 0x038000))},
			{"extract register width above 56: empty", Extract_S1S2, 0x0c1a09, 0, st(M56, 5, 0, xy(0, 0x039000)), st(M56, 0, Z | U, xy(0, 0x039000))},
			{"extract #CO width 0: empty", Extract_CO, 0x0c1801, 0x000000, st(0x123, 7, 0), st(0x123, 0, Z | U)},
			{"norm: unnormalised and not zero: left, r0 - 1, C stays", Norm, 0x01d815, 0, st(acc(0, 0x200000, 0), 0, U | C, 0, 0, 5), st(acc(0, 0x400000, 0), 0, C, 0, 0, 4)},
			{"norm: an integer part: right, r0 + 1", Norm, 0x01d815, 0, st(0x0001000000000000, 0, E | C, 0, 0, 5), st(0x0000800000000000, 0, E | C, 0, 0, 6)},
			{"norm: left into the sign sets V and L", Norm, 0x01d815, 0, st(0x0040000000000000, 0, U, 0, 0, 0), st(0x0080000000000000, 0, V | L | N | E | U, 0, 0, 0xffffff)},
			{"norm: normalised: nothing", Norm, 0x01d815, 0, st(acc(0, 0x400000, 0), 0, N | C, 0, 0, 5), st(acc(0, 0x400000, 0), 0, N | C, 0, 0, 5)},
			{"norm: zero: nothing", Norm, 0x01d91d, 0, st(0, 0, U | Z, 0, 0, 0, 7), st(0, 0, U | Z, 0, 0, 0, 7)},
			{"maci: a + x0 * #imm", Maci_xxxx, 0x0141c2, 0x400000, st(acc(0, 0x100000, 0), 0, 0, xy(0, 0x400000)), st(acc(0, 0x300000, 0), 0, U, xy(0, 0x400000))},
			{"macri: a - x0 * #imm, rounded", Macri_xxxx, 0x0141c7, 0x400000, st(acc(0, 0x300000, 0x800001), 0, 0, xy(0, 0x400000)), st(acc(0, 0x100001, 0), 0, U, xy(0, 0x400000))},
			{"mpyri: x1 * #imm, rounded", Mpyri, 0x0141e1, 0x000001, st(5, 0, 0, xy(0x800000, 0)), st(acc(0xff, 0xffffff, 0), 0, N | U, xy(0x800000, 0))},
			{"mpyr y0,#1,b: times 0.5, rounded", Mpyr_Sn, 0x0101e9, 0, st(0, 7, 0, 0, xy(0, 0x400000)), st(0, acc(0, 0x200000, 0), U, 0, xy(0, 0x400000))},
			{"clb of 1", Clb, 0x0c1e01, 0, st(1, 0, 0), st(1, acc(0xff, 0xffffd2, 0), N)},
			{"clb of 0040..", Clb, 0x0c1e02, 0, st(0, 0x0040000000000000, 0), st(acc(0, 8, 0), 0x0040000000000000, 0)},
			{"normf -2: shifts left by 2", Normf, 0x0c1e28, 0, st(3, 0, 0, xy(0, 0xfffffe)), st(0xc, 0, U, xy(0, 0xfffffe))},
			{"normf 100 of a negative value: the sign", Normf, 0x0c1e28, 0, st(0x0080000000000000, 0, 0, xy(0, 100)), st(M56, 0, C | N | U, xy(0, 100))},
		};

		for (const auto& row : rows)
		{
			SCOPED_TRACE(row.name);
			// Words such as 0x200021 are found in the parallel ALU table and not in the first one,
			// so both are searched. A mismatch ends the whole test, as running the handler on a
			// word that belongs to another instruction would prove nothing.
			ASSERT_EQ(m_t.dsp().getOpcodes().findNonParallelOpcodeInfo(row.word) ? m_t.dsp().getOpcodes().findNonParallelOpcodeInfo(row.word)->m_instruction
				: m_t.dsp().getOpcodes().findParallelAluOpcodeInfo(row.word)->m_instruction, row.inst);
			r.a = row.in.a;
			r.b = row.in.b;
			r.x = row.in.x;
			r.y = row.in.y;
			r.r[0] = row.in.r0;
			r.r[1] = row.in.r1;
			// The rows give just CCR bits, so the mode bits are 0: no scaling, and ties round to
			// even.
			d.setSR(row.in.ccr);
			m_t.execHandler(g_baseHandlers[row.inst], row.word, row.ext);
			EXPECT_EQ(r.a, row.out.a) << std::hex << r.a;
			EXPECT_EQ(r.b, row.out.b) << std::hex << r.b;
			// Of the expected registers, x and y are not compared; the rows repeat the input
			// there.
			EXPECT_EQ(ccr(), row.out.ccr) << std::hex << ccr();
			EXPECT_EQ(r.r[0], row.out.r0);
			EXPECT_EQ(r.r[1], row.out.r1);
		}
	}
}
