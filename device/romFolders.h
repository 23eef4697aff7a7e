#pragma once

#include <string>

namespace virusLib
{
	// The folder in the user's documents where the user puts the firmware files:
	// <documents>/Veltrane/QuorvelFX/roms/, with a trailing separator.
	std::string getRomFolder();

	// Registers the firmware search folders: the documents firmware folder, the module folder
	// (bundle stripped and as it is) and the working directory.
	void addRomFolders();
}
