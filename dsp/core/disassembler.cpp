/*
 * Turns DSP56k program words into assembler text and works out branch targets. disassemble() calls
 * disassembleToLine(), which sorts a word into non-parallel or parallel, looks up its opcode rows
 * and lets a Formatter fill the operand and move columns of a Line; formatLine() then joins the
 * columns. The program counter and the count of extension words used live in the Disassembler
 * during a call and are reset at its start, so one object must not serve two calls at once. A word
 * that can't be decoded becomes a "dc" line with a word count of 0. getBranchTarget() needs no
 * Disassembler and reads the opcode fields directly.
 */
#include "dsp/core/disassembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "dsp/core/opcodes.h"

namespace dsp56k
{
	namespace
	{
		// --- name tables ---

		std::string makeMnemonic(const Instruction _inst)
		{
			// Names that can't be taken from the syntax string come first. Ifcc has no mnemonic
			// because formatMove() writes its condition into the move column, and Macsu is cut to
			// "mac" because formatNonParallel() appends "su" or "uu".
			switch (_inst)
			{
			case Andi: return "andi";
			case Ori: return "ori";
			case Do_forever: return "do forever,";
			case Dor_forever: return "dor forever,";
			case Ifcc:
			case Ifcc_U: return {};
			case Lua_ea:
			case Lua_Rn: return "lua";
			case Macsu: return "mac";
			default:
				break;
			}
			// These ranges rely on the order of the Instruction enum. A new value placed inside
			// one of them is named "move" without further notice.
			if ((_inst >= Movei && _inst <= Movex_aa) || (_inst >= Movexr_ea && _inst <= Movey_aa) || (_inst >= Moveyr_ea && _inst <= Movem_aa))
				return "move";

			// g_opcodes is indexed by the instruction itself, so its rows must stand in enum
			// order.
			const std::string syntax = g_opcodes[_inst].m_syntax;
			std::string word = syntax.substr(0, syntax.find(' '));
			std::transform(word.begin(), word.end(), word.begin(), [](const unsigned char _c) { return static_cast<char>(std::tolower(_c)); });
			// The trailing "cc" is only a placeholder: a syntax word "Bcc" is stored as "b", and
			// formatNonParallel() adds the real condition, giving "bne" for code 2. A row cut here
			// must therefore be listed in isConditionRow(), or its condition is missing from the
			// text.
			if (word.size() > 2 && word.compare(word.size() - 2, 2, "cc") == 0)
				word.resize(word.size() - 2);
			return word;
		}

		struct MnemonicTable
		{
			std::array<std::string, InstructionCount> names;

			MnemonicTable()
			{
				for (int32_t i = 0; i < InstructionCount; ++i)
					names[i] = makeMnemonic(static_cast<Instruction>(i));
			}
		};

		// built on first use: the DSP's disassembler may be used from static initialisers elsewhere
		const std::string& mnemonic(const Instruction _inst)
		{
			static const MnemonicTable table;
			return table.names[_inst];
		}

		// Indexed by the four-bit condition code. Setting bit 3 gives the opposite condition: 2 is
		// "ne" and 10 is "eq".
		constexpr const char* g_conditions[16] = {"cc", "ge", "ne", "pl", "nn", "ec", "lc", "gt", "cs", "lt", "eq", "mi", "nr", "es", "ls", "le"};

		// Indexed by the six-bit register code, with "?" for codes that have no name. reg5() uses
		// the first 32 entries for the five-bit codes.
		constexpr const char* g_registers6[64] =
		{
			"x0", "x1", "y0", "y1", "x0", "x1", "y0", "y1",
			"a0", "b0", "a2", "b2", "a1", "b1", "a", "b",
			"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
			"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7",
			"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7",
			"?", "?", "ep", "?", "?", "?", "?", "?",
			"vba", "sc", "?", "?", "?", "?", "?", "?",
			"sz", "sr", "omr", "sp", "ssh", "ssl", "la", "lc",
		};

		// Same order as the upper half of g_registers6: entry n here equals entry 32 + n there, so
		// a change to one belongs in the other too.
		constexpr const char* g_controlRegisters[32] =
		{
			"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7",
			"?", "?", "ep", "?", "?", "?", "?", "?",
			"vba", "sc", "?", "?", "?", "?", "?", "?",
			"sz", "sr", "omr", "sp", "ssh", "ssl", "la", "lc",
		};

		// Differs from g_insertSources only in entries 2 and 3, which name the a1/b1 part here and
		// the a0/b0 part there.
		constexpr const char* g_sourceParts[8] = {"?", "?", "a1", "b1", "x0", "y0", "x1", "y1"};
		constexpr const char* g_insertSources[8] = {"?", "?", "a0", "b0", "x0", "y0", "x1", "y1"};
		// The first eight pairs also serve the parallel multiplies, whose opcode byte has just
		// three bits for the pair. The full table is used by the four-bit QQQQ field.
		constexpr const char* g_multiplyPairs[16] =
		{
			"x0,x0", "y0,y0", "x1,x0", "y1,y0", "x0,y1", "y0,x0", "x1,y0", "y1,x1",
			"x1,x1", "y1,y1", "x0,x1", "y0,y1", "y1,x0", "x0,y0", "y0,x1", "x1,y1",
		};
		// Not in the order of g_immediateMultiplySources: code 0 is y1 here and x0 there, so the
		// two tables can't be exchanged.
		constexpr const char* g_shiftMultiplySources[4] = {"y1", "x0", "y0", "x1"};
		constexpr const char* g_immediateMultiplySources[4] = {"x0", "y0", "x1", "y1"};
		constexpr const char* g_xMoveRegisters[4] = {"x0", "x1", "a", "b"};
		constexpr const char* g_yMoveRegisters[4] = {"y0", "y1", "a", "b"};
		constexpr const char* g_longRegisters[8] = {"a10", "b10", "x", "y", "a", "b", "ab", "ba"};
		constexpr const char* g_modeRegisters[4] = {"mr", "ccr", "omr", "eom"};

		template<size_t N> std::string lookup(const char* const (&_table)[N], const TWord _index, const char* _fallback = "?")
		{
			// The table size is deduced from the argument, so an index past the end yields the
			// fallback instead of reading beyond the array.
			return _index < N ? _table[_index] : _fallback;
		}

		std::string acc(const TWord _bit) { return _bit ? "b" : "a"; }

		std::string hex(const TWord _v)
		{
			char buf[16];
			snprintf(buf, sizeof(buf), "$%x", _v);
			return buf;
		}

