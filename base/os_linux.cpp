/*
 * Finds the module, home and documents folders on Linux and sets the floating-point mode of a
 * thread. Each folder lookup tries its sources in order and passes an empty string along when one
 * gives nothing. The results go through the shared path helpers, which add the trailing separator
 * that later concatenations rely on.
 */
#include "base/os.h"

#include "base/logging.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#include <xmmintrin.h>

namespace synthLib
{
	namespace
	{
		std::string executablePath()
		{
			char buf[PATH_MAX + 1];
			// readlink adds no terminator, so the returned length delimits the path.
			const auto len = readlink("/proc/self/exe", buf, PATH_MAX);
			if (len <= 0)
				return {};
			return std::string(buf, static_cast<size_t>(len));
		}

		// Looking up this function's own address yields the shared library it was linked into, not
		// the host program that loaded it.
		std::string modulePathOfThisCode()
		{
			Dl_info info{};
			if (dladdr(reinterpret_cast<void*>(&modulePathOfThisCode), &info) == 0)
			{
				const char* err = dlerror();
				LOG("dladdr failed, error = " << (err ? err : "unknown"));
				return {};
			}
			// the main program is reported by the name it was started with, which may be relative
			if (!info.dli_fname || !*info.dli_fname || info.dli_fname[0] != '/')
			{
				if (info.dli_fname && *info.dli_fname)
				{
					// With a null buffer realpath allocates the result, which must be released
					// with free.
					if (char* resolved = realpath(info.dli_fname, nullptr))
					{
						std::string path(resolved);
						std::free(resolved);
						return path;
					}
				}
				const auto exe = executablePath();
				if (exe.empty())
					LOG("Failed to resolve module path of " << (info.dli_fname ? info.dli_fname : ""));
				return exe;
			}
			return info.dli_fname;
		}

		std::string passwordDatabaseHome()
		{
			long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
			if (bufSize <= 0)
				bufSize = 16384;
			std::string buf(static_cast<size_t>(bufSize), '\0');
			passwd pw{};
			passwd* result = nullptr;
			// A return of 0 with a null result means that the user has no entry. The strings of pw
			// live in buf, so the folder is copied out before buf goes.
			if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result || !result->pw_dir)
				return {};
			return result->pw_dir;
		}

		std::string readTextFile(const std::string& _path)
		{
			std::ifstream f(_path);
			if (!f)
				return {};
			std::stringstream ss;
			ss << f.rdbuf();
			return ss.str();
		}
	}

	std::string getModulePath(const bool _stripPluginBundle)
	{
		const auto file = modulePathOfThisCode();
		if (file.empty())
			return {};
		return modulePathFromFileName(file, _stripPluginBundle);
	}

	std::string getHomeFolder()
	{
		const char* home = std::getenv("HOME");
		if (home && *home)
			return validatePath(home);
		auto pwHome = passwordDatabaseHome();
		if (!pwHome.empty())
			return validatePath(pwHome);
		return validatePath("/");
	}

	std::string getDocumentsFolder()
	{
		const auto home = getHomeFolder();

		const char* configHome = std::getenv("XDG_CONFIG_HOME");
		// A relative XDG_CONFIG_HOME is ignored; home already ends in a separator.
		const std::string configDir = configHome && configHome[0] == '/' ? validatePath(configHome) : home + ".config/";
		const auto docs = parseXdgDocumentsDir(readTextFile(configDir + "user-dirs.dirs"), home);
		if (!docs.empty())
			return validatePath(docs);
		return validatePath(home + "Documents");
	}

	uint32_t setFlushDenormalsToZero()
	{
		// MXCSR bit 15 flushes denormal results to zero, bit 6 treats denormal operands as zero
		constexpr uint32_t ftzDaz = 0x8040;
		// Or-ing keeps the rounding mode and exception masks.
		_mm_setcsr(_mm_getcsr() | ftzDaz);
		return _mm_getcsr();
	}
}
