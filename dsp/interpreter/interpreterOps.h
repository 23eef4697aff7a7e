#pragma once

// Operand access shared by all interpreter handlers: register codes, the data shifter and limiter,
// effective addresses with their address-register updates, memory operands, condition codes and the
// system stack. Everything works on the DSP's registers through interpreterAccess.h.

#include <cstdint>

#include "dsp/core/opcodeFields.h"
#include "dsp/interpreter/interpreterAccess.h"

namespace dsp56k::interp
{
	constexpr TWord BadWord = 0xbadbad;
	constexpr uint64_t BadLong = 0xdbadbadbadbadbULL;
	constexpr uint64_t Mask56 = 0x00ffffffffffffffULL;
	constexpr uint64_t Mask48 = 0x0000ffffffffffffULL;

	// Lazy condition codes: E, U, N from the last result
	constexpr uint32_t LazyEUN = 0x38;
	constexpr uint32_t LazyAbsNeg = 0xb8;

	// ---- integer helpers

	constexpr int64_t signExtend56(const uint64_t _v) { return static_cast<int64_t>(_v << 8) >> 8; }
	constexpr int64_t signExtend48(const uint64_t _v) { return static_cast<int64_t>(_v << 16) >> 16; }
	constexpr int32_t signExtend24(const TWord _v) { return static_cast<int32_t>(_v << 8) >> 8; }
	template<uint32_t Bits> constexpr int32_t signExtend(const TWord _v)
	{
		static_assert(Bits > 0 && Bits < 32);
		return static_cast<int32_t>(_v << (32 - Bits)) >> (32 - Bits);
	}
	constexpr uint64_t mask56(const int64_t _v) { return static_cast<uint64_t>(_v) & Mask56; }
	constexpr bool bit(const uint64_t _v, const uint32_t _b) { return _b < 64 && ((_v >> _b) & 1) != 0; }

	// A 24-bit value written to a whole accumulator: sign-extended into bits 24..55, bits 0..23 cleared
	constexpr uint64_t accFrom24(const TWord _v) { return mask56(static_cast<int64_t>(signExtend24(_v & 0xffffff)) * (int64_t(1) << 24)); }
	// A 48-bit pair written to an accumulator: sign-extended from bit 47
	constexpr uint64_t accFrom48(const uint64_t _v) { return mask56(signExtend48(_v)); }

	constexpr TWord reverse24(TWord _v)
	{
		TWord r = 0;
		for (uint32_t i = 0; i < 24; ++i)
		{
			r = (r << 1) | (_v & 1);
			_v >>= 1;
		}
		return r;
	}

	// ---- register parts

	inline TWord x0(DSP& _d) { return static_cast<TWord>(regX(_d) & 0xffffff); }
	inline TWord x1(DSP& _d) { return static_cast<TWord>((regX(_d) >> 24) & 0xffffff); }
	inline TWord y0(DSP& _d) { return static_cast<TWord>(regY(_d) & 0xffffff); }
	inline TWord y1(DSP& _d) { return static_cast<TWord>((regY(_d) >> 24) & 0xffffff); }

	inline void setLow(uint64_t& _r, const TWord _v) { _r = (_r & ~0xffffffULL) | (_v & 0xffffff); }
	inline void setHigh(uint64_t& _r, const TWord _v) { _r = (_r & ~(0xffffffULL << 24)) | (uint64_t(_v & 0xffffff) << 24); }
	inline void setTop8(uint64_t& _r, const TWord _v) { _r = (_r & ~(0xffULL << 48)) | (uint64_t(_v & 0xff) << 48); }

	inline TWord acc0(const uint64_t _r) { return static_cast<TWord>(_r & 0xffffff); }
	inline TWord acc1(const uint64_t _r) { return static_cast<TWord>((_r >> 24) & 0xffffff); }
	inline TWord acc2(const uint64_t _r) { return static_cast<TWord>((_r >> 48) & 0xff); }

	// ---- SR and the lazy condition codes

	inline TWord readSR(DSP& _d)
	{
		updateDirtyCCR(_d);
		return regSRraw(_d);
	}
	inline void writeSR(DSP& _d, const TWord _v)
	{
		ccrDirty(_d) = 0;
		regSRraw(_d) = _v & 0xffffff;
	}
	inline void setFlag(DSP& _d, const uint32_t _bit, const bool _set)
	{
		if (_set)
			regSRraw(_d) |= _bit;
		else
			regSRraw(_d) &= ~_bit;
	}
	inline bool testSR(DSP& _d, const uint32_t _bit) { return (regSRraw(_d) & _bit) != 0; }
	inline void markLazy(DSP& _d, const uint32_t _ab, const uint64_t _result, const uint32_t _bits = LazyEUN)
	{
		ccrDirty(_d) |= _bits;
		setCcrLastResult(_d, _ab, _result);
	}