		std::string hex6(const TWord _v)
		{
			char buf[16];
			snprintf(buf, sizeof(buf), "%06x", _v);
			return buf;
		}

		int32_t signExtend(const TWord _v, const uint32_t _bits)
		{
			// Moves the field's sign bit up to bit 31 and lets the arithmetic shift copy it down.
			// With 9 bits, 0x1fe is shifted by 23 both ways and becomes -2. Bits above the field
			// fall out, so callers need not mask, but _bits must be between 1 and 32 to keep the
			// shift valid.
			const auto shift = 32 - _bits;
			return static_cast<int32_t>(_v << shift) >> shift;
		}

		bool isConditionRow(const Instruction _inst)
		{
			// Ifcc and Ifcc_U carry a condition as well but are left out, because their text
			// belongs to the move column and not to the mnemonic.
			return _inst == Brkcc || _inst == Debugcc || _inst == Trapcc || _inst == Bcc_xxxx || _inst == Bcc_xxx || _inst == Bcc_Rn ||
				_inst == Bscc_xxxx || _inst == Bscc_xxx || _inst == Bscc_Rn || _inst == Jcc_xxx || _inst == Jcc_ea ||
				_inst == Jscc_xxx || _inst == Jscc_ea || _inst == Tcc_S1D1 || _inst == Tcc_S1D1S2D2 || _inst == Tcc_S2D2;
		}
	}

	// The operand formatting of one instruction; the disassembler's per-call state lives in it
	struct Disassembler::Formatter
	{
		// Being a reference, it lets the const methods below still raise d.m_extensionWordsUsed.
		Disassembler& d;
		const Instruction inst;
		const TWord opA;
		// The word after opA. It belongs to the instruction only if the encoding uses an extension
		// word; otherwise it is the start of whatever follows.
		const TWord opB;

		TWord field(const Field _f) const { return getFieldValue(inst, _f, opA); }
		TWord field(const Field _hi, const Field _lo) const { return getFieldValue(inst, _hi, _lo, opA); }
		TWord bit(const uint32_t _n) const { return (opA >> _n) & 1; }
		uint32_t space() const { return field(Field_S) ? MemArea_Y : MemArea_X; }
		TWord mmmrrr() const { return (field(Field_MMM) << 3) | field(Field_RRR); }
		TWord pc() const { return d.m_pc; }

		static bool symbolArea(const uint32_t _areaCode, SymbolArea& _area)
		{
			// On false _area is left unset, so callers must test the result before using it.
			switch (_areaCode)
			{
			case MemArea_P: _area = SymbolArea_P; return true;
			case MemArea_X: _area = SymbolArea_X; return true;
			case MemArea_Y: _area = SymbolArea_Y; return true;
			case MemAreaL: _area = SymbolArea_L; return true;
			default: return false;
			}
		}

		static std::string areaPrefix(const uint32_t _areaCode)
		{
			switch (_areaCode)
			{
			case MemArea_P: return "p:";
			case MemArea_X: return "x:";
			case MemArea_Y: return "y:";
			// The L area ends up here too. Callers that format L operands write "l:" themselves
			// and ask for no prefix.
			default: return "?:";
			}
		}

		std::string symbolOrHex(const uint32_t _areaCode, const TWord _a) const
		{
			std::string name;
			if (d.getSymbolByAreaCode(_areaCode, _a, name))
				return name;
			return hex(_a);
		}

		// --- operand forms ---

		std::string imm(const char* _prefix, const TWord _v) const
		{
			// A symbol from SymbolArea_N replaces the number but keeps the prefix, so "#>" still
			// shows that the value sits in an extension word.
			std::string name;
			if (d.getSymbol(SymbolArea_N, _v, name))
				return _prefix + name;
			return _prefix + hex(_v);
		}

		std::string bitNumber(const TWord _n, const uint32_t _areaCode, const bool _addressKnown, const TWord _address) const
		{
			SymbolArea area;
			// Bit names are stored per register address, so they can only be looked up when the
			// address is known from the code words. The limit of 32 keeps the shift below defined.
			if (_addressKnown && _areaCode <= MemArea_Y && _n < 32 && symbolArea(_areaCode, area))
			{
				const auto& regs = d.m_bitSymbols[area];
				const auto itReg = regs.find(_address);
				if (itReg != regs.end())
				{
					// The inner map is keyed by mask and not by bit number: bit 5 is looked up as
					// 0x20. Without an entry the operand falls back to the plain number, "#$5".
					const auto itBit = itReg->second.find(1u << _n);
					if (itBit != itReg->second.end())
						return "#" + itBit->second;
				}
			}
			return imm("#", _n);
		}

		std::string absolute(const uint32_t _areaCode, const TWord _a, const bool _marker, const bool _prefix) const
		{
			// The pieces are area, then the long-address marker, then symbol or number, as in
			// "x:>$1234".
			std::string s;
			if (_prefix)
				s += areaPrefix(_areaCode);
			if (_marker)
				s += '>';
			return s + symbolOrHex(_areaCode, _a);
		}

		std::string shortAddress(const uint32_t _areaCode, const TWord _a) const
		{
			std::string s = "<";
			return s += symbolOrHex(_areaCode, _a);
		}

		std::string io(const uint32_t _areaCode, const TWord _address) const
		{
			return areaPrefix(_areaCode) + "<<" + symbolOrHex(_areaCode, _address);
		}

		std::string prog(const TWord _a) const
		{
			return d.programTarget(_a);
		}

		std::string rel(const int32_t _disp) const
		{
			// The cast makes a negative displacement wrap in unsigned arithmetic: pc 0x100 with -2
			// gives 0xfe.
			return prog(pc() + static_cast<TWord>(_disp));
		}

		std::string disp(const TWord _v) const
		{
			// Works on the raw 24-bit displacement and prints it relative to "*" if the target has
			// no symbol. 2 gives ">*+$2", 0 gives ">*", and 0xfffffe has bit 23 set, so it gives
			// ">*-$2" from 0x1000000 - 0xfffffe.
			const TWord v = _v & 0xffffff;
			std::string name;
			if (d.getSymbol(SymbolArea_P, (pc() + v) & 0xffffff, name))
				return name;
			if (v == 0)
				return ">*";
			if (v & 0x800000)
				return ">*-" + hex((0x1000000 - v) & 0xffffff);
			return ">*+" + hex(v);
		}

