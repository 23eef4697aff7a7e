/*
 * Keeps a process-wide registry of open symbol maps and appends one text line per piece of code to
 * them. A lookup by path either returns the live map or opens the file, and add() then formats a
 * line and writes it out. The registry mutex guards the three function-local statics, while each
 * map has its own mutex for its file.
 */
#include "dsp/jit/jitPerfMap.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

namespace dsp56k
{
	namespace
	{
		std::mutex g_registryMutex;

		std::string& pathOverride()
		{
			static std::string s_path;
			return s_path;
		}

		// Weak references let the file close with its last user; the expired entry stays until the
		// next open() of that path replaces it.
		std::map<std::string, std::weak_ptr<JitPerfMap>>& openMaps()
		{
			static std::map<std::string, std::weak_ptr<JitPerfMap>> s_maps;
			return s_maps;
		}

		// Outlives the maps themselves, so a path that is closed and opened again is appended to,
		// not emptied a second time.
		std::set<std::string>& emptiedPaths()
		{
			static std::set<std::string> s_paths;
			return s_paths;
		}
	}

	JitPerfMap::JitPerfMap(std::string _path, FILE* _file) : m_path(std::move(_path)), m_file(_file)
	{
	}

	JitPerfMap::~JitPerfMap()
	{
		if (m_file)
			std::fclose(m_file);
	}

	std::string JitPerfMap::defaultPath(const int _pid)
	{
		return "/tmp/perf-" + std::to_string(_pid) + ".map";
	}

	std::string JitPerfMap::requestedPath()
	{
		const char* value = std::getenv(EnvironmentVariable);
		if (!value || !*value || std::string(value) == "0")
			return {};

		std::lock_guard lock(g_registryMutex);
		return pathOverride().empty() ? defaultPath(currentProcessId()) : pathOverride();
	}

	void JitPerfMap::setPathOverride(const std::string& _path)
	{
		std::lock_guard lock(g_registryMutex);
		pathOverride() = _path;
	}

	std::shared_ptr<JitPerfMap> JitPerfMap::open(const std::string& _path)
	{
		std::lock_guard lock(g_registryMutex);

		auto& maps = openMaps();
		if (auto it = maps.find(_path); it != maps.end())
		{
			if (auto existing = it->second.lock())
				return existing;
		}

		const bool truncate = emptiedPaths().insert(_path).second;
		std::string error;
		FILE* file = openFile(_path, truncate, error);
		if (!file)
		{
			// A failed first open does not count, so the next attempt still empties the file.
			if (truncate)
				emptiedPaths().erase(_path);
			throw std::runtime_error("perf map " + _path + ": " + error);
		}

		// The constructor is private, which rules out std::make_shared.
		std::shared_ptr<JitPerfMap> map(new JitPerfMap(_path, file));
		maps[_path] = map;
		return map;
	}

	std::string JitPerfMap::formatLine(const uint64_t _start, const uint64_t _size, const std::string& _name)
	{
		// Two 64-bit values take at most 16 digits each, so with two spaces and the terminator 35
		// characters suffice.
		char numbers[48];
		std::snprintf(numbers, sizeof(numbers), "%" PRIx64 " %" PRIx64 " ", _start, _size);

		std::string line = numbers;
		line += _name;
		std::replace_if(line.begin(), line.end(), [](const char _c) { return _c == '\n' || _c == '\r'; }, ' ');
		line += '\n';
		return line;
	}

	void JitPerfMap::add(const uint64_t _start, const uint64_t _size, const std::string& _name)
	{
		const std::string line = formatLine(_start, _size, _name);

		std::lock_guard lock(m_mutex);
		std::fwrite(line.data(), 1, line.size(), m_file);
		std::fflush(m_file);
	}
}
