#pragma once

#include "dsp/jit/jitRegPool.h"
#include "dsp/jit/jitTypes.h"
#include "dsp/jit/jitXYHalves.h"

#include <array>
#include <cstdint>
#include <vector>


namespace dsp56k
{
	class JitEmitContext;
	class DspValue;

	// Slot -> host register map of one register class: free list (first handed out next), use order
	// (least recently used first) and the register of every mapped slot.
	template<typename TReg>
	class JitHostRegMap
	{
	public:
		void reset(const std::vector<TReg>& _regs);

		bool acquire(TReg& _reg, int32_t _slot, bool _frontMode);
		bool release(TReg& _reg, int32_t _slot, bool _frontMode);
		bool lookup(TReg& _reg, int32_t _slot) const;
		// A mapped slot into a free register, its old register freed
		bool moveTo(int32_t _slot, const TReg& _reg);
		bool isMapped(int32_t _slot) const { return _slot >= 0 && _slot < DspSlotCount && m_mapped[_slot]; }

		bool isRegMapped(const TReg& _reg) const;
		bool empty() const { return m_free.empty(); }
		const std::vector<int32_t>& useOrder() const { return m_used; }
		const std::vector<TReg>& freeList() const { return m_free; }

	private:
		std::vector<TReg> m_free;
		std::vector<int32_t> m_used;
		std::array<TReg, DspSlotCount> m_regs{};
		std::array<bool, DspSlotCount> m_mapped{};
	};

	// Compile-time bookkeeping of which DSP register lives in which host register during one block.
	// It emits loads, stores, spills and reloads itself at the point where the need arises.
	class JitDspRegCache
	{
	public:
		using Gp = asmjit::x86::Gp;
		using Xmm = asmjit::x86::Xmm;

		// A temporary register on one of the cache's temporary slots, locked while held.
		class ScopedLock
		{
		public:
			explicit ScopedLock(JitEmitContext& _block, bool _acquire = true);
			~ScopedLock();

			ScopedLock(const ScopedLock&) = delete;
			ScopedLock& operator=(const ScopedLock&) = delete;
			ScopedLock(ScopedLock&& _other) noexcept;
			ScopedLock& operator=(ScopedLock&& _other) noexcept;

			void acquire();
			void release();

			int32_t slot() const { return m_slot; }
			const Gp& reg() const { return m_reg; }
			Gp get() const { return m_reg; }

		private:
			JitEmitContext* m_block;
			int32_t m_slot = -1;
			Gp m_reg;
		};

		// The compile-time state at one point of the code. Code compiled from a state may be jumped
		// to from elsewhere once the registers there are brought into the same places.
		struct State
		{
			JitHostRegMap<Gp> gpMap;
			JitHostRegMap<Xmm> spillMap;
			uint64_t locked = 0;
			uint64_t written = 0;
			uint64_t loaded = 0;
			uint64_t spilled = 0;
			uint64_t clean24 = 0;
			std::vector<int32_t> freeTemps;

			bool holds(int32_t _slot) const { return gpMap.isMapped(_slot) || spillMap.isMapped(_slot); }
		};

		explicit JitDspRegCache(JitEmitContext& _block);
		~JitDspRegCache();

		JitDspRegCache(const JitDspRegCache&) = delete;
		JitDspRegCache& operator=(const JitDspRegCache&) = delete;

		// The general-purpose register holding the slot; the invalid register (and a reported
		// code-generation failure) when none can be freed.
		Gp get(int32_t _slot, JitAccess _access, const Gp& _preferred = Gp());
		void read(int32_t _slot, const Gp& _dst);
		void write(int32_t _slot, const DspValue& _value);
		bool release(int32_t _slot);
		// Forgets the slot without storing it
		void discard(int32_t _slot);

		void lock(int32_t _slot) { m_locked |= bit(_slot); }
		void unlock(int32_t _slot) { m_locked &= ~bit(_slot); }
		bool isLocked(int32_t _slot) const { return m_locked & bit(_slot); }
		bool isWritten(int32_t _slot) const { return m_written & bit(_slot); }
		bool anyWritten() const { return m_written != 0; }
		bool isSpilled(int32_t _slot) const { return m_spilled & bit(_slot); }
		bool isCached(int32_t _slot) const { return m_gpMap.isMapped(_slot) || m_spillMap.isMapped(_slot); }
		bool isMapped(int32_t _slot) const { return m_gpMap.isMapped(_slot); }
		// A slot could take a general-purpose register without another one making room
		bool hasFreeGp() const { return !m_gpMap.empty(); }
		bool isHostRegInUse(const JitReg& _reg) const;
		bool isSpillRegInUse(const JitReg& _reg) const;
		bool lookup(Gp& _reg, int32_t _slot) const { return m_gpMap.lookup(_reg, _slot); }
		bool lookupSpill(Xmm& _reg, int32_t _slot) const { return m_spillMap.lookup(_reg, _slot); }

		void setWritten(int32_t _slot) { m_written |= bit(_slot); m_clean24 &= ~bit(_slot); }
		void clearWritten(int32_t _slot) { m_written &= ~bit(_slot); }

		uint64_t getLockedMask() const { return m_locked; }
		uint64_t getWrittenMask() const { return m_written; }
		uint64_t getLoadedMask() const { return m_loaded; }
		uint64_t getSpilledMask() const { return m_spilled; }

