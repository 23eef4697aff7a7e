/*
 * Drives the HDI08 host port from both ends without a DSP: the tests play the host with
 * hostWriteRx and hostReadTx, and the firmware with readRX, writeTX and the control registers.
 * FakeLink stands in the DSP's place; a test sets its cycle count by hand, runs exec, then checks
 * the returned wait and the interrupt vectors the link recorded. Between the two ends, words sit
 * in a receive and a transmit ring. The terminate cases block a second thread on a full or empty
 * ring and bound the waits with finishesWithin, so that a hang becomes a failed check.
 */
#include "dsp/peripherals/hdi08.h"

#include "dsp/peripherals/dma.h"
#include "dsp/peripherals/tests/support/fakeLink.h"
#include "dsp/peripherals/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <thread>

namespace dsp56k::test
{
	using namespace std::chrono_literals;

	namespace
	{
		constexpr TWord HEN = HDI08::HPCR_HEN;

		struct Hdi08Fixture : ::testing::Test
		{
			FakeLink link;
			// No DMA is attached here. 19 and 20 are the DMA request numbers for receive and
			// transmit.
			HDI08 hdi{link, nullptr, 19, 20};
			int callbacks = 0;

			Hdi08Fixture()
			{
				hdi.reset();
				hdi.setReadRxCallback([this] { ++callbacks; });
			}

			// Moves the clock, then runs one service step. The result is the number of cycles
			// until the port wants its next call: 0 means at once, 0x4000 is the answer when it
			// has nothing to time. Interrupts pile up in the link until takeInterrupts empties it.
			uint32_t execAt(uint64_t _cycles)
			{
				link.cycles = _cycles;
				return hdi.exec();
			}
		};
	}

	TEST_F(Hdi08Fixture, ResetSetsTransmitDataEmpty)
	{
		hdi.writeHCR(0xff);
		hdi.writePortControlRegister(0xff);
		hdi.writeHDDR(0x12);
		hdi.reset();
		// 2 is HTDE alone; the empty receive ring leaves HRDF clear.
		EXPECT_EQ(hdi.readHSR(), 2u);
		EXPECT_EQ(hdi.readHCR(), 0u);
		EXPECT_EQ(hdi.readHPCR(), 0u);
		EXPECT_EQ(hdi.readHDDR(), 0u);
	}

	TEST_F(Hdi08Fixture, NothingIsSignalledWhileThePortIsDisabled)
	{
		hdi.writeHCR(HDI08::HCR_HRIE | HDI08::HCR_HTIE);
		hdi.hostWriteRx(0x123456);
		hdi.writeTX(1);
		for (uint64_t c = 0; c < 2000; c += 100)
			EXPECT_EQ(execAt(c), 0x4000u);
		EXPECT_TRUE(link.interrupts.empty());
		EXPECT_EQ(hdi.rxRing().size(), 1u);

		// The receive vector 0x60 comes first although a transmit event is owed too, and the wait
		// of 0 asks for another call at once.
		hdi.writePortControlRegister(HEN);
		EXPECT_EQ(execAt(2000), 0u);
		EXPECT_EQ(link.takeInterrupts(), std::vector<TWord>{0x60});
	}

