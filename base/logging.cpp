#include "base/logging.h"

#include <atomic>

namespace
{
	std::atomic<LogSink> g_logSink{&logToDebugOutput};
}

void writeLogLine(const std::string& _line)
{
	g_logSink.load(std::memory_order_acquire)(_line);
}

void setLogSink(const LogSink _sink)
{
	g_logSink.store(_sink ? _sink : &logToDebugOutput, std::memory_order_release);
}

LogSink getLogSink()
{
	return g_logSink.load(std::memory_order_acquire);
}
