/*
 * Decodes one program word, with the word after it as possible extension, into a JitDecodedWord
 * that merges the register masks, properties, size, cycles and branch target of up to two
 * instruction halves.
 */
#include "dsp/jit/jitBlockDecoder.h"

#include "dsp/core/disassembler.h"
#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodeFields.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jitInstructionTiming.h"

#include <algorithm>

namespace dsp56k
{
	JitDecodedWord JitCoreWordDecoder::decode(const TWord _w0, const TWord _w1, const TWord _pc) const
	{
		JitDecodedWord d;
		d.pc = _pc;
		d.word = _w0;
		d.extWord = _w1;

		Instruction first = InvalidInstruction;
		Instruction second = InvalidInstruction;
		const auto count = m_opcodes.getInstructionTypes(_w0, first, second);

		// On this return only pc, word and extWord are set, so valid() is false and wordCount
		// stays 0.
		if (!count || first == InvalidInstruction)
			return d;

		// A parallel word is emitted through its move half: without one it decodes to nothing
		if (_w0 && isParallelWord(_w0) && !m_opcodes.findParallelMoveOpcodeInfo(_w0))
			return d;

		d.i1 = first;
		d.i2 = second;

		// The zero word skips the register analysis and keeps both masks at 0, but still gets its
		// properties, size and cycles below.
		if (_w0 != 0)
		{
			RegisterMask w = 0, r = 0;
			getRegisters(w, r, first, _w0);
			d.written |= w;
			d.read |= r;
			if (second != InvalidInstruction)
			{
				w = r = 0;
				getRegisters(w, r, second, _w0);
				d.written |= w;
				d.read |= r;
			}
		}

		d.props = getOpcodeProperties(first, second);
		// Both halves sit in the same word, so their sizes are not added: 1 and 1 give 1, not 2.
		d.wordCount = std::max(getOpWordCount(first, _w0), second != InvalidInstruction ? getOpWordCount(second, _w0) : 0u);
		d.cycles = getInstructionCycles(second, first, _w0);

		if (d.props & PropBranch)
		{
			d.branchTarget = getBranchTarget(first, _w0, _w1, _pc);
			// a relative target that passes zero or the top wraps to the 24-bit address the branch reaches
			if (d.branchTarget != BranchTargetNone && d.branchTarget != BranchTargetRegister)
				d.branchTarget &= 0xffffff;
			d.branchConditional = hasField(first, Field_CCCC) || hasField(first, Field_bbbbb);
		}

		d.writesP = writesToPMemory(first, _w0) || (second != InvalidInstruction && writesToPMemory(second, _w0));
		return d;
	}
}
