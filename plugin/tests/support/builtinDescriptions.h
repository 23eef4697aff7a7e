#pragma once

#include "plugin/parameterDescriptions.h"

#include <string>

namespace pluginLib::test
{
	// The text of resources/parameterDescriptions_TI.json, read once
	const std::string& builtinDescriptionsText();
	// The descriptions loaded from it, once
	const ParameterDescriptions& builtinDescriptions();
}
