/*
 * Scope guards for tests: a constructor creates a folder or changes state of the whole process,
 * and the destructor undoes it, so a test that returns early through a failed assertion still
 * cleans up.
 */
#include "device/tests/support/testFiles.h"

#include "base/logging.h"
#include "base/os.h"

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>
#include <unistd.h>

namespace virusLib::test
{
	namespace fs = std::filesystem;

	TempFolder::TempFolder()
	{
		// The process ID and this counter keep folders apart between parallel test processes and
		// within one process.
		static std::atomic<int> s_counter{0};
		const auto* info = testing::UnitTest::GetInstance()->current_test_info();
		const std::string name = info ? info->name() : "none";
		std::string clean;
		for (const char c : name)
			clean += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
		m_path = fs::temp_directory_path() / ("qvDevice" + std::to_string(getpid()) + "_" + std::to_string(s_counter++) + "_" + clean);
		fs::remove_all(m_path);
		fs::create_directories(m_path);
	}

	TempFolder::~TempFolder()
	{
		// With an error_code a failed removal is ignored; an exception leaving a destructor would
		// end the test program.
		std::error_code ec;
		fs::remove_all(m_path, ec);
	}

	std::string TempFolder::write(const std::string& _name, const std::vector<uint8_t>& _data) const
	{
		const auto name = file(_name);
		EXPECT_TRUE(synthLib::writeBinaryFile(name, _data)) << name;
		return name;
	}

	WorkingDirectory::WorkingDirectory(const fs::path& _dir) : m_old(fs::current_path())
	{
		fs::current_path(_dir);
	}

	WorkingDirectory::~WorkingDirectory()
	{
		std::error_code ec;
		fs::current_path(m_old, ec);
	}

	EnvironmentVariable::EnvironmentVariable(const char* _name, const char* _value) : m_name(_name)
	{
		const char* old = std::getenv(_name);
		m_had = old != nullptr;
		// Copied at once, because setenv may invalidate the pointer from getenv. m_had tells an
		// unset variable from an empty one.
		if (old)
			m_old = old;
		if (_value)
			setenv(_name, _value, 1);
		else
			unsetenv(_name);
	}

	EnvironmentVariable::~EnvironmentVariable()
	{
		if (m_had)
			setenv(m_name, m_old.c_str(), 1);
		else
			unsetenv(m_name);
	}

	namespace
	{
		LogSink g_previousSink = nullptr;

		void dropLine(const std::string&)
		{
		}
	}

	QuietLog::QuietLog()
	{
		g_previousSink = getLogSink();
		setLogSink(&dropLine);
	}

	QuietLog::~QuietLog()
	{
		setLogSink(g_previousSink);
	}
}
