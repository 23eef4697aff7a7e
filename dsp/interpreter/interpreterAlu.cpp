// Data-ALU handlers: additions, subtractions, comparisons, logic operations, shifts, rotations, bit
// fields, transfers and tests on the 56-bit accumulators.

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterAlu.h"
#include "dsp/interpreter/interpreterOps.h"

#include <algorithm>

namespace dsp56k
{
	using namespace interp;

	namespace interp
	{
		// One limit serves sums and differences. Two 56-bit operands add up to less than 2^57, so
		// a carry shows as a value above Mask56; a borrow wraps the unsigned 64-bit difference to
		// a huge value, which is above it too. For example 0 - 1 gives 0xffffffffffffffff: C is
		// set and the masked result is 0xffffffffffffff.
		constexpr uint64_t CarryLimit = Mask56;

		namespace
		{
			// C as given, V clear, Z and the lazily derived E, U, N from the 56-bit result
			void setCarryResult(DSP& _d, const uint32_t _ab, const uint64_t _r, const bool _carry)
			{
				setFlag(_d, SR_C, _carry);
				setFlag(_d, SR_V, false);
				setFlag(_d, SR_Z, _r == 0);
				// This only notes the accumulator and the result. E, U and N in SR stay as they
				// were until updateDirtyCCR runs, so code that tests them or writes them directly
				// has to settle the pending update first.
				markLazy(_d, _ab, _r);
			}

			// D1 = r: N from its bit 23, Z from it, V clear
			void setHighResult(DSP& _d, uint64_t& _acc, const TWord _r)
			{
				setHigh(_acc, _r);
				setFlag(_d, SR_N, bit(_r, 23));
				setFlag(_d, SR_Z, _r == 0);
				setFlag(_d, SR_V, false);
			}
		}

		void alu_add(DSP& _d, const uint32_t _ab, const uint64_t _src)
		{
			uint64_t& d = regAcc(_d, _ab);
			// d is not masked here, so the accumulator must already be clear above bit 55, as the
			// store below leaves it. With d = 0xffffffffffffff and a source of 1 the sum is 2^56:
			// the result is 0 with C and Z set.
			const uint64_t sum = d + (_src & Mask56);
			const uint64_t r = sum & Mask56;
			d = r;
			setCarryResult(_d, _ab, r, sum > CarryLimit);
		}

		void alu_sub(DSP& _d, const uint32_t _ab, const uint64_t _src)
		{
			uint64_t& d = regAcc(_d, _ab);
			const uint64_t diff = d - (_src & Mask56);
			const uint64_t r = diff & Mask56;
			d = r;
			setCarryResult(_d, _ab, r, diff > CarryLimit);
		}

		// Subtracts like alu_sub but stores nothing. The pending flags are therefore derived from
		// the difference handed over, not from what the accumulator holds.
		void alu_cmp(DSP& _d, const uint32_t _ab, const uint64_t _src)
		{
			const uint64_t diff = regAcc(_d, _ab) - (_src & Mask56);
			setCarryResult(_d, _ab, diff & Mask56, diff > CarryLimit);
		}

		// L is sticky: it is set when V is set and left as it is when V is clear.
		void setLFromV(DSP& _d)
		{
			if (testSR(_d, SR_V))
				regSRraw(_d) |= SR_L;
		}

		namespace
		{
			// C as given, V clear (under saturation mode as well, as compiled code leaves it: saturation
			// arithmetic is not emulated), Z and the lazily derived E, U, N
			void setSaturatingResult(DSP& _d, const uint32_t _ab, const uint64_t _r, const bool _carry)
			{
				setFlag(_d, SR_C, _carry);
				setFlag(_d, SR_V, false);
				setFlag(_d, SR_Z, _r == 0);
				markLazy(_d, _ab, _r);
			}
		}

		template<typename Op> void alu_logic(DSP& _d, const uint32_t _ab, const Op& _op, const bool _settleCCR = true)
		{
			// a pending lazy update from an earlier instruction must not overwrite the N set here
			if (_settleCCR)
				updateDirtyCCR(_d);
			uint64_t& d = regAcc(_d, _ab);
			// The operation sees D1 alone as a 24-bit word, and its result is cut back to 24 bits
			// before N and Z are taken from it. A caller that passes false for _settleCCR has to
			// deal with a pending update itself.
			setHighResult(_d, d, _op(acc1(d)) & 0xffffff);
		}

		void alu_and(DSP& _d, const uint32_t _ab, const TWord _s, const bool _settleCCR) { alu_logic(_d, _ab, [_s](const TWord _v) { return _v & _s; }, _settleCCR); }
		void alu_or(DSP& _d, const uint32_t _ab, const TWord _s) { alu_logic(_d, _ab, [_s](const TWord _v) { return _v | _s; }); }
		void alu_eor(DSP& _d, const uint32_t _ab, const TWord _s) { alu_logic(_d, _ab, [_s](const TWord _v) { return _v ^ _s; }); }

