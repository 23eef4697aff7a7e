#pragma once

#include "dsp/peripherals/semaphore.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace dsp56k
{
	namespace ringBufferDetail
	{
		// Free and used slots of a blocking ring; nothing for the non-blocking form.
		template<size_t N, bool Blocking> struct Slots
		{
			void waitFree() {}
			void notifyUsed() {}
			void waitUsed() {}
			void notifyFree() {}
		};

		// The blocking form. A side that moves one element at a time takes its semaphore's units
		// for several elements at once when they are there (one atomic operation instead of one
		// per element) and keeps the rest as its own credit; every wait of that side spends the
		// credit first, so a credit unit is a free slot (producer) or a stored element (consumer)
		// that only this side may take. The announcements to the other side stay one per
		// element: it never waits for an element or a slot that has moved.
		template<size_t N> struct Slots<N, true>
		{
			static constexpr int32_t Ahead = 64;

			void waitFree()
			{
				if (!spend(m_freeAhead))
					m_free.wait();
			}
			void notifyUsed() { m_used.notify(); }
			void notifyUsed(const int32_t _count) { m_used.notify(_count); }
			int32_t takeFree(const int32_t _max)
			{
				const int32_t own = std::min(m_freeAhead, _max);
				m_freeAhead -= own;
				return own + (own < _max ? m_free.tryWaitUpTo(_max - own) : 0);
			}
			void waitUsed()
			{
				if (!spend(m_usedAhead))
					m_used.wait();
			}
			void notifyFree() { m_free.notify(); }
			bool waitFreeUnlessCancelled() { return spend(m_freeAhead) || m_free.waitUnlessCancelled(); }
			bool waitUsedUnlessCancelled(const int32_t _count = 1)
			{
				return spendThenWait(m_usedAhead, _count, true, [this](const int32_t _n) { return m_used.waitUnlessCancelled(_n); });
			}
			// One unit, with up to Ahead - 1 more taken as credit when they are there
			bool waitFreeAheadUnlessCancelled() { return spend(m_freeAhead) || takeAhead(m_free, m_freeAhead) || m_free.waitUnlessCancelled(); }
			bool waitUsedAheadUnlessCancelled() { return spend(m_usedAhead) || takeAhead(m_used, m_usedAhead) || m_used.waitUnlessCancelled(); }
			WaitResult waitFreeFor(const std::chrono::nanoseconds _bound)
			{
				return spendThenWait(m_freeAhead, 1, WaitResult::Taken, [&](const int32_t _n) { return m_free.waitUnlessCancelledFor(_n, _bound); });
			}
			WaitResult waitUsedFor(const int32_t _count, const std::chrono::nanoseconds _bound)
			{
				return spendThenWait(m_usedAhead, _count, WaitResult::Taken, [&](const int32_t _n) { return m_used.waitUnlessCancelledFor(_n, _bound); });
			}
			void notifyFree(const int32_t _count) { m_free.notify(_count); }
			void cancel()
			{
				m_used.cancel();
				m_free.cancel();
			}

			static bool spend(int32_t& _ahead)
			{
				if (!_ahead)
					return false;
				--_ahead;
				return true;
			}
			// _count units, the side's credit first and the rest through _wait(n), which answers
			// _taken when it got them; the credit is spent only then
			template<typename Result, typename Wait> static Result spendThenWait(int32_t& _ahead, const int32_t _count, const Result _taken, Wait&& _wait)
			{
				const int32_t own = std::min(_ahead, _count);
				if (own < _count)
				{
					const Result r = _wait(_count - own);
					if (r != _taken)
						return r;
				}
				_ahead -= own;
				return _taken;
			}
			static bool takeAhead(Semaphore& _s, int32_t& _ahead)
			{
				const int32_t n = _s.tryWaitUpTo(Ahead);
				if (!n)
					return false;
				_ahead = n - 1;
				return true;
			}

			Semaphore m_used{0};
			Semaphore m_free{static_cast<int32_t>(N)};
			alignas(64) int32_t m_freeAhead = 0;	// the producer's
			alignas(64) int32_t m_usedAhead = 0;	// the consumer's
		};
	}

	// Fixed ring of N elements (a power of two) for one producer and one consumer thread. The
	// counts only ever grow; an element lives at count AND (N - 1). Each side publishes its
	// count with release ordering and reads the other's with acquire ordering.
	// Blocking: a push into a full ring waits for a pop, a pop from an empty ring waits for a push.
	// Non-blocking: nothing is checked; the producer tests full() before pushing and the
	// consumer empty() before popping.
	template<typename T, size_t N, bool Blocking> class RingBuffer
	{
		static_assert(N > 0 && (N & (N - 1)) == 0, "ring size must be a power of two");
		static constexpr uint64_t Mask = N - 1;

	public:
		static constexpr size_t Capacity = N;

		// allocated once, zero-filled; frame rings are too large to embed
		RingBuffer() : m_data(new T[N]()) {}

		RingBuffer(const RingBuffer&) = delete;
		RingBuffer& operator=(const RingBuffer&) = delete;

		void push_back(const T& _value)
		{
			m_slots.waitFree();
			const auto w = m_writeCount.load(std::memory_order_relaxed);
			m_data[w & Mask] = _value;
			m_writeCount.store(w + 1, std::memory_order_release);
			m_slots.notifyUsed();
		}

		void push_back(T&& _value)
		{
			m_slots.waitFree();
			const auto w = m_writeCount.load(std::memory_order_relaxed);
			m_data[w & Mask] = std::move(_value);
			m_writeCount.store(w + 1, std::memory_order_release);
			m_slots.notifyUsed();
		}

		T pop_front()
		{
			m_slots.waitUsed();
			const auto r = m_readCount.load(std::memory_order_relaxed);
			T value = std::move(m_data[r & Mask]);
			m_readCount.store(r + 1, std::memory_order_release);
			m_slots.notifyFree();
			return value;
		}

		// Blocking form, for a side whose partner may stop: like push_back and pop_front, but once
		// cancelWaits() has been called a full (push) or empty (pop) ring answers false at once,
		// and a thread already waiting is released with false. Nothing is stored or taken then.
		bool pushUnlessCancelled(const T& _value)
		{
			static_assert(Blocking, "only a blocking ring waits");
			if (!m_slots.waitFreeAheadUnlessCancelled())
				return false;
			const auto w = m_writeCount.load(std::memory_order_relaxed);
			m_data[w & Mask] = _value;
			prefetchElement<true>(w + 1);
			m_writeCount.store(w + 1, std::memory_order_release);
			m_slots.notifyUsed();
			return true;
		}

		bool popUnlessCancelled(T& _value)
		{
			static_assert(Blocking, "only a blocking ring waits");
			if (!m_slots.waitUsedAheadUnlessCancelled())
				return false;
			const auto r = m_readCount.load(std::memory_order_relaxed);
			_value = std::move(m_data[r & Mask]);
			// only an element already there: the lines of one still to come would be taken from
			// the producer while it writes them
			if (m_writeCount.load(std::memory_order_relaxed) > r + 1)
				prefetchElement<false>(r + 1);
			m_readCount.store(r + 1, std::memory_order_release);
			m_slots.notifyFree();
			return true;
		}

		// Bulk push without waiting, for a producer with _count elements at once: as many of them
		// as there are free slots now are stored, published together and announced to the
		// consumer once (which then wakes once, not once per element). Returns how many; the
		// producer pushes the rest with a waiting form.
		size_t pushAvailable(const T* _values, const size_t _count)
		{
			static_assert(Blocking, "only a blocking ring counts its slots");
			const auto free = static_cast<size_t>(m_slots.takeFree(static_cast<int32_t>(_count < N ? _count : N)));
			if (!free)
				return 0;
			const auto w = m_writeCount.load(std::memory_order_relaxed);
			for (size_t i = 0; i < free; ++i)
				m_data[(w + i) & Mask] = _values[i];
			m_writeCount.store(w + free, std::memory_order_release);
			m_slots.notifyUsed(static_cast<int32_t>(free));
			return free;
		}

		// Bulk form of popUnlessCancelled for a consumer that needs _count elements (at most N) at
		// once: it sleeps until all of them are there, woken once instead of once per element, then
		// hands each to _take(T&) in order. False, with nothing taken, when cancelWaits() comes
		// before they are all there; the ones that are can still be popped singly.
		template<typename Take> bool popUnlessCancelled(const size_t _count, Take&& _take)
		{
			static_assert(Blocking, "only a blocking ring waits");
			if (_count == 0)
				return true;
			if (_count > N || !m_slots.waitUsedUnlessCancelled(static_cast<int32_t>(_count)))
				return false;
			const auto r = m_readCount.load(std::memory_order_relaxed);
			for (size_t i = 0; i < _count; ++i)
				_take(m_data[(r + i) & Mask]);
			m_readCount.store(r + _count, std::memory_order_release);
			m_slots.notifyFree(static_cast<int32_t>(_count));
			return true;
		}

		// Bounded forms for a side that must not wait for ever on a partner that stopped moving
		// frames: as pushUnlessCancelled and the bulk popUnlessCancelled, but Stalled, with
		// nothing stored or taken, once no element has moved for _bound.
		WaitResult pushUnlessCancelledFor(const T& _value, const std::chrono::nanoseconds _bound)
		{
			static_assert(Blocking, "only a blocking ring waits");
			const auto r = m_slots.waitFreeFor(_bound);
			if (r != WaitResult::Taken)
				return r;
			const auto w = m_writeCount.load(std::memory_order_relaxed);
			m_data[w & Mask] = _value;
			m_writeCount.store(w + 1, std::memory_order_release);
			m_slots.notifyUsed();
			return WaitResult::Taken;
		}

		template<typename Take> WaitResult popUnlessCancelledFor(const size_t _count, Take&& _take, const std::chrono::nanoseconds _bound)
		{
			static_assert(Blocking, "only a blocking ring waits");
			if (_count == 0)
				return WaitResult::Taken;
			if (_count > N)
				return WaitResult::Cancelled;
			const auto res = m_slots.waitUsedFor(static_cast<int32_t>(_count), _bound);
			if (res != WaitResult::Taken)
				return res;
			const auto r = m_readCount.load(std::memory_order_relaxed);
			for (size_t i = 0; i < _count; ++i)
				_take(m_data[(r + i) & Mask]);
			m_readCount.store(r + _count, std::memory_order_release);
			m_slots.notifyFree(static_cast<int32_t>(_count));
			return WaitResult::Taken;
		}

		void cancelWaits()
		{
			static_assert(Blocking, "only a blocking ring waits");
			m_slots.cancel();
		}

		// The oldest element without taking it; only valid when the ring is not empty.
		T& front() { return m_data[m_readCount.load(std::memory_order_relaxed) & Mask]; }
		const T& front() const { return m_data[m_readCount.load(std::memory_order_relaxed) & Mask]; }

		// Snapshots; exact on the side that would change them.
		size_t size() const
		{
			const auto r = m_readCount.load(std::memory_order_acquire);
			const auto w = m_writeCount.load(std::memory_order_acquire);
			return static_cast<size_t>(w - r);
		}
		bool empty() const { return size() == 0; }
		bool full() const { return size() >= N; }
		static constexpr size_t capacity() { return N; }

		// Drops every element (as the consumer).
		void clear()
		{
			while (!empty())
			{
				m_slots.waitUsed();
				m_readCount.store(m_readCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
				m_slots.notifyFree();
			}
		}

		uint64_t writeCount() const { return m_writeCount.load(std::memory_order_acquire); }
		uint64_t readCount() const { return m_readCount.load(std::memory_order_acquire); }

	private:
		// A frame ring's element lies far from the last one's lines in memory (the ring spans
		// megabytes) and was last touched by the other thread: a side that moves one element at a
		// time asks for the next one's lines now, so that they are there when it comes, instead of
		// waiting for them, and for the stores before its semaphore's locked operation, then.
		// Its first two lines (the slots in use) and its last (the slot count).
		template<bool Write> void prefetchElement(const uint64_t _count) const
		{
			if constexpr (sizeof(T) > 64)
			{
				const char* p = reinterpret_cast<const char*>(&m_data[_count & Mask]);
				__builtin_prefetch(p, Write ? 1 : 0, 3);
				__builtin_prefetch(p + 64, Write ? 1 : 0, 3);
				__builtin_prefetch(p + sizeof(T) - 1, Write ? 1 : 0, 3);
			}
		}

		std::unique_ptr<T[]> m_data;
		alignas(64) std::atomic<uint64_t> m_writeCount{0};
		alignas(64) std::atomic<uint64_t> m_readCount{0};
		alignas(64) ringBufferDetail::Slots<N, Blocking> m_slots;
	};
}