	// ---- data shifter and limiter

	inline TWord readLimited(DSP& _d, const uint64_t _acc)
	{
		int64_t v = signExtend56(_acc);
		if (testSR(_d, SR_S1))
			v *= 2;
		else if (testSR(_d, SR_S0))
			v >>= 1;
		if (v < -(int64_t(1) << 47))
		{
			regSRraw(_d) |= SR_L;
			return 0x800000;
		}
		if (v > 0x7fffff000000LL)
		{
			regSRraw(_d) |= SR_L;
			return 0x7fffff;
		}
		return static_cast<TWord>((v >> 24) & 0xffffff);
	}
	inline TWord readALimited(DSP& _d) { return readLimited(_d, regA(_d)); }
	inline TWord readBLimited(DSP& _d) { return readLimited(_d, regB(_d)); }
	inline TWord readAccLimited(DSP& _d, const uint32_t _ab) { return readLimited(_d, regAcc(_d, _ab)); }

	// ---- system stack

	inline void pushStack(DSP& _d, const uint64_t _entry)
	{
		++regSP(_d);
		++regSC(_d);
		regSS(_d, regSP(_d)) = _entry;
	}
	inline void popStack(DSP& _d)
	{
		--regSP(_d);
		--regSC(_d);
	}
	inline TWord ssh(DSP& _d) { return static_cast<TWord>((regSS(_d, regSP(_d)) >> 24) & 0xffffff); }
	inline TWord ssl(DSP& _d) { return static_cast<TWord>(regSS(_d, regSP(_d)) & 0xffffff); }

	inline void pushPCSR(DSP& _d)
	{
		const TWord sr = readSR(_d);
		pushStack(_d, (uint64_t(regPC(_d) & 0xffffff) << 24) | sr);
	}
	inline void popPCSR(DSP& _d)
	{
		writeSR(_d, ssl(_d));
		regPC(_d) = ssh(_d);
		popStack(_d);
	}
	inline void popPC(DSP& _d)
	{
		regPC(_d) = ssh(_d);
		popStack(_d);
	}

	// ---- register codes

	// The 6-bit DDDDDD/dddddd code
	TWord decode_dddddd_read(DSP& _d, uint32_t _code);
	void decode_dddddd_write(DSP& _d, uint32_t _code, TWord _value);

	// The 5-bit ddddd code: codes 4..31 of the 6-bit table, 0..3 read 0xBADBAD and ignore writes
	inline TWord decode_ddddd_read(DSP& _d, const uint32_t _code)
	{
		return (_code & 0x1f) < 4 ? BadWord : decode_dddddd_read(_d, _code & 0x1f);
	}
	inline void decode_ddddd_write(DSP& _d, const uint32_t _code, const TWord _value)
	{
		if ((_code & 0x1f) >= 4)
			decode_dddddd_write(_d, _code & 0x1f, _value);
	}

	// The 5-bit control-register code of MOVE(C): the 6-bit table with bit 5 set, for the codes that exist
	inline bool isControlRegister(const uint32_t _code)
	{
		const uint32_t c = _code & 0x1f;
		return c < 8 || c == 10 || c == 16 || c == 17 || c >= 24;
	}
	inline TWord decode_DDDDD_read(DSP& _d, const uint32_t _code)
	{
		return isControlRegister(_code) ? decode_dddddd_read(_d, (_code & 0x1f) | 0x20) : BadWord;
	}
	inline void decode_DDDDD_write(DSP& _d, const uint32_t _code, const TWord _value)
	{
		if (isControlRegister(_code))
			decode_dddddd_write(_d, (_code & 0x1f) | 0x20, _value);
	}

	void writeImmediate8(DSP& _d, uint32_t _ddddd, TWord _imm8);

	// JJJ: the 56-bit source of ADD, SUB, CMP, TFR, Tcc; _dest is the destination accumulator
	inline uint64_t decode_JJJ_read(DSP& _d, const uint32_t _jjj, const uint32_t _dest)
	{
		switch (_jjj & 7)
		{
		case 0:
		case 1: return regAcc(_d, _dest ^ 1);
		case 2: return accFrom48(regX(_d));
		case 3: return accFrom48(regY(_d));
		case 4: return accFrom24(x0(_d));
		case 5: return accFrom24(y0(_d));
		case 6: return accFrom24(x1(_d));
		case 7: return accFrom24(y1(_d));
		}
		return BadLong;
	}

