/*
 * Counts each error asmjit reports and, unless told to be quiet, logs it with the block being
 * compiled.
 */
#include "dsp/jit/jitErrorHandler.h"

#include "base/logging.h"
#include "dsp/jit/jitBlockRuntimeData.h"

#include <iomanip>
#include <sstream>

namespace dsp56k
{
	std::string AsmJitErrorHandler::formatLine(const asmjit::Error _err, const char* _message, const JitBlockRuntimeData* _block)
	{
		std::stringstream ss;
		ss << "Error: " << _err << " - " << (_message ? _message : "");
		if(_block)
		{
			// Hex stays set for the size too: start 0x100 and 32 words print as 000100 and 20.
			ss << ", block at PC " << std::hex << std::setw(6) << std::setfill('0') << _block->getStart()
			   << ", P mem size " << std::setw(0) << _block->getSizeWords()
			   << ", disasm = " << _block->disassembly;
		}
		return ss.str();
	}

	void AsmJitErrorHandler::handleError(const asmjit::Error _err, const char* _message, asmjit::BaseEmitter*)
	{
		// Before the log, which may throw: the count must not miss an error.
		++m_errorCount;
		if(m_quiet)
			return;
		try
		{
			const auto line = formatLine(_err, _message, m_block);
			LOG(line);
		}
		catch(...)
		{
		}
	}
}
