/*
 * Emits the x86 code that moves values between emitters and the DSP's registers. R, N, M, the
 * accumulators, SR, LC, LA and PC go through the block's register cache by slot number, while
 * fields such as OMR, SP and SC are read and written directly in the register block in memory.
 * Writes also emit what depends on them, such as 16-bit truncation, the modulo and mask slots of
 * an M register or the cut to 56 bits. System-stack accesses first put the index of the entry in
 * rax and address the entry through it, so they overwrite rax.
 */
#include "dsp/jit/jitRegAccess.h"

#include "base/logging.h"
#include "dsp/jit/jitEmitContext.h"
#include "dsp/jit/jitHelpers.h"

#include <iomanip>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr TWord ModeKeySC = 0x200000;

		x86::Mem field32(const JitRegField& _f) { return JitDspRegCache::fieldPtr(_f, 4); }
	}

	JitRegAccess::JitRegAccess(JitEmitContext& _block) : m_block(_block)
	{
	}

	bool JitRegAccess::modeKeyHasSC() const
	{
		TWord key;
		// key is uninitialised unless getModeKey succeeds, so the order of the two tests matters.
		// An unknown mode counts as SC off.
		return m_block.getModeKey(key) && (key & ModeKeySC);
	}

	bool JitRegAccess::isSixteenBitActive() const
	{
		return m_block.sixteenBitMode() && modeKeyHasSC();
	}

	DspValue JitRegAccess::bindSlot(const int32_t _slot)
	{
		return DspValue(m_block, static_cast<JitDspRegSlot>(_slot), JitAccess::Read);
	}

	// _n & 7 folds the index onto eight consecutive slots, so 9 selects the same one as 1. The
	// value is bound for reading; writes belong in setR, setN and setM, which also emit the side
	// effects.
	void JitRegAccess::getR(DspValue& _dst, const uint32_t _n) { _dst = bindSlot(DspR0 + static_cast<int32_t>(_n & 7)); }
	void JitRegAccess::getN(DspValue& _dst, const uint32_t _n) { _dst = bindSlot(DspN0 + static_cast<int32_t>(_n & 7)); }
	void JitRegAccess::getM(DspValue& _dst, const uint32_t _n) { _dst = bindSlot(DspM0 + static_cast<int32_t>(_n & 7)); }
	DspValue JitRegAccess::getR(const uint32_t _n) { return bindSlot(DspR0 + static_cast<int32_t>(_n & 7)); }
	DspValue JitRegAccess::getN(const uint32_t _n) { return bindSlot(DspN0 + static_cast<int32_t>(_n & 7)); }
	DspValue JitRegAccess::getM(const uint32_t _n) { return bindSlot(DspM0 + static_cast<int32_t>(_n & 7)); }

	void JitRegAccess::writeR(const int32_t _slot, const DspValue& _src)
	{
		auto& cache = m_block.regs();
		cache.write(_slot, _src);
		if(isSixteenBitActive())
		{
			// Truncation follows the write and works on the slot's own register: 0x123456 becomes
			// 0x003456. ReadWrite, because the and needs the value just written and changes it.
			const auto r = cache.get(_slot, JitAccess::ReadWrite);
			if(r.isValid())
				m_block.emitter().and_(r.r32(), Imm(0xffff));
		}
	}

	void JitRegAccess::setR(const uint32_t _n, const DspValue& _src) { writeR(DspR0 + static_cast<int32_t>(_n & 7), _src); }
	void JitRegAccess::setN(const uint32_t _n, const DspValue& _src) { writeR(DspN0 + static_cast<int32_t>(_n & 7), _src); }

	// Compile-time counterpart of the branches that setM emits, so a change to a case here needs
	// the same change there. The low 16 bits choose the case: 0xffff linear, 0 bit-reverse, up to
	// 0x7fff modulo, above that multiple wrap-around.
	void JitRegAccess::calcModulo(const uint32_t _m, uint32_t& _mask, uint32_t& _modulo, bool& _nonPowerOfTwo)
	{
		_nonPowerOfTwo = false;
		const auto low = _m & 0xffff;
		if(low == 0xffff)
		{
			_mask = 0xffffff;
			_modulo = 0;
		}
		else if(low == 0)
		{
			_mask = 0;
			_modulo = 0;
		}
		else if(low <= 0x7fff)
		{
			// Smears the highest set bit downwards into an all-ones mask: M = 5 gives 5 | 2 | 1 =
			// 7, with a modulo of 6.
			auto s = _m | (_m >> 1) | (_m >> 2) | (_m >> 3);
			s |= s >> 4;
			s |= s >> 8;
			_mask = s;
			_modulo = _m + 1;
		}
		else
		{
			// Here the bits of M are the mask, and the smear only tests them. 0x8007 gives 7,
			// which is all ones already; 0x8005 gives 5, which smears to 7, so _nonPowerOfTwo is
			// set and _mask stays 5.
			const auto w = _m & 0x3fff;
			auto s = w | (w >> 1);
			s |= s >> 2;
			s |= s >> 4;
			s |= s >> 8;
			_nonPowerOfTwo = s != w;
			_mask = w;
			_modulo = 0xffffffff;
		}
	}

	void JitRegAccess::setM(const uint32_t _n, const DspValue& _src)
	{
		const auto n = static_cast<int32_t>(_n & 7);
		auto& a = m_block.emitter();
		auto& cache = m_block.regs();

		const DspValue modV(m_block, static_cast<JitDspRegSlot>(DspModulo0 + n), JitAccess::Write);
		const DspValue maskV(m_block, static_cast<JitDspRegSlot>(DspModuloMask0 + n), JitAccess::Write);
		const auto mod = modV.reg().r32();
		const auto mask = maskV.reg().r32();
		if(!modV.reg().isValid() || !maskV.reg().isValid())
			return;

		if(_src.isImmediate())
		{
			auto d = static_cast<uint32_t>(_src.getImmediate()) & 0xffffff;
			if(modeKeyHasSC())
				d &= 0xffff;

			cache.write(DspM0 + n, DspValue(m_block, static_cast<int32_t>(d), DspValue::Immediate24));

			uint32_t maskValue, modValue;
			bool nonPow2;
			calcModulo(d, maskValue, modValue, nonPow2);
			if(nonPow2)
				LOG("Configured multiple-wrap-around mode with non power-of-two size!" << std::hex << std::setw(6) << std::setfill('0') << maskValue);

			// With the value known at compile time the case is already decided, and two constant
			// loads replace the branches below.
			a.mov(mod, Imm(modValue));
			a.mov(mask, Imm(maskValue));
			return;
		}

		for(int32_t k = 0; k < 8; ++k)
		{
			if(!_src.isDspRegister(DspM0 + k))
				continue;
			cache.write(DspM0 + n, _src);
			if(k != n)
			{
				// Mk has its derived values in its own slots, so copying them replaces the
				// classification.
				cache.read(DspModulo0 + k, mod.r64());
				cache.read(DspModuloMask0 + k, mask.r64());
			}
			return;
		}

		cache.write(DspM0 + n, _src);
		const auto mReg = cache.get(DspM0 + n, JitAccess::ReadWrite);
		if(!mReg.isValid())
			return;
		mask16IfSC(mReg);

		// classify the value that was written (the register of Mn after truncation)
		const auto val = mReg.r32();

		// Every slot is bound before the first label. The cache has one state for all run-time
		// paths, so a load or spill emitted inside a branch would happen on that path alone.
		const auto linear = a.newLabel();
		const auto bitReverse = a.newLabel();
		const auto modulo = a.newLabel();
		const auto end = a.newLabel();

		// The 16-bit compare ignores the upper bits, so 0x00ffff and 0xffffff are both linear.
		a.cmp(val.r16(), Imm(0xffff));
		a.jz(linear);

		// mod takes the low 16 bits for the tests that follow. If they are zero, mod already is
		// the 0 that the bit-reverse case needs.
		a.mov(mod, val);
		a.and_(mod, Imm(0xffff));
		a.test(mod, mod);
		a.jz(bitReverse);

		a.cmp(mod, Imm(0x7fff));
		a.jle(modulo);

		// multiple wrap-around
		a.mov(mask, mod);
		a.and_(mask, Imm(0x3fff));
		a.mov(mod, Imm(-1));
		a.jmp(end);

		a.bind(bitReverse);
		a.mov(mask, Imm(0));
		a.jmp(end);

		a.bind(modulo);
		{
			// A variable shift takes its count in cl, hence the guard on rcx. Its scope ends
			// before the jump, which keeps a push and its pop on the same path.
			const JitPushReg rcxGuard(m_block);
			// bsr gives the index of the highest set bit. For 5 that is 2, so 2 << 2 = 8 and the
			// mask becomes 7, while mod goes from 5 to 6. val is not zero here, a case in which
			// bsr would have no defined result.
			a.bsr(x86::ecx, val);
			a.mov(mask, Imm(2));
			a.shl(mask, x86::cl);
			a.dec(mask);
			a.inc(mod);
		}
		a.jmp(end);

		a.bind(linear);
		a.xor_(mod, mod);
		a.mov(mask, Imm(0xffffff));

		a.bind(end);
	}

	void JitRegAccess::setALU(const uint32_t _n, const DspValue& _src)
	{
		auto& cache = m_block.regs();
		// During a parallel move the result goes to a separate write slot, so getALU and bindALU,
		// which read the plain slots, still see the old accumulator.
		const int32_t slot = (cache.isParallelMove() ? DspAwrite : DspA) + static_cast<int32_t>(_n & 1);
		cache.write(slot, _src);
		const auto r = cache.get(slot, JitAccess::Write);
		if(!r.isValid())
			return;
		mask56(r);
		// The lock outlives this call. The isLocked test keeps a second write to the same slot
		// from locking it again.
		if(cache.isParallelMove() && !cache.isLocked(slot))
			cache.lock(slot);
	}

	void JitRegAccess::getALU(const JitGp& _dst, const uint32_t _n)
	{
		m_block.regs().read(DspA + static_cast<int32_t>(_n & 1), _dst);
	}

	void JitRegAccess::bindALU(DspValue& _dst, const uint32_t _n)
	{
		_dst = bindSlot(DspA + static_cast<int32_t>(_n & 1));
	}

	void JitRegAccess::clrALU(const uint32_t _n)
	{
		auto& cache = m_block.regs();
		const int32_t slot = (cache.isParallelMove() ? DspAwrite : DspA) + static_cast<int32_t>(_n & 1);
		const auto r = cache.get(slot, JitAccess::Write);
		if(!r.isValid())
			return;
		// A 32-bit xor also clears the upper half of the 64-bit register, so no mask56 has to
		// follow.
		m_block.emitter().xor_(r.r32(), r.r32());
		if(cache.isParallelMove() && !cache.isLocked(slot))
			cache.lock(slot);
	}

	void JitRegAccess::getXY(const JitGp& _dst, const bool _isY)
	{
		m_block.regs().readXY(_dst.r64(), _isY);
	}

	void JitRegAccess::getSR(DspValue& _dst) { _dst = bindSlot(DspSR); }
	void JitRegAccess::setSR(const DspValue& _src) { m_block.regs().write(DspSR, _src); }

	JitGp JitRegAccess::lockSR(const uint32_t _flags)
	{
		auto& cache = m_block.regs();
		// The flags are used directly as a JitAccess value, with bits above the lowest two
		// dropped. The slot is still locked on return, and releasing it is up to the caller.
		const auto r = cache.get(DspSR, static_cast<JitAccess>(_flags & 3));
		cache.lock(DspSR);
		return r;
	}

	void JitRegAccess::getLoop(DspValue& _dst, const int32_t _slot)
	{
		// A destination that brings its own register gets a copy, from the cached register or else
		// from the slot's home in memory. Without one, _dst is bound to the slot itself.
		if(_dst.isRegValid())
		{
			auto& cache = m_block.regs();
			if(!cache.copyCachedTo(_slot, _dst.reg()))
				cache.loadFromPtr(_dst.reg(), JitDspRegCache::home(_slot));
			return;
		}
		_dst = bindSlot(_slot);
	}

	void JitRegAccess::getLC(DspValue& _dst) { getLoop(_dst, DspLC); }
	void JitRegAccess::setLC(const DspValue& _src) { m_block.regs().write(DspLC, _src); }
	void JitRegAccess::getLA(DspValue& _dst) { getLoop(_dst, DspLA); }
	void JitRegAccess::setLA(const DspValue& _src) { m_block.regs().write(DspLA, _src); }

	JitGp JitRegAccess::lockLC(const uint32_t _flags)
	{
		auto& cache = m_block.regs();
		const auto r = cache.get(DspLC, static_cast<JitAccess>(_flags & 3));
		cache.lock(DspLC);
		return r;
	}

	JitGp JitRegAccess::lockLA()
	{
		auto& cache = m_block.regs();
		// Write access only: the caller supplies the whole new LA and must not count on finding
		// the old one in the register.
		const auto r = cache.get(DspLA, JitAccess::Write);
		cache.lock(DspLA);
		return r;
	}

	void JitRegAccess::setPC(const DspValue& _src) { m_block.regs().write(DspPC, _src); }

	void JitRegAccess::getField24(DspValue& _dst, const JitRegField& _field)
	{
		// A 24-bit register already in _dst is reused; anything else is replaced by a new
		// temporary.
		if(!(_dst.isRegValid() && _dst.getBitCount() == 24))
			_dst.temp(DspValue::Temp24);
		m_block.emitter().mov(_dst.reg().r32(), field32(_field));
	}

	void JitRegAccess::setField24(const JitRegField& _field, const DspValue& _src)
	{
		if(_src.isImmediate())
			m_block.emitter().mov(field32(_field), Imm(static_cast<uint32_t>(_src.getImmediate())));
		else
			m_block.emitter().mov(field32(_field), _src.reg().r32());
	}

	void JitRegAccess::getSC(DspValue& _dst)
	{
		_dst.temp(DspValue::Temp8);
		m_block.emitter().movzx(_dst.reg().r32(), JitDspRegCache::fieldPtr(jitRegFields::sc, 1));
	}

	void JitRegAccess::setSC(const DspValue& _src)
	{
		// One byte is stored, so a source of 0x123 leaves 0x23 and the neighbouring bytes stay as
		// they are.
		const auto m = JitDspRegCache::fieldPtr(jitRegFields::sc, 1);
		if(_src.isImmediate())
			m_block.emitter().mov(m, Imm(static_cast<uint8_t>(_src.getImmediate())));
		else
			m_block.emitter().mov(m, _src.reg().r8());
	}

	namespace
	{
		x86::Mem ssEntry()
		{
			// The shift of 3 scales rax by 8, the size of an entry. rax must hold an index from 0
			// to 15 by then.
			return x86::qword_ptr(jitRegs::regBase, x86::rax, 3, jitRegFields::ss(0).offset);
		}

		void loadSpIndex(JitEmitContext& _block)
		{
			auto& a = _block.emitter();
			// The 32-bit load clears the upper half of rax, so the full register can serve as
			// index. SP bits above the lowest four do not take part.
			a.mov(x86::eax, field32(jitRegFields::sp));
			a.and_(x86::eax, Imm(15));
		}
	}

	void JitRegAccess::getSS(const JitGp& _dst)
	{
		loadSpIndex(m_block);
		m_block.emitter().mov(_dst.r64(), ssEntry());
	}

	void JitRegAccess::getSSH24(const JitGp& _dst)
	{
		// the 32 bits from the entry's fourth byte on: SSH and whatever lies above it
		loadSpIndex(m_block);
		auto& a = m_block.emitter();
		// For an entry of 0x0000123456abcdef this loads 0x00123456. The four bytes, 3 to 6, stay
		// inside the 8-byte entry.
		a.mov(_dst.r32(), x86::dword_ptr(jitRegs::regBase, x86::rax, 3, jitRegFields::ss(0).offset + 3));
		a.and_(_dst.r32(), Imm(0xffffff));
	}

	void JitRegAccess::getSSBelowTop(const JitGp& _dst)
	{
		auto& a = m_block.emitter();
		a.mov(x86::eax, field32(jitRegFields::sp));
		// Decrementing before the mask makes the index wrap: SP 5 reads entry 4, SP 0 reads entry
		// 15.
		a.dec(x86::eax);
		a.and_(x86::eax, Imm(15));
		a.mov(_dst.r64(), ssEntry());
	}

	void JitRegAccess::setSS(const JitGp& _src)
	{
		// Overwrites rax, so _src must be another register.
		loadSpIndex(m_block);
		m_block.emitter().mov(ssEntry(), _src.r64());
	}

	void JitRegAccess::modifySS(const std::function<void(const JitGp&)>& _modify, const bool _load)
	{
		loadSpIndex(m_block);
		const JitPooledReg t(m_block);
		if(!t.isAcquired())
			return;
		// Without _load the temporary starts with unknown contents, and the callback has to set
		// all 64 bits.
		if(_load)
			m_block.emitter().mov(t.get(), ssEntry());
		_modify(t.get());
		m_block.emitter().mov(ssEntry(), t.get());
	}

	void JitRegAccess::mask56(const JitGp& _reg)
	{
		// Shifting out and back clears the top 8 bits: 0xffff800000000000 becomes
		// 0x00ff800000000000. An and cannot take a 56-bit immediate, so it would need a second
		// register. The host flags are overwritten.
		m_block.emitter().shl(_reg.r64(), Imm(8));
		m_block.emitter().shr(_reg.r64(), Imm(8));
	}

	void JitRegAccess::mask48(const JitGp& _reg)
	{
		m_block.emitter().shl(_reg.r64(), Imm(16));
		m_block.emitter().shr(_reg.r64(), Imm(16));
	}

	JitGp JitRegAccess::mask16IfSC(const JitGp& _reg)
	{
		if(isSixteenBitActive())
			m_block.emitter().and_(_reg.r32(), Imm(0xffff));
		return _reg;
	}

	bool JitRegAccess::maskAddress(const JitGp& _reg, const bool _mask24)
	{
		auto& a = m_block.emitter();
		if(m_block.sixteenBitMode())
		{
			TWord key;
			// With an unknown mode no mask is emitted, even if _mask24 is set, and false tells the
			// caller that the width is not settled.
			if(!m_block.getModeKey(key))
				return false;
			if(key & ModeKeySC)
				a.and_(_reg.r32(), Imm(0xffff));
			else if(_mask24)
				a.and_(_reg.r32(), Imm(0xffffff));
			return (key & ModeKeySC) || _mask24;
		}
		if(_mask24)
			a.and_(_reg.r32(), Imm(0xffffff));
		return _mask24;
	}

	void JitRegAccess::loadField32(const JitGp& _dst, const JitRegField& _field)
	{
		m_block.emitter().mov(_dst.r32(), field32(_field));
	}

	void JitRegAccess::storeField32(const JitRegField& _field, const JitGp& _src)
	{
		m_block.emitter().mov(field32(_field), _src.r32());
	}
}