	// Receive events: one per word, at least 200 cycles apart, and only after the previous word
	// was read.
	TEST_F(Hdi08Fixture, ReceiveEventsAreSpacedAndWaitForTheRead)
	{
		hdi.writePortControlRegister(HEN);
		hdi.writeHCR(HDI08::HCR_HRIE);
		hdi.hostWriteRx(0x111111);
		hdi.hostWriteRx(0xff222222);	// masked to 24 bits

		// The spacing counts from the previous event, not from the read: the event at 1000 allows
		// the next at 1200, so a call at 1050 waits 150 and one at 1199 waits 1. While the word is
		// unread there is no time to name, and the answer is 0x4000.
		struct Step { uint64_t cycles; bool readFirst; uint32_t expectedWait; std::vector<TWord> interrupts; };
		const Step steps[] = {
			{1000, false, 0, {0x60}},			// first word: event at once
			{1010, false, 0x4000, {}},			// pending until read
			{1050, true, 150, {}},				// the firmware reads the first word 50 cycles after its event
			{1199, false, 1, {}},
			{1200, false, 0, {0x60}},
			{1300, false, 0x4000, {}},
		};
		for (const auto& s : steps)
		{
			// This row leaves the link's list alone; the empty list expected at 1199 covers its
			// call as well.
			if (s.readFirst)
			{
				EXPECT_EQ(hdi.readRX(Nop), 0x111111u);
				link.cycles = 1050;
				EXPECT_EQ(hdi.exec(), 150u);
				continue;
			}
			EXPECT_EQ(execAt(s.cycles), s.expectedWait) << "at " << s.cycles;
			EXPECT_EQ(link.takeInterrupts(), s.interrupts) << "at " << s.cycles;
		}
		EXPECT_EQ(hdi.readRX(Nop), 0x222222u);
		EXPECT_EQ(callbacks, 2);
	}

	TEST_F(Hdi08Fixture, BitTestPeeksWithoutConsuming)
	{
		hdi.hostWriteRx(0xabcdef);
		hdi.hostWriteRx(0x000001);
		// readRX is told which instruction reads. These bit tests get the front word but leave it
		// in the ring and do not run the callback, so a move that follows still receives the same
		// word.
		for (const auto inst : {Btst_ea, Btst_aa, Btst_pp, Btst_qq, Btst_D})
			EXPECT_EQ(hdi.readRX(inst), 0xabcdefu);
		EXPECT_EQ(hdi.rxRing().size(), 2u);
		EXPECT_EQ(callbacks, 0);
		EXPECT_EQ(hdi.readRX(Movep_Spp), 0xabcdefu);
		EXPECT_EQ(hdi.readRX(Nop), 0x000001u);
		EXPECT_EQ(callbacks, 2);
	}

	TEST_F(Hdi08Fixture, EmptyReadReturnsZeroAndLogsOnce)
	{
		LogCapture log;
		link.pc = 0x1234;
		link.processingMode = 2;
		EXPECT_EQ(hdi.readRX(Nop), 0u);
		EXPECT_EQ(callbacks, 0);
		const auto lines = log.lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_NE(lines[0].find("readRX@"), std::string::npos);
		EXPECT_NE(lines[0].find(": Empty read, PC=001234, processingMode=2"), std::string::npos);
	}

	TEST_F(Hdi08Fixture, PollingLinesAreRateLimitedPerMessage)
	{
		LogCapture log;
		for (int i = 0; i < 100000; ++i)
		{
			hdi.readRX(Nop);
			hdi.writeHDDR(static_cast<TWord>(i));
			hdi.readHDDR();
		}
		// one line of each message; the rest is counted into the next line a second later
		EXPECT_EQ(log.count(": Empty read, PC="), 1u);
		// The value is that of the first pass, i = 0. Later values are held back although their
		// text differs, so the limit goes by message and not by content.
		EXPECT_EQ(log.count(": Write HDDR: 000000"), 1u);
		EXPECT_EQ(log.count(": Read HDDR: 000000"), 1u);
		EXPECT_EQ(log.lines().size(), 3u);
	}

	TEST_F(Hdi08Fixture, HrdfFollowsTheReceiveRing)
	{
		EXPECT_FALSE(hdi.readHSR() & HDI08::HSR_HRDF);
		hdi.hostWriteRx(5);
		EXPECT_TRUE(hdi.readHSR() & HDI08::HSR_HRDF);
		hdi.readRX(Nop);
		EXPECT_FALSE(hdi.readHSR() & HDI08::HSR_HRDF);
	}

