#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace dsp56k::test
{
	// A table row's text as a test name: letters and digits kept, everything else '_', the row
	// index appended so that names stay unique
	inline std::string testCaseName(const std::string& _text, const size_t _index)
	{
		std::string n;
		for(const char c : _text)
			n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
		return n + "_" + std::to_string(_index);
	}
}
