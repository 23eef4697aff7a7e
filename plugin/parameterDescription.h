#pragma once

#include "plugin/types.h"
#include "plugin/valueList.h"

#include <cstdint>
#include <limits>
#include <memory>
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
		// The texts of the values, never null. Shared, not copied: descriptions are copied into every
		// parameter of every part, and the list never changes after loading.
		std::shared_ptr<const ValueList> valueList = emptyValueList();
		bool isPublic = false;
		bool isDiscrete = false;
		bool isBool = false;
		bool isBipolar = false;
		int32_t step = 0;
		std::string toText;
		std::string softKnobTargetSelect;
		std::string softKnobTargetList;

		static const std::shared_ptr<const ValueList>& emptyValueList()
		{
			static const auto empty = std::make_shared<const ValueList>();
			return empty;
		}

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
