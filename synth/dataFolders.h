#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The folders in which firmware and data files are looked for, in ascending byte order.
namespace synthLib
{
	void addDataFolder(const std::string& _folder);
	// The data folders; empty until one is added or the first search adds the defaults.
	std::vector<std::string> getDataFolders();

	// Matches in every data folder; with no folder added yet, the module folder (with and
	// without bundle stripping) and the current directory are added first. Limits of 0 mean none.
	std::vector<std::string> findFiles(const std::string& _extension, size_t _minSize, size_t _maxSize);
	// Matches in the given folder only (not its subfolders); an empty name means findFiles.
	std::vector<std::string> findFilesRecursive(const std::string& _folder, const std::string& _extension, size_t _minSize, size_t _maxSize);
}
