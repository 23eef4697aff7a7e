#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace virusLib::test
{
	// Ends the test program with a message when the scope is not left in time: a lock-step DSP
	// run that stalls fails the test instead of hanging it.
	class Watchdog
	{
	public:
		Watchdog(const std::chrono::milliseconds _timeout, std::string _what) : m_what(std::move(_what))
		{
			m_thread = std::thread([this, _timeout]
			{
				std::unique_lock lock(m_mutex);
				if (m_cv.wait_for(lock, _timeout, [this] { return m_done; }))
					return;
				std::fprintf(stderr, "watchdog: '%s' did not finish within %lld ms\n", m_what.c_str(), static_cast<long long>(_timeout.count()));
				std::fflush(stderr);
				std::_Exit(3);
			});
		}

		~Watchdog()
		{
			{
				std::lock_guard lock(m_mutex);
				m_done = true;
			}
			m_cv.notify_all();
			m_thread.join();
		}

		Watchdog(const Watchdog&) = delete;
		Watchdog& operator=(const Watchdog&) = delete;

	private:
		std::string m_what;
		std::mutex m_mutex;
		std::condition_variable m_cv;
		bool m_done = false;
		std::thread m_thread;
	};
}