	TEST_F(Hdi08Fixture, FifoModeEarnsOneTransmitInterruptPerWrite)
	{
		hdi.writePortControlRegister(HEN);
		hdi.writeHCR(HDI08::HCR_HTIE);	// HTDE is set after reset: one event owed
		EXPECT_EQ(hdi.getTransmitCredits(), 1u);
		EXPECT_EQ(execAt(10), 0x4000u);
		EXPECT_EQ(link.takeInterrupts(), std::vector<TWord>{0x62});

		hdi.writeTX(1);
		hdi.writeTX(2);
		hdi.writeTX(3);
		EXPECT_FALSE(hdi.readHSR() & HDI08::HSR_HTDE);
		EXPECT_EQ(hdi.txRing().size(), 3u);

		// Three writes earned three credits; five calls leave two spare, which must raise nothing
		// more.
		for (int i = 0; i < 5; ++i)
			execAt(20 + i);
		EXPECT_EQ(link.takeInterrupts(), (std::vector<TWord>{0x62, 0x62, 0x62}));
		// HTDE is back before the host has read a word: in this mode it returns once the owed
		// events are paid, whatever the ring still holds.
		EXPECT_TRUE(hdi.readHSR() & HDI08::HSR_HTDE);
		EXPECT_EQ(hdi.hostReadTx(), 1u);
		EXPECT_EQ(hdi.hostReadTx(), 2u);
		EXPECT_EQ(hdi.hostReadTx(), 3u);
	}

	TEST_F(Hdi08Fixture, FifoCreditsWaitForTheInterruptEnable)
	{
		hdi.writePortControlRegister(HEN);
		// The write earns its credit with HTIE off; the credit is kept, not dropped, while the
		// interrupt stays disabled.
		hdi.writeTX(1);
		EXPECT_EQ(execAt(10), 0x4000u);
		EXPECT_TRUE(link.interrupts.empty());
		EXPECT_EQ(hdi.getTransmitCredits(), 1u);
	}

	TEST_F(Hdi08Fixture, SingleRegisterModeReplacesAnUnreadWord)
	{
		LogCapture log;
		// With the FIFO off the transmit side holds one word, so a second write before the host
		// reads takes the place of the first.
		hdi.setTransmitFifoMode(false);
		hdi.writePortControlRegister(HEN);
		hdi.writeTX(0x000011);
		hdi.writeTX(0x000022);
		EXPECT_EQ(log.count("Write HDI08 HOTX: Discarding 000011, HOTX is full, replacing with 000022"), 1u);
		EXPECT_EQ(hdi.txRing().size(), 1u);
		EXPECT_EQ(hdi.hostReadTx(), 0x22u);

		hdi.writeHCR(HDI08::HCR_HTIE);
		execAt(100);
		EXPECT_EQ(link.takeInterrupts(), std::vector<TWord>{0x62});
		execAt(200);
		EXPECT_TRUE(link.interrupts.empty());	// HTDE already set: no second event
	}

	TEST_F(Hdi08Fixture, DmaReceiveRequestWithoutInterrupt)
	{
		Dma dma(link);
		HDI08 h(link, &dma, 19, 20);
		h.reset();
		h.writePortControlRegister(HEN);
		h.hostWriteRx(0x777);

		// no interrupt enable and no channel: nothing
		EXPECT_EQ(h.exec(), 0x4000u);

		// a channel waiting on the receive source copies HORX words to Y memory
		link.onPeriphRead = [&](EMemArea, TWord _a) { return _a == 0xffffc6 ? h.readRX(Nop) : 0; };
		// The channel reads through the link, and the handler above turns a read of 0xffffc6 into
		// readRX, so the transfer itself takes the word from the ring.
		auto& c = dma.getChannel(0);
		c.dsr() = 0xffffc6;
		c.ddr() = 0x10;
		c.dco() = 0;
		// 19 << 11 names the request source, the receive number given to h above; 1 << 2 puts the
		// destination in Y memory.
		c.setDCR((1u << 23) | (1u << 19) | (19u << 11) | (5u << 7) | (4u << 4) | (1u << 2));
		link.cycles = 1000;
		EXPECT_EQ(h.exec(), 0u);
		EXPECT_TRUE(link.interrupts.empty());
		EXPECT_EQ(link.mem[MemArea_Y][0x10], 0x777u);
		EXPECT_TRUE(h.rxRing().empty());
	}