	// JJ and qq: x0, y0, x1, y1
	inline TWord decode_JJ_read(DSP& _d, const uint32_t _jj)
	{
		switch (_jj & 3)
		{
		case 0: return x0(_d);
		case 1: return y0(_d);
		case 2: return x1(_d);
		default: return y1(_d);
		}
	}
	inline TWord decode_qq_read(DSP& _d, const uint32_t _qq) { return decode_JJ_read(_d, _qq); }

	// sss / SSS: 2 a1, 3 b1, 4 x0, 5 y0, 6 x1, 7 y1
	inline TWord decode_sss_read(DSP& _d, const uint32_t _sss)
	{
		switch (_sss & 7)
		{
		case 2: return acc1(regA(_d));
		case 3: return acc1(regB(_d));
		case 4: return x0(_d);
		case 5: return y0(_d);
		case 6: return x1(_d);
		case 7: return y1(_d);
		default: return BadWord;
		}
	}

	// qqq of INSERT: 2 a0, 3 b0, 4 x0, 5 y0, 6 x1, 7 y1
	inline TWord decode_qqq_read(DSP& _d, const uint32_t _qqq)
	{
		switch (_qqq & 7)
		{
		case 2: return acc0(regA(_d));
		case 3: return acc0(regB(_d));
		case 4: return x0(_d);
		case 5: return y0(_d);
		case 6: return x1(_d);
		case 7: return y1(_d);
		default: return BadWord;
		}
	}

	// QQQQ operand pairs
	inline void decode_QQQQ_read(DSP& _d, const uint32_t _qqqq, TWord& _s1, TWord& _s2)
	{
		switch (_qqqq & 15)
		{
		case 0: _s1 = x0(_d); _s2 = x0(_d); break;
		case 1: _s1 = y0(_d); _s2 = y0(_d); break;
		case 2: _s1 = x1(_d); _s2 = x0(_d); break;
		case 3: _s1 = y1(_d); _s2 = y0(_d); break;
		case 4: _s1 = x0(_d); _s2 = y1(_d); break;
		case 5: _s1 = y0(_d); _s2 = x0(_d); break;
		case 6: _s1 = x1(_d); _s2 = y0(_d); break;
		case 7: _s1 = y1(_d); _s2 = x1(_d); break;
		case 8: _s1 = x1(_d); _s2 = x1(_d); break;
		case 9: _s1 = y1(_d); _s2 = y1(_d); break;
		case 10: _s1 = x0(_d); _s2 = x1(_d); break;
		case 11: _s1 = y0(_d); _s2 = y1(_d); break;
		case 12: _s1 = y1(_d); _s2 = x0(_d); break;
		case 13: _s1 = x0(_d); _s2 = y0(_d); break;
		case 14: _s1 = y0(_d); _s2 = x1(_d); break;
		default: _s1 = x1(_d); _s2 = y1(_d); break;
		}
	}

	// One side of an X:Y move: the low or high half of its register (x or y), A or B
	inline TWord decodeXYSideRead(DSP& _d, const uint64_t& _xy, const uint32_t _sel)
	{
		switch (_sel & 3)
		{
		case 0: return static_cast<TWord>(_xy & 0xffffff);
		case 1: return static_cast<TWord>((_xy >> 24) & 0xffffff);
		case 2: return readALimited(_d);
		default: return readBLimited(_d);
		}
	}
	inline void decodeXYSideWrite(DSP& _d, uint64_t& _xy, const uint32_t _sel, const TWord _v)
	{
		switch (_sel & 3)
		{
		case 0: setLow(_xy, _v); break;
		case 1: setHigh(_xy, _v); break;
		case 2: regA(_d) = accFrom24(_v); break;
		default: regB(_d) = accFrom24(_v); break;
		}
	}

	// ee (X side of X:Y moves): x0, x1, A, B; ff (Y side): y0, y1, A, B
	inline TWord decode_ee_read(DSP& _d, const uint32_t _ee) { return decodeXYSideRead(_d, regX(_d), _ee); }
	inline void decode_ee_write(DSP& _d, const uint32_t _ee, const TWord _v) { decodeXYSideWrite(_d, regX(_d), _ee, _v); }
	inline TWord decode_ff_read(DSP& _d, const uint32_t _ff) { return decodeXYSideRead(_d, regY(_d), _ff); }
	inline void decode_ff_write(DSP& _d, const uint32_t _ff, const TWord _v) { decodeXYSideWrite(_d, regY(_d), _ff, _v); }

