/*
 * Keeps tags, locks and a usage order for eight sectors of 128 words. An address is matched by its
 * upper bits; on a miss the least recently used unlocked sector is taken over and its contents are
 * reset. m_order must stay a permutation of the sector numbers, since the search for a victim
 * walks it.
 */
#include "dsp/core/instructionCache.h"

#include "dsp/core/memory.h"

namespace dsp56k
{
	InstructionCache::InstructionCache()
	{
		reset();
	}

	void InstructionCache::reset()
	{
		for (TWord s = 0; s < SectorCount; ++s)
		{
			m_tags[s] = FreeTag;
			m_locks[s] = 0;
			fillSector(s);
			// Sector 0 ends up last in the order, so the first allocations take sectors 0, 1, 2
			// and so on.
			m_order[s] = SectorCount - 1 - s;
		}
	}

	TWord InstructionCache::findSector(const TWord _address) const
	{
		const TWord tag = _address & TagMask;
		for (TWord s = 0; s < SectorCount; ++s)
		{
			if (m_tags[s] == tag)
				return s;
		}
		return NoSector;
	}

	TWord InstructionCache::findOrAllocSector(const TWord _address)
	{
		const TWord existing = findSector(_address);
		if (existing != NoSector)
		{
			touch(existing);
			return existing;
		}

		// Locked sectors are not replaced, so with all eight locked this finds none and lock
		// returns false.
		const TWord s = findLeastRecentlyUsedUnlocked();
		if (s == NoSector)
			return NoSector;

		touch(s);
		m_tags[s] = _address & TagMask;
		fillSector(s);
		return s;
	}

	bool InstructionCache::lock(const TWord _address)
	{
		const TWord s = findOrAllocSector(_address);
		if (s == NoSector)
			return false;
		m_locks[s] = 1;
		return true;
	}

	void InstructionCache::unlockAll()
	{
		m_locks.fill(0);
	}

	// Moves a sector to the front and keeps the order of the others: touching 5 in 7 6 5 4 3 2 1 0
	// gives 5 7 6 4 3 2 1 0.
	void InstructionCache::touch(const TWord _sector)
	{
		if (_sector >= SectorCount || m_order[0] == _sector)
			return;

		// shift the entries in front of the sector's old place down by one
		TWord carried = _sector;
		for (TWord i = 0; i < SectorCount; ++i)
		{
			const TWord current = m_order[i];
			m_order[i] = carried;
			if (current == _sector)
				return;
			carried = current;
		}
	}

	// The sector keeps its place in the usage order, so the next allocation does not prefer it.
	void InstructionCache::invalidateSector(const TWord _sector)
	{
		if (_sector >= SectorCount)
			return;
		m_locks[_sector] = 0;
		m_tags[_sector] = FreeTag;
		fillSector(_sector);
	}

	TWord InstructionCache::fetch(const Memory& _memory, const TWord _address) const
	{
		return _memory.get(MemArea_P, _address);
	}

	TWord InstructionCache::findLeastRecentlyUsedUnlocked() const
	{
		for (TWord i = SectorCount; i-- > 0;)
		{
			if (!m_locks[m_order[i]])
				return m_order[i];
		}
		return NoSector;
	}

	void InstructionCache::fillSector(const TWord _sector)
	{
		m_words[_sector].fill(FillPattern);
		m_wordFlags[_sector].fill(0);
	}
}
