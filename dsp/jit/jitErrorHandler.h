#pragma once

#include <asmjit/core.h>

#include <cstdint>

namespace dsp56k
{
	struct JitBlockRuntimeData;

	// Logs asmjit errors with the block being compiled; counts them so that a block whose code is
	// incomplete is never installed.
	class AsmJitErrorHandler : public asmjit::ErrorHandler
	{
	public:
		~AsmJitErrorHandler() override = default;

		void handleError(asmjit::Error _err, const char* _message, asmjit::BaseEmitter* _origin) override;

		void setBlock(JitBlockRuntimeData* _block) { m_block = _block; }
		JitBlockRuntimeData* getBlock() const { return m_block; }

		// Formatting of the log line; the block's start, size and disassembly come from the record.
		static std::string formatLine(asmjit::Error _err, const char* _message, const JitBlockRuntimeData* _block);

		uint32_t errorCount() const { return m_errorCount; }
		void resetErrorCount() { m_errorCount = 0; }
		void setErrorCount(const uint32_t _count) { m_errorCount = _count; }

		// Errors are still counted but not logged (a block that failed before is compiled again)
		void setQuiet(const bool _quiet) { m_quiet = _quiet; }
		bool isQuiet() const { return m_quiet; }

	private:
		JitBlockRuntimeData* m_block = nullptr;
		uint32_t m_errorCount = 0;
		bool m_quiet = false;
	};
}
