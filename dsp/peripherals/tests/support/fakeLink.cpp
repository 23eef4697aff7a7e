/*
 * Redirects the log sink into a shared buffer while a LogCapture lives, then puts the former sink
 * back.
 */
#include "dsp/peripherals/tests/support/fakeLink.h"

#include "base/logging.h"

#include <mutex>

namespace dsp56k::test
{
	namespace
	{
		std::mutex g_mutex;
		std::vector<std::string> g_lines;
		LogSink g_previous = nullptr;

		void captureLine(const std::string& _line)
		{
			std::lock_guard lock(g_mutex);
			g_lines.push_back(_line);
		}
	}

	LogCapture::LogCapture()
	{
		clear();
		g_previous = getLogSink();
		setLogSink(&captureLine);
	}

	LogCapture::~LogCapture()
	{
		setLogSink(g_previous);
	}

	std::vector<std::string> LogCapture::lines() const
	{
		// Copying under the lock lets callers walk the result while other threads still log.
		std::lock_guard lock(g_mutex);
		return g_lines;
	}

	size_t LogCapture::count(const std::string& _substring) const
	{
		std::lock_guard lock(g_mutex);
		size_t n = 0;
		// Counts lines, not hits, so two hits in one line add 1.
		for (const auto& l : g_lines)
			n += l.find(_substring) != std::string::npos ? 1 : 0;
		return n;
	}

	void LogCapture::clear()
	{
		std::lock_guard lock(g_mutex);
		g_lines.clear();
	}
}
