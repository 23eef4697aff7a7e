/*
 * Translates between a parameter's values, their texts and the positions at which a choice shows
 * them. The texts are the source: textToValueMap is derived from them and has to be rebuilt after
 * they change, because textToValue searches only that map. Positions go through order to a value
 * and from there to a text, and bad input yields a fallback instead of an exception.
 */
#include "plugin/valueList.h"

#include <algorithm>
#include <limits>

namespace pluginLib
{
	namespace
	{
		const std::string g_empty;
	}

	uint32_t ValueList::textToValue(const std::string& _text) const
	{
		// lower_bound gives the first entry not below the text, which may be a different text,
		// hence the equality test.
		const auto it = std::lower_bound(textToValueMap.begin(), textToValueMap.end(), _text, [](const TextToValue& _entry, const std::string& _t) { return _entry.first < _t; });
		return it != textToValueMap.end() && it->first == _text ? it->second : 0;
	}

	void ValueList::buildTextToValueMap()
	{
		textToValueMap.clear();
		textToValueMap.reserve(texts.size());
		for (uint32_t v = 0; v < texts.size(); ++v)
			textToValueMap.emplace_back(texts[v], v);
		// stable: among equal texts the lowest value stays first
		std::stable_sort(textToValueMap.begin(), textToValueMap.end(), [](const TextToValue& _a, const TextToValue& _b) { return _a.first < _b.first; });
		// Keeps the first entry of each run: "Off", "On", "Off" become "Off" with 0 and "On" with
		// 1.
		textToValueMap.erase(std::unique(textToValueMap.begin(), textToValueMap.end(), [](const TextToValue& _a, const TextToValue& _b) { return _a.first == _b.first; }), textToValueMap.end());
	}

	const std::string& ValueList::valueToText(const uint32_t _value) const
	{
		if (texts.empty())
			return g_empty;
		return _value < texts.size() ? texts[_value] : texts.back();
	}

	int32_t ValueList::orderToValue(const uint32_t _position) const
	{
		if (_position >= order.size())
			return std::numeric_limits<int32_t>::min();
		return static_cast<int32_t>(order[_position]);
	}

	const std::string& ValueList::orderToText(const uint32_t _position) const
	{
		if (_position >= order.size())
			return g_empty;
		return valueToText(order[_position]);
	}
}
