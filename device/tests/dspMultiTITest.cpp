#include "device/dspMultiTI.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace virusLib::test
{
	namespace
	{
		using Frame = dsp56k::Audio::TxFrame;

		// Plays both firmwares: queues the output frames that one call pops, with the sync word
		// at a chosen position of the ESAI_1 word list, and checks what the call pushed.
		struct TiFixture : ::testing::Test
		{
			DspMultiTI ti;
			DspSingle& b = ti.getDSP2();
			dsp56k::Audio& mainA = ti.getPeriphX().getEsai();
			dsp56k::Audio& mainB = b.getPeriphX().getEsai();
			dsp56k::Audio& esai1A = ti.getPeriphY().getEsai();
			dsp56k::Audio& esai1B = b.getPeriphY().getEsai();
			std::array<std::vector<int32_t>, 12> outs;
			std::array<int32_t*, 12> outPtrs{};

			// ESAI_1 word w of frame f: a value that names it, unless it is the sync position
			static uint32_t esai1Word(const uint32_t _base, const uint32_t _f, const uint32_t _w) { return _base + _f * 18 + _w; }

			void queueOutputs(const uint32_t _samples, const int _syncA, const int _syncB, const uint32_t _slots = 3)
			{
				for (uint32_t i = 0; i < _samples; ++i)
				{
					Frame f{};
					f.count = 2;
					for (uint32_t t = 0; t < 6; ++t)
						for (uint32_t s = 0; s < 2; ++s)
							f.slots[s][t] = 0x1000 * (t + 1) + 0x100 * s + i;
					mainA.getAudioOutputs().push_back(f);
					for (uint32_t t = 0; t < 6; ++t)
						for (uint32_t s = 0; s < 2; ++s)
							f.slots[s][t] += 0x10000;
					mainB.getAudioOutputs().push_back(f);
				}
				for (uint32_t fi = 0; fi < 2 * _samples; ++fi)
				{
					for (auto [audio, base, sync] : {std::tuple{&esai1A, 0x200000u, _syncA}, std::tuple{&esai1B, 0x300000u, _syncB}})
					{
						Frame f{};
						f.count = _slots;
						for (uint32_t s = 0; s < _slots && s < dsp56k::Audio::MaxSlots; ++s)
							for (uint32_t w = 0; w < 6; ++w)
							{
								const uint32_t pos = fi * 18 + s * 6 + w;
								f.slots[s][w] = static_cast<int>(pos) + 36 == sync ? DspMultiTI::SyncWord : esai1Word(base, fi, s * 6 + w);
							}
						audio->getAudioOutputs().push_back(f);
					}
				}
			}

			void run(const uint32_t _samples, const std::vector<int32_t>& _in0, const std::vector<int32_t>& _in1, const uint32_t _latency = 0)
			{
				for (size_t c = 0; c < 12; ++c)
				{
					outs[c].assign(_samples, 0);
					outPtrs[c] = outs[c].data();
				}
				std::array<const int32_t*, 4> ins{_in0.data(), _in1.data(), nullptr, nullptr};
				ti.processAudio(ins.data(), outPtrs.data(), _samples, _latency);
			}

			std::vector<dsp56k::Audio::RxFrame> drain(dsp56k::Audio& _a)
			{
				std::vector<dsp56k::Audio::RxFrame> r;
				while (!_a.getAudioInputs().empty())
					r.push_back(_a.getAudioInputs().pop_front());
				return r;
			}
		};
	}

	TEST_F(TiFixture, ConstructionSetsHdrAndPrimesBothMainReceivers)
	{
		EXPECT_EQ(ti.getHDI08().readHDR(), 0u);
		EXPECT_EQ(b.getHDI08().readHDR(), 0x8000u);
		EXPECT_EQ(ti.getName(), "DSP A");
		EXPECT_EQ(b.getName(), "DSP B");
		EXPECT_EQ(mainA.getAudioInputs().size(), 2u);
		EXPECT_EQ(mainB.getAudioInputs().size(), 2u);
	}

	TEST_F(TiFixture, InputsAreSpreadOverBothDsps)
	{
		constexpr uint32_t N = 3;
		queueOutputs(N, -1, -1);
		drain(mainA);
		drain(mainB);
		run(N, {10, 11, 12}, {20, 21, 22});

		// DSP A: silence on the main ESAI, the input through ESAI_1 words 13 and 1
		for (const auto& f : drain(mainA))
			EXPECT_EQ(f.slots[0][0] | f.slots[1][0], 0u);
		const auto framesA = drain(esai1A);
		ASSERT_EQ(framesA.size(), 2 * N);
		for (uint32_t i = 0; i < N; ++i)
		{
			const auto& even = framesA[2 * i];
			const auto& odd = framesA[2 * i + 1];
			ASSERT_EQ(even.count, 3u);
			EXPECT_EQ(even.slots[0][1], static_cast<uint32_t>(20 + i)) << "word 1";
			EXPECT_EQ(odd.slots[0][1], static_cast<uint32_t>(10 + i)) << "word 13";
			EXPECT_EQ(even.slots[1][0] | even.slots[2][3] | odd.slots[0][0], 0u);
		}

		// DSP B: stereo input with the right channel one sample late, first against 0
		const auto framesB = drain(mainB);
		ASSERT_EQ(framesB.size(), N);
		EXPECT_EQ(framesB[0].slots[0][0], 10u);
		EXPECT_EQ(framesB[0].slots[1][0], 0u);
		EXPECT_EQ(framesB[2].slots[1][0], 21u);
		EXPECT_EQ(drain(esai1B).size(), 2 * N);

		queueOutputs(1, -1, -1);
		run(1, {13}, {23});
		EXPECT_EQ(drain(mainB)[0].slots[1][0], 22u) << "the last right sample of the previous call";
	}

	TEST_F(TiFixture, LatencyGivesEmptyFramesTwiceOnEsai1)
	{
		queueOutputs(4, -1, -1);
		drain(mainB);
		run(4, {1, 2, 3, 4}, {5, 6, 7, 8}, 3);
		const auto framesB = drain(mainB);
		// one empty frame ahead of each of the first three sample frames
		ASSERT_EQ(framesB.size(), 7u);
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(framesB[2 * i].count, 0u);
			EXPECT_EQ(framesB[2 * i + 1].slots[0][0], static_cast<uint32_t>(i + 1));
		}
		// ESAI_1: two empty frames ahead of each of the first three samples, so that every even
		// frame carries word 1 (the right input, 5..8) and every odd one word 13 (the left, 1..4)
		const auto framesA = drain(esai1A);
		ASSERT_EQ(framesA.size(), 14u);
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(framesA[4 * i].count, 0u);
			EXPECT_EQ(framesA[4 * i + 1].count, 0u);
		}
		for (size_t f = 0; f < framesA.size(); ++f)
		{
			if (framesA[f].count == 0)
				continue;
			const uint32_t w = framesA[f].slots[0][1];
			if (f % 2 == 0)
				EXPECT_TRUE(w >= 5 && w <= 8) << "frame " << f << " is even: the right input";
			else
				EXPECT_TRUE(w >= 1 && w <= 4) << "frame " << f << " is odd: the left input";
		}
		EXPECT_EQ(framesA[2].slots[0][1], 5u);
		EXPECT_EQ(framesA[3].slots[0][1], 1u);
		EXPECT_EQ(framesA[13].slots[0][1], 4u) << "word 13 of the last sample";

		// a smaller latency drops whole samples: two frames per step, the pairing stays
		queueOutputs(4, -1, -1);
		run(4, {11, 12, 13, 14}, {15, 16, 17, 18}, 1);
		const auto dropped = drain(esai1A);
		ASSERT_EQ(dropped.size(), 4u) << "samples 11 and 12 dropped (latency 3 to 1)";
		EXPECT_EQ(dropped[0].slots[0][1], 17u);
		EXPECT_EQ(dropped[1].slots[0][1], 13u);
		EXPECT_EQ(dropped[2].slots[0][1], 18u);
		EXPECT_EQ(dropped[3].slots[0][1], 14u);
	}

	TEST_F(TiFixture, SyncWordLocksThePhaseAndTheWordsAddOntoTheOutputs)
	{
		constexpr uint32_t N = 4;
		// position 47 gives phase 0, position 36 phase 25
		queueOutputs(N, 47, 36);
		run(N, std::vector<int32_t>(N), std::vector<int32_t>(N));
		EXPECT_EQ(ti.getIntState().readerA.phase, 0);
		EXPECT_EQ(ti.getIntState().readerB.phase, 25);

		// output 6 = DSP B transmitter 2 slot 0 + DSP A word 5 of sample j's group, which starts at
		// list position 36 j with phase 0: the first group is the one carried over (zeros at first)
		EXPECT_EQ(outs[6][0], 0x10000 + 0x3000);
		for (uint32_t j = 1; j < N; ++j)
		{
			const int32_t mainB2 = 0x10000 + 0x3000 + static_cast<int32_t>(j);
			const uint32_t pos = 36 * (j - 1) + 5;	// word of this call
			EXPECT_EQ(outs[6][j], mainB2 + static_cast<int32_t>(TiFixture::esai1Word(0x200000, pos / 18, pos % 18))) << j;
		}
		// output 0 = DSP A transmitter 2 slot 0 + DSP B word 4 at phase 25 (from the carried words on)
		const int32_t mainA2 = 0x3000;
		EXPECT_EQ(outs[0][0], mainA2 + 0) << "phase 25 + 4 = 29 lies in the carried-over zeros";
		{
			const uint32_t pos = 25 + 36 + 4 - 36;	// second sample's word, counted from this call's first word
			EXPECT_EQ(outs[0][1], mainA2 + 1 + static_cast<int32_t>(TiFixture::esai1Word(0x300000, pos / 18, pos % 18)));
		}

		// once locked the phase stays, even with the sync word elsewhere
		queueOutputs(1, 40, 40);
		run(1, {0}, {0});
		EXPECT_EQ(ti.getIntState().readerA.phase, 0);
	}

	TEST_F(TiFixture, FramesOfOtherSlotCountsFillExactlyTheirWords)
	{
		baseLib::test::LogCapture log;
		constexpr uint32_t N = 2;
		queueOutputs(N, 47, 47, 5);
		run(N, std::vector<int32_t>(N), std::vector<int32_t>(N));
		EXPECT_EQ(ti.getIntState().readerA.phase, 0);
		EXPECT_TRUE(ti.getPeriphY().getEsai().getAudioOutputs().empty()) << "2n frames taken, no more";
		// sample 1's group is this call's first 36 words: its word 23 is frame 1, slot 0, word 5, so
		// the extra slots of frame 0 were dropped
		EXPECT_EQ(outs[7][1], 0x10000 + 0x3100 + 1 + static_cast<int32_t>(TiFixture::esai1Word(0x200000, 1, 5)));
		size_t logged = 0;
		for (const auto& l : log.lines())
			logged += l.find("ESAI_1 transmit frame of 5 slots") != std::string::npos;
		EXPECT_EQ(logged, 2u) << "once per reader";

		queueOutputs(N, -1, -1, 1);
		run(N, std::vector<int32_t>(N), std::vector<int32_t>(N));
		// word 34 of sample 1's group is frame 1, slot 2: missing, so 0
		EXPECT_EQ(outs[8][1], 0x10000 + 0x4000 + 1);
	}

	TEST_F(TiFixture, FloatFormHasItsOwnReaders)
	{
		queueOutputs(2, 47, 47);
		run(2, {0, 0}, {0, 0});
		EXPECT_EQ(ti.getFloatState().readerA.phase, -1);
		EXPECT_EQ(ti.getIntState().readerA.phase, 0);

		queueOutputs(2, -1, -1);
		std::array<std::vector<float>, 12> f;
		std::array<float*, 12> p{};
		for (size_t c = 0; c < 12; ++c)
		{
			f[c].assign(2, 0.f);
			p[c] = f[c].data();
		}
		std::vector<float> z(2, 0.f);
		std::array<const float*, 4> ins{z.data(), z.data(), nullptr, nullptr};
		p[3] = nullptr;
		ti.processAudio(ins.data(), p.data(), 2, 0);
		EXPECT_EQ(ti.getFloatState().readerA.phase, -1) << "no sync word in this call";
		EXPECT_FLOAT_EQ(f[0][0], static_cast<float>(0x3000) / 8388608.f);
	}
}