		// Shifts the full 56 bits left by 0 to 63 places; the source is copied first, so source
		// and destination may be the same accumulator. Example: bit 54 alone (0x40000000000000)
		// shifted by 1 becomes 0x80000000000000; bit 55 was 0, so C is clear, and the top two bits
		// differed, so V and L are set.
		void alu_asl(DSP& _d, const uint32_t _dst, const uint32_t _src, const uint32_t _n)
		{
			const uint64_t src = regAcc(_d, _src);
			const int64_t s = signExtend56(src);
			const uint32_t n = _n & 0x3f;

			// C: the last bit shifted out of bit 55
			setFlag(_d, SR_C, n != 0 && n <= 56 && bit(static_cast<uint64_t>(s), 56 - n));

			// V: the n + 1 top bits of the source differ among themselves; from a count of 56 on they
			// take in the zeros shifted in below bit 0, so bit 55 changes unless the source is zero
			const uint32_t low = n >= 55 ? 0 : 55 - n;
			// For a count of 1, low is 54, top holds bits 55 and 54, and ones is 3. Only the
			// values 0 and 3 mean that the sign survives the shift; 1 and 2 set V.
			const uint64_t top = (src & Mask56) >> low;
			const uint64_t ones = (uint64_t(1) << (56 - low)) - 1;
			const bool v = top != 0 && (n >= 56 || top != ones);
			setFlag(_d, SR_V, v);
			if (v)
				regSRraw(_d) |= SR_L;

			// The count is at most 63, which keeps the 64-bit shift defined; the mask drops what
			// passed bit 55.
			const uint64_t r = (src << n) & Mask56;
			regAcc(_d, _dst) = r;
			setFlag(_d, SR_Z, r == 0);
			markLazy(_d, _dst, r);
		}

		// Arithmetic shift right: the sign-extended source fills in copies of bit 55, so a count
		// of 63 leaves 0 or 0xffffffffffffff. C is the last bit shifted out, which is bit n - 1,
		// and is clear for a count of 0. Example: 3 shifted by 1 gives 1 with C set.
		void alu_asr(DSP& _d, const uint32_t _dst, const uint32_t _src, const uint32_t _n)
		{
			const int64_t s = signExtend56(regAcc(_d, _src));
			const uint32_t n = _n & 0x3f;
			const uint64_t r = mask56(s >> n);
			regAcc(_d, _dst) = r;
			setCarryResult(_d, _dst, r, n != 0 && bit(static_cast<uint64_t>(s), n - 1));
		}

		void alu_lsl(DSP& _d, const uint32_t _ab, const uint32_t _n)
		{
			// setHighResult writes N directly, and an older pending update settled after that
			// would overwrite it.
			updateDirtyCCR(_d);
			uint64_t& d = regAcc(_d, _ab);
			// Held in 64 bits because the count can reach 63, which would be undefined for a
			// 32-bit word.
			const uint64_t d1 = acc1(d);
			const uint32_t n = _n & 0x3f;
			// A count of 1 takes bit 23 and a count of 24 takes bit 0; beyond 24 only zeros leave
			// D1, so C is clear.
			setFlag(_d, SR_C, n != 0 && n <= 24 && bit(d1, 24 - n));
			setHighResult(_d, d, static_cast<TWord>((d1 << n) & 0xffffff));
		}

		void alu_lsr(DSP& _d, const uint32_t _ab, const uint32_t _n)
		{
			updateDirtyCCR(_d);
			uint64_t& d = regAcc(_d, _ab);
			const uint64_t d1 = acc1(d);
			const uint32_t n = _n & 0x3f;
			// Counts above 24 pick a zero bit above D1, so no upper limit is needed here as it is
			// for the left shift.
			setFlag(_d, SR_C, n != 0 && bit(d1, n - 1));
			setHighResult(_d, d, static_cast<TWord>(d1 >> n));
		}

		void alu_rol(DSP& _d, const uint32_t _ab)
		{
			updateDirtyCCR(_d);
			uint64_t& d = regAcc(_d, _ab);
			const TWord d1 = acc1(d);
			// The old C enters at bit 0, so it has to be read before the next line replaces it. D1
			// = 0x800000 with C clear gives 0 with C and Z set.
			const TWord r = ((d1 << 1) | (testSR(_d, SR_C) ? 1 : 0)) & 0xffffff;
			setFlag(_d, SR_C, bit(d1, 23));
			setHighResult(_d, d, r);
		}

		void alu_clr(DSP& _d, const uint32_t _ab)
		{
			// Settled first, or an update still pending would later replace the E, U and N written
			// below. C and L keep their values.
			updateDirtyCCR(_d);
			regAcc(_d, _ab) = 0;
			regSRraw(_d) = (regSRraw(_d) & ~(SR_E | SR_N | SR_V)) | SR_U | SR_Z;
		}

