#include "base/logging.h"

#include "base/debugger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace
{
	// A debugger may attach or leave at any time; its status file is read at most this often
	constexpr auto g_debuggerCheckInterval = std::chrono::seconds(1);

	bool askedByEnvironment()
	{
		const char* value = std::getenv(g_logToStderrVariable);
		return value && *value && std::strcmp(value, "0") != 0;
	}

	bool debuggerListens()
	{
		static std::atomic<int64_t> s_nextCheckNs{std::numeric_limits<int64_t>::min()};
		static std::atomic<bool> s_attached{false};

		const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
		auto next = s_nextCheckNs.load(std::memory_order_relaxed);
		if (now >= next && s_nextCheckNs.compare_exchange_strong(next, now + std::chrono::nanoseconds(g_debuggerCheckInterval).count(), std::memory_order_relaxed))
			s_attached.store(isDebuggerAttached(), std::memory_order_relaxed);
		return s_attached.load(std::memory_order_relaxed);
	}
}

bool isLogOutputWanted()
{
	return askedByEnvironment() || debuggerListens();
}

// The debugger output channel of this platform is stderr, silent unless a debugger is attached
// or the environment asks for it: a host's scan or session load stays quiet. One lock keeps lines
// whole.
void logToDebugOutput(const std::string& _line)
{
	if (!isLogOutputWanted())
		return;
	static std::mutex s_mutex;
	std::lock_guard lock(s_mutex);
	std::fwrite(_line.data(), 1, _line.size(), stderr);
	std::fputc('\n', stderr);
}
