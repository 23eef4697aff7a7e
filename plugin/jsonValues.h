#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace juce
{
	class var;
	class Identifier;
}

namespace pluginLib::json
{
	// Conversions of JSON values as the description file uses them. They follow juce::var's own
	// conversions but never overflow: a number too large for its type is limited, not undefined.

	// the text form of a value (a number's digits, a string itself)
	std::string toText(const juce::var& _value);
	// integers as they are; real numbers truncated toward zero and limited to 32 bits; texts read
	// as decimal numbers; true 1; anything else 0
	int32_t toInt(const juce::var& _value);
	bool toBool(const juce::var& _value);

	// leading blanks, an optional sign, then decimal digits up to the first other character;
	// 0 when there are none; limited to 64 bits
	int64_t parseDecimal(std::string_view _text);
	// the same with hexadecimal digits and an optional 0x prefix after the sign
	int64_t parseHex(std::string_view _text);

	// the property of an object; null for a missing key or a value that is no object
	const juce::var* find(const juce::var& _object, const juce::Identifier& _key);
}
