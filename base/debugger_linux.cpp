#include "base/debugger.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

// A tracer shows as a non-zero TracerPid in the process status
bool isDebuggerAttached()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
	{
		if (line.rfind("TracerPid:", 0) == 0)
			return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
	}
	return false;
}

void breakIntoDebugger()
{
	if (isDebuggerAttached())
		std::raise(SIGTRAP);
}
