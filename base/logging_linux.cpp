#include "base/logging.h"

#include <cstdio>
#include <mutex>

// The debugger output channel of this platform is stderr; one lock keeps lines whole.
void logToDebugOutput(const std::string& _line)
{
	static std::mutex s_mutex;
	std::lock_guard lock(s_mutex);
	std::fwrite(_line.data(), 1, _line.size(), stderr);
	std::fputc('\n', stderr);
}
