#pragma once

#include <string>

namespace baseLib
{
	// Shows a file or folder in the desktop's file browser. The path goes to the opener as one
	// argument, never through a shell, so a name like "$(cmd)" stays a name. Only an existing path
	// is shown; the opener runs detached and is reaped off the calling thread. Returns whether an
	// opener was started. _opener is the program looked up in PATH.
	bool revealInFileBrowser(const std::string& _path, const std::string& _opener = "xdg-open");
}
