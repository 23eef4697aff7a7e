#pragma once

#include "plugin/types.h"
#include "plugin/valueList.h"

#include <cstdint>
#include <limits>
#include <string>

namespace pluginLib
{
	// One parameter as the description file gives it. Its position among the loaded descriptions
	// is the parameter index used everywhere in the plug-in.
	struct Description
	{
		// stands for "the file gives no default"
		static constexpr int32_t NoDefaultValue = std::numeric_limits<int32_t>::max();

		uint8_t page = 0;
		uint8_t index = 0;
		uint32_t classFlags = 0;
		std::string name;
		std::string displayName;
		int32_t rangeMin = 0;
		int32_t rangeMax = 0;
		int32_t defaultValue = NoDefaultValue;
		ValueList valueList;	// a copy, so text conversion needs no lookup
		bool isPublic = false;
		bool isDiscrete = false;
		bool isBool = false;
		bool isBipolar = false;
		int32_t step = 0;
		std::string toText;
		std::string softKnobTargetSelect;
		std::string softKnobTargetList;

		bool hasClass(const ParameterClass _class) const
		{
			return (classFlags & static_cast<uint32_t>(_class)) != 0;
		}

		bool isSoftKnob() const
		{
			return !softKnobTargetSelect.empty() && !softKnobTargetList.empty();
		}
	};
}
