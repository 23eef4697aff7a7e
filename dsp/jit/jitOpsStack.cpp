// System stack, subroutine calls and returns.

#include "dsp/jit/jitOps.h"

#include "dsp/core/dsp.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitMem.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// Entry layout: SSH in bits 24..47, SSL in bits 0..23
		constexpr int32_t ClearLow24 = -0x1000000;
	}

	void JitOps::incSP()
	{
		m_asm.inc(JitDspRegCache::fieldPtr(jitRegFields::sp, 4));
		m_asm.inc(JitDspRegCache::fieldPtr(jitRegFields::sc, 1));
	}

	void JitOps::decSP()
	{
		m_asm.dec(JitDspRegCache::fieldPtr(jitRegFields::sp, 4));
		m_asm.dec(JitDspRegCache::fieldPtr(jitRegFields::sc, 1));
	}

	void JitOps::setSSH(DspValue& _value)
	{
		incSP();
		m_dspRegs.modifySS([&](const JitGp& _entry)
		{
			const auto e = _entry.r64();
			builder().ror(e, Imm(24));
			m_asm.and_(e, Imm(ClearLow24));
			if(_value.isImmediate())
			{
				if(_value.imm24())
					m_asm.or_(e, Imm(_value.imm24()));
			}
			else
			{
				m_asm.or_(e, _value.r64());
			}
			builder().rol(e, Imm(24));
		}, true);
	}

	void JitOps::setSSL(DspValue& _value)
	{
		m_dspRegs.modifySS([&](const JitGp& _entry)
		{
			const auto e = _entry.r64();
			m_asm.and_(e, Imm(ClearLow24));
			if(_value.isImmediate())
			{
				if(_value.imm24())
					m_asm.or_(e, Imm(_value.imm24()));
			}
			else
			{
				m_asm.or_(e, _value.r64());
			}
		}, true);
	}

	void JitOps::setSSHSSL(DspValue& _ssh, DspValue& _ssl)
	{
		incSP();
		m_dspRegs.modifySS([&](const JitGp& _entry) { makeSSEntry(_entry, _ssh, _ssl); }, false);
	}

	void JitOps::makeSSEntry(const JitGp& _entry, DspValue& _ssh, DspValue& _ssl)
	{
		const auto e = _entry.r64();
		if(_ssh.isImmediate())
		{
			const uint64_t high = static_cast<uint64_t>(_ssh.imm24()) << 24;
			if(_ssl.isImmediate())
			{
				m_asm.mov(e, Imm(high | static_cast<uint64_t>(_ssl.imm24())));
				return;
			}
			m_asm.mov(e, Imm(high));
		}
		else
		{
			// a left rotation by 24 of the 24-bit word puts it into bits 24..47
			m_asm.ror(e, _ssh.r64(), 40);
		}

		if(_ssl.isImmediate())
		{
			if(_ssl.imm24())
				m_asm.or_(e, Imm(_ssl.imm24()));
		}
		else
		{
			m_asm.or_(e, _ssl.r64());
		}
	}

	// Two entries pushed one after the other, SP and SC moved once for both
	void JitOps::pushSSEntries(const JitGp& _first, const JitGp& _second)
	{
		const auto sp = JitDspRegCache::fieldPtr(jitRegFields::sp, 4);
		m_asm.mov(x86::eax, sp);
		m_asm.add(sp, Imm(2));
		m_asm.add(JitDspRegCache::fieldPtr(jitRegFields::sc, 1), Imm(2));
		for(const auto& e : {_first, _second})
		{
			m_asm.inc(x86::eax);
			m_asm.and_(x86::eax, Imm(15));
			m_asm.mov(x86::qword_ptr(jitRegs::regBase, x86::rax, 3, jitRegFields::ss(0).offset), e.r64());
		}
	}

	void JitOps::getSSH(DspValue& _out)
	{
		if(!_out.isRegValid())
			_out.temp(DspValue::Temp24);
		const auto r = _out.r64();
		m_dspRegs.getSS(r);
		m_asm.shr(r, Imm(24));
		decSP();
	}

	void JitOps::getSSL(DspValue& _out)
	{
		if(!_out.isRegValid())
			_out.temp(DspValue::Temp24);
		m_dspRegs.getSS(_out.r64());
		m_asm.and_(_out.r32(), Imm(0xffffff));
	}

	void JitOps::pushPCSR()
	{
		const auto next = static_cast<int32_t>((m_pcCurrentOp + m_opSize) & 0xffffff);

		DspValue returnAddress(m_block);
		if(m_vectorMode == JitVectorMode::Program)
		{
			returnAddress = DspValue(m_block, next, DspValue::Immediate24);
		}
		else
		{
			// the PC slot holds the interrupted program's PC while the block runs as an interrupt
			// vector; reached by ordinary program flow (code in the vector area, or the reset vector)
			// the block's PC slot is its start or its fall-through address, not the address after this call
			returnAddress = DspValue(m_block, DspPC, JitAccess::Read);
			returnAddress.toTemp();
			m_asm.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(m_block.dsp().getProcessingModePtr())));
			m_asm.cmp(x86::dword_ptr(x86::rax), Imm(FastInterrupt));
			m_asm.mov(x86::eax, Imm(next));
			m_asm.cmovne(returnAddress.r32(), x86::eax);
		}

		m_ccrRead |= 0xff;
		if(m_ccrDirty)
			updateDirtyCCR(m_ccrDirty);

		DspValue sr(m_block);
		m_dspRegs.getSR(sr);
		setSSHSSL(returnAddress, sr);
	}

	void JitOps::jsr(DspValue& _target)
	{
		pushPCSR();
		m_dspRegs.setPC(_target);

		if(m_vectorMode == JitVectorMode::Program)
			return;

		// a subroutine call from an interrupt vector turns the fast interrupt into a long one, but
		// only while the block runs as an interrupt's vector: code in the vector area is also
		// reached by ordinary program flow
		auto* const modePtr = m_block.dsp().getProcessingModePtr();
		const auto skip = m_asm.newLabel();
		{
			DspValue sr(m_block, DspSR, JitAccess::ReadWrite);		// loaded on both paths
			m_asm.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(modePtr)));
			m_asm.cmp(x86::dword_ptr(x86::rax), Imm(FastInterrupt));
			m_asm.jnz(skip);
			m_asm.and_(sr.r32(), Imm(~static_cast<int32_t>(SR_S0 | SR_S1 | SR_LF | SR_SA)));
			setDspProcessingState(LongInterrupt);
		}
		m_asm.bind(skip);
	}

	void JitOps::jsr(const TWord _target)
	{
		DspValue target(m_block, static_cast<int32_t>(_target & 0xffffff), DspValue::Immediate24);
		jsr(target);
	}

	void JitOps::popPCSR()
	{
		{
			DspValue sr(m_block, DspSR, JitAccess::Write);
			getSSL(sr);
		}
		m_ccrWritten |= 0xff;
		m_ccrDirty = 0;
		op_Rts(m_opWordA);
	}

	void JitOps::op_Rts(TWord)
	{
		DspValue pc(m_block, DspPC, JitAccess::Write);
		getSSH(pc);
	}

	void JitOps::op_Rti(TWord)
	{
		popPCSR();
		setDspProcessingState(InterruptDone);
	}

	void JitOps::setDspProcessingState(const uint32_t _state)
	{
		auto& dsp = m_block.dsp();
		m_block.mem().mov(reinterpret_cast<uint32_t*>(dsp.getProcessingModePtr()), _state);

		if(_state == InterruptDone)
			m_block.mem().mov(reinterpret_cast<uint64_t*>(dsp.getCurrentHookPtr()), reinterpret_cast<uint64_t>(&DSP::afterInterrupt));
		else if(_state == LongInterrupt)
			m_block.mem().mov(reinterpret_cast<uint64_t*>(dsp.getCurrentHookPtr()), reinterpret_cast<uint64_t>(&DSP::execNothing));
	}
}
