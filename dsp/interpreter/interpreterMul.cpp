// Multiplier handlers: MPY, MAC, MPYR, MACR and their immediate and signed/unsigned forms, DMAC, MPYI,
// the division step DIV and rounding.

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterAlu.h"
#include "dsp/interpreter/interpreterOps.h"

namespace dsp56k
{
	using namespace interp;

	namespace interp
	{
		inline int64_t operand(const TWord _v, const bool _signed)
		{
			return _signed ? int64_t(signExtend24(_v & 0xffffff)) : int64_t(_v & 0xffffff);
		}

		// Stores a multiplier result (_wide: before it is reduced to 56 bits) with Z, V, L from V and the
		// lazy E, U, N. V is cleared outside saturation mode; under it V is what compiled code makes of
		// the result: set when it does not fit in 56 bits (and L with it), V and L left alone when
		// _reportsOverflow is false (a product of two unsigned factors). Saturation arithmetic itself
		// is not emulated.
		void multiplyResult(DSP& _d, const uint32_t _ab, const int64_t _wide, const bool _reportsOverflow)
		{
			const uint64_t r = mask56(_wide);
			regAcc(_d, _ab) = r;
			setFlag(_d, SR_Z, r == 0);
			if (!testSR(_d, SR_SM))
			{
				setFlag(_d, SR_V, false);
			}
			else if (_reportsOverflow)
			{
				// L follows a V that is computed, not one that is kept
				setFlag(_d, SR_V, signExtend56(r) != _wide);
				if (testSR(_d, SR_V))
					regSRraw(_d) |= SR_L;
			}
			markLazy(_d, _ab, r);
		}

		// The rounding step on a 64-bit accumulator value
		static int64_t rounded(DSP& _d, const int64_t _wide)
		{
			uint64_t rc = 0x800000;
			if (testSR(_d, SR_S1))
				rc = 0x400000;
			else if (testSR(_d, SR_S0))
				rc = 0x1000000;

			uint64_t v = static_cast<uint64_t>(_wide) + rc;
			const uint64_t below = (rc << 1) - 1;
			// convergent rounding: a tie rounds to even
			if (!testSR(_d, SR_RM) && (v & below) == 0)
				v &= ~(rc << 1);
			v &= ~below;
			return static_cast<int64_t>(v);
		}

		void storeProduct(DSP& _d, const uint32_t _ab, const int64_t _base, const int64_t _product, const bool _negate)
		{
			multiplyResult(_d, _ab, _negate ? _base - _product : _base + _product, true);
		}

		void alu_mac(DSP& _d, const uint32_t _ab, const TWord _s1, const TWord _s2, const bool _negate, const bool _accumulate, const bool _s1Signed, const bool _s2Signed, const bool _round)
		{
			const int64_t product = operand(_s1, _s1Signed) * operand(_s2, _s2Signed) * 2;
			const int64_t base = _accumulate ? signExtend56(regAcc(_d, _ab)) : 0;
			const int64_t wide = _negate ? base - product : base + product;
			multiplyResult(_d, _ab, _round ? rounded(_d, wide) : wide, _s1Signed || _s2Signed);
		}

		void alu_rnd(DSP& _d, const uint32_t _ab)
		{
			multiplyResult(_d, _ab, rounded(_d, signExtend56(regAcc(_d, _ab))), true);
		}

		// The parallel MPY/MPYR/MAC/MACR family: the low two bits of the ALU byte select the operation
		template<Instruction I> void alu_multiply(DSP& _d, const TWord _op)
		{
			static constexpr uint8_t pairs[8][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0, 3}, {1, 0}, {2, 1}, {3, 2}};	// x0 y0 x1 y1
			const uint32_t qqq = field<I, Field_QQQ>(_op);
			const TWord regs[4] = {x0(_d), y0(_d), x1(_d), y1(_d)};
			const uint32_t ab = field<I, Field_d>(_op);
			alu_mac(_d, ab, regs[pairs[qqq][0]], regs[pairs[qqq][1]], field<I, Field_k>(_op) != 0, (_op & 2) != 0, true, true, (_op & 1) != 0);
		}

		// QQ of the #n forms: y1, x0, y0, x1
		inline TWord decode_QQ_read(DSP& _d, const uint32_t _qq)
		{
			switch (_qq & 3)
			{
			case 0: return y1(_d);
			case 1: return x0(_d);
			case 2: return y0(_d);
			default: return x1(_d);
			}
		}

