/*
 * Collects log lines in a global list that the sink fills and readers copy under a mutex. List and
 * sink are shared, so two LogCapture objects must not overlap.
 */
#include "base/tests/support/logCapture.h"

#include "base/logging.h"

namespace baseLib::test
{
	namespace
	{
		std::mutex g_mutex;
		std::vector<std::string> g_lines;
	}

	LogCapture::LogCapture()
	{
		flushLogHandOff();
		clear();
		setLogSink(&LogCapture::sink);
	}

	LogCapture::~LogCapture()
	{
		flushLogHandOff();
		setLogSink(nullptr);
	}

	std::vector<std::string> LogCapture::lines() const
	{
		// lines of real-time threads arrive through the logging thread
		flushLogHandOff();
		// Locked only after the flush: the sink takes the same mutex, and flushing while holding
		// it could deadlock.
		std::lock_guard lock(g_mutex);
		return g_lines;
	}

	bool LogCapture::contains(const std::string& _text) const
	{
		for (const auto& line : lines())
		{
			if (line.find(_text) != std::string::npos)
				return true;
		}
		return false;
	}

	void LogCapture::clear()
	{
		std::lock_guard lock(g_mutex);
		g_lines.clear();
	}

	void LogCapture::sink(const std::string& _line)
	{
		std::lock_guard lock(g_mutex);
		g_lines.push_back(_line);
	}
}
