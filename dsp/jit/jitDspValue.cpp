/*
 * Tracks one DSP quantity during compilation as a host register view, a width and a type.
 * Constructors bind it to a cached slot, an adopted temporary or a constant, and a constant costs
 * no register until get() or toTemp() loads it. temp() and toTemp() both switch a slot or constant
 * to a temporary, but only toTemp() carries the contents over. That temporary comes from rax, a
 * cache slot, rcx or the pool, and release(), releaseTemp() or the destructor gives it back. Plain
 * copies of up to 32 bits use 32-bit moves, which clear the upper half of the host register.
 */
#include "dsp/jit/jitDspValue.h"

#include "dsp/jit/jitEmitContext.h"
#include "dsp/jit/jitHelpers.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		DspValue::Type typeOfSlot(const int32_t _slot)
		{
			// The range test relies on the accumulator slots and their write copies being
			// contiguous in the slot enum, from DspA to DspBwrite.
			if(_slot >= DspA && _slot <= DspBwrite)
				return DspValue::DspReg56;
			if(_slot == DspX || _slot == DspY)
				return DspValue::DspReg48;
			return DspValue::DspReg24;
		}

		bool isWide(const uint32_t _bits)
		{
			return _bits > 32;
		}
	}

	DspValue::DspValue(JitEmitContext& _block, const TempSource _source)
		: m_block(&_block), m_useCacheTemp(_source == TempSource::CacheTemp), m_useScratch(_source == TempSource::Scratch)
		, m_pooledTemp(_block, false), m_cacheTemp(_block, false), m_dspReg(_block, DspSlotInvalid, JitAccess::None, false)
	{
	}

	DspValue::DspValue(JitEmitContext& _block, const int32_t _value, const Type _type) : DspValue(_block)
	{
		m_type = _type;
		m_bitCount = getBitCount(_type);
		// Sign-extended to 64 bits: -1 is kept as all ones, which imm24() masks to 0xFFFFFF and a
		// 24-bit load truncates to 32 bits.
		m_immediate = static_cast<uint64_t>(static_cast<int64_t>(_value));
	}

	DspValue::DspValue(JitEmitContext& _block, const uint64_t _value) : DspValue(_block)
	{
		m_type = Immediate8;
		m_bitCount = 8;
		m_immediate = _value;
	}

	DspValue::DspValue(JitEmitContext& _block, const JitDspRegSlot _slot, const JitAccess _access) : DspValue(_block)
	{
		m_dspReg = JitDspRegLock(_block, _slot, _access, true);
		m_type = typeOfSlot(_slot);
		m_bitCount = getBitCount(m_type);
		setRegView(m_dspReg.get());
	}

	DspValue::DspValue(JitPooledReg&& _pooled) : DspValue(_pooled.block())
	{
		m_pooledTemp = std::move(_pooled);
		m_type = Temp56;
		m_bitCount = 56;
		setRegView(m_pooledTemp.get());
	}

	DspValue::DspValue(JitEmitContext& _block, JitDspRegLock&& _lock) : DspValue(_block)
	{
		// Read the slot before the lock is moved from, as the type depends on it.
		const auto slot = _lock.slot();
		m_dspReg = std::move(_lock);
		m_type = typeOfSlot(slot);
		m_bitCount = getBitCount(m_type);
		setRegView(m_dspReg.get());
	}

	DspValue::DspValue(JitEmitContext& _block, JitDspRegCache::ScopedLock&& _lock, const Type _type) : DspValue(_block, TempSource::CacheTemp)
	{
		m_cacheTemp = std::move(_lock);
		m_type = _type;
		m_bitCount = getBitCount(_type);
		setRegView(m_cacheTemp.get());
	}

	DspValue::~DspValue()
	{
		unbindDspReg();
		m_rcxGuard.reset();
		if(m_scratchHeld)
		{
			m_block->setRaxInUse(false);
			m_scratchHeld = false;
		}
		m_cacheTemp.release();
		m_pooledTemp.release();
	}

	DspValue::DspValue(DspValue&& _other) noexcept : DspValue(*_other.m_block)
	{
		*this = std::move(_other);
	}

	// Transfers every holder along with the description of the value, so ownership changes hands
	// without emitting a move.
	DspValue& DspValue::operator=(DspValue&& _src) noexcept
	{
		if(this == &_src)
			return *this;

		m_block = _src.m_block;

		m_pooledTemp = std::move(_src.m_pooledTemp);
		m_cacheTemp = std::move(_src.m_cacheTemp);

		if(_src.m_scratchHeld)
		{
			// Only the ownership flag changes sides; rax stays marked as in use throughout, and
			// the source's destructor will not free it.
			_src.m_scratchHeld = false;
			m_scratchHeld = true;
		}

		m_rcxGuard = std::move(_src.m_rcxGuard);

		if(m_dspReg.slot() != _src.m_dspReg.slot())
			unbindDspReg();
		m_dspReg = std::move(_src.m_dspReg);

		m_reg = _src.m_reg;
		m_bitCount = _src.m_bitCount;
		m_type = _src.m_type;
		m_immediate = _src.m_immediate;
		m_clean24 = _src.m_clean24;
		m_useCacheTemp = _src.m_useCacheTemp;
		m_useScratch = _src.m_useScratch;
		m_useRcx = _src.m_useRcx;

		// The source keeps its type but loses register and width; the marker makes a later read of
		// its immediate recognisable.
		_src.m_reg.reset();
		_src.m_bitCount = 0;
		_src.m_immediate = MovedFromMarker;
		_src.m_clean24 = false;
		return *this;
	}

	uint32_t DspValue::getBitCount(const int32_t _type)
	{
		switch(_type)
		{
		case Memory: return 24;
		case DspReg56: case Immediate56: case Temp56: return 56;
		case DspReg48: case Immediate48: case Temp48: return 48;
		case DspReg24: case Immediate24: case Temp24: return 24;
		case DspReg8: case Immediate8: case Temp8: return 8;
		default: return 0;
		}
	}

	// Widths other than 8, 48 and 56, including 0, give Temp24.
	DspValue::Type DspValue::tempTypeOf(const uint32_t _bits)
	{
		switch(_bits)
		{
		case 8: return Temp8;
		case 48: return Temp48;
		case 56: return Temp56;
		default: return Temp24;
		}
	}

	bool DspValue::isRegValid() const
	{
		return m_reg.signature() != 0 && m_reg.id() != BaseReg::kIdBad;
	}

	// Picks the 64-bit or 32-bit view from m_bitCount, so callers must set the width first.
	void DspValue::setRegView(const JitGp& _reg)
	{
		if(!_reg.isValid())
		{
			m_reg.reset();
			return;
		}
		if(isWide(m_bitCount))
			m_reg = _reg.r64();
		else
			m_reg = _reg.r32();
	}

	void DspValue::unbindDspReg()
	{
		m_dspReg.release();
	}

	// Reserves a register from the first source enabled, in the order scratch, cache slot, rcx,
	// pool. It does not touch m_reg; temp() and toTemp() set the view afterwards through
	// tempRegOf().
	void DspValue::acquireTemp()
	{
		if(m_useScratch)
		{
			if(!m_scratchHeld)
			{
				m_scratchHeld = true;
				m_block->setRaxInUse(true);
			}
			return;
		}
		if(m_useCacheTemp)
		{
			m_cacheTemp.acquire();
			return;
		}
		if(m_useRcx)
		{
			if(!m_rcxGuard)
				m_rcxGuard = std::make_unique<JitPushReg>(*m_block);
			return;
		}
		m_pooledTemp.acquire();
	}

	void DspValue::acquire()
	{
		acquireTemp();
	}

	// Gives back the temporary only. Unlike release(), it leaves m_reg and any slot lock as they
	// are.
	void DspValue::releaseTemp()
	{
		m_pooledTemp.release();
		m_cacheTemp.release();
		if(m_scratchHeld)
		{
			m_scratchHeld = false;
			m_block->setRaxInUse(false);
		}
		m_rcxGuard.reset();
	}

	namespace
	{
		JitGp tempRegOf(const bool _scratch, const bool _rcx, const JitDspRegCache::ScopedLock& _cacheTemp, const JitPooledReg& _pooled)
		{
			if(_scratch)
				return x86::rax;
			if(_cacheTemp.slot() >= 0)
				return _cacheTemp.get().r64();
			if(_rcx)
				return x86::rcx;
			if(_pooled.isAcquired())
				return _pooled.get();
			return {};
		}
	}

	// Makes the value a temporary of the given type without preserving its contents: no move is
	// emitted. A temporary already held is reused, so repeated calls only change type and width.
	void DspValue::temp(const Type _type)
	{
		m_clean24 = false;
		if(m_dspReg.acquired())
		{
			unbindDspReg();
			m_dspReg = JitDspRegLock(*m_block, DspSlotInvalid, JitAccess::None, false);
		}

		const bool held = m_scratchHeld || m_cacheTemp.slot() >= 0 || m_rcxGuard || m_pooledTemp.isAcquired();
		if(!held)
			acquireTemp();

		m_bitCount = getBitCount(_type);
		m_type = _type;
		setRegView(tempRegOf(m_scratchHeld, m_rcxGuard != nullptr, m_cacheTemp, m_pooledTemp));
	}

	// Returns the current register if there is one. Otherwise a constant is loaded into a new
	// temporary and the value stops being an immediate; an empty value gets a register with
	// undefined contents and keeps the type Invalid.
	const JitGp& DspValue::get()
	{
		// The caller may write through the returned register, so the 24-bit guarantee cannot be
		// kept.
		m_clean24 = false;
		if(isRegValid())
			return m_reg;

		Type t;
		switch(m_type)
		{
		case Immediate56: t = Temp56; break;
		case Immediate48: t = Temp48; break;
		case Immediate24: t = Temp24; break;
		case Immediate8: t = Temp8; break;
		default: t = Invalid; break;
		}
		// temp() overwrites m_type, yet loadImmediate() needs the old type to choose the move
		// width. m_immediate itself survives the call.
		const auto old = m_type;
		temp(t);
		if(isRegValid())
			loadImmediate(old, m_reg);
		return m_reg;
	}

	void DspValue::toTemp()
	{
		if(isTemp())
			return;

		const bool held = m_scratchHeld || m_cacheTemp.slot() >= 0 || m_rcxGuard || m_pooledTemp.isAcquired();
		if(!held)
			acquireTemp();
		JitGp t = tempRegOf(m_scratchHeld, m_rcxGuard != nullptr, m_cacheTemp, m_pooledTemp);
		// Without a register the value stays as it was, still bound or immediate.
		if(!t.isValid())
			return;
		t = isWide(m_bitCount) ? JitGp(t.r64()) : JitGp(t.r32());

		auto& a = m_block->emitter();
		if(isImmediate())
		{
			if(isWide(m_bitCount))
				a.mov(t.r64(), Imm(m_immediate));
			else
				a.mov(t.r32(), Imm(static_cast<uint32_t>(m_immediate)));
		}
		else if(m_dspReg.acquired())
		{
			// The slot stays locked until its contents are copied, so that taking the temporary
			// cannot displace the register being read.
			const auto src = m_reg;
			if(src.isValid() && src.id() != t.id())
			{
				if(isWide(m_bitCount))
					a.mov(t.r64(), src.r64());
				else
					a.mov(t.r32(), src.r32());
			}
			unbindDspReg();
			m_dspReg = JitDspRegLock(*m_block, DspSlotInvalid, JitAccess::None, false);
		}
		else if(m_reg.isValid() && m_reg.id() != t.id())
		{
			if(isWide(m_bitCount))
				a.mov(t.r64(), m_reg.r64());
			else
				a.mov(t.r32(), m_reg.r32());
		}

		m_reg = t;
		m_type = tempTypeOf(m_bitCount);
	}

	void DspValue::copyTo(const JitGp& _dst) const
	{
		auto& a = m_block->emitter();
		if(isImmediate())
		{
			// The 32-bit xor clears all 64 bits but also changes the host flags, which mov does
			// not. Flags must therefore not be expected to survive copying a constant.
			if(m_immediate == 0)
				a.xor_(_dst.r32(), _dst.r32());
			else if(isWide(m_bitCount))
				a.mov(_dst.r64(), Imm(m_immediate));
			else
				a.mov(_dst.r32(), Imm(static_cast<uint32_t>(m_immediate)));
			return;
		}
		if(!m_reg.isValid())
		{
			m_block->reportCodegenFailure("copy of a value that holds no register");
			return;
		}
		// Compared by id, so views of different width count as the same register. Nothing is
		// emitted then, and bits above the value's width stay as they are.
		if(_dst.id() == m_reg.id())
			return;
		if(isWide(m_bitCount))
			a.mov(_dst.r64(), m_reg.r64());
		else
			a.mov(_dst.r32(), m_reg.r32());
	}

	// Copies register contents only: _dst keeps its own type and width, and a cached DSP register
	// is not marked written here.
	void DspValue::copyTo(DspValue& _dst) const
	{
		copyTo(_dst.get());
	}

	void DspValue::loadImmediate(const Type _type, const JitGp& _dst) const
	{
		auto& a = m_block->emitter();
		switch(_type)
		{
		case Immediate56:
		case Immediate48:
			a.mov(_dst.r64(), Imm(m_immediate));
			break;
		case Immediate24:
		case Immediate8:
			a.mov(_dst.r32(), Imm(static_cast<uint32_t>(m_immediate)));
			break;
		default:
			break;
		}
	}

	// Refers to a register the caller owns; no holder is set, so release() will not free it. The
	// view is 64-bit whatever the type.
	void DspValue::setGpr(const JitGp& _reg, const Type _type)
	{
		m_clean24 = false;
		release();
		m_type = _type;
		m_bitCount = getBitCount(_type);
		m_reg = _reg.r64();
	}

	void DspValue::setImmediate(const uint64_t _value, const Type _type)
	{
		// The old register has to go first: get() returns a valid m_reg as it is and would never
		// load the new constant.
		release();
		m_type = _type;
		m_bitCount = getBitCount(_type);
		m_immediate = _value;
	}

	void DspValue::release()
	{
		m_clean24 = false;
		unbindDspReg();
		m_pooledTemp.release();
		m_cacheTemp.release();
		if(m_scratchHeld)
		{
			m_scratchHeld = false;
			m_block->setRaxInUse(false);
		}
		m_rcxGuard.reset();
		m_reg.reset();
	}

	// Does nothing for temporaries and immediates, which have no slot to store back to.
	void DspValue::markWritten()
	{
		if(!m_dspReg.acquired())
			return;
		m_dspReg.getForWrite();
	}

	// Turns a 24-bit value into a 56-bit accumulator: value in bits 24-47, sign in 48-55, zeros
	// elsewhere. For 0x800000 in place, shl 40 gives 0x8000000000000000, sar 8 gives
	// 0xFF80000000000000 and shr 8 gives 0x00FF800000000000. The arithmetic shift must come first,
	// as it makes the sign copies that the logical one moves into place.
	void DspValue::convertToAccumulatorForm(JitEmitContext& _block, const JitGp& _dst, const JitGp& _src)
	{
		auto& a = _block.emitter();
		if(_dst.id() == _src.id())
			a.shl(_dst.r64(), Imm(40));
		else
			rorCopy(a, _dst.r64(), _src.r32(), 24);
		a.sar(_dst.r64(), Imm(8));
		a.shr(_dst.r64(), Imm(8));
	}

	void DspValue::convertToAccumulatorForm(const JitGp& _dst, const JitGp& _src) const
	{
		convertToAccumulatorForm(*m_block, _dst, _src);
	}

	void DspValue::copyToAccumulatorForm(const JitGp& _dst) const
	{
		auto& a = m_block->emitter();
		if(m_bitCount == 56)
		{
			if(isImmediate())
				a.mov(_dst.r64(), Imm(m_immediate));
			else if(m_reg.id() != _dst.id())
				a.mov(_dst.r64(), m_reg.r64());
			return;
		}
		if(isImmediate())
		{
			// Same result computed at compile time: 0x800000 becomes 0xFF800000000000, while
			// 0x400000 becomes 0x400000000000.
			uint64_t v = (m_immediate & 0xffffff) << 24;
			if(m_immediate & 0x800000)
				v |= 0xff000000000000ull;
			a.mov(_dst.r64(), Imm(v));
			return;
		}
		convertToAccumulatorForm(_dst, m_reg);
	}

	// Left-aligns an 8-bit value in 24 bits, so 0x12 becomes 0x120000. A register is shifted in
	// place, changing it for anyone else reading it.
	void DspValue::to24()
	{
		m_clean24 = false;
		if(m_bitCount == 24)
			return;
		if(isImmediate())
		{
			m_immediate <<= 16;
			m_type = Immediate24;
		}
		else
		{
			m_block->emitter().shl(m_reg.r32(), Imm(16));
			m_type = Temp24;
		}
		m_bitCount = 24;
		if(m_reg.isValid())
			m_reg = m_reg.r32();
	}

	// Changes only the label, not the bits: 0x12 stays 0x000012, where to24() would shift it.
	void DspValue::retype24()
	{
		m_clean24 = false;
		m_type = isImmediate() ? Immediate24 : Temp24;
		m_bitCount = 24;
		if(m_reg.isValid())
			m_reg = m_reg.r32();
	}
}
