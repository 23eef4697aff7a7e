// Shift emitters: ASL and ASR on the whole accumulator, LSL and LSR on D1, NORMF and CLB.
// The arithmetic shifts move the 56-bit value to the top of the host register first, so that the
// host's carry and arithmetic shifts see bit 55 as the sign.

#include "dsp/jit/jitOps.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOpsAluHelpers.h"
#include "dsp/jit/jitRegAccess.h"

#include <algorithm>
#include <optional>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t CcrZNUE = JitOps::CCR_Z | JitOps::CCR_N | JitOps::CCR_U | JitOps::CCR_E;

		// Counts above 63 shift as far as 63 does: everything out, without the host's count masking
		constexpr uint32_t MaxShift = 63;

		x86::Gpq q(const JitGp& _r) { return x86::gpq(_r.id()); }

		// A shift count: cl, or a constant
		struct Count
		{
			bool inCl;
			uint32_t imm;
		};

		void clampEcx(JitOps& _ops, const uint32_t _max)
		{
			_ops.m_asm.mov(x86::eax, Imm(_max));
			_ops.m_asm.cmp(x86::ecx, x86::eax);
			_ops.m_asm.cmova(x86::ecx, x86::eax);
		}

		void shiftBy(JitOps& _ops, const x86::Inst::Id _inst, const x86::Gp& _reg, const Count& _count)
		{
			if(_count.inCl)
				_ops.m_asm.emit(_inst, _reg, x86::cl);
			else if(_count.imm)
				_ops.m_asm.emit(_inst, _reg, Imm(std::min(_count.imm, MaxShift)));
		}

		// The body of ASL on D (already holding the source); _shifted is a temporary
		void aslBody(JitOps& _ops, const x86::Gpq& _d, const x86::Gpq& _shifted, const Count& _count)
		{
			auto& a = _ops.m_asm;
			JitOps::CcrBatchUpdate batch(_ops, JitOps::CCR_C | JitOps::CCR_V);

			a.shl(_d, Imm(8));
			a.mov(_shifted, _d);
			// C: the last bit out past bit 55; a count of 0 leaves the carry of the shift by 8, 0
			shiftBy(_ops, x86::Inst::kIdSal, _d, _count);
			_ops.ccrUpdateFromHostFlag(JitOps::CCRB_C, JitOps::CondB);

			// V: shifting back does not restore the value, the sign changed on the way; L |= V
			a.mov(x86::rax, _d);
			shiftBy(_ops, x86::Inst::kIdSar, x86::rax, _count);
			a.cmp(x86::rax, _shifted);
			_ops.ccrUpdateFromHostFlag(JitOps::CCRB_V, JitOps::CondNE);
			// L is the sticky record of every overflow
			_ops.ccrUpdateL();

			a.shr(_d, Imm(8));
			_ops.ccrDirty(_d, CcrZNUE);
		}

		void asrBody(JitOps& _ops, const x86::Gpq& _d, const Count& _count)
		{
			auto& a = _ops.m_asm;
			JitOps::CcrBatchUpdate batch(_ops, JitOps::CCR_C | JitOps::CCR_V);

			a.shl(_d, Imm(8));
			shiftBy(_ops, x86::Inst::kIdSar, _d, _count);
			// the carry of the shift back down is the last bit shifted out of bit 0 (the sign for
			// counts of 56 and more)
			a.shr(_d, Imm(8));
			_ops.ccrUpdateFromHostFlag(JitOps::CCRB_C, JitOps::CondB);
			_ops.ccrDirty(_d, CcrZNUE);
		}

		// D (write handle) = S when they differ
		void copySource(JitOps& _ops, const uint32_t _s, const uint32_t _d, const x86::Gpq& _dst)
		{
			if(_s == _d)
				return;
			JitAluRegRead src(_ops.m_block, _s, JitAccess::Read);
			_ops.m_asm.mov(_dst, q(src.get()));
		}

		void aslAsr(JitOps& _ops, const uint32_t _s, const uint32_t _d, const Count& _count, const bool _left)
		{
			JitAluRegRead dst(_ops.m_block, _d, accessOf(_s == _d, true));
			const auto d = q(dst.get());
			copySource(_ops, _s, _d, d);

			if(_left)
			{
				DspValue shifted = aluTemp(_ops);
				aslBody(_ops, d, shifted.r64(), _count);
			}
			else
			{
				asrBody(_ops, d, _count);
			}
		}

		// ASL/ASR S1,S2,D: the count register (sss) AND 63 in cl
		template<Instruction I>
		void shiftByRegister(JitOps& _ops, const TWord _op, const bool _left)
		{
			DspValue count = aluTemp(_ops, DspValue::Temp24);
			readSss(_ops, count, getFieldValue<I, Field_sss>(_op));
			JitPushReg rcx(_ops.m_block);
			_ops.m_asm.mov(x86::ecx, count.r32());
			_ops.m_asm.and_(x86::ecx, Imm(63));
			count.release();
			aslAsr(_ops, getFieldValue<I, Field_S>(_op), getFieldValue<I, Field_D>(_op), {true, 0}, _left);
		}

		void lslLsr(JitOps& _ops, const uint32_t _d, DspValue& _count, const bool _left)
		{
			auto& a = _ops.m_asm;
			JitAluRegRead dst(_ops.m_block, _d, JitAccess::ReadWrite);
			const auto d = q(dst.get());
			DspValue t = aluTemp(_ops);
			const auto r = t.r64();

			std::optional<JitPushReg> rcx;
			Count count{false, 0};
			if(_count.isImmediate())
			{
				count.imm = static_cast<uint32_t>(_count.imm() & 0xffffff);
			}
			else
			{
				// the count register's low six bits, as for ASL and ASR
				rcx.emplace(_ops.m_block);
				a.mov(x86::ecx, _count.r32());
				a.and_(x86::ecx, Imm(63));
				count.inCl = true;
			}
			_count.release();

			JitOps::CcrBatchUpdate batch(_ops, JitOps::CCR_C | JitOps::CCR_V | JitOps::CCR_Z | JitOps::CCR_N);

			// D1 into the low 24 bits; the AND leaves the carry clear for a count of 0
			rorCopy(a, r, d, 24);
			a.and_(r.r32(), Imm(0xffffff));

			if(_left)
			{
				// D1 at the top: the host carry is the last bit out of bit 47 for every count up to 63
				a.shl(r, Imm(40));
				shiftBy(_ops, x86::Inst::kIdShl, r, count);
				_ops.ccrUpdateFromHostFlag(JitOps::CCRB_C, JitOps::CondB);
				a.shr(r, Imm(40));
			}
			else
			{
				shiftBy(_ops, x86::Inst::kIdShr, r, count);
				_ops.ccrUpdateFromHostFlag(JitOps::CCRB_C, JitOps::CondB);
				a.test(r.r32(), r.r32());
			}
			_ops.ccrUpdateFromHostFlag(JitOps::CCRB_Z, JitOps::CondE);
			_ops.ccrUpdateFromBit(r, 23, JitOps::CCRB_N);

			auto& b = static_cast<x86::Builder&>(a);
			b.ror(d, Imm(24));
			b.and_(d, Imm(-0x1000000));
			b.or_(d, r);
			b.rol(d, Imm(24));
		}

		template<Instruction I>
		void lslLsrByRegister(JitOps& _ops, const TWord _op, const bool _left)
		{
			DspValue count = aluTemp(_ops, DspValue::Temp24);
			readSss(_ops, count, getFieldValue<I, Field_sss>(_op));
			lslLsr(_ops, getFieldValue<I, Field_D>(_op), count, _left);
		}

		void lslLsrImmediate(JitOps& _ops, const uint32_t _d, const uint32_t _n, const bool _left)
		{
			DspValue count(_ops.m_block, static_cast<int32_t>(_n), DspValue::Immediate24);
			lslLsr(_ops, _d, count, _left);
		}
	}

	void readSss(JitOps& _ops, DspValue& _dst, const TWord _sss)
	{
		if(!_dst.isRegValid())
			_dst.temp(DspValue::Temp24);
		if((_sss & 7) < 2)
			_ops.m_asm.mov(_dst.r32(), Imm(NoRegisterValue));
		else
			_ops.decode_sss_read(_dst, _sss & 7);
	}

	void alu_asl(JitOps& _ops, const uint32_t _s, const uint32_t _d, const bool _countInCl, const uint32_t _immediateCount)
	{
		aslAsr(_ops, _s, _d, {_countInCl, _immediateCount}, true);
	}

	void alu_asr(JitOps& _ops, const uint32_t _s, const uint32_t _d, const bool _countInCl, const uint32_t _immediateCount)
	{
		aslAsr(_ops, _s, _d, {_countInCl, _immediateCount}, false);
	}

	void alu_lsl(JitOps& _ops, const uint32_t _d, DspValue& _count)
	{
		lslLsr(_ops, _d, _count, true);
	}

	void alu_lsr(JitOps& _ops, const uint32_t _d, DspValue& _count)
	{
		lslLsr(_ops, _d, _count, false);
	}

	void JitOps::op_Asl_D(const TWord _op)
	{
		const uint32_t d = getFieldValue<Asl_D, Field_d>(_op);
		alu_asl(*this, d, d, false, 1);
	}

	void JitOps::op_Asl_ii(const TWord _op)
	{
		alu_asl(*this, getFieldValue<Asl_ii, Field_S>(_op), getFieldValue<Asl_ii, Field_D>(_op), false, getFieldValue<Asl_ii, Field_iiiiii>(_op));
	}

	void JitOps::op_Asl_S1S2D(const TWord _op)
	{
		shiftByRegister<Asl_S1S2D>(*this, _op, true);
	}

	void JitOps::op_Asr_D(const TWord _op)
	{
		const uint32_t d = getFieldValue<Asr_D, Field_d>(_op);
		alu_asr(*this, d, d, false, 1);
	}

	void JitOps::op_Asr_ii(const TWord _op)
	{
		alu_asr(*this, getFieldValue<Asr_ii, Field_S>(_op), getFieldValue<Asr_ii, Field_D>(_op), false, getFieldValue<Asr_ii, Field_iiiiii>(_op));
	}

	void JitOps::op_Asr_S1S2D(const TWord _op)
	{
		shiftByRegister<Asr_S1S2D>(*this, _op, false);
	}

	void JitOps::op_Lsl_D(const TWord _op) { lslLsrImmediate(*this, getFieldValue<Lsl_D, Field_D>(_op), 1, true); }
	void JitOps::op_Lsl_ii(const TWord _op) { lslLsrImmediate(*this, getFieldValue<Lsl_ii, Field_D>(_op), getFieldValue<Lsl_ii, Field_iiiii>(_op), true); }
	void JitOps::op_Lsl_SD(const TWord _op) { lslLsrByRegister<Lsl_SD>(*this, _op, true); }
	void JitOps::op_Lsr_D(const TWord _op) { lslLsrImmediate(*this, getFieldValue<Lsr_D, Field_D>(_op), 1, false); }
	void JitOps::op_Lsr_ii(const TWord _op) { lslLsrImmediate(*this, getFieldValue<Lsr_ii, Field_D>(_op), getFieldValue<Lsr_ii, Field_iiiii>(_op), false); }
	void JitOps::op_Lsr_SD(const TWord _op) { lslLsrByRegister<Lsr_SD>(*this, _op, false); }

	void JitOps::op_Normf(const TWord _op)
	{
		// a signed count: right (ASR) for zero and positive counts, left (ASL) by its negation otherwise
		DspValue count = aluTemp(*this, DspValue::Temp24);
		readSss(*this, count, getFieldValue<Normf, Field_sss>(_op));

		// everything both paths use is in place before the branch, so that they leave the register
		// cache and the pending condition codes in the same state
		JitAluRegRead dst(m_block, getFieldValue<Normf, Field_D>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());
		DspValue shifted = aluTemp(*this);
		DspValue sr(m_block, DspSR, JitAccess::ReadWrite);

		JitPushReg rcx(m_block);
		m_asm.mov(x86::ecx, count.r32());
		count.release();

		const Label left = m_asm.newLabel();
		const Label end = m_asm.newLabel();
		m_asm.test(x86::ecx, Imm(0x800000));
		m_asm.jnz(left);

		clampEcx(*this, MaxShift);
		asrBody(*this, d, {true, 0});
		m_asm.jmp(end);

		m_asm.bind(left);
		m_asm.shl(x86::ecx, Imm(8));
		m_asm.neg(x86::ecx);
		m_asm.shr(x86::ecx, Imm(8));
		clampEcx(*this, MaxShift);
		aslBody(*this, d, shifted.r64(), {true, 0});

		m_asm.bind(end);
	}

	void JitOps::op_Clb(const TWord _op)
	{
		auto& a = m_asm;
		DspValue t = aluTemp(*this);
		DspValue n = aluTemp(*this);
		const auto s = t.r64();
		const auto c = n.r64();

		{
			JitAluRegRead src(m_block, getFieldValue<Clb, Field_S>(_op), JitAccess::Read);
			const auto sreg = q(src.get());

			// the value for S >= 0, its complement for S < 0: the leading bits become zeros
			a.mov(s, sreg);
			a.shl(s, Imm(8));
			a.mov(c, s);
			a.not_(c);
			a.test(s, s);
			a.cmovns(c, s);

			// never zero, so that bsr is defined; the count is 9 - (leading equal bits)
			a.or_(c, Imm(0xff));
			a.bsr(c, c);
			a.sub(c.r32(), Imm(54));

			a.xor_(x86::eax, x86::eax);
			a.test(sreg, sreg);
			a.cmovz(c.r32(), x86::eax);
		}

		CcrBatchUpdate batch(*this, CCR_V | CCR_Z | CCR_N);
		ccrUpdateFromBit(c, 23, CCRB_N);
		// D1 = the count as a 24-bit word, D2 its sign, D0 zero
		a.shl(c, Imm(24));
		ccrUpdateFromHostFlag(CCRB_Z, CondE);

		JitAluRegRead dst(m_block, getFieldValue<Clb, Field_D>(_op), JitAccess::Write);
		a.mov(q(dst.get()), c);
	}

	void JitOps::op_Norm(const TWord _op)
	{
		// One step of normalisation on the condition codes the previous instruction left: left (Rn - 1)
		// while D is unnormalised and not zero, right (Rn + 1) while it has an integer part, else
		// nothing. C stays. Every condition code is settled first and each path settles what it
		// writes, so that the three paths leave the same state.
		auto& a = m_asm;
		// the step reads E, U and Z; what it may write counts as read as well: on the path that
		// shifts nothing the condition codes pass through unchanged
		m_ccrRead |= CCR_E | CCR_U | CCR_Z | CCR_N | CCR_V | CCR_L;
		updateDirtyCCR();

		JitAluRegRead dst(m_block, getFieldValue<Norm, Field_d>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());
		DspValue sr(m_block, DspSR, JitAccess::ReadWrite);
		DspValue rn(m_block, static_cast<JitDspRegSlot>(DspR0 + (getFieldValue<Norm, Field_RRR>(_op))), JitAccess::ReadWrite);
		DspValue t = aluTemp(*this);

		const Label right = a.newLabel();
		const Label end = a.newLabel();

		auto settleResult = [&]
		{
			m_dspRegs.mask56(d);
			a.mov(t.r64(), d);
			m_ccrDirty |= CcrZNUE;
			computeDirtyCCR(t.get(), CcrZNUE);
		};

		a.bt(sr.r32(), Imm(CCRB_E));
		a.jc(right);
		a.mov(x86::eax, sr.r32());
		a.and_(x86::eax, Imm(CCR_U | CCR_Z));
		a.cmp(x86::eax, Imm(CCR_U));
		a.jne(end);

		// left: V when bit 55 changes (bits 55 and 54 differ), L records it
		a.mov(t.r64(), d);
		a.shl(t.r64(), Imm(1));
		a.xor_(t.r64(), d);
		ccrUpdateFromBit(t.get(), 55, CCRB_V);
		ccrUpdateL();
		a.shl(d, Imm(1));
		settleResult();
		a.dec(rn.r32());
		a.and_(rn.r32(), Imm(0xffffff));
		a.jmp(end);

		// right: arithmetic, V clear
		a.bind(right);
		ccrClear(CCR_V);
		a.shl(d, Imm(8));
		a.sar(d, Imm(9));
		settleResult();
		a.inc(rn.r32());
		a.and_(rn.r32(), Imm(0xffffff));

		a.bind(end);
	}
}
