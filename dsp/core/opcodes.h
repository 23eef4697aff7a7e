#pragma once

#include <vector>

#include "dsp/core/opcodeFields.h"
#include "dsp/core/opcodeTypes.h"

namespace dsp56k
{
	// The decoder: the opcode table split into three candidate lists, matched in table order
	class Opcodes
	{
	public:
		using OpcodeList = std::vector<const OpcodeInfo*>;

		Opcodes();

		// The first row of the list that matches the word, or null
		static const OpcodeInfo* findOpcodeInfo(TWord _word, const OpcodeList& _list);

		const OpcodeInfo* findNonParallelOpcodeInfo(TWord _word) const { return findOpcodeInfo(_word, m_opcodesNonParallel); }
		const OpcodeInfo* findParallelMoveOpcodeInfo(TWord _word) const { return findOpcodeInfo(_word, m_opcodesMove); }
		const OpcodeInfo* findParallelAluOpcodeInfo(TWord _word) const { return findOpcodeInfo(_word, m_opcodesAlu); }

		// Splits a word into its instructions: returns how many were found (0, 1 or 2). A parallel word
		// with both halves gives the ALU half first and the move half second; a missing one is InvalidInstruction.
		uint32_t getInstructionTypes(TWord _word, Instruction& _first, Instruction& _second) const;

		// The table row of an instruction, or null when it names none
		static const OpcodeInfo* getOpcodeInfo(const int32_t _inst) { return dsp56k::getOpcodeInfo(_inst); }

		const OpcodeList& getNonParallelOpcodes() const { return m_opcodesNonParallel; }
		const OpcodeList& getParallelMoveOpcodes() const { return m_opcodesMove; }
		const OpcodeList& getParallelAluOpcodes() const { return m_opcodesAlu; }

	private:
		OpcodeList m_opcodesNonParallel;
		OpcodeList m_opcodesMove;
		OpcodeList m_opcodesAlu;
	};

	// A parallel word carries a move in bits 23..8 and an ALU operation in bits 7..0
	constexpr bool isParallelWord(const TWord _word)
	{
		return _word > 0xfffff || (_word & 0xfe4000) == 0x080000;
	}

	// Whether one row accepts the word: its masks and the field rules the masks cannot express
	bool matchesOpcode(const OpcodeInfo& _oi, TWord _word);

	// 1 or 2: the words that an instruction occupies
	uint32_t getOpWordCount(const OpcodeInfo& _oi, TWord _word);
	uint32_t getOpWordCount(Instruction _inst, TWord _word);

	// Words of a whole program word: the larger of its halves, 1 for the zero word, 0 when nothing decodes
	uint32_t getOpWordCount(const Opcodes& _opcodes, TWord _word);

	// MOVE(M) and MOVEP forms that write P memory (bit 15 clear)
	bool writesToPMemory(Instruction _inst, TWord _word);
	bool writesToPMemory(const Opcodes& _opcodes, TWord _word);
}
