/*
 * Decides at emission time which host register holds which DSP register, and emits the loads,
 * stores and moves this requires. A request goes through get to allocate, which may push the
 * longest unused slot into an XMM spill register, and from there to its home in the DSP's register
 * block. Bit masks indexed by slot record what is locked, written or spilled; release uses them to
 * choose between storing a value and dropping it. Spill records remember the spilling instruction,
 * so that it can be removed later if nothing has read the result. Snapshots of this state let code
 * for one register layout continue in code built for another.
 */
#include "dsp/jit/jitDspRegCache.h"

#include "base/logging.h"

#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitEmitContext.h"

#include <algorithm>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		std::vector<x86::Gp> cacheGpList()
		{
			std::vector<x86::Gp> list;
			for(const auto& r : jitRegs::cacheGps)
				list.emplace_back(r);
			return list;
		}

		std::vector<x86::Xmm> spillXmmList()
		{
			std::vector<x86::Xmm> list;
			for(uint32_t i = 0; i < jitRegs::spillXmmCount; ++i)
				list.push_back(x86::xmm(jitRegs::spillXmmFirst + i));
			return list;
		}

		bool isHalf(const int32_t _slot)
		{
			return _slot >= DspX0 && _slot <= DspY1;
		}

		// Temporaries have no home in the register block, so load, store and storeSpilled do
		// nothing for them.
		bool isTempSlot(const int32_t _slot)
		{
			return _slot >= DspTemp0 && _slot < DspTemp0 + DspTempCount;
		}

		using namespace jitRegBits;
		constexpr uint64_t maskA = bit(A0) | bit(A1) | bit(A2);
		constexpr uint64_t maskB = bit(B0) | bit(B1) | bit(B2);
	}

	// JitHostRegMap

	template<typename TReg> void JitHostRegMap<TReg>::reset(const std::vector<TReg>& _regs)
	{
		m_free = _regs;
		m_used.clear();
		m_used.reserve(DspSlotCount);
		m_free.reserve(DspSlotCount);
		m_mapped.fill(false);
		m_regs.fill(TReg());
	}

	// The use order runs from oldest at the front to newest at the back, and eviction searches
	// from the front. Front mode enters new slots as the first candidates and leaves the position
	// of mapped ones alone.
	template<typename TReg> bool JitHostRegMap<TReg>::acquire(TReg& _reg, const int32_t _slot, const bool _frontMode)
	{
		if(!JitDspRegCache::isValidSlot(_slot))
			return false;
		if(m_mapped[_slot])
		{
			_reg = m_regs[_slot];
			if(!_frontMode)
			{
				// Moving the slot to the back marks it as most recently used.
				m_used.erase(std::find(m_used.begin(), m_used.end(), _slot));
				m_used.push_back(_slot);
			}
			return true;
		}
		if(m_free.empty())
			return false;
		_reg = m_free.front();
		m_free.erase(m_free.begin());
		m_regs[_slot] = _reg;
		m_mapped[_slot] = true;
		if(_frontMode)
			m_used.insert(m_used.begin(), _slot);
		else
			m_used.push_back(_slot);
		return true;
	}

	// In front mode the register goes to the head of the free list, where the next acquire takes
	// it first.
	template<typename TReg> bool JitHostRegMap<TReg>::release(TReg& _reg, const int32_t _slot, const bool _frontMode)
	{
		if(!isMapped(_slot))
			return false;
		_reg = m_regs[_slot];
		if(_frontMode)
			m_free.insert(m_free.begin(), _reg);
		else
			m_free.push_back(_reg);
		m_used.erase(std::find(m_used.begin(), m_used.end(), _slot));
		m_mapped[_slot] = false;
		m_regs[_slot] = TReg();
		return true;
	}

	// Swaps the slot's register with a free one: the old register takes the new one's place in the
	// free list. Fails if the wanted register is not free, and the use order does not change.
	template<typename TReg> bool JitHostRegMap<TReg>::moveTo(const int32_t _slot, const TReg& _reg)
	{
		const auto it = std::find_if(m_free.begin(), m_free.end(), [&_reg](const TReg& _r) { return _r.id() == _reg.id(); });
		if(!isMapped(_slot) || it == m_free.end())
			return false;
		*it = m_regs[_slot];
		m_regs[_slot] = _reg;
		return true;
	}

	// Unlike acquire, this leaves the use order as it is, so a mere query does not affect which
	// slot is evicted next.
	template<typename TReg> bool JitHostRegMap<TReg>::lookup(TReg& _reg, const int32_t _slot) const
	{
		if(!isMapped(_slot))
			return false;
		_reg = m_regs[_slot];
		return true;
	}

	template<typename TReg> bool JitHostRegMap<TReg>::isRegMapped(const TReg& _reg) const
	{
		for(const auto s : m_used)
		{
			if(m_regs[s].id() == _reg.id())
				return true;
		}
		return false;
	}

	// The member templates are defined in this source file, so both register types must be
	// instantiated here for other translation units to link.
	template class JitHostRegMap<x86::Gp>;
	template class JitHostRegMap<x86::Xmm>;

	// JitDspRegCache

	JitDspRegCache::JitDspRegCache(JitEmitContext& _block) : m_block(_block), m_x(*this, false), m_y(*this, true)
	{
		m_freeTemps.reserve(DspTempCount);
		m_vectorsInRealUse.reserve(jitRegs::spillXmmCount);
		reset();
	}

	JitDspRegCache::~JitDspRegCache() = default;

	// Several slots can share one home: an accumulator and its write copy, or X and its two
	// halves. Storing a stale slot can therefore overwrite a newer value of its partner. Slots
	// without a home give {0, 0}.
	JitRegField JitDspRegCache::home(const int32_t _slot)
	{
		if(_slot < DspN0) return jitRegFields::r(_slot);
		if(_slot < DspM0) return jitRegFields::n(_slot - DspN0);
		if(_slot < DspA) return jitRegFields::m(_slot - DspM0);
		switch(_slot)
		{
		case DspA:
		case DspAwrite:	return jitRegFields::a;
		case DspB:
		case DspBwrite:	return jitRegFields::b;
		case DspX:
		case DspX0:
		case DspX1:		return jitRegFields::x;
		case DspY:
		case DspY0:
		case DspY1:		return jitRegFields::y;
		case DspPC:		return jitRegFields::pc;
		case DspSR:		return jitRegFields::sr;
		case DspLC:		return jitRegFields::lc;
		case DspLA:		return jitRegFields::la;
		default:
			break;
		}
		if(_slot >= DspModulo0 && _slot < DspModulo0 + 8) return jitRegFields::modulo(_slot - DspModulo0);
		if(_slot >= DspModuloMask0 && _slot < DspModuloMask0 + 8) return jitRegFields::moduloMask(_slot - DspModuloMask0);
		return {0, 0};
	}

	bool JitDspRegCache::is64BitHome(const int32_t _slot)
	{
		return _slot >= DspA && _slot <= DspY;
	}

	x86::Mem JitDspRegCache::fieldPtr(const JitRegField& _field, const uint32_t _size)
	{
		return x86::ptr(jitRegs::regBase, _field.offset, _size);
	}

	void JitDspRegCache::removeNode(BaseNode* _node)
	{
		auto& a = m_block.emitter();
		// The cursor must not stay on a node that leaves the list, or the next instruction would
		// be inserted after a detached node.
		if(a.cursor() == _node)
			a.setCursor(_node->prev());
		a.removeNode(_node);
	}

	bool JitDspRegCache::isHostRegInUse(const JitReg& _reg) const
	{
		if(!_reg.isGp())
			return false;
		return m_gpMap.isRegMapped(x86::gpq(_reg.id()));
	}

	bool JitDspRegCache::isSpillRegInUse(const JitReg& _reg) const
	{
		if(!_reg.isXmm())
			return false;
		return m_spillMap.isRegMapped(x86::xmm(_reg.id()));
	}

	// Collects the spill registers that the final code really touches. A spill that is later
	// removed does not count, which lets clear withdraw its register from the set the stack has to
	// preserve.
	void JitDspRegCache::markVectorWritten(const Xmm& _reg)
	{
		const auto it = std::find_if(m_vectorsInRealUse.begin(), m_vectorsInRealUse.end(), [&](const Xmm& _x) { return _x.id() == _reg.id(); });
		if(it == m_vectorsInRealUse.end())
			m_vectorsInRealUse.push_back(_reg);
	}

	x86::Gp JitDspRegCache::allocate(const int32_t _slot, const bool _read)
	{
		// The requested slot is passed along so that spill does not choose it as its own victim.
		if(m_gpMap.empty())
			spill(_slot);

		Gp reg;
		if(!m_gpMap.acquire(reg, _slot, m_frontMode))
		{
			m_block.reportCodegenFailure("no host register left for DSP register slot " + std::to_string(_slot));
			return {};
		}
		m_block.stack().setUsed(reg);

		auto& a = m_block.emitter();

		Xmm spillReg;
		if(m_spillMap.release(spillReg, _slot, m_frontMode))
		{
			m_spilled &= ~bit(_slot);
			// The record still names the spilling instruction only while nothing else has read the
			// XMM register.
			auto& rec = m_spillRecords[_slot];
			if(_read)
			{
				markVectorWritten(spillReg);
				a.movq(reg.r64(), spillReg);
			}
			else if(rec.inst)
			{
				// the spilled value is dead: the spill itself goes
				removeNode(rec.inst);
			}
			else
			{
				// Without a record some emitted instruction already depends on the spill, so the
				// spill stays and its register counts as used.
				markVectorWritten(spillReg);
			}
			rec = {};
		}
		else if(_read)
		{
			load(_slot, reg);
		}
		return reg;
	}

	// Returns the slot's register and loads the old value only if the access reads. A write only
	// sets the written bit here; the store to home follows when the slot is released.
	x86::Gp JitDspRegCache::get(const int32_t _slot, const JitAccess _access, const Gp& _preferred)
	{
		const bool load = reads(_access);
		const bool store = writes(_access);
		if(!isValidSlot(_slot))
		{
			m_block.reportCodegenFailure("invalid DSP register slot " + std::to_string(_slot));
			return {};
		}
		if(store)
		{
			m_written |= bit(_slot);
			// The new value may be wider than 24 bits, so the promise that it needs no mask ends
			// here.
			m_clean24 &= ~bit(_slot);
			if(!load && (_slot == DspA || _slot == DspB))
			{
				const auto copy = _slot + (DspAwrite - DspA);
				if(isCached(copy))
				{
					// a pending copy is superseded by the new value
					m_written &= ~bit(copy);
					// The written bit had to be cleared first: the copy shares the accumulator's
					// home, and release would store the outdated copy there.
					release(copy);
				}
			}
		}

		Gp reg;
		if(m_gpMap.isMapped(_slot))
		{
			m_gpMap.acquire(reg, _slot, m_frontMode);
			return reg;
		}

		// A pure read of a spilled slot can go straight into the caller's register. The slot stays
		// spilled and no cache register is taken.
		if(_preferred.isValid() && load && !store && isSpilled(_slot))
		{
			unspillTo(_slot, _preferred);
			return _preferred;
		}

		return allocate(_slot, load);
	}

	void JitDspRegCache::read(const int32_t _slot, const Gp& _dst)
	{
		if(!isValidSlot(_slot))
		{
			m_block.reportCodegenFailure("invalid DSP register slot " + std::to_string(_slot));
			return;
		}
		Gp src;
		if(m_gpMap.isMapped(_slot))
		{
			m_gpMap.acquire(src, _slot, m_frontMode);
		}
		else if(isSpilled(_slot))
		{
			unspillTo(_slot, _dst);
			src = _dst;
		}
		else
		{
			src = allocate(_slot, true);
			if(!src.isValid())
				return;
		}
		if(src.id() != _dst.id())
			m_block.emitter().mov(_dst.r64(), src.r64());
	}

	void JitDspRegCache::write(const int32_t _slot, const DspValue& _value)
	{
		// The value already sits in this slot's own register, so no copy is needed; marking the
		// slot as written is enough.
		if(_value.isDspRegister(_slot))
		{
			get(_slot, accessOf(reads(_value.getDspReg().access()), true));
			return;
		}
		const auto reg = get(_slot, JitAccess::Write);
		if(reg.isValid())
			_value.copyTo(is64BitHome(_slot) ? JitGp(reg.r64()) : JitGp(reg.r32()));
	}

	// Gives up the slot's register and stores the value only if it was written. The result is
	// false only for a locked slot, which is left untouched; an invalid or uncached slot counts as
	// released.
	bool JitDspRegCache::release(const int32_t _slot)
	{
		if(!isValidSlot(_slot))
			return true;
		if(isLocked(_slot))
			return false;

		m_loaded &= ~bit(_slot);
		m_clean24 &= ~bit(_slot);

		Gp reg;
		if(m_gpMap.release(reg, _slot, m_frontMode))
		{
			if(isWritten(_slot))
			{
				store(_slot, reg);
				m_written &= ~bit(_slot);
			}
			return true;
		}

		Xmm spillReg;
		if(m_spillMap.release(spillReg, _slot, m_frontMode))
		{
			m_spilled &= ~bit(_slot);
			auto& rec = m_spillRecords[_slot];

			if(isWritten(_slot))
			{
				if(rec.inst)
				{
					// store from the register the value was spilled from, at the point of the spill
					auto& a = m_block.emitter();
					auto* end = a.cursor();
					a.setCursor(rec.inst);
					store(_slot, rec.fromReg);
					auto* stored = a.cursor();
					// If the spill was the last instruction emitted, the cursor would point at the
					// node removed next, so it moves on to the end of the new store. Otherwise
					// emission continues where it was.
					a.setCursor(end == rec.inst ? stored : end);
					a.removeNode(rec.inst);
				}
				else
				{
					// The spill has been read elsewhere and must stay, so the value is stored from
					// the XMM register instead.
					storeSpilled(_slot, spillReg);
				}
				m_written &= ~bit(_slot);
			}
			else if(rec.inst)
			{
				// An unwritten value is still current at home, which makes the spill superfluous.
				removeNode(rec.inst);
			}
			rec = {};
			return true;
		}

		return true;
	}

	// Clearing the written bit first makes release drop the value without a store. A locked slot
	// stays cached, but is no longer due to be stored.
	void JitDspRegCache::discard(const int32_t _slot)
	{
		m_written &= ~bit(_slot);
		release(_slot);
	}

	// Returns only the slots locked by this call. Passing that list to unlockRegisters leaves
	// locks held by others in place.
	std::vector<int32_t> JitDspRegCache::lockRegisters(const uint64_t _readMask, const uint64_t _writeMask)
	{
		std::vector<int32_t> result;
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			auto r = registerMask(s, false) & _readMask;
			auto w = registerMask(s, true) & _writeMask;
			// The whole register is taken only if both halves are requested. With only X0 in the
			// mask, DspX yields X0 against X0|X1 and is skipped, and DspX0 alone is locked.
			if(s == DspX || s == DspY)
			{
				const auto full = registerMask(s, false);
				if(r != full) r = 0;
				if(w != full) w = 0;
			}
			if(!r && !w)
				continue;
			get(s, accessOf(r != 0, w != 0));
			if(!isLocked(s))
			{
				lock(s);
				result.push_back(s);
			}
		}
		return result;
	}

	void JitDspRegCache::unlockRegisters(const std::vector<int32_t>& _slots)
	{
		for(const auto s : _slots)
			unlock(s);
	}

	void JitDspRegCache::releaseUnlocked()
	{
		releaseMask(~m_locked);
	}

	void JitDspRegCache::releaseMask(const uint64_t _mask)
	{
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			if(_mask & bit(s))
				release(s);
		}
	}

	// Ends the block's use of the cache: written values go home first, and only then are the maps
	// reset, since the stores need to know which register holds what.
	void JitDspRegCache::clear()
	{
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			if(release(s))
				continue;
			// a lock that outlived its instruction: the value still reaches the DSP's registers
			LOG("DSP register slot " << s << " still locked at the end of the block, stored anyway");
			unlock(s);
			release(s);
		}

		// A spill register whose spills were all removed again was never touched by the code, so
		// it need not be saved and restored.
		for(uint32_t i = 0; i < jitRegs::spillXmmCount; ++i)
		{
			const auto x = x86::xmm(jitRegs::spillXmmFirst + i);
			const auto it = std::find_if(m_vectorsInRealUse.begin(), m_vectorsInRealUse.end(), [&](const Xmm& _v) { return _v.id() == x.id(); });
			// a call of the host's convention may have overwritten it: the block's caller gets it back
			if(it == m_vectorsInRealUse.end() && !m_block.stack().isSavedForHostConvention(x))
				m_block.stack().unsetUsed(x);
		}

		reset();
	}

	void JitDspRegCache::reset()
	{
		m_gpMap.reset(cacheGpList());
		m_spillMap.reset(spillXmmList());
		m_locked = m_written = m_loaded = m_spilled = m_clean24 = 0;
		m_freeTemps.clear();
		for(int32_t s = DspTemp0; s < DspTemp0 + DspTempCount; ++s)
			m_freeTemps.push_back(s);
	}

	// Drops the bookkeeping without emitting a store, unlike clear. Spill records must go too,
	// because they point at instructions of the code emitted before.
	void JitDspRegCache::resetForNewBlock()
	{
		reset();
		m_spillRecords.fill({});
		m_parallelMove = false;
		m_frontMode = false;
	}

	// Brings the homes up to date while the slots stay cached. The written bits are put back
	// afterwards, so a later release stores these values again.
	void JitDspRegCache::storeAll()
	{
		// the combined store of two written halves must not count as their release
		const auto written = m_written;
		for(int32_t s = 0; s < DspSlotCount; ++s)
			storeCached(s);
		m_written = written;
	}

	void JitDspRegCache::storeCached(const int32_t _slot)
	{
		Gp reg;
		Xmm x;
		if(m_gpMap.lookup(reg, _slot))
			store(_slot, reg);
		else if(m_spillMap.lookup(x, _slot))
			storeSpilled(_slot, x);
	}

	// Makes existing spills permanent. With the records gone, no later release can remove a
	// spilling instruction or place a store beside it, and the XMM registers involved count as
	// used.
	void JitDspRegCache::forgetSpillRecords()
	{
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			auto& rec = m_spillRecords[s];
			if(!rec.inst)
				continue;
			Xmm x;
			if(m_spillMap.lookup(x, s))
				markVectorWritten(x);
			rec = {};
		}
	}

	// Spill records, front mode and the parallel flag are not part of the snapshot.
	JitDspRegCache::State JitDspRegCache::saveState() const
	{
		return State{m_gpMap, m_spillMap, m_locked, m_written, m_loaded, m_spilled, m_clean24, m_freeTemps};
	}

	void JitDspRegCache::restoreState(const State& _state)
	{
		// Must run before the maps are replaced, because it looks up the spill registers in the
		// current map.
		forgetSpillRecords();
		m_gpMap = _state.gpMap;
		m_spillMap = _state.spillMap;
		m_locked = _state.locked;
		m_written = _state.written;
		m_loaded = _state.loaded;
		m_spilled = _state.spilled;
		m_clean24 = _state.clean24;
		m_freeTemps = _state.freeTemps;
	}

	// Treats cached values as changed, so that releasing them stores them. Whole X and Y are left
	// out, as their halves carry the changes.
	void JitDspRegCache::markCachedWritten()
	{
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			if(s == DspX || s == DspY)
				continue;
			// a written half never sits in a spill register
			if(m_gpMap.isMapped(s) || (m_spillMap.isMapped(s) && !isHalf(s)))
				m_written |= bit(s);
		}
	}

	// Tells whether emitTransitionTo can turn the current layout into the target's with plain
	// stores, moves and loads. Locks or a running parallel move rule it out, since both tie slots
	// to an unfinished instruction.
	bool JitDspRegCache::canTransitionTo(const State& _target) const
	{
		if(m_locked || _target.locked || m_parallelMove)
			return false;
		// code compiled from _target leaves out masks of the registers it takes as 24 bits
		if(_target.clean24 & ~m_clean24)
			return false;
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			const bool here = isCached(s);
			const bool there = _target.holds(s);
			if(!here && !there)
				continue;
			// Temporaries have no home, and a write copy is a result still waiting to reach its
			// accumulator.
			if(isTempSlot(s) || s == DspAwrite || s == DspBwrite)
				return false;
			const bool written = isWritten(s);
			if(here && !there && written && isHalf(s))
				return false;		// its store merges with the other half's state
			if(there && !here && (s == DspX || s == DspY))
				return false;		// the whole is only current together with its cached halves
			// The target's code regards the slot as unchanged and would never store it, so the
			// value written here would be lost.
			if(here && there && written && !(_target.written & bit(s)))
				return false;
		}
		return true;
	}

	// Reads the home directly and leaves the cache's bookkeeping alone, so the home must be
	// current. With X at 0x123456abcdef, the mask gives X0 = 0xabcdef and the shift by 24 gives X1
	// = 0x123456.
	void JitDspRegCache::loadHome(const int32_t _slot, const Gp& _reg)
	{
		auto& a = m_block.emitter();
		switch(_slot)
		{
		case DspX0:
		case DspY0:
			loadFromPtr64(_reg, home(_slot));
			a.and_(_reg.r32(), Imm(0xffffff));
			return;
		case DspX1:
		case DspY1:
			loadFromPtr64(_reg, home(_slot));
			a.shr(_reg.r64(), Imm(24));
			return;
		default:
			break;
		}
		if(is64BitHome(_slot))
			loadFromPtr64(_reg, home(_slot));
		else
			loadFromPtr(_reg, home(_slot));
	}

	// Only emits code; the maps and slot masks still describe the old layout afterwards. It relies
	// on the conditions that canTransitionTo checks. Stores come first, while the old registers
	// still hold their values, and loads come last, when no register is needed as a source any
	// more.
	void JitDspRegCache::emitTransitionTo(const State& _target)
	{
		auto& a = m_block.emitter();

		// A place: a general-purpose register (id) or a spill register (16 + id); rax is the
		// scratch place that breaks cycles
		constexpr int32_t XmmBase = 16;
		constexpr int32_t Scratch = x86::Gp::kIdAx;
		// Numbers both register kinds on one scale so that a single move list covers them: rbx is
		// 3, xmm3 is 19, and -1 means not cached.
		auto placeOf = [&](const JitHostRegMap<Gp>& _gp, const JitHostRegMap<Xmm>& _xmm, const int32_t _slot)
		{
			Gp g;
			Xmm x;
			if(_gp.lookup(g, _slot))
				return static_cast<int32_t>(g.id());
			if(_xmm.lookup(x, _slot))
				return XmmBase + static_cast<int32_t>(x.id());
			return -1;
		};
		auto move = [&](const int32_t _dst, const int32_t _src)
		{
			const bool dx = _dst >= XmmBase, sx = _src >= XmmBase;
			const auto dstX = x86::xmm(static_cast<uint32_t>(_dst - XmmBase));
			const auto srcX = x86::xmm(static_cast<uint32_t>(_src - XmmBase));
			if(dx)
				markVectorWritten(dstX);
			if(dx && sx)
				a.movdqa(dstX, srcX);
			else if(dx)
				a.movq(dstX, x86::gpq(static_cast<uint32_t>(_src)));
			else if(sx)
				a.movq(x86::gpq(static_cast<uint32_t>(_dst)), srcX);
			else
				a.mov(x86::gpq(static_cast<uint32_t>(_dst)), x86::gpq(static_cast<uint32_t>(_src)));
		};

		// 1. what the target does not hold goes home if it was written
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			if(isCached(s) && !_target.holds(s) && isWritten(s))
				storeCached(s);
		}

		// 2. what both hold moves to the target's place; a cycle goes through the scratch place
		struct Move { int32_t dst; int32_t src; };
		std::vector<Move> moves;
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			if(!isCached(s) || !_target.holds(s))
				continue;
			const int32_t src = placeOf(m_gpMap, m_spillMap, s);
			const int32_t dst = placeOf(_target.gpMap, _target.spillMap, s);
			if(src != dst)
				moves.push_back({dst, src});
		}
		while(!moves.empty())
		{
			// A move is ready when no pending move still reads its destination. This includes
			// chains: if one slot goes from 3 to 5 and another from 5 to 6, the second is emitted
			// first.
			auto ready = std::find_if(moves.begin(), moves.end(), [&](const Move& _m)
			{
				return std::none_of(moves.begin(), moves.end(), [&](const Move& _o) { return _o.src == _m.dst; });
			});
			if(ready == moves.end())
			{
				// Only cycles are left. For a swap of 3 and 5, register 3 is saved in rax, then 5
				// goes to 3, and rax goes to 5. The opened cycle drains completely before another
				// one is broken, so one scratch register is enough.
				move(Scratch, moves.front().src);
				moves.front().src = Scratch;
				continue;
			}
			move(ready->dst, ready->src);
			moves.erase(ready);
		}

		// 3. what only the target holds comes from its home
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			if(isCached(s) || !_target.holds(s))
				continue;
			const int32_t dst = placeOf(_target.gpMap, _target.spillMap, s);
			if(dst < XmmBase)
			{
				loadHome(s, x86::gpq(static_cast<uint32_t>(dst)));
			}
			else
			{
				// There is no direct route for masked or shifted halves into an XMM register, and
				// rax is free again once the moves are done.
				loadHome(s, x86::rax);
				move(dst, Scratch);
			}
		}
	}

	// Fills a freshly allocated register. For a write copy or a temporary nothing is emitted, so
	// its content is undefined until the caller writes it.
	void JitDspRegCache::load(const int32_t _slot, const Gp& _reg)
	{
		m_loaded |= bit(_slot);
		m_clean24 &= ~bit(_slot);

		switch(_slot)
		{
		case DspA:
		case DspB:
			// The newest accumulator value may be in the write copy rather than at home.
			loadAccumulator(_slot, _slot + (DspAwrite - DspA), _reg);
			return;
		case DspAwrite:
		case DspBwrite:
			return;
		case DspX:
		case DspY:
			loadFromPtr64(_reg, home(_slot));
			return;
		case DspX0: m_x.loadLow(_reg); return;
		case DspX1: m_x.loadHigh(_reg); return;
		case DspY0: m_y.loadLow(_reg); return;
		case DspY1: m_y.loadHigh(_reg); return;
		default:
			break;
		}
		if(isTempSlot(_slot))
			return;
		loadFromPtr(_reg, home(_slot));
	}

	void JitDspRegCache::store(const int32_t _slot, const Gp& _reg)
	{
		switch(_slot)
		{
		case DspA:
		case DspB:
		case DspAwrite:
		case DspBwrite:
			storeToPtr64(home(_slot), _reg);
			return;
		case DspX:
		case DspY:
			// Nothing is emitted for a whole X or Y in a general-purpose register; the half slots
			// do the writing.
			return;
		case DspX0: m_x.storeLow(_reg); return;
		case DspX1: m_x.storeHigh(_reg); return;
		case DspY0: m_y.storeLow(_reg); return;
		case DspY1: m_y.storeHigh(_reg); return;
		default:
			break;
		}
		if(isTempSlot(_slot))
			return;
		storeToPtr(home(_slot), _reg);
	}

	void JitDspRegCache::storeSpilled(const int32_t _slot, const Xmm& _reg)
	{
		markVectorWritten(_reg);
		if(isHalf(_slot) || isTempSlot(_slot))
			return;
		if(is64BitHome(_slot))
			storeToPtr64(home(_slot), _reg);
		else
			storeToPtr(home(_slot), _reg);
		// the store reads the spill register: a later release or write of the slot must not take
		// the spill back (storeAll keeps the slot spilled)
		m_spillRecords[_slot] = {};
	}

	// Frees one general-purpose register by moving a slot to an XMM register. If those are all
	// taken, one of them is vacated first.
	void JitDspRegCache::spill(const int32_t _slotNeedingReg)
	{
		if(m_spillMap.empty())
		{
			const auto& order = m_spillMap.useOrder();
			int32_t victim = -1;
			for(const auto s : order)
			{
				// An unwritten value is preferred even if an older written one exists, because
				// dropping it needs no store.
				if(s != _slotNeedingReg && !isWritten(s))
				{
					victim = s;
					break;
				}
			}
			if(victim < 0)
			{
				for(const auto s : order)
				{
					if(s != _slotNeedingReg)
					{
						victim = s;
						break;
					}
				}
			}
			if(victim >= 0)
				release(victim);
		}

		int32_t victim = -1;
		for(const auto s : m_gpMap.useOrder())
		{
			if(s == _slotNeedingReg || isLocked(s))
				continue;
			// A written half must be merged with its partner on the way home, which storeSpilled
			// does not do, so it may not enter a spill register.
			if(isHalf(s) && isWritten(s))
				continue;
			victim = s;
			break;
		}
		if(victim < 0)
		{
			freeWrittenHalf(_slotNeedingReg);
			return;
		}

		Gp reg;
		m_gpMap.release(reg, victim, m_frontMode);
		Xmm spillReg;
		if(!m_spillMap.acquire(spillReg, victim, m_frontMode))
		{
			// cannot happen: a spill register was freed above; keep the value where it was
			m_gpMap.acquire(reg, victim, m_frontMode);
			return;
		}
		m_block.stack().setUsed(spillReg);
		m_spilled |= bit(victim);
		spillTo(victim, spillReg, reg);
	}

	// Last resort of spill. If no half qualifies either, nothing is freed and allocate reports the
	// failure.
	void JitDspRegCache::freeWrittenHalf(const int32_t _slotNeedingReg)
	{
		// A written half cannot move to a spill register (its value reaches home only by merging it
		// with the other half), but it can be merged home now: four written halves and the
		// registers one parallel instruction locks would otherwise leave nothing to allocate
		for(const auto s : m_gpMap.useOrder())
		{
			if(s == _slotNeedingReg || isLocked(s) || !isHalf(s) || !isWritten(s))
				continue;
			release(s);
			return;
		}
	}

	void JitDspRegCache::spillTo(const int32_t _slot, const Xmm& _spillReg, const Gp& _gpReg)
	{
		if(!isValidSlot(_slot))
			return;
		auto& a = m_block.emitter();
		a.movq(_spillReg, _gpReg.r64());
		// The cursor now stands on the movq just emitted. Together with the source register this
		// lets release replace the spill by a direct store, or remove it.
		m_spillRecords[_slot].inst = a.cursor();
		m_spillRecords[_slot].fromReg = _gpReg;
	}

	void JitDspRegCache::moveSpilled(const Xmm& _dst, const Xmm& _src)
	{
		markVectorWritten(_dst);
		markVectorWritten(_src);
		m_block.emitter().movdqa(_dst, _src);
	}

	void JitDspRegCache::unspillTo(const int32_t _slot, const Gp& _reg)
	{
		Xmm spillReg;
		if(!m_spillMap.lookup(spillReg, _slot))
			return;
		markVectorWritten(spillReg);
		m_block.emitter().movq(_reg.r64(), spillReg);
		// The instruction above now depends on the spill, so the record that would allow its
		// removal is dropped. The slot itself stays spilled.
		m_spillRecords[_slot] = {};
	}

	bool JitDspRegCache::moveTo(const int32_t _slot, const Gp& _reg)
	{
		Gp from;
		// The old register is looked up before the map changes, since the mov below still needs it
		// as its source.
		if(!m_gpMap.lookup(from, _slot) || !m_gpMap.moveTo(_slot, _reg))
			return false;
		m_block.stack().setUsed(_reg);
		m_block.emitter().mov(_reg.r64(), from.r64());
		return true;
	}

	// Never allocates or loads: for an uncached slot it emits nothing and returns false, and the
	// caller has to get the value another way.
	bool JitDspRegCache::copyCachedTo(const int32_t _slot, const Gp& _reg)
	{
		Gp reg;
		if(m_gpMap.lookup(reg, _slot))
		{
			if(reg.id() != _reg.id())
				m_block.emitter().mov(_reg.r64(), reg.r64());
			return true;
		}
		if(isSpilled(_slot))
		{
			unspillTo(_slot, _reg);
			return true;
		}
		return false;
	}

	// Translates a slot into the bits of the DSP registers it covers, for lockRegisters to compare
	// with an instruction's masks.
	uint64_t JitDspRegCache::registerMask(const int32_t _slot, const bool _forWrite) const
	{
		if(_slot < DspN0) return bit(R0 + _slot);
		if(_slot < DspM0) return bit(N0 + _slot - DspN0);
		if(_slot < DspA) return bit(M0 + _slot - DspM0);
		switch(_slot)
		{
		// During a parallel move a write to A belongs to the copy: DspA yields 0 and DspAwrite
		// yields A's bits. Reads still map to DspA, so the old value remains available.
		case DspA: return _forWrite && m_parallelMove ? 0 : maskA;
		case DspB: return _forWrite && m_parallelMove ? 0 : maskB;
		case DspAwrite: return _forWrite && m_parallelMove ? maskA : 0;
		case DspBwrite: return _forWrite && m_parallelMove ? maskB : 0;
		case DspX: return bit(X0) | bit(X1);
		case DspY: return bit(Y0) | bit(Y1);
		case DspX0: return bit(X0);
		case DspX1: return bit(X1);
		case DspY0: return bit(Y0);
		case DspY1: return bit(Y1);
		case DspPC: return bit(PC);
		case DspSR: return bit(EMR) | bit(MR) | bit(CCR);
		case DspLC: return bit(LC);
		case DspLA: return bit(LA);
		default: break;
		}
		// The derived modulo slots follow their M register: DspModulo0 + 1 gives the bit of M1, so
		// using M1 pins its derived values as well.
		if(_slot >= DspModulo0 && _slot < DspModulo0 + 8) return bit(M0 + _slot - DspModulo0);
		if(_slot >= DspModuloMask0 && _slot < DspModuloMask0 + 8) return bit(M0 + _slot - DspModuloMask0);
		return 0;
	}

	void JitDspRegCache::loadFromPtr(const Gp& _reg, const JitRegField& _field)
	{
		// A 32-bit mov clears the upper half of the host register, so the 64-bit moves used
		// elsewhere carry a clean upper part.
		m_block.emitter().mov(_reg.r32(), fieldPtr(_field, 4));
	}

	void JitDspRegCache::loadFromPtr64(const Gp& _reg, const JitRegField& _field)
	{
		m_block.emitter().mov(_reg.r64(), fieldPtr(_field, 8));
	}

	void JitDspRegCache::storeToPtr(const JitRegField& _field, const Gp& _reg)
	{
		m_block.emitter().mov(fieldPtr(_field, 4), _reg.r32());
	}

	void JitDspRegCache::storeToPtr64(const JitRegField& _field, const Gp& _reg)
	{
		m_block.emitter().mov(fieldPtr(_field, 8), _reg.r64());
	}

	void JitDspRegCache::storeToPtr(const JitRegField& _field, const Xmm& _reg)
	{
		m_block.emitter().movd(fieldPtr(_field, 4), _reg);
	}

	void JitDspRegCache::storeToPtr64(const JitRegField& _field, const Xmm& _reg)
	{
		m_block.emitter().movq(fieldPtr(_field, 8), _reg);
	}

	void JitDspRegCache::loadAccumulator(const int32_t _accSlot, const int32_t _copySlot, const Gp& _reg)
	{
		auto& a = m_block.emitter();
		// An unlocked copy holds the newest accumulator value. A locked one is still a result of
		// the current instruction, so the accumulator has to come from home.
		if(!isLocked(_copySlot) && isCached(_copySlot))
		{
			Gp src;
			if(m_gpMap.lookup(src, _copySlot))
			{
				if(src.id() != _reg.id())
					a.mov(_reg.r64(), src.r64());
			}
			else
			{
				unspillTo(_copySlot, _reg);
			}
			// While the parallel move is running the copy stays cached, and the commit disposes of
			// it.
			if(m_parallelMove)
				return;
			// The accumulator takes over the copy's pending store. Clearing the copy's bit before
			// the release avoids storing the same home twice.
			m_written &= ~bit(_copySlot);
			release(_copySlot);
			m_written |= bit(_accSlot);
			return;
		}
		loadFromPtr64(_reg, home(_accSlot));
	}

	// Copies between two slots that are both cached, in whatever kind of register. It allocates
	// nothing and returns false if one of them is not cached.
	bool JitDspRegCache::copyCached(const int32_t _target, const int32_t _source)
	{
		auto& a = m_block.emitter();
		Gp src, dst;
		Xmm srcX, dstX;
		if(m_gpMap.lookup(src, _source))
		{
			if(m_gpMap.lookup(dst, _target))
			{
				if(dst.id() != src.id())
					a.mov(dst.r64(), src.r64());
				return true;
			}
			if(m_spillMap.lookup(dstX, _target))
			{
				spillTo(_target, dstX, src);
				return true;
			}
			return false;
		}
		if(m_spillMap.lookup(srcX, _source))
		{
			if(m_gpMap.lookup(dst, _target))
			{
				unspillTo(_source, dst);
				return true;
			}
			if(m_spillMap.lookup(dstX, _target))
			{
				moveSpilled(dstX, srcX);
				// The old record names a register that held the target's previous value; a release
				// would store that one instead of the new value.
				m_spillRecords[_target] = {};
				return true;
			}
		}
		return false;
	}

	void JitDspRegCache::commitCopy(const int32_t _accSlot, const int32_t _copySlot)
	{
		if(!isLocked(_copySlot))
			return;
		// The lock must go before the get below, because loadAccumulator takes the value only from
		// an unlocked copy.
		unlock(_copySlot);

		if(isCached(_accSlot))
		{
			copyCached(_accSlot, _copySlot);
			m_written |= bit(_accSlot);
		}
		else
		{
			// Set by hand, since the read access does not mark the slot and the new value has not
			// reached home yet.
			m_written |= bit(_accSlot);
			get(_accSlot, JitAccess::Read);
		}

		// The accumulator owns the value now, so the copy is dropped without a store.
		m_written &= ~bit(_copySlot);
		release(_copySlot);
	}

	void JitDspRegCache::commitParallelCopies()
	{
		commitCopy(DspA, DspAwrite);
		commitCopy(DspB, DspBwrite);
	}

	int32_t JitDspRegCache::acquireTempSlot()
	{
		if(m_freeTemps.empty())
			return -1;
		const auto s = m_freeTemps.back();
		m_freeTemps.pop_back();
		return s;
	}

	// The slot is pushed without a check, so it may be given back only once; otherwise two holders
	// would receive the same temporary.
	void JitDspRegCache::releaseTempSlot(const int32_t _slot)
	{
		m_freeTemps.push_back(_slot);
	}

	// ScopedLock

	JitDspRegCache::ScopedLock::ScopedLock(JitEmitContext& _block, const bool _acquire) : m_block(&_block)
	{
		if(_acquire)
			acquire();
	}

	JitDspRegCache::ScopedLock::~ScopedLock()
	{
		release();
	}

	JitDspRegCache::ScopedLock::ScopedLock(ScopedLock&& _other) noexcept : m_block(_other.m_block), m_slot(_other.m_slot), m_reg(_other.m_reg)
	{
		// The moved-from lock no longer names a slot, so its destructor does nothing.
		_other.m_slot = -1;
		_other.m_reg.reset();
	}

	JitDspRegCache::ScopedLock& JitDspRegCache::ScopedLock::operator=(ScopedLock&& _other) noexcept
	{
		if(this == &_other)
			return *this;
		release();
		m_block = _other.m_block;
		m_slot = _other.m_slot;
		m_reg = _other.m_reg;
		_other.m_slot = -1;
		_other.m_reg.reset();
		return *this;
	}

	// On failure the slot stays -1 and the register stays invalid. Calling it while a slot is held
	// changes nothing.
	void JitDspRegCache::ScopedLock::acquire()
	{
		if(m_slot >= 0)
			return;
		auto& cache = m_block->regs();
		const auto s = cache.acquireTempSlot();
		if(s < 0)
		{
			m_block->reportCodegenFailure("no temporary slot left");
			return;
		}
		// Access None neither loads a value nor marks the slot as written.
		const auto reg = cache.get(s, JitAccess::None);
		if(!reg.isValid())
		{
			cache.releaseTempSlot(s);
			return;
		}
		cache.lock(s);
		m_slot = s;
		m_reg = reg;
	}

	void JitDspRegCache::ScopedLock::release()
	{
		if(m_slot < 0)
			return;
		auto& cache = m_block->regs();
		// Unlocking comes first, because release refuses a locked slot and the register would
		// remain occupied.
		cache.unlock(m_slot);
		cache.releaseTempSlot(m_slot);
		cache.release(m_slot);
		m_slot = -1;
		m_reg.reset();
	}
}
