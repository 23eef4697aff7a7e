/*
 * Translates the register, address and condition fields of an instruction word into reads and
 * writes of the DSP state. Handlers pass a code to a read or write decoder, or to an address
 * decoder that works on Rn and leaves the modifier arithmetic to updateRn. Several reads have side
 * effects: ssh pops the stack, a limited 48-bit read may set L, and an address may step Rn or
 * consume the extension word. Callers therefore have to make each such call once, in instruction
 * order.
 */
#include "dsp/interpreter/interpreterOps.h"

namespace dsp56k::interp
{
	TWord decode_dddddd_read(DSP& _d, const uint32_t _code)
	{
		switch (_code & 0x3f)
		{
		// Codes 0..3 read the same registers as 4..7, but decode_dddddd_write ignores them, so the
		// two decoders are not symmetrical here.
		case 0: case 4: return x0(_d);
		case 1: case 5: return x1(_d);
		case 2: case 6: return y0(_d);
		case 3: case 7: return y1(_d);
		case 8: return acc0(regA(_d));
		case 9: return acc0(regB(_d));
		// The eight extension bits are sign-extended to a full word: 0x80 reads as 0xffff80.
		case 10: return static_cast<TWord>(signExtend<8>(acc2(regA(_d)))) & 0xffffff;
		case 11: return static_cast<TWord>(signExtend<8>(acc2(regB(_d)))) & 0xffffff;
		case 12: return acc1(regA(_d));
		case 13: return acc1(regB(_d));
		case 14: return readALimited(_d);
		case 15: return readBLimited(_d);
		case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: return regR(_d, _code) & 0xffffff;
		case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: return regN(_d, _code) & 0xffffff;
		case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: return regM(_d, _code) & 0xffffff;
		case 42: return regEP(_d) & 0xffffff;
		case 48: return regVBA(_d) & 0xffffff;
		case 49: return regSC(_d) & 0x1f;
		case 56: return regSZ(_d) & 0xffffff;
		case 57: return readSR(_d);
		case 58: return regOMR(_d) & 0xffffff;
		case 59: return regSP(_d) & 0xffffff;
		case 60:
			{
				// The value is taken before the pop; afterwards ssh would refer to the entry
				// below.
				const TWord v = ssh(_d);
				popStack(_d);
				return v;
			}
		case 61: return ssl(_d);
		case 62: return regLA(_d) & 0xffffff;
		case 63: return regLC(_d) & 0xffffff;
		default: return BadWord;
		}
	}

	void decode_dddddd_write(DSP& _d, const uint32_t _code, TWord _value)
	{
		_value &= 0xffffff;
		switch (_code & 0x3f)
		{
		case 4: setLow(regX(_d), _value); break;
		case 5: setHigh(regX(_d), _value); break;
		case 6: setLow(regY(_d), _value); break;
		case 7: setHigh(regY(_d), _value); break;
		case 8: setLow(regA(_d), _value); break;
		case 9: setLow(regB(_d), _value); break;
		case 10: setTop8(regA(_d), _value); break;
		case 11: setTop8(regB(_d), _value); break;
		case 12: setHigh(regA(_d), _value); break;
		case 13: setHigh(regB(_d), _value); break;
		// Codes 14 and 15 replace the whole accumulator, whereas 8..13 change one part and keep
		// the rest.
		case 14: regA(_d) = accFrom24(_value); break;
		case 15: regB(_d) = accFrom24(_value); break;
		case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: regR(_d, _code) = _value; break;
		case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: regN(_d, _code) = _value; break;
		case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: setM(_d, _code, _value); break;
		case 42: regEP(_d) = _value; break;
		case 48: regVBA(_d) = _value; break;
		case 49: regSC(_d) = static_cast<uint8_t>(_value & 0x1f); break;
		case 56: regSZ(_d) = _value; break;
		case 57: writeSR(_d, _value); break;
		case 58: regOMR(_d) = _value; break;
		case 59: regSP(_d) = _value; break;
		case 60:
			{
				// Writing ssh is a push: SP moves first, so the value lands in the new top entry,
				// whose low 24 bits are kept. Writing ssl (code 61) fills those bits without
				// moving SP, so a full push writes ssh first, then ssl.
				++regSP(_d);
				++regSC(_d);
				uint64_t& e = regSS(_d, regSP(_d));
				e = (e & 0xffffffULL) | (uint64_t(_value) << 24);
			}
			break;
		case 61:
			{
				uint64_t& e = regSS(_d, regSP(_d));
				e = (e & ~0xffffffULL) | _value;
			}
			break;
		case 62: regLA(_d) = _value; break;
		case 63: regLC(_d) = _value; break;
		default: break;	// codes 0..3 and codes that name no register
		}
	}

