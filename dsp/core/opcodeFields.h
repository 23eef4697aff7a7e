#pragma once

#include <array>

#include "dsp/core/opcodeTypes.h"

namespace dsp56k
{
	// Where an operand field sits in a word: value = (word >> shift) & mask; length 0 = no such field
	struct FieldInfo
	{
		uint32_t shift = 0;
		uint32_t len = 0;
		uint32_t mask = 0;
	};

	namespace detail
	{
		struct FieldKind
		{
			char letter;
			uint32_t width;
		};

		inline constexpr FieldKind g_fieldKinds[Field_COUNT] =
		{
			{'a', 1}, {'a', 3}, {'a', 4}, {'a', 5}, {'a', 6}, {'a', 12},
			{'b', 5},
			{'C', 4},
			{'d', 1}, {'d', 2}, {'d', 3}, {'d', 4}, {'d', 5}, {'d', 6},
			{'D', 1}, {'D', 4}, {'D', 5}, {'D', 6},
			{'e', 1}, {'e', 2}, {'E', 2}, {'e', 5}, {'e', 6},
			{'f', 2}, {'F', 1},
			{'g', 3},
			{'h', 4},
			{'i', 1}, {'i', 5}, {'i', 6}, {'i', 8},
			{'J', 1}, {'J', 2}, {'J', 3},
			{'k', 1},
			{'L', 1}, {'L', 2},
			{'m', 2}, {'M', 2}, {'M', 3},
			{'p', 6},
			{'q', 2}, {'q', 3}, {'q', 1}, {'q', 5}, {'q', 6},
			{'Q', 2}, {'Q', 3}, {'Q', 4},
			{'r', 2}, {'R', 3},
			{'s', 1}, {'s', 3}, {'s', 4}, {'s', 5},
			{'S', 1}, {'S', 3},
			{'t', 3}, {'T', 3},
			{'w', 1}, {'W', 1},
			{'l', 1},
			{'o', 1}, {'o', 2}, {'o', 3}, {'o', 4}, {'o', 5}, {'o', 6},
			{'?', 8},
			{'?', 16},
		};

		// The first run of exactly _kind.width copies of the letter; runs of other lengths are skipped
		constexpr FieldInfo findField(const char* _pattern, const FieldKind& _kind)
		{
			uint32_t run = 0;
			for (uint32_t i = 0; i <= 24; ++i)
			{
				if (i < 24 && _pattern[i] == _kind.letter)
				{
					++run;
					continue;
				}
				if (run == _kind.width)
				{
					const uint32_t first = i - run;
					return FieldInfo{24 - first - run, run, (1u << run) - 1};
				}
				run = 0;
			}
			return {};
		}

		using FieldTable = std::array<std::array<FieldInfo, Field_COUNT>, InstructionCount>;

		constexpr FieldTable buildFieldTable()
		{
			FieldTable table{};
			for (uint32_t i = 0; i < InstructionCount; ++i)
			{
				for (uint32_t f = 0; f < Field_COUNT; ++f)
					table[i][f] = findField(g_opcodes[i].m_pattern, g_fieldKinds[f]);
			}
			return table;
		}
	}

	static_assert(detail::g_fieldKinds[Field_ee].width == 2 && detail::g_fieldKinds[Field_ff].letter == 'f' && detail::g_fieldKinds[Field_JJ].width == 2);
	static_assert(detail::g_fieldKinds[Field_w].letter == 'w' && detail::g_fieldKinds[Field_MoveOperation].width == 16);

	// Shift, length and mask of every (instruction, field kind), built from the opcode table at compile time
	inline constexpr detail::FieldTable g_fieldTable = detail::buildFieldTable();

	inline constexpr FieldInfo g_noField{};

	// An instruction or kind out of range (InvalidInstruction, InstructionNone) has no fields
	constexpr const FieldInfo& getFieldInfo(const Instruction _inst, const Field _field)
	{
		if (!isValidInstruction(_inst) || _field >= Field_COUNT)
			return g_noField;
		return g_fieldTable[_inst][_field];
	}

	constexpr bool hasField(const Instruction _inst, const Field _field)
	{
		return getFieldInfo(_inst, _field).len > 0;
	}

	constexpr bool hasField(const OpcodeInfo& _oi, const Field _field)
	{
		return hasField(_oi.m_instruction, _field);
	}

	constexpr TWord getFieldValue(const Instruction _inst, const Field _field, const TWord _word)
	{
		const auto& fi = getFieldInfo(_inst, _field);
		return (_word >> fi.shift) & fi.mask;
	}

	template<Instruction I, Field F> constexpr TWord getFieldValue(const TWord _word)
	{
		constexpr FieldInfo fi = getFieldInfo(I, F);
		static_assert(fi.len > 0, "the instruction has no such field");
		return (_word >> fi.shift) & fi.mask;
	}

	// A value split over two fields (short branch displacements, dd/ddd register codes):
	// high value * 2^(length of low) + low value
	constexpr TWord getFieldValue(const Instruction _inst, const Field _high, const Field _low, const TWord _word)
	{
		return (getFieldValue(_inst, _high, _word) << getFieldInfo(_inst, _low).len) | getFieldValue(_inst, _low, _word);
	}

	template<Instruction I, Field FHigh, Field FLow> constexpr TWord getFieldValue(const TWord _word)
	{
		return (getFieldValue<I, FHigh>(_word) << getFieldInfo(I, FLow).len) | getFieldValue<I, FLow>(_word);
	}

	// True when the instruction has no bbbbb field or its bit number is below 24
	constexpr bool checkBitNumber(const Instruction _inst, const TWord _word)
	{
		return !hasField(_inst, Field_bbbbb) || getFieldValue(_inst, Field_bbbbb, _word) < 24;
	}

	static_assert(getFieldInfo(Bcc_xxx, Field_aaaa).shift == 6 && getFieldInfo(Bcc_xxx, Field_aaaaa).shift == 0);
	static_assert(!hasField(Abs, Field_AluOperation) && hasField(Abs, Field_MoveOperation));
}
