// Logic emitters: AND, OR, EOR on D1, AND(I) and OR(I) on the status and mode bytes, NOT and ROL.
// They work on D1 (bits 47..24 of the accumulator) and leave D2 and D0 as they are.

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
		x86::Gpq q(const JitGp& _r) { return x86::gpq(_r.id()); }

		// the register of JJ: X0, Y0, X1, Y1, zero-extended
		template<Instruction I>
		DspValue readJJ(JitOps& _ops, const TWord _op)
		{
			const TWord jj = getFieldValue<I, Field_JJ>(_op);
			DspValue v = aluTemp(_ops, DspValue::Temp24);
			if(jj & 2)
				_ops.getXY1(v, jj & 1, false);
			else
				_ops.getXY0(v, jj & 1, false);
			return v;
		}

		DspValue immediate24(JitOps& _ops, const TWord _value)
		{
			DspValue v = aluTemp(_ops, DspValue::Temp24);
			_ops.m_asm.mov(v.r32(), Imm(_value & 0xffffff));
			return v;
		}

		// src (24 bits) moved to the position of D1, as a temporary of its own
		x86::Gpq shiftedToD1(JitOps& _ops, DspValue& _src)
		{
			if(!_src.isTemp())
				_src.toTemp();
			_src.temp(DspValue::Temp56);
			_ops.m_asm.shl(_src.r64(), Imm(24));
			return _src.r64();
		}

		// Z from the 24 bits of D1, N from bit 47, V cleared; C, U, E and L stay
		void logicFlagsFromD1(JitOps& _ops, const x86::Gpq& _d)
		{
			JitOps::CcrBatchUpdate batch(_ops, JitOps::CCR_V | JitOps::CCR_Z | JitOps::CCR_N);
			rorCopy(_ops.m_asm, x86::rax, _d, 24);
			_ops.m_asm.test(x86::eax, Imm(0xffffff));
			_ops.ccrUpdateFromHostFlag(JitOps::CCRB_Z, JitOps::CondE);
			_ops.ccrUpdateFromBit(_d, 47, JitOps::CCRB_N);
		}

		enum class LogicOp { Or, Eor };

		void orEor(JitOps& _ops, const uint32_t _d, DspValue& _src, const LogicOp _kind)
		{
			const auto s = shiftedToD1(_ops, _src);
			JitAluRegRead dst(_ops.m_block, _d, JitAccess::ReadWrite);
			const auto d = q(dst.get());
			if(_kind == LogicOp::Or)
				_ops.m_asm.or_(d, s);
			else
				_ops.m_asm.xor_(d, s);
			logicFlagsFromD1(_ops, d);
		}

		// D1 of D (in 56-bit form) into the low 24 bits of _dst, bits above clear
		void getD1(JitOps& _ops, const x86::Gpq& _dst, const x86::Gpq& _d)
		{
			rorCopy(_ops.m_asm, _dst, _d, 24);
			_ops.m_asm.and_(_dst.r32(), Imm(0xffffff));
		}

		// D1 of D = the low 24 bits of _src (bits above clear)
		void setD1(JitOps& _ops, const x86::Gpq& _d, const x86::Gpq& _src)
		{
			auto& b = static_cast<x86::Builder&>(_ops.m_asm);
			b.ror(_d, Imm(24));
			b.and_(_d, Imm(-0x1000000));
			b.or_(_d, _src);
			b.rol(_d, Imm(24));
		}

		template<Instruction I>
		void andOrImmediate(JitOps& _ops, const TWord _op, const bool _and)
		{
			const TWord imm = getFieldValue<I, Field_iiiiiiii>(_op);
			const TWord ee = getFieldValue<I, Field_EE>(_op);

			if(ee == 1)
			{
				// the CCR: bit by bit, without reading SR (pending bits that stay, stay pending)
				if(_and)
				{
					if(const auto clear = ~imm & 0xff)
						_ops.ccrClear(clear);
				}
				else if(imm)
				{
					_ops.ccrSet(imm);
				}
				return;
			}

			DspValue v = aluTemp(_ops, DspValue::Temp24);
			_ops.decode_EE_read(v, ee);
			if(_and)
				_ops.m_asm.and_(v.r32(), Imm(imm));
			else
				_ops.m_asm.or_(v.r32(), Imm(imm));
			_ops.decode_EE_write(v, ee);
		}
	}

	void alu_and(JitOps& _ops, const uint32_t _d, DspValue& _src)
	{
		auto& a = _ops.m_asm;
		const auto s = shiftedToD1(_ops, _src);
		JitAluRegRead dst(_ops.m_block, _d, JitAccess::ReadWrite);
		const auto d = q(dst.get());

		JitOps::CcrBatchUpdate batch(_ops, JitOps::CCR_V | JitOps::CCR_Z | JitOps::CCR_N);
		a.test(d, s);
		_ops.ccrUpdateFromHostFlag(JitOps::CCRB_Z, JitOps::CondE);

		// D2 and D0 pass through the AND unchanged
		a.mov(x86::rax, Imm(0x00ff000000ffffffull));
		a.or_(s, x86::rax);
		a.and_(d, s);
		_ops.ccrUpdateFromBit(d, 47, JitOps::CCRB_N);
	}

	void alu_or(JitOps& _ops, const uint32_t _d, DspValue& _src)
	{
		orEor(_ops, _d, _src, LogicOp::Or);
	}

	void alu_eor(JitOps& _ops, const uint32_t _d, DspValue& _src)
	{
		orEor(_ops, _d, _src, LogicOp::Eor);
	}

	void JitOps::op_And_SD(const TWord _op)
	{
		auto src = readJJ<And_SD>(*this, _op);
		alu_and(*this, getFieldValue<And_SD, Field_d>(_op), src);
	}

	void JitOps::op_And_xx(const TWord _op)
	{
		auto src = immediate24(*this, getFieldValue<And_xx, Field_iiiiii>(_op));
		alu_and(*this, getFieldValue<And_xx, Field_d>(_op), src);
	}

	void JitOps::op_And_xxxx(const TWord _op)
	{
		auto src = immediate24(*this, getOpWordB());
		alu_and(*this, getFieldValue<And_xxxx, Field_d>(_op), src);
	}

	void JitOps::op_Or_SD(const TWord _op)
	{
		auto src = readJJ<Or_SD>(*this, _op);
		alu_or(*this, getFieldValue<Or_SD, Field_d>(_op), src);
	}

	void JitOps::op_Or_xx(const TWord _op)
	{
		auto src = immediate24(*this, getFieldValue<Or_xx, Field_iiiiii>(_op));
		alu_or(*this, getFieldValue<Or_xx, Field_d>(_op), src);
	}

	void JitOps::op_Or_xxxx(const TWord _op)
	{
		auto src = immediate24(*this, getOpWordB());
		alu_or(*this, getFieldValue<Or_xxxx, Field_d>(_op), src);
	}

	void JitOps::op_Eor_SD(const TWord _op)
	{
		auto src = readJJ<Eor_SD>(*this, _op);
		alu_eor(*this, getFieldValue<Eor_SD, Field_d>(_op), src);
	}

	void JitOps::op_Eor_xx(const TWord _op)
	{
		auto src = immediate24(*this, getFieldValue<Eor_xx, Field_iiiiii>(_op));
		alu_eor(*this, getFieldValue<Eor_xx, Field_d>(_op), src);
	}

	void JitOps::op_Eor_xxxx(const TWord _op)
	{
		auto src = immediate24(*this, getOpWordB());
		alu_eor(*this, getFieldValue<Eor_xxxx, Field_d>(_op), src);
	}

	void JitOps::op_Andi(const TWord _op)
	{
		andOrImmediate<Andi>(*this, _op, true);
	}

	void JitOps::op_Ori(const TWord _op)
	{
		andOrImmediate<Ori>(*this, _op, false);
	}

	void JitOps::op_Not(const TWord _op)
	{
		JitAluRegRead dst(m_block, getFieldValue<Not, Field_d>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());
		m_asm.mov(x86::rax, Imm(0x0000ffffff000000ull));
		m_asm.xor_(d, x86::rax);

		// Z and N from D1; V keeps its value, unlike the other logic operations
		DspValue t = aluTemp(*this);
		getD1(*this, t.r64(), d);
		ccrUpdateFromHostFlag(CCRB_Z, CondE);
		ccrUpdateFromBit(t.get(), 23, CCRB_N);
	}

	void JitOps::op_Rol(const TWord _op)
	{
		m_ccrRead |= CCR_C;
		updateDirtyCCR(CCR_C);

		JitAluRegRead dst(m_block, getFieldValue<Rol, Field_d>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());

		DspValue t = aluTemp(*this);
		DspValue oldC = aluTemp(*this);
		getD1(*this, t.r64(), d);
		getSRBit(oldC.get(), CCRB_C);

		CcrBatchUpdate batch(*this, CCR_C | CCR_V | CCR_Z | CCR_N);
		ccrUpdateFromBit(t.get(), 23, CCRB_C);
		m_asm.shl(t.r32(), Imm(1));
		ccrUpdateFromBit(t.get(), 23, CCRB_N);
		m_asm.or_(t.r32(), oldC.r32());
		m_asm.and_(t.r32(), Imm(0xffffff));
		ccrUpdateFromHostFlag(CCRB_Z, CondE);
		setD1(*this, d, t.r64());
	}

	void JitOps::op_Ror(const TWord _op)
	{
		m_ccrRead |= CCR_C;
		updateDirtyCCR(CCR_C);

		JitAluRegRead dst(m_block, getFieldValue<Ror, Field_d>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());

		DspValue t = aluTemp(*this);
		DspValue oldC = aluTemp(*this);
		getD1(*this, t.r64(), d);
		getSRBit(oldC.get(), CCRB_C);
		m_asm.shl(oldC.r32(), Imm(23));

		CcrBatchUpdate batch(*this, CCR_C | CCR_V | CCR_Z | CCR_N);
		ccrUpdateFromBit(t.get(), 0, CCRB_C);
		m_asm.shr(t.r32(), Imm(1));
		m_asm.or_(t.r32(), oldC.r32());
		ccrUpdateFromHostFlag(CCRB_Z, CondE);
		ccrUpdateFromBit(t.get(), 23, CCRB_N);
		setD1(*this, d, t.r64());
	}

	void JitOps::op_Merge(const TWord _op)
	{
		// S bits 11..0 over D1's low twelve bits; N and Z from D1, V clear
		DspValue s = aluTemp(*this, DspValue::Temp24);
		readSss(*this, s, getFieldValue<Merge, Field_SSS>(_op));

		JitAluRegRead dst(m_block, getFieldValue<Merge, Field_D>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());

		DspValue t = aluTemp(*this);
		getD1(*this, t.r64(), d);
		m_asm.and_(t.r32(), Imm(0xfff));
		m_asm.and_(s.r32(), Imm(0xfff));
		m_asm.shl(s.r32(), Imm(12));

		CcrBatchUpdate batch(*this, CCR_V | CCR_Z | CCR_N);
		m_asm.or_(t.r32(), s.r32());
		ccrUpdateFromHostFlag(CCRB_Z, CondE);
		ccrUpdateFromBit(t.get(), 23, CCRB_N);
		setD1(*this, d, t.r64());
	}
}