		void alu_addl(DSP& _d, const uint32_t _ab)
		{
			uint64_t& d = regAcc(_d, _ab);
			// d is a reference, so the old value is copied for the comparison of bit 55 after the
			// store.
			const uint64_t old = d;
			// Doubles D and adds the other accumulator, both signed. The sum stays far inside 64
			// bits and is cut to 56: D = 1 and S = 3 give 5.
			const uint64_t r = mask56(signExtend56(old) * 2 + signExtend56(regAcc(_d, _ab ^ 1)));
			d = r;
			setCarryResult(_d, _ab, r, bit(r, 55) != bit(old, 55));
		}

		void alu_addr(DSP& _d, const uint32_t _ab)
		{
			uint64_t& d = regAcc(_d, _ab);
			// The halving is arithmetic and is masked again before the addition, so that the carry
			// can be read from the 56-bit sum. With D = -2 and S = 1 the half is 0xffffffffffffff,
			// the sum is 2^56, and the result is 0 with C set.
			const uint64_t half = mask56(signExtend56(d) >> 1);
			const uint64_t sum = half + (regAcc(_d, _ab ^ 1) & Mask56);
			const uint64_t r = sum & Mask56;
			d = r;
			setSaturatingResult(_d, _ab, r, sum > CarryLimit);
		}

		void alu_subl(DSP& _d, const uint32_t _ab)
		{
			uint64_t& d = regAcc(_d, _ab);
			const uint64_t old = d;
			// Twice D minus the other accumulator, computed signed in 64 bits: D = 4 and S = 3
			// give 5.
			const uint64_t r = mask56(signExtend56(old) * 2 - signExtend56(regAcc(_d, _ab ^ 1)));
			d = r;
			const bool c = bit(r, 55) != bit(old, 55);
			setFlag(_d, SR_C, c);
			setFlag(_d, SR_V, c);
			setFlag(_d, SR_Z, r == 0);
			markLazy(_d, _ab, r);
		}

		void alu_subr(DSP& _d, const uint32_t _ab)
		{
			// D / 2 - S as SUB does it: C is the borrow, V is clear
			uint64_t& d = regAcc(_d, _ab);
			const uint64_t half = mask56(signExtend56(d) >> 1);
			// D = 4 and S = 3 give 2 - 3, so the result is 0xffffffffffffff and C is set.
			const uint64_t diff = half - (regAcc(_d, _ab ^ 1) & Mask56);
			const uint64_t r = diff & Mask56;
			d = r;
			setCarryResult(_d, _ab, r, diff > CarryLimit);
		}

		void alu_incdec(DSP& _d, const uint32_t _ab, const int64_t _delta)
		{
			uint64_t& d = regAcc(_d, _ab);
			const uint64_t old = d;
			// The step counts in bit 0 of the 56-bit value, not in D1: decrementing 0 gives
			// 0xffffffffffffff.
			const uint64_t r = mask56(signExtend56(old) + _delta);
			d = r;
			setSaturatingResult(_d, _ab, r, bit(r, 47) != bit(old, 47));
		}

		void alu_abs(DSP& _d, const uint32_t _ab)
		{
			uint64_t& d = regAcc(_d, _ab);
			const int64_t s = signExtend56(d);
			// The most negative value, 0x80000000000000, has no positive counterpart in 56 bits.
			// Its negation is formed in 64 bits without overflow and comes back from the mask
			// unchanged.
			const uint64_t r = s < 0 ? mask56(-s) : (d & Mask56);
			d = r;
			setFlag(_d, SR_Z, r == 0);
			markLazy(_d, _ab, r, LazyAbsNeg);
		}

		void alu_neg(DSP& _d, const uint32_t _ab)
		{
			uint64_t& d = regAcc(_d, _ab);
			// As in alu_abs, 0x80000000000000 maps to itself.
			const uint64_t r = mask56(-signExtend56(d));
			d = r;
			setFlag(_d, SR_Z, r == 0);
			setLFromV(_d);
			markLazy(_d, _ab, r, LazyAbsNeg);
		}

		// Writes flags only: the accumulator, C and L are not written by the test itself.
		void alu_tst(DSP& _d, const uint32_t _ab)
		{
			updateDirtyCCR(_d);
			const uint64_t v = regAcc(_d, _ab) & Mask56;
			setFlag(_d, SR_V, false);
			setFlag(_d, SR_Z, v == 0);
			markLazy(_d, _ab, v);
		}

		// The control word holds the width in bits 17 to 12 and the offset in bits 5 to 0.
		// Example: 0x008010 is width 8 at offset 16, so bits 23 to 16 of the source land in bits 7
		// to 0. A width of 0 or above 56 yields 0. C and V end up clear.
		void alu_extractu(DSP& _d, const uint32_t _dst, const uint64_t _src, const TWord _control)
		{
			const uint32_t w = (_control >> 12) & 0x3f;
			const uint32_t o = _control & 0x3f;
			uint64_t r = 0;
			if (w > 0 && w <= 56)
			{
				const uint64_t mask = w == 56 ? Mask56 : (uint64_t(1) << w) - 1;
				r = (_src >> o) & mask;
			}
			regAcc(_d, _dst) = r;
			setCarryResult(_d, _dst, r, false);
		}

