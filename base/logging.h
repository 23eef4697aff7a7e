#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

// One process-wide log sink. A line is "function@line: message"; there are no levels.
using LogSink = void (*)(const std::string& _line);

void writeLogLine(const std::string& _line);
// The default sink. On Linux it writes to stderr only while a debugger is attached or while the
// environment variable named here is set (to anything but "" or "0"); otherwise lines go nowhere.
void logToDebugOutput(const std::string& _line);
inline constexpr char g_logToStderrVariable[] = "QUORVEL_LOG";
bool isLogOutputWanted();
void setLogSink(LogSink _sink);
LogSink getLogSink();
void logToFile(const std::string& _line);

// The log file, relative to the current directory, named after the local time at start-up.
const std::string& getLogFileName();

// Lines of a real-time thread (the audio thread, or a thread holding the lock the audio thread
// waits for) never reach the sink on that thread: they are copied into a bounded queue that a
// logging thread hands to the sink. Nothing there allocates, waits for a lock or writes; when
// the queue is full a line is dropped and counted, and the logging thread reports the count.
void setLogRealtimeThread(bool _realtime);
bool isLogRealtimeThread();
// Waits until every line queued so far has reached the sink; false when _timeout passed first.
bool flushLogHandOff(std::chrono::milliseconds _timeout = std::chrono::milliseconds(2000));
uint64_t getDroppedLogLineCount();

namespace baseLib
{
	// Marks the calling thread real-time for its lifetime and restores the previous state.
	class LogHandOffScope
	{
	public:
		LogHandOffScope() : m_previous(isLogRealtimeThread()) { setLogRealtimeThread(true); }
		~LogHandOffScope() { setLogRealtimeThread(m_previous); }

		LogHandOffScope(const LogHandOffScope&) = delete;
		LogHandOffScope& operator=(const LogHandOffScope&) = delete;

	private:
		const bool m_previous;
	};

	// Lets the first occurrence of a message through and then at most one per interval; the
	// ones held back in between are counted and reported with the next one let through.
	class LogRateLimiter
	{
	public:
		explicit constexpr LogRateLimiter(const std::chrono::nanoseconds _interval = std::chrono::seconds(1)) : m_intervalNs(_interval.count()) {}

		// True when this occurrence is to be logged; _heldBack is then the number of occurrences
		// that were not logged since the last one that was.
		bool pass(uint64_t& _heldBack);

	private:
		const int64_t m_intervalNs;
		std::atomic<int64_t> m_nextNs{std::numeric_limits<int64_t>::min()};
		std::atomic<uint64_t> m_heldBack{0};
	};

	namespace logDetail
	{
		struct ThreadLine;

		// Builds one line in a buffer of the calling thread that keeps its capacity, so that a
		// line costs no allocation once the thread has logged a line of its length.
		class LineBuilder
		{
		public:
			LineBuilder();
			~LineBuilder();

			LineBuilder(const LineBuilder&) = delete;
			LineBuilder& operator=(const LineBuilder&) = delete;

			std::ostream& stream();
			void commit();

		private:
			ThreadLine* m_line;
			std::unique_ptr<ThreadLine> m_nested;	// a line built while another is being built
		};
	}
}

#define LOG(ss)                                                         \
	do                                                                  \
	{                                                                   \
		baseLib::logDetail::LineBuilder _logLine;                       \
		_logLine.stream() << __func__ << "@" << __LINE__ << ": " << ss; \
		_logLine.commit();                                              \
	} while (false)

// LOG through a LogRateLimiter: the first line, then one per interval with the count of those
// held back in between appended.
#define LOG_LIMITED(limiter, ss)                                                      \
	do                                                                                \
	{                                                                                 \
		uint64_t _logHeldBack = 0;                                                    \
		if ((limiter).pass(_logHeldBack))                                             \
		{                                                                             \
			if (_logHeldBack)                                                         \
				LOG(ss << " (" << _logHeldBack << " more since the last one)");       \
			else                                                                      \
				LOG(ss);                                                              \
		}                                                                             \
	} while (false)
