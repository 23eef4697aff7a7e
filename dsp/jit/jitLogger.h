#pragma once

#include <asmjit/core.h>

namespace dsp56k
{
	// Turns asmjit's log lines into lines of the program's log.
	class AsmJitLogger : public asmjit::Logger
	{
	public:
		// Set to anything but "" or "0", it asks for a listing of every compiled block
		static constexpr const char* EnvironmentVariable = "QV_JIT_LISTING";

		~AsmJitLogger() override = default;

		static bool requestedByEnvironment();

		asmjit::Error _log(const char* _data, size_t _size) noexcept override;
	};
}
