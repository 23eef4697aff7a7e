#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace baseLib::test
{
	// Routes the global log sink into a list for the lifetime of the object.
	class LogCapture
	{
	public:
		LogCapture();
		~LogCapture();

		LogCapture(const LogCapture&) = delete;
		LogCapture& operator=(const LogCapture&) = delete;

		std::vector<std::string> lines() const;
		bool contains(const std::string& _text) const;
		void clear();

	private:
		static void sink(const std::string& _line);
	};
}
