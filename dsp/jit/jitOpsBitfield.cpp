// Bit-field emitters: EXTRACTU and INSERT. The control word holds the width in bits 17..12 and the
// offset in bits 5..0. EXTRACTU widths above 56 give an empty field, as the interpreter has it;
// INSERT keeps bits 63..56 of the accumulator clear whatever the field reaches.

#include "dsp/jit/jitOps.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOpsAluHelpers.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t CcrZNUE = JitOps::CCR_Z | JitOps::CCR_N | JitOps::CCR_U | JitOps::CCR_E;
		constexpr uint64_t Mask56 = 0x00ffffffffffffffull;

		x86::Gpq q(const JitGp& _r) { return x86::gpq(_r.id()); }

		uint64_t extractMask(const uint32_t _width)
		{
			return _width && _width <= 56 ? Mask56 >> (56 - _width) : 0;
		}

		// D = the field in _field (56-bit form); C and V cleared, Z N U E deferred
		// rcx is free (pushed by the caller): rax = the mask of the control word's width (56 bits
		// shifted right by 56 - width, taken modulo 64, so empty for widths 0 and above 56), and
		// the field shifted down by the control word's offset
		void shiftFieldDown(JitEmitter& _a, const x86::Gpd& _control, const x86::Gpq& _field)
		{
			_a.mov(x86::ecx, _control);
			_a.shr(x86::ecx, Imm(12));
			_a.and_(x86::ecx, Imm(0x3f));
			_a.neg(x86::ecx);
			_a.add(x86::ecx, Imm(56));
			_a.mov(x86::rax, Imm(Mask56));
			_a.shr(x86::rax, x86::cl);

			_a.mov(x86::ecx, _control);
			_a.and_(x86::ecx, Imm(0x3f));
			_a.shr(_field, x86::cl);
		}

		template<Instruction I>
		void writeField(JitOps& _ops, const TWord _op, const x86::Gpq& _field)
		{
			_ops.ccrClear(JitOps::CCR_C | JitOps::CCR_V);
			JitAluRegRead dst(_ops.m_block, getFieldValue<I, Field_D>(_op), JitAccess::Write);
			const auto d = q(dst.get());
			_ops.m_asm.mov(d, _field);
			_ops.ccrDirty(d, CcrZNUE);
		}

		void copyAccumulator(JitOps& _ops, const x86::Gpq& _dst, const uint32_t _ab)
		{
			JitAluRegRead src(_ops.m_block, _ab, JitAccess::Read);
			_ops.m_asm.mov(_dst, q(src.get()));
		}
	}

	void JitOps::op_Extractu_CO(const TWord _op)
	{
		const TWord co = getOpWordB();
		const uint32_t width = (co >> 12) & 0x3f;
		const uint32_t offset = co & 0x3f;

		DspValue t = aluTemp(*this);
		const auto f = t.r64();
		copyAccumulator(*this, f, getFieldValue<Extractu_CO, Field_s>(_op));
		if(offset)
			m_asm.shr(f, Imm(offset));
		m_asm.mov(x86::rax, Imm(extractMask(width)));
		m_asm.and_(f, x86::rax);
		writeField<Extractu_CO>(*this, _op, f);
	}

	void JitOps::op_Extractu_S1S2(const TWord _op)
	{
		auto& a = m_asm;
		DspValue control = aluTemp(*this, DspValue::Temp24);
		readSss(*this, control, getFieldValue<Extractu_S1S2, Field_SSS>(_op));

		DspValue t = aluTemp(*this);
		const auto f = t.r64();
		copyAccumulator(*this, f, getFieldValue<Extractu_S1S2, Field_s>(_op));

		{
			JitPushReg rcx(m_block);

			shiftFieldDown(a, control.r32(), f);
		}
		a.and_(f, x86::rax);
		control.release();
		writeField<Extractu_S1S2>(*this, _op, f);
	}

	void JitOps::op_Extract_CO(const TWord _op)
	{
		// EXTRACTU's field, its top bit extended through bit 55
		const TWord co = getOpWordB();
		const uint32_t width = (co >> 12) & 0x3f;
		const uint32_t offset = co & 0x3f;

		DspValue t = aluTemp(*this);
		const auto f = t.r64();
		if(width == 0 || width > 56)
		{
			m_asm.xor_(f.r32(), f.r32());
		}
		else
		{
			copyAccumulator(*this, f, getFieldValue<Extract_CO, Field_s>(_op));
			if(offset)
				m_asm.shr(f, Imm(offset));
			m_asm.shl(f, Imm(64 - width));
			m_asm.sar(f, Imm(64 - width));
			m_asm.mov(x86::rax, Imm(Mask56));
			m_asm.and_(f, x86::rax);
		}
		writeField<Extract_CO>(*this, _op, f);
	}

	void JitOps::op_Extract_S1S2(const TWord _op)
	{
		auto& a = m_asm;
		DspValue control = aluTemp(*this, DspValue::Temp24);
		readSss(*this, control, getFieldValue<Extract_S1S2, Field_SSS>(_op));

		DspValue t = aluTemp(*this);
		const auto f = t.r64();
		copyAccumulator(*this, f, getFieldValue<Extract_S1S2, Field_s>(_op));

		{
			JitPushReg rcx(m_block);

			shiftFieldDown(a, control.r32(), f);

			// the field's top bit to bit 63 and back: 64 - width, taken modulo 64 by the shifts
			a.mov(x86::ecx, control.r32());
			a.shr(x86::ecx, Imm(12));
			a.and_(x86::ecx, Imm(0x3f));
			a.neg(x86::ecx);
			a.shl(f, x86::cl);
			a.sar(f, x86::cl);
		}
		control.release();

		a.test(x86::rax, x86::rax);
		a.cmovz(f, x86::rax);
		a.mov(x86::rax, Imm(Mask56));
		a.and_(f, x86::rax);
		writeField<Extract_S1S2>(*this, _op, f);
	}

	void alu_insert(JitOps& _ops, const uint32_t _d, DspValue& _src, DspValue& _control)
	{
		auto& a = _ops.m_asm;
		if(!_src.isTemp())
			_src.toTemp();
		_src.temp(DspValue::Temp56);
		const auto f = _src.r64();

		{
			JitPushReg rcx(_ops.m_block);

			// mask = 2^width - 1 (widths up to 63)
			a.mov(x86::ecx, _control.r32());
			a.shr(x86::ecx, Imm(12));
			a.and_(x86::ecx, Imm(0x3f));
			a.mov(x86::eax, Imm(1));
			a.shl(x86::rax, x86::cl);
			a.dec(x86::rax);

			a.mov(x86::ecx, _control.r32());
			a.and_(x86::ecx, Imm(0x3f));
			a.and_(f, x86::rax);
			a.shl(f, x86::cl);
			a.shl(x86::rax, x86::cl);
			a.not_(x86::rax);
		}
		_control.release();

		JitAluRegRead dst(_ops.m_block, _d, JitAccess::ReadWrite);
		const auto d = q(dst.get());
		a.and_(d, x86::rax);
		a.or_(d, f);
		_ops.m_dspRegs.mask56(d);

		_ops.ccrClear(JitOps::CCR_C | JitOps::CCR_V);
		_ops.ccrDirty(d, CcrZNUE);
	}

	void JitOps::op_Insert_S1S2(const TWord _op)
	{
		DspValue control = aluTemp(*this, DspValue::Temp24);
		readSss(*this, control, getFieldValue<Insert_S1S2, Field_SSS>(_op));

		DspValue src = aluTemp(*this, DspValue::Temp24);
		if((getFieldValue<Insert_S1S2, Field_qqq>(_op)) < 2)
			m_asm.mov(src.r32(), Imm(NoRegisterValue));
		else
			decode_qqq_read(src, getFieldValue<Insert_S1S2, Field_qqq>(_op));

		alu_insert(*this, getFieldValue<Insert_S1S2, Field_D>(_op), src, control);
	}

	void JitOps::op_Insert_CO(const TWord _op)
	{
		DspValue control = aluTemp(*this, DspValue::Temp24);
		m_asm.mov(control.r32(), Imm(getOpWordB() & 0xffffff));

		DspValue src = aluTemp(*this, DspValue::Temp24);
		if((getFieldValue<Insert_CO, Field_qqq>(_op)) < 2)
			m_asm.mov(src.r32(), Imm(NoRegisterValue));
		else
			decode_qqq_read(src, getFieldValue<Insert_CO, Field_qqq>(_op));

		alu_insert(*this, getFieldValue<Insert_CO, Field_D>(_op), src, control);
	}
}