		static std::string rrel(const TWord _r, const int32_t _offset)
		{
			char buf[32];
			// The sign is printed by hand because hex() takes an unsigned value. Negating in 64
			// bits avoids overflow for the smallest 32-bit number.
			if (_offset < 0)
				snprintf(buf, sizeof(buf), "(r%u-%s)", _r, hex(static_cast<TWord>(-static_cast<int64_t>(_offset))).c_str());
			else
				snprintf(buf, sizeof(buf), "(r%u+%s)", _r, hex(static_cast<TWord>(_offset)).c_str());
			return buf;
		}

		static std::string rN(const TWord _r) { std::string s = "r"; return s += std::to_string(_r); }
		static std::string reg6(const TWord _code) { return lookup(g_registers6, _code); }
		// Codes from 32 up give an empty string, unlike reg6() and ctrl(), which fall back to "?".
		static std::string reg5(const TWord _code) { return _code < 32 ? g_registers6[_code] : ""; }
		static std::string ctrl(const TWord _code) { return lookup(g_controlRegisters, _code); }

		std::string ea(const TWord _mmmrrr, const uint32_t _areaCode, const bool _prefix, const bool _marker, const bool _program) const
		{
			// The upper three bits choose the addressing mode and the lower three the address
			// register. Mode 6 uses no register; there the low bits select between absolute
			// address and immediate value.
			const TWord mode = (_mmmrrr >> 3) & 7;
			const TWord r = _mmmrrr & 7;
			const std::string pre = _prefix ? areaPrefix(_areaCode) : std::string();
			const std::string rs = std::to_string(r);

			switch (mode)
			{
			case 0: return pre + "(r" + rs + ")-n" + rs;
			case 1: return pre + "(r" + rs + ")+n" + rs;
			case 2: return pre + "(r" + rs + ")-";
			case 3: return pre + "(r" + rs + ")+";
			case 4: return pre + "(r" + rs + ")";
			case 5: return pre + "(r" + rs + "+n" + rs + ")";
			case 7: return pre + "-(r" + rs + ")";
			default:
				break;
			}

			if (_mmmrrr == 0x30)
			{
				// This count is how wordsOf() later learns that the instruction is two words long,
				// so ea() must run exactly once per operand and before the length is computed.
				++d.m_extensionWordsUsed;
				if (_areaCode == MemArea_P && _program)
					return prog(opB);
				// Addresses in the top 128 words are printed in the I/O form, so 0xffffc5 in X
				// becomes "x:<<$ffffc5". This branch and the one below write the area prefix
				// themselves, whatever _prefix says; only L goes without, since its callers have
				// already written "l:".
				if (opB >= 0xffff80 && _areaCode <= MemArea_Y)
					return areaPrefix(_areaCode) + "<<" + symbolOrHex(_areaCode, opB);
				return absolute(_areaCode, opB, _marker, _areaCode != MemAreaL);
			}
			if (_mmmrrr == 0x34)
			{
				++d.m_extensionWordsUsed;
				return imm("#>", opB);
			}
			// The remaining mode 6 codes have no operand text and use no extension word.
			return {};
		}

		// the ea form whose address is known for a bit name: absolute or immediate
		bool eaAddressKnown() const
		{
			const auto m = mmmrrr();
			return m == 0x30 || m == 0x34;
		}

		static std::string xyea(const TWord _mode, const TWord _r)
		{
			const std::string rs = std::to_string(_r);
			// The two-bit modes of the double X/Y move. 1 to 3 match those of ea(), but 0 means no
			// update here, while ea() prints "(r)-n" for it, so the two functions can't be merged
			// by shifting the mode.
			switch (_mode & 3)
			{
			case 0: return "(r" + rs + ")";
			case 1: return "(r" + rs + ")+n" + rs;
			case 2: return "(r" + rs + ")-";
			default: return "(r" + rs + ")+";
			}
		}

		static std::string ordered(const bool _firstIsA, const std::string& _a, const std::string& _b)
		{
			// Callers pass the W bit as _firstIsA. With W set, the first operand they name is the
			// source: ordered(1, "x:(r0)", "a") gives "x:(r0),a", and W clear gives "a,x:(r0)".
			return _firstIsA ? _a + "," + _b : _b + "," + _a;
		}

		std::string aluSource() const
		{
			const auto jjj = field(Field_JJJ);
			switch (jjj)
			{
			case 0:
			// Codes 0 and 1 mean the accumulator that is not the destination. With d set the
			// destination is b, so the source is a.
			case 1: return field(Field_d) ? "a" : "b";
			case 2: return "x";
			case 3: return "y";
			default: return g_immediateMultiplySources[jjj - 4];
			}
		}

		// --- the bit instructions: BCHG, BCLR, BSET, BTST and the bit-test branches ---

		std::string bitEa() const
		{
			return bitNumber(field(Field_bbbbb), space(), eaAddressKnown(), opB) + "," + ea(mmmrrr(), space(), true, true, false);
		}

		std::string bitAa(const bool _prefix) const
		{
			const auto a = field(Field_aaaaaa);
			return bitNumber(field(Field_bbbbb), space(), true, a) + "," + absolute(space(), a, false, _prefix);
		}

		std::string bitPp() const
		{
			// The field is an offset into the last 64 words of the address space: 5 means
			// 0xffffc5.
			const TWord a = 0xffffc0 + field(Field_pppppp);
			return bitNumber(field(Field_bbbbb), space(), true, a) + "," + io(space(), a);
		}

		std::string bitQq() const
		{
			// The block just below the one bitPp() covers: 5 means 0xffff85.
			const TWord a = 0xffff80 + field(Field_qqqqqq);
			return bitNumber(field(Field_bbbbb), space(), true, a) + "," + io(space(), a);
		}

		std::string bitReg() const
		{
			// A register has no memory address to look up bit names with, so the bit is always
			// formatted through imm().
			return imm("#", field(Field_bbbbb)) + "," + reg6(field(Field_DDDDDD));
		}

		std::string relB() const { return rel(signExtend(opB, 24)); }
		// The displacement is split over two opcode fields. Joined they form 9 bits, a range of
		// -256 to 255 words.
		std::string relShort() const { return rel(signExtend(field(Field_aaaa, Field_aaaaa), 9)); }
		// The extension word holds the last address of the loop body, while the assembler operand
		// names the address after it, hence the + 1. 0x1ff is printed as ">$200".
		std::string doEnd(const bool _prefix) const { return absolute(MemArea_P, opB + 1, true, _prefix); }

