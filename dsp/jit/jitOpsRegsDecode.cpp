// Register access by operand code: DDDDDD, ggggg, ee/ff, EE, JJJ, QQQQ, QQ, qqq, sss and LLL.

#include "dsp/jit/jitOps.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOpsMoveHelpers.h"
#include "dsp/jit/jitEmitContext.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// A register the caller has already chosen is kept, so the result lands there; a temporary
		// of the given type is allocated just when there is none yet.
		void ensureReg(DspValue& _v, const DspValue::Type _type)
		{
			if(!_v.isRegValid())
				_v.temp(_type);
		}
	}

	// Only the low six bits count. Codes 40, 41, 43 to 47 and 50 to 55 match nothing and leave
	// _dst as it came in, so a caller must not rely on it holding a register afterwards.
	void JitOps::decode_dddddd_read(DspValue& _dst, const TWord _code)
	{
		const auto i = _code & 0x3f;

		switch(i)
		{
		// Bit 2 makes no difference below code 8: code 6 reads Y0 just as code 2 does.
		case 0: case 4:	getXY0(_dst, 0, false); return;
		case 1: case 5:	getXY1(_dst, 0, false); return;
		case 2: case 6:	getXY0(_dst, 1, false); return;
		case 3: case 7:	getXY1(_dst, 1, false); return;
		case 8: case 9:		getA0B0(_dst, i & 1); return;
		case 10: case 11:	getA2B2(_dst, i & 1); return;
		case 12: case 13:	getA1B1(_dst, i & 1); return;
		// The whole accumulator is read through the limiter, whereas codes 8 to 13 fetch a single
		// part of it without limiting.
		case 14: case 15:	readAccuLimited(_dst, i & 1); return;
		case 42:	m_dspRegs.getEP(_dst); return;
		case 48:	m_dspRegs.getVBA(_dst); return;
		case 49:	m_dspRegs.getSC(_dst); return;
		case 56:	m_dspRegs.getSZ(_dst); return;
		case 57:	getSR(_dst); return;
		case 58:	m_dspRegs.getOMR(_dst); return;
		case 59:
			// the stored SP may have run below zero; a register never receives more than 24 bits
			m_dspRegs.getSP(_dst);
			m_asm.and_(_dst.r32(), Imm(0xffffff));
			return;
		case 60:	getSSH(_dst); return;
		case 61:	getSSL(_dst); return;
		case 62:	m_dspRegs.getLA(_dst); return;
		case 63:	m_dspRegs.getLC(_dst); return;
		default:
			break;
		}

		// The range start is subtracted to get the register number: code 21 is R5, code 29 is N5
		// and code 35 is M3.
		if(i >= 16 && i < 24)
			m_dspRegs.getR(_dst, i - 16);
		else if(i >= 24 && i < 32)
			m_dspRegs.getN(_dst, i - 24);
		else if(i >= 32 && i < 40)
			m_dspRegs.getM(_dst, i - 32);
		// the remaining codes name no register
	}

	// _src is not const because a short immediate is converted in place, so the caller's value may
	// have changed on return. A code that names no register drops the write without a sign.
	void JitOps::decode_dddddd_write(const TWord _code, DspValue& _src, const bool _alignShortImmediate)
	{
		const auto i = _code & 0x3f;

		// A value that is already 24 bits wide is left alone. The byte 0x12 becomes 0x120000 for
		// code 4 (X0) but 0x000012 for code 16 (R0). The accumulator parts, codes 8 to 13, take it
		// right-aligned too, and codes from 40 up get no conversion here.
		if(_alignShortImmediate && _src.getBitCount() != 24)
		{
			// MOVE #xx,D: the byte goes to bits 16..23 of data registers, right-aligned elsewhere
			if(i < 8 || i == 14 || i == 15)
				_src.to24();
			else if(i < 40)
				_src.retype24();
		}

		switch(i)
		{
		case 0: case 4:	setXY0(0, _src); return;
		case 1: case 5:	setXY1(0, _src); return;
		case 2: case 6:	setXY0(1, _src); return;
		case 3: case 7:	setXY1(1, _src); return;
		case 8: case 9:		setA0B0(i & 1, _src); return;
		case 10: case 11:	setA2B2(i & 1, _src); return;
		case 12: case 13:	setA1B1(i & 1, _src); return;
		case 14: case 15:	writeAccu(i & 1, _src); return;
		case 42:	m_dspRegs.setEP(_src); return;
		case 48:	m_dspRegs.setVBA(_src); return;
		case 49:	m_dspRegs.setSC(_src); return;
		case 56:	m_dspRegs.setSZ(_src); return;
		case 57:	setSR(_src); return;
		case 58:	m_dspRegs.setOMR(_src); return;
		case 59:	m_dspRegs.setSP(_src); return;
		case 60:	setSSH(_src); return;
		case 61:	setSSL(_src); return;
		// The result flag is set while code is being generated, not when it runs: it records that
		// the generated code contains a write to LA, as WriteLC does for LC below.
		case 62:
			m_dspRegs.setLA(_src);
			m_resultFlags |= WriteLA;
			return;
		case 63:
			m_dspRegs.setLC(_src);
			m_resultFlags |= WriteLC;
			return;
		default:
			break;
		}

		// R and N are set directly, but M takes the detour through writeM, which handles a
		// register written with itself.
		if(i >= 16 && i < 24)
			m_dspRegs.setR(i - 16, _src);
		else if(i >= 24 && i < 32)
			m_dspRegs.setN(i - 24, _src);
		else if(i >= 32 && i < 40)
			writeM(i - 32, _src);
	}

	// _n must be 0 to 7, since it is added to DspM0 to find the slot to compare with.
	void JitOps::writeM(const TWord _n, const DspValue& _src)
	{
		// Mn written with itself: setM would take the value for unchanged and leave the derived
		// modulo slots it has bound for writing unset; a copy makes it derive them again
		if(_src.isDspRegister(static_cast<int32_t>(DspM0 + _n)))
		{
			DspValue copy(m_block);
			copy.temp(DspValue::Temp24);
			_src.copyTo(copy);
			m_dspRegs.setM(_n, copy);
			return;
		}
		m_dspRegs.setM(_n, _src);
	}

	// Tries to bind the operand straight to its register slot, which saves a copy. On false
	// nothing has been read or written: _out is just an empty temporary, and the value still has
	// to go through decode_dddddd_read or decode_dddddd_write.
	bool JitOps::decode_dddddd_ref(DspValue& _out, const TWord _code, const JitAccess _access)
	{
		const auto i = _code & 0x3f;
		// The order follows codes 0 to 3, so masking with 3 also folds codes 4 to 7 onto the same
		// halves: code 7 gives Y1.
		static constexpr JitDspRegSlot xy[4] = {DspX0, DspX1, DspY0, DspY1};

		int32_t slot = DspSlotInvalid;

		// In sixteen-bit mode R, N and M get no direct slot and keep to the getters and setters. M
		// is refused for writing in either mode, because setM also has to derive the modulo slots
		// from the new value.
		if(i < 8)
			slot = xy[i & 3];
		else if(i == 14 || i == 15)
			slot = DspA + (i & 1);
		else if(i >= 16 && i < 32 && !m_dspRegs.isSixteenBitActive())
			slot = static_cast<int32_t>(i - 16);	// R0..R7 and N0..N7 are slots 0..15
		else if(i >= 32 && i < 40 && !writes(_access) && !m_dspRegs.isSixteenBitActive())
			slot = DspM0 + static_cast<int32_t>(i - 32);

		if(slot == DspSlotInvalid)
		{
			_out = DspValue(m_block, DspValue::TempSource::CacheTemp);
			return false;
		}

		_out = DspValue(m_block, slot, _access);
		return true;
	}

	// The five-bit code is the upper half of the dddddd table, so adding 32 translates it: 3
	// becomes 35 (M3), 10 becomes 42 (EP) and 30 becomes 62 (LA). Other codes are filtered out
	// here and leave _dst untouched.
	void JitOps::decode_ggggg_read(DspValue& _dst, const TWord _code)
	{
		const auto g = _code & 0x1f;
		switch(g)
		{
		case 10: case 16: case 17: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
			decode_dddddd_read(_dst, g + 32);
			return;
		default:
			if(g < 8)
				decode_dddddd_read(_dst, g + 32);
			return;
		}
	}

	// Same translation as the read. No short-immediate alignment is requested, so _src is passed
	// on as it is; codes 30 and 31 still raise WriteLA and WriteLC through decode_dddddd_write.
	void JitOps::decode_ggggg_write(const TWord _code, DspValue& _src)
	{
		const auto g = _code & 0x1f;
		switch(g)
		{
		case 10: case 16: case 17: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
			decode_dddddd_write(g + 32, _src, false);
			return;
		default:
			if(g < 8)
				decode_dddddd_write(g + 32, _src, false);
			return;
		}
	}

	// ee: X0, X1, A, B; ff: Y0, Y1, A, B
	namespace
	{
		// _y picks the X or Y halves for selectors 0 and 1. Selectors 2 and 3 ignore it and use
		// their low bit as the accumulator index: 2 is A, 3 is B.
		void readHalfOrAccu(JitOps& _ops, DspValue& _dst, const uint32_t _y, const TWord _sel)
		{
			switch(_sel & 3)
			{
			case 0: _ops.getXY0(_dst, _y, false); break;
			case 1: _ops.getXY1(_dst, _y, false); break;
			default: _ops.readAccuLimited(_dst, _sel & 1); break;
			}
		}

		void writeHalfOrAccu(JitOps& _ops, const uint32_t _y, const TWord _sel, const DspValue& _src)
		{
			switch(_sel & 3)
			{
			case 0: _ops.setXY0(_y, _src); break;
			case 1: _ops.setXY1(_y, _src); break;
			default: _ops.writeAccu(_sel & 1, _src); break;
			}
		}

		// A direct reference only to the halves: the accumulators go through the limiter
		bool refHalf(JitOps& _ops, DspValue& _out, const uint32_t _y, const TWord _sel, const JitAccess _access)
		{
			// For an accumulator the caller gets an empty temporary and must use the matching read
			// or write function instead.
			if((_sel & 3) >= 2)
			{
				_out = DspValue(_ops.m_block, DspValue::TempSource::CacheTemp);
				return false;
			}
			const auto slot = _y ? ((_sel & 1) ? DspY1 : DspY0) : ((_sel & 1) ? DspX1 : DspX0);
			_out = DspValue(_ops.m_block, slot, _access);
			return true;
		}
	}

	void JitOps::decode_ee_read(DspValue& _dst, const TWord _ee)
	{
		readHalfOrAccu(*this, _dst, 0, _ee);
	}

	void JitOps::decode_ee_write(const TWord _ee, const DspValue& _src)
	{
		writeHalfOrAccu(*this, 0, _ee, _src);
	}

	bool JitOps::decode_ee_ref(DspValue& _out, const TWord _ee, const JitAccess _access)
	{
		return refHalf(*this, _out, 0, _ee, _access);
	}

	void JitOps::decode_ff_read(DspValue& _dst, const TWord _ff)
	{
		readHalfOrAccu(*this, _dst, 1, _ff);
	}

	void JitOps::decode_ff_write(const TWord _ff, const DspValue& _src)
	{
		writeHalfOrAccu(*this, 1, _ff, _src);
	}

	bool JitOps::decode_ff_ref(DspValue& _out, const TWord _ff, const JitAccess _access)
	{
		return refHalf(*this, _out, 1, _ff, _access);
	}

	// Selects a part of the status or mode register; the four cases cover both bits, so _dst is
	// filled for every code.
	void JitOps::decode_EE_read(DspValue& _dst, const TWord _ee)
	{
		switch(_ee & 3)
		{
		case 0: getMR(_dst); break;
		case 1: getCCR(_dst); break;
		case 2: getCOM(_dst); break;
		case 3: getEOM(_dst); break;
		}
	}

	// The value comes first and the code second here, the reverse of the other decode writes.
	void JitOps::decode_EE_write(const DspValue& _src, const TWord _ee)
	{
		switch(_ee & 3)
		{
		case 0: setMR(_src); break;
		case 1: setCCR(_src); break;
		case 2: setCOM(_src); break;
		case 3: setEOM(_src); break;
		}
	}

	// Produces the operand in a register of its own, which the caller may modify. Codes 0 and 1
	// both mean the accumulator given by _ab; the low bit of the code does not choose between A
	// and B.
	void JitOps::decode_JJJ_read_56(DspValue& _dst, const TWord _jjj, const uint32_t _ab)
	{
		switch(_jjj & 7)
		{
		case 0:
		case 1:
			{
				DspValue acc(m_block, static_cast<int32_t>(DspA + _ab), JitAccess::Read);
				ensureReg(_dst, DspValue::Temp56);
				m_asm.mov(_dst.r64(), acc.r64());
			}
			break;
		// From here on the low bit selects Y over X: 2 and 3 are the full pairs, 4 and 5 the low
		// halves, 6 and 7 the high halves.
		case 2: getXY56(_dst, 0); break;
		case 3: getXY56(_dst, 1); break;
		case 4: getXY0_56(_dst, 0); break;
		case 5: getXY0_56(_dst, 1); break;
		case 6: getXY1_56(_dst, 0); break;
		case 7: getXY1_56(_dst, 1); break;
		}
	}

	// Avoids the copy made by decode_JJJ_read_56 for an accumulator: _out is then the register
	// itself, bound for reading, and must not be modified. For the other codes it is a fresh
	// 56-bit temporary.
	void JitOps::decode_JJJ_read(DspValue& _out, const TWord _jjj, const uint32_t _ab)
	{
		if((_jjj & 7) < 2)
		{
			_out = DspValue(m_block, static_cast<int32_t>(DspA + _ab), JitAccess::Read);
			return;
		}
		_out = DspValue(m_block, DspValue::TempSource::CacheTemp);
		_out.temp(DspValue::Temp56);
		decode_JJJ_read_56(_out, _jjj, _ab);
	}

	namespace
	{
		// {S1, S2}: 0 X0, 1 Y0, 2 X1, 3 Y1
		constexpr uint8_t g_qqqqOperands[16][2] =
		{
			{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0, 3}, {1, 0}, {2, 1}, {3, 2},
			{2, 2}, {3, 3}, {0, 2}, {1, 3}, {3, 0}, {0, 1}, {1, 2}, {2, 3}
		};
	}

	// The two operands are fetched independently, so they may name the same register, as code 0
	// does with X0 twice, and may differ in sign extension.
	void JitOps::decode_QQQQ_read(DspValue& _s1, const bool _signextend1, DspValue& _s2, const bool _signextend2, const TWord _qqqq)
	{
		decode_QQQQ_readOne(_s1, _signextend1, _qqqq, 0);
		decode_QQQQ_readOne(_s2, _signextend2, _qqqq, 1);
	}

	// In a table entry bit 0 selects Y and bit 1 the high half. Code 4 holds {0, 3}: operand 0 is
	// X0, operand 1 is Y1. _operand is not masked and must be 0 or 1.
	void JitOps::decode_QQQQ_readOne(DspValue& _dst, const bool _signextend, const TWord _qqqq, const uint32_t _operand)
	{
		const uint8_t reg = g_qqqqOperands[_qqqq & 15][_operand];
		const uint32_t y = reg & 1;
		if(reg & 2)
			getXY1(_dst, y, _signextend);
		else
			getXY0(_dst, y, _signextend);
	}

	JitDspRegSlot JitOps::decode_QQQQ_slot(const TWord _qqqq, const uint32_t _operand)
	{
		// the halves' slots: X0, X1, Y0, Y1
		const uint8_t reg = g_qqqqOperands[_qqqq & 15][_operand];
		// The two bits trade weight, because the slots run X0, X1, Y0, Y1 while the table counts
		// X0, Y0, X1, Y1. Entry 2 (X1) becomes DspX0 + 1 and entry 1 (Y0) becomes DspX0 + 2.
		return static_cast<JitDspRegSlot>(DspX0 + ((reg & 1) ? 2 : 0) + ((reg & 2) ? 1 : 0));
	}

	void JitOps::decode_QQ_read(DspValue& _dst, const TWord _qq)
	{
		// X0, Y0, X1, Y1
		const auto q = _qq & 3;
		if(q & 2)
			getXY1(_dst, q & 1, false);
		else
			getXY0(_dst, q & 1, false);
	}

	// Same register order as decode_QQ_read, but the value is sign-extended.
	void JitOps::decode_qq_read(DspValue& _dst, const TWord _qq)
	{
		const auto q = _qq & 3;
		if(q & 2)
			getXY1(_dst, q & 1, true);
		else
			getXY0(_dst, q & 1, true);
	}

	void JitOps::decode_QQ2_read(DspValue& _dst, const TWord _qq)
	{
		// Y1, X0, Y0, X1
		switch(_qq & 3)
		{
		case 0: getXY1(_dst, 1, true); break;
		case 1: getXY0(_dst, 0, true); break;
		case 2: getXY0(_dst, 1, true); break;
		case 3: getXY1(_dst, 0, true); break;
		}
	}

	// Codes 0 and 1 leave _dst unchanged.
	void JitOps::decode_qqq_read(DspValue& _dst, const TWord _qqq)
	{
		switch(_qqq & 7)
		{
		case 2: getA0B0(_dst, 0); break;
		case 3: getA0B0(_dst, 1); break;
		case 4: getXY0(_dst, 0, false); break;
		case 5: getXY0(_dst, 1, false); break;
		case 6: getXY1(_dst, 0, false); break;
		case 7: getXY1(_dst, 1, false); break;
		default: break;
		}
	}

	// Differs from decode_qqq_read in codes 2 and 3, which give A1 and B1 instead of A0 and B0.
	// Codes 0 and 1 write nothing; readSss catches them beforehand and loads NoRegisterValue.
	void JitOps::decode_sss_read(DspValue& _dst, const TWord _sss)
	{
		switch(_sss & 7)
		{
		case 2: getA1B1(_dst, 0); break;
		case 3: getA1B1(_dst, 1); break;
		case 4: getXY0(_dst, 0, false); break;
		case 5: getXY0(_dst, 1, false); break;
		case 6: getXY1(_dst, 0, false); break;
		case 7: getXY1(_dst, 1, false); break;
		default: break;
		}
	}

	// Splits a long operand into two 24-bit words. Codes 0 and 1 take A1:A0 or B1:B0 unlimited, 4
	// and 5 limit the accumulator as one 48-bit value, and 6 and 7 limit A and B separately.
	void JitOps::decode_LLL_read(const TWord _lll, DspValue& _hi, DspValue& _lo)
	{
		const auto lll = _lll & 7;

		switch(lll)
		{
		case 0:
		case 1:
			getA1B1(_hi, lll);
			getA0B0(_lo, lll);
			return;
		case 2:
		case 3:
			getXY1(_hi, lll - 2, false);
			getXY0(_lo, lll - 2, false);
			return;
		case 4:
		case 5:
			{
				DspValue acc(m_block, static_cast<int32_t>(DspA + (lll - 4)), JitAccess::Read);
				DspValue pair(m_block, DspValue::TempSource::CacheTemp);
				pair.temp(DspValue::Temp56);
				// Limiting must come before the split so that both words agree: the largest
				// positive value, 0x7fffffffffff, gives 0x7fffff in _hi and 0xffffff in _lo.
				transferSaturation48(pair.get(), acc.get());
				ensureReg(_hi, DspValue::Temp24);
				ensureReg(_lo, DspValue::Temp24);
				// The rotation brings bits 24 to 47 down and sends the low word to the top; the
				// 32-bit AND then clears everything above bit 23, including the upper half of the
				// host register.
				rorCopy(m_asm, _hi.r64(), pair.r64(), 24);
				m_asm.and_(_hi.r32(), Imm(0xffffff));
				m_asm.mov(_lo.r32(), pair.r32());
				m_asm.and_(_lo.r32(), Imm(0xffffff));
			}
			return;
		case 6:
			readAccuLimited(_hi, 0);
			readAccuLimited(_lo, 1);
			return;
		case 7:
			readAccuLimited(_hi, 1);
			readAccuLimited(_lo, 0);
			return;
		}
	}

	void JitOps::decode_LLL_write(const TWord _lll, DspValue& _hi, DspValue& _lo)
	{
		const auto lll = _lll & 7;

		switch(lll)
		{
		case 0:
		case 1:
			{
				// A2 kept, A1 = hi, A0 = lo
				AccuWrite acc(*this, lll, true);
				const auto a = acc.get();
				// With A2 = 0x12, hi = 0x345678 and lo = 0x9abcde the value goes 0x12, 0x12345678,
				// 0x123456789abcde. Both words must be clear above bit 23, or the ORs would spill
				// into the part above.
				m_asm.shr(a, Imm(48));
				m_asm.shl(a, Imm(24));
				m_asm.or_(a, _hi.r64());
				m_asm.shl(a, Imm(24));
				m_asm.or_(a, _lo.r64());
			}
			return;
		case 2:
		case 3:
			setXY1(lll - 2, _hi);
			setXY0(lll - 2, _lo);
			return;
		case 4:
		case 5:
			{
				// A2 = the sign of hi, A1 = hi, A0 = lo
				AccuWrite acc(*this, lll - 4, false);
				const auto a = acc.get();
				// The OR below relies on the low 24 bits being zero after this conversion: hi =
				// 0x800000 with lo = 1 gives 0xff800000000001.
				convertWordToAlu(a, _hi.get());
				m_asm.or_(a, _lo.r64());
			}
			return;
		// Each word fills an accumulator of its own: hi goes to A and lo to B, and code 7 swaps
		// them.
		case 6:
			writeAccu(0, _hi);
			writeAccu(1, _lo);
			return;
		case 7:
			writeAccu(1, _hi);
			writeAccu(0, _lo);
			return;
		}
	}

	// Only the X and Y pairs can be bound directly. For other codes _hi and _lo are not touched,
	// unlike the other ref functions, which hand back an empty temporary.
	bool JitOps::decode_LLL_ref(DspValue& _hi, DspValue& _lo, const TWord _lll)
	{
		const auto lll = _lll & 7;
		if(lll != 2 && lll != 3)
			return false;
		const bool y = lll == 3;
		// loaded as well, so that a skipped read leaves the registers as they were
		_hi = DspValue(m_block, y ? DspY1 : DspX1, JitAccess::ReadWrite);
		_lo = DspValue(m_block, y ? DspY0 : DspX0, JitAccess::ReadWrite);
		return true;
	}
}
