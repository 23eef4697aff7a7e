#pragma once

#include <sstream>
#include <string>

// One process-wide log sink. A line is "function@line: message"; there are no levels.
using LogSink = void (*)(const std::string& _line);

void writeLogLine(const std::string& _line);
void logToDebugOutput(const std::string& _line);
void setLogSink(LogSink _sink);
LogSink getLogSink();
void logToFile(const std::string& _line);

// The log file, relative to the current directory, named after the local time at start-up.
const std::string& getLogFileName();

#define LOG(ss)                                                         \
	do                                                                  \
	{                                                                   \
		std::stringstream _logStream;                                   \
		_logStream << __func__ << "@" << __LINE__ << ": " << ss;       \
		writeLogLine(_logStream.str());                                 \
	} while (false)