		void alu_extract(DSP& _d, const uint32_t _dst, const uint64_t _src, const TWord _control)
		{
			// EXTRACTU's field, its top bit extended through bit 55
			const uint32_t w = (_control >> 12) & 0x3f;
			const uint32_t o = _control & 0x3f;
			uint64_t r = 0;
			if (w > 0 && w <= 56)
			{
				const uint64_t field = (_src >> o) & (Mask56 >> (56 - w));
				// Moves the field's top bit to bit 63 and shifts back arithmetically, so an 8-bit
				// field of 0x80 becomes 0xffffffffffff80. The width test above matters here, since
				// a width of 0 would shift by 64, which is undefined.
				r = mask56(static_cast<int64_t>(field << (64 - w)) >> (64 - w));
			}
			regAcc(_d, _dst) = r;
			setCarryResult(_d, _dst, r, false);
		}

		void alu_insert(DSP& _d, const uint32_t _dst, const TWord _value, const TWord _control)
		{
			// the width is six bits, as for EXTRACTU; the field never reaches past bit 55
			const uint32_t w = (_control >> 12) & 0x3f;
			const uint32_t o = _control & 0x3f;
			// The width is at most 63, so this shift stays defined. A width of 0 gives an empty
			// mask: D keeps its value, but the flags are still set from it.
			const uint64_t mask = (uint64_t(1) << w) - 1;
			uint64_t& d = regAcc(_d, _dst);
			// Clears the field in D and puts the low bits of the value there. With value 0xab and
			// control 0x008010, bits 23 to 16 become 0xab and the others stay. Where width and
			// offset together pass bit 55, Mask56 cuts the excess.
			const uint64_t r = ((d & ~(mask << o)) | ((uint64_t(_value) & mask) << o)) & Mask56;
			d = r;
			setCarryResult(_d, _dst, r, false);
		}

		// #xx of the immediate forms is a positive fraction in bits 24..29, #xxxx sign-extended into 24..55
		inline uint64_t shortImmediate(const TWord _i) { return uint64_t(_i & 0x3f) << 24; }
		// For example 0xffffff becomes 0xffffffff000000, which is -1 in units of D1's lowest bit.
		inline uint64_t longImmediate(const TWord _i) { return accFrom24(_i); }

		// The three source forms of ADD, SUB and CMP: a register by JJJ, #xx and #xxxx
		template<Instruction I, auto Alu> void aluFromJJJ(DSP& _d, const TWord _op)
		{
			const uint32_t ab = field<I, Field_d>(_op);
			// The destination goes along because the same JJJ code can mean the other accumulator,
			// which depends on which one is the destination.
			Alu(_d, ab, decode_JJJ_read(_d, field<I, Field_JJJ>(_op), ab));
		}
		template<Instruction I, auto Alu> void aluFromShortImmediate(DSP& _d, const TWord _op)
		{
			Alu(_d, field<I, Field_d>(_op), shortImmediate(field<I, Field_iiiiii>(_op)));
		}
		template<Instruction I, auto Alu> void aluFromLongImmediate(DSP& _d, const TWord _op)
		{
			Alu(_d, field<I, Field_d>(_op), longImmediate(fetchExtensionWord(_d)));
		}

		// The three shift counts of ASL and ASR: one, #ii and a register by sss
		template<Instruction I, auto Shift> void shiftByOne(DSP& _d, const TWord _op)
		{
			const uint32_t ab = field<I, Field_d>(_op);
			Shift(_d, ab, ab, 1);
		}
		template<Instruction I, auto Shift> void shiftByImmediate(DSP& _d, const TWord _op)
		{
			Shift(_d, field<I, Field_D>(_op), field<I, Field_S>(_op), field<I, Field_iiiiii>(_op));
		}
		template<Instruction I, auto Shift> void shiftByRegister(DSP& _d, const TWord _op)
		{
			// Only the low six bits of the register count, so a count of 64 shifts by 0. op_Normf
			// limits its count to 63 instead.
			Shift(_d, field<I, Field_D>(_op), field<I, Field_S>(_op), decode_sss_read(_d, field<I, Field_sss>(_op)) & 0x3f);
		}

		// The same for LSL and LSR on D1, whose #ii takes five bits
		template<Instruction I, auto Shift> void shiftD1ByOne(DSP& _d, const TWord _op) { Shift(_d, field<I, Field_D>(_op), 1); }
		template<Instruction I, auto Shift> void shiftD1ByImmediate(DSP& _d, const TWord _op) { Shift(_d, field<I, Field_D>(_op), field<I, Field_iiiii>(_op)); }
		template<Instruction I, auto Shift> void shiftD1ByRegister(DSP& _d, const TWord _op)
		{
			// With a count of 0 D1 keeps its value, yet C and V are cleared and N and Z are taken
			// from it.
			Shift(_d, field<I, Field_D>(_op), decode_sss_read(_d, field<I, Field_sss>(_op)) & 0x3f);
		}
	}

