#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/core/types.h"

namespace dsp56k
{
	// One identifier per row of opcodeTable.inc, in table order. Every per-instruction table of the
	// program (interpreter handlers, emitters, fields, timing) is indexed by it.
	enum Instruction : int32_t
	{
#define DSP_OPCODE(name, ...) name,
#include "dsp/core/opcodeTable.inc"
#undef DSP_OPCODE

		// Size of every table indexed by Instruction
		InstructionCount
	};

	// The matcher's answer for a word that matches no row: never use it as an index
	constexpr Instruction InvalidInstruction = static_cast<Instruction>(-1);

	// "No current instruction" of an emitter context: one past the last row, also never an index
	constexpr Instruction InstructionNone = InstructionCount;

	// The two rows no program word decodes to come last, so the rows a program can hold are 0 .. this - 1
	constexpr int32_t ProgramInstructionCount = ResolveCache;
	static_assert(Abs == 0 && Parallel == InstructionCount - 1 && ResolveCache == Parallel - 1);

	constexpr bool isValidInstruction(const int32_t _inst)
	{
		return _inst >= 0 && _inst < InstructionCount;
	}

	// Operand field kinds: a pattern letter and a width. The field of a kind is the first run of exactly
	// that many copies of the letter in the pattern.
	enum Field : uint32_t
	{
		Field_a, Field_aaa, Field_aaaa, Field_aaaaa, Field_aaaaaa, Field_aaaaaaaaaaaa,
		Field_bbbbb,
		Field_CCCC,
		Field_d, Field_dd, Field_ddd, Field_dddd, Field_ddddd, Field_dddddd,
		Field_D, Field_DDDD, Field_DDDDD, Field_DDDDDD,
		Field_e, Field_ee, Field_EE, Field_eeeee, Field_eeeeee,
		Field_ff, Field_F,
		Field_ggg,
		Field_hhhh,
		Field_i, Field_iiiii, Field_iiiiii, Field_iiiiiiii,
		Field_J, Field_JJ, Field_JJJ,
		Field_k,
		Field_L, Field_LL,
		Field_mm, Field_MM, Field_MMM,
		Field_pppppp,
		Field_qq, Field_qqq, Field_q, Field_qqqqq, Field_qqqqqq,
		Field_QQ, Field_QQQ, Field_QQQQ,
		Field_rr, Field_RRR,
		Field_s, Field_sss, Field_ssss, Field_sssss,
		Field_S, Field_SSS,
		Field_ttt, Field_TTT,
		Field_w, Field_W,
		Field_l,
		Field_o, Field_oo, Field_ooo, Field_oooo, Field_ooooo, Field_oooooo,
		Field_AluOperation,		// eight '?' at the bottom: the ALU byte that a parallel move carries
		Field_MoveOperation,	// sixteen '?' at the top: the move that a parallel ALU operation carries

		Field_COUNT
	};

	static_assert(Field_COUNT == 70);
	static_assert(Field_bbbbb == 6 && Field_D == 14 && Field_MMM == 39 && Field_W == 60 && Field_AluOperation == 68);

	// Extension-word flags of an opcode row
	enum OpcodeExtension : uint32_t
	{
		ExtNone						= 0,
		ExtAbsoluteAddressOptional	= 0x1,	// MMMRRR 110000: the address is in the next word
		ExtImmediateOptional		= 0x2,	// MMMRRR 110100 (or always without MMM): immediate data in the next word
		ExtAbsoluteAddress			= 0x4,	// an absolute address always follows
		ExtRelativeAddress			= 0x8,	// a PC-relative displacement always follows
	};

	// Property bits of an opcode row
	enum OpcodeProperty : uint32_t
	{
		PropNone			= 0,
		PropBranch			= 0x1,		// writes PC
		PropLoop			= 0x2,		// DO, DOR, REP: uses LC and LA
		PropConditional		= 0x4,		// reads the CCR when the row has a CCCC field
		PropCache			= 0x8,		// instruction-cache operations
		PropReturn			= 0x10,		// RTS, RTI
		PropRepImmediate	= 0x20,		// REP with an immediate count
		PropRepDynamic		= 0x40,		// REP with a register or memory count
		PropPushesStack		= 0x80,		// subroutine calls, DO, DOR
		PropWritesCCR		= 0x100,
		PropWritesSR		= 0x200,	// RTI
		PropDoLoop			= 0x400,	// DO, DOR
	};

	// One row of the opcode table
	struct OpcodeInfo
	{
		Instruction m_instruction;
		const char* m_pattern;		// the 24-character pattern, bit 23 first
		const char* m_syntax;
		uint32_t m_extensionWordType;
		uint32_t m_mustBe0;
		uint32_t m_mustBe1;
		uint32_t m_properties;

		constexpr bool match(const TWord _word) const
		{
			return (_word & (m_mustBe0 | m_mustBe1)) == m_mustBe1;
		}
		constexpr bool hasProperty(const uint32_t _props) const
		{
			return (m_properties & _props) != 0;
		}
	};

	namespace detail
	{
		constexpr size_t patternLength(const char* _p)
		{
			size_t n = 0;
			while (_p[n])
				++n;
			return n;
		}

		constexpr uint32_t patternMask(const char* _p, const char _c)
		{
			uint32_t mask = 0;
			for (size_t i = 0; i < 24; ++i)
			{
				if (_p[i] == _c)
					mask |= 1u << (23 - i);
			}
			return mask;
		}

		constexpr OpcodeInfo makeOpcodeInfo(const Instruction _inst, const char* _syntax, const char* _pattern, const uint32_t _ext, const uint32_t _props)
		{
			return OpcodeInfo{_inst, _pattern, _syntax, _ext, patternMask(_pattern, '0'), patternMask(_pattern, '1'), _props};
		}
	}

	// A pattern that is not 24 characters long stops the build here
#define DSP_OPCODE(name, syntax, pattern, ext, props) \
	static_assert(sizeof(pattern) == 25, "the pattern of " #name " must have 24 characters");
#include "dsp/core/opcodeTable.inc"
#undef DSP_OPCODE

	// The opcode table: one constant array, entries are referred to by pointer
	inline constexpr OpcodeInfo g_opcodes[InstructionCount] =
	{
#define DSP_OPCODE(name, syntax, pattern, ext, props) detail::makeOpcodeInfo(name, syntax, pattern, ext, props),
#include "dsp/core/opcodeTable.inc"
#undef DSP_OPCODE
	};

	// The row of an instruction, or null for InvalidInstruction, InstructionNone and anything else out of range
	constexpr const OpcodeInfo* getOpcodeInfo(const int32_t _inst)
	{
		return isValidInstruction(_inst) ? &g_opcodes[_inst] : nullptr;
	}

	// The OR of both rows' properties; an invalid instruction contributes nothing
	constexpr uint32_t getOpcodeProperties(const int32_t _instA, const int32_t _instB = InvalidInstruction)
	{
		uint32_t props = 0;
		if (const auto* oi = getOpcodeInfo(_instA))
			props |= oi->m_properties;
		if (const auto* oi = getOpcodeInfo(_instB))
			props |= oi->m_properties;
		return props;
	}

	constexpr bool rowsAreConsistent()
	{
		for (int32_t i = 0; i < InstructionCount; ++i)
		{
			const auto& oi = g_opcodes[i];
			if (oi.m_instruction != i || detail::patternLength(oi.m_pattern) != 24 || (oi.m_mustBe0 & oi.m_mustBe1))
				return false;
		}
		return true;
	}
	static_assert(rowsAreConsistent(), "every row sits at its own index, has 24 pattern characters and disjoint masks");
}
