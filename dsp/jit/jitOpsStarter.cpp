#include "dsp/jit/jitOps.h"

#include "dsp/core/disassembler.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitRegAccess.h"

// The first emitters a program needs (ADD S,D, JMP xxx, Bcc, Tcc S1,D1) and the end of a DO loop.
// Like jitOpsPending.cpp, whoever lands the full emitter of an instruction deletes it here.

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr x86::Inst::Id g_cmov[16] =
		{
			x86::Inst::kIdCmovo, x86::Inst::kIdCmovno, x86::Inst::kIdCmovb, x86::Inst::kIdCmovae,
			x86::Inst::kIdCmove, x86::Inst::kIdCmovne, x86::Inst::kIdCmovbe, x86::Inst::kIdCmova,
			x86::Inst::kIdCmovs, x86::Inst::kIdCmovns, x86::Inst::kIdCmovpe, x86::Inst::kIdCmovpo,
			x86::Inst::kIdCmovl, x86::Inst::kIdCmovge, x86::Inst::kIdCmovle, x86::Inst::kIdCmovg,
		};

		void cmov(JitEmitter& _a, const uint8_t _cond, const x86::Gp& _dst, const x86::Gp& _src)
		{
			_a.emit(g_cmov[_cond & 15], _dst, _src);
		}

		// PC = target when the condition holds; the PC slot holds the fall-through address otherwise.
		// A relative target that passes zero or the top of the address space wraps at 24 bits.
		void branchIf(JitOps& _ops, const uint32_t _cccc, const TWord _target)
		{
			const uint8_t c = _ops.testCondition(_cccc);
			const auto pc = _ops.m_block.regs().get(DspPC, true, true);
			_ops.m_asm.mov(x86::eax, Imm(static_cast<int32_t>(_target & 0xffffff)));
			cmov(_ops.m_asm, c, pc.r32(), x86::eax);
		}
	}

	void JitOps::op_Add_SD(const TWord _op)
	{
		const uint32_t d = (_op >> 3) & 1;
		const TWord jjj = (_op >> 4) & 7;

		DspValue src(m_block);
		src.temp(DspValue::Temp56);
		decode_JJJ_read_56(src, jjj, d ^ 1);

		JitAluRegRead dst(m_block, d, true, true);
		const auto r = x86::gpq(dst.get().id());
		m_asm.add(r, src.r64());

		if (!m_ccrRestoreAfter)
		{
			// C is the carry out of bit 55; V stays clear
			m_ccrWritten |= CCR_C | CCR_V;
			CcrBatchUpdate batch(*this, CCR_C | CCR_V);
			ccrUpdateFromBit(r, 56, CCRB_C);
		}

		m_dspRegs.mask56(r);

		if (!m_ccrRestoreAfter)
			ccrDirty(r, CCR_Z | CCR_N | CCR_U | CCR_E);
	}

	void JitOps::op_Jmp_xxx(const TWord _op)
	{
		jmp(_op & 0xfff);
	}

	void JitOps::op_Bcc_xxx(const TWord _op)
	{
		// The target is computed as the analysis records it (both reduced to 24 bits), so linking compares equal values
		branchIf(*this, (_op >> 12) & 0xf, getBranchTarget(Bcc_xxx, _op, m_opWordB, m_pcCurrentOp));
	}

	void JitOps::op_Bcc_xxxx(const TWord _op)
	{
		const TWord disp = getOpWordB();
		branchIf(*this, _op & 0xf, getBranchTarget(Bcc_xxxx, _op, disp, m_pcCurrentOp));
	}

	void JitOps::op_Tcc_S1D1(const TWord _op)
	{
		const uint32_t d = (_op >> 3) & 1;
		const TWord jjj = (_op >> 4) & 7;

		DspValue src(m_block);
		src.temp(DspValue::Temp56);
		decode_JJJ_read_56(src, jjj, d ^ 1);

		JitAluRegRead dst(m_block, d, true, true);
		const auto r = x86::gpq(dst.get().id());

		const uint8_t c = testCondition((_op >> 12) & 0xf);
		cmov(m_asm, c, r, src.r64());
	}

	void JitOps::do_end(const JitGp& _temp)
	{
		const auto t = _temp.r64();
		auto& regs = m_block.regs();

		// LF and FV come back from the status word saved in the top entry, which is then removed
		m_dspRegs.getSS(t);
		const auto sr = regs.get(DspSR, true, true);
		m_asm.and_(sr.r32(), Imm(static_cast<int32_t>(~0x18000u)));
		m_asm.and_(t.r32(), Imm(0x18000));
		m_asm.or_(sr.r32(), t.r32());
		m_asm.dec(JitDspRegCache::fieldPtr(jitRegFields::sp, 4));
		m_asm.dec(JitDspRegCache::fieldPtr(jitRegFields::sc, 1));

		// LA and LC of the outer loop come from the entry below it (SSH to LA, SSL to LC)
		m_dspRegs.getSS(t);
		const auto lc = regs.get(DspLC, false, true);
		m_asm.mov(lc.r32(), t.r32());
		m_asm.and_(lc.r32(), Imm(0xffffff));
		const auto la = regs.get(DspLA, false, true);
		m_asm.mov(la.r64(), t);
		m_asm.shr(la.r64(), Imm(24));
		m_asm.and_(la.r32(), Imm(0xffffff));
		m_asm.dec(JitDspRegCache::fieldPtr(jitRegFields::sp, 4));
		m_asm.dec(JitDspRegCache::fieldPtr(jitRegFields::sc, 1));

		m_resultFlags |= WriteLC | WriteLA;
	}
}
