/*
 * Turns a program word into one or two rows of the opcode table, and derives from a row how many
 * words the instruction takes and whether it writes P memory. The constructor sorts the rows into
 * three lists, then spreads each list over buckets keyed by some bits of the word. A lookup picks
 * one bucket and runs matchesOpcode on its rows until one accepts the word. getInstructionTypes
 * chooses which buckets to ask, and the word-level helpers at the end build on its two answers.
 */
#include "dsp/core/opcodes.h"

namespace dsp56k
{
	namespace
	{
		bool isParallelRow(const Instruction _inst)
		{
			return hasField(_inst, Field_AluOperation);
		}

		bool isParallelAluRow(const Instruction _inst)
		{
			return hasField(_inst, Field_MoveOperation);
		}

		bool isLoadAddressRow(const Instruction _inst)
		{
			return _inst == Lra_Rn || _inst == Lra_xxxx || _inst == Lua_ea || _inst == Lua_Rn;
		}

		// A 5- or 6-bit register code of a move or load-address operand
		bool isValidRegisterCode(const Instruction _inst, const TWord _code)
		{
			if (_code >= 40 && _code <= 47 && _code != 42)
				return false;
			if (_code >= 50 && _code <= 55)
				return false;
			// Codes 0 to 3 are accepted for the load-address rows only: code 2 passes for Lua_ea
			// and fails for a move.
			return isLoadAddressRow(_inst) || _code >= 4;
		}

		bool checkRegisterField(const Instruction _inst, const Field _field, const TWord _word)
		{
			return !hasField(_inst, _field) || isValidRegisterCode(_inst, getFieldValue(_inst, _field, _word));
		}

		bool checkJJJ(const Instruction _inst, const TWord _word)
		{
			if (!hasField(_inst, Field_JJJ))
				return true;
			const auto jjj = getFieldValue(_inst, Field_JJJ, _word);
			// Only the codes 1 to 3 are restricted: they need a parallel word, and even there
			// Cmp_S1S2, Cmpm_S1S2 and Tfr refuse them. 0 and 4 to 7 pass in either kind of word.
			if (jjj < 1 || jjj > 3)
				return true;
			if (!isParallelWord(_word))
				return false;
			return _inst != Cmp_S1S2 && _inst != Cmpm_S1S2 && _inst != Tfr;
		}

		bool checkRegisterCodes(const Instruction _inst, const TWord _word)
		{
			if (!checkRegisterField(_inst, Field_dddddd, _word) || !checkRegisterField(_inst, Field_ddddd, _word))
				return false;
			if (!checkRegisterField(_inst, Field_eeeee, _word) || !checkRegisterField(_inst, Field_eeeeee, _word))
				return false;
			// The register code is split over two fields here, so neither part can be checked
			// alone.
			if (hasField(_inst, Field_dd) && hasField(_inst, Field_ddd))
				return isValidRegisterCode(_inst, getFieldValue(_inst, Field_dd, Field_ddd, _word));
			return true;
		}

		bool checkControlRegister(const Instruction _inst, const TWord _word)
		{
			if (!hasField(_inst, Field_DDDDD))
				return true;
			const auto d = getFieldValue(_inst, Field_DDDDD, _word);
			return d <= 7 || d == 10 || d == 16 || d == 17 || (d >= 24 && d <= 31);
		}

		bool checkAbsoluteOrImmediate(const OpcodeInfo& _oi, const TWord _word)
		{
			const auto inst = _oi.m_instruction;
			// With MMM 6 the RRR field selects the operand form instead: 0 is an absolute address,
			// 4 is immediate data, and the row must allow that form. Any other RRR rules the row
			// out.
			if (!hasField(inst, Field_MMM) || getFieldValue(inst, Field_MMM, _word) != 6)
				return true;
			switch (getFieldValue(inst, Field_RRR, _word))
			{
			case 0:
				return (_oi.m_extensionWordType & ExtAbsoluteAddressOptional) != 0;
			case 4:
				// an immediate can only be a source
				if (!(_oi.m_extensionWordType & ExtImmediateOptional))
					return false;
				return !hasField(inst, Field_W) || getFieldValue(inst, Field_W, _word) == 1;
			default:
				return false;
			}
		}
	}

	// A refusal is not final for the word: the search goes on, so a later row of the list can
	// still take an encoding that this one rejects.
	bool matchesOpcode(const OpcodeInfo& _oi, const TWord _word)
	{
		const auto inst = _oi.m_instruction;
		if (!_oi.match(_word))
			return false;
		if (!checkBitNumber(inst, _word))
			return false;
		if (!checkJJJ(inst, _word))
			return false;
		if (hasField(inst, Field_DDDD) && getFieldValue(inst, Field_DDDD, _word) < 4)
			return false;
		if (!checkRegisterCodes(inst, _word))
			return false;
		if (!checkControlRegister(inst, _word))
			return false;
		return checkAbsoluteOrImmediate(_oi, _word);
	}

	Opcodes::Opcodes()
	{
		m_opcodesNonParallel.reserve(InstructionCount);
		m_opcodesMove.reserve(InstructionCount);
		m_opcodesAlu.reserve(InstructionCount);

		for (const auto& oi : g_opcodes)
		{
			if (oi.m_instruction == ResolveCache)
				continue;
			if (isParallelRow(oi.m_instruction))
				m_opcodesMove.push_back(&oi);
			else if (isParallelAluRow(oi.m_instruction))
				m_opcodesAlu.push_back(&oi);
			else
				m_opcodesNonParallel.push_back(&oi);
		}

		// non-parallel words vary most in bits 19..8, parallel moves in bits 23..16, ALU operations in 7..0
		m_bucketsNonParallel = BucketedList(m_opcodesNonParallel, 8, 12);
		m_bucketsMove = BucketedList(m_opcodesMove, 16, 8);
		m_bucketsAlu = BucketedList(m_opcodesAlu, 0, 8);
	}

