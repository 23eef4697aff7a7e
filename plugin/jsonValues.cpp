/*
 * Reads loosely typed JSON values as text, integers and booleans, and looks up object properties.
 * Texts go through one number parser shared by the decimal and hexadecimal forms, which works in
 * 64 bits and saturates; toInt then narrows its result to 32 bits.
 */
#include "plugin/jsonValues.h"

#include <juce_core/juce_core.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace pluginLib::json
{
	namespace
	{
		int digitValue(const char _c, const int _base)
		{
			int v = -1;
			if (_c >= '0' && _c <= '9')
				v = _c - '0';
			else if (_c >= 'a' && _c <= 'f')
				v = _c - 'a' + 10;
			else if (_c >= 'A' && _c <= 'F')
				v = _c - 'A' + 10;
			// Letters are valued whatever the base and rejected here: 'a' is 10, which base 10
			// turns into -1. A character that is no digit keeps its -1.
			return v < _base ? v : -1;
		}

		int64_t parseNumber(std::string_view _text, const int _base)
		{
			size_t i = 0;
			// The cast matters: std::isspace is undefined for negative char values, which UTF-8
			// bytes can be.
			while (i < _text.size() && std::isspace(static_cast<unsigned char>(_text[i])))
				++i;

			bool negative = false;
			if (i < _text.size() && (_text[i] == '-' || _text[i] == '+'))
				negative = _text[i++] == '-';

			// The prefix counts only with a hexadecimal digit behind it; "0x" alone reads as 0 and
			// stops at the x.
			const bool prefixed = i + 2 < _text.size() && _text[i] == '0' && (_text[i + 1] == 'x' || _text[i + 1] == 'X');
			if (_base == 16 && prefixed && digitValue(_text[i + 2], 16) >= 0)
				i += 2;

			constexpr auto limit = std::numeric_limits<int64_t>::max();
			int64_t value = 0;
			bool saturated = false;
			for (; i < _text.size(); ++i)
			{
				const auto d = digitValue(_text[i], _base);
				if (d < 0)
					break;
				// Tested before multiplying, because signed overflow is undefined. The flag is
				// kept apart from the value, since a later, smaller digit may fit again.
				if (value > (limit - d) / _base)
					saturated = true;
				else
					value = value * _base + d;
			}
			if (saturated)
				return negative ? std::numeric_limits<int64_t>::min() : limit;
			// The value never exceeds the positive limit, so negating it cannot overflow.
			return negative ? -value : value;
		}
	}

	std::string toText(const juce::var& _value)
	{
		return _value.toString().toStdString();
	}

	int32_t toInt(const juce::var& _value)
	{
		if (_value.isInt() || _value.isInt64() || _value.isBool())
			return static_cast<int32_t>(static_cast<juce::int64>(_value));	// wraps like juce::var, defined since C++20
		if (_value.isDouble())
		{
			const auto d = static_cast<double>(_value);
			// NaN would pass through the clamp unchanged, and converting it to an integer is
			// undefined.
			if (std::isnan(d))
				return 0;
			return static_cast<int32_t>(std::clamp<double>(std::trunc(d), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
		}
		if (_value.isString())
		{
			const auto v = parseDecimal(toText(_value));
			return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
		}
		return 0;
	}

	bool toBool(const juce::var& _value)
	{
		if (_value.isString())
		{
			const auto text = _value.toString().trim();
			// Any nonzero leading integer counts as true: "2" is true, but "0.5" is false because
			// parsing stops at the dot.
			return parseDecimal(text.toStdString()) != 0 || text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes");
		}
		return static_cast<bool>(_value);
	}

	int64_t parseDecimal(const std::string_view _text)
	{
		return parseNumber(_text, 10);
	}

	int64_t parseHex(const std::string_view _text)
	{
		return parseNumber(_text, 16);
	}

	const juce::var* find(const juce::var& _object, const juce::Identifier& _key)
	{
		auto* object = _object.getDynamicObject();
		// Points at the value held inside the object, so it must not be used after that property
		// is removed or the object is gone.
		return object ? object->getProperties().getVarPointer(_key) : nullptr;
	}
}
