/*
 * Clears a block's record, fills in its entry function, code size and label offsets from the
 * assembled code, and derives its single-op cache key.
 */
#include "dsp/jit/jitBlockRuntimeData.h"

#include <asmjit/core.h>

namespace dsp56k
{
	void JitBlockRuntimeData::reset()
	{
		func = nullptr;
		lastWordCount = 0;
		lastOpcode = 0;
		lastExtWord = 0;
		instructionCount = 0;
		cycles = 0;
		disassembly.clear();
		child = Jit::InvalidAddress;
		nonBranchChild = Jit::InvalidAddress;
		codeSize = 0;
		info = JitBlockInfo();
		ccrRead = 0;
		ccrWritten = 0;
		ccrOverwritten = 0;
		parents.clear();
		emitting = false;
		listing.clear();
		words.clear();
		frameSaves = 0;
		afterSavesLabel = JitListingRecord::NoLabel;
		afterSavesOffset = 0;
	}

	void JitBlockRuntimeData::finalize(const JitEntry _func, const asmjit::CodeHolder& _code)
	{
		func = _func;
		codeSize = _code.codeSize();
		afterSavesOffset = afterSavesLabel != JitListingRecord::NoLabel ? _code.labelOffset(afterSavesLabel) : 0;
		// Without the label there is no place to jump in after the saves, so a nonzero frameSaves
		// after this call means afterSavesOffset came from a label.
		if (afterSavesLabel == JitListingRecord::NoLabel)
			frameSaves = 0;
		for (auto& l : listing)
		{
			if (l.labelStart != JitListingRecord::NoLabel)
				l.codeStart = _code.labelOffset(l.labelStart);
			if (l.labelEnd != JitListingRecord::NoLabel)
				l.codeEnd = _code.labelOffset(l.labelEnd);
		}
	}

	uint64_t JitBlockRuntimeData::getSingleOpKey() const
	{
		// A one-word 0x000012 gives 0x00000012FFFFFFFF, and with extension word 0x000034 it gives
		// 0x0000001200000034.
		return makeSingleOpKey(lastOpcode, lastExtWord, lastWordCount > 1);
	}
}
