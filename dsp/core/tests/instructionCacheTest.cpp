/*
 * Checks how the cache picks among eight 128-word sectors: the order list runs from most to least
 * recently used, a miss takes the sector at the back, and a hit moves its sector to the front.
 */
#include "dsp/core/instructionCache.h"

#include <gtest/gtest.h>

namespace dsp56k
{
	TEST(InstructionCache, ResetStateAndAllocationOrder)
	{
		InstructionCache c;
		const std::array<TWord, 8> resetOrder{7, 6, 5, 4, 3, 2, 1, 0};
		EXPECT_EQ(resetOrder, c.getOrder());
		for (TWord s = 0; s < 8; ++s)
		{
			EXPECT_EQ(InstructionCache::FreeTag, c.getTag(s));
			EXPECT_FALSE(c.isLocked(s));
			EXPECT_EQ(0xffabcabcu, c.getWord(s, 127));
		}

		// The reset order ends in 0, so misses hand out sectors 0 to 7 in turn.
		for (TWord i = 0; i < 8; ++i)
			EXPECT_EQ(i, c.findOrAllocSector(0x1000 + i * 0x80));

		// the ninth distinct sector replaces the least recently used one: sector 0
		EXPECT_EQ(0u, c.findOrAllocSector(0x9000));
		EXPECT_EQ(0x9000u, c.getTag(0));
	}

	TEST(InstructionCache, HitMovesToFrontWithoutRefill)
	{
		InstructionCache c;
		EXPECT_EQ(0u, c.findOrAllocSector(0x0100));
		EXPECT_EQ(1u, c.findOrAllocSector(0x0200));
		EXPECT_EQ(0u, c.findOrAllocSector(0x017f));	// same sector as 0x100
		EXPECT_EQ(0u, c.getOrder()[0]);
		EXPECT_EQ(1u, c.getOrder()[1]);
		// The order is now 0 1 7 6 5 4 3 2, so the next miss takes sector 2.
		EXPECT_EQ(7u, c.getOrder()[2]);
		EXPECT_EQ(2u, c.findOrAllocSector(0x0180));	// 0x180 starts a new sector
	}

	TEST(InstructionCache, TouchMovesOnlyTheEntriesInFront)
	{
		InstructionCache c;	// order 7 6 5 4 3 2 1 0
		c.touch(4);
		const std::array<TWord, 8> expected{4, 7, 6, 5, 3, 2, 1, 0};
		EXPECT_EQ(expected, c.getOrder());
		c.touch(4);
		EXPECT_EQ(expected, c.getOrder());
	}

	TEST(InstructionCache, LocksBlockReplacementUntilUnlocked)
	{
		InstructionCache c;
		for (TWord i = 0; i < 8; ++i)
			EXPECT_TRUE(c.lock(i * 0x80));

		const auto order = c.getOrder();
		EXPECT_EQ(InstructionCache::NoSector, c.findOrAllocSector(0x4000));
		EXPECT_FALSE(c.lock(0x4000));
		EXPECT_EQ(order, c.getOrder());

		c.unlockAll();
		// Sector 0 was locked first and the refused calls reordered nothing, so it is still the
		// oldest.
		EXPECT_EQ(0u, c.findOrAllocSector(0x4000));

		c.invalidateSector(0);
		EXPECT_EQ(InstructionCache::FreeTag, c.getTag(0));
		c.reset();
		// Sector 3 was filled by locking 0x180, so only the reset can have freed it.
		EXPECT_EQ(InstructionCache::FreeTag, c.getTag(3));
	}
}