		// --- bit-decode comment of a MOVEP that writes a peripheral register ---

		void bitComment(std::ostream& _out, const uint32_t _areaCode, const TWord _register) const
		{
			// The value examined below is opB, so addressing forms without an extension word leave
			// here, as do moves that read the register.
			if (!field(Field_W) || !eaAddressKnown())
				return;
			const TWord value = opB;
			// Zero has no bits to list and would leave an empty comment.
			if (value == 0 || value == 0xffffffff || value == 0xff000000)
				return;

			// Stays null if the register has no bit names; the bits are then listed by number.
			const std::map<TWord, std::string>* names = nullptr;
			SymbolArea area;
			if (symbolArea(_areaCode, area))
			{
				const auto it = d.m_bitSymbols[area].find(_register);
				if (it != d.m_bitSymbols[area].end())
					names = &it->second;
			}

			_out << "(bits:";
			// Runs from the highest bit down. Without names, 0x800001 gives "(bits: $17 $0)", the
			// bit numbers being hexadecimal.
			for (int n = 23; n >= 0; --n)
			{
				const TWord mask = 1u << n;
				if (!(value & mask))
					continue;
				// The default-constructed iterator is only a filler: the test below checks names
				// first, so it is never compared.
				const auto it = names ? names->find(mask) : std::map<TWord, std::string>::const_iterator();
				if (names && it != names->end())
					_out << ' ' << it->second;
				else
					_out << " $" << std::hex << n << std::dec;
			}
			if (names)
			{
				for (const auto& [mask, name] : *names)
				{
					// Single-bit masks were handled by the loop above; what remains are fields of
					// several bits. Zero must be skipped as well, because the search for its
					// lowest set bit would never end.
					if (!mask || (mask & (mask - 1)) == 0)
						continue;
					uint32_t shift = 0;
					while (!((mask >> shift) & 1))
						++shift;
					// Shows the field's value moved down to bit 0. With mask 0x38 and value 0x28
					// the shift is 3 and the text ends in "=$5". The stream goes back to decimal
					// afterwards so that later numbers are not affected.
					_out << ' ' << name << "=$" << std::hex << ((value & mask) >> shift) << std::dec;
				}
			}
			_out << ')';
		}

		// --- non-parallel instructions ---

