// The division step DIV S,D and its repetition REP #n DIV as one host loop.

#include "dsp/jit/jitOps.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitInstructionTiming.h"
#include "dsp/jit/jitOpsAluHelpers.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		x86::Gpq q(const JitGp& _r) { return x86::gpq(_r.id()); }

		// The divisor word JJ (X0, Y0, X1, Y1) as a signed value at bits 47..24
		DspValue readDivisor(JitOps& _ops, const TWord _op)
		{
			const TWord jj = getFieldValue<Div, Field_JJ>(_op);
			DspValue s = aluTemp(_ops);
			if(jj & 2)
				_ops.getXY1(s, jj & 1, false);
			else
				_ops.getXY0(s, jj & 1, false);
			_ops.m_asm.shl(s.r64(), Imm(40));
			_ops.m_asm.sar(s.r64(), Imm(16));
			return s;
		}

		// V = bits 55 and 54 of D differ (the coming shift changes the sign); L |= V
		void divOverflow(JitOps& _ops, const x86::Gpq& _d)
		{
			rorCopy(_ops.m_asm, x86::rax, _d, 54);
			_ops.m_asm.and_(x86::eax, Imm(3));
			_ops.ccrUpdateFromHostFlag(JitOps::CCRB_V, JitOps::CondPO);
			_ops.ccrUpdateL();
		}
	}

	void JitOps::op_Div(const TWord _op)
	{
		m_ccrRead |= CCR_C;
		updateDirtyCCR(CCR_C);

		JitAluRegRead dst(m_block, getFieldValue<Div, Field_d>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());

		divOverflow(*this, d);

		auto s = readDivisor(*this, _op);

		// add S when the signs of D and S differ, subtract it when they agree
		{
			DspValue t = aluTemp(*this);
			m_asm.mov(t.r64(), s.r64());
			m_asm.xor_(t.r64(), d);
			m_asm.mov(x86::rax, s.r64());
			m_asm.neg(x86::rax);
			m_asm.bt(t.r64(), Imm(55));
			m_asm.cmovnc(s.r64(), x86::rax);
		}

		// the old C becomes bit 0 of D
		const auto sr = m_block.regs().get(DspSR, JitAccess::Read);
		m_asm.add(d, d);
		m_asm.bt(sr.r32(), Imm(CCRB_C));
		m_asm.adc(d, Imm(0));
		m_asm.add(d, s.r64());

		// C is the next quotient bit: 1 when the result is not negative
		m_asm.bt(d, Imm(55));
		ccrUpdateFromHostFlag(CCRB_C, CondAE);

		m_dspRegs.mask56(d);
	}

	void rep_div(JitOps& _ops, const TWord _op, const uint32_t _count)
	{
		auto& a = _ops.m_asm;
		auto& rd = _ops.m_blockRuntimeData;

		// the block analysis counted the DIV once; a count of 0 takes its cycles back
		const auto divCycles = static_cast<int64_t>(getInstructionCycles(Div, _op));
		rd.instructionCount += static_cast<int32_t>(_count);
		rd.cycles += static_cast<uint32_t>((static_cast<int64_t>(_count) - 1) * divCycles);

		if(_count == 0)
			return;

		_ops.m_ccrRead |= JitOps::CCR_C;
		_ops.updateDirtyCCR(JitOps::CCR_C);

		JitAluRegRead dst(_ops.m_block, getFieldValue<Div, Field_d>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());

		auto s = readDivisor(_ops, _op);
		DspValue minusS = aluTemp(_ops);
		DspValue c = aluTemp(_ops);

		_ops.signextend56to64(d, d);
		a.mov(minusS.r64(), s.r64());
		a.neg(minusS.r64());
		_ops.getSRBit(c.get(), JitOps::CCRB_C);

		// One step. D stays the sign extension of its 56-bit value after every step, so that an
		// overflowing step wraps exactly as a single DIV does and the sign tests see bit 55.
		const auto step = [&]
		{
			a.mov(x86::rax, s.r64());
			a.xor_(x86::rax, d);
			a.mov(x86::rax, minusS.r64());
			a.cmovs(x86::rax, s.r64());
			a.lea(d, x86::ptr(c.r64(), d, 1));
			a.add(d, x86::rax);
			a.shl(d, Imm(8));
			a.sar(d, Imm(8));
		};

		if(_count > 1)
		{
			DspValue counter = aluTemp(_ops, DspValue::Temp24);
			a.mov(counter.r32(), Imm(_count - 1));
			const Label loop = a.newLabel();
			a.bind(loop);
			step();
			a.setns(c.get().r8());
			a.dec(counter.r32());
			a.jnz(loop);
		}

		// only the last step's shift is reported in V, and only that V reaches L
		divOverflow(_ops, d);

		step();
		_ops.ccrUpdateFromHostFlag(JitOps::CCRB_C, JitOps::CondNS);

		_ops.m_dspRegs.mask56(d);
	}
}