		template<Instruction I> TWord shiftConstant(const TWord _op) { return 0x800000u >> field<I, Field_sssss>(_op); }
	}

	void op_Mpy_S1S2(DSP& _d, const TWord _op) { alu_multiply<Mpy_S1S2>(_d, _op); }
	void op_Mpyr_S1S2(DSP& _d, const TWord _op) { alu_multiply<Mpyr_S1S2>(_d, _op); }
	void op_Mac_S1S2(DSP& _d, const TWord _op) { alu_multiply<Mac_S1S2>(_d, _op); }
	void op_Macr_S1S2(DSP& _d, const TWord _op) { alu_multiply<Macr_S1S2>(_d, _op); }

	void op_Mpy_Sn(DSP& _d, const TWord _op)
	{
		const TWord s = decode_QQ_read(_d, field<Mpy_Sn, Field_QQ>(_op));
		alu_mac(_d, field<Mpy_Sn, Field_d>(_op), s, shiftConstant<Mpy_Sn>(_op), field<Mpy_Sn, Field_k>(_op) != 0, false, true, true);
	}

	void op_Mac_Sn(DSP& _d, const TWord _op)
	{
		const TWord s = decode_QQ_read(_d, field<Mac_Sn, Field_QQ>(_op));
		alu_mac(_d, field<Mac_Sn, Field_d>(_op), s, shiftConstant<Mac_Sn>(_op), field<Mac_Sn, Field_k>(_op) != 0, true, true, false);
	}

	void op_Macr_Sn(DSP& _d, const TWord _op)
	{
		const TWord s = decode_QQ_read(_d, field<Macr_Sn, Field_QQ>(_op));
		const uint32_t ab = field<Macr_Sn, Field_d>(_op);
		alu_mac(_d, ab, s, shiftConstant<Macr_Sn>(_op), field<Macr_Sn, Field_k>(_op) != 0, true, true, false, true);
	}

	void op_Mpysu(DSP& _d, const TWord _op)
	{
		TWord s1, s2;
		decode_QQQQ_read(_d, field<Mpysu, Field_QQQQ>(_op), s1, s2);
		const bool uu = field<Mpysu, Field_s>(_op) != 0;
		alu_mac(_d, field<Mpysu, Field_d>(_op), s1, s2, field<Mpysu, Field_k>(_op) != 0, false, !uu, false);
	}

	void op_Macsu(DSP& _d, const TWord _op)
	{
		TWord s1, s2;
		decode_QQQQ_read(_d, field<Macsu, Field_QQQQ>(_op), s1, s2);
		const bool uu = field<Macsu, Field_s>(_op) != 0;
		alu_mac(_d, field<Macsu, Field_d>(_op), s1, s2, field<Macsu, Field_k>(_op) != 0, true, !uu, false);
	}

	void op_Dmac(DSP& _d, const TWord _op)
	{
		TWord s1, s2;
		decode_QQQQ_read(_d, field<Dmac, Field_QQQQ>(_op), s1, s2);
		bool s1Signed = true, s2Signed = true;
		if (field<Dmac, Field_S>(_op))
			s1Signed = s2Signed = false;
		else if (field<Dmac, Field_s>(_op))
			s2Signed = false;
		const uint32_t ab = field<Dmac, Field_d>(_op);
		const int64_t product = operand(s1, s1Signed) * operand(s2, s2Signed) * 2;
		storeProduct(_d, ab, signExtend56(regAcc(_d, ab)) >> 24, product, field<Dmac, Field_k>(_op) != 0);
	}

	namespace
	{
		// MPYI, MPYRI, MACI, MACRI: the extension word as the second signed factor
		template<Instruction I, bool Accumulate, bool Round> void multiplyImmediate(DSP& _d, const TWord _op)
		{
			const TWord imm = fetchExtensionWord(_d);
			const TWord s = decode_qq_read(_d, field<I, Field_qq>(_op));
			const uint32_t ab = field<I, Field_d>(_op);
			alu_mac(_d, ab, s, imm, field<I, Field_k>(_op) != 0, Accumulate, true, true, Round);
		}
	}

	void op_Mpyi(DSP& _d, const TWord _op) { multiplyImmediate<Mpyi, false, false>(_d, _op); }
	void op_Mpyri(DSP& _d, const TWord _op) { multiplyImmediate<Mpyri, false, true>(_d, _op); }
	void op_Maci_xxxx(DSP& _d, const TWord _op) { multiplyImmediate<Maci_xxxx, true, false>(_d, _op); }
	void op_Macri_xxxx(DSP& _d, const TWord _op) { multiplyImmediate<Macri_xxxx, true, true>(_d, _op); }

	void op_Mpyr_Sn(DSP& _d, const TWord _op)
	{
		// 2^(23-n) is a positive factor, as for MAC and MACR S,#n
		const TWord s = decode_QQ_read(_d, field<Mpyr_Sn, Field_QQ>(_op));
		const uint32_t ab = field<Mpyr_Sn, Field_d>(_op);
		alu_mac(_d, ab, s, shiftConstant<Mpyr_Sn>(_op), field<Mpyr_Sn, Field_k>(_op) != 0, false, true, false, true);
	}

	void op_Rnd(DSP& _d, const TWord _op) { alu_rnd(_d, field<Rnd, Field_d>(_op)); }

	void op_Div(DSP& _d, const TWord _op)
	{
		const TWord s = decode_JJ_read(_d, field<Div, Field_JJ>(_op));
		const uint32_t ab = field<Div, Field_d>(_op);
		uint64_t& d = regAcc(_d, ab);

		const bool oldSign = bit(d, 55);
		const uint64_t shifted = ((d << 1) | (testSR(_d, SR_C) ? 1 : 0)) & Mask56;
		const uint64_t divisor = accFrom24(s);
		const uint64_t sum = (bit(s, 23) == oldSign ? shifted - divisor : shifted + divisor) & Mask56;
		const uint64_t r = (sum & (Mask56 & ~0xffffffULL)) | (shifted & 0xffffff);
		d = r;

		setFlag(_d, SR_C, !bit(r, 55));
		const bool v = bit(shifted, 55) != oldSign;
		setFlag(_d, SR_V, v);
		if (v)
			regSRraw(_d) |= SR_L;
	}
}