		// The operand column of a non-parallel instruction; false when the row has no format
		bool formatNonParallel(Line& _line) const
		{
			auto& o = _line.operands;

			// Completes the mnemonic that makeMnemonic() cut before "cc".
			if (isConditionRow(inst))
				_line.mnemonic += g_conditions[field(Field_CCCC)];

			switch (inst)
			{
			// These rows have no operands. Returning true with an empty column matters, because
			// false would turn the word into a "dc" line.
			case Debug: case Enddo: case Illegal: case Nop: case Pflush: case Pflushun: case Pfree:
			case Reset: case Rti: case Rts: case Stop: case Trap: case Wait:
			case Brkcc: case Debugcc: case Trapcc:
				return true;

			case Add_xx: case And_xx: case Cmp_xxS2: case Eor_xx: case Or_xx: case Sub_xx:
				o << imm("#<", field(Field_iiiiii)) << ',' << acc(field(Field_d));
				return true;
			case Add_xxxx: case And_xxxx: case Cmp_xxxxS2: case Eor_xxxx: case Or_xxxx: case Sub_xxxx:
				o << imm("#>", opB) << ',' << acc(field(Field_d));
				return true;
			case Andi: case Ori:
				o << imm("#", field(Field_iiiiiiii)) << ',' << lookup(g_modeRegisters, field(Field_EE));
				return true;
			case Asl_ii: case Asr_ii:
				o << imm("#", field(Field_iiiiii)) << ',' << acc(field(Field_S)) << ',' << acc(field(Field_D));
				return true;
			case Asl_S1S2D: case Asr_S1S2D:
				o << lookup(g_sourceParts, field(Field_sss)) << ',' << acc(field(Field_S)) << ',' << acc(field(Field_D));
				return true;
			case Clb:
				o << acc(field(Field_S)) << ',' << acc(field(Field_D));
				return true;
			case Cmpu_S1S2:
			{
				const auto ggg = field(Field_ggg);
				// Code 0 is the accumulator opposite to the destination, 4 to 7 are the input
				// registers, and 1 to 3 name nothing.
				const std::string src = ggg == 0 ? (field(Field_d) ? "a" : "b") : (ggg >= 4 ? g_immediateMultiplySources[ggg - 4] : "?");
				o << src << ',' << acc(field(Field_d));
				return true;
			}
			case Dec: case Inc:
				o << acc(field(Field_d));
				return true;
			case Div:
				o << lookup(g_immediateMultiplySources, field(Field_JJ)) << ',' << acc(field(Field_d));
				return true;
			case Dmac:
				// Bit 6 makes both factors unsigned and bit 8 alone only the second, giving "uu",
				// "su" or, with neither set, "ss". The suffix stands in the operand column,
				// separated from the mnemonic.
				o << (bit(6) ? 'u' : 's') << ((bit(6) || bit(8)) ? 'u' : 's') << ' ' << (field(Field_k) ? "-" : "")
				  << lookup(g_multiplyPairs, field(Field_QQQQ), "?,?") << ',' << acc(field(Field_d));
				return true;
			case Extract_S1S2: case Extractu_S1S2:
				o << lookup(g_sourceParts, field(Field_SSS)) << ',' << acc(field(Field_s)) << ',' << acc(field(Field_D));
				return true;
			case Extract_CO: case Extractu_CO:
				o << imm("#", opB) << ',' << acc(field(Field_s)) << ',' << acc(field(Field_D));
				return true;
			case Insert_S1S2:
				o << lookup(g_sourceParts, field(Field_SSS)) << ',' << lookup(g_insertSources, field(Field_qqq)) << ',' << acc(field(Field_D));
				return true;
			case Insert_CO:
				o << imm("#", opB) << ',' << lookup(g_insertSources, field(Field_qqq)) << ',' << acc(field(Field_D));
				return true;
			case Lsl_ii: case Lsr_ii:
				o << imm("#", field(Field_iiiii)) << ',' << acc(field(Field_D));
				return true;
			case Lsl_SD: case Lsr_SD: case Normf:
				o << lookup(g_sourceParts, field(Field_sss)) << ',' << acc(field(Field_D));
				return true;
			case Merge:
				o << lookup(g_sourceParts, field(Field_SSS)) << ',' << acc(field(Field_D));
				return true;
			case Norm:
				o << rN(field(Field_RRR)) << ',' << acc(field(Field_d));
				return true;
			case Mac_Sn: case Macr_Sn: case Mpy_Sn: case Mpyr_Sn:
				o << (field(Field_k) ? "-" : "") << lookup(g_shiftMultiplySources, field(Field_QQ)) << ',' << imm("#", field(Field_sssss)) << ',' << acc(field(Field_d));
				return true;
			case Maci_xxxx: case Macri_xxxx: case Mpyi: case Mpyri:
				o << (field(Field_k) ? "-" : "") << imm("#>", opB) << ',' << lookup(g_immediateMultiplySources, field(Field_qq)) << ',' << acc(field(Field_d));
				return true;
			case Macsu: case Mpysu:
				_line.mnemonic += field(Field_s) ? "uu" : "su";
				o << (field(Field_k) ? "-" : "") << lookup(g_multiplyPairs, field(Field_QQQQ), "?,?") << ',' << acc(field(Field_d));
				return true;

			case Bcc_xxxx: case Bscc_xxxx: case Bra_xxxx: case Bsr_xxxx:
				o << relB();
				return true;
			case Bcc_xxx: case Bscc_xxx: case Bra_xxx: case Bsr_xxx:
				o << relShort();
				return true;
			case Bcc_Rn: case Bscc_Rn: case Bra_Rn: case Bsr_Rn:
				o << rN(field(Field_RRR));
				return true;
			case Jcc_xxx: case Jscc_xxx: case Jmp_xxx: case Jsr_xxx:
				o << prog(field(Field_aaaaaaaaaaaa));
				return true;
			case Jcc_ea: case Jscc_ea: case Jmp_ea: case Jsr_ea:
				// The last argument makes ea() print an absolute address as a program target, with
				// a symbol or a generated label.
				o << ea(mmmrrr(), MemArea_P, false, false, true);
				return true;

			case Bchg_ea: case Bclr_ea: case Bset_ea: case Btst_ea:
				o << bitEa();
				return true;
			case Bchg_aa: case Bclr_aa: case Bset_aa: case Btst_aa:
				o << bitAa(true);
				return true;
			case Bchg_pp: case Bclr_pp: case Bset_pp: case Btst_pp:
				o << bitPp();
				return true;
			case Bchg_qq: case Bclr_qq: case Bset_qq: case Btst_qq:
				o << bitQq();
				return true;
			case Bchg_D: case Bclr_D: case Bset_D: case Btst_D:
				o << bitReg();
				return true;

			// The branch forms take the extension word as a displacement from the pc, while the
			// jump forms further down take the same word as an absolute address.
			case Brclr_ea: case Brset_ea: case Bsclr_ea: case Bsset_ea: o << bitEa() << ',' << relB(); return true;
			case Brclr_aa: case Brset_aa: case Bsclr_aa: case Bsset_aa: o << bitAa(true) << ',' << relB(); return true;
			case Brclr_pp: case Brset_pp: case Bsclr_pp: case Bsset_pp: o << bitPp() << ',' << relB(); return true;
			case Brclr_qq: case Brset_qq: case Bsclr_qq: case Bsset_qq: o << bitQq() << ',' << relB(); return true;
			case Brclr_S: case Brset_S: case Bsclr_S: case Bsset_S: o << bitReg() << ',' << relB(); return true;

			case Jclr_ea: case Jsclr_ea: case Jset_ea: case Jsset_ea: o << bitEa() << ',' << prog(opB); return true;
			case Jclr_aa: case Jsclr_aa: case Jset_aa: case Jsset_aa: o << bitAa(false) << ',' << prog(opB); return true;
			case Jclr_pp: case Jsclr_pp: case Jset_pp: case Jsset_pp: o << bitPp() << ',' << prog(opB); return true;
			case Jclr_qq: case Jsclr_qq: case Jset_qq: case Jsset_qq: o << bitQq() << ',' << prog(opB); return true;
			case Jclr_S: case Jsclr_S: case Jset_S: case Jsset_S: o << bitReg() << ',' << prog(opB); return true;

			case Do_ea: o << ea(mmmrrr(), space(), true, true, false) << ',' << doEnd(true); return true;
			case Do_aa: o << absolute(space(), field(Field_aaaaaa), false, true) << ',' << doEnd(false); return true;
			case Do_xxx: o << imm("#<", field(Field_hhhh, Field_iiiiiiii)) << ',' << doEnd(false); return true;
			case Do_S: o << reg6(field(Field_DDDDDD)) << ',' << doEnd(false); return true;
			case Do_forever: o << doEnd(false); return true;
			// The relative loops also store the last address of the body, so the + 1 of doEnd() is
			// applied to the displacement.
			case Dor_ea: o << ea(mmmrrr(), space(), true, true, false) << ',' << disp(opB + 1); return true;
			case Dor_aa: o << absolute(space(), field(Field_aaaaaa), false, true) << ',' << disp(opB + 1); return true;
			case Dor_xxx: o << imm("#<", field(Field_hhhh, Field_iiiiiiii)) << ',' << disp(opB + 1); return true;
			case Dor_S: o << reg6(field(Field_DDDDDD)) << ',' << disp(opB + 1); return true;
			case Dor_forever: o << disp(opB + 1); return true;

			case Rep_ea: o << ea(mmmrrr(), space(), true, true, false); return true;
			case Rep_aa: o << absolute(space(), field(Field_aaaaaa), false, false); return true;
			case Rep_xxx: o << imm("#<", field(Field_hhhh, Field_iiiiiiii)); return true;
			case Rep_S: o << reg6(field(Field_dddddd)); return true;

			case Lra_Rn: o << rN(field(Field_RRR)) << ',' << reg5(field(Field_ddddd)); return true;
			case Lra_xxxx: o << disp(opB) << ',' << reg5(field(Field_ddddd)); return true;
			case Lua_ea: o << ea((field(Field_MM) << 3) | field(Field_RRR), MemArea_P, false, true, false) << ',' << reg5(field(Field_ddddd)); return true;
			case Lua_Rn:
			{
				const auto dddd = field(Field_dddd);
				// Destinations 0 to 7 are the r registers and 8 to 15 the n registers, so 10 is
				// printed as n2. The offset has 7 bits and runs from -64 to 63.
				o << rrel(field(Field_RRR), signExtend(field(Field_aaa, Field_aaaa), 7)) << ',' << (dddd < 8 ? 'r' : 'n') << (dddd & 7);
				return true;
			}

			case Movex_Rnxxxx: case Movey_Rnxxxx:
			{
				const std::string mem = (inst == Movex_Rnxxxx ? "x:" : "y:") + rrel(field(Field_RRR), signExtend(opB, 24));
				o << ordered(field(Field_W), mem, reg6(field(Field_DDDDDD)));
				return true;
			}
			case Movex_Rnxxx: case Movey_Rnxxx:
			{
				// The short form: a 7-bit offset built from two separate fields. The long form
				// above takes a 24-bit offset from the extension word.
				const std::string mem = (inst == Movex_Rnxxx ? "x:" : "y:") + rrel(field(Field_RRR), signExtend(field(Field_aaaaaa, Field_a), 7));
				o << ordered(field(Field_W), mem, reg5(field(Field_DDDD)));
				return true;
			}
			case Movec_ea: o << ordered(field(Field_W), ea(mmmrrr(), space(), true, true, false), ctrl(field(Field_DDDDD))); return true;
			case Movec_aa: o << ordered(field(Field_W), absolute(space(), field(Field_aaaaaa), false, true), ctrl(field(Field_DDDDD))); return true;
			case Movec_S1D2: o << ordered(field(Field_W), reg6(field(Field_eeeeee)), ctrl(field(Field_DDDDD))); return true;
			case Movec_xx: o << imm("#", field(Field_iiiiiiii)) << ',' << ctrl(field(Field_DDDDD)); return true;
			case Movem_ea: o << ordered(field(Field_W), ea(mmmrrr(), MemArea_P, true, true, false), reg6(field(Field_dddddd))); return true;
			// The "p:" is written here because shortAddress() emits only the "<" marker and the
			// address.
			case Movem_aa: o << ordered(field(Field_W), "p:" + shortAddress(MemArea_P, field(Field_aaaaaa)), reg6(field(Field_dddddd))); return true;

			case Movep_ppea:
			{
				const auto ioArea = field(Field_s) ? MemArea_Y : MemArea_X;
				const TWord ioAddress = 0xffffc0 + field(Field_pppppp);
				o << ordered(field(Field_W), ea(mmmrrr(), space(), true, true, false), io(ioArea, ioAddress));
				bitComment(_line.comment, ioArea, ioAddress);
				return true;
			}
			case Movep_Xqqea: case Movep_Yqqea:
			{
				const auto ioArea = inst == Movep_Xqqea ? MemArea_X : MemArea_Y;
				const TWord ioAddress = 0xffff80 + field(Field_qqqqqq);
				o << ordered(field(Field_W), ea(mmmrrr(), space(), true, true, false), io(ioArea, ioAddress));
				bitComment(_line.comment, ioArea, ioAddress);
				return true;
			}
			case Movep_Ppp:
			{
				const auto ioArea = field(Field_s) ? MemArea_Y : MemArea_X;
				const TWord ioAddress = 0xffffc0 + field(Field_pppppp);
				o << ordered(field(Field_W), ea(mmmrrr(), MemArea_P, true, true, false), io(ioArea, ioAddress));
				bitComment(_line.comment, ioArea, ioAddress);
				return true;
			}
			case Movep_Pqq:
				o << ordered(field(Field_W), ea(mmmrrr(), MemArea_P, true, true, false), io(space(), 0xffff80 + field(Field_qqqqqq)));
				return true;
			case Movep_Spp:
				o << ordered(field(Field_W), reg6(field(Field_dddddd)), io(field(Field_s) ? MemArea_Y : MemArea_X, 0xffffc0 + field(Field_pppppp)));
				return true;
			case Movep_SXqq: case Movep_SYqq:
				// In this encoding the six address bits are split into a single bit and a group of
				// five.
				o << ordered(field(Field_W), reg6(field(Field_dddddd)), io(inst == Movep_SXqq ? MemArea_X : MemArea_Y, 0xffff80 + field(Field_q, Field_qqqqq)));
				return true;

			case Plock: case Punlock: o << ea(mmmrrr(), MemArea_P, false, false, false); return true;
			case Plockr: case Punlockr: o << disp(opB); return true;

			case Tcc_S1D1: o << aluSource() << ',' << acc(field(Field_d)); return true;
			case Tcc_S1D1S2D2: o << aluSource() << ',' << acc(field(Field_d)) << ' ' << rN(field(Field_ttt)) << ',' << rN(field(Field_TTT)); return true;
			case Tcc_S2D2: o << rN(field(Field_ttt)) << ',' << rN(field(Field_TTT)); return true;

			case Vsl: o << acc(field(Field_S)) << ',' << field(Field_i) << ",l:" << ea(mmmrrr(), MemAreaL, false, true, false); return true;

			// An instruction without a case is not an error: the caller prints the word as data. A
			// new opcode row needs a case here to get its text.
			default:
				return false;
			}
		}

