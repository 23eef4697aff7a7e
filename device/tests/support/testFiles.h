#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace virusLib::test
{
	// A fresh folder for one test, removed with the object.
	class TempFolder
	{
	public:
		TempFolder();
		~TempFolder();

		TempFolder(const TempFolder&) = delete;
		TempFolder& operator=(const TempFolder&) = delete;

		const std::filesystem::path& path() const { return m_path; }
		std::string file(const std::string& _name) const { return (m_path / _name).string(); }
		std::string write(const std::string& _name, const std::vector<uint8_t>& _data) const;

	private:
		std::filesystem::path m_path;
	};

	// Runs the test in another working directory and returns to the old one afterwards.
	class WorkingDirectory
	{
	public:
		explicit WorkingDirectory(const std::filesystem::path& _dir);
		~WorkingDirectory();

		WorkingDirectory(const WorkingDirectory&) = delete;
		WorkingDirectory& operator=(const WorkingDirectory&) = delete;

	private:
		std::filesystem::path m_old;
	};

	// Sets or clears an environment variable and restores it afterwards.
	class EnvironmentVariable
	{
	public:
		EnvironmentVariable(const char* _name, const char* _value);
		~EnvironmentVariable();

		EnvironmentVariable(const EnvironmentVariable&) = delete;
		EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

	private:
		const char* m_name;
		bool m_had;
		std::string m_old;
	};

	// Keeps the log quiet while parsers run through many inputs.
	class QuietLog
	{
	public:
		QuietLog();
		~QuietLog();

		QuietLog(const QuietLog&) = delete;
		QuietLog& operator=(const QuietLog&) = delete;
	};
}