	// For the data registers and the full accumulators the byte is a fraction and goes to the top
	// of the word: 0x40 into x0 gives 0x400000. For codes 8..13 and the address registers it is an
	// unsigned integer: 0xff into r0 gives 0x0000ff.
	void writeImmediate8(DSP& _d, const uint32_t _ddddd, TWord _imm8)
	{
		_imm8 &= 0xff;
		switch (_ddddd & 0x1f)
		{
		case 4: setLow(regX(_d), _imm8 << 16); break;
		case 5: setHigh(regX(_d), _imm8 << 16); break;
		case 6: setLow(regY(_d), _imm8 << 16); break;
		case 7: setHigh(regY(_d), _imm8 << 16); break;
		// Multiplying places the signed byte at bit 40 without left-shifting a negative number:
		// 0x80 is -128 and becomes 0xff800000000000.
		case 14: regA(_d) = mask56(static_cast<int64_t>(signExtend<8>(_imm8)) * (int64_t(1) << 40)); break;
		case 15: regB(_d) = mask56(static_cast<int64_t>(signExtend<8>(_imm8)) * (int64_t(1) << 40)); break;
		default:
			// Codes 0..3 are dropped here.
			if ((_ddddd & 0x1f) >= 8)
				decode_dddddd_write(_d, _ddddd & 0x1f, _imm8);
			break;
		}
	}

	TWord decode_EE_read(DSP& _d, const uint32_t _ee)
	{
		switch (_ee & 3)
		{
		// MR is read as a part of SR: pending condition codes are settled under the scaling mode of
		// the operation that left them, before ANDI or ORI can change it
		case 0: return (readSR(_d) >> 8) & 0xff;
		case 1: return readSR(_d) & 0xff;
		case 2: return regOMR(_d) & 0xff;
		default: return (regOMR(_d) >> 8) & 0xff;
		}
	}

	void decode_EE_write(DSP& _d, const uint32_t _ee, TWord _value)
	{
		_value &= 0xff;
		switch (_ee & 3)
		{
		// Replaces the upper byte alone and leaves pending condition codes pending, which is why
		// the read of this code has to settle them first.
		case 0: regSRraw(_d) = (regSRraw(_d) & ~0xff00u) | (_value << 8); break;
		case 1:
			// The written byte defines the condition codes, so flags still pending are discarded;
			// otherwise settling them later would overwrite it.
			ccrDirty(_d) = 0;
			regSRraw(_d) = (regSRraw(_d) & ~0xffu) | _value;
			break;
		case 2: regOMR(_d) = (regOMR(_d) & ~0xffu) | _value; break;
		default: regOMR(_d) = (regOMR(_d) & ~0xff00u) | (_value << 8); break;
		}
	}

	namespace
	{
		// A or B as a 48-bit pair through the data shifter and limiter: saturated, with L set, when
		// the scaled value does not fit 48 bits
		void readLimited48(DSP& _d, const uint64_t _acc, TWord& _high, TWord& _low)
		{
			// S1 doubles and is tested first, S0 halves. Without scaling, 0x00800000000000 exceeds
			// the 48-bit maximum and yields 0x7fffff and 0xffffff; with S0 it is halved, fits, and
			// yields 0x400000 and 0.
			int64_t v = signExtend56(_acc);
			if (testSR(_d, SR_S1))
				v *= 2;
			else if (testSR(_d, SR_S0))
				v >>= 1;
			constexpr int64_t Max = (int64_t(1) << 47) - 1;
			if (v > Max || v < -Max - 1)
			{
				regSRraw(_d) |= SR_L;
				v = v < 0 ? -Max - 1 : Max;
			}
			_high = static_cast<TWord>((v >> 24) & 0xffffff);
			_low = static_cast<TWord>(v & 0xffffff);
		}
	}

	void decode_LLL_read(DSP& _d, const uint32_t _lll, TWord& _high, TWord& _low)
	{
		switch (_lll & 7)
		{
		// Codes 0 and 1 take the lower 48 bits unscaled and unlimited, dropping the top eight; 4
		// and 5 pass the limiter. Codes 6 and 7 combine two separately limited 24-bit values.
		case 0: _high = acc1(regA(_d)); _low = acc0(regA(_d)); break;
		case 1: _high = acc1(regB(_d)); _low = acc0(regB(_d)); break;
		case 4: readLimited48(_d, regA(_d), _high, _low); break;
		case 5: readLimited48(_d, regB(_d), _high, _low); break;
		case 2: _high = x1(_d); _low = x0(_d); break;
		case 3: _high = y1(_d); _low = y0(_d); break;
		case 6: _high = readALimited(_d); _low = readBLimited(_d); break;
		default: _high = readBLimited(_d); _low = readALimited(_d); break;
		}
	}

