#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pluginLib
{
	// The display texts of a parameter's values, indexed by value, and the order in which a
	// choice shows them.
	struct ValueList
	{
		using TextToValue = std::pair<std::string, uint32_t>;

		std::vector<std::string> texts;
		// Sorted by text, a repeated text keeps its lowest value. A sorted vector rather than a
		// node map: every description carries a copy, and a copy is then one allocation.
		std::vector<TextToValue> textToValueMap;
		std::vector<uint32_t> order;

		// builds textToValueMap from the texts
		void buildTextToValueMap();

		// 0 when the text is not in the list
		uint32_t textToValue(const std::string& _text) const;
		// the last text for a value past the end, an empty text for a list without texts
		const std::string& valueToText(uint32_t _value) const;
		// -2147483648 for a position out of range
		int32_t orderToValue(uint32_t _position) const;
		// an empty text for a position out of range
		const std::string& orderToText(uint32_t _position) const;
	};
}