	// ---- additions and subtractions

	void op_Abs(DSP& _d, const TWord _op) { alu_abs(_d, field<Abs, Field_d>(_op)); }
	// The instruction named in the template argument decides where the fields are read from the
	// word, so it has to be the row that the handler belongs to.
	void op_Add_SD(DSP& _d, const TWord _op) { aluFromJJJ<Add_SD, alu_add>(_d, _op); }
	void op_Add_xx(DSP& _d, const TWord _op) { aluFromShortImmediate<Add_xx, alu_add>(_d, _op); }
	void op_Add_xxxx(DSP& _d, const TWord _op) { aluFromLongImmediate<Add_xxxx, alu_add>(_d, _op); }
	void op_Addl(DSP& _d, const TWord _op) { alu_addl(_d, field<Addl, Field_d>(_op)); }
	void op_Addr(DSP& _d, const TWord _op) { alu_addr(_d, field<Addr, Field_d>(_op)); }

	void op_Sub_SD(DSP& _d, const TWord _op) { aluFromJJJ<Sub_SD, alu_sub>(_d, _op); }
	void op_Sub_xx(DSP& _d, const TWord _op) { aluFromShortImmediate<Sub_xx, alu_sub>(_d, _op); }
	void op_Sub_xxxx(DSP& _d, const TWord _op) { aluFromLongImmediate<Sub_xxxx, alu_sub>(_d, _op); }
	void op_Subl(DSP& _d, const TWord _op) { alu_subl(_d, field<Subl, Field_d>(_op)); }
	void op_Subr(DSP& _d, const TWord _op) { alu_subr(_d, field<Subr, Field_d>(_op)); }

	// ---- with the carry: D +- S +- C, S the 48-bit X or Y; the conventions of ADD and SUB (V clear)

	void op_Adc(DSP& _d, const TWord _op)
	{
		const uint32_t ab = field<Adc, Field_d>(_op);
		const uint64_t s = accFrom48(field<Adc, Field_J>(_op) ? regY(_d) : regX(_d));
		uint64_t& d = regAcc(_d, ab);
		// The old C is added before setCarryResult replaces it, which lets additions be chained
		// over several words. D = 0xffffffffffffff, S = 0 and C set give 0 with C set again.
		const uint64_t sum = (d & Mask56) + s + (testSR(_d, SR_C) ? 1 : 0);
		const uint64_t r = sum & Mask56;
		d = r;
		setCarryResult(_d, ab, r, sum > CarryLimit);
	}

	void op_Sbc(DSP& _d, const TWord _op)
	{
		const uint32_t ab = field<Sbc, Field_d>(_op);
		const uint64_t s = accFrom48(field<Sbc, Field_J>(_op) ? regY(_d) : regX(_d));
		uint64_t& d = regAcc(_d, ab);
		// The incoming C counts as a borrow: D = 0, S = 0 and C set give 0xffffffffffffff, and C
		// stays set for the next word.
		const uint64_t diff = (d & Mask56) - s - (testSR(_d, SR_C) ? 1 : 0);
		const uint64_t r = diff & Mask56;
		d = r;
		setCarryResult(_d, ab, r, diff > CarryLimit);
	}

	void op_Cmp_S1S2(DSP& _d, const TWord _op) { aluFromJJJ<Cmp_S1S2, alu_cmp>(_d, _op); }
	void op_Cmp_xxS2(DSP& _d, const TWord _op) { aluFromShortImmediate<Cmp_xxS2, alu_cmp>(_d, _op); }
	void op_Cmp_xxxxS2(DSP& _d, const TWord _op) { aluFromLongImmediate<Cmp_xxxxS2, alu_cmp>(_d, _op); }

	void op_Cmpm_S1S2(DSP& _d, const TWord _op)
	{
		const uint32_t ab = field<Cmpm_S1S2, Field_d>(_op);
		const int64_t s1 = signExtend56(decode_JJJ_read(_d, field<Cmpm_S1S2, Field_JJJ>(_op), ab));
		const int64_t s2 = signExtend56(regAcc(_d, ab));
		// Compares magnitudes and stores no result. Both lie between 0 and 2^55, so a negative
		// difference, once cast to unsigned, is above CarryLimit: S2 = 2 and S1 = -5 give -3 and
		// set C.
		const int64_t diff = (s2 < 0 ? -s2 : s2) - (s1 < 0 ? -s1 : s1);
		setCarryResult(_d, ab, mask56(diff), static_cast<uint64_t>(diff) > CarryLimit);
	}

