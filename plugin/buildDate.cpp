#include "plugin/parameterDescriptions.h"
#include "plugin/version.h"

// Kept apart: the time macros make this one file differ on every build.
namespace pluginLib
{
	namespace
	{
		// __TIME__ is "hh:mm:ss"; the seconds tell nothing
		constexpr char g_buildTime[] = {__TIME__[0], __TIME__[1], __TIME__[2], __TIME__[3], __TIME__[4], 0};
	}

	std::string getBuildDate()
	{
		return std::string(__DATE__) + " " + g_buildTime;
	}

	const char* getFrameworkVersionString() { return g_frameworkVersionString; }
	uint32_t getFrameworkVersionNumber() { return g_frameworkVersionNumber; }
	const char* getBuildDateString() { return __DATE__; }
	const char* getBuildTimeString() { return g_buildTime; }
}
