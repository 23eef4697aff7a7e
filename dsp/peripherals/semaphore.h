#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dsp56k
{
	// How a bounded wait ended
	enum class WaitResult
	{
		Taken,
		Cancelled,
		Stalled,	// no unit came for the whole bound
	};

	// Counting semaphore for one waiting thread per instance. A transfer that does not have to
	// wait costs one atomic operation; the mutex and condition variable are touched only when a
	// side sleeps or must be woken. A positive count is the number of waits that pass at once, a
	// negative one minus the number of waiters.
	class Semaphore
	{
	public:
		explicit Semaphore(const int32_t _count = 0) : m_count(_count) {}

		Semaphore(const Semaphore&) = delete;
		Semaphore& operator=(const Semaphore&) = delete;

		// Gives _units at once. Only a waiter whose last missing unit is among them is woken, so a
		// bulk wait sleeps through the notifies before.
		void notify(const int32_t _units = 1)
		{
			const auto prev = m_count.fetch_add(_units, std::memory_order_acq_rel);
			if (prev >= 0 || prev + _units < 0)
				return;
			std::lock_guard lock(m_mutex);
			m_cv.notify_one();
		}

		void wait()
		{
			const auto prev = m_count.fetch_sub(1, std::memory_order_acq_rel);
			if (prev > 0)
				return;
			// a notify between the decrement and this point changed the count: do not sleep then
			std::unique_lock lock(m_mutex);
			m_cv.wait(lock, [&] { return m_count.load(std::memory_order_acquire) != prev - 1; });
		}

		// As wait, but takes _units at once (one sleep until all of them are there) and returns
		// false instead of sleeping once cancel() has been called. A wait released that way gives
		// its decrement back, so the count stays exact and nothing is taken.
		bool waitUnlessCancelled(const int32_t _units = 1)
		{
			const auto prev = m_count.fetch_sub(_units, std::memory_order_acq_rel);
			if (prev >= _units)
				return true;
			std::unique_lock lock(m_mutex);
			m_cv.wait(lock, [&] { return m_cancelled || m_count.load(std::memory_order_acquire) >= 0; });
			if (m_count.load(std::memory_order_acquire) >= 0)
				return true;
			m_count.fetch_add(_units, std::memory_order_acq_rel);
			return false;
		}

		// Takes as many units as are there, at most _max, without waiting; returns how many
		int32_t tryWaitUpTo(const int32_t _max)
		{
			auto c = m_count.load(std::memory_order_acquire);
			while (c > 0)
			{
				const int32_t take = c < _max ? c : _max;
				if (m_count.compare_exchange_weak(c, c - take, std::memory_order_acq_rel, std::memory_order_acquire))
					return take;
			}
			return 0;
		}

		// As waitUnlessCancelled, but gives up when the count has not moved for _bound: every unit
		// that comes (a frame moved by the partner) starts the bound again. A wait given up
		// gives its decrement back, as a cancelled one does.
		WaitResult waitUnlessCancelledFor(const int32_t _units, const std::chrono::nanoseconds _bound)
		{
			const auto prev = m_count.fetch_sub(_units, std::memory_order_acq_rel);
			if (prev >= _units)
				return WaitResult::Taken;
			std::unique_lock lock(m_mutex);
			auto seen = prev - _units;
			auto ready = [&] { return m_cancelled || m_count.load(std::memory_order_acquire) >= 0; };
			while (!m_cv.wait_for(lock, _bound, ready))
			{
				const auto now = m_count.load(std::memory_order_acquire);
				if (now == seen)
				{
					m_count.fetch_add(_units, std::memory_order_acq_rel);
					return WaitResult::Stalled;
				}
				seen = now;
			}
			if (m_count.load(std::memory_order_acquire) >= 0)
				return WaitResult::Taken;
			m_count.fetch_add(_units, std::memory_order_acq_rel);
			return WaitResult::Cancelled;
		}

		// Wakes a waitUnlessCancelled that sleeps and makes every later one return at once when
		// no unit is available. For good: the partner thread has stopped.
		void cancel()
		{
			std::lock_guard lock(m_mutex);
			m_cancelled = true;
			m_cv.notify_all();
		}

		int32_t count() const { return m_count.load(std::memory_order_acquire); }

	private:
		std::mutex m_mutex;
		std::condition_variable m_cv;
		std::atomic<int32_t> m_count;
		bool m_cancelled = false;	// guarded by m_mutex
	};
}
