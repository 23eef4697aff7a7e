#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pluginLib::patchDB
{
	// Runs jobs first in, first out on worker threads of its own.
	class JobQueue
	{
	public:
		JobQueue(std::string _name = {}, int _priority = 0);
		JobQueue(const JobQueue&) = delete;
		JobQueue& operator=(const JobQueue&) = delete;
		~JobQueue();

		void start();
		void add(std::function<void()>&& _job);
		// Runs what was queued before the call, then stops and joins the workers.
		void destroy();

		bool empty() const;
		size_t size() const;
		size_t pending() const;
		void waitIdle();

		// Set at the start of destroy, before the queued jobs run out: long jobs may cut their work short.
		bool stopRequested() const { return m_stopRequested; }

		const std::string& getName() const { return m_name; }

		// True on a worker thread of this queue.
		bool isWorkerThread() const;

	private:
		void threadFunc(uint32_t _index);

		const std::string m_name;
		const int m_priority;
		const uint32_t m_threadCount = 1;

		std::deque<std::function<void()>> m_jobs;
		mutable std::mutex m_mutex;
		std::condition_variable m_cvJobAvailable;
		std::condition_variable m_cvIdle;
		std::atomic<bool> m_stop{false};
		std::atomic<bool> m_stopRequested{false};
		uint32_t m_running = 0;
		std::vector<std::unique_ptr<std::thread>> m_threads;
	};

	// Jobs added through a group can be waited for together.
	class JobGroup
	{
	public:
		explicit JobGroup(JobQueue& _queue) : m_queue(_queue) {}

		void add(std::function<void()>&& _job);
		void wait();

	private:
		JobQueue& m_queue;
		std::mutex m_mutex;
		uint32_t m_added = 0;
		uint32_t m_finished = 0;
		std::condition_variable m_cv;
	};
}
