/*
 * Reads the description text from the path built in as QV_TI_DESCRIPTIONS_PATH and parses it,
 * keeping both results in function-local statics.
 */
#include "plugin/tests/support/builtinDescriptions.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pluginLib::test
{
	const std::string& builtinDescriptionsText()
	{
		static const std::string text = []
		{
			std::ifstream file(QV_TI_DESCRIPTIONS_PATH, std::ios::binary);
			// The throw leaves the static uninitialised, so the next call tries the file again.
			if (!file)
				throw std::runtime_error("cannot open " QV_TI_DESCRIPTIONS_PATH);
			std::stringstream ss;
			ss << file.rdbuf();
			return ss.str();
		}();
		return text;
	}

	const ParameterDescriptions& builtinDescriptions()
	{
		static const ParameterDescriptions descriptions(builtinDescriptionsText());
		return descriptions;
	}
}
