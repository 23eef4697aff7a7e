#pragma once

#include "dsp/core/types.h"

#include <span>
#include <string>

namespace dsp56k
{
	// Where the peripherals put the names of their registers, register bits and interrupt vectors.
	// The sets forward it to the DSP's disassembler; an address that already has a name keeps it.
	class ISymbolSink
	{
	public:
		enum Table : int
		{
			TableX = 0,
			TableY = 1,
			TableP = 2
		};

		virtual ~ISymbolSink() = default;
		virtual void addSymbol(int _table, TWord _address, const std::string& _name) = 0;
		virtual void addBitSymbol(int _table, TWord _address, TWord _mask, const std::string& _name) = 0;
	};

	struct SymbolName { TWord address; const char* name; };
	struct BitSymbolName { TWord mask; const char* name; };

	// Names registers, in the order given
	inline void addSymbols(ISymbolSink& _sink, const int _table, const std::span<const SymbolName> _names)
	{
		for (const auto& n : _names)
			_sink.addSymbol(_table, n.address, n.name);
	}

	// Names bits of the register at _address, in the order given
	inline void addBitSymbols(ISymbolSink& _sink, const int _table, const TWord _address, const std::span<const BitSymbolName> _names)
	{
		for (const auto& n : _names)
			_sink.addBitSymbol(_table, _address, n.mask, n.name);
	}
}
