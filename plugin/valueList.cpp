#include "plugin/valueList.h"

#include <limits>

namespace pluginLib
{
	namespace
	{
		const std::string g_empty;
	}

	uint32_t ValueList::textToValue(const std::string& _text) const
	{
		const auto it = textToValueMap.find(_text);
		return it == textToValueMap.end() ? 0 : it->second;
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
