#include "dsp/core/dspThread.h"

#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/core/tests/support/dspTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <pthread.h>
#include <thread>

namespace dsp56k
{
	using test::TestDsp;

	namespace
	{
		using Clock = std::chrono::steady_clock;

		// Collects what the batch callback sees, and lets the test wait for a number of batches.
		class BatchProbe
		{
		public:
			explicit BatchProbe(const size_t _keep = 16) : m_keep(_keep) {}

			DSPThread::Callback callback()
			{
				return [this](const uint32_t _instructions)
				{
					std::lock_guard lock(m_mutex);
					if (m_deltas.size() < m_keep)
						m_deltas.push_back(_instructions);
					if (m_threadName.empty())
					{
						char name[32] = {};
						pthread_getname_np(pthread_self(), name, sizeof(name));
						m_threadName = name;
					}
					++m_batches;
					m_cv.notify_all();
				};
			}

			bool waitForBatches(const uint64_t _count)
			{
				std::unique_lock lock(m_mutex);
				return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_batches >= _count; });
			}

			uint64_t batches()
			{
				std::lock_guard lock(m_mutex);
				return m_batches;
			}

			std::vector<uint32_t> deltas()
			{
				std::lock_guard lock(m_mutex);
				return m_deltas;
			}

			std::string threadName()
			{
				std::lock_guard lock(m_mutex);
				return m_threadName;
			}

		private:
			const size_t m_keep;
			std::mutex m_mutex;
			std::condition_variable m_cv;
			uint64_t m_batches = 0;
			std::vector<uint32_t> m_deltas;
			std::string m_threadName;
		};

		// Joining must end within this time; a hang would otherwise block the test run.
		constexpr auto JoinBound = std::chrono::seconds(5);

		void joinWithinBound(DSPThread& _thread)
		{
			const auto t0 = Clock::now();
			_thread.join();
			EXPECT_LT(Clock::now() - t0, JoinBound);
		}
	}

	TEST(DspThread, CallbackGetsTheInstructionsOfEachBatch)
	{
		TestDsp t;
		t.fill(&test::entryRun);
		BatchProbe probe;
		DSPThread thread(t.dsp(), "core");
		thread.setLogToStdout(false);
		thread.setCallback(probe.callback());

		ASSERT_TRUE(probe.waitForBatches(8));
		joinWithinBound(thread);

		// every step of the test table executes one instruction
		for (const auto d : probe.deltas())
			EXPECT_EQ(DSPThread::StepsPerBatch, d);
		EXPECT_EQ("DSP core", probe.threadName());

		// nothing runs after join
		const uint64_t instructions = t.dsp().regs.instructions;
		const uint64_t batches = probe.batches();
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		EXPECT_EQ(instructions, t.dsp().regs.instructions);
		EXPECT_EQ(batches, probe.batches());

		thread.join();	// a second join does nothing
	}

	TEST(DspThread, UnnamedThreadIsCalledDsp)
	{
		TestDsp t;
		t.fill(&test::entryRun);
		BatchProbe probe;
		DSPThread thread(t.dsp(), nullptr);
		thread.setCallback(probe.callback());
		ASSERT_TRUE(probe.waitForBatches(1));
		EXPECT_EQ("DSP", probe.threadName());
	}

	TEST(DspThread, JoinEndsPromptlyWhileIdlingOrBlocked)
	{
		struct Case
		{
			const char* name;
			JitEntry entry;
			TWord pc;
		};
		const Case cases[] = {
			{"busy", &test::entryRun, 0},
			{"wait", &test::entryWait, 0},
			{"blocked in a peripheral", &test::entryBlockInPeripheral, 0},
			{"pc outside P", &test::entryRun, TestDsp::PSize},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			TestDsp t;
			t.fill(&test::entryRun);
			t.dsp().setPeripheralHook([](DSP&) {});
			t.entries()[c.pc < TestDsp::PSize ? c.pc : 0] = c.entry;
			t.dsp().regs.pc = c.pc;

			test::LogCapture log;
			auto thread = std::make_unique<DSPThread>(t.dsp(), "idle");
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			joinWithinBound(*thread);
			EXPECT_EQ(1, t.periphX().terminates.load());
			EXPECT_EQ(1, t.periphY().terminates.load());
		}
	}

	TEST(DspThread, SpeedReportAfterTheFirstPeriod)
	{
		TestDsp t;
		t.fill(&test::entryRun);
		t.dsp().setPeripheralHook([](DSP&) {});
		test::LogCapture log;

		static_assert(DSPThread::ReportPeriodSteps / DSPThread::StepsPerBatch == 262144);

		std::mutex mutex;
		std::condition_variable cv;
		bool reportedEarly = false;
		bool pastFirstPeriod = false;

		// every step executes one instruction, so the instruction counter counts the steps, also
		// those taken before the callback was installed
		DSPThread thread(t.dsp(), "rep");
		thread.setLogToStdout(false);
		thread.setCallback([&](uint32_t)
		{
			const uint64_t steps = t.dsp().regs.instructions;
			// the report follows the callback of the batch that completes the period
			if (steps == DSPThread::ReportPeriodSteps)
				reportedEarly = log.contains("MIPS:");
			if (steps > DSPThread::ReportPeriodSteps)
			{
				std::lock_guard lock(mutex);
				pastFirstPeriod = true;
				cv.notify_all();
			}
		});

		// The report line is logged by the DSP thread, possibly through the logging thread: the
		// test waits for the line itself, not only for the steps after it.
		{
			std::unique_lock lock(mutex);
			ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return pastFirstPeriod; }));
		}
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		size_t reports = 0;
		while ((reports = log.count("[rep] MIPS: ")) == 0 && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		thread.join();

		// the thread goes on while the line travels: by then it may have finished more periods, and
		// each brings one report, never more
		const uint64_t periods = t.dsp().regs.instructions / DSPThread::ReportPeriodSteps;
		reports = log.count("[rep] MIPS: ");
		EXPECT_FALSE(reportedEarly);
		EXPECT_GE(reports, 1u);
		EXPECT_LE(reports, periods);
		EXPECT_NE(std::string::npos, std::string(thread.getReportText()).find(" avg), MHz: "));
		EXPECT_GT(thread.getAvgMips(), 0.0);
	}

	namespace
	{
		class CountingDebugger : public IDspDebugger
		{
		public:
			void attach() override { ++attaches; }
			void detach() override { ++detaches; }
			void onCompiledBlock(const JitDspMode&, const JitBlockRuntimeData&) override { ++blocks; }

			int attaches = 0;
			int detaches = 0;
			int blocks = 0;
		};
	}

	TEST(DspThread, DebuggerIsHandedToTheDspAndTakenBackOnDestruction)
	{
		TestDsp t;
		t.fill(&test::entryRun);
		auto debugger = std::make_shared<CountingDebugger>();
		{
			DSPThread thread(t.dsp(), "dbg", debugger);
			thread.join();
			EXPECT_EQ(debugger.get(), t.dsp().getDebugger());
			EXPECT_EQ(1, debugger->attaches);
		}
		EXPECT_EQ(nullptr, t.dsp().getDebugger());
		EXPECT_EQ(1, debugger->detaches);

		// setting the same observer twice attaches it once
		t.dsp().setDebugger(debugger.get());
		t.dsp().setDebugger(debugger.get());
		EXPECT_EQ(2, debugger->attaches);
		t.dsp().setDebugger(nullptr);
		EXPECT_EQ(2, debugger->detaches);
	}
}