	void op_Cmpu_S1S2(DSP& _d, const TWord _op)
	{
		// unsigned, on bits 47..0: a data register stands in bits 47..24; C is the borrow, Z from the
		// 48 bits, N and V clear, E and U stay
		constexpr uint64_t Mask48 = 0xffffffffffffull;
		// N is written directly below while E and U are meant to stay, so all three have to be up
		// to date first.
		updateDirtyCCR(_d);
		const uint32_t ab = field<Cmpu_S1S2, Field_d>(_op);
		const uint32_t ggg = field<Cmpu_S1S2, Field_ggg>(_op);
		const uint64_t s2 = regAcc(_d, ab) & Mask48;
		// Code 0 is the other accumulator and 4 to 7 are the four data registers, so 5 reads JJ
		// code 1. Codes 1 to 3 name no source and yield BadWord.
		const uint64_t s1 = ggg == 0 ? regAcc(_d, ab ^ 1) & Mask48 : uint64_t(ggg >= 4 ? decode_JJ_read(_d, ggg - 4) : BadWord) << 24;
		setFlag(_d, SR_C, s2 < s1);
		setFlag(_d, SR_Z, s2 == s1);
		setFlag(_d, SR_N, false);
		setFlag(_d, SR_V, false);
	}

	void op_Dec(DSP& _d, const TWord _op) { alu_incdec(_d, field<Dec, Field_d>(_op), -1); }
	void op_Inc(DSP& _d, const TWord _op) { alu_incdec(_d, field<Inc, Field_d>(_op), 1); }

	void op_Max(DSP& _d, TWord)
	{
		// Keeps B and sets C if A is smaller. Otherwise, equality included, B takes A and C is
		// cleared; the other condition codes are not written.
		if (signExtend56(regA(_d)) < signExtend56(regB(_d)))
		{
			setFlag(_d, SR_C, true);
			return;
		}
		regB(_d) = regA(_d);
		setFlag(_d, SR_C, false);
	}

	void op_Maxm(DSP& _d, TWord)
	{
		const int64_t a = signExtend56(regA(_d));
		const int64_t b = signExtend56(regB(_d));
		// Magnitudes decide, but the signed value is what gets copied: with A = -5 and B = 5 they
		// tie, so B becomes -5 and C is clear.
		if ((a < 0 ? -a : a) < (b < 0 ? -b : b))
		{
			setFlag(_d, SR_C, true);
			return;
		}
		regB(_d) = regA(_d);
		setFlag(_d, SR_C, false);
	}

	void op_Neg(DSP& _d, const TWord _op) { alu_neg(_d, field<Neg, Field_d>(_op)); }

	void op_Tfr(DSP& _d, const TWord _op)
	{
		const uint32_t ab = field<Tfr, Field_d>(_op);
		// A plain copy that writes no condition codes.
		regAcc(_d, ab) = decode_JJJ_read(_d, field<Tfr, Field_JJJ>(_op), ab) & Mask56;
	}

	void op_Tst(DSP& _d, const TWord _op) { alu_tst(_d, field<Tst, Field_d>(_op)); }
	void op_Clr(DSP& _d, const TWord _op) { alu_clr(_d, field<Clr, Field_d>(_op)); }

	// ---- logic operations on D1

	void op_And_SD(DSP& _d, const TWord _op) { alu_and(_d, field<And_SD, Field_d>(_op), decode_JJ_read(_d, field<And_SD, Field_JJ>(_op))); }
	void op_Eor_xx(DSP& _d, const TWord _op) { alu_eor(_d, field<Eor_xx, Field_d>(_op), field<Eor_xx, Field_iiiiii>(_op)); }
	void op_Eor_xxxx(DSP& _d, const TWord _op) { alu_eor(_d, field<Eor_xxxx, Field_d>(_op), fetchExtensionWord(_d)); }
	// Unlike the immediates of ADD, this one is used as a plain D1 word with zeros above its six
	// bits. D1 = 0x123456 and #$3f leave 0x000016.
	void op_And_xx(DSP& _d, const TWord _op) { alu_and(_d, field<And_xx, Field_d>(_op), field<And_xx, Field_iiiiii>(_op)); }
	void op_And_xxxx(DSP& _d, const TWord _op) { alu_and(_d, field<And_xxxx, Field_d>(_op), fetchExtensionWord(_d)); }
	void op_Eor_SD(DSP& _d, const TWord _op) { alu_eor(_d, field<Eor_SD, Field_d>(_op), decode_JJ_read(_d, field<Eor_SD, Field_JJ>(_op))); }
	void op_Or_SD(DSP& _d, const TWord _op) { alu_or(_d, field<Or_SD, Field_d>(_op), decode_JJ_read(_d, field<Or_SD, Field_JJ>(_op))); }
	void op_Or_xx(DSP& _d, const TWord _op) { alu_or(_d, field<Or_xx, Field_d>(_op), field<Or_xx, Field_iiiiii>(_op)); }
	void op_Or_xxxx(DSP& _d, const TWord _op) { alu_or(_d, field<Or_xxxx, Field_d>(_op), fetchExtensionWord(_d)); }
	// Inverting sets bits 31 to 24 of the host word as well; the mask in alu_logic removes them,
	// so D1 = 0 becomes 0xffffff with N set.
	void op_Not(DSP& _d, const TWord _op) { alu_logic(_d, field<Not, Field_d>(_op), [](const TWord _v) { return ~_v; }); }

