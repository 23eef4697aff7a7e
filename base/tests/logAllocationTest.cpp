/*
 * Counts the allocations of 100 log lines on a real-time thread and expects none.
 */
#include "base/logging.h"

#include "base/tests/support/allocationCounter.h"
#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
	TEST(LogAllocation, RealtimeLinesAllocateNothingOnceTheThreadHasLogged)
	{
		baseLib::test::LogCapture log;
		uint64_t allocations = 0;
		std::thread audio([&] {
			baseLib::LogHandOffScope realtime;
			const std::string name = "ESAI";
			// Logged before the counter starts, so first-use allocations and buffer growth aren't
			// counted. It is also the one line that makes the total 101.
			LOG("warm-up line of about the same length " << name << " " << 123456 << " " << 2.5f);
			const baseLib::test::AllocationCounter counter;
			for (int i = 0; i < 100; ++i)
				LOG("Latency set to " << i << " samples at " << 46875.0f << " Hz " << name);
			allocations = counter.count();
		});
		audio.join();
		EXPECT_EQ(0u, allocations);
		EXPECT_EQ(101u, log.lines().size());
	}
}
