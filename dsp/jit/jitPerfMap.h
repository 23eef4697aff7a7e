#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace dsp56k
{
	// perf's JIT map: one line "START SIZE name" (hexadecimal start and size) per piece of generated
	// code, in the file perf reads when it resolves addresses of the process. Every JIT manager of
	// the process shares one open file per path.
	class JitPerfMap
	{
	public:
		// Set to anything but "" or "0", it makes every JIT manager write its blocks to the map
		static constexpr const char* EnvironmentVariable = "QV_PERF_MAP";

		~JitPerfMap();

		JitPerfMap(const JitPerfMap&) = delete;
		JitPerfMap& operator=(const JitPerfMap&) = delete;

		// The file perf looks for: "/tmp/perf-<pid>.map" (perf does not look anywhere else)
		static std::string defaultPath(int _pid);

		// The map this process is asked to write: empty when the environment variable does not ask
		// for one, else the path override, else the default path of this process
		static std::string requestedPath();

		// Test seam: the path requestedPath() gives while the variable asks (empty: the default)
		static void setPathOverride(const std::string& _path);

		// The map at _path, shared with every other user of that path. The first open of a path in
		// this process empties the file, as a map left by an earlier process of the same id would
		// name wrong code; later opens append. Throws std::runtime_error when the file cannot be
		// opened or is not a regular file of this user.
		static std::shared_ptr<JitPerfMap> open(const std::string& _path);

		// One line for the code at [_start, _start + _size); line breaks in _name become spaces.
		// Written through at once, so that perf sees it even if the process ends abruptly.
		void add(uint64_t _start, uint64_t _size, const std::string& _name);

		static std::string formatLine(uint64_t _start, uint64_t _size, const std::string& _name);

		const std::string& getPath() const { return m_path; }

	private:
		JitPerfMap(std::string _path, FILE* _file);

		// Platform part: creates or opens the file for writing without following a link, refuses
		// anything but a regular file owned by this user; _truncate empties it
		static FILE* openFile(const std::string& _path, bool _truncate, std::string& _error);
		static int currentProcessId();

		const std::string m_path;
		FILE* m_file = nullptr;
		std::mutex m_mutex;
	};
}
