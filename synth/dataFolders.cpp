/*
 * Keeps one process-wide set of search folders and looks for files in it by extension and size.
 * Folders added before the first search replace the defaults, because findFiles fills in defaults
 * only while the set is empty.
 */
#include "synth/dataFolders.h"

#include "base/os.h"

#include <set>

namespace synthLib
{
	namespace
	{
		// A function-local static is built on first use, so folders can be added even during the
		// start-up of other static objects.
		std::set<std::string>& dataFolders()
		{
			static std::set<std::string> s_folders;
			return s_folders;
		}
	}

	void addDataFolder(const std::string& _folder)
	{
		dataFolders().insert(validatePath(_folder));
	}

	std::vector<std::string> getDataFolders()
	{
		return {dataFolders().begin(), dataFolders().end()};
	}

	std::vector<std::string> findFiles(const std::string& _extension, const size_t _minSize, const size_t _maxSize)
	{
		// Taken by reference, so the defaults inserted here remain for later searches.
		auto& folders = dataFolders();
		if (folders.empty())
		{
			folders.insert(getModulePath(true));
			folders.insert(getModulePath(false));
			folders.insert(validatePath(getCurrentDirectory()));
		}

		std::vector<std::string> files;
		for (const auto& folder : folders)
		{
			if (!folder.empty())
				findFilesInFolder(files, folder, _extension, _minSize, _maxSize);
		}
		return files;
	}

	std::vector<std::string> findFilesRecursive(const std::string& _folder, const std::string& _extension, const size_t _minSize, const size_t _maxSize)
	{
		if (_folder.empty())
			return findFiles(_extension, _minSize, _maxSize);
		std::vector<std::string> files;
		findFilesInFolder(files, _folder, _extension, _minSize, _maxSize);
		return files;
	}
}
