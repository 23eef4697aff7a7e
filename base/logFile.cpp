#include "base/logging.h"

// Completed with the log-file writer thread.
void logToFile(const std::string& _line)
{
	writeLogLine(_line);
}
