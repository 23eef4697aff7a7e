/*
 * Keeps the names that stand for addresses, plain numbers and bits in disassembled text. Names
 * enter one at a time or in bulk from a Memory's symbol table, and land in one ordered map per
 * symbol area. Lookups read the same maps, either by symbol area or by a memory area code that is
 * translated first.
 */
#include "dsp/core/disassembler.h"

#include "dsp/core/memory.h"

namespace dsp56k
{
	namespace
	{
		bool symbolAreaFromLetter(const char _letter, SymbolArea& _area)
		{
			switch (_letter)
			{
			case 'X': case 'x': _area = SymbolArea_X; return true;
			case 'Y': case 'y': _area = SymbolArea_Y; return true;
			case 'P': case 'p': _area = SymbolArea_P; return true;
			case 'L': case 'l': _area = SymbolArea_L; return true;
			case 'N': case 'n': _area = SymbolArea_N; return true;
			default: return false;
			}
		}
	}

	bool Disassembler::addSymbol(const SymbolArea _area, const TWord _address, const std::string& _name)
	{
		if (_area >= SymbolArea_COUNT)
			return false;
		// emplace leaves an existing entry alone, so on a duplicate address the earlier import or
		// call wins.
		return m_symbols[_area].emplace(_address, _name).second;
	}

	bool Disassembler::addBitSymbol(const SymbolArea _area, const TWord _address, const TWord _mask, const std::string& _name)
	{
		if (_area >= SymbolArea_COUNT)
			return false;
		m_bitSymbols[_area][_address][_mask] = _name;
		return true;
	}

	bool Disassembler::addBitSymbol(const TWord _address, const TWord _bit, const std::string& _name)
	{
		// Shifting a 32-bit 1 by 32 or more is undefined, hence the bound.
		if (_bit >= 32)
			return false;
		return addBitSymbol(SymbolArea_X, _address, 1u << _bit, _name);
	}

	bool Disassembler::addSymbols(const Memory& _memory)
	{
		bool added = false;
		for (const auto& [letter, addresses] : _memory.getSymbols())
		{
			SymbolArea area;
			if (!symbolAreaFromLetter(letter, area))
				continue;
			for (const auto& [address, names] : addresses)
			{
				// An address with several names is ambiguous and stays unnamed. Importing the same
				// table twice returns false the second time, as nothing new goes in.
				if (names.size() == 1 && addSymbol(area, address, *names.begin()))
					added = true;
			}
		}
		return added;
	}

	bool Disassembler::getSymbol(const SymbolArea _area, const TWord _address, std::string& _name) const
	{
		if (_area >= SymbolArea_COUNT)
			return false;
		const auto& map = m_symbols[_area];
		const auto it = map.find(_address);
		if (it == map.end())
			return false;
		_name = it->second;
		return true;
	}

	bool Disassembler::getSymbolByAreaCode(const uint32_t _areaCode, const TWord _address, std::string& _name) const
	{
		switch (_areaCode)
		{
		case MemArea_P: return getSymbol(SymbolArea_P, _address, _name);
		case MemArea_X: return getSymbol(SymbolArea_X, _address, _name);
		case MemArea_Y: return getSymbol(SymbolArea_Y, _address, _name);
		case MemAreaL: return getSymbol(SymbolArea_L, _address, _name);
		default: return false;
		}
	}
}