	// A row goes into every bucket that its free key bits allow: with three key bits not fixed it
	// appears in 2^3 = 8 buckets. This is why find needs to look at one bucket only.
	Opcodes::BucketedList::BucketedList(const OpcodeList& _list, const uint32_t _keyShift, const uint32_t _keyBits)
		: m_keyShift(_keyShift), m_keyMask((1u << _keyBits) - 1)
	{
		const uint32_t bucketCount = 1u << _keyBits;
		const TWord keyBitsInWord = m_keyMask << m_keyShift;

		m_bucketStart.reserve(bucketCount + 1);
		for (uint32_t key = 0; key < bucketCount; ++key)
		{
			m_bucketStart.push_back(static_cast<uint32_t>(m_entries.size()));
			const TWord keyInWord = key << m_keyShift;
			for (const auto* oi : _list)
			{
				const TWord fixed = (oi->m_mustBe0 | oi->m_mustBe1) & keyBitsInWord;
				if ((keyInWord & fixed) == (oi->m_mustBe1 & keyBitsInWord))
					m_entries.push_back(oi);
			}
		}
		// The extra start closes the last bucket, so find can read m_bucketStart[key + 1] for the
		// highest key too.
		m_bucketStart.push_back(static_cast<uint32_t>(m_entries.size()));
	}

	const OpcodeInfo* Opcodes::BucketedList::find(const TWord _word) const
	{
		if (m_bucketStart.empty())
			return nullptr;
		const auto key = (_word >> m_keyShift) & m_keyMask;
		for (auto i = m_bucketStart[key]; i < m_bucketStart[key + 1]; ++i)
		{
			// The bucket has settled only the key bits; the other fixed bits and the field rules
			// are still open.
			if (matchesOpcode(*m_entries[i], _word))
				return m_entries[i];
		}
		return nullptr;
	}

	const OpcodeInfo* Opcodes::findOpcodeInfo(const TWord _word, const OpcodeList& _list)
	{
		for (const auto* oi : _list)
		{
			if (matchesOpcode(*oi, _word))
				return oi;
		}
		return nullptr;
	}

	// Both outputs are set on every path, even when 0 is returned, so callers may use them without
	// looking at the count. If just one half is found it goes to _first, whichever half it is.
	uint32_t Opcodes::getInstructionTypes(const TWord _word, Instruction& _first, Instruction& _second) const
	{
		_first = InvalidInstruction;
		_second = InvalidInstruction;

		if (_word == 0)
		{
			_first = Nop;
			return 1;
		}

		if (!isParallelWord(_word))
		{
			const auto* oi = findNonParallelOpcodeInfo(_word);
			if (!oi)
				return 0;
			_first = oi->m_instruction;
			return 1;
		}

		const auto* move = findParallelMoveOpcodeInfo(_word);
		const auto* alu = (_word & 0xff) ? findParallelAluOpcodeInfo(_word) : nullptr;

		if (alu && move)
		{
			_first = alu->m_instruction;
			_second = move->m_instruction;
			return 2;
		}
		if (alu)
		{
			_first = alu->m_instruction;
			return 1;
		}
		if (move)
		{
			_first = move->m_instruction;
			return 1;
		}
		return 0;
	}

	uint32_t getOpWordCount(const OpcodeInfo& _oi, const TWord _word)
	{
		const auto ext = _oi.m_extensionWordType;
		if (ext == 0)
			return 1;
		if (ext & (ExtAbsoluteAddress | ExtRelativeAddress))
			return 2;
		const auto inst = _oi.m_instruction;
		// The extension is optional from here on: an MMM other than 6 needs none, while a row
		// without MMM always has the second word.
		if (hasField(inst, Field_MMM) && getFieldValue(inst, Field_MMM, _word) != 6)
			return 1;
		return 2;
	}

	uint32_t getOpWordCount(const Instruction _inst, const TWord _word)
	{
		const auto* oi = getOpcodeInfo(_inst);
		return oi ? getOpWordCount(*oi, _word) : 0;
	}

	uint32_t getOpWordCount(const Opcodes& _opcodes, const TWord _word)
	{
		Instruction a, b;
		if (!_opcodes.getInstructionTypes(_word, a, b))
			return 0;
		const auto countA = getOpWordCount(a, _word);
		const auto countB = getOpWordCount(b, _word);
		// The halves share the first word, so the counts are not added: a two-word move beside a
		// one-word ALU operation gives 2. A missing half counts 0.
		return countA > countB ? countA : countB;
	}

	bool writesToPMemory(const Instruction _inst, const TWord _word)
	{
		// W clear writes P: bit 15, in MOVEP P:ea,[X or Y]:qq bit 14
		if (_inst == Movep_Pqq)
			return !(_word & 0x4000);
		return (_inst == Movem_ea || _inst == Movem_aa || _inst == Movep_Ppp) && !(_word & 0x8000);
	}

	bool writesToPMemory(const Opcodes& _opcodes, const TWord _word)
	{
		Instruction a, b;
		// The count can be ignored: InvalidInstruction equals none of the rows tested.
		_opcodes.getInstructionTypes(_word, a, b);
		return writesToPMemory(a, _word) || writesToPMemory(b, _word);
	}
}
