#pragma once

#include "dsp/core/types.h"
#include "dsp/jit/jit.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

ASMJIT_BEGIN_NAMESPACE
class CodeHolder;
ASMJIT_END_NAMESPACE

namespace dsp56k
{
	// Why the analysis ended a block
	enum class JitBlockEndReason : int32_t
	{
		None = 0,
		ExistingBlock = 1,
		MemoryLimit = 2,
		VolatileP = 3,
		LoopRegisterWrite = 4,
		Branch = 5,
		Return = 6,
		LoopStart = 7,
		ProgramMemoryWrite = 8,
		LoopEnd = 9,
		InstructionLimit = 10,
		ModeChange = 11,
		Wait = 12,
		// The next word decodes to no instruction: it ends the block as a one-word hole
		InvalidInstruction = 13,
	};

	// One program word decoded once: the analysis decides with it where a block ends, the emitters
	// compile it (instructions, register use, word count, cycles)
	struct JitDecodedWord
	{
		static constexpr int32_t None = -1;

		TWord pc = Jit::InvalidAddress;
		TWord word = 0;				// the program word
		TWord extWord = 0;			// the word after it, the extension word of a two-word instruction
		int32_t i1 = None;			// the ALU part of a two-part word, else the only part
		int32_t i2 = None;			// the move part of a two-part word
		uint64_t written = 0;
		uint64_t read = 0;
		uint32_t props = 0;			// union of both parts' properties
		uint32_t wordCount = 0;		// 0 for a word that decodes to nothing
		uint32_t cycles = 0;
		TWord branchTarget = Jit::InvalidAddress;
		bool branchConditional = false;
		bool writesP = false;

		bool valid() const { return i1 != None; }
	};

	// The analysis result of one block
	struct JitBlockInfo
	{
		enum Flags : uint32_t
		{
			SrWrittenFirst = 0x1,
			ModeMayChange = 0x2,
			LoopBodyStart = 0x4,
			RepeatedPWrite = 0x8,		// the P write may run several times in one call (REP, loop body)
			WritesP = 0x10,				// an instruction of the block writes P memory
			PollsAtStart = 0x20,		// a loop body whose first word polls a peripheral bit by a branch to itself
		};

		static constexpr TWord BranchTargetRuntime = 0xFF000000;

		JitBlockEndReason endReason = JitBlockEndReason::None;
		uint32_t flags = 0;
		TWord start = Jit::InvalidAddress;
		uint32_t sizeWords = 0;
		uint32_t analysedInstructions = 0;
		int32_t analysedCycles = 0;
		uint64_t readRegisters = 0;
		uint64_t writtenRegisters = 0;
		TWord branchTarget = Jit::InvalidAddress;
		bool branchConditional = false;
		TWord loopStart = Jit::InvalidAddress;
		TWord loopEndPlusOne = Jit::InvalidAddress;

		// A whole DO loop body that the block goes on after with the words behind the loop's end:
		// the body's part. sizeWords is 0 when the block stops at the end.
		struct Part
		{
			uint32_t sizeWords = 0;
			uint32_t instructions = 0;		// its words in words
			int32_t cycles = 0;
			uint64_t readRegisters = 0;
			uint64_t writtenRegisters = 0;
			uint32_t flags = 0;
		};
		Part loopBody;
		// The words up to and with the DO whose body follows them in the block; sizeWords 0 when
		// the body starts the block
		Part doPrefix;
		// The immediate count of the DO that doPrefix ends with (the body's too, in loopBodyOnly);
		// 0 without such a DO
		TWord doCount = 0;

		// Every word of the block in order as the analysis decoded it (a REP and the word it repeats
		// are two); an undecodable word has no instruction
		std::vector<JitDecodedWord> words;

