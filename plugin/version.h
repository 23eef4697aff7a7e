#pragma once

#include <cstdint>

namespace pluginLib
{
	// The framework's version as the clipboard data and the editor's version label show it
	constexpr const char* g_frameworkVersionString = "1.3.21";
	constexpr uint32_t g_frameworkVersionNumber = 10321;

	const char* getFrameworkVersionString();
	uint32_t getFrameworkVersionNumber();
	// "Oct 29 2024" and "15:48"
	const char* getBuildDateString();
	const char* getBuildTimeString();
}
