#include "dsp/jit/jitPerfMap.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsp56k
{
	int JitPerfMap::currentProcessId()
	{
		return static_cast<int>(::getpid());
	}

	FILE* JitPerfMap::openFile(const std::string& _path, const bool _truncate, std::string& _error)
	{
		// The map lies in a folder every user can write to: another user's link or file planted
		// under the predictable name must not make this process overwrite something else
		const int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
		if (fd < 0)
		{
			_error = std::strerror(errno);
			return nullptr;
		}

		struct stat st{};
		if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
		{
			_error = "not a regular file of this user";
			::close(fd);
			return nullptr;
		}

		if (_truncate && ::ftruncate(fd, 0) != 0)
		{
			_error = std::strerror(errno);
			::close(fd);
			return nullptr;
		}

		FILE* file = ::fdopen(fd, "a");
		if (!file)
		{
			_error = std::strerror(errno);
			::close(fd);
		}
		return file;
	}
}