		bool hasFlag(uint32_t _flag) const { return (flags & _flag) != 0; }
		bool goesOnAfterLoopBody() const { return loopBody.sizeWords != 0; }
		bool goesOnIntoLoopBody() const { return doPrefix.sizeWords != 0; }
		// The body alone, as the block would be that started at the body and stopped at the loop's end
		JitBlockInfo loopBodyOnly() const
		{
			JitBlockInfo b = partOnly(loopBody, doPrefix.sizeWords, doPrefix.instructions);
			b.endReason = JitBlockEndReason::LoopEnd;
			b.doCount = doCount;
			return b;
		}
		// The words up to the DO, as the block would be that stopped after it
		JitBlockInfo doPrefixOnly() const
		{
			JitBlockInfo b = partOnly(doPrefix, 0, 0);
			b.endReason = JitBlockEndReason::LoopStart;
			b.loopStart = loopStart;
			b.loopEndPlusOne = loopEndPlusOne;
			return b;
		}
		JitBlockInfo partOnly(const Part& _part, const uint32_t _offsetWords, const uint32_t _offsetInstructions) const
		{
			JitBlockInfo b;
			b.flags = _part.flags;
			b.start = start + _offsetWords;
			b.sizeWords = _part.sizeWords;
			b.analysedInstructions = _part.instructions;
			b.analysedCycles = _part.cycles;
			b.readRegisters = _part.readRegisters;
			b.writtenRegisters = _part.writtenRegisters;
			b.words.assign(words.begin() + _offsetInstructions, words.begin() + _offsetInstructions + _part.instructions);
			return b;
		}
		bool hasLoop() const { return loopStart != Jit::InvalidAddress && loopEndPlusOne != Jit::InvalidAddress; }
	};

	// One listing line group of a compiled block, collected only while a profiler is attached
	struct JitListingRecord
	{
		static constexpr uint32_t NoLabel = 0xFFFFFFFF;

		TWord pc = Jit::InvalidAddress;
		TWord opcode = 0;
		TWord next = 0;
		uint32_t wordCount = 0;
		int32_t lines = 1;
		uint64_t codeStart = 0;
		uint64_t codeEnd = 0;
		std::string text;
		uint32_t labelStart = NoLabel;
		uint32_t labelEnd = NoLabel;
	};

	// The record of one compiled block for as long as its code exists
	struct JitBlockRuntimeData
	{
		JitEntry func = nullptr;
		uint32_t lastWordCount = 0;
		TWord lastOpcode = 0;
		TWord lastExtWord = 0;
		int32_t instructionCount = 0;
		uint32_t cycles = 0;
		std::string disassembly;
		TWord child = Jit::InvalidAddress;
		TWord nonBranchChild = Jit::InvalidAddress;
		uint64_t codeSize = 0;
		JitBlockInfo info;
		uint32_t ccrRead = 0;
		uint32_t ccrWritten = 0;
		uint32_t ccrOverwritten = 0;
		std::set<TWord> parents;
		bool emitting = false;
		std::vector<JitListingRecord> listing;
		std::vector<TWord> words;		// the P words the block was compiled from
		// The shared entry frame's saves (JitStackHelper::sharedFrameSaves), 0 without one, and
		// where the code continues after them: a block with such a frame too jumps in there
		uint32_t frameSaves = 0;
		uint32_t afterSavesLabel = JitListingRecord::NoLabel;
		uint64_t afterSavesOffset = 0;

		void reset();
		void finalize(JitEntry _func, const asmjit::CodeHolder& _code);
		void addParent(TWord _start) { parents.insert(_start); }

		TWord getStart() const { return info.start; }
		uint32_t getSizeWords() const { return info.sizeWords; }
		bool mayChangeMode() const { return info.hasFlag(JitBlockInfo::ModeMayChange); }
		// Needs the program-write check after it ran: also a P write that is a loop's last instruction
		bool endsWithPWrite() const { return info.endReason == JitBlockEndReason::ProgramMemoryWrite || info.hasFlag(JitBlockInfo::WritesP); }

		// Single-op cache key: (first word << 32) | (second word, or 0xFFFFFFFF for a one-word instruction)
		uint64_t getSingleOpKey() const;
		static uint64_t makeSingleOpKey(TWord _w0, TWord _w1, bool _twoWords)
		{
			return (static_cast<uint64_t>(_w0) << 32) | (_twoWords ? _w1 : 0xFFFFFFFFu);
		}
	};
}
