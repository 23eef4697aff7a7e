#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"

namespace dsp56k
{
	class Memory;
	class Opcodes;

	// Index of the disassembler's symbol tables (not the order of EMemArea)
	enum SymbolArea : uint32_t
	{
		SymbolArea_X = 0,
		SymbolArea_Y = 1,
		SymbolArea_P = 2,
		SymbolArea_L = 3,
		SymbolArea_N = 4,	// names of plain numbers: they replace immediates

		SymbolArea_COUNT
	};

	// The area code of L space in the formatting rules, beside the EMemArea values
	constexpr uint32_t MemAreaL = 3;

	// getBranchTarget: the instruction is no branch / the target is held in a register
	constexpr TWord BranchTargetNone = 0xffffffff;
	constexpr TWord BranchTargetRegister = 0xff000000;

	// The branch target of an instruction at _pc; sums are 32-bit and not reduced to 24 bits
	TWord getBranchTarget(Instruction _inst, TWord _opA, TWord _opB, TWord _pc);

	// Assembler text of DSP56300 words: lower case, "$" hex numbers, names wherever one is known
	class Disassembler
	{
	public:
		// One decoded instruction before layout
		struct Line
		{
			std::string mnemonic;
			std::stringstream operands;
			std::stringstream move1;
			std::stringstream move2;
			std::stringstream comment;	// bit-decode comment, only the program listing prints it
			Instruction instruction = ResolveCache;		// ResolveCache stands for none
			Instruction moveInstruction = ResolveCache;
			TWord pc = 0;
			uint32_t wordCount = 0;
			TWord opA = 0;
			TWord opB = 0;

			Line() = default;
			Line(Line&&) = default;
			Line& operator=(Line&&) = default;

			void swap(Line& _other) noexcept;
		};

		using SymbolMap = std::map<TWord, std::string>;
		using BitSymbolMap = std::map<TWord, std::map<TWord, std::string>>;	// address -> mask -> name

		explicit Disassembler(const Opcodes& _opcodes);

		// Word count 1 or 2; 0 when nothing matches (the text is then a "dc" line)
		uint32_t disassemble(std::string& _dst, TWord _opA, TWord _opB, TWord _pc);
		uint32_t disassembleToLine(Line& _line, TWord _opA, TWord _opB, TWord _pc);
		static std::string formatLine(const Line& _line);

		// false when the address already has a name: the first name stays
		bool addSymbol(SymbolArea _area, TWord _address, const std::string& _name);
		// a second name for the same address and mask replaces the first
		bool addBitSymbol(SymbolArea _area, TWord _address, TWord _mask, const std::string& _name);
		// registers mask 1 << bit in X space
		bool addBitSymbol(TWord _address, TWord _bit, const std::string& _name);
		// imports every address of the memory's symbol table that has exactly one name
		bool addSymbols(const Memory& _memory);

		bool getSymbol(SymbolArea _area, TWord _address, std::string& _name) const;
		// _area as an area code: P, X, Y or 3 for L; other codes find nothing
		bool getSymbolByAreaCode(uint32_t _areaCode, TWord _address, std::string& _name) const;

		const SymbolMap& getSymbols(const SymbolArea _area) const { return m_symbols[_area]; }
		const BitSymbolMap& getBitSymbols(const SymbolArea _area) const { return m_bitSymbols[_area]; }

		// The program listing of a P memory image indexed by address (programListing.cpp); false and
		// _dst untouched when the image is empty
		bool disassembleMemoryBlock(std::string& _dst, const std::vector<TWord>& _memory, bool _skipNops);

		// "int_"/"func_" name of a program address without a P symbol, or its P symbol
		std::string programTarget(TWord _address) const;

		const Opcodes& getOpcodes() const { return m_opcodes; }

	private:
		struct Formatter;

		const Opcodes& m_opcodes;
		Line m_line;
		uint32_t m_extensionWordsUsed = 0;
		TWord m_pc = 0;
		std::array<SymbolMap, SymbolArea_COUNT> m_symbols;
		std::array<BitSymbolMap, SymbolArea_COUNT> m_bitSymbols;
	};
}
