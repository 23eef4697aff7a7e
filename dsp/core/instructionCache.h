#pragma once

#include "dsp/core/types.h"

#include <array>

namespace dsp56k
{
	// Sector bookkeeping of the DSP56300 instruction cache. Instruction fetch never goes through
	// it; it exists so that the cache-control instructions have state to act on.
	class InstructionCache
	{
	public:
		static constexpr TWord SectorCount = 8;
		static constexpr TWord SectorWords = 128;
		static constexpr TWord NoSector = SectorCount;
		static constexpr TWord FreeTag = 0xffff80;
		static constexpr TWord TagMask = 0xffff80;
		static constexpr TWord FillPattern = 0xffabcabc;

		InstructionCache();

		void reset();

		TWord findSector(TWord _address) const;
		TWord findOrAllocSector(TWord _address);
		bool lock(TWord _address);
		void unlockAll();
		void touch(TWord _sector);
		void invalidateSector(TWord _sector);
		TWord fetch(const Memory& _memory, TWord _address) const;
		TWord findLeastRecentlyUsedUnlocked() const;

		TWord getTag(const TWord _sector) const { return m_tags[_sector]; }
		bool isLocked(const TWord _sector) const { return m_locks[_sector] != 0; }
		const std::array<TWord, SectorCount>& getOrder() const { return m_order; }
		TWord getWord(const TWord _sector, const TWord _index) const { return m_words[_sector][_index]; }

	private:
		void fillSector(TWord _sector);

		std::array<std::array<TWord, SectorWords>, SectorCount> m_words{};
		std::array<std::array<uint8_t, SectorWords>, SectorCount> m_wordFlags{};
		std::array<TWord, SectorCount> m_tags{};
		std::array<uint8_t, SectorCount> m_locks{};
		std::array<TWord, SectorCount> m_order{};	// most recently used first
	};
}
