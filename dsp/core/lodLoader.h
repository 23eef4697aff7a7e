#pragma once

#include <string>
#include <vector>

#include "dsp/core/types.h"

namespace dsp56k
{
	class Memory;

	// Reads a program image in the Motorola LOD text format: data records fill P, X, Y or paired X:Y
	// (L) memory, symbol records become names in the memory's symbol map.
	class LodLoader
	{
	public:
		// false when the file cannot be opened (the memory is then unchanged)
		bool load(const std::string& _filename, Memory& _memory);
		// the same parsing for lines already in memory, terminators removed
		bool load(const std::vector<std::string>& _lines, Memory& _memory);

	private:
		static constexpr uint32_t AreaNone = 3;

		void reset();
		void parseLine(const std::string& _line, Memory& _memory);
		void parseRecord(const std::string& _line);
		void parseWords(const std::string& _line, Memory& _memory);
		void parseWordPairs(const std::string& _line, Memory& _memory);
		void parseSymbol(const std::string& _line, Memory& _memory) const;
		static void store(Memory& _memory, EMemArea _area, TWord _address, TWord _value);

		uint32_t m_area = AreaNone;
		TWord m_address = 0;
		uint32_t m_wordBits = 0;
		uint32_t m_bytesPerWord = 0;
		char m_symbolArea = 0;		// kept across loads of one instance
	};
}
