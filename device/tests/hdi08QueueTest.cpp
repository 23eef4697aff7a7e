/*
 * Checks that words written to the DSP's host port arrive complete, in order and with the right
 * host flags. The test plays the firmware: PortReader pops the receive ring and notes the flags in
 * HSR beside each word. Writes go through Hdi08Queue into that ring, or wait inside the queue
 * while the ring is full or a flag change has to let older words be read first, until exec() moves
 * them on. Hdi08MidiQueue sits in front of it, holds events by frame time and writes them as
 * words. The last test runs both kinds of writer in threads against one reader.
 */
#include "device/dspSingle.h"
#include "device/hdi08MidiQueue.h"
#include "device/hdi08Queue.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/watchdog.h"
#include "dsp/core/dsp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace virusLib::test
{
	using namespace std::chrono_literals;

	namespace
	{
		using Words = std::vector<uint32_t>;

		// The firmware side of a host port: takes the receive words the queues pushed, each with
		// the host flags HSR showed while it waited in the ring.
		struct PortReader
		{
			dsp56k::HDI08& hdi08;

			struct Word
			{
				uint32_t word;
				uint32_t flags;		// HF0 | HF1 << 1
			};

			std::vector<Word> readAll()
			{
				std::vector<Word> words;
				while (!hdi08.rxRing().empty())
					words.push_back(readOne());
				return words;
			}

			Word readOne()
			{
				// The flags must be read before the pop: once the ring is empty, a waiting flag
				// change may go through and HSR would show the flags of the next word. HF0 and HF1
				// are bits 3 and 4, so 0x18 gives 3 and 0x10 gives 2.
				const uint32_t flags = (hdi08.readHSR() >> 3) & 3;
				return {hdi08.rxRing().pop_front(), flags};
			}
		};

		Words wordsOf(const std::vector<PortReader::Word>& _w)
		{
			Words r;
			for (const auto& w : _w)
				r.push_back(w.word);
			return r;
		}

		// A configuration whose thread never runs: the test plays the firmware
		struct QueueFixture : ::testing::Test
		{
			// Members are built in this order, and reader and queue are made from the port inside
			// dsp, so dsp must stay first.
			DspSingle dsp{0x40000, false};
			dsp56k::HDI08& hdi08 = dsp.getHDI08();
			PortReader reader{hdi08};
			Hdi08Queue queue{hdi08};
		};

		synthLib::SMidiEvent event(const uint8_t _a, const uint8_t _b, const uint8_t _c, const uint32_t _time)
		{
			return synthLib::SMidiEvent(synthLib::MidiEventSource::Host, _a, _b, _c, _time);
		}
	}

	TEST_F(QueueFixture, FirstWordCarriesTheFlagRequestAndLaterWordsWaitForFlagChange)
	{
		queue.writeHostFlags(1, 1);
		const Words cmd = {0x123456, 0x654321};
		queue.writeRX(cmd);
		auto got = reader.readAll();
		ASSERT_EQ(wordsOf(got), cmd);
		EXPECT_EQ(got[0].flags, 3u);

		// an unchanged request records nothing
		queue.writeHostFlags(1, 1);
		queue.writeRX(Words{0x000001});
		EXPECT_EQ(reader.readAll()[0].flags, 3u);
	}

	TEST_F(QueueFixture, FlagChangeWaitsUntilTheFirmwareHasReadEveryEarlierWord)
	{
		queue.writeHostFlags(1, 1);
		queue.writeRX(Words{1, 2, 3, 4, 5});
		ASSERT_EQ(hdi08.rxRing().size(), 5u);

		queue.writeRX(0, 1, Words{0x777777});
		EXPECT_EQ(hdi08.rxRing().size(), 5u) << "the word with the new flags must wait";
		EXPECT_EQ(queue.pendingWords(), 1u);
		EXPECT_TRUE(queue.needsToWaitForHostFlags(0, 1));

		auto first = reader.readAll();
		for (const auto& w : first)
			EXPECT_EQ(w.flags, 3u);
		// Reading alone moves nothing: the held word enters the ring with this call, now under HF0
		// = 0 and HF1 = 1, thus flags 2.
		queue.exec();
		auto later = reader.readAll();
		ASSERT_EQ(later.size(), 1u);
		EXPECT_EQ(later[0].word, 0x777777u);
		EXPECT_EQ(later[0].flags, 2u);
		EXPECT_TRUE(queue.rxEmpty());
	}

	TEST_F(QueueFixture, RequestsMeetingBeforeAWordAreOred)
	{
		// No word separates these two requests, so they merge; in the test above, the five words
		// between them kept them apart.
		queue.writeHostFlags(1, 1);
		queue.writeHostFlags(0, 1);
		queue.writeRX(Words{0x42});
		// (0x80|1|2) | (0x80|0|2) = 0x83: HF0 = 1 wins
		EXPECT_EQ(reader.readAll()[0].flags, 3u);
	}

	TEST_F(QueueFixture, WordsBeyondTheRingWaitAndGoOnWithTheNextDrain)
	{
		Words many(dsp56k::HDI08::RingSize + 100);
		for (size_t i = 0; i < many.size(); ++i)
			many[i] = static_cast<uint32_t>(i) | 0x5000000;	// bits above 23 of a plain word are cut
		queue.writeRX(many);
		EXPECT_TRUE(queue.rxFull());
		EXPECT_EQ(queue.pendingWords(), 100u);
		// Taking 100 words makes room for the 100 that wait. After exec() the ring is full again,
		// and its last word equals the last index, which shows that the order held and 0x5000000
		// was cut off.
		for (int i = 0; i < 100; ++i)
			reader.readOne();
		queue.exec();
		EXPECT_EQ(queue.pendingWords(), 0u);
		auto rest = reader.readAll();
		ASSERT_EQ(rest.size(), dsp56k::HDI08::RingSize);
		EXPECT_EQ(rest.back().word, static_cast<uint32_t>(many.size() - 1));
	}

	TEST_F(QueueFixture, EmptyOrNullWritesDoNothing)
	{
		queue.writeRX(nullptr, 3);
		queue.writeRX(Words{});
		const uint32_t w = 1;
		queue.writeRX(&w, 0);
		EXPECT_TRUE(queue.rxEmpty());
	}

	TEST(Hdi08List, WritesEveryQueueInOrderAndIsEmptyOnlyWhenAllAre)
	{
		DspSingle a{0x40000, false}, b{0x40000, false};
		Hdi08List list;
		list.addHDI08(a.getHDI08());
		list.addHDI08(b.getHDI08());
		EXPECT_TRUE(list.rxEmpty());
		list.writeHostFlags(0, 1);
		list.writeRX(Words{7, 8});
		EXPECT_FALSE(list.rxEmpty());
		PortReader ra{a.getHDI08()}, rb{b.getHDI08()};
		EXPECT_EQ(wordsOf(ra.readAll()), (Words{7, 8}));
		// The first port is drained, but the second still holds both words, so the list is not
		// empty yet.
		EXPECT_FALSE(list.rxEmpty());
		EXPECT_EQ(rb.readAll()[0].flags, 2u);
		EXPECT_TRUE(list.rxEmpty());
	}

	struct MidiCase
	{
		const char* name;
		bool ti;
		uint8_t a, b, c;
		// Each byte sits in bits 16 to 23; with ti the low 16 bits are all ones, so 0x3c becomes
		// 0x3cffff instead of 0x3c0000.
		Words words;
		uint32_t flags;
	};

	void PrintTo(const MidiCase& _c, std::ostream* _os) { *_os << _c.name; }

	class MidiWords : public ::testing::TestWithParam<MidiCase> {};

	TEST_P(MidiWords, EventBecomesItsWords)
	{
		const auto& p = GetParam();
		DspSingle dsp{0x40000, false};
		Hdi08Queue queue{dsp.getHDI08()};
		Hdi08MidiQueue midi{dsp, queue, false, p.ti};
		PortReader reader{dsp.getHDI08()};
		ASSERT_TRUE(midi.add(event(p.a, p.b, p.c, 0)));
		midi.sendPendingMidi(0);
		const auto got = reader.readAll();
		EXPECT_EQ(wordsOf(got), p.words);
		ASSERT_FALSE(got.empty());
		EXPECT_EQ(got[0].flags, p.flags);
	}

	INSTANTIATE_TEST_SUITE_P(Hdi08MidiQueue, MidiWords, ::testing::Values(
		MidiCase{"NoteOnB", false, 0x90, 0x3c, 0x64, {0x900000, 0x3c0000, 0x640000}, 3},
		MidiCase{"NoteOnTI", true, 0x90, 0x3c, 0x64, {0x90ffff, 0x3cffff, 0x64ffff}, 2},
		MidiCase{"ChannelPressure", false, 0xd0, 0x40, 0x11, {0xd00000, 0x400000}, 3},
		MidiCase{"ProgramChangeCarriesItsThirdByte", false, 0xc0, 0x05, 0x09, {0xc00000, 0x050000, 0x090000}, 3},
		MidiCase{"Clock", false, 0xf8, 0x01, 0x02, {0xf80000}, 3},
		MidiCase{"ClockTI", true, 0xf8, 0, 0, {0xf8ffff}, 2}),
		[](const auto& _info) { return std::string(_info.param.name); });

	struct MidiQueueFixture : QueueFixture
	{
		// With true as the third argument, frame() alone counts and releases; MidiWords passes
		// false and calls sendPendingMidi by hand.
		Hdi08MidiQueue midi{dsp, queue, true, false};

		// one output frame of the DSP, as the ESAI writes it
		void frame()
		{
			dsp.getAudio().writeTXFrame(dsp56k::Audio::TxFrame());
			dsp.getAudio().getAudioOutputs().pop_front();
		}
	};

	TEST_F(MidiQueueFixture, EventIsReleasedInTheCallbackOfItsFrame)
	{
		ASSERT_TRUE(midi.add(event(0x90, 1, 2, 100)));
		ASSERT_TRUE(midi.add(event(0x80, 1, 0, 50)));	// due, but behind a later one
		for (int i = 0; i < 99; ++i)
			frame();
		// Release stops at the first event that is not due, so the one for frame 50 waits behind
		// the one for frame 100. Frame 100 then lets both go in the order they were added.
		EXPECT_EQ(midi.m_frameCounter, 99u);
		EXPECT_TRUE(hdi08.rxRing().empty());
		frame();
		EXPECT_EQ(wordsOf(reader.readAll()), (Words{0x900000, 0x010000, 0x020000, 0x800000, 0x010000, 0x000000}));
	}

	TEST_F(MidiQueueFixture, DueTestIsWrapSafeAndReleaseAllTakesEverything)
	{
		midi.m_frameCounter = 0xfffffff0;
		ASSERT_TRUE(midi.add(event(0x90, 1, 1, 0x00000005)));	// 21 frames ahead, across the wrap
		// 13 frames remain here (0x00000005 - 0xfffffff8 = 0xd in 32 bits), while a plain
		// comparison of 5 with 0xfffffff8 would call the event overdue.
		midi.sendPendingMidi(0xfffffff8);
		EXPECT_TRUE(hdi08.rxRing().empty()) << "an event behind the wrap is not due yet";
		midi.sendPendingMidi(0x00000005);
		EXPECT_EQ(reader.readAll().size(), 3u);

		ASSERT_TRUE(midi.add(event(0x90, 2, 2, 0x7fffffff)));
		midi.sendPendingMidi(Hdi08MidiQueue::ReleaseAll);
		EXPECT_EQ(reader.readAll().size(), 3u);
	}

	TEST_F(MidiQueueFixture, The1025thUndeliveredEventIsRefusedNotOverwritten)
	{
		baseLib::test::LogCapture log;
		// No frame runs, so nothing leaves and the queue fills up. The refused events use status
		// 0x91, which would show below in place of 0x900000 had one overwritten the oldest.
		for (uint32_t i = 0; i < Hdi08MidiQueue::Capacity; ++i)
			ASSERT_TRUE(midi.add(event(0x90, static_cast<uint8_t>(i & 0x7f), 1, 1000)));
		EXPECT_FALSE(midi.add(event(0x91, 0x7f, 0x7f, 0)));
		EXPECT_FALSE(midi.add(event(0x91, 0x7f, 0x7f, 0)));
		EXPECT_EQ(midi.getRefusedCount(), 2u);
		EXPECT_TRUE(log.contains("event refused"));
		EXPECT_EQ(log.lines().size(), 1u) << "logged once per burst";

		// the first event is still the one added first
		midi.sendPendingMidi(Hdi08MidiQueue::ReleaseAll);
		const auto words = wordsOf(reader.readAll());
		ASSERT_EQ(words.size(), 3u * Hdi08MidiQueue::Capacity);
		EXPECT_EQ(words[0], 0x900000u);
		EXPECT_EQ(words[1], 0x000000u);
		EXPECT_EQ(midi.size(), 0u);
	}

	// MIDI that a DSP thread releases while another thread writes commands lands between whole
	// messages only, and each word carries its message's flags (MIDI HF0 = 1, commands HF0 = 0).
	TEST(Hdi08QueueThreads, ReleasedMidiNeverLandsInsideACommand)
	{
		Watchdog watchdog(20s, "midi against commands");
		DspSingle dsp{0x40000, false};
		Hdi08Queue queue{dsp.getHDI08()};
		Hdi08MidiQueue midi{dsp, queue, false, false};
		PortReader reader{dsp.getHDI08()};

		constexpr uint32_t Commands = 3000;
		constexpr uint32_t Events = 3000;
		constexpr uint32_t CommandWords = 5;
		std::atomic<bool> writersDone{false};

		std::thread commands([&]
		{
			for (uint32_t i = 0; i < Commands; ++i)
			{
				Words cmd(CommandWords);
				// The top byte counts the words from 0xc0 to 0xc4, above the MIDI bytes used here
				// (0x90, 0x11, 0x22), so the check can tell both kinds apart and find its place in
				// a command.
				for (uint32_t w = 0; w < CommandWords; ++w)
					cmd[w] = 0xc00000 | (w << 16) | (i & 0xffff);
				queue.writeRX(0, 1, cmd);
			}
		});
		std::thread dspSide([&]
		{
			uint32_t added = 0, now = 0;
			while (added < Events)
			{
				// A full queue refuses the event; the loop then tries again with a later time,
				// after the release below could make room.
				if (midi.add(event(0x90, 0x11, 0x22, now)))
					++added;
				midi.sendPendingMidi(++now);
			}
			midi.sendPendingMidi(Hdi08MidiQueue::ReleaseAll);
		});

		std::vector<PortReader::Word> got;
		std::thread finisher([&]
		{
			commands.join();
			dspSide.join();
			writersDone = true;
		});
		while (true)
		{
			if (!dsp.getHDI08().rxRing().empty())
			{
				got.push_back(reader.readOne());
				queue.exec();	// the firmware's reads make room, the next frame drains
				continue;
			}
			queue.exec();
			// writersDone must be tested first: once it is true no new words can come, so an empty
			// queue is final. The other way round, a writer could add words between the two tests
			// and they would never be read.
			if (writersDone && queue.rxEmpty())
				break;
			std::this_thread::yield();
		}
		finisher.join();

		ASSERT_EQ(got.size(), Commands * CommandWords + Events * 3);
		for (size_t i = 0; i < got.size();)
		{
			if (got[i].word >= 0xc00000)
			{
				for (uint32_t w = 0; w < CommandWords; ++w, ++i)
				{
					ASSERT_EQ(got[i].word >> 16, 0xc0u + w) << "command broken at " << i;
					ASSERT_EQ(got[i].flags, 2u) << "a command must go with HF0 = 0";
				}
			}
			else
			{
				for (uint32_t w = 0; w < 3; ++w, ++i)
				{
					ASSERT_EQ(got[i].word, (Words{0x900000, 0x110000, 0x220000})[w]) << "event broken at " << i;
					ASSERT_EQ(got[i].flags, 3u) << "MIDI must go with HF0 = 1";
				}
			}
		}
	}
}
