#include "dsp/jit/jitLogger.h"

#include "base/logging.h"

#include <cstring>
#include <string>

namespace dsp56k
{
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
			return asmjit::kErrorInvalidArgument;
		}
	}
}
