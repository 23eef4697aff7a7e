// The fuzz entries of this folder for a bounded time from their seeds; QV_FUZZ_SEED replays a run,
// QV_FUZZ_SECONDS sets its time. An entry that finds a broken promise aborts the program.
#include "base/fuzzEntry.h"

#include <gtest/gtest.h>

namespace
{
	TEST(ProductFuzzEntries, HostState)
	{
		const auto* entry = baseLib::fuzz::findEntry("HostState");
		ASSERT_NE(entry, nullptr);
		EXPECT_GT(baseLib::fuzz::runEntry(*entry, 20261227, 2.0), 10u);
	}
}
