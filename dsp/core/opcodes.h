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

		// A candidate list split by some bits of the word: each bucket keeps, in list order, the rows whose
		// fixed bits agree with the bucket's key, so a lookup gives the same row as the walk over the list
		class BucketedList
		{
		public:
			BucketedList() = default;
			BucketedList(const OpcodeList& _list, uint32_t _keyShift, uint32_t _keyBits);

			const OpcodeInfo* find(TWord _word) const;

		private:
			uint32_t m_keyShift = 0;
			uint32_t m_keyMask = 0;
			std::vector<uint32_t> m_bucketStart;	// bucket k holds m_entries[m_bucketStart[k] .. m_bucketStart[k + 1])
			std::vector<const OpcodeInfo*> m_entries;
		};

		Opcodes();

		// The first row of the list that matches the word, or null
		static const OpcodeInfo* findOpcodeInfo(TWord _word, const OpcodeList& _list);

		// The same answers as findOpcodeInfo over the three lists, through the bucketed lists
		const OpcodeInfo* findNonParallelOpcodeInfo(TWord _word) const { return m_bucketsNonParallel.find(_word); }
		const OpcodeInfo* findParallelMoveOpcodeInfo(TWord _word) const { return m_bucketsMove.find(_word); }
		const OpcodeInfo* findParallelAluOpcodeInfo(TWord _word) const { return m_bucketsAlu.find(_word); }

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

		BucketedList m_bucketsNonParallel;
		BucketedList m_bucketsMove;
		BucketedList m_bucketsAlu;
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
