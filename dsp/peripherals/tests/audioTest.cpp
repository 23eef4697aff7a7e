/*
 * Checks how samples convert to 24-bit words and how frames pass between an audio thread and a DSP
 * thread through two rings. The audio side pushes blocks of 8 input channels with
 * processAudioInput and pulls 12 output channels with processAudioOutput; the DSP side handles one
 * frame at a time with readRXFrame and writeTXFrame. In a frame, slot 0 carries the even channels
 * and slot 1 the odd ones, and a count of 0 carries nothing. Both sides block on a full or empty
 * ring, so the single-threaded tests push before they pull, while the terminate tests mostly block
 * one side on purpose.
 */
#include "dsp/peripherals/audio.h"

#include "dsp/peripherals/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace dsp56k::test
{
	using namespace std::chrono_literals;

	// The scale is 2^23 = 8388608 and the result is limited to 0x800000..0x7fffff. 0.5 gives
	// 0x400000, but 1.0 would give 0x800000, the word for -1.0, and so stops at 0x7fffff.
	TEST(AudioConversion, FloatToWord)
	{
		struct Row { float in; TWord out; };
		const Row rows[] = {
			{0.0f, 0x000000},
			{0.5f, 0x400000},
			{-0.5f, 0xc00000},
			{1.0f, 0x7fffff},
			{1.5f, 0x7fffff},
			{-1.0f, 0x800000},
			{-2.0f, 0x800000},
			{1.5f / 8388608.0f, 0x000001},		// truncation toward zero
			{-1.5f / 8388608.0f, 0xffffff},		// -1.5 LSB becomes -1, not -2
			{0.9f / 8388608.0f, 0x000000},
			{-0.9f / 8388608.0f, 0x000000},
			{std::numeric_limits<float>::infinity(), 0x7fffff},
			{-std::numeric_limits<float>::infinity(), 0x800000},
			{std::numeric_limits<float>::quiet_NaN(), 0x000000},
		};
		for (const auto& r : rows)
			EXPECT_EQ(sampleToWord(r.in), r.out) << r.in;
	}

	TEST(AudioConversion, WordToFloatAndIntegerPaths)
	{
		struct Row { TWord in; float out; };
		// The largest word is 8388607 / 8388608 = 0.99999988, so 1.0 does not come back as 1.0,
		// while -1.0 does.
		const Row rows[] = {
			{0x7fffff, 0.99999988f},
			{0x800000, -1.0f},
			{0x400000, 0.5f},
			{0xffffff, -1.0f / 8388608.0f},
			{0x000000, 0.0f},
		};
		for (const auto& r : rows)
		{
			// Starts at a value no row expects, so a conversion that leaves f untouched fails.
			float f = 123.0f;
			wordToSample(r.in, f);
			EXPECT_FLOAT_EQ(f, r.out) << std::hex << r.in;
		}

		// integers pass unchanged both ways: no masking in, no sign extension out
		EXPECT_EQ(sampleToWord(int32_t{0x12345678}), 0x12345678u);
		EXPECT_EQ(sampleToWord(int32_t{-1}), 0xffffffffu);
		int32_t i = 0;
		wordToSample(0x800000, i);
		EXPECT_EQ(i, 0x800000);
	}

	namespace
	{
		// Each sample tells where it came from: channel c, sample i holds the word (c + 1) * 0x100
		// + i, so channel 2, sample 5 is 0x305. These small integers divided by 2^23 are exact in
		// a float, so the conversion must give back the same word.
		struct Inputs
		{
			std::array<std::array<float, 16>, 8> data{};
			// Points into this object's own data, so a copy of Inputs would still read the samples
			// of the original.
			std::array<const float*, 8> ptrs{};
			Inputs()
			{
				for (size_t c = 0; c < 8; ++c)
				{
					for (size_t i = 0; i < 16; ++i)
						data[c][i] = static_cast<float>((c + 1) * 0x100 + i) / 8388608.0f;
					ptrs[c] = data[c].data();
				}
			}
			static TWord word(size_t _c, size_t _i) { return static_cast<TWord>((_c + 1) * 0x100 + _i); }
		};

		// -1 for an empty frame, otherwise the sample index the frame carries (checked in full)
		int frameSample(const Audio::RxFrame& _f, size_t _firstSample)
		{
			if (_f.count == 0)
				return -1;
			EXPECT_EQ(_f.count, 2u);
			// Channel 0 holds 0x100 + i, so the first word gives the sample index, against which
			// the words of all channels are then checked.
			const auto i = static_cast<size_t>(_f.slots[0][0] - 0x100);
			for (size_t r = 0; r < 4; ++r)
			{
				EXPECT_EQ(_f.slots[0][r], Inputs::word(r * 2, i));
				EXPECT_EQ(_f.slots[1][r], Inputs::word(r * 2 + 1, i));
			}
			return static_cast<int>(i - _firstSample);
		}
	}

	TEST(Audio, LatencyGrowsByEmptyFramesAndShrinksByDroppedSamples)
	{
		struct Step { uint64_t latency; size_t first; size_t count; std::vector<int> frames; uint64_t latencyAfter; };
		// One Audio runs through all steps, so each starts from the latency the step before left.
		// Going from 0 to 3 puts an empty frame before each of the first three samples, 5 + 3 = 8
		// frames. Going from 3 to 0 drops the first three of five samples and leaves 3 and 4.
		const Step steps[] = {
			{3, 0, 5, {-1, 0, -1, 1, -1, 2, 3, 4}, 3},
			{0, 5, 5, {3, 4}, 0},
			{0, 10, 2, {0, 1}, 0},
			{1, 0, 2, {-1, 0, 1}, 1},
		};

		Audio audio;
		Inputs in;
		for (const auto& s : steps)
		{
			std::array<const float*, 8> ptrs;
			for (size_t c = 0; c < 8; ++c)
				ptrs[c] = in.ptrs[c] + s.first;
			audio.processAudioInput<float>(ptrs.data(), s.count, s.latency);

			std::vector<int> got;
			// Reads only while frames are there, since readRXFrame blocks on an empty ring, and
			// leaves nothing behind for the next step.
			while (!audio.getAudioInputs().empty())
			{
				Audio::RxFrame f;
				audio.readRXFrame(f);
				got.push_back(frameSample(f, s.first));
			}
			EXPECT_EQ(got, s.frames) << "latency " << s.latency;
			EXPECT_EQ(audio.getLatencyFrames(), s.latencyAfter);
		}
	}

	TEST(Audio, OutputSlotsGoToEvenAndOddChannels)
	{
		// An output that still holds this value was not written.
		constexpr float Sentinel = 42.0f;
		struct Row { uint32_t count; bool even; bool odd; };
		const Row rows[] = {{2, true, true}, {1, true, false}, {0, false, false}};

		for (const auto& r : rows)
		{
			Audio audio;
			Audio::TxFrame f;
			f.count = r.count;
			// Slot s, word w must reach output w * 2 + s. Adding w makes the six words of a slot
			// differ, so swapped words are noticed too.
			for (uint32_t s = 0; s < 2; ++s)
				for (uint32_t w = 0; w < 6; ++w)
					f.slots[s][w] = 0x100000 * (s + 1) + w;	// 0.125 + tiny, 0.25 + tiny
			audio.writeTXFrame(f);

			std::array<std::array<float, 1>, 12> out;
			std::array<float*, 12> ptrs;
			for (size_t c = 0; c < 12; ++c)
			{
				out[c][0] = Sentinel;
				ptrs[c] = out[c].data();
			}
			audio.processAudioOutput<float>(1, ptrs.data());

			for (uint32_t w = 0; w < 6; ++w)
			{
				float e, o;
				wordToSample(0x100000 + w, e);
				wordToSample(0x200000 + w, o);
				EXPECT_EQ(out[w * 2][0], r.even ? e : Sentinel) << "count " << r.count << " out " << w * 2;
				EXPECT_EQ(out[w * 2 + 1][0], r.odd ? o : Sentinel) << "count " << r.count << " out " << w * 2 + 1;
			}
		}
	}

	TEST(Audio, IntegerOutputsKeepTheWord)
	{
		Audio audio;
		Audio::TxFrame f;
		f.count = 2;
		// 0x800000 must stay positive in the int32_t, and slot 1, word 5 lands on output 5 * 2 + 1
		// = 11.
		f.slots[0] = {0x800000, 1, 2, 3, 4, 5};
		f.slots[1] = {0xffffff, 6, 7, 8, 9, 10};
		audio.writeTXFrame(f);
		std::array<int32_t, 12> out{};
		std::array<int32_t*, 12> ptrs;
		for (size_t c = 0; c < 12; ++c)
			ptrs[c] = &out[c];
		audio.processAudioOutput<int32_t>(1, ptrs.data());
		EXPECT_EQ(out[0], 0x800000);
		EXPECT_EQ(out[1], 0xffffff);
		EXPECT_EQ(out[11], 10);
	}

	TEST(Audio, CallbackRunsAfterEachFrameIsInTheRing)
	{
		Audio audio;
		size_t calls = 0;
		size_t sizeSeen = 0;
		// Nothing drains the output ring here, so a callback made before the push would see a size
		// of 1 at the second write instead of 2.
		audio.setCallback([&](Audio* _a) { ++calls; sizeSeen = _a->getAudioOutputs().size(); }, 7);
		Audio::TxFrame f;
		f.count = 2;
		audio.writeTXFrame(f);
		audio.writeTXFrame(f);
		EXPECT_EQ(calls, 2u);
		EXPECT_EQ(sizeSeen, 2u);

		audio.setCallback({});
		audio.writeTXFrame(f);	// the do-nothing callback
		EXPECT_EQ(calls, 2u);
	}

	TEST(Audio, FrameCopyCarriesOnlyTheUsedSlots)
	{
		Audio::RxFrame a;
		a.count = 1;
		a.slots[0] = {1, 2, 3, 4};
		a.slots[1] = {5, 6, 7, 8};
		Audio::RxFrame b;
		// Words that a does not hold show that slot 1 is left alone when the count is 1. A reader
		// must therefore stop at count, as later slots may hold old words.
		b.slots[1] = {9, 9, 9, 9};
		b = a;
		EXPECT_EQ(b.count, 1u);
		EXPECT_EQ(b.slots[0], a.slots[0]);
		EXPECT_EQ(b.slots[1], (std::array<TWord, 4>{9, 9, 9, 9}));
	}

	TEST(Audio, TerminateOnAnIdleInterfaceFillsTheReceiveRing)
	{
		Audio audio;
		Audio::TxFrame f;
		audio.writeTXFrame(f);
		audio.terminate();
		EXPECT_TRUE(audio.getAudioOutputs().empty());
		// With the receive ring full, a DSP thread that reads next gets a frame instead of
		// blocking.
		EXPECT_EQ(audio.getAudioInputs().size(), Audio::RingSize);
	}

	TEST(Audio, TerminateReleasesABlockedReader)
	{
		Audio audio;
		Audio::RxFrame got;
		// Preset to a count other than 0, so that the 0 checked at the end must come from the
		// empty frame that was read.
		got.count = 5;
		std::thread dsp([&] { audio.readRXFrame(got); });
		// Gives the reader time to block. Should it start later than terminate, it finds the ring
		// filled and the checks below still hold.
		std::this_thread::sleep_for(5ms);
		EXPECT_TRUE(finishesWithin([&] { audio.terminate(); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { dsp.join(); }, 5s));
		EXPECT_EQ(got.count, 0u);
	}

	TEST(Audio, TerminateReleasesABlockedWriter)
	{
		Audio audio;
		Audio::TxFrame f;
		f.count = 2;
		// Fills the ring exactly, so the write on the thread finds no room.
		for (uint32_t i = 0; i < Audio::RingSize; ++i)
			audio.writeTXFrame(f);
		std::thread dsp([&] { audio.writeTXFrame(f); });
		std::this_thread::sleep_for(5ms);
		EXPECT_TRUE(finishesWithin([&] { audio.terminate(); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { dsp.join(); }, 5s));
	}

	TEST(Audio, TerminateReleasesAnAudioThreadWaitingForOutput)
	{
		Audio audio;
		Audio::TxFrame f;
		f.count = 2;
		for (auto& slot : f.slots)
			slot.fill(0x400000);
		audio.writeTXFrame(f);

		// one frame is there, the other 63 samples of the block never come from the DSP
		std::vector<float> out(12 * 64, -7.0f);
		std::array<float*, 12> outs;
		for (size_t c = 0; c < 12; ++c)
			outs[c] = out.data() + c * 64;
		std::atomic<bool> started{false};
		std::atomic<bool> returned{false};
		std::thread host([&] { started = true; audio.processAudioOutput<float>(64, outs.data()); returned = true; });
		// a loaded machine may start the thread late: terminating before it waits would test another path
		EXPECT_TRUE(finishesWithin([&] { while (!started) std::this_thread::sleep_for(1ms); }, 30s));
		std::this_thread::sleep_for(50ms);
		// One frame of 64 is not enough: the call must still be waiting for the rest of its block.
		EXPECT_FALSE(returned);
		EXPECT_TRUE(finishesWithin([&] { audio.terminate(); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { host.join(); }, 5s));

		// the frame that was there arrives, the missing ones are empty frames
		EXPECT_EQ(outs[0][0], 0.5f);
		EXPECT_EQ(outs[11][0], 0.5f);
		// An empty frame does not write silence; the caller's samples keep what they held before.
		EXPECT_EQ(outs[0][1], -7.0f);
		EXPECT_EQ(outs[11][63], -7.0f);

		// later blocks and input pushes into the full receive ring return at once
		EXPECT_TRUE(finishesWithin([&] {
			audio.processAudioOutput<float>(64, outs.data());
			std::array<const float*, 8> ins;
			ins.fill(out.data());
			audio.processAudioInput<float>(ins.data(), 64, 0);
		}, 5s));
	}

	TEST(Audio, TerminateReleasesAnAudioThreadWaitingOnAFullReceiveRing)
	{
		Audio audio;
		// With latency 0 each sample becomes one frame, so the last of RingSize + 1 has to wait
		// for room.
		std::vector<int32_t> in(Audio::RingSize + 1, 3);
		std::array<const int32_t*, 8> ins;
		ins.fill(in.data());
		std::atomic<bool> returned{false};
		std::thread host([&] { audio.processAudioInput<int32_t>(ins.data(), in.size(), 0); returned = true; });
		std::this_thread::sleep_for(20ms);
		EXPECT_FALSE(returned);
		EXPECT_TRUE(finishesWithin([&] { audio.terminate(); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { host.join(); }, 5s));
		EXPECT_EQ(audio.getAudioInputs().size(), Audio::RingSize);
	}

	TEST(Audio, FramesCrossThreadsInOrder)
	{
		Audio audio;
		constexpr size_t Count = 64 * 1500;
		// Sends back one frame for each one received and ends after Count of them, which lets the
		// join below return. Input channel c comes back on output c for 0 to 7; outputs 8 to 11
		// are not compared.
		std::thread dsp([&] {
			for (size_t i = 0; i < Count; ++i)
			{
				Audio::RxFrame in;
				audio.readRXFrame(in);
				Audio::TxFrame out;
				out.count = in.count;
				for (uint32_t s = 0; s < in.count; ++s)
					for (uint32_t w = 0; w < 4; ++w)
						out.slots[s][w] = in.slots[s][w];
				audio.writeTXFrame(out);
			}
		});

		std::vector<int32_t> inData(Count * 8), outData(Count * 12, -1);
		// The largest value is below 96000 * 8 = 768000, far under 2^24, so the mask drops nothing
		// and no value repeats. A lost, doubled or swapped frame cannot match by chance.
		for (size_t i = 0; i < Count; ++i)
			for (size_t c = 0; c < 8; ++c)
				inData[c * Count + i] = static_cast<int32_t>((i * 8 + c) & 0xffffff);
		std::array<const int32_t*, 8> ins;
		std::array<int32_t*, 12> outs;
		for (size_t c = 0; c < 8; ++c)
			ins[c] = inData.data() + c * Count;
		for (size_t c = 0; c < 12; ++c)
			outs[c] = outData.data() + c * Count;

		constexpr size_t Block = 64;
		for (size_t i = 0; i < Count; i += Block)
		{
			std::array<const int32_t*, 8> in;
			std::array<int32_t*, 12> out;
			for (size_t c = 0; c < 8; ++c)
				in[c] = ins[c] + i;
			for (size_t c = 0; c < 12; ++c)
				out[c] = outs[c] + i;
			// The input has to go first: the echo thread has nothing to send before it, and
			// pulling first would leave both threads waiting for each other.
			audio.processAudioInput<int32_t>(in.data(), Block, 0);
			audio.processAudioOutput<int32_t>(Block, out.data());
		}
		dsp.join();

		for (size_t i = 0; i < Count; ++i)
			for (size_t c = 0; c < 8; ++c)
				ASSERT_EQ(outData[c * Count + i], inData[c * Count + i]) << i << " " << c;
	}
}
