/*
 * Forwards asmjit's log lines to the program's log and checks the environment for whether a
 * listing is wanted.
 */
#include "dsp/jit/jitLogger.h"

#include "base/logging.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace dsp56k
{
	bool AsmJitLogger::requestedByEnvironment()
	{
		const char* value = std::getenv(EnvironmentVariable);
		return value && *value && std::strcmp(value, "0") != 0;
	}

	asmjit::Error AsmJitLogger::_log(const char* _data, size_t) noexcept
	{
		try
		{
			std::string line(_data ? _data : "");
			if(!line.empty() && line.back() == '\n')
				line.pop_back();
			LOG(line);
			return asmjit::kErrorOk;
		}
		catch(...)
		{
			// The function is noexcept, so a throw has to end here as an error code.
			return asmjit::kErrorInvalidArgument;
		}
	}
}
