#include "base/logging.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
	std::atomic<bool> g_counting{false};
	std::atomic<uint64_t> g_allocations{0};
}

// Counts allocations of the thread that asks for it.
thread_local bool t_count = false;

void* operator new(const size_t _size)
{
	if (t_count && g_counting.load(std::memory_order_relaxed))
		g_allocations.fetch_add(1, std::memory_order_relaxed);
	if (void* p = std::malloc(_size ? _size : 1))
		return p;
	throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* _p) noexcept { std::free(_p); }
void operator delete(void* _p, size_t) noexcept { std::free(_p); }
#pragma GCC diagnostic pop

namespace
{
	TEST(LogAllocation, RealtimeLinesAllocateNothingOnceTheThreadHasLogged)
	{
		baseLib::test::LogCapture log;
		std::thread audio([] {
			baseLib::LogHandOffScope realtime;
			t_count = true;
			const std::string name = "ESAI";
			LOG("warm-up line of about the same length " << name << " " << 123456 << " " << 2.5f);
			g_allocations = 0;
			g_counting = true;
			for (int i = 0; i < 100; ++i)
				LOG("Latency set to " << i << " samples at " << 46875.0f << " Hz " << name);
			g_counting = false;
		});
		audio.join();
		EXPECT_EQ(0u, g_allocations.load());
		EXPECT_EQ(101u, log.lines().size());
	}
}
