/*
 * Builds the path of the user's firmware folder and registers it ahead of the module and working
 * folders, skipping any of those three that comes back empty.
 */
#include "device/romFolders.h"

#include "base/os.h"
#include "synth/dataFolders.h"

namespace virusLib
{
	namespace
	{
		constexpr char g_vendor[] = "Veltrane";
		constexpr char g_product[] = "QuorvelFX";
		constexpr char g_romSubfolder[] = "roms";
	}

	std::string getRomFolder()
	{
		return synthLib::validatePath(synthLib::getDocumentsFolder() + g_vendor + '/' + g_product + '/' + g_romSubfolder);
	}

	void addRomFolders()
	{
		synthLib::addDataFolder(getRomFolder());
		for (const auto& folder : {synthLib::getModulePath(true), synthLib::getModulePath(false), synthLib::getCurrentDirectory()})
		{
			if (!folder.empty())
				synthLib::addDataFolder(folder);
		}
	}
}