		// --- parallel moves ---

		// The move columns of a parallel move; false for the empty move, which has no text of its own
		bool formatMove(Line& _line) const
		{
			auto& m1 = _line.move1;
			auto& m2 = _line.move2;
			// Set when the move loads a register from memory, clear when it stores; ordered()
			// turns this into operand order.
			const bool w = field(Field_W) != 0;

			switch (inst)
			{
			case Ifcc: case Ifcc_U:
				m1 << "if" << g_conditions[field(Field_CCCC)] << (inst == Ifcc_U ? ".u" : "");
				break;
			case Movei: m1 << imm("#", field(Field_iiiiiiii)) << ',' << reg5(field(Field_ddddd)); break;
			case Mover: m1 << reg5(field(Field_eeeee)) << ',' << reg5(field(Field_ddddd)); break;
			case Moveu: m1 << ea((field(Field_MM) << 3) | field(Field_RRR), MemArea_P, false, true, false); break;
			case Movex_ea: case Movey_ea:
				m1 << ordered(w, ea(mmmrrr(), inst == Movex_ea ? MemArea_X : MemArea_Y, true, true, false), reg6(field(Field_dd, Field_ddd)));
				break;
			case Movex_aa: case Movey_aa:
				m1 << ordered(w, absolute(inst == Movex_aa ? MemArea_X : MemArea_Y, field(Field_aaaaaa), false, true), reg6(field(Field_dd, Field_ddd)));
				break;
			case Movexr_ea:
				// Taken directly from bits 18 and 19 of the word; the companion register move
				// below uses bits 17 and 16.
				m1 << ordered(w, ea(mmmrrr(), MemArea_X, true, true, false), g_xMoveRegisters[(opA >> 18) & 3]);
				m2 << acc(bit(17)) << ',' << (bit(16) ? "y1" : "y0");
				break;
			case Movexr_A:
				// One bit selects the accumulator for both halves: it is stored to memory and then
				// appears as the target of the x0 move in the second column.
				m1 << acc(bit(16)) << ',' << ea(mmmrrr(), MemArea_X, true, true, false);
				m2 << "x0," << acc(bit(16));
				break;
			case Moveyr_ea:
				m1 << acc(bit(19)) << ',' << (bit(18) ? "x1" : "x0");
				m2 << ordered(w, ea(mmmrrr(), MemArea_Y, true, true, false), g_yMoveRegisters[field(Field_ff)]);
				break;
			case Moveyr_A:
				m1 << "y0," << acc(bit(16));
				m2 << acc(bit(16)) << ',' << ea(mmmrrr(), MemArea_Y, true, true, false);
				break;
			case Movel_ea:
				m1 << ordered(w, "l:" + ea(mmmrrr(), MemAreaL, false, true, false), g_longRegisters[field(Field_L, Field_LL)]);
				break;
			case Movel_aa:
				m1 << ordered(w, "l:" + shortAddress(MemAreaL, field(Field_aaaaaa)), g_longRegisters[field(Field_L, Field_LL)]);
				break;
			case Movexy:
			{
				const auto rrr = field(Field_RRR);
				// The two address registers always come from opposite halves of r0 to r7, so two
				// bits are enough for the second. With rrr 2 and rr 1 the Y side uses r5; with rrr
				// 6 and rr 1 it uses r1.
				const auto yReg = (field(Field_rr) + (rrr < 4 ? 4 : 0)) & 7;
				m1 << ordered(w, "x:" + xyea(field(Field_MM), rrr), g_xMoveRegisters[field(Field_ee)]);
				// The Y half has its own direction bit, so one half can load while the other
				// stores.
				m2 << ordered(field(Field_w) != 0, "y:" + xyea(field(Field_mm), yReg), g_yMoveRegisters[field(Field_ff)]);
				break;
			}
			default:
				return false;
			}
			return true;
		}