	TEST_F(Hdi08Fixture, HostFlagsWaitForAnEmptyRing)
	{
		// Waiting is asked for when the new flags differ from the current ones and unread words
		// remain. That lets a caller keep new flags from overtaking words written earlier.
		EXPECT_FALSE(hdi.needsToWaitForHostFlags(false, false));
		EXPECT_FALSE(hdi.needsToWaitForHostFlags(true, false));	// ring empty
		hdi.hostWriteRx(1);
		EXPECT_TRUE(hdi.needsToWaitForHostFlags(true, false));
		EXPECT_FALSE(hdi.needsToWaitForHostFlags(false, false));	// flags equal
		hdi.readRX(Nop);
		hdi.setHostFlags(true, true);
		EXPECT_EQ(hdi.readHSR() & (HDI08::HSR_HF0 | HDI08::HSR_HF1), HDI08::HSR_HF0 | HDI08::HSR_HF1);
		EXPECT_TRUE(hdi.readHSR() & HDI08::HSR_HTDE);	// the DSP's bits are kept
	}

	TEST_F(Hdi08Fixture, RegisterWritesAreLoggedAndWake)
	{
		LogCapture log;
		const uint32_t before = link.wakeUps;
		hdi.writePortControlRegister(0x40);
		hdi.writeHDDR(0xabc);
		hdi.readHDDR();
		hdi.writeHDR(5);
		EXPECT_EQ(log.count(": Write HDI08 HPCR 000040"), 1u);
		EXPECT_EQ(log.count(": Write HDDR: 000abc"), 1u);
		EXPECT_EQ(log.count(": Read HDDR: 000abc"), 1u);
		// One wake-up so far, from the HPCR write. The five calls below add one each, which gives
		// before + 6.
		EXPECT_EQ(link.wakeUps.load(), before + 1);	// HDR and HDDR do not wake
		hdi.writeHSR(0);
		hdi.writeHCR(0);
		hdi.hostWriteRx(0);
		hdi.readRX(Nop);
		hdi.writeTX(0);
		EXPECT_EQ(link.wakeUps.load(), before + 6);
	}

