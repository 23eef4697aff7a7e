/*
 * Scope-bound handles that keep emitted code and the register cache in step. A handle asks the
 * cache for a DSP slot's host register, locks the slot so it cannot be evicted while code is being
 * emitted, and undoes only the lock it set itself. Accumulator results take one of two routes: a
 * locked copy slot during a parallel move, or a pooled temporary that is written back when its
 * scope ends.
 */
#include "dsp/jit/jitCacheHandles.h"

#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitEmitContext.h"

namespace dsp56k
{
	// JitDspRegLock

	JitDspRegLock::JitDspRegLock(JitEmitContext& _block, const int32_t _slot, const JitAccess _access, const bool _acquire)
		: m_block(&_block), m_access(_access), m_slot(_slot)
	{
		if(_acquire && _slot >= 0)
			acquire();
	}

	JitDspRegLock::~JitDspRegLock()
	{
		release();
	}

	JitDspRegLock::JitDspRegLock(JitDspRegLock&& _other) noexcept
		: m_block(_other.m_block), m_access(_other.m_access), m_acquired(_other.m_acquired)
		, m_lockedByMe(_other.m_lockedByMe), m_slot(_other.m_slot), m_reg(_other.m_reg)
	{
		_other.m_acquired = false;
		_other.m_lockedByMe = false;
		_other.m_reg.reset();
	}

	JitDspRegLock& JitDspRegLock::operator=(JitDspRegLock&& _other) noexcept
	{
		if(this == &_other)
			return *this;

		const bool sameSlot = m_slot == _other.m_slot && m_slot >= 0;
		if(m_slot >= 0 && !sameSlot && m_acquired)
			release();

		// Of two acquired handles on one slot, only the first found it unlocked and set the lock.
		// Merging them keeps that duty, whichever side held it.
		const bool lockedByMe = sameSlot && _other.m_acquired ? (m_lockedByMe || _other.m_lockedByMe) : _other.m_lockedByMe;

		m_block = _other.m_block;
		m_slot = _other.m_slot;
		m_access = _other.m_access;
		m_acquired = _other.m_acquired || (sameSlot && m_acquired);
		m_reg = _other.m_reg.isValid() ? _other.m_reg : m_reg;
		m_lockedByMe = lockedByMe;

		_other.m_acquired = false;
		_other.m_lockedByMe = false;
		_other.m_reg.reset();
		return *this;
	}

	void JitDspRegLock::acquire()
	{
		auto& cache = m_block->regs();
		m_reg = cache.get(m_slot, m_access);
		m_acquired = true;
		// A slot locked by an outer handle stays that handle's to unlock, so nested handles do not
		// end its pin early.
		if(!cache.isLocked(m_slot))
		{
			cache.lock(m_slot);
			m_lockedByMe = true;
		}
	}

	JitGp JitDspRegLock::getForWrite()
	{
		// Keeps an earlier read access, so a slot not in a register is loaded again rather than
		// left undefined.
		m_access = accessOf(reads(m_access), true);
		m_reg = m_block->regs().get(m_slot, m_access);
		return m_reg;
	}

	void JitDspRegLock::unlock()
	{
		if(m_lockedByMe)
			m_block->regs().unlock(m_slot);
		m_lockedByMe = false;
	}

	void JitDspRegLock::release()
	{
		if(!m_acquired)
			return;
		unlock();
		m_reg.reset();
		m_acquired = false;
	}

	// JitAluRegRead

	JitAluRegRead::JitAluRegRead(JitEmitContext& _block, const uint32_t _accumulator, const JitAccess _access)
		: m_block(_block), m_access(_access), m_accumulator(_accumulator & 1)
	{
	}

	JitAluRegRead::~JitAluRegRead()
	{
		auto& cache = m_block.regs();
		if(m_lockedByMe && !(cache.isParallelMove() && writes(m_access)))
			cache.unlock(DspA + static_cast<int32_t>(m_accumulator));
	}

	const JitGp& JitAluRegRead::get()
	{
		if(m_reg.isValid())
			return m_reg;

		auto& cache = m_block.regs();
		const int32_t acc = DspA + static_cast<int32_t>(m_accumulator);

		// The copy's lock outlives this object on purpose: the commit takes a locked copy as the
		// sign that there is a result to move into the accumulator.
		if(cache.isParallelMove() && writes(m_access))
		{
			const int32_t copy = DspAwrite + static_cast<int32_t>(m_accumulator);
			JitGp ra;
			bool lockedAcc = false;
			if(reads(m_access))
			{
				ra = cache.get(acc, JitAccess::Read);
				// Pinned for a moment, because allocating the copy below could otherwise evict the
				// accumulator before it is read.
				if(!cache.isLocked(acc))
				{
					cache.lock(acc);
					lockedAcc = true;
				}
			}
			const auto rc = cache.get(copy, JitAccess::Write);
			if(!cache.isLocked(copy))
				cache.lock(copy);	// released by the commit after the move part
			if(reads(m_access))
			{
				if(ra.isValid() && rc.isValid() && ra.id() != rc.id())
					m_block.emitter().mov(rc.r64(), ra.r64());
				if(lockedAcc)
					cache.unlock(acc);
			}
			m_reg = rc;
			return m_reg;
		}

		m_reg = cache.get(acc, m_access);
		if(!cache.isLocked(acc))
		{
			cache.lock(acc);
			m_lockedByMe = true;
		}
		return m_reg;
	}

	// JitAluRegWrite

	JitAluRegWrite::JitAluRegWrite(JitEmitContext& _block, const uint32_t _accumulator, const JitAccess _access)
		: m_block(_block), m_temp(_block), m_access(_access), m_accumulator(_accumulator & 1)
	{
		// Works on a private copy, so the cached accumulator keeps its old value until the
		// destructor runs.
		if(reads(m_access) && m_temp.isAcquired())
			m_block.regs().read(DspA + static_cast<int32_t>(m_accumulator), m_temp.get());
	}

	JitAluRegWrite::~JitAluRegWrite()
	{
		if(!writes(m_access) || !m_temp.isAcquired())
			return;
		const DspValue value(std::move(m_temp));
		m_block.regAccess().setALU(m_accumulator, value);
	}
}
