#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// File and OS helpers. Paths are UTF-8 narrow strings; folders come back with a trailing native
// separator; both '/' and '\' are taken as separators when a path is split.
namespace synthLib
{
	constexpr char g_nativeSeparator = '/';

	// The folder of the module that contains this code, with a trailing separator; empty on
	// failure. With _stripPluginBundle a module inside a plug-in bundle gives the bundle's folder.
	std::string getModulePath(bool _stripPluginBundle = true);
	// The bundle-stripping step on its own: cuts a path before the first bundle suffix
	// (".vst", ".vst3", ".clap", ".component", ".app") that is followed by a separator.
	std::string stripPluginBundle(const std::string& _path);
	// The folder part of a module's file name as getModulePath gives it.
	std::string modulePathFromFileName(const std::string& _moduleFile, bool _stripPluginBundle);

	std::string getCurrentDirectory();

	// Foreign separators become native ones and a separator is appended; empty stays empty.
	std::string validatePath(std::string _path);

	// True when a folder was created, false when it already existed; errors throw.
	bool createDirectory(const std::string& _dir);

	// Appends the full path of every entry; true when the list is not empty. Errors are logged.
	bool getDirectoryEntries(std::vector<std::string>& _files, const std::string& _folder);

	std::string extractFileNameFromPath(const std::string& _path);
	std::string getPath(const std::string& _path);
	std::string getExtension(const std::string& _name);
	std::string lowercase(const std::string& _src);
	bool hasExtension(const std::string& _filename, const std::string& _extension);

	// Errors other than a missing path throw a filesystem_error of the operation "status".
	bool isDirectory(const std::string& _path);

	FILE* openFile(const std::string& _name, const char* _mode);

	// 0 when the file cannot be opened or is not a regular file.
	size_t getFileSize(const std::string& _filename);
	bool readBinaryFile(std::vector<uint8_t>& _data, const std::string& _filename);
	bool writeBinaryFile(const std::string& _filename, const std::vector<uint8_t>& _data);
	bool writeBinaryFile(const std::string& _filename, const uint8_t* _data, size_t _size);

	// A size limit of 0 means no limit.
	bool findFilesInFolder(std::vector<std::string>& _files, const std::string& _folder, const std::string& _extension, size_t _minSize, size_t _maxSize);
	std::string findFile(const std::string& _folder, const std::string& _extension, size_t _minSize, size_t _maxSize);
	std::string findFileInModuleFolder(const std::string& _extension, size_t _minSize, size_t _maxSize);
	std::string findROM(size_t _minSize, size_t _maxSize);
	std::string findROM(size_t _expectedSize);

	std::string getHomeFolder();
	std::string getDocumentsFolder();

	// The documents folder as the XDG user-dirs file (its text given) names it, or empty.
	std::string parseXdgDocumentsDir(const std::string& _userDirsText, const std::string& _home);

	// Denormal results and operands flush to zero on the calling thread; returns the new control word.
	uint32_t setFlushDenormalsToZero();
}
