// Register formats, accumulator parts, the data shifter/limiter and the status registers.

#include "dsp/jit/jitOps.h"

#include "dsp/core/dsp.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitEmitContext.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOpsMoveHelpers.h"
#include "dsp/jit/jitRegAccess.h"
#include "dsp/jit/jitXYHalves.h"

#include <optional>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// An x86 AND on 64 bits takes a sign-extended 32-bit immediate, so this constant acts as
		// 0xffffffffff000000: it clears the low 24 bits and keeps the upper 40.
		constexpr int32_t ClearLow24 = -0x1000000;

		JitDspRegSlot halfSlot(const uint32_t _y, const bool _high)
		{
			// Relies on the four halves having consecutive slots in the order X0, X1, Y0, Y1; the
			// high half of Y is DspX0 + 3.
			return static_cast<JitDspRegSlot>(DspX0 + (_y ? 2 : 0) + (_high ? 1 : 0));
		}

		void ensureReg(DspValue& _v, const DspValue::Type _type)
		{
			if(!_v.isRegValid())
				_v.temp(_type);
		}

		// Places the low _bits of _src at the top of _dst, ready for an arithmetic shift down
		void moveToTop(JitEmitter& _asm, const JitGp& _dst, const JitGp& _src, const uint32_t _bits)
		{
			// In place, a left shift is enough. Into another register, a rotating copy brings the
			// field to the top in one step; what it carries in below the field has to be dropped
			// by the caller's shift down.
			if(_dst.id() == _src.id())
				_asm.shl(_dst.r64(), Imm(64 - _bits));
			else
				rorCopy(_asm, _dst.r64(), _bits <= 32 ? x86::Gp(_src.r32()) : x86::Gp(_src.r64()), _bits);
		}

		void readXYHalf(JitOps& _ops, DspValue& _dst, const uint32_t _y, const bool _high, const bool _signextend)
		{
			ensureReg(_dst, _signextend ? DspValue::Temp56 : DspValue::Temp24);
			// When the cache offers no register for the half, the code falls through to the
			// general read below and extends the result in place.
			if(_signextend)
			{
				// straight from where the cache holds the half: the shifts drop every bit above its 24
				const auto half = _ops.m_block.regs().get(halfSlot(_y, _high), JitAccess::Read);
				if(half.isValid())
				{
					_ops.signextend24to64(_dst.get(), half);
					return;
				}
			}
			JitXYHalves::readHalf(_ops.m_block.regs(), _dst.get(), halfSlot(_y, _high));
			if(_signextend)
				_ops.signextend24to64(_dst.get(), _dst.get());
		}

		// Replaces the bits _keepMask clears in the accumulator, _rotate bits up, with the low bits _fieldMask of _src
		template<typename AccuWrite>
		void writeAccuField(JitOps& _ops, const uint32_t _ab, const DspValue& _src, const uint32_t _fieldMask, const int32_t _keepMask, const uint32_t _rotate)
		{
			// Rotating the accumulator brings the field to bit 0, where a 32-bit immediate can
			// mask it. For the middle part the rotation is 24: bits 24 to 47 move to the bottom,
			// are cleared and refilled, and the opposite rotation restores the order. The source
			// is masked in a copy, so _src keeps its value.
			x86::Builder& b = _ops.m_asm;
			DspValue t(_ops.m_block);
			t.temp(DspValue::Temp24);
			_src.copyTo(t);
			b.and_(t.r32(), Imm(_fieldMask));

			AccuWrite acc(_ops, _ab, true);
			const auto a = acc.get();
			if(_rotate)
				b.ror(a, Imm(_rotate));
			b.and_(a, Imm(_keepMask));
			b.or_(a, t.r64());
			if(_rotate)
				b.rol(a, Imm(_rotate));
		}

		// Replaces one byte of OMR, _shift bits up, with the low byte of _src
		void writeOmrByte(JitOps& _ops, const DspValue& _src, const uint32_t _shift, const uint32_t _keepMask)
		{
			// Reads the whole register, exchanges one byte and writes it back through setOMR.
			// _keepMask must be clear at exactly the byte that _shift selects: 0xffff00 goes with
			// 0, 0xff00ff with 8.
			auto& a = _ops.m_asm;
			DspValue omr(_ops.m_block);
			_ops.m_dspRegs.getOMR(omr);
			DspValue t(_ops.m_block);
			t.temp(DspValue::Temp24);
			_src.copyTo(t);
			a.and_(t.r32(), Imm(0xff));
			if(_shift)
				a.shl(t.r32(), Imm(_shift));
			a.and_(omr.r32(), Imm(_keepMask));
			a.or_(omr.r32(), t.r32());
			_ops.m_dspRegs.setOMR(omr);
		}
	}

	// ---- format conversions ----

	void JitOps::signextend24to64(const JitGp& _dst, const JitGp& _src)
	{
		// The word sits in bits 40 to 63 after the first step, so the arithmetic shift by 40 fills
		// everything above bit 23 with its sign: 0x800000 becomes 0xffffffffff800000.
		moveToTop(m_asm, _dst, _src, 24);
		m_asm.sar(_dst.r64(), Imm(40));
	}

	void JitOps::signextend48to64(const JitGp& _reg)
	{
		m_asm.shl(_reg.r64(), Imm(16));
		m_asm.sar(_reg.r64(), Imm(16));
	}

	void JitOps::signextend56to64(const JitGp& _dst, const JitGp& _src)
	{
		moveToTop(m_asm, _dst, _src, 56);
		m_asm.sar(_dst.r64(), Imm(8));
	}

	void JitOps::signextend24to56(const JitGp& _reg)
	{
		// Moves the sign to bit 31, widens, then shifts down logically so that bits 56 to 63 end
		// up zero: 0x800000 becomes 0x00ffffffff800000.
		m_asm.shl(_reg.r32(), Imm(8));
		m_asm.movsxd(_reg.r64(), _reg.r32());
		m_asm.shr(_reg.r64(), Imm(8));
	}

	void JitOps::signextend48to56(const JitGp& _dst, const JitGp& _src)
	{
		// The arithmetic shift copies the sign into the extension byte and the logical one clears
		// the top byte: 0x800000000000 becomes 0x00ff800000000000.
		moveToTop(m_asm, _dst, _src, 48);
		m_asm.sar(_dst.r64(), Imm(8));
		m_asm.shr(_dst.r64(), Imm(8));
	}

	// Puts a word into the middle part of an accumulator, bits 24 to 47, with the sign in bits 48
	// to 55 and zeros below and above: 0x400000 becomes 0x0000400000000000 and 0x800000 becomes
	// 0x00ff800000000000.
	void JitOps::convertWordToAlu(const JitGp& _dst, const JitGp& _src)
	{
		moveToTop(m_asm, _dst, _src, 24);
		m_asm.sar(_dst.r64(), Imm(8));
		m_asm.shr(_dst.r64(), Imm(8));
	}

	// ---- X and Y halves ----

	void JitOps::getXY0(DspValue& _dst, const uint32_t _y, const bool _signextend)
	{
		readXYHalf(*this, _dst, _y, false, _signextend);
	}

	void JitOps::getXY1(DspValue& _dst, const uint32_t _y, const bool _signextend)
	{
		readXYHalf(*this, _dst, _y, true, _signextend);
	}

	void JitOps::setXY0(const uint32_t _y, const DspValue& _src)
	{
		// Bound for writing alone, as the half is replaced completely and its old content need not
		// be loaded.
		DspValue dst(m_block, halfSlot(_y, false), JitAccess::Write);
		_src.copyTo(dst);
	}

	void JitOps::setXY1(const uint32_t _y, const DspValue& _src)
	{
		DspValue dst(m_block, halfSlot(_y, true), JitAccess::Write);
		_src.copyTo(dst);
	}

	void JitOps::getXY56(DspValue& _dst, const uint32_t _y)
	{
		ensureReg(_dst, DspValue::Temp56);
		m_dspRegs.getXY(_dst.get(), _y != 0);
		signextend48to56(_dst.get(), _dst.get());
	}

	void JitOps::getXY0_56(DspValue& _dst, const uint32_t _y)
	{
		// Read without sign extension, since convertWordToAlu takes the sign from bit 23 itself.
		// The value is then marked as 56 bits wide, so that writeAccu would copy it unchanged
		// instead of widening it again.
		getXY0(_dst, _y, false);
		_dst.temp(DspValue::Temp56);
		convertWordToAlu(_dst.get(), _dst.get());
	}

	void JitOps::getXY1_56(DspValue& _dst, const uint32_t _y)
	{
		getXY1(_dst, _y, false);
		_dst.temp(DspValue::Temp56);
		convertWordToAlu(_dst.get(), _dst.get());
	}

	// ---- accumulator parts ----

	JitOps::AccuWrite::AccuWrite(JitOps& _ops, const uint32_t _ab, const bool _loadOld)
	{
		auto& cache = _ops.m_block.regs();
		const auto copySlot = static_cast<int32_t>(DspAwrite + _ab);

		// The ALU part of this parallel word already wrote its copy: the move writes the
		// accumulator itself and the copy still wins at the commit.
		if(cache.isParallelMove() && cache.isLocked(copySlot))
			m_direct.emplace(_ops.m_block, static_cast<int32_t>(DspA + _ab), accessOf(_loadOld, true));
		else
			m_handle.emplace(_ops.m_block, _ab, accessOf(_loadOld, true));
	}

	// Whichever of the two members the constructor filled, the caller gets the 64-bit view of its
	// register.
	JitGp JitOps::AccuWrite::get()
	{
		if(m_direct)
			return m_direct->r64();
		return x86::gpq(m_handle->get().id());
	}

	void JitOps::getA0B0(DspValue& _dst, const uint32_t _ab)
	{
		DspValue acc(m_block, static_cast<int32_t>(DspA + _ab), JitAccess::Read);
		ensureReg(_dst, DspValue::Temp24);
		m_asm.mov(_dst.r32(), acc.r32());
		m_asm.and_(_dst.r32(), Imm(0xffffff));
	}

	void JitOps::getA1B1(DspValue& _dst, const uint32_t _ab)
	{
		DspValue acc(m_block, static_cast<int32_t>(DspA + _ab), JitAccess::Read);
		ensureReg(_dst, DspValue::Temp24);
		// The rotation brings bits 24 to 47 down to bits 0 to 23. The 32-bit AND removes the rest,
		// including the upper half, which x86 clears on a 32-bit write.
		rorCopy(m_asm, _dst.r64(), acc.r64(), 24);
		m_asm.and_(_dst.r32(), Imm(0xffffff));
	}

	void JitOps::getA2B2(DspValue& _dst, const uint32_t _ab)
	{
		JitAluRegRead acc(m_block, _ab, JitAccess::Read);
		ensureReg(_dst, DspValue::Temp24);
		// Rotating by 56 puts the extension byte, bits 48 to 55, at the top of the register. The
		// arithmetic shift then brings it down with its sign, and the mask leaves 24 bits: 0x80
		// reads as 0xffff80.
		rorCopy(m_asm, _dst.r64(), x86::gpq(acc.get().id()), 56);
		m_asm.sar(_dst.r64(), Imm(56));
		m_asm.and_(_dst.r32(), Imm(0xffffff));
	}

	void JitOps::setA0B0(const uint32_t _ab, const DspValue& _src)
	{
		writeAccuField<AccuWrite>(*this, _ab, _src, 0xffffff, ClearLow24, 0);
	}

	void JitOps::setA1B1(const uint32_t _ab, const DspValue& _src)
	{
		writeAccuField<AccuWrite>(*this, _ab, _src, 0xffffff, ClearLow24, 24);
	}

	void JitOps::setA2B2(const uint32_t _ab, const DspValue& _src)
	{
		// The extension has eight bits, so just the low byte of the source counts. The mask -256
		// preserves the other 56 bits of the rotated register.
		writeAccuField<AccuWrite>(*this, _ab, _src, 0xff, -256, 48);
	}

	void JitOps::writeAccu(const uint32_t _ab, const DspValue& _src)
	{
		// The width of the source decides: 56 bits replace the accumulator as they are, anything
		// else counts as a 24-bit word and is widened. The immediate path does the same arithmetic
		// at emission time, so 0x800000 becomes 0x00ff800000000000.
		const bool wide = _src.getBitCount() == 56;

		if(_src.isImmediate())
		{
			uint64_t v = _src.imm();
			if(wide)
				v &= 0x00ffffffffffffffull;
			else
				v = static_cast<uint64_t>((static_cast<int64_t>(static_cast<uint64_t>(v & 0xffffff) << 40) >> 8)) >> 8;

			AccuWrite acc(*this, _ab, false);
			m_asm.mov(acc.get(), Imm(v));
			return;
		}

		AccuWrite acc(*this, _ab, false);
		const auto a = acc.get();
		if(wide)
		{
			if(a.id() != _src.reg().id())
				m_asm.mov(a, x86::gpq(_src.reg().id()));
		}
		else
		{
			convertWordToAlu(a, _src.reg());
		}
	}

	// ---- the data shifter/limiter ----

	JitEmitContext& JitOps::emitContext() const
	{
		return m_block;
	}

	asmjit::x86::Builder& JitOps::builder() const
	{
		return m_asm;
	}

	// If the block has a mode key, the scaling is known now and the limiter is emitted for that
	// one mode. Without a key the emitted code has to look at SR when it runs.
	uint32_t JitOps::limiterScalingMode() const
	{
		TWord key;
		if(!m_block.getModeKey(key))
			return static_cast<uint32_t>(limiter::Scaling::Runtime);
		return static_cast<uint32_t>(limiter::scalingFromSR(key >> 8));
	}

	void JitOps::transferSaturation(const JitGp& _dst, const JitGp& _src, const bool _wide)
	{
		// SR first: a cache access inside the sequence would disturb the limiter's flags
		DspValue sr(m_block, DspSR, JitAccess::ReadWrite);
		const auto srReg = sr.get();
		const auto scaling = static_cast<limiter::Scaling>(limiterScalingMode());
		// only the scaling read from SR at run time shifts by cl
		std::optional<JitPushReg> rcx;
		if(scaling == limiter::Scaling::Runtime)
			rcx.emplace(m_block);

		// Passed to the transfer as the code to emit for a limited value; it sets the limit flag
		// in the SR register bound above.
		const auto onLimited = [&]
		{
			limiter::orLimitFlag(m_asm, srReg);
		};

		if(_wide)
			limiter::transfer48(m_asm, _dst, _src, scaling, srReg, onLimited);
		else
			limiter::transfer24(m_asm, _dst, _src, scaling, srReg, onLimited);
	}

	void JitOps::transferSaturation24(const JitGp& _dst, const JitGp& _src)
	{
		transferSaturation(_dst, _src, false);
	}

	void JitOps::transferSaturation48(const JitGp& _dst, const JitGp& _src)
	{
		transferSaturation(_dst, _src, true);
	}

	// The accumulator itself stays unchanged, but the transfer may set the limit flag in SR, so
	// this read has a side effect.
	void JitOps::readAccuLimited(DspValue& _dst, const uint32_t _ab)
	{
		DspValue acc(m_block, static_cast<int32_t>(DspA + _ab), JitAccess::Read);
		ensureReg(_dst, DspValue::Temp24);
		transferSaturation24(_dst.get(), acc.get());
	}

	// ---- status and mode registers ----

	void JitOps::getSR(DspValue& _dst)
	{
		// Condition codes are computed lazily. Pending ones must be brought into SR first,
		// otherwise the caller would read stale bits.
		if(m_ccrDirty)
			updateDirtyCCR(m_ccrDirty);
		m_ccrRead |= 0xff;
		m_dspRegs.getSR(_dst);
	}

	void JitOps::setSR(const DspValue& _src)
	{
		// The new value replaces the condition codes too, so pending updates are dropped; computed
		// later, they would overwrite what was just written.
		m_ccrWritten |= 0xff;
		m_ccrDirty = 0;
		m_dspRegs.setSR(_src);
	}

	void JitOps::getCCR(DspValue& _dst)
	{
		DspValue sr(m_block);
		getSR(sr);
		ensureReg(_dst, DspValue::Temp24);
		m_asm.movzx(_dst.r32(), sr.get().r8());
	}

	void JitOps::setCCR(const DspValue& _src)
	{
		// Pending flags are discarded for the same reason as in setSR. Both paths below change the
		// low byte of SR and leave the upper bytes intact.
		m_ccrDirty = 0;
		DspValue sr(m_block, DspSR, JitAccess::ReadWrite);
		if(_src.isImmediate())
		{
			m_asm.and_(sr.r32(), Imm(~0xff));
			m_asm.or_(sr.r32(), Imm(_src.imm24() & 0xff));
		}
		else
		{
			m_asm.mov(sr.get().r8(), x86::gpd(_src.reg().id()).r8());
		}
	}

	void JitOps::getMR(DspValue& _dst)
	{
		// the mode byte needs none of the lazily computed condition codes
		DspValue sr(m_block, DspSR, JitAccess::Read);
		ensureReg(_dst, DspValue::Temp24);
		// The 16-bit move drops what lies above the mode byte, and the shift removes the condition
		// codes below it.
		m_asm.movzx(_dst.r32(), sr.get().r16());
		m_asm.shr(_dst.r32(), Imm(8));
	}

	void JitOps::setMR(const DspValue& _src)
	{
		DspValue sr(m_block, DspSR, JitAccess::ReadWrite);
		DspValue t(m_block);
		t.temp(DspValue::Temp24);
		_src.copyTo(t);
		m_asm.and_(t.r32(), Imm(0xff));
		m_asm.shl(t.r32(), Imm(8));
		// The mask clears bits 8 to 15 and keeps both neighbouring bytes. Pending condition codes
		// stay pending, as they belong to the low byte.
		m_asm.and_(sr.r32(), Imm(0xff00ff));
		m_asm.or_(sr.r32(), t.r32());
	}

	void JitOps::getCOM(DspValue& _dst)
	{
		m_dspRegs.getOMR(_dst);
		m_asm.and_(_dst.r32(), Imm(0xff));
	}

	void JitOps::getEOM(DspValue& _dst)
	{
		m_dspRegs.getOMR(_dst);
		m_asm.shr(_dst.r32(), Imm(8));
		m_asm.and_(_dst.r32(), Imm(0xff));
	}

	void JitOps::setCOM(const DspValue& _src)
	{
		writeOmrByte(*this, _src, 0, 0xffff00);
	}

	void JitOps::setEOM(const DspValue& _src)
	{
		writeOmrByte(*this, _src, 8, 0xff00ff);
	}

	// ---- calls and displaced addresses ----

	void JitOps::callDspFunction(const void* _function, const uint32_t _arg)
	{
		// Both argument registers are reserved before anything is loaded into them: rcx carries
		// the DSP pointer, edx the argument.
		JitPushReg arg0(m_block, 0u);
		JitPushReg arg1(m_block, 1u);
		m_block.mem().loadDspPtr(x86::rcx);
		m_asm.mov(x86::edx, Imm(_arg));
		m_block.stack().call(_function);
	}

	void JitOps::callDspFunctionValue(const void* _function, DspValue& _value)
	{
		JitPushReg arg0(m_block, 0u);
		JitPushReg arg1(m_block, 1u);
		// the value may live in rcx: the second argument first
		if(_value.isImmediate())
			m_asm.mov(x86::edx, Imm(_value.imm24()));
		else if(_value.reg().id() != x86::rdx.id())
			m_asm.mov(x86::rdx, x86::gpq(_value.reg().id()));
		m_block.mem().loadDspPtr(x86::rcx);
		m_block.stack().call(_function);
	}

	// With a zero offset the result refers to Rn itself, so callers may read it but must not
	// modify it. Any other offset works on a temporary copy, and Rn keeps its value.
	void JitOps::getRnWithOffset(DspValue& _out, const TWord _rrr, const int32_t _offset)
	{
		_out = DspValue(m_block, static_cast<int32_t>(DspR0 + _rrr), JitAccess::Read);
		if(_offset == 0)
			return;

		_out.toTemp();
		// The distance is passed as a magnitude plus a direction: -3 becomes 3 with false. The
		// most negative 24-bit displacement gives 0x800000, which still fits the immediate.
		// updateAddressRegister is used instead of a plain addition because address arithmetic on
		// this chip depends on the modifier register.
		DspValue offset(m_block, _offset > 0 ? _offset : -_offset, DspValue::Immediate24);
		offset.toTemp();
		updateAddressRegister(_out, offset, _rrr, _offset > 0);
	}
}
