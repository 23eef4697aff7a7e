/*
 * Raises SIGTRAP only if TracerPid in /proc/self/status is nonzero, because an unhandled SIGTRAP
 * would end a process that no debugger traces.
 */
#include "dsp/interpreter/debugBreak.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace dsp56k
{
	namespace
	{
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
	}

	void breakIntoProcessDebugger()
	{
		if (isDebuggerAttached())
			std::raise(SIGTRAP);
	}
}
