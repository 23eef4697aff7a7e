#include "base/logging.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <unistd.h>

namespace
{
	std::atomic<int> g_logLine{0};

	void logSomething(int _value)
	{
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
		fs::current_path(dir);

		logToFile("first line");
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		logToFile("second line");

		const auto file = dir / getLogFileName();
		std::vector<std::string> lines;
		for (int i = 0; i < 300 && lines.size() < 2; ++i)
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
}
