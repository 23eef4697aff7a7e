// Address-register updates of JitOps: dispatch by the mode key, or by Mn at run time.

#include "dsp/jit/jitOps.h"

#include "dsp/core/dsp.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOpsMoveHelpers.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// Emits the host code that moves an address register Rn by Nn or by a single step under
		// linear, modulo, multiple-wrap or bit-reverse addressing. Both entry points ask the block
		// for the mode of Rn: zero or above picks one arithmetic while emitting, a negative value
		// emits a choice on Mn that is made at run time. The values here must match what the block
		// returns. Fixed-mode updates mask the result or, where it is known to have 24 bits
		// already, only tell the register cache so; the run-time path masks in its own tail.
		enum AddressingMode : int32_t
		{
			Linear = 0,
			Modulo = 1,
			MultiWrap = 2,
			BitReverse = 3
		};
	}

	void JitOps::maskAddressResult(DspValue& _r)
	{
		const bool masked = m_dspRegs.maskAddress(_r.get(), true);
		// the update is the register's last write: until the next one, its copies are addresses already
		const int32_t slot = _r.getDspReg().slot();
		// The mark is limited to the eight address registers; a temporary or another slot is
		// masked as well, but nothing is recorded for it in the cache.
		if(masked && _r.isDspRegister() && slot >= DspR0 && slot < DspR0 + 8)
			m_block.regs().markClean24(slot);
	}

	void JitOps::updateAddressRegister(DspValue& _r, DspValue& _n, const TWord _rrr, const bool _add)
	{
		const auto mode = m_block.getAddressingMode(_rrr);
		if(mode >= 0)
			updateAddressRegisterForMode(static_cast<uint32_t>(mode), _r, _n, _rrr, _add);
		else
			updateAddressRegisterRuntime(_r, &_n, _rrr, _add);
	}

	void JitOps::stepAddressRegister(DspValue& _r, const TWord _rrr, const bool _add)
	{
		const auto mode = m_block.getAddressingMode(_rrr);
		if(mode >= 0)
			stepAddressRegisterForMode(static_cast<uint32_t>(mode), _r, _rrr, _add);
		else
			updateAddressRegisterRuntime(_r, nullptr, _rrr, _add);
	}

	void JitOps::updateAddressRegisterForMode(const uint32_t _mode, DspValue& _r, DspValue& _n, const TWord _rrr, const bool _add)
	{
		const bool bmi1 = hasBMI();
		const auto& r = _r.get();
		const auto& n = _n.get();

		switch(_mode)
		{
		case Linear:
			agu::linear(m_asm, r, n, _add);
			break;
		case Modulo:
			{
				DspValue m(m_block, static_cast<int32_t>(DspM0 + _rrr), JitAccess::Read);
				DspValue mask(m_block, static_cast<int32_t>(DspModuloMask0 + _rrr), JitAccess::Read);
				JitPushReg rcx(m_block);
				agu::modulo(m_asm, r, n, m.get(), mask.get(), _add, bmi1);
			}
			break;
		case MultiWrap:
			{
				DspValue mask(m_block, static_cast<int32_t>(DspModuloMask0 + _rrr), JitAccess::Read);
				agu::multiWrap(m_asm, r, n, mask.get(), _add, bmi1);
			}
			break;
		case BitReverse:
			// With bit reverse configured off, Rn is left untouched, so there is nothing to mask
			// either.
			if(!m_block.getConfig().aguBitReverse)
				return;
			agu::bitReverse(m_asm, r, n, _add);
			break;
		}
		maskAddressResult(_r);
	}

	// Decided while emitting. One cached copy of the pair, M or mask, is enough to send the step
	// through registers instead of memory operands.
	bool JitOps::moduloStepFromHome(const TWord _rrr) const
	{
		// a cached copy may be newer than its home
		const auto& cache = m_block.regs();
		return !cache.isCached(static_cast<int32_t>(DspM0 + _rrr)) && !cache.isCached(static_cast<int32_t>(DspModuloMask0 + _rrr));
	}

	void JitOps::stepAddressRegisterForMode(const uint32_t _mode, DspValue& _r, const TWord _rrr, const bool _add)
	{
		const bool bmi1 = hasBMI();
		const auto& r = _r.get();

		switch(_mode)
		{
		case Linear:
			agu::linearStep(m_asm, r, _add);
			break;
		case Modulo:
			if(moduloStepFromHome(_rrr))
			{
				// M and the mask are read where they live: loops keep two host registers fewer busy
				const auto m = JitDspRegCache::fieldPtr(jitRegFields::m(_rrr), 4);
				const auto mask = JitDspRegCache::fieldPtr(jitRegFields::moduloMask(_rrr), 4);
				// Set by loopModuloBounds and used only when it returns true.
				x86::Mem base, last;
				if(_add && m_steppingClean24 && !m_block.sixteenBitMode() && _r.isDspRegister() && m_block.loopModuloBounds(_rrr, base, last))
				{
					// inside its buffer: the base after the last address, else one up (24 bits still)
					if(!m_block.loopModuloPlainStep(_rrr))
					{
						// The compare has to see the old address, and lea leaves the host flags
						// alone, so cmovz still acts on it. With base 0x100 and last 0x107, 0x103
						// becomes 0x104, while 0x107 becomes 0x108 and is then replaced by 0x100.
						m_asm.cmp(r.r32(), last);
						m_asm.lea(r.r32(), x86::ptr(r.r64(), 1));
						m_asm.cmovz(r.r32(), base);
					}
					else
					{
						m_asm.lea(r.r32(), x86::ptr(r.r64(), 1));
					}
					m_block.regs().markClean24(_r.getDspReg().slot());
					return;
				}
				if(_add && m_steppingClean24 && !m_block.sixteenBitMode() && _r.isDspRegister())
				{
					// already 24 bits: nothing left to mask
					agu::moduloIncrement24(m_asm, r, m, mask);
					m_block.regs().markClean24(_r.getDspReg().slot());
					return;
				}
				if(_add)
					agu::moduloIncrement(m_asm, r, m, mask);
				else
					agu::moduloDecrement(m_asm, r, m, mask);
			}
			else
			{
				DspValue m(m_block, static_cast<int32_t>(DspM0 + _rrr), JitAccess::Read);
				DspValue mask(m_block, static_cast<int32_t>(DspModuloMask0 + _rrr), JitAccess::Read);
				agu::moduloStep(m_asm, r, m.get(), mask.get(), _add);
			}
			// Increments of a clean Rn from home have returned above; an increment that took M and
			// the mask from registers still goes on to the mask below.
			if(!_add && m_steppingClean24 && !m_block.sixteenBitMode() && _r.isDspRegister())
			{
				// a 24-bit Rn steps down to Rn - 1 above the base or to base + M at it: 24 bits still
				m_block.regs().markClean24(_r.getDspReg().slot());
				return;
			}
			break;
		case MultiWrap:
			{
				DspValue mask(m_block, static_cast<int32_t>(DspModuloMask0 + _rrr), JitAccess::Read);
				agu::multiWrapStep(m_asm, r, mask.get(), _add, bmi1);
			}
			break;
		case BitReverse:
			if(!m_block.getConfig().aguBitReverse)
				return;
			agu::bitReverseStep(m_asm, r, _add);
			break;
		}
		maskAddressResult(_r);
	}

	// A null _n asks for the single step. The low 16 bits of M are tested in a fixed order: 0xffff
	// is linear, 0 is bit reverse if configured, values up to 0x7fff are modulo, the rest multiple
	// wrap. So 0x0007 ends in modulo and 0x8007 in multiple wrap.
	void JitOps::updateAddressRegisterRuntime(DspValue& _r, DspValue* _n, const TWord _rrr, const bool _add)
	{
		const auto& config = m_block.getConfig();
		const bool bmi1 = hasBMI();

		// every register is in place before the first branch, so all paths share one cache state
		const auto& r = _r.get();
		DspValue m(m_block, static_cast<int32_t>(DspM0 + _rrr), JitAccess::Read);
		DspValue mask(m_block, static_cast<int32_t>(DspModuloMask0 + _rrr), JitAccess::Read);
		DspValue sr(m_block);
		// Only the tail uses SR, but fetching it here puts the load on every path.
		if(config.sixteenBitMode)
			m_dspRegs.getSR(sr);
		const auto& n = _n ? _n->get() : JitGp();
		const auto& mr = m.get();
		const auto& maskr = mask.get();

		const auto nonLinear = m_asm.newLabel();
		const auto multiWrap = m_asm.newLabel();
		const auto bitReverse = m_asm.newLabel();
		const auto end = m_asm.newLabel();

		m_asm.cmp(mr.r16(), Imm(0xffff));
		m_asm.jne(nonLinear);
		if(_n)
			agu::linear(m_asm, r, n, _add);
		else
			agu::linearStep(m_asm, r, _add);
		m_asm.jmp(end);

		m_asm.bind(nonLinear);
		if(config.aguBitReverse)
		{
			// Zero must be picked out first, because the unsigned compare below would take it for
			// modulo.
			m_asm.test(mr.r16(), mr.r16());
			m_asm.jz(bitReverse);
		}
		m_asm.cmp(mr.r16(), Imm(0x7fff));
		m_asm.ja(multiWrap);
		if(_n)
		{
			// The scope closes before the jump, so whatever the push emits is undone on the same
			// path.
			JitPushReg rcx(m_block);
			agu::modulo(m_asm, r, n, mr, maskr, _add, bmi1);
		}
		else
		{
			agu::moduloStep(m_asm, r, mr, maskr, _add);
		}
		m_asm.jmp(end);

		m_asm.bind(multiWrap);
		if(config.aguMultiWrapRuntime)
		{
			if(_n)
				agu::multiWrap(m_asm, r, n, maskr, _add, bmi1);
			else
				agu::multiWrapStep(m_asm, r, maskr, _add, bmi1);
		}
		if(config.aguBitReverse)
		{
			// Without this jump the multiple-wrap path would run on into the bit-reverse code.
			m_asm.jmp(end);
			m_asm.bind(bitReverse);
			if(_n)
				agu::bitReverse(m_asm, r, n, _add);
			else
				agu::bitReverseStep(m_asm, r, _add);
		}

		m_asm.bind(end);
		// One mask serves all paths. Zero stepped down linearly is 0xffffffff here and becomes
		// 0xffffff.
		m_asm.and_(r.r32(), Imm(0xffffff));

		if(config.sixteenBitMode)
		{
			// no mode key: SR.SC decides at run time
			const auto skip = m_asm.newLabel();
			m_asm.test(sr.r32(), Imm(SR_SC));
			m_asm.jz(skip);
			// With SC set, a linear step up from 0x00ffff gives 0x010000 and wraps to 0.
			m_asm.and_(r.r32(), Imm(0xffff));
			m_asm.bind(skip);
		}
	}
}
