/*
 * Tests the thread helpers against the running Linux system: names are read back from /proc,
 * scheduling from pthread_getschedparam and messages through LogCapture. Tests that change a name
 * or a priority do so on a thread of their own, which is joined before the test goes on.
 */
#include "base/threadUtils.h"

#include "base/profilerApi.h"
#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
	std::string readOwnComm()
	{
		const auto tid = static_cast<long>(syscall(SYS_gettid));
		std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
		std::string name;
		std::getline(f, name);
		return name;
	}

	// Runs the function on a fresh thread so that names and priorities do not leak into other tests.
	template<typename F> void onThread(F&& _f)
	{
		std::thread t(std::forward<F>(_f));
		t.join();
	}

	class NameCollector : public IProfilerCollector
	{
	public:
		void threadSetName(const char* _name) override { names.emplace_back(_name); }
		int notifyEvent(iJIT_JVM_EVENT, void*) override { return 1; }
		std::vector<std::string> names;
	};

	struct PriorityCase
	{
		int level;
		bool valid;
		bool realtime;
		int value;
	};

	TEST(ThreadUtils, PriorityLevelsMapToLinuxClasses)
	{
		// Level plus 2 is the index into the priority table: -2 takes entry 0 (nice 10) and 2
		// takes entry 4 (SCHED_FIFO 80). The levels -3 and 3 lie just outside at either end.
		const PriorityCase cases[] = {
			{-3, false, false, 0}, {-2, true, false, 10}, {-1, true, false, 5}, {0, true, false, 0},
			{1, true, false, -5},  {2, true, true, 80},   {3, false, false, 0},
		};
		for (const auto& c : cases)
		{
			ThreadPriority p;
			ASSERT_EQ(c.valid, getThreadPriorityForLevel(c.level, p)) << c.level;
			if (!c.valid)
				continue;
			EXPECT_EQ(c.realtime, p.realtime) << c.level;
			EXPECT_EQ(c.value, p.value) << c.level;
		}
	}

	TEST(ThreadUtils, LevelOutOfRangeFailsWithoutMessage)
	{
		baseLib::test::LogCapture log;
		EXPECT_FALSE(setCurrentThreadPriority(3));
		EXPECT_FALSE(setCurrentThreadPriority(-3));
		EXPECT_TRUE(log.lines().empty());
	}

	TEST(ThreadUtils, TimeCriticalIsRealtimeOrLoggedRefusal)
	{
		onThread([] {
			baseLib::test::LogCapture log;
			// Real-time scheduling needs a privilege the machine may not grant, so both outcomes
			// pass: either the thread really runs at SCHED_FIFO 80, or the call returns false and
			// leaves exactly one log line.
			if (setCurrentThreadPriority(2))
			{
				int policy = 0;
				sched_param param{};
				ASSERT_EQ(0, pthread_getschedparam(pthread_self(), &policy, &param));
				EXPECT_EQ(SCHED_FIFO, policy);
				EXPECT_EQ(80, param.sched_priority);
				// Level 0 must also leave the real-time class, not just set a nice value.
				EXPECT_TRUE(setCurrentThreadPriority(0));
				ASSERT_EQ(0, pthread_getschedparam(pthread_self(), &policy, &param));
				EXPECT_EQ(SCHED_OTHER, policy);
			}
			else
			{
				ASSERT_EQ(1u, log.lines().size());
				EXPECT_NE(std::string::npos, log.lines()[0].find(": Failed to set thread priority to SCHED_FIFO 80"));
			}
		});
	}

	TEST(ThreadUtils, LoweringPrioritySucceeds)
	{
		// Going from the usual nice 0 to 10 needs no privilege, so no refusal is accepted here.
		onThread([] { EXPECT_TRUE(setCurrentThreadPriority(-2)); });
	}

	TEST(ThreadUtils, NameIsVisibleInProc)
	{
		onThread([] {
			setThreadNameForDebugger("PatchLoader");
			EXPECT_EQ("PatchLoader", readOwnComm());
		});
	}

	TEST(ThreadUtils, LongNamesAreTruncatedNotRefused)
	{
		onThread([] {
			setCurrentThreadName("DSP VirusTI-Main-1");
			// The 18 bytes are cut after 15: "DSP " is 4, "VirusTI" 7, "-Mai" 4. The name below
			// has exactly 15 and stays whole.
			EXPECT_EQ("DSP VirusTI-Mai", readOwnComm());
		});
		onThread([] {
			setCurrentThreadName("jitSourceWriter");
			EXPECT_EQ("jitSourceWriter", readOwnComm());
		});
	}

	TEST(ThreadUtils, TruncationKeepsUtf8CharactersWhole)
	{
		// 14 ASCII bytes, then a two-byte character that would straddle the limit
		EXPECT_EQ("abcdefghijklmn", truncateThreadName("abcdefghijklmn\xc3\xa9xyz"));
		// Byte 15 is 'p', so the cut stays at 15. In the case above it is the continuation byte
		// 0xa9, so the cut moves back to 14 and drops 0xc3 as well.
		EXPECT_EQ("abcdefghijklmno", truncateThreadName("abcdefghijklmnop"));
		EXPECT_EQ("", truncateThreadName(""));
	}

	TEST(ThreadUtils, CurrentThreadNameReachesAttachedProfiler)
	{
		NameCollector collector;
		setProfilerCollector(&collector);
		// The profiler gets all 20 bytes; only the name given to the kernel is cut.
		onThread([] { setCurrentThreadName("DSP A very long name"); });
		setProfilerCollector(nullptr);
		onThread([] { setCurrentThreadName("DSP unseen"); });

		ASSERT_EQ(1u, collector.names.size());
		EXPECT_EQ("DSP A very long name", collector.names[0]);
	}

	TEST(ThreadUtils, SleepMilliseconds)
	{
		using Clock = std::chrono::steady_clock;
		auto t0 = Clock::now();
		sleepMilliseconds(0);
		sleepMilliseconds(-5);
		// no sleep at all for zero or less; the bound only catches a negative count taken as a
		// huge unsigned one, with room for a loaded machine's scheduling
		EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));

		t0 = Clock::now();
		sleepMilliseconds(20);
		EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(20));
	}
}
