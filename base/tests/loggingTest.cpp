/*
 * Checks the path of a log line from the LOG macro to its sink. An ordinary thread's line goes to
 * the current sink, while a thread inside a LogHandOffScope queues it for a logging thread, so
 * tests call flushLogHandOff or poll before they look at the result. The sink is shared by the
 * whole process, and so are stderr, the environment and the current directory, which some tests
 * change for a while and put back.
 */
#include "base/logging.h"

#include "base/debugger.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
	std::atomic<int> g_logLine{0};

	void logSomething(int _value)
	{
		// Both statements share one line so that __LINE__ equals the number LOG puts in the
		// prefix. The variable is atomic because several threads store to it at once.
		g_logLine = __LINE__; LOG("value " << _value << " logged");
	}

	TEST(Logging, LineIsFunctionAtLineColonText)
	{
		baseLib::test::LogCapture log;
		logSomething(42);
		ASSERT_EQ(1u, log.lines().size());
		EXPECT_EQ("logSomething@" + std::to_string(g_logLine.load()) + ": value 42 logged", log.lines()[0]);
	}

	TEST(Logging, NullSinkRestoresDefault)
	{
		// Null isn't stored as the sink: getLogSink() gives the default function afterwards.
		setLogSink(nullptr);
		EXPECT_EQ(&logToDebugOutput, getLogSink());
	}

	TEST(Logging, LinesFromManyThreadsStayWhole)
	{
		baseLib::test::LogCapture log;
		std::vector<std::thread> threads;
		for (int t = 0; t < 4; ++t)
			threads.emplace_back([] { for (int i = 0; i < 100; ++i) logSomething(i); });
		for (auto& t : threads)
			t.join();
		const auto lines = log.lines();
		ASSERT_EQ(400u, lines.size());
		const std::regex format("logSomething@[0-9]+: value [0-9]+ logged");
		for (const auto& l : lines)
			EXPECT_TRUE(std::regex_match(l, format)) << l;
	}

	TEST(Logging, FileNameIsStartTime)
	{
		EXPECT_TRUE(std::regex_match(getLogFileName(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.log")))
			<< getLogFileName();
	}

	TEST(Logging, FileLinesAppearInQueueOrder)
	{
		namespace fs = std::filesystem;
		const auto dir = fs::temp_directory_path() / ("qvLogTest" + std::to_string(getpid()));
		fs::create_directories(dir);
		const auto oldDir = fs::current_path();
		// The log file name has no folder part, so the file is created in the current directory,
		// here the temporary one.
		fs::current_path(dir);

		logToFile("first line");
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		logToFile("second line");

		const auto file = dir / getLogFileName();
		std::vector<std::string> lines;
		// Another thread may write the file later, so it is read again every 10 ms for up to 30
		// seconds until both lines are there.
		for (int i = 0; i < 3000 && lines.size() < 2; ++i)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			lines.clear();
			std::ifstream f(file);
			for (std::string l; std::getline(f, l);)
				lines.push_back(l);
		}
		fs::current_path(oldDir);
		fs::remove_all(dir);

		EXPECT_EQ((std::vector<std::string>{"first line", "second line"}), lines);
	}

	// stderr is redirected into a file for the scope; the real sink writes there.
	class StderrToFile
	{
	public:
		StderrToFile() : m_path(std::filesystem::temp_directory_path() / ("qvStderr" + std::to_string(getpid()) + ".txt"))
		{
			// Text still buffered belongs to the old stderr and has to leave before descriptor 2
			// changes.
			std::fflush(stderr);
			m_saved = dup(2);
			const int fd = open(m_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
			dup2(fd, 2);
			// Descriptor 2 keeps the file open, so this copy isn't needed any more.
			close(fd);
		}

		~StderrToFile()
		{
			restore();
			std::filesystem::remove(m_path);
		}

		std::vector<std::string> lines()
		{
			// Ends the redirection first, which also flushes what is still buffered. Lines written
			// after this call go to the real stderr.
			restore();
			std::vector<std::string> result;
			std::ifstream f(m_path);
			for (std::string l; std::getline(f, l);)
				result.push_back(l);
			return result;
		}

	private:
		void restore()
		{
			// m_saved is -1 once restored, so the destructor can follow lines() without closing a
			// descriptor twice.
			if (m_saved < 0)
				return;
			std::fflush(stderr);
			dup2(m_saved, 2);
			close(m_saved);
			m_saved = -1;
		}

		std::filesystem::path m_path;
		int m_saved = -1;
	};

	// The variable set (or unset) for the scope, the old value restored after
	class ScopedEnvironment
	{
	public:
		ScopedEnvironment(const char* _name, const char* _value) : m_name(_name)
		{
			// The old value is copied, as setenv may invalidate the pointer from getenv. An empty
			// optional means the variable was unset, which differs from set but empty.
			if (const char* old = std::getenv(_name))
				m_old = old;
			if (_value)
				setenv(_name, _value, 1);
			else
				unsetenv(_name);
		}
		~ScopedEnvironment()
		{
			if (m_old)
				setenv(m_name, m_old->c_str(), 1);
			else
				unsetenv(m_name);
		}
	private:
		const char* m_name;
		std::optional<std::string> m_old;
	};

	// The default sink writes to stderr when the environment asks for it (or a debugger listens),
	// from any thread, and is silent otherwise
	TEST(Logging, DefaultSinkWritesToStderrOnlyWhenAsked)
	{
		struct Case { const char* value; bool written; };
		// Any value but an empty one or "0" turns the output on.
		const Case cases[] = {{"1", true}, {"yes", true}, {nullptr, false}, {"", false}, {"0", false}};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.value ? c.value : "(unset)");
			if (!c.written && isDebuggerAttached())
				GTEST_SKIP() << "a debugger listens: every line is written";
			const ScopedEnvironment env(g_logToStderrVariable, c.value);
			setLogSink(nullptr);
			StderrToFile err;
			logSomething(7);
			std::thread audio([] {
				baseLib::LogHandOffScope realtime;
				logSomething(8);
			});
			audio.join();
			ASSERT_TRUE(flushLogHandOff());
			const std::string prefix = "logSomething@" + std::to_string(g_logLine.load()) + ": ";
			const auto expected = c.written ? std::vector<std::string>{prefix + "value 7 logged", prefix + "value 8 logged"} : std::vector<std::string>{};
			EXPECT_EQ(expected, err.lines());
		}
	}

	TEST(Logging, RealtimeLinesArriveInOrderThroughTheLoggingThread)
	{
		baseLib::test::LogCapture log;
		std::thread audio([] {
			baseLib::LogHandOffScope realtime;
			EXPECT_TRUE(isLogRealtimeThread());
			for (int i = 0; i < 200; ++i)
				logSomething(i);
		});
		audio.join();
		const auto lines = log.lines();
		ASSERT_EQ(200u, lines.size());
		for (int i = 0; i < 200; ++i)
			EXPECT_NE(std::string::npos, lines[i].find(": value " + std::to_string(i) + " logged")) << lines[i];
		// The mark belongs to the thread that opened the scope; this one never did.
		EXPECT_FALSE(isLogRealtimeThread());
	}

	std::atomic<bool> g_sinkBlocked{false};
	std::atomic<int> g_sinkCalls{0};

	void blockingSink(const std::string&)
	{
		++g_sinkCalls;
		while (g_sinkBlocked)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}

	TEST(Logging, AFullHandOffDropsAndCountsWithoutWaiting)
	{
		// Starts with an empty queue. The sink is blocked before it is installed, so no line slips
		// through early.
		ASSERT_TRUE(flushLogHandOff());
		g_sinkBlocked = true;
		g_sinkCalls = 0;
		setLogSink(&blockingSink);
		const auto droppedBefore = getDroppedLogLineCount();

		std::atomic<bool> done{false};
		std::thread audio([&] {
			baseLib::LogHandOffScope realtime;
			for (int i = 0; i < 1000; ++i)
				logSomething(i);
			done = true;
		});
		// the logging thread is stuck in the sink; the real-time thread must not be
		for (int i = 0; i < 30000 && !done; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		// EXPECT and not ASSERT: returning here would destroy a joinable std::thread, which ends
		// the program.
		EXPECT_TRUE(done);
		audio.join();
		// At most 257 of the 1000 lines may be held, so at least 743 have to be counted as
		// dropped.
		EXPECT_GE(getDroppedLogLineCount() - droppedBefore, 1000u - 256u - 1u);

		// The capture has to be in place before the sink is released, so that the notice about
		// dropped lines ends up in it.
		baseLib::test::LogCapture log;
		g_sinkBlocked = false;
		ASSERT_TRUE(flushLogHandOff());
		for (int i = 0; i < 30000 && !log.contains(" log lines of real-time threads dropped, the queue was full"); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		EXPECT_TRUE(log.contains(" log lines of real-time threads dropped, the queue was full"));
	}

	TEST(Logging, FormatStateDoesNotCarryOverToTheNextLine)
	{
		baseLib::test::LogCapture log;
		LOG(std::hex << std::setw(6) << std::setfill('0') << 255);
		// Had hex stayed set, 255 would come out as ff.
		LOG(255 << " " << 1.5);
		const auto lines = log.lines();
		ASSERT_EQ(2u, lines.size());
		EXPECT_NE(std::string::npos, lines[0].find(": 0000ff"));
		EXPECT_NE(std::string::npos, lines[1].find(": 255 1.5"));
	}

	std::string nestedText()
	{
		LOG("inner");
		return "outer";
	}

	TEST(Logging, ALineBuiltWhileAnotherIsBeingBuilt)
	{
		baseLib::test::LogCapture log;
		// nestedText logs while this line is half built, so the inner line is finished first and
		// must not end up inside the outer one.
		LOG("before " << nestedText() << " after");
		const auto lines = log.lines();
		ASSERT_EQ(2u, lines.size());
		EXPECT_NE(std::string::npos, lines[0].find(": inner"));
		EXPECT_NE(std::string::npos, lines[1].find(": before outer after"));
	}

	TEST(Logging, RateLimiterLetsTheFirstThenOnePerIntervalWithTheCount)
	{
		baseLib::test::LogCapture log;
		// an interval far longer than the loop takes, even when a loaded machine stalls it
		baseLib::LogRateLimiter limiter(std::chrono::seconds(1));
		// The first call is logged and the other 999 are only counted. After the pause the next
		// call is logged with that count, and the last one is held back again, which makes two
		// lines.
		for (int i = 0; i < 1000; ++i)
			LOG_LIMITED(limiter, "polled");
		std::this_thread::sleep_for(std::chrono::milliseconds(1100));
		LOG_LIMITED(limiter, "polled");
		LOG_LIMITED(limiter, "polled");
		const auto lines = log.lines();
		ASSERT_EQ(2u, lines.size());
		EXPECT_NE(std::string::npos, lines[0].find(": polled"));
		EXPECT_EQ(std::string::npos, lines[0].find("more"));
		EXPECT_NE(std::string::npos, lines[1].find(": polled (999 more since the last one)")) << lines[1];
	}
}
