/*
 * Splits and normalises paths, reads and writes whole files, and searches folders, on top of stdio
 * and std::filesystem. A search runs in layers: a module folder becomes a directory listing, which
 * is filtered by extension, then by size, and the first match is returned. Measuring and reading
 * share one opener that accepts regular files only. Failed reads, writes and searches come back as
 * false, 0 or an empty string, whereas getCurrentDirectory, createDirectory and isDirectory can
 * throw.
 */
#include "base/os.h"

#include "base/logging.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace synthLib
{
	namespace
	{
		constexpr char g_foreignSeparator = '\\';

		size_t lastSeparator(const std::string& _path)
		{
			return _path.find_last_of("/\\");
		}

		// unique_ptr skips its deleter on null, so fclose never sees a null handle.
		struct FileCloser
		{
			void operator()(FILE* _f) const { std::fclose(_f); }
		};
		using FilePtr = std::unique_ptr<FILE, FileCloser>;

		// Opens for reading only what is a regular file. The check comes before a blocking open:
		// opening a FIFO for reading would wait for a writer for ever.
		FilePtr openRegularFileForReading(const std::string& _name)
		{
			// O_NONBLOCK lets the open of a FIFO return at once. The type is then checked on the
			// descriptor, so the file checked is the file read even if the name is replaced
			// meanwhile.
			const int fd = ::open(_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
			if (fd < 0)
				return {};
			struct stat st{};
			if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
			{
				::close(fd);
				return {};
			}
			// Non-blocking mode was needed only for the open; later reads are to block as usual.
			const int flags = fcntl(fd, F_GETFL);
			if (flags >= 0)
				fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
			// On success the stream owns the descriptor and fclose releases it; on failure it
			// still has to be closed here.
			FILE* f = fdopen(fd, "rb");
			if (!f)
				::close(fd);
			return FilePtr(f);
		}

		// Size of an open regular file; false for anything else, such as a folder, which the
		// system lets fopen open.
		bool regularFileSize(FILE* _f, size_t& _size)
		{
			struct stat st{};
			if (fstat(fileno(_f), &st) != 0 || !S_ISREG(st.st_mode))
				return false;
			// The offset at the end is the size; the final seek back lets readBinaryFile read from
			// the first byte through the same handle.
			if (std::fseek(_f, 0, SEEK_END) != 0)
				return false;
			const auto end = std::ftell(_f);
			if (end < 0)
				return false;
			_size = static_cast<size_t>(end);
			return std::fseek(_f, 0, SEEK_SET) == 0;
		}

		// Both limits are inclusive: with 0 and 100, a size of 100 passes and 101 does not.
		bool sizeInRange(const size_t _size, const size_t _min, const size_t _max)
		{
			return (_min == 0 || _size >= _min) && (_max == 0 || _size <= _max);
		}

		// An empty folder name cannot be listed, so a failed getModulePath falls back to the
		// current directory.
		std::string orCurrentDirectory(const std::string& _path)
		{
			return _path.empty() ? getCurrentDirectory() : _path;
		}
	}

	// Example: in "/u/.vst3/Foo.vst3/Contents/Foo.so" the first ".vst3/" follows a separator and
	// is passed over, the second one cuts the path to "/u/.vst3/Foo". The bundle's own name stays,
	// without its suffix; modulePathFromFileName removes it.
	std::string stripPluginBundle(const std::string& _path)
	{
		static const std::array<const char*, 5> suffixes{".vst", ".vst3", ".clap", ".component", ".app"};
		static const std::array<char, 2> separators{'/', '\\'};

		std::string path = _path;
		for (const auto* suffix : suffixes)
		{
			for (const char sep : separators)
			{
				// The separator is part of the search text, so ".vst" does not match inside
				// ".vst3/".
				const auto needle = std::string(suffix) + sep;
				// a folder named only by the suffix (such as ~/.vst3/) is not a bundle: look further
				auto pos = path.find(needle);
				while (pos != std::string::npos && pos > 0 && path[pos - 1] == sep)
					pos = path.find(needle, pos + 1);
				if (pos != std::string::npos)
					path = path.substr(0, pos);
			}
		}
		return path;
	}

	// "/p/Foo.vst3/Contents/Foo.so" gives "/p/" with stripping and "/p/Foo.vst3/Contents/"
	// without.
	std::string modulePathFromFileName(const std::string& _moduleFile, const bool _stripPluginBundle)
	{
		auto path = _stripPluginBundle ? stripPluginBundle(_moduleFile) : _moduleFile;
		const auto pos = lastSeparator(path);
		if (pos != std::string::npos)
			path = path.substr(0, pos + 1);
		return validatePath(path);
	}

	std::string getCurrentDirectory()
	{
		return std::filesystem::current_path().string();
	}

	// Example: "a\b" becomes "a/b/". Empty input must stay empty because callers read it as
	// failure, and a lone separator would name the root.
	std::string validatePath(std::string _path)
	{
		if (_path.empty())
			return _path;
		std::replace(_path.begin(), _path.end(), g_foreignSeparator, g_nativeSeparator);
		if (_path.back() != g_nativeSeparator)
			_path += g_nativeSeparator;
		return _path;
	}

	// Missing parent folders are created as well.
	bool createDirectory(const std::string& _dir)
	{
		return std::filesystem::create_directories(_dir);
	}

	bool getDirectoryEntries(std::vector<std::string>& _files, const std::string& _folder)
	{
		try
		{
			// Both the opening of the folder and each step to the next entry can throw; entries
			// appended before the error stay in the list.
			for (const auto& entry : std::filesystem::directory_iterator(_folder))
				_files.push_back(entry.path().string());
		}
		catch (const std::filesystem::filesystem_error& e)
		{
			LOG(e.what());
		}
		catch (const std::exception& e)
		{
			LOG(e.what());
		}
		return !_files.empty();
	}

	std::string extractFileNameFromPath(const std::string& _path)
	{
		const auto pos = lastSeparator(_path);
		return pos == std::string::npos ? _path : _path.substr(pos + 1);
	}

	// The separator is dropped: "/a/b" gives "/a". A name without a separator comes back whole,
	// not empty.
	std::string getPath(const std::string& _path)
	{
		const auto pos = lastSeparator(_path);
		return pos == std::string::npos ? _path : _path.substr(0, pos);
	}

	std::string getExtension(const std::string& _name)
	{
		const auto pos = _name.find_last_of('.');
		return pos == std::string::npos ? std::string() : _name.substr(pos);
	}

	std::string lowercase(const std::string& _src)
	{
		std::string s = _src;
		// tolower is undefined for negative values other than EOF, and bytes of UTF-8 sequences
		// are negative where char is signed.
		for (auto& c : s)
			c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
		return s;
	}

	// The extension is compared with its dot, ignoring case: ".bin" matches "x.BIN", "bin" matches
	// nothing. An empty one accepts every name.
	bool hasExtension(const std::string& _filename, const std::string& _extension)
	{
		if (_extension.empty())
			return true;
		return lowercase(getExtension(_filename)) == lowercase(_extension);
	}

	bool isDirectory(const std::string& _path)
	{
		std::error_code ec;
		const auto status = std::filesystem::status(_path, ec);
		// A missing path may also set the error code, so the type has to be tested before the code
		// or the missing path would throw.
		if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::unknown)
			return false;
		if (ec)
			throw std::filesystem::filesystem_error("status", _path, ec);
		return status.type() == std::filesystem::file_type::directory;
	}

	FILE* openFile(const std::string& _name, const char* _mode)
	{
		if (!_mode)
			return nullptr;
		return std::fopen(_name.c_str(), _mode);
	}

	size_t getFileSize(const std::string& _filename)
	{
		const FilePtr f = openRegularFileForReading(_filename);
		size_t size = 0;
		if (!f || !regularFileSize(f.get(), size))
			return 0;
		return size;
	}

	// _data is left alone when the file cannot be opened or measured, but after a short read it
	// already has the new size.
	bool readBinaryFile(std::vector<uint8_t>& _data, const std::string& _filename)
	{
		const FilePtr f = openRegularFileForReading(_filename);
		size_t size = 0;
		if (!f || !regularFileSize(f.get(), size))
			return false;
		_data.resize(size);
		if (size == 0)
			return true;
		return std::fread(_data.data(), 1, size, f.get()) == size;
	}

	bool writeBinaryFile(const std::string& _filename, const std::vector<uint8_t>& _data)
	{
		return writeBinaryFile(_filename, _data.data(), _data.size());
	}

	bool writeBinaryFile(const std::string& _filename, const uint8_t* _data, const size_t _size)
	{
		FILE* f = openFile(_filename, "wb");
		if (!f)
			return false;
		// An empty vector may hand over a null pointer, so nothing is passed to fwrite for size 0.
		const bool written = _size == 0 || std::fwrite(_data, 1, _size, f) == _size;
		// Buffered bytes may reach the disk only now, so a full disk can show up first in fclose.
		// It is called even after a failed write, to release the handle.
		const bool closed = std::fclose(f) == 0;
		return written && closed;
	}

	bool findFilesInFolder(std::vector<std::string>& _files, const std::string& _folder, const std::string& _extension, const size_t _minSize, const size_t _maxSize)
	{
		// A separate list keeps names already in _files out of the filter; matches are added
		// behind them.
		std::vector<std::string> entries;
		getDirectoryEntries(entries, _folder);
		for (auto& entry : entries)
		{
			if (!hasExtension(entry, _extension))
				continue;
			// without limits the files are not opened at all
			if ((_minSize || _maxSize) && !sizeInRange(getFileSize(entry), _minSize, _maxSize))
				continue;
			_files.push_back(std::move(entry));
		}
		return !_files.empty();
	}

	// Directory order is unspecified, so with several matches the caller cannot rely on which one
	// it gets.
	std::string findFile(const std::string& _folder, const std::string& _extension, const size_t _minSize, const size_t _maxSize)
	{
		std::vector<std::string> files;
		if (!findFilesInFolder(files, _folder, _extension, _minSize, _maxSize))
			return {};
		return files.front();
	}

	// The folder holding the bundle is searched first, then the one holding the module file
	// itself.
	std::string findFileInModuleFolder(const std::string& _extension, const size_t _minSize, const size_t _maxSize)
	{
		auto file = findFile(orCurrentDirectory(getModulePath(true)), _extension, _minSize, _maxSize);
		if (file.empty())
			file = findFile(orCurrentDirectory(getModulePath(false)), _extension, _minSize, _maxSize);
		return file;
	}

	std::string findROM(const size_t _minSize, const size_t _maxSize)
	{
		auto file = findFile(orCurrentDirectory(getModulePath(true)), ".bin", _minSize, _maxSize);
		if (file.empty())
			file = findFile(getModulePath(false), ".bin", _minSize, _maxSize);
		return file;
	}

	// Equal limits accept exactly one size; 0 switches both off and any ".bin" file matches.
	std::string findROM(const size_t _expectedSize)
	{
		return findROM(_expectedSize, _expectedSize);
	}

	std::string parseXdgDocumentsDir(const std::string& _userDirsText, const std::string& _home)
	{
		static const std::string key = "XDG_DOCUMENTS_DIR=";
		std::string result;
		size_t lineStart = 0;
		// The last line sets lineStart to size + 1, which ends the loop even without a final
		// newline.
		while (lineStart <= _userDirsText.size())
		{
			auto lineEnd = _userDirsText.find('\n', lineStart);
			if (lineEnd == std::string::npos)
				lineEnd = _userDirsText.size();
			std::string line = _userDirsText.substr(lineStart, lineEnd - lineStart);
			lineStart = lineEnd + 1;

			const auto first = line.find_first_not_of(" \t");
			if (first == std::string::npos || line[first] == '#' || line.compare(first, key.size(), key) != 0)
				continue;

			std::string value = line.substr(first + key.size());
			while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
				value.pop_back();
			// The length test comes first because a single quote character would otherwise count
			// as both the opening and the closing one.
			if (value.size() < 2 || value.front() != '"' || value.back() != '"')
				continue;
			value = value.substr(1, value.size() - 2);

			// the file format allows only "$HOME/..." or an absolute path
			static const std::string homeVar = "$HOME";
			// The character after the variable is checked so that "$HOMEX/a" is not expanded; it
			// then fails the absolute-path test and is skipped.
			if (value.compare(0, homeVar.size(), homeVar) == 0 && (value.size() == homeVar.size() || value[homeVar.size()] == '/'))
			{
				if (_home.empty())
					continue;
				// getHomeFolder ends in a separator, so "/home/u/" and "$HOME/Docs" would
				// otherwise give "/home/u//Docs". A home of "/" keeps its only character.
				std::string home = _home;
				while (home.size() > 1 && home.back() == '/')
					home.pop_back();
				value = home + value.substr(homeVar.size());
			}
			else if (value.empty() || value.front() != '/')
			{
				continue;
			}
			result = value;	// the last entry wins, as with shell assignments
		}
		return result;
	}
}