	void op_Andi(DSP& _d, const TWord _op)
	{
		const uint32_t ee = field<Andi, Field_EE>(_op);
		// The same EE code selects the source and the target, so the register is read, masked with
		// the eight immediate bits and written back.
		decode_EE_write(_d, ee, decode_EE_read(_d, ee) & field<Andi, Field_iiiiiiii>(_op));
	}

	void op_Ori(DSP& _d, const TWord _op)
	{
		const uint32_t ee = field<Ori, Field_EE>(_op);
		decode_EE_write(_d, ee, decode_EE_read(_d, ee) | field<Ori, Field_iiiiiiii>(_op));
	}

	// ---- shifts and rotation

	void op_Asl_D(DSP& _d, const TWord _op) { shiftByOne<Asl_D, alu_asl>(_d, _op); }
	void op_Asl_ii(DSP& _d, const TWord _op) { shiftByImmediate<Asl_ii, alu_asl>(_d, _op); }
	void op_Asl_S1S2D(DSP& _d, const TWord _op) { shiftByRegister<Asl_S1S2D, alu_asl>(_d, _op); }

	void op_Asr_D(DSP& _d, const TWord _op) { shiftByOne<Asr_D, alu_asr>(_d, _op); }
	void op_Asr_ii(DSP& _d, const TWord _op) { shiftByImmediate<Asr_ii, alu_asr>(_d, _op); }
	void op_Asr_S1S2D(DSP& _d, const TWord _op) { shiftByRegister<Asr_S1S2D, alu_asr>(_d, _op); }

	void op_Lsl_D(DSP& _d, const TWord _op) { shiftD1ByOne<Lsl_D, alu_lsl>(_d, _op); }
	void op_Lsl_ii(DSP& _d, const TWord _op) { shiftD1ByImmediate<Lsl_ii, alu_lsl>(_d, _op); }
	void op_Lsl_SD(DSP& _d, const TWord _op) { shiftD1ByRegister<Lsl_SD, alu_lsl>(_d, _op); }
	void op_Lsr_D(DSP& _d, const TWord _op) { shiftD1ByOne<Lsr_D, alu_lsr>(_d, _op); }
	void op_Lsr_ii(DSP& _d, const TWord _op) { shiftD1ByImmediate<Lsr_ii, alu_lsr>(_d, _op); }
	void op_Lsr_SD(DSP& _d, const TWord _op) { shiftD1ByRegister<Lsr_SD, alu_lsr>(_d, _op); }

	void op_Rol(DSP& _d, const TWord _op) { alu_rol(_d, field<Rol, Field_d>(_op)); }

	void op_Ror(DSP& _d, const TWord _op)
	{
		updateDirtyCCR(_d);
		uint64_t& d = regAcc(_d, field<Ror, Field_d>(_op));
		const TWord d1 = acc1(d);
		// C enters at bit 23 and has to be read before bit 0 replaces it: D1 = 1 with C set gives
		// 0x800000 with C set.
		const TWord r = (d1 >> 1) | (testSR(_d, SR_C) ? 0x800000 : 0);
		setFlag(_d, SR_C, bit(d1, 0));
		setHighResult(_d, d, r);
	}

	// One step of normalisation, on the condition codes the previous instruction left: left (Rn - 1)
	// while D is unnormalised and not zero, right (Rn + 1) while it has an integer part. C stays.
	void op_Norm(DSP& _d, const TWord _op)
	{
		// The choice below depends on E and U, so a pending update has to be settled before SR is
		// read.
		updateDirtyCCR(_d);
		const uint32_t ab = field<Norm, Field_d>(_op);
		TWord& rn = regR(_d, field<Norm, Field_RRR>(_op));
		// A copy, because the shifts change SR; the saved C is put back at the end.
		const TWord sr = regSRraw(_d);
		const bool c = (sr & SR_C) != 0;
		if (!(sr & SR_E) && (sr & SR_U) && !(sr & SR_Z))
		{
			alu_asl(_d, ab, ab, 1);
			// Rn wraps within 24 bits, so 0 becomes 0xffffff.
			rn = (rn - 1) & 0xffffff;
		}
		else if (sr & SR_E)
		{
			alu_asr(_d, ab, ab, 1);
			rn = (rn + 1) & 0xffffff;
		}
		else
		{
			// Already normalised or zero: neither D nor Rn changes.
			return;
		}
		setFlag(_d, SR_C, c);
	}

