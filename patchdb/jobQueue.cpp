/*
 * Runs queued jobs in order of arrival on worker threads, and lets callers wait for the whole
 * queue or for one group of jobs. m_mutex guards the job list and the count of running jobs, which
 * together decide whether the queue is idle. JobGroup wraps each job to count it as finished.
 */
#include "jobQueue.h"

#include "base/logging.h"
#include "base/threadUtils.h"

namespace pluginLib::patchDB
{
	namespace
	{
		// Set once by each worker, so isWorkerThread needs no lock and tells several queues apart.
		thread_local const JobQueue* g_currentQueue = nullptr;
	}

	bool JobQueue::isWorkerThread() const
	{
		return g_currentQueue == this;
	}
	JobQueue::JobQueue(std::string _name, const int _priority) : m_name(std::move(_name)), m_priority(_priority)
	{
	}

	JobQueue::~JobQueue()
	{
		destroy();
	}

	void JobQueue::start()
	{
		if (!m_threads.empty())
			return;
		m_stop = false;
		m_stopRequested = false;
		for (uint32_t i = 0; i < m_threadCount; ++i)
			m_threads.push_back(std::make_unique<std::thread>([this, i] { threadFunc(i); }));
	}

	void JobQueue::add(std::function<void()>&& _job)
	{
		{
			std::lock_guard lock(m_mutex);
			m_jobs.push_back(std::move(_job));
		}
		m_cvJobAvailable.notify_one();
	}

	void JobQueue::destroy()
	{
		if (m_stop)
			return;

		m_stopRequested = true;
		{
			std::lock_guard lock(m_mutex);
			// The stop is a job at the back of the list, so jobs queued before it are taken first.
			m_jobs.emplace_back([this] { m_stop = true; });
		}
		m_cvJobAvailable.notify_all();

		for (const auto& t : m_threads)
			t->join();
		m_threads.clear();

		{
			std::lock_guard lock(m_mutex);
			m_jobs.clear();
		}
		m_cvIdle.notify_all();
	}

	bool JobQueue::empty() const
	{
		std::lock_guard lock(m_mutex);
		return m_jobs.empty() && m_running == 0;
	}

	size_t JobQueue::size() const
	{
		std::lock_guard lock(m_mutex);
		// Includes running jobs, unlike pending: with one running and two waiting, size is 3 and
		// pending is 2.
		return m_jobs.size() + m_running;
	}

	size_t JobQueue::pending() const
	{
		std::lock_guard lock(m_mutex);
		return m_jobs.size();
	}

	void JobQueue::waitIdle()
	{
		std::unique_lock lock(m_mutex);
		// Must not be called from a job of this queue, which would count as running and wait for
		// itself.
		m_cvIdle.wait(lock, [this] { return m_jobs.empty() && m_running == 0; });
	}

	void JobQueue::threadFunc(const uint32_t _index)
	{
		g_currentQueue = this;
		if (!m_name.empty())
			setCurrentThreadName(m_name + std::to_string(_index));
		setCurrentThreadPriority(m_priority);

		while (!m_stop)
		{
			std::unique_lock lock(m_mutex);
			m_cvJobAvailable.wait(lock, [this] { return !m_jobs.empty(); });

			auto job = m_jobs.front();
			if (m_stop)
				return;

			// Counted as running under the same lock that removes it, so the queue never looks
			// idle in between.
			++m_running;
			m_jobs.pop_front();
			lock.unlock();

			try
			{
				job();
			}
			catch (const std::exception& e)
			{
				// a failing job must not end the loader, later jobs still run
				LOG("Job of queue " << m_name << " threw: " << e.what());
			}
			catch (...)
			{
				LOG("Job of queue " << m_name << " threw an unknown exception");
			}

			lock.lock();
			--m_running;
			// Frees what the job captured before a thread in waitIdle can continue.
			job = {};
			if (m_jobs.empty() && m_running == 0)
				m_cvIdle.notify_all();
		}
	}

	void JobGroup::add(std::function<void()>&& _job)
	{
		{
			std::lock_guard lock(m_mutex);
			// Counted before queueing; otherwise wait could see 0 of 0 jobs and return too early.
			++m_added;
		}
		m_queue.add([this, job = std::move(_job)]
		{
			job();
			// notified under the lock: a waiter that wakes early must not see the group freed before the call
			std::lock_guard lock(m_mutex);
			++m_finished;
			if (m_finished == m_added)
				m_cv.notify_one();
		});
	}

	void JobGroup::wait()
	{
		std::unique_lock lock(m_mutex);
		m_cv.wait(lock, [this] { return m_added == m_finished; });
	}
}