	void decode_LLL_write(DSP& _d, const uint32_t _lll, TWord _high, TWord _low)
	{
		_high &= 0xffffff;
		_low &= 0xffffff;
		const uint64_t pair = (uint64_t(_high) << 24) | _low;
		switch (_lll & 7)
		{
		// Keeps the top eight bits of the accumulator, while codes 4 and 5 rebuild all 56 bits
		// from the pair.
		case 0: regA(_d) = (regA(_d) & ~Mask48) | pair; break;
		case 1: regB(_d) = (regB(_d) & ~Mask48) | pair; break;
		case 2: regX(_d) = pair; break;
		case 3: regY(_d) = pair; break;
		case 4: regA(_d) = accFrom48(pair); break;
		case 5: regB(_d) = accFrom48(pair); break;
		case 6: regA(_d) = accFrom24(_high); regB(_d) = accFrom24(_low); break;
		default: regB(_d) = accFrom24(_high); regA(_d) = accFrom24(_low); break;
		}
	}

	void updateRn(TWord& _rn, const TWord _offset, const TWord _m, const TWord _mask, const TWord _modulus, const bool _subtract)
	{
		// reverse carry is Mn with low 16 bits 0; a mask of 0 with bit 15 set is a multiple-wrap block of one word
		if (_mask == 0 && (_m & 0xffff) == 0)
		{
			// reverse carry: the carry runs from the most significant bit downwards
			const TWord r = reverse24(_rn & 0xffffff);
			// With an offset of 4, Rn runs 0, 4, 2, 6, 1: bits are mirrored, added normally and
			// mirrored back.
			const TWord o = reverse24(_offset & 0xffffff);
			_rn = reverse24((_subtract ? r - o : r + o) & 0xffffff);
			return;
		}

		if (_modulus == 0xffffffff)
		{
			// multiple wrap-around: only the bits below the block size change
			const TWord low = _subtract ? (_rn & _mask) - _offset : (_rn & _mask) + _offset;
			// Mask 7, Rn 0x17 and offset 1 give 0x10: the block base survives and the low bits
			// wrap.
			_rn = ((_rn & ~_mask) | (low & _mask)) & 0xffffff;
			return;
		}

		const int64_t offset = signExtend24(_offset & 0xffffff);
		const int64_t lower = _rn & ~_mask;
		const int64_t upper = lower + _m;
		// an offset that is a multiple of the block size steps linearly into another block
		const int64_t wrap = (_mask & static_cast<TWord>(offset)) ? _modulus : 0;

		// With _m = 4, modulus 5 and mask 7 the block is 0x10..0x14: Rn 0x13 plus 3 is 0x16, past
		// the upper end, and becomes 0x11.
		int64_t r = _subtract ? int64_t(_rn) - offset : int64_t(_rn) + offset;
		if (r < lower)
			r += wrap;
		if (r > upper)
			r -= wrap;
		_rn = static_cast<TWord>(r) & 0xffffff;
	}

	TWord decode_MMMRRR(DSP& _d, const uint32_t _mmm, const uint32_t _rrr)
	{
		const uint32_t i = _rrr & 7;
		TWord& rn = regR(_d, i);
		switch (_mmm & 7)
		{
		case 0: { const TWord a = rn; stepRnSub(_d, i, rn, regN(_d, i)); return a; }
		case 1: { const TWord a = rn; stepRnAdd(_d, i, rn, regN(_d, i)); return a; }
		case 2: { const TWord a = rn; stepRnSub(_d, i, rn, 1); return a; }
		case 3: { const TWord a = rn; stepRnAdd(_d, i, rn, 1); return a; }
		case 4: return rn;
		// Indexed mode steps a copy, so Rn is unchanged.
		case 5: { TWord a = rn; stepRnAdd(_d, i, a, regN(_d, i)); return a; }
		case 6: return (i == 0 || i == 4) ? fetchExtensionWord(_d) : BadWord;
		default: stepRnSub(_d, i, rn, 1); return rn;
		}
	}

	// The MM codes differ from MMM: 0 leaves Rn alone, where mode 0 of decode_MMMRRR subtracts Nn.
	// The address returned is the one before the step.
	TWord decode_MMRRR(DSP& _d, const uint32_t _mm, const uint32_t _rrr)
	{
		const uint32_t i = _rrr & 7;
		TWord& rn = regR(_d, i);
		const TWord a = rn;
		switch (_mm & 3)
		{
		case 0: break;
		case 1: stepRnAdd(_d, i, rn, regN(_d, i)); break;
		case 2: stepRnSub(_d, i, rn, 1); break;
		default: stepRnAdd(_d, i, rn, 1); break;
		}
		return a;
	}

	TWord calcRnOffset(DSP& _d, const uint32_t _rrr, const int32_t _displacement)
	{
		const uint32_t i = _rrr & 7;
		TWord r = regR(_d, i);
		// Negative displacements are passed as a magnitude to the subtracting step; zero goes that
		// way too, with an offset of 0.
		if (_displacement > 0)
			stepRnAdd(_d, i, r, static_cast<TWord>(_displacement));
		else
			stepRnSub(_d, i, r, static_cast<TWord>(-_displacement) & 0xffffff);
		return r;
	}

	bool decode_cccc(DSP& _d, const uint32_t _cccc)
	{
		// readSR settles pending condition codes first; the raw register could still hold old
		// flags.
		return conditionHolds(readSR(_d), _cccc);
	}
}
