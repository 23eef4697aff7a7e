/*
 * Bounds what a skin can bring in: file names, nesting depth, image dimensions and numbers. The
 * functions share no state and report through their return value. Numbers outside a range are
 * pulled to its ends, while names, depth and image sizes give the caller a result to refuse by.
 */
#include "skinInput.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace genericUI::skinInput
{
	bool isPlainFileName(const std::string& _name)
	{
		if (_name.empty() || _name == "." || _name == "..")
			return false;
		// The length 3 keeps the NUL in the search set, which a plain literal would end at.
		return _name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
	}

	size_t jsonNestingDepth(const char* _data, const size_t _size, const size_t _limit)
	{
		size_t depth = 0;
		size_t deepest = 0;
		char quote = 0;

		for (size_t i = 0; i < _size; ++i)
		{
			const char c = _data[i];

			if (quote)
			{
				// Skips the escaped character, so \" does not close the string.
				if (c == '\\')
					++i;
				else if (c == quote)
					quote = 0;
				continue;
			}

			switch (c)
			{
			case '"':
			case '\'':
				quote = c;
				break;
			case '[':
			case '{':
				deepest = std::max(deepest, ++depth);
				if (deepest > _limit)
					return deepest;
				break;
			case ']':
			case '}':
				// A stray closing bracket stays at 0 instead of wrapping the unsigned depth.
				if (depth)
					--depth;
				break;
			default:
				break;
			}
		}
		return deepest;
	}

	namespace
	{
		uint32_t readBigEndian32(const char* _p)
		{
			// Through uint8_t, as a signed char from 0x80 up would be sign-extended into the
			// higher bytes.
			const auto* p = reinterpret_cast<const uint8_t*>(_p);
			return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
		}
	}

	bool isImageSizeAcceptable(const char* _data, const size_t _size)
	{
		static constexpr std::array<uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

		// signature, IHDR length and type, then width and height
		if (_size < 24 || std::memcmp(_data, signature.data(), signature.size()) != 0)
			return true;

		const uint32_t width = readBigEndian32(_data + 16);
		const uint32_t height = readBigEndian32(_data + 20);

		if (width > g_maxImageSide || height > g_maxImageSide)
			return false;
		// 8192 x 4096 is exactly the limit and passes; 8192 x 8192 has allowed sides but fails
		// here.
		return uint64_t(width) * height <= g_maxImagePixels;
	}

	int parseInt(const std::string& _text)
	{
		const long long v = std::strtoll(_text.c_str(), nullptr, 10);
		return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
	}

	float parseFloat(const std::string& _text)
	{
		const double v = std::strtod(_text.c_str(), nullptr);
		// A finite value beyond the float range has no float: keep it finite
		if (std::isfinite(v))
			return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
		return static_cast<float>(v);
	}

	int saturatingAdd(const int _a, const int _b)
	{
		const long long sum = static_cast<long long>(_a) + _b;
		return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
	}

	int clampGeometry(const int _v)
	{
		return std::clamp(_v, -g_maxGeometry, g_maxGeometry);
	}
}
