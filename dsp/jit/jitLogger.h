#pragma once

#include <asmjit/core.h>

namespace dsp56k
{
	// Turns asmjit's log lines into lines of the program's log.
	class AsmJitLogger : public asmjit::Logger
	{
	public:
		~AsmJitLogger() override = default;

		asmjit::Error _log(const char* _data, size_t _size) noexcept override;
	};
}
