#include "plugin/parameterDescriptions.h"

// Kept apart: the time macros make this one file differ on every build.
namespace pluginLib
{
	std::string getBuildDate()
	{
		// __TIME__ is "hh:mm:ss"; the seconds tell nothing
		return std::string(__DATE__) + " " + std::string(__TIME__).substr(0, 5);
	}
}
