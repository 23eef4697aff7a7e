#include "base/logging.h"

#include "base/threadUtils.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
	std::string makeLogFileName()
	{
		const auto now = std::time(nullptr);
		std::tm local{};
		localtime_r(&now, &local);
		char buf[127]{};
		std::strftime(buf, sizeof(buf), "%Y-%m-%d-%H-%M-%S", &local);
		return std::string(buf) + ".log";
	}

	// Lines are appended under a short lock; the file is written by one thread that is started
	// with the first line. It is stopped and joined when the library goes away so that no thread
	// runs code of an unloaded module; lines still queued then are written first.
	class LogFileWriter
	{
	public:
		LogFileWriter() : m_fileName(makeLogFileName()) {}

		~LogFileWriter()
		{
			{
				std::lock_guard lock(m_mutex);
				m_stop = true;
			}
			m_wake.notify_all();
			if (m_thread.joinable())
				m_thread.join();
		}

		void append(const std::string& _line)
		{
			std::lock_guard lock(m_mutex);
			m_queue.push_back(_line);
			if (!m_thread.joinable())
				m_thread = std::thread([this] { threadFunc(); });
		}

		const std::string& fileName() const { return m_fileName; }

	private:
		void threadFunc()
		{
			setThreadNameForDebugger("logFileWriter");
			std::ofstream file(m_fileName, std::ios::app);
			if (!file.is_open())
				return;

			std::vector<std::string> lines;
			while (true)
			{
				bool stop;
				{
					std::unique_lock lock(m_mutex);
					if (m_queue.empty() && !m_stop)
						m_wake.wait_for(lock, std::chrono::milliseconds(500));
					lines.swap(m_queue);
					stop = m_stop;
				}
				for (const auto& line : lines)
					file << line << '\n';
				file.flush();
				lines.clear();
				if (stop)
					return;
			}
		}

		const std::string m_fileName;
		std::mutex m_mutex;
		std::condition_variable m_wake;
		std::vector<std::string> m_queue;
		bool m_stop = false;
		std::thread m_thread;
	};

	LogFileWriter& logFileWriter()
	{
		static LogFileWriter s_writer;
		return s_writer;
	}

	// the file name is fixed when the library loads
	[[maybe_unused]] const LogFileWriter& g_logFileAtLoad = logFileWriter();
}

void logToFile(const std::string& _line)
{
	logFileWriter().append(_line);
}

const std::string& getLogFileName()
{
	return logFileWriter().fileName();
}