		// The ALU operands of a parallel word; false when the byte names no operation
		static bool formatAlu(std::ostream& _o, const Instruction _aluInst, const TWord _opA)
		{
			const TWord b = _opA & 0xff;
			const TWord dst = (b >> 3) & 1;

			if (b >= 0x80)
			{
				// In the multiply half of the byte range, bit 2 negates the product, bits 4 to 6
				// select the factors and bit 3 the destination. 0xd6 gives "-y0,x0,a".
				_o << ((b & 4) ? "-" : "") << g_multiplyPairs[(b >> 4) & 7] << ',' << acc(dst);
				return true;
			}
			// Below 0x80 this leaves the bytes 0x00 and 0x08, which have no operand text.
			if ((b & 7) == 0 && ((b >> 4) & 7) == 0)
				return false;

			switch (_aluInst)
			{
			// These work on the destination alone, so the source bits of the byte are not printed.
			case Abs: case Asl_D: case Asr_D: case Clr: case Lsl_D: case Lsr_D: case Neg: case Not: case Rnd: case Rol: case Ror: case Tst:
				_o << acc(dst);
				break;
			case Max: case Maxm:
				_o << "a,b";
				break;
			default:
			{
				const TWord jjj = (b >> 4) & 7;
				// Sources 0 and 1 are the accumulator opposite to the destination: 0x10 gives
				// "b,a". The others name fixed registers: 0x48 gives "x0,b".
				const char* src = jjj <= 1 ? (dst ? "a" : "b") : (jjj == 2 ? "x" : (jjj == 3 ? "y" : g_immediateMultiplySources[jjj - 4]));
				_o << src << ',' << acc(dst);
				break;
			}
			}
			return true;
		}
	};

	void Disassembler::Line::swap(Line& _other) noexcept
	{
		// Every field has to be listed here. disassembleToLine() hands over its result through
		// this function, so a field left out would keep the caller's old value.
		std::swap(mnemonic, _other.mnemonic);
		operands.swap(_other.operands);
		move1.swap(_other.move1);
		move2.swap(_other.move2);
		comment.swap(_other.comment);
		std::swap(instruction, _other.instruction);
		std::swap(moveInstruction, _other.moveInstruction);
		std::swap(pc, _other.pc);
		std::swap(wordCount, _other.wordCount);
		std::swap(opA, _other.opA);
		std::swap(opB, _other.opB);
	}

	Disassembler::Disassembler(const Opcodes& _opcodes) : m_opcodes(_opcodes)
	{
	}

	uint32_t Disassembler::disassemble(std::string& _dst, const TWord _opA, const TWord _opB, const TWord _pc)
	{
		// The returned count is 0 for a word printed as "dc". A caller that walks through memory
		// must then advance by itself, or it stays on the same address.
		Line line;
		const auto count = disassembleToLine(line, _opA, _opB, _pc);
		_dst = formatLine(line);
		return count;
	}

	namespace
	{
		uint32_t wordsOf(const Instruction _inst, const uint32_t _extensionWordsUsed)
		{
			const auto ext = g_opcodes[_inst].m_extensionWordType;
			if (ext == ExtImmediateOptional || ext == ExtAbsoluteAddress || ext == ExtRelativeAddress)
				return 2;
			// For the other rows the length depends on the operand: ea() counts nothing for
			// "(r0)+", giving 1, and one word for an absolute address, giving 2.
			return 1 + _extensionWordsUsed;
		}

		void makeDc(Disassembler::Line& _line)
		{
			// Starts from a fresh Line so that mnemonic, operands or moves already written before
			// decoding failed do not show up in the result. Only the address and the two raw words
			// are carried over.
			Disassembler::Line dc;
			dc.pc = _line.pc;
			dc.opA = _line.opA;
			dc.opB = _line.opB;
			dc.mnemonic = "dc";
			dc.operands << '$' << hex6(_line.opA & 0xffffff);
			dc.wordCount = 0;
			_line.swap(dc);
		}
	}