	TEST_F(Hdi08Fixture, TerminateReleasesADspThreadBlockedOnAFullTransmitRing)
	{
		for (uint32_t i = 0; i < HDI08::RingSize; ++i)
			hdi.writeTX(i);
		std::thread dsp([&] { hdi.writeTX(0xdead); });
		// Gives the thread time to reach the full ring. If it is late the case still ends, since a
		// push after terminate drops its word.
		std::this_thread::sleep_for(5ms);
		EXPECT_TRUE(finishesWithin([&] { hdi.terminate(); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { dsp.join(); }, 5s));

		// from now on a push into a full ring drops its word instead of waiting
		EXPECT_TRUE(finishesWithin([&] {
			// Twice the ring size forces pushes into a full ring whatever terminate left in it.
			for (uint32_t i = 0; i < 2 * HDI08::RingSize; ++i)
				hdi.writeTX(i);
		}, 5s));
		EXPECT_TRUE(hdi.txRing().full());
	}

	TEST_F(Hdi08Fixture, TerminateFillsTheReceiveRingAndHostPushesNoLongerBlock)
	{
		hdi.hostWriteRx(0x55);
		hdi.terminate();
		// terminate tops the ring up with zeros behind the word already there, so the reads give
		// 0x55, then 0.
		EXPECT_EQ(hdi.rxRing().size(), HDI08::RingSize);
		EXPECT_EQ(hdi.readRX(Nop), 0x55u);
		EXPECT_EQ(hdi.readRX(Nop), 0u);
		EXPECT_TRUE(finishesWithin([&] {
			// The two reads made room for two words: the first two pushes fill it and the other
			// eight are dropped.
			for (int i = 0; i < 10; ++i)
				hdi.hostWriteRx(1);
		}, 5s));
		EXPECT_EQ(hdi.rxRing().size(), HDI08::RingSize);
		EXPECT_TRUE(finishesWithin([&] { EXPECT_EQ(hdi.hostReadTx(), 0u); }, 5s));
	}

	TEST_F(Hdi08Fixture, TerminateReleasesAHostReaderWaitingOnAnEmptyTransmitRing)
	{
		std::atomic<bool> returned{false};
		TWord got = 0xbad;
		std::thread host([&] { got = hdi.hostReadTx(); returned = true; });
		std::this_thread::sleep_for(10ms);
		EXPECT_FALSE(returned);
		EXPECT_TRUE(finishesWithin([&] { hdi.terminate(); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { host.join(); }, 5s));
		EXPECT_EQ(got, 0u);

		// later reads return at once as well
		EXPECT_TRUE(finishesWithin([&] { EXPECT_EQ(hdi.hostReadTx(), 0u); }, 5s));
	}

	TEST_F(Hdi08Fixture, TerminateReleasesAHostWriterWaitingOnAFullReceiveRing)
	{
		// Values start at 1, so none can be mistaken for a zero put in by terminate.
		for (uint32_t i = 0; i < HDI08::RingSize; ++i)
			hdi.hostWriteRx(i + 1);
		std::atomic<bool> returned{false};
		std::thread host([&] { hdi.hostWriteRx(0x8193); returned = true; });
		std::this_thread::sleep_for(10ms);
		EXPECT_FALSE(returned);
		EXPECT_TRUE(finishesWithin([&] { hdi.terminate(); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { host.join(); }, 5s));

		// the word that waited was dropped: the ring holds what was written before, in order
		ASSERT_EQ(hdi.rxRing().size(), HDI08::RingSize);
		for (uint32_t i = 0; i < HDI08::RingSize; ++i)
			ASSERT_EQ(hdi.readRX(Nop), i + 1);
	}

	TEST_F(Hdi08Fixture, BlockingHostWriteWaitsForTheFirmware)
	{
		for (uint32_t i = 0; i < HDI08::RingSize; ++i)
			hdi.hostWriteRx(i);
		std::atomic<bool> done{false};
		std::thread host([&] { hdi.hostWriteRx(0x8193); done = true; });
		std::this_thread::sleep_for(10ms);
		EXPECT_FALSE(done);
		// Taking one word opens the one slot the waiting writer needs; no terminate is involved.
		EXPECT_EQ(hdi.readRX(Nop), 0u);
		EXPECT_TRUE(finishesWithin([&] { host.join(); }, 5s));
		EXPECT_TRUE(done);
	}

	TEST(Hdi08, Symbols)
	{
		FakeLink link;
		HDI08 h(link, nullptr, 16, 17);
		RecordingSymbols s;
		h.setSymbols(s);
		EXPECT_EQ(s.name(ISymbolSink::TableX, 0xffffc3), "M_HSR");
		EXPECT_EQ(s.name(ISymbolSink::TableX, 0xffffc9), "M_HDR");
		EXPECT_EQ(s.bitName(ISymbolSink::TableX, 0xffffc3, 4), "HSR_HCP");
		EXPECT_EQ(s.bitName(ISymbolSink::TableX, 0xffffc2, 8), "HCR_HF2");
		EXPECT_EQ(s.bitName(ISymbolSink::TableX, 0xffffc4, 0x40), "HPCR_HEN");
		EXPECT_EQ(s.name(ISymbolSink::TableP, 0x60), "int_hdi08_receiveDataFull");
		EXPECT_EQ(s.name(ISymbolSink::TableP, 0x62), "int_hdi08_transmitDataEmpty");
		EXPECT_EQ(s.name(ISymbolSink::TableP, 0x64), "int_hdi08_hostCommand");
		EXPECT_EQ(s.bits.size(), 15u);
	}
}
