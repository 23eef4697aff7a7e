#pragma once

// The text normalisation under which a disassembled instruction and an a56 source line are compared:
// lower case; blanks collapsed; the markers '<' and '>' removed; hexadecimal numbers without leading
// zeros and decimal immediates in hexadecimal; "movec" and "movem" written as "move".

#include <cctype>
#include <cstdio>
#include <string>

namespace dsp56k::test
{
	inline std::string normalise(const std::string& _text)
	{
		// lower case, markers removed, blanks collapsed
		std::string s;
		for (const char c : _text)
		{
			if (c == '<' || c == '>')
				continue;
			const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			if (l == ' ' || l == '\t')
			{
				if (!s.empty() && s.back() != ' ')
					s += ' ';
				continue;
			}
			s += l;
		}
		while (!s.empty() && s.back() == ' ')
			s.pop_back();

		// numbers
		std::string out;
		for (size_t i = 0; i < s.size();)
		{
			const bool hexNumber = s[i] == '$';
			const bool decimalImmediate = s[i] == '#' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]));
			if (!hexNumber && !decimalImmediate)
			{
				out += s[i++];
				continue;
			}
			if (decimalImmediate)
				out += s[i];
			++i;
			size_t end = i;
			while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end])))
				++end;
			const auto digits = s.substr(i, end - i);
			const auto value = digits.empty() ? 0ul : std::stoul(digits, nullptr, hexNumber ? 16 : 10);
			char buf[16];
			snprintf(buf, sizeof(buf), "$%lx", value);
			out += buf;
			i = end;
		}

		for (const char* m : {"movec ", "movem "})
		{
			if (out.compare(0, 6, m) == 0)
				out = "move " + out.substr(6);
		}
		return out;
	}
}