	uint32_t Disassembler::disassembleToLine(Line& _line, const TWord _opA, const TWord _opB, const TWord _pc)
	{
		// Both must be set before a Formatter is used, because it reads the pc and counts
		// extension words through this object.
		m_extensionWordsUsed = 0;
		m_pc = _pc;

		// The result is built in a local Line, so text left in the caller's object from an earlier
		// call can't mix with the new one.
		Line line;
		line.pc = _pc;
		line.opA = _opA;
		line.opB = _opB;

		// Common exit of all paths: a count of 0 means the word could not be decoded and replaces
		// the line with a "dc".
		const auto finish = [&](const uint32_t _count)
		{
			if (_count)
				line.wordCount = _count;
			else
				makeDc(line);
			_line.swap(line);
			return _line.wordCount;
		};

		// Handled before the parallel test, so the opcode lookups below never see the word zero.
		if (_opA == 0)
		{
			line.mnemonic = mnemonic(Nop);
			line.instruction = Nop;
			return finish(1);
		}

		if (!isParallelWord(_opA))
		{
			const auto* oi = m_opcodes.findNonParallelOpcodeInfo(_opA);
			if (!oi)
				return finish(0);
			const Formatter f{*this, oi->m_instruction, _opA, _opB};
			line.mnemonic = mnemonic(oi->m_instruction);
			line.instruction = oi->m_instruction;
			if (!f.formatNonParallel(line))
				return finish(0);
			return finish(wordsOf(oi->m_instruction, m_extensionWordsUsed));
		}

		// A parallel word holds a move in its upper part and an ALU operation in the low byte. The
		// move is looked up first because both cases below need it.
		const auto* move = m_opcodes.findParallelMoveOpcodeInfo(_opA);
		if (!move)
			return finish(0);

		if (_opA & 0xff)
		{
			const auto* alu = m_opcodes.findParallelAluOpcodeInfo(_opA);
			if (!alu)
				return finish(0);

			line.mnemonic = mnemonic(alu->m_instruction);
			line.instruction = alu->m_instruction;
			// Formatted by a static function, since the ALU byte never uses an extension word.
			const uint32_t aluCount = Formatter::formatAlu(line.operands, alu->m_instruction, _opA) ? 1 : 0;

			// Without a move the ALU operation must stand alone, so a byte such as 0x08 that names
			// none ends as "dc".
			if (move->m_instruction == Move_Nop)
				return finish(aluCount);

			line.moveInstruction = move->m_instruction;
			const Formatter f{*this, move->m_instruction, _opA, _opB};
			// The conditional operator runs formatMove() before m_extensionWordsUsed is read;
			// passing both as arguments of one call would lose that order.
			const auto moveCount = f.formatMove(line) ? wordsOf(move->m_instruction, m_extensionWordsUsed) : 0;
			// The two halves share one opcode word, so the lengths are not added. An ALU operation
			// with a move that has an absolute address gives max(1, 2) = 2.
			return finish(std::max(aluCount, moveCount));
		}

		// A condition with no ALU operation has nothing to apply to, and its mnemonic is empty.
		if (move->m_instruction == Ifcc || move->m_instruction == Ifcc_U)
			return finish(0);

		line.mnemonic = mnemonic(move->m_instruction);
		// A move on its own is reported as the main instruction; moveInstruction is set only next
		// to an ALU operation.
		line.instruction = move->m_instruction;
		const Formatter f{*this, move->m_instruction, _opA, _opB};
		if (!f.formatMove(line))
			return finish(0);
		return finish(wordsOf(move->m_instruction, m_extensionWordsUsed));
	}

	std::string Disassembler::formatLine(const Line& _line)
	{
		// The two spaces remain even if no column follows, so "rts" comes out with trailing
		// blanks.
		std::string text = _line.mnemonic + "  ";
		const auto column = [&](const std::string& _s, const size_t _width)
		{
			if (_s.empty())
				return;
			// Written before padding so that at least one blank separates the columns when the
			// text is already past the target width. "add" reaches 6 characters and is filled up
			// to 8; a mnemonic of 10 makes the operands start at 13.
			text += ' ';
			if (text.size() < _width)
				text.append(_width - text.size(), ' ');
			text += _s;
		};
		const auto ops = _line.operands.str();
		column(ops, 8);
		// A pure move has no operands, so its columns shift left to 8 and 24 in place of 24 and
		// 40. The comment column of the Line is not part of this text.
		column(_line.move1.str(), ops.empty() ? 8 : 24);
		column(_line.move2.str(), ops.empty() ? 24 : 40);
		return text;
	}

	std::string Disassembler::programTarget(const TWord _address) const
	{
		std::string name;
		if (getSymbol(SymbolArea_P, _address, name))
			return name;
		// Unnamed targets below 0x100 are labelled as interrupt entries: 0x10 becomes "int_000010"
		// and 0x200 becomes "func_000200".
		return (_address < 0x100 ? "int_" : "func_") + hex6(_address);
	}

	TWord getBranchTarget(const Instruction _inst, const TWord _opA, const TWord _opB, const TWord _pc)
	{
		// The tests run from the extension word to the opcode fields, and the first match wins.
		// BranchTargetNone means the instruction is no branch or has no target field,
		// BranchTargetRegister that the target depends on an address register at run time.
		const auto* oi = getOpcodeInfo(_inst);
		if (!oi || !oi->hasProperty(PropBranch))
			return BranchTargetNone;
		if (oi->m_extensionWordType & ExtAbsoluteAddress)
			return _opB;
		if (oi->m_extensionWordType & ExtRelativeAddress)
			return _pc + static_cast<TWord>(signExtend(_opB, 24));
		// The same 9-bit displacement that relShort() prints: at pc 0x200 a field of 0x1fe is -2
		// and the target is 0x1fe.
		if (hasField(_inst, Field_aaaa) && hasField(_inst, Field_aaaaa))
			return _pc + static_cast<TWord>(signExtend(getFieldValue(_inst, Field_aaaa, Field_aaaaa, _opA), 9));
		if (hasField(_inst, Field_aaaaaaaaaaaa))
			return getFieldValue(_inst, Field_aaaaaaaaaaaa, _opA);
		// Must come before the test for RRR alone, because these encodings have that field too and
		// an absolute address would be reported as a register target.
		if (hasField(_inst, Field_MMM) && hasField(_inst, Field_RRR))
		{
			const auto mmmrrr = (getFieldValue(_inst, Field_MMM, _opA) << 3) | getFieldValue(_inst, Field_RRR, _opA);
			return (mmmrrr == 0x30 || mmmrrr == 0x34) ? _opB : BranchTargetRegister;
		}
		if (hasField(_inst, Field_RRR))
			return BranchTargetRegister;
		return BranchTargetNone;
	}
}
