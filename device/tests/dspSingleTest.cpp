/*
 * Checks DspSingle and DspSingleSnow at their edges, with the tests playing the firmware's part:
 * they pop words from the host receive register and push frames into the audio output rings. The
 * boot tests follow a stream from boot() into the HDI08 ring and on through the thread that feeds
 * in the rest as words are read. The audio tests pass known frames through processAudio, and the
 * others check clocks, memory layout and model settings. A thread returned by boot() has to be
 * joined, which BootEnd does for it.
 */
#include "device/dspMultiTI.h"
#include "device/dspSingle.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/watchdog.h"
#include "dsp/unit/dspUnit.h"
#include "dsp/core/dspThread.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace virusLib::test
{
	using namespace std::chrono_literals;

	namespace
	{
		std::vector<uint32_t> stream(const size_t _count)
		{
			std::vector<uint32_t> s(_count);
			// Word 3 is 0x1000015 and is read back as 0x000015. The streams here have at most
			// 20000 words, so i * 7 stays far below bit 24 and the words of a stream still differ
			// after the cut; a lost or swapped word shows.
			for (size_t i = 0; i < _count; ++i)
				s[i] = static_cast<uint32_t>(0x1000000 | (i * 7));	// bits above 23 are cut
			return s;
		}

		// The firmware's read of the host receive register
		uint32_t firmwareRead(DspSingle& _dsp)
		{
			return _dsp.getHDI08().readRX(dsp56k::Nop);
		}

		// Watches a boot thread end without a way to peek at it: a helper joins it once
		class BootEnd
		{
		public:
			// The helper keeps a reference to the caller's thread object, which must therefore
			// outlive this one and must not be joined elsewhere.
			explicit BootEnd(std::thread& _t) : m_waiter([this, &_t] { _t.join(); m_done = true; }) {}
			// Blocks until the boot thread has ended, also after a failed assertion, so a boot
			// thread that never ends hangs here.
			~BootEnd() { m_waiter.join(); }

			bool within(const std::chrono::milliseconds _timeout) const
			{
				const auto end = std::chrono::steady_clock::now() + _timeout;
				while (!m_done && std::chrono::steady_clock::now() < end)
					std::this_thread::sleep_for(1ms);
				return m_done;
			}

		private:
			std::atomic<bool> m_done{false};
			// Declared after m_done because members are initialised in this order: the flag must
			// exist before the helper can set it.
			std::thread m_waiter;
		};
	}

	TEST(DspSingleBoot, BootRomGoesToPAndThePcPointsAtIt)
	{
		DspSingle dsp(0x40000, false);
		ROMFile::BootRom rom;
		rom.offset = 0x10;
		// The first word has bits above 23 set; P memory must hold it as 0x123456.
		rom.data = {0xff123456, 0x000001, 0x0c0010};
		rom.size = 3;
		auto t = dsp.boot(rom, {});
		BootEnd end(t);
		// Read without waiting for the boot thread, so the program and the program counter must be
		// in place when boot() returns.
		EXPECT_EQ(dsp.getMemory().get(dsp56k::MemArea_P, 0x10), 0x123456u);
		EXPECT_EQ(dsp.getMemory().get(dsp56k::MemArea_P, 0x11), 0x000001u);
		EXPECT_EQ(dsp.getMemory().get(dsp56k::MemArea_P, 0x12), 0x0c0010u);
		EXPECT_EQ(dsp.getDSP().regs.pc, 0x10u);
		ASSERT_TRUE(end.within(5s)) << "an empty stream ends the boot thread at once";
	}

	TEST(DspSingleBoot, WordsBeyondPAreNotWritten)
	{
		DspSingle dsp(0x40000, false);
		ROMFile::BootRom rom;
		// P ends at 0x3ffff, so words 1 and 2 fit and words 3 and 4 would land at 0x40000 and
		// 0x40001.
		rom.offset = 0x3fffe;
		rom.data = {1, 2, 3, 4};
		auto t = dsp.boot(rom, {});
		BootEnd end(t);
		EXPECT_EQ(dsp.getMemory().get(dsp56k::MemArea_P, 0x3ffff), 2u);
		ASSERT_TRUE(end.within(5s));
	}

	TEST(DspSingleBoot, StreamOfExactlyTheRingIsQueuedByThePrefill)
	{
		DspSingle dsp(0x40000, false);
		const auto s = stream(8192);
		auto t = dsp.boot({}, s);
		BootEnd end(t);
		// The whole stream fits, so the boot thread can end before anything is read.
		EXPECT_EQ(dsp.getHDI08().rxRing().size(), 8192u);
		ASSERT_TRUE(end.within(5s));
		EXPECT_EQ(firmwareRead(dsp), s[0] & 0xffffff);
		EXPECT_EQ(dsp.getHDI08().rxRing().size(), 8191u) << "nothing left to refill";
	}

	TEST(DspSingleBoot, LongStreamEndsTheBootThreadWhenTheLastWordEnteredTheRing)
	{
		Watchdog watchdog(20s, "boot of 10000 words");
		DspSingle dsp(0x40000, false);
		const auto s = stream(10000);
		auto t = dsp.boot({}, s);
		BootEnd end(t);
		EXPECT_EQ(dsp.getCommandStreamReadIndex(), 8192u);
		std::vector<uint32_t> got;
		// 10000 - 8192 = 1808 words start outside the ring, and each read lets one more in. After
		// 1807 reads the index is 8192 + 1807 = 9999.
		for (int i = 0; i < 1807; ++i)
			got.push_back(firmwareRead(dsp));
		EXPECT_EQ(dsp.getCommandStreamReadIndex(), 9999u);
		EXPECT_FALSE(end.within(20ms)) << "one word is still outside the ring";
		got.push_back(firmwareRead(dsp));
		EXPECT_EQ(dsp.getCommandStreamReadIndex(), 10000u);
		ASSERT_TRUE(end.within(5s));
		// The boot thread has ended, so nothing is added while the ring drains: 1808 words read
		// before plus 8192 left make the 10000.
		while (!dsp.getHDI08().rxRing().empty())
			got.push_back(firmwareRead(dsp));
		ASSERT_EQ(got.size(), s.size());
		for (size_t i = 0; i < s.size(); ++i)
			ASSERT_EQ(got[i], s[i] & 0xffffff) << i;
	}

	// A firmware that never reads its stream: stopping the DSP ends the boot thread, also when the
	// configuration is destroyed before the caller joins it.
	TEST(DspSingleBoot, BootThreadEndsWhenTheDspStops)
	{
		Watchdog watchdog(20s, "boot thread of a stopped DSP");
		baseLib::test::LogCapture quiet;
		// Both outlive the DSP in the inner scope. Were the BootEnd inside it and declared after
		// the DSP, its destructor would wait for the boot thread before the DSP is stopped.
		std::thread t;
		std::unique_ptr<BootEnd> end;
		{
			auto dsp = std::make_unique<DspSingle>(0x40000, false);
			t = dsp->boot({}, stream(20000));
			end = std::make_unique<BootEnd>(t);
			// a program that never reads: an endless loop (jmp $100)
			dsp->getMemory().set(dsp56k::MemArea_P, 0x100, 0x0c0100);
			// Set before the DSP thread starts, so that it begins in the loop and reads nothing;
			// 20000 - 8192 = 11808 words stay outside the ring.
			dsp->getDSP().regs.pc = 0x100;
			dsp->startDSPThread();
			std::this_thread::sleep_for(20ms);
			EXPECT_FALSE(end->within(10ms));
		}
		ASSERT_TRUE(end->within(5s));
	}

	// Outputs are prefilled with -1, a value the pushed frames do not carry, so an untouched
	// output can be told from a written one. The DSP thread is not started, so the input ring
	// keeps what processAudio puts there.
	struct AudioFixture : ::testing::Test
	{
		static constexpr uint32_t N = 4;
		DspSingle dsp{0x40000, false};
		std::array<std::vector<int32_t>, 12> outs;
		std::array<int32_t*, 12> outPtrs{};
		std::vector<int32_t> left{1, 2, 3, 4}, right{11, 12, 13, 14};
		// Must follow left and right, whose buffers it points to.
		std::array<const int32_t*, 4> ins{left.data(), right.data(), nullptr, nullptr};

		AudioFixture()
		{
			for (size_t c = 0; c < 12; ++c)
			{
				outs[c].assign(N, -1);
				outPtrs[c] = outs[c].data();
			}
		}

		// the firmware's output: frame i carries 100 * (transmitter + 1) + i in slot 0, + 50 in slot 1
		void pushOutputFrames(dsp56k::Audio& _audio, const uint32_t _count, const uint32_t _slots = 2)
		{
			// Has to run before processAudio takes output, as no DSP thread is there to deliver
			// frames. Transmitter 2 in slot 1 of frame 3 carries 300 + 3 + 50 = 353, expected at
			// sample 3 of output 5.
			for (uint32_t i = 0; i < _count; ++i)
			{
				dsp56k::Audio::TxFrame f;
				f.count = _slots;
				for (uint32_t s = 0; s < _slots; ++s)
					for (uint32_t t = 0; t < 6; ++t)
						f.slots[s][t] = 100 * (t + 1) + i + 50 * s;
				_audio.getAudioOutputs().push_back(f);
			}
		}
	};

	TEST_F(AudioFixture, InputsGoToReceiverZeroAndTransmittersToThreePairs)
	{
		pushOutputFrames(dsp.getAudio(), N);
		// A null output is skipped without disturbing the other half of its pair: outputs 0 and 2
		// are still checked.
		outPtrs[1] = nullptr;
		outPtrs[3] = nullptr;
		dsp.processAudio(ins.data(), outPtrs.data(), N, 0);

		auto& rx = dsp.getAudio().getAudioInputs();
		ASSERT_EQ(rx.size(), N);
		for (uint32_t i = 0; i < N; ++i)
		{
			const auto f = rx.pop_front();
			ASSERT_EQ(f.count, 2u);
			EXPECT_EQ(f.slots[0][0], static_cast<uint32_t>(left[i]));
			EXPECT_EQ(f.slots[1][0], static_cast<uint32_t>(right[i]));
			EXPECT_EQ(f.slots[0][1], 0u) << "missing inputs read as silence";
			EXPECT_EQ(f.slots[1][3], 0u);

			EXPECT_EQ(outs[0][i], static_cast<int32_t>(100 + i));
			EXPECT_EQ(outs[2][i], static_cast<int32_t>(200 + i));
			EXPECT_EQ(outs[4][i], static_cast<int32_t>(300 + i));
			EXPECT_EQ(outs[5][i], static_cast<int32_t>(350 + i));
			EXPECT_EQ(outs[1][i], -1);
			EXPECT_EQ(outs[6][i], -1) << "outputs 6 to 11 are not written";
		}
	}

	TEST_F(AudioFixture, ZeroSamplesMoveNothing)
	{
		// No output frame is queued, so the call must also return without waiting for one.
		dsp.processAudio(ins.data(), outPtrs.data(), 0, 0);
		EXPECT_TRUE(dsp.getAudio().getAudioInputs().empty());
	}

	TEST_F(AudioFixture, LatencyInsertsEmptyFrames)
	{
		pushOutputFrames(dsp.getAudio(), N);
		dsp.processAudio(ins.data(), outPtrs.data(), N, 3);
		// The extra latency lengthens the input side only: 4 + 3 = 7 frames go in, while the 4
		// queued output frames are enough for the call.
		EXPECT_EQ(dsp.getAudio().getAudioInputs().size(), N + 3);
	}

	TEST(DspSingleConfig, ModelAClockAndSecondEssi)
	{
		baseLib::test::LogCapture quiet;
		DspSingle dsp(0x40000, false, nullptr, true);
		EXPECT_EQ(dsp.getEsxiClock().getExternalClockFrequency(), 4000000u);
		EXPECT_EQ(dsp.getEsxiClock().getSamplerate(), 46875u);
		EXPECT_EQ(dsp.getPeriph56303().getEssi(1).getAudioInputs().size(), dsp56k::Audio::RingSize);
		EXPECT_EQ(&dsp.getAudio(), static_cast<dsp56k::Audio*>(&dsp.getPeriph56303().getEssi(0)));
		EXPECT_EQ(&dsp.getHDI08(), &dsp.getPeriph56303().getHDI08());

		auto& essi1 = dsp.getPeriph56303().getEssi(1);
		essi1.writeCRB(0x03c123);
		dsp.disableESSI1();
		// Disabling clears bits 14 to 17, which were set in 0x03c123, and keeps the low bits.
		EXPECT_EQ(essi1.readCRB(), 0x000123u);
	}

	TEST(DspSingleConfig, MemoryBlockIsAlignedAndHoldsCoreAndMemory)
	{
		DspSingle dsp(0x100000, true, "DSP X");
		const auto core = reinterpret_cast<uintptr_t>(&dsp.getDSP());
		const auto mem = reinterpret_cast<uintptr_t>(&dsp.getMemory());
		EXPECT_EQ(core % DspSingle::MemoryAlignment, 0u);
		EXPECT_GT(mem, core);
		// Counted from the core, the memory object starts less than 64 bytes past the size of a
		// DspUnit, which leaves room for padding only.
		EXPECT_LT(mem - core, sizeof(dsp56k::DspUnit) + 64);
		EXPECT_EQ(dsp.getName(), "DSP X");
		EXPECT_EQ(dsp.getMemory().sizeP(), 0x100000u);
		EXPECT_EQ(dsp.getDSP().getPeriph(1), static_cast<dsp56k::IPeripherals*>(&dsp.getPeriphY()));
	}

	TEST(DspSingleConfig, ModelConfigOfTheTiFamily)
	{
		DspSingle dsp(0x100000, true);
		ROMFile ti({}, "", DeviceModel::TI);
		dsp.applyModelConfig(ti, 44100);
		// 44100 * 256 = 11289600 Hz, while the clock's own sample rate is three times the
		// device's, 132300.
		EXPECT_EQ(dsp.getEsxiClock().getExternalClockFrequency(), 44100u * 256);
		EXPECT_EQ(dsp.getEsxiClock().getSamplerate(), 44100u * 3);
		EXPECT_TRUE(dsp.getJit().getConfig().aguBitReverse);
		EXPECT_EQ(dsp.getJit().getConfig().maxDoIterations, 32u);
		const auto& list = dsp.getEsxiClock().getEsxis();
		ASSERT_EQ(list.size(), 2u);
		EXPECT_EQ(list[0].esxi, static_cast<dsp56k::Esxi*>(&dsp.getPeriphX().getEsai()));
		EXPECT_EQ(list[0].txDivider, 2u);
		EXPECT_EQ(list[1].txDivider, 0u);

		DspSingle b(0x40000, false);
		b.applyModelConfig(ROMFile({}, "", DeviceModel::B), 46875);
		EXPECT_FALSE(b.getJit().getConfig().aguBitReverse);
		// The same factor of 256 holds here: 46875 * 256 = 12000000.
		EXPECT_EQ(b.getEsxiClock().getExternalClockFrequency(), 12000000u);
	}

	TEST(DspSingleSnow, BothEsaisCarryAudio)
	{
		DspSingleSnow dsp;
		constexpr uint32_t N = 2;
		std::vector<int32_t> in0{5, 6}, in1{7, 8};
		std::array<const int32_t*, 4> ins{in0.data(), in1.data(), nullptr, nullptr};
		std::array<std::vector<int32_t>, 12> outs;
		std::array<int32_t*, 12> ptrs{};
		for (size_t c = 0; c < 12; ++c)
		{
			outs[c].assign(N, -1);
			ptrs[c] = outs[c].data();
		}
		// N is constexpr, so the lambda can use it without a capture.
		auto frames = [](dsp56k::Audio& _a, const uint32_t _base)
		{
			for (uint32_t i = 0; i < N; ++i)
			{
				dsp56k::Audio::TxFrame f;
				f.count = 2;
				for (uint32_t t = 0; t < 6; ++t)
				{
					f.slots[0][t] = _base + 10 * t + i;
					f.slots[1][t] = _base + 10 * t + i + 5;
				}
				_a.getAudioOutputs().push_back(f);
			}
		};
		// The bases tell the two ESAIs apart in the outputs: 1006 is transmitter 0, frame 1, slot
		// 1 of the X side, and 2045 is transmitter 4, frame 0, slot 1 of the Y side.
		frames(dsp.getPeriphX().getEsai(), 1000);
		frames(dsp.getPeriphY().getEsai(), 2000);
		dsp.processAudio(ins.data(), ptrs.data(), N, 0);

		EXPECT_EQ(dsp.getPeriphY().getEsai().getAudioInputs().size(), N);
		EXPECT_EQ(outs[0][1], 1001);
		EXPECT_EQ(outs[1][1], 1006);
		EXPECT_EQ(outs[2][0], 2020) << "ESAI_1 transmitter 2";
		EXPECT_EQ(outs[6][0], 2040) << "ESAI_1 transmitter 4";
		EXPECT_EQ(outs[7][0], 2045);
		EXPECT_EQ(outs[8][0], -1) << "outputs 8 to 11 are not written";
	}
}
