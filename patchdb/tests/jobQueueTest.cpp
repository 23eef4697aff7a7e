/*
 * Checks how JobQueue counts, orders, stops and restarts its work, and how JobGroup waits for a
 * batch. Gate holds the worker inside one job: a test waits for started, queues more jobs or reads
 * the counts, then sets release. The tests' timed waits on futures use g_watchdog, so a worker
 * that never arrives fails the test there.
 */
#include "patchdb/jobQueue.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace pluginLib::patchDB
{
	namespace
	{
		// A job that blocks until released, so a test can look at the queue while it runs.
		struct Gate
		{
			std::promise<void> started;
			std::promise<void> release;
			// Must be declared after release, because members are initialised in that order. A
			// promise hands out its future once, so it is taken here and shared.
			std::shared_future<void> releaseFuture = release.get_future().share();

			std::function<void()> job()
			{
				// Good for one run only, as a second set_value on started would throw; a test that
				// needs to block twice uses two gates. The lambda holds this, so the gate must
				// outlive the job.
				return [this] { started.set_value(); releaseFuture.wait(); };
			}
		};

		constexpr auto g_watchdog = std::chrono::seconds(10);
	}

	TEST(JobQueue, EmptySizeAndPendingAroundARunningJob)
	{
		JobQueue q("q", 0);
		EXPECT_TRUE(q.empty());
		Gate gate;
		q.add(gate.job());
		EXPECT_FALSE(q.empty());
		EXPECT_EQ(1u, q.pending());
		q.start();
		ASSERT_EQ(std::future_status::ready, gate.started.get_future().wait_for(g_watchdog));
		// pending leaves out the running job while size counts it: 0 against 1 here.
		EXPECT_EQ(0u, q.pending());
		EXPECT_EQ(1u, q.size());
		EXPECT_FALSE(q.empty());
		gate.release.set_value();
		q.waitIdle();
		EXPECT_TRUE(q.empty());
	}

	TEST(JobQueue, OrderNestedJobsAndDestroy)
	{
		JobQueue q("q", 0);
		std::vector<int> order;
		Gate gate;
		q.start();
		q.add(gate.job());
		ASSERT_EQ(std::future_status::ready, gate.started.get_future().wait_for(g_watchdog));
		// The nested job joins the end of the queue. Jobs 2 and 3 are already waiting behind the
		// gate, so 4 runs last.
		q.add([&] { order.push_back(1); q.add([&] { order.push_back(4); }); });
		q.add([&] { order.push_back(2); });
		q.add([&] { order.push_back(3); });
		gate.release.set_value();
		q.waitIdle();
		EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);

		// destroy runs what came before it; a job added by one of them after the stop job is dropped
		order.clear();
		Gate gate2;
		q.add(gate2.job());
		ASSERT_EQ(std::future_status::ready, gate2.started.get_future().wait_for(g_watchdog));
		q.add([&] { order.push_back(1); });
		q.add([&] { order.push_back(2); q.add([&] { order.push_back(99); }); });
		// destroy waits for the worker, which is stuck in the gate, so it is called from another
		// thread. The gate opens only once the stop is requested; otherwise the job that pushes 99
		// could be queued ahead of the stop.
		auto destroyed = std::async(std::launch::async, [&] { q.destroy(); });
		while (q.stopRequested() == false)
			std::this_thread::yield();
		gate2.release.set_value();
		ASSERT_EQ(std::future_status::ready, destroyed.wait_for(g_watchdog));
		EXPECT_EQ((std::vector<int>{1, 2}), order);
		q.destroy();	// returns at once
		EXPECT_TRUE(q.empty());
	}

	TEST(JobQueue, DestroyWithoutStartDropsJobsAndCanActAgain)
	{
		JobQueue q;
		bool ran = false;
		q.add([&] { ran = true; });
		q.destroy();
		EXPECT_FALSE(ran);
		EXPECT_TRUE(q.empty());
		q.start();
		q.add([&] { ran = true; });
		// destroy runs the queued job before it returns, so ran can be read without another wait.
		q.destroy();
		EXPECT_TRUE(ran);
	}

	TEST(JobQueue, StartTwiceMakesOneWorker)
	{
		JobQueue q("PatchLoader", -2);
		q.start();
		q.start();
		std::promise<std::string> name;
		q.add([&]
		{
			std::ifstream f("/proc/thread-self/comm");
			std::string n;
			std::getline(f, n);
			name.set_value(n);
		});
		auto future = name.get_future();
		ASSERT_EQ(std::future_status::ready, future.wait_for(g_watchdog));
		// The worker's name is the queue's name with 0 appended. Its 12 characters fit the 15 that
		// Linux keeps for a thread name.
		EXPECT_EQ("PatchLoader0", future.get());

		size_t named = 0;
		for (const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
		{
			std::ifstream f(t.path() / "comm");
			std::string n;
			std::getline(f, n);
			named += n == "PatchLoader0";
		}
		EXPECT_EQ(1u, named);
	}

	TEST(JobQueue, AThrowingJobIsLoggedAndTheNextRuns)
	{
		// Must exist before the job throws, or the message would be missed.
		const baseLib::test::LogCapture log;
		JobQueue q("Thrower", 0);
		q.start();
		bool next = false;
		q.add([] { throw std::runtime_error("boom"); });
		q.add([&] { next = true; });
		q.waitIdle();
		EXPECT_TRUE(next);
		EXPECT_TRUE(log.contains("boom"));
	}

	TEST(JobGroup, WaitsForItsJobs)
	{
		JobQueue q("g", 0);
		q.start();
		{
			JobGroup empty(q);
			empty.wait();	// nothing added: returns at once
		}
		JobGroup group(q);
		// Atomic because the worker increments it while the test thread owns it. The short sleeps
		// make a wait that returns too early show up as a count below 3.
		std::atomic<int> count{0};
		for (int i = 0; i < 3; ++i)
			group.add([&] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); ++count; });
		group.wait();
		EXPECT_EQ(3, count);
	}
}