	void op_Normf(DSP& _d, const TWord _op)
	{
		// a signed count: right for zero and positive counts, left by the negated count otherwise;
		// counts beyond 63 shift as far as 63 does
		const TWord count = decode_sss_read(_d, field<Normf, Field_sss>(_op)) & 0xffffff;
		const uint32_t ab = field<Normf, Field_D>(_op);
		// Bit 23 is the sign: 0xfffffe stands for -2 and shifts left by 2. The limit of 63 is
		// needed because the shift functions keep only six bits of the count, which would turn 64
		// into 0.
		if (count & 0x800000)
			alu_asl(_d, ab, ab, std::min<TWord>((0x1000000 - count) & 0xffffff, 63));
		else
			alu_asr(_d, ab, ab, std::min<TWord>(count, 63));
	}

	void op_Clb(DSP& _d, const TWord _op)
	{
		// 9 minus the leading equal bits of the 56-bit value (0 for 0), as a 24-bit word into D1
		updateDirtyCCR(_d);
		const uint64_t s = regAcc(_d, field<Clb, Field_S>(_op)) & Mask56;
		int32_t count = 0;
		if (s)
		{
			// Puts bit 55 at the host's sign bit. Inverting a negative value turns its leading
			// ones into zeros, so one count of leading zeros serves both signs.
			uint64_t v = s << 8;
			if (static_cast<int64_t>(v) < 0)
				v = ~v;
			// The position of the first bit that differs from the sign, relative to bit 46 of the
			// accumulator. A source of 1 lands at bit 8 and gives 8 - 54 = -46, stored as
			// 0xffffd2. op_Normf reads that as a left shift by 46, which brings the bit to
			// position 46.
			count = (63 - __builtin_clzll(v | 0xff)) - 54;
		}
		const TWord r = static_cast<TWord>(count) & 0xffffff;
		regAcc(_d, field<Clb, Field_D>(_op)) = accFrom24(r);
		// These flags are written directly and belong to the 24-bit count, not to the source.
		setFlag(_d, SR_N, bit(r, 23));
		setFlag(_d, SR_Z, r == 0);
		setFlag(_d, SR_V, false);
	}

	void op_Merge(DSP& _d, const TWord _op)
	{
		// S bits 11..0 over D1's low twelve bits
		const TWord s = decode_sss_read(_d, field<Merge, Field_SSS>(_op));
		// With s = 0xabc and D1 = 0x123456 the result is 0xabc456.
		alu_logic(_d, field<Merge, Field_D>(_op), [s](const TWord _v) { return ((s & 0xfff) << 12) | (_v & 0xfff); });
	}

	// ---- bit fields

	void op_Extractu_S1S2(DSP& _d, const TWord _op)
	{
		const TWord control = decode_sss_read(_d, field<Extractu_S1S2, Field_SSS>(_op));
		// The source accumulator is passed by value, so it may also be the destination.
		alu_extractu(_d, field<Extractu_S1S2, Field_D>(_op), regAcc(_d, field<Extractu_S1S2, Field_s>(_op)), control);
	}
	void op_Extractu_CO(DSP& _d, const TWord _op)
	{
		// The constant form keeps width and offset in the second instruction word, laid out as in
		// the register form.
		const TWord control = fetchExtensionWord(_d);
		alu_extractu(_d, field<Extractu_CO, Field_D>(_op), regAcc(_d, field<Extractu_CO, Field_s>(_op)), control);
	}
	void op_Extract_S1S2(DSP& _d, const TWord _op)
	{
		const TWord control = decode_sss_read(_d, field<Extract_S1S2, Field_SSS>(_op));
		alu_extract(_d, field<Extract_S1S2, Field_D>(_op), regAcc(_d, field<Extract_S1S2, Field_s>(_op)), control);
	}
	void op_Extract_CO(DSP& _d, const TWord _op)
	{
		const TWord control = fetchExtensionWord(_d);
		alu_extract(_d, field<Extract_CO, Field_D>(_op), regAcc(_d, field<Extract_CO, Field_s>(_op)), control);
	}
	void op_Insert_S1S2(DSP& _d, const TWord _op)
	{
		const TWord value = decode_qqq_read(_d, field<Insert_S1S2, Field_qqq>(_op));
		const TWord control = decode_sss_read(_d, field<Insert_S1S2, Field_SSS>(_op));
		// Value and control have both been read before D is written, so the result stays right
		// even if one of them names a part of D.
		alu_insert(_d, field<Insert_S1S2, Field_D>(_op), value, control);
	}
	void op_Insert_CO(DSP& _d, const TWord _op)
	{
		const TWord value = decode_qqq_read(_d, field<Insert_CO, Field_qqq>(_op));
		const TWord control = fetchExtensionWord(_d);
		alu_insert(_d, field<Insert_CO, Field_D>(_op), value, control);
	}
}