	// EE of AND(I)/OR(I): MR, CCR, COM, EOM
	TWord decode_EE_read(DSP& _d, uint32_t _ee);
	void decode_EE_write(DSP& _d, uint32_t _ee, TWord _value);

	// LLL of the L: moves
	void decode_LLL_read(DSP& _d, uint32_t _lll, TWord& _high, TWord& _low);
	void decode_LLL_write(DSP& _d, uint32_t _lll, TWord _high, TWord _low);

	// ---- address generation

	void updateRn(TWord& _rn, TWord _offset, TWord _m, TWord _mask, TWord _modulus, bool _subtract);

	inline void updateRnAdd(TWord& _rn, const TWord _offset, const TWord _m, const TWord _mask, const TWord _modulus)
	{
		updateRn(_rn, _offset, _m, _mask, _modulus, false);
	}
	inline void updateRnSub(TWord& _rn, const TWord _offset, const TWord _m, const TWord _mask, const TWord _modulus)
	{
		updateRn(_rn, _offset, _m, _mask, _modulus, true);
	}

	// Steps a copy (or the register itself) of Rn the way register _i's modifier says
	inline void stepRnAdd(DSP& _d, const uint32_t _i, TWord& _rn, const TWord _offset)
	{
		updateRnAdd(_rn, _offset, regM(_d, _i), modMask(_d, _i), modModulo(_d, _i));
	}
	inline void stepRnSub(DSP& _d, const uint32_t _i, TWord& _rn, const TWord _offset)
	{
		updateRnSub(_rn, _offset, regM(_d, _i), modMask(_d, _i), modModulo(_d, _i));
	}

	// The extension word of the current instruction; counts it and steps PC past it (not inside a fast interrupt)
	inline TWord fetchExtensionWord(DSP& _d)
	{
		countExtensionWord(_d);
		if (processingMode(_d) != 2)
			++regPC(_d);
		return extensionWord(_d) & 0xffffff;
	}

	TWord decode_MMMRRR(DSP& _d, uint32_t _mmm, uint32_t _rrr);
	TWord decode_MMRRR(DSP& _d, uint32_t _mm, uint32_t _rrr);
	TWord calcRnOffset(DSP& _d, uint32_t _rrr, int32_t _displacement);

	inline bool isImmediate(const uint32_t _mmm, const uint32_t _rrr) { return _mmm == 6 && _rrr == 4; }

	// ---- memory operands

	inline bool isIoAddress(DSP& _d, const TWord _addr)
	{
		return testSR(_d, SR_SC) ? _addr >= 0xff80 : _addr >= 0xffff80;
	}

	// Through the DSP, which keeps a peripheral's exception from leaving the handler
	inline TWord readPeriph(DSP& _d, const EMemArea _area, const TWord _addr, const Instruction _inst)
	{
		return _d.memReadPeriph(_area, _addr, _inst) & 0xffffff;
	}
	inline void writePeriph(DSP& _d, const EMemArea _area, const TWord _addr, const TWord _value)
	{
		_d.memWritePeriph(_area, _addr, _value & 0xffffff);
	}
	inline TWord readMem(DSP& _d, const EMemArea _area, const TWord _addr) { return memory(_d).get(_area, _addr) & 0xffffff; }
	inline void writeMem(DSP& _d, const EMemArea _area, const TWord _addr, const TWord _value) { _d.memWrite(_area, _addr, _value & 0xffffff); }

	inline TWord readMemOperand(DSP& _d, const EMemArea _area, const TWord _addr, const Instruction _inst)
	{
		return isIoAddress(_d, _addr) ? readPeriph(_d, _area, _addr, _inst) : readMem(_d, _area, _addr);
	}
	inline void writeMemOperand(DSP& _d, const EMemArea _area, const TWord _addr, const TWord _value)
	{
		if (isIoAddress(_d, _addr))
			writePeriph(_d, _area, _addr, _value);
		else
			writeMem(_d, _area, _addr, _value);
	}

	constexpr EMemArea areaOf(const TWord _s) { return _s ? MemArea_Y : MemArea_X; }
	constexpr TWord ppAddress(const TWord _pp) { return 0xffffc0 + (_pp & 0x3f); }
	constexpr TWord qqAddress(const TWord _qq) { return 0xffff80 + (_qq & 0x3f); }

	// ---- condition codes

	bool decode_cccc(DSP& _d, uint32_t _cccc);

	// ---- field access with the instruction's constant shift and mask

	template<Instruction I, Field F> constexpr TWord field(const TWord _op) { return getFieldValue<I, F>(_op); }
	template<Instruction I, Field F> constexpr bool hasFieldOf() { return getFieldInfo(I, F).len > 0; }
}
