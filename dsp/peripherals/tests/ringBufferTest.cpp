#include "dsp/peripherals/ringBuffer.h"

#include "dsp/peripherals/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace dsp56k;
	using namespace std::chrono_literals;
	using dsp56k::test::finishesWithin;

#if defined(__SANITIZE_THREAD__)
	constexpr uint64_t g_stressWords = 2'000'000;	// the race detector is ~10x slower; the pattern is the same
#else
	constexpr uint64_t g_stressWords = 10'000'000;
#endif

	struct Event
	{
		uint8_t a = 0;
		std::vector<uint8_t> sysex;
	};

	TEST(Semaphore, NotifyWithoutWaiterLetsNextWaitPass)
	{
		Semaphore s(0);
		s.notify();
		EXPECT_EQ(1, s.count());
		s.wait();
		EXPECT_EQ(0, s.count());
	}

	TEST(Semaphore, InitialCountPassesThatManyWaits)
	{
		Semaphore s(3);
		s.wait();
		s.wait();
		s.wait();
		EXPECT_EQ(0, s.count());
	}

	TEST(Semaphore, WaiterIsWokenByNotify)
	{
		Semaphore s(0);
		std::atomic<bool> passed{false};
		std::thread waiter([&] {
			s.wait();
			passed = true;
		});
		// the waiter may or may not be asleep yet; both orders must release it
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		s.notify();
		waiter.join();
		EXPECT_TRUE(passed);
		EXPECT_EQ(0, s.count());
	}

	TEST(Semaphore, PingPong)
	{
		Semaphore a(0), b(0);
		constexpr int rounds = 20000;
		std::thread other([&] {
			for (int i = 0; i < rounds; ++i)
			{
				a.wait();
				b.notify();
			}
		});
		for (int i = 0; i < rounds; ++i)
		{
			a.notify();
			b.wait();
		}
		other.join();
		EXPECT_EQ(0, a.count());
		EXPECT_EQ(0, b.count());
	}

	TEST(Semaphore, CancelReleasesAWaiterAndKeepsTheCount)
	{
		Semaphore s(0);
		std::atomic<int> result{-1};
		std::thread waiter([&] { result = s.waitUnlessCancelled() ? 1 : 0; });
		std::this_thread::sleep_for(5ms);
		EXPECT_EQ(result.load(), -1);
		s.cancel();
		EXPECT_TRUE(finishesWithin([&] { waiter.join(); }, 5s));
		EXPECT_EQ(result.load(), 0);

		// the released wait took nothing: a unit given now is still there for the next wait
		EXPECT_EQ(s.count(), 0);
		s.notify();
		EXPECT_TRUE(s.waitUnlessCancelled());
		EXPECT_FALSE(s.waitUnlessCancelled());
		EXPECT_EQ(s.count(), 0);
	}

	TEST(Semaphore, BulkWaitSleepsUntilItsLastUnitAndCancelGivesBackWhatCame)
	{
		Semaphore s(2);
		std::atomic<int> result{-1};
		std::thread waiter([&] { result = s.waitUnlessCancelled(5) ? 1 : 0; });
		std::this_thread::sleep_for(5ms);
		s.notify();
		s.notify();
		std::this_thread::sleep_for(5ms);
		EXPECT_EQ(result.load(), -1);
		s.notify();
		EXPECT_TRUE(finishesWithin([&] { waiter.join(); }, 5s));
		EXPECT_EQ(result.load(), 1);
		EXPECT_EQ(s.count(), 0);

		// released by cancel with three of four units there: nothing is taken
		std::thread cancelled([&] { result = s.waitUnlessCancelled(4) ? 1 : 0; });
		s.notify(3);
		std::this_thread::sleep_for(5ms);
		s.cancel();
		EXPECT_TRUE(finishesWithin([&] { cancelled.join(); }, 5s));
		EXPECT_EQ(result.load(), 0);
		EXPECT_EQ(s.count(), 3);
		EXPECT_TRUE(s.waitUnlessCancelled(3));
	}

	TEST(RingBuffer, BulkPopWaitsForAllElementsThenTakesThemInOrder)
	{
		RingBuffer<uint32_t, 64, true> ring;
		std::vector<uint32_t> taken;
		std::atomic<bool> popped{false};
		std::thread consumer([&] {
			popped = ring.popUnlessCancelled(64, [&](uint32_t& _v) { taken.push_back(_v); });
		});
		for (uint32_t i = 0; i < 63; ++i)
			ring.push_back(i);
		std::this_thread::sleep_for(20ms);
		EXPECT_FALSE(popped);
		ring.push_back(63);
		EXPECT_TRUE(finishesWithin([&] { consumer.join(); }, 5s));
		ASSERT_TRUE(popped);
		ASSERT_EQ(taken.size(), 64u);
		for (uint32_t i = 0; i < 64; ++i)
			EXPECT_EQ(taken[i], i);

		// the taken slots are free again: a full ring's worth fits without waiting
		EXPECT_TRUE(ring.empty());
		EXPECT_TRUE(finishesWithin([&] {
			for (uint32_t i = 0; i < 64; ++i)
				ring.push_back(i);
		}, 5s));
	}

	// The bulk push stores what fits at once, announced together (a consumer's bulk wait for
	// all of it wakes), never waits, and stores nothing into a full ring
	TEST(RingBuffer, BulkPushStoresWhatFitsAtOnceWithoutWaiting)
	{
		RingBuffer<uint32_t, 64, true> ring;
		std::vector<uint32_t> values(100);
		for (uint32_t i = 0; i < values.size(); ++i)
			values[i] = i * 7;

		std::vector<uint32_t> taken;
		std::atomic<bool> popped{false};
		std::thread consumer([&] {
			popped = ring.popUnlessCancelled(10, [&](uint32_t& _v) { taken.push_back(_v); });
		});
		EXPECT_EQ(ring.pushAvailable(values.data(), 10), 10u);
		EXPECT_TRUE(finishesWithin([&] { consumer.join(); }, 5s));
		EXPECT_TRUE(popped);
		EXPECT_EQ(taken, std::vector<uint32_t>(values.begin(), values.begin() + 10));

		size_t pushed = 0;
		EXPECT_TRUE(finishesWithin([&] { pushed = ring.pushAvailable(values.data(), values.size()); }, 5s));
		EXPECT_EQ(pushed, 64u);
		EXPECT_EQ(ring.pushAvailable(values.data() + 64, 36), 0u) << "full";
		for (uint32_t i = 0; i < 64; ++i)
			EXPECT_EQ(ring.pop_front(), values[i]);
		EXPECT_TRUE(ring.empty());
	}

	// A single move takes the units of several at once; every other form of that side spends
	// them first: the ring still holds exactly N, stops a producer only when full and a consumer
	// only when empty, and hands every element out once, in order
	TEST(RingBuffer, UnitsTakenAheadAreSpentByEveryFormOfTheirSide)
	{
		RingBuffer<uint32_t, 8, true> ring;
		std::vector<uint32_t> values(16);
		for (uint32_t i = 0; i < values.size(); ++i)
			values[i] = 100 + i;
		std::vector<uint32_t> taken;
		const auto take = [&](uint32_t& _v) { taken.push_back(_v); };

		ASSERT_TRUE(ring.pushUnlessCancelled(values[0]));
		EXPECT_EQ(ring.pushAvailable(values.data() + 1, 10), 7u) << "the slots the single push took ahead";
		EXPECT_EQ(ring.size(), 8u);
		EXPECT_EQ(ring.pushUnlessCancelledFor(values[8], 20ms), WaitResult::Stalled) << "full";

		uint32_t v = 0;
		ASSERT_TRUE(ring.popUnlessCancelled(v));
		taken.push_back(v);
		EXPECT_TRUE(finishesWithin([&] { EXPECT_TRUE(ring.popUnlessCancelled(3, take)); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { EXPECT_EQ(ring.popUnlessCancelledFor(4, take, 5s), WaitResult::Taken); }, 5s));
		EXPECT_EQ(taken, std::vector<uint32_t>(values.begin(), values.begin() + 8));
		EXPECT_TRUE(ring.empty());
		EXPECT_EQ(ring.popUnlessCancelledFor(1, take, 20ms), WaitResult::Stalled) << "empty";

		// the other way round: bulk and plain forms first, then singles that take ahead
		EXPECT_EQ(ring.pushAvailable(values.data(), 16), 8u);
		taken.clear();
		for (int i = 0; i < 2; ++i)
		{
			ASSERT_TRUE(ring.popUnlessCancelled(v));
			taken.push_back(v);
		}
		taken.push_back(ring.pop_front());
		EXPECT_TRUE(finishesWithin([&] { EXPECT_TRUE(ring.popUnlessCancelled(5, take)); }, 5s));
		EXPECT_EQ(taken, std::vector<uint32_t>(values.begin(), values.begin() + 8));

		// a clear by a consumer that holds units ahead
		for (uint32_t i = 0; i < 3; ++i)
			ASSERT_TRUE(ring.pushUnlessCancelled(i));
		ASSERT_TRUE(ring.popUnlessCancelled(v));
		EXPECT_EQ(v, 0u);
		EXPECT_TRUE(finishesWithin([&] { ring.clear(); }, 5s));
		EXPECT_TRUE(ring.empty());
		EXPECT_EQ(ring.pushAvailable(values.data(), 16), 8u) << "every slot free again";

		ring.cancelWaits();
		for (int i = 0; i < 8; ++i)
			EXPECT_TRUE(ring.popUnlessCancelled(v)) << "stored elements still come after a cancel";
		EXPECT_FALSE(ring.popUnlessCancelled(v));
	}

	TEST(RingBuffer, CancelReleasesABulkPopAndLeavesTheElementsThatCame)
	{
		RingBuffer<uint32_t, 64, true> ring;
		std::atomic<int> result{-1};
		size_t calls = 0;
		std::thread consumer([&] {
			result = ring.popUnlessCancelled(10, [&](uint32_t&) { ++calls; }) ? 1 : 0;
		});
		ring.push_back(5);
		ring.push_back(6);
		std::this_thread::sleep_for(10ms);
		EXPECT_EQ(result.load(), -1);
		ring.cancelWaits();
		EXPECT_TRUE(finishesWithin([&] { consumer.join(); }, 5s));
		EXPECT_EQ(result.load(), 0);
		EXPECT_EQ(calls, 0u);

		// what had come is still there, one by one; then an empty ring answers at once
		uint32_t v = 0;
		EXPECT_TRUE(ring.popUnlessCancelled(v));
		EXPECT_EQ(v, 5u);
		EXPECT_TRUE(ring.popUnlessCancelled(v));
		EXPECT_EQ(v, 6u);
		EXPECT_FALSE(ring.popUnlessCancelled(v));
		EXPECT_FALSE(ring.popUnlessCancelled(3, [](uint32_t&) {}));
	}

	// A bounded wait gives up only after a whole bound without a unit: units that keep coming
	// (frames still moving) keep it waiting; one given up takes nothing
	TEST(RingBuffer, BoundedWaitsGiveUpOnlyWithoutProgress)
	{
		RingBuffer<uint32_t, 64, true> ring;
		EXPECT_EQ(ring.popUnlessCancelledFor(2, [](uint32_t&) {}, 20ms), WaitResult::Stalled);
		ring.push_back(1);
		EXPECT_EQ(ring.popUnlessCancelledFor(2, [](uint32_t&) {}, 20ms), WaitResult::Stalled);
		EXPECT_EQ(ring.size(), 1u) << "nothing taken";

		// a producer that moves one element per millisecond never lets a 2 s bound pass
		std::vector<uint32_t> taken;
		std::thread producer([&] {
			for (uint32_t i = 2; i <= 20; ++i)
			{
				std::this_thread::sleep_for(1ms);
				ring.push_back(i);
			}
		});
		EXPECT_EQ(ring.popUnlessCancelledFor(20, [&](uint32_t& _v) { taken.push_back(_v); }, 2s), WaitResult::Taken);
		producer.join();
		ASSERT_EQ(taken.size(), 20u);
		EXPECT_EQ(taken.back(), 20u);

		// push into a full ring: stalled while nobody pops, cancelled once the partner stopped
		for (uint32_t i = 0; i < 64; ++i)
			ring.push_back(i);
		EXPECT_EQ(ring.pushUnlessCancelledFor(99, 20ms), WaitResult::Stalled);
		EXPECT_EQ(ring.size(), 64u);
		ring.cancelWaits();
		EXPECT_EQ(ring.pushUnlessCancelledFor(99, 5s), WaitResult::Cancelled);
	}

	TEST(RingBuffer, NonBlockingKeepsOrderAcrossWrap)
	{
		RingBuffer<Event, 1024, false> ring;
		EXPECT_TRUE(ring.empty());
		uint32_t next = 0, expected = 0;
		for (int round = 0; round < 5; ++round)
		{
			while (!ring.full())
				ring.push_back(Event{static_cast<uint8_t>(next++), {1, 2}});
			EXPECT_EQ(1024u, ring.size());
			for (int i = 0; i < 700; ++i)
			{
				EXPECT_EQ(static_cast<uint8_t>(expected), ring.front().a);
				const auto e = ring.pop_front();
				EXPECT_EQ(static_cast<uint8_t>(expected++), e.a);
				EXPECT_EQ((std::vector<uint8_t>{1, 2}), e.sysex);
			}
		}
		EXPECT_EQ(next - expected, ring.size());
		EXPECT_GT(ring.writeCount(), 1024u * 3);
	}

	TEST(RingBuffer, FrontLeavesRingUnchanged)
	{
		RingBuffer<uint32_t, 8192, true> ring;
		ring.push_back(0x123456);
		ring.push_back(0x654321);
		EXPECT_EQ(0x123456u, ring.front());
		EXPECT_EQ(2u, ring.size());
		EXPECT_EQ(0x123456u, ring.pop_front());
	}

	TEST(RingBuffer, ClearDropsEverythingAndFreesSlots)
	{
		RingBuffer<uint32_t, 16, true> ring;
		for (uint32_t i = 0; i < 16; ++i)
			ring.push_back(i);
		ring.clear();
		EXPECT_TRUE(ring.empty());
		for (uint32_t i = 0; i < 16; ++i)
			ring.push_back(100 + i);	// would block if clear had not freed the slots
		EXPECT_EQ(100u, ring.pop_front());
	}

	TEST(RingBuffer, PushIntoFullRingBlocksUntilPop)
	{
		RingBuffer<uint32_t, 8192, true> ring;
		for (uint32_t i = 0; i < 8192; ++i)
			ring.push_back(i);
		EXPECT_TRUE(ring.full());

		std::atomic<bool> pushed{false};
		std::thread producer([&] {
			ring.push_back(8192);
			pushed = true;
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		EXPECT_FALSE(pushed);
		EXPECT_EQ(0u, ring.pop_front());
		producer.join();
		EXPECT_TRUE(pushed);
		EXPECT_EQ(8192u, ring.size());
		for (uint32_t i = 1; i <= 8192; ++i)
			ASSERT_EQ(i, ring.pop_front());
	}

	TEST(RingBuffer, PopFromEmptyRingBlocksUntilPush)
	{
		RingBuffer<uint32_t, 128, true> ring;
		std::atomic<bool> popped{false};
		uint32_t value = 0;
		std::thread consumer([&] {
			value = ring.pop_front();
			popped = true;
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		EXPECT_FALSE(popped);
		ring.push_back(77);
		consumer.join();
		EXPECT_EQ(77u, value);
	}

	TEST(RingBuffer, BlockingStressKeepsEveryWordInOrder)
	{
		RingBuffer<uint32_t, 8192, true> ring;
		std::thread producer([&] {
			for (uint64_t i = 0; i < g_stressWords; ++i)
				ring.push_back(static_cast<uint32_t>(i * 2654435761u));
		});
		uint64_t mismatches = 0;
		for (uint64_t i = 0; i < g_stressWords; ++i)
		{
			if (ring.pop_front() != static_cast<uint32_t>(i * 2654435761u))
				++mismatches;
		}
		producer.join();
		EXPECT_EQ(0u, mismatches);
		EXPECT_TRUE(ring.empty());
		EXPECT_EQ(g_stressWords, ring.readCount());
	}

	// Blocks of the producer's bulk push, some larger than the free room, against single pops
	TEST(RingBuffer, BulkPushStressKeepsEveryWordInOrder)
	{
		RingBuffer<uint32_t, 1024, true> ring;
		const uint64_t words = g_stressWords / 4;
		std::thread producer([&] {
			std::vector<uint32_t> block(1500);
			uint64_t i = 0;
			for (uint32_t size = 1; i < words; size = size % 1400 + 97)
			{
				const auto n = static_cast<size_t>(std::min<uint64_t>(size, words - i));
				for (size_t k = 0; k < n; ++k)
					block[k] = static_cast<uint32_t>((i + k) * 2654435761u);
				// what fits at once, the rest one at a time as a producer does after a bulk push
				size_t pushed = ring.pushAvailable(block.data(), n);
				while (pushed < n)
					ring.push_back(block[pushed++]);
				i += n;
			}
		});
		uint64_t mismatches = 0;
		for (uint64_t i = 0; i < words; ++i)
		{
			uint32_t v = 0;
			if (!ring.popUnlessCancelled(v) || v != static_cast<uint32_t>(i * 2654435761u))
				++mismatches;
		}
		producer.join();
		EXPECT_EQ(0u, mismatches);
		EXPECT_TRUE(ring.empty());
	}

	// Elements of several cache lines, moved one at a time by both sides (the forms that ask for
	// the next element's lines ahead) across many wraps of a small ring, as audio frames move
	TEST(RingBuffer, LargeElementsKeepTheirWordsAcrossWrapsOneAtATime)
	{
		struct Frame
		{
			std::array<uint32_t, 97> words{};
			uint32_t count = 0;
		};
		static_assert(sizeof(Frame) > 256);
		RingBuffer<Frame, 64, true> ring;
		const uint64_t frames = g_stressWords / 50;
		std::thread producer([&] {
			Frame f;
			for (uint64_t i = 0; i < frames; ++i)
			{
				for (size_t k = 0; k < f.words.size(); ++k)
					f.words[k] = static_cast<uint32_t>((i + k) * 2654435761u);
				f.count = static_cast<uint32_t>(i);
				ring.pushUnlessCancelled(f);
			}
		});
		uint64_t mismatches = 0;
		Frame f;
		for (uint64_t i = 0; i < frames; ++i)
		{
			if (!ring.popUnlessCancelled(f) || f.count != static_cast<uint32_t>(i))
			{
				++mismatches;
				continue;
			}
			for (size_t k = 0; k < f.words.size(); ++k)
				mismatches += f.words[k] != static_cast<uint32_t>((i + k) * 2654435761u);
		}
		producer.join();
		EXPECT_EQ(0u, mismatches);
		EXPECT_TRUE(ring.empty());
	}

	TEST(RingBuffer, NonBlockingStressWithFullAndEmptyChecks)
	{
		RingBuffer<uint64_t, 1024, false> ring;
		std::thread producer([&] {
			for (uint64_t i = 0; i < g_stressWords / 4;)
			{
				if (ring.full())
				{
					std::this_thread::yield();
					continue;
				}
				ring.push_back(i++);
			}
		});
		uint64_t mismatches = 0;
		for (uint64_t i = 0; i < g_stressWords / 4;)
		{
			if (ring.empty())
			{
				std::this_thread::yield();
				continue;
			}
			if (ring.pop_front() != i++)
				++mismatches;
		}
		producer.join();
		EXPECT_EQ(0u, mismatches);
	}
}
