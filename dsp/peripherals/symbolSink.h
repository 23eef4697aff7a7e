#pragma once

#include "dsp/core/types.h"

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
}