		// Address registers whose cached value the code just reduced to 24 bits (nothing above bit
		// 23 set in the host register) and that nothing wrote since: their copies need no mask
		void markClean24(int32_t _slot) { if(m_gpMap.isMapped(_slot)) m_clean24 |= bit(_slot); }
		bool isClean24(int32_t _slot) const { return (m_clean24 & bit(_slot)) != 0; }

		std::vector<int32_t> lockRegisters(uint64_t _readMask, uint64_t _writeMask);
		void unlockRegisters(const std::vector<int32_t>& _slots);

		void releaseUnlocked();
		void releaseWritten() { releaseMask(m_written); }
		void releaseLoaded() { releaseMask(m_loaded); }
		void releaseMask(uint64_t _mask);

		// End of block: stores every written slot and empties the cache.
		void clear();
		void reset();
		// Everything a reused block must forget, on top of reset.
		void resetForNewBlock();

		// Stores every cached or spilled slot to its home without releasing anything.
		void storeAll();

		// Where code branches into paths that continue from one state: later releases may no
		// longer take back a spill instruction another path relies on, so the spills stay.
		void forgetSpillRecords();
		State saveState() const;
		void restoreState(const State& _state);
		// Every cached slot counts as written (the whole X and Y stay read caches): code compiled
		// from this state stays right whatever an incoming jump brings along unstored.
		void markCachedWritten();
		// Whether emitTransitionTo can bring the current registers into _target's places: nothing
		// locked, no temporary or accumulator copy cached, nothing written that _target takes as
		// stored, every slot _target holds and this state does not loadable from its home.
		bool canTransitionTo(const State& _target) const;
		// Emits stores, moves and loads that leave every slot where _target holds it. Code only:
		// the bookkeeping stays this state's. Call forgetSpillRecords first.
		void emitTransitionTo(const State& _target);

		bool copyCachedTo(int32_t _slot, const Gp& _reg);
		// Moves a slot held in a general-purpose register into a free one of the cache's
		bool moveTo(int32_t _slot, const Gp& _reg);

		void setParallelMove(bool _parallel) { m_parallelMove = _parallel; }
		bool isParallelMove() const { return m_parallelMove; }
		void setFrontMode(bool _frontMode) { m_frontMode = _frontMode; }

		// Home transfers of register-block fields that have no slot as well as of slot homes.
		void loadFromPtr(const Gp& _reg, const JitRegField& _field);
		void loadFromPtr64(const Gp& _reg, const JitRegField& _field);
		void storeToPtr(const JitRegField& _field, const Gp& _reg);
		void storeToPtr64(const JitRegField& _field, const Gp& _reg);
		void storeToPtr(const JitRegField& _field, const Xmm& _reg);		// movd
		void storeToPtr64(const JitRegField& _field, const Xmm& _reg);	// movq
		static asmjit::x86::Mem fieldPtr(const JitRegField& _field, uint32_t _size);

		// Accumulator write copies of parallel instructions: each written copy becomes the accumulator.
		void commitParallelCopies();

		void readXY(const Gp& _dst, bool _isY) { (_isY ? m_y : m_x).readWhole(_dst); }


		JitEmitContext& block() const { return m_block; }

		static JitRegField home(int32_t _slot);
		static constexpr bool isValidSlot(const int32_t _slot) { return _slot >= 0 && _slot < DspSlotCount; }
		static constexpr uint64_t bit(const int32_t _slot) { return isValidSlot(_slot) ? 1ull << _slot : 0; }

	private:
		struct SpillRecord
		{
			asmjit::BaseNode* inst = nullptr;
			Gp fromReg;
		};

		void load(int32_t _slot, const Gp& _reg);
		void store(int32_t _slot, const Gp& _reg);
		void storeSpilled(int32_t _slot, const Xmm& _reg);
		// Home from wherever the slot is cached, if it is
		void storeCached(int32_t _slot);

		void spill(int32_t _slotNeedingReg);
		void freeWrittenHalf(int32_t _slotNeedingReg);
		void unspillTo(int32_t _slot, const Gp& _reg);
		void spillTo(int32_t _slot, const Xmm& _spillReg, const Gp& _gpReg);
		void moveSpilled(const Xmm& _dst, const Xmm& _src);
		void markVectorWritten(const Xmm& _reg);

		uint64_t registerMask(int32_t _slot, bool _forWrite) const;

		// Accumulator write copies of parallel instructions.
		void loadAccumulator(int32_t _accSlot, int32_t _copySlot, const Gp& _reg);
		bool copyCached(int32_t _target, int32_t _source);
		void commitCopy(int32_t _accSlot, int32_t _copySlot);

		// Temporary slots (ScopedLock): -1 when all eight are held.
		int32_t acquireTempSlot();
		void releaseTempSlot(int32_t _slot);

		static bool is64BitHome(int32_t _slot);

		Gp allocate(int32_t _slot, bool _read);
		void loadHome(int32_t _slot, const Gp& _reg);
		void removeNode(asmjit::BaseNode* _node);

		JitEmitContext& m_block;
		uint64_t m_locked = 0;
		uint64_t m_written = 0;
		uint64_t m_loaded = 0;
		uint64_t m_spilled = 0;
		uint64_t m_clean24 = 0;
		JitHostRegMap<Gp> m_gpMap;
		JitHostRegMap<Xmm> m_spillMap;
		std::array<SpillRecord, DspSlotCount> m_spillRecords{};
		std::vector<int32_t> m_freeTemps;
		std::vector<Xmm> m_vectorsInRealUse;
		bool m_parallelMove = false;
		bool m_frontMode = false;
		JitXYHalves m_x;
		JitXYHalves m_y;
	};
}
