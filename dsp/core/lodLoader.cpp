/*
 * Turns the text lines of an image into memory words and symbols. A line starting with an
 * underscore selects what follows: the area, word width and start address, or the symbol area.
 * Later lines are decoded according to that state, and the address advances with each word or
 * pair, so lines must arrive in file order. Malformed lines do not make a load fail.
 */
#include "dsp/core/lodLoader.h"

#include <cctype>
#include <cstdio>
#include <fstream>

#include "base/logging.h"
#include "dsp/core/memory.h"

namespace dsp56k
{
	namespace
	{
		const std::string g_recordData = "_DATA ";
		const std::string g_recordSymbol = "_SYMBOL ";

		constexpr size_t WordChars = 7;		// six digits and a separator
		constexpr size_t PairChars = 14;	// an X and a Y word

		// Six hexadecimal digits at _pos, read as three "%02x" pairs; a pair that does not convert keeps
		// the value of the pair before it. Characters past the end of the line do not exist.
		TWord readSixDigitWord(const std::string& _line, const size_t _pos)
		{
			TWord word = 0;
			unsigned int pair = 0;
			for (size_t i = 0; i < 3; ++i)
			{
				char buf[3] = {0, 0, 0};
				for (size_t c = 0; c < 2; ++c)
				{
					const size_t at = _pos + i * 2 + c;
					if (at >= _line.size())
						break;
					buf[c] = _line[at];
				}
				// An empty buffer does not convert, so a line that ends after "12" yields
				// 0x121212.
				unsigned int v;
				if (sscanf(buf, "%02x", &v) == 1)
					pair = v;
				word = (word << 8) + pair;
			}
			return word;
		}

		bool startsWith(const std::string& _line, const std::string& _prefix)
		{
			return _line.compare(0, _prefix.size(), _prefix) == 0;
		}

		// The value of a symbol: hexadecimal digits only, at least one, and it fits 32 bits
		bool parseSymbolValue(const std::string& _text, TWord& _value)
		{
			// Eight digits fill 32 bits, so the shift below cannot lose any.
			if (_text.empty() || _text.size() > 8)
				return false;
			TWord v = 0;
			for (const char c : _text)
			{
				if (!std::isxdigit(static_cast<unsigned char>(c)))
					return false;
				const TWord digit = std::isdigit(static_cast<unsigned char>(c)) ? TWord(c - '0') : TWord(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
				v = (v << 4) | digit;
			}
			_value = v;
			return true;
		}
	}

	bool LodLoader::load(const std::string& _filename, Memory& _memory)
	{
		std::ifstream file(_filename);
		if (!file.is_open())
		{
			LOG("Failed to open LOD file " << _filename);
			return false;
		}

		std::vector<std::string> lines;
		std::string line;
		while (std::getline(file, line))
		{
			// files written on Windows end their lines with CR LF
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			lines.push_back(std::move(line));
		}
		return load(lines, _memory);
	}

	bool LodLoader::load(const std::vector<std::string>& _lines, Memory& _memory)
	{
		// A section left open by an earlier load must not claim the first lines of this one.
		reset();
		for (const auto& line : _lines)
			parseLine(line, _memory);
		return true;
	}

	void LodLoader::reset()
	{
		m_area = AreaNone;
		m_address = 0;
		m_wordBits = 0;
		m_bytesPerWord = 0;
	}

	void LodLoader::parseLine(const std::string& _line, Memory& _memory)
	{
		if (!_line.empty() && _line[0] == '_')
			parseRecord(_line);
		else if (m_area != AreaNone && m_wordBits == 24)
			parseWords(_line, _memory);
		else if (m_area != AreaNone && m_wordBits == 48)
			parseWordPairs(_line, _memory);
		else if (m_area == AreaNone && m_symbolArea)
			parseSymbol(_line, _memory);
	}

	// For "_DATA P 000100" the letter is at index 6 and the address at index 8, so P words follow
	// from 0x100. Any other record closes the open data section, which is what lets the lines
	// after a symbol record reach parseSymbol.
	void LodLoader::parseRecord(const std::string& _line)
	{
		if (startsWith(_line, g_recordData))
		{
			const char letter = _line.size() > 6 ? _line[6] : 0;
			switch (letter)
			{
			// The width of 48 selects parseWordPairs, which names X and Y itself, so MemArea_X
			// here only marks the section as open.
			case 'L': m_area = MemArea_X; m_wordBits = 48; break;
			case 'P': m_area = MemArea_P; m_wordBits = 24; break;
			case 'X': m_area = MemArea_X; m_wordBits = 24; break;
			case 'Y': m_area = MemArea_Y; m_wordBits = 24; break;
			default: m_area = AreaNone; m_wordBits = 0; break;
			}
			m_bytesPerWord = m_wordBits / 8;
			m_address = readSixDigitWord(_line, 8);
		}
		else
		{
			reset();
		}

		if (startsWith(_line, g_recordSymbol))
			m_symbolArea = _line.size() > 8 ? _line[8] : 0;
	}

	void LodLoader::store(Memory& _memory, EMemArea _area, const TWord _address, const TWord _value)
	{
		// Redirect first, as the limit depends on the area: in the plain buffer an external X
		// address is checked against the size of P. Words beyond the limit are dropped.
		_memory.translateAddress(_area, _address);
		if (_address < _memory.size(_area))
			_memory.set(_area, _address, _value & 0xffffff);
	}

	void LodLoader::parseWords(const std::string& _line, Memory& _memory)
	{
		if (_line.size() < 6)
			return;
		// The last word may lack a separator, hence the added 1: eight words take 55 characters,
		// and 56 / 7 = 8.
		const size_t count = (_line.size() + 1) / WordChars;
		for (size_t i = 0; i < count; ++i)
		{
			store(_memory, static_cast<EMemArea>(m_area), m_address, readSixDigitWord(_line, i * WordChars));
			++m_address;
		}
	}

	void LodLoader::parseWordPairs(const std::string& _line, Memory& _memory)
	{
		if (_line.size() < 13)
			return;
		const size_t count = (_line.size() + 1) / PairChars;
		for (size_t i = 0; i < count; ++i)
		{
			store(_memory, MemArea_X, m_address, readSixDigitWord(_line, i * PairChars));
			// The Y word starts 7 characters after its X word and goes to the same address, which
			// therefore advances once per pair.
			store(_memory, MemArea_Y, m_address, readSixDigitWord(_line, i * PairChars + WordChars));
			++m_address;
		}
	}

	void LodLoader::parseSymbol(const std::string& _line, Memory& _memory) const
	{
		const auto firstSpace = _line.find(' ');
		if (firstSpace == std::string::npos)
			return;
		const auto lastSpace = _line.rfind(' ');

		// floating-point symbols have no address
		if (lastSpace > 0 && _line[lastSpace - 1] == 'F')
			return;

		// "LOOP I 000123" defines LOOP at 0x123: the name ends at the first space, the value
		// starts after the last.
		const std::string name = _line.substr(0, firstSpace);
		TWord value;
		if (name.empty() || !parseSymbolValue(_line.substr(lastSpace + 1), value))
		{
			LOG("Skipping LOD symbol line without name or hexadecimal value: " << _line);
			return;
		}
		_memory.setSymbol(m_symbolArea, value, name);
	}
}
