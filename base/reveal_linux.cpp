#include "base/reveal.h"

#include "base/logging.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace baseLib
{
	bool revealInFileBrowser(const std::string& _path, const std::string& _opener)
	{
		struct stat st{};
		if (_path.empty() || ::stat(_path.c_str(), &st) != 0)
		{
			LOG("Not revealing " << _path << ": no such file or folder");
			return false;
		}

		std::string opener = _opener;
		std::string path = _path;
		// a leading '-' would read as an option of the opener
		if (path.front() == '-')
			path = "./" + path;
		std::vector<char*> argv{opener.data(), path.data(), nullptr};

		pid_t pid = 0;
		const auto err = ::posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv.data(), environ);
		if (err != 0)
		{
			LOG("Failed to start " << _opener << " for " << _path << ", error " << err);
			return false;
		}

		// xdg-open may wait for the browser; the message thread must not
		std::thread([pid]
		{
			int status = 0;
			while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
		}).detach();
		return true;
	}
}
