// The fuzz entries of this folder for a bounded time from their seeds; QV_FUZZ_SEED replays a run,
// QV_FUZZ_SECONDS sets its time. An entry that finds a broken promise aborts the program.
#include "base/fuzzEntry.h"

#include <gtest/gtest.h>

namespace
{
	class SkinFuzzEntries : public ::testing::TestWithParam<const char*> {};

	TEST_P(SkinFuzzEntries, RunFromTheirSeeds)
	{
		const auto* entry = baseLib::fuzz::findEntry(GetParam());
		ASSERT_NE(entry, nullptr);
		EXPECT_GT(baseLib::fuzz::runEntry(*entry, 20261227, 2.0), 10u);
	}

	INSTANTIATE_TEST_SUITE_P(Entries, SkinFuzzEntries, ::testing::Values("SkinImage", "SkinFont"), [](const auto& _info) { return std::string(_info.param); });
}
