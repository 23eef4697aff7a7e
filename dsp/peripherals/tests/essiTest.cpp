/*
 * Runs an Essi against a FakeLink and checks flags, interrupts, frames, DMA requests, symbol names
 * and log lines. CRA sets the frame length and CRB the enables, so tests that need more than one
 * slot per frame write CRA first. Turning a transmitter on in CRB serves a transmit slot at once,
 * and execTX serves those that follow; receive slots come from execRX, fed by frames queued in
 * getAudioInputs. Vectors checked here are those of interface 0 unless the Essi was built with
 * index 1, whose vectors lie 0x10 higher.
 */
#include "dsp/peripherals/essi.h"

#include "dsp/peripherals/dma.h"
#include "dsp/peripherals/tests/support/fakeLink.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	namespace
	{
		// The Essi constants are bit numbers; this turns them into register masks.
		constexpr uint32_t bit(uint32_t _b) { return 1u << _b; }
		constexpr uint32_t TE0 = bit(Essi::CRB_TE0), TE1 = bit(Essi::CRB_TE1), TE2 = bit(Essi::CRB_TE2);
		constexpr uint32_t RE = bit(Essi::CRB_RE);
		constexpr uint32_t TIE = bit(Essi::CRB_TIE), RIE = bit(Essi::CRB_RIE), TLIE = bit(Essi::CRB_TLIE);
		constexpr uint32_t TEIE = bit(Essi::CRB_TEIE), REIE = bit(Essi::CRB_REIE);
		constexpr uint32_t TFS = bit(Essi::SSISR_TFS), RFS = bit(Essi::SSISR_RFS), TUE = bit(Essi::SSISR_TUE);
		constexpr uint32_t ROE = bit(Essi::SSISR_ROE), TDE = bit(Essi::SSISR_TDE), RDF = bit(Essi::SSISR_RDF);
		// The length field starts at bit 12 and holds the slot count minus one, so dc(2) is
		// 0x1000. The argument must be at least 1.
		constexpr uint32_t dc(uint32_t _slots) { return (_slots - 1) << 12; }

		// Each word becomes the first entry of its own slot, with the other three entries 0. An
		// empty list gives a frame of no slots, which the receive test uses to see what an
		// exhausted frame delivers.
		Audio::RxFrame rxFrame(std::initializer_list<TWord> _slot0Words)
		{
			Audio::RxFrame f;
			f.count = 0;
			for (const auto w : _slot0Words)
				f.slots[f.count++] = {w, 0, 0, 0};
			return f;
		}
	}

	TEST(Essi, ConstructionAndEnableMasks)
	{
		FakeLink link;
		Essi essi(link, nullptr, 0);
		EXPECT_EQ(essi.readSR(), 0x44u);
		EXPECT_EQ(*essi.getStatusWordPtr(), 0x44u);
		// The low bits 0x3 belong to neither mask and must not show up in them. Both masks keep
		// the bits at their CRB positions rather than moving them down to 0.
		essi.writeCRB(TE0 | TE2 | RE | 0x3);
		EXPECT_EQ(essi.getTxEnabledMask(), TE0 | TE2);
		EXPECT_EQ(essi.getRxEnabledMask(), RE);
	}

	// DC 1 (two slots), TE0 only, TX0 written before every slot: one frame every two slots, no
	// underrun, TFS after slot 0 and clear after slot 1.
	TEST(Essi, TransmitSlotBySlot)
	{
		FakeLink link;
		LogCapture log;
		Essi essi(link, nullptr, 0);
		essi.writeCRA(dc(2));

		// The frame number is a running total, while the interrupts are those of the single step.
		// In a last slot 0x3a comes before the data request 0x36.
		struct Step { uint32_t flags; size_t frames; std::vector<TWord> interrupts; };
		const Step steps[] = {
			{TDE | TFS, 0, {0x36}},		// served by the enabling CRB write
			{TDE, 1, {0x3a, 0x36}},
			{TDE | TFS, 1, {0x36}},
			{TDE, 2, {0x3a, 0x36}},
		};
		TWord value = 0x10;
		for (size_t i = 0; i < std::size(steps); ++i)
		{
			// The first write happens before TE0 is on and still counts for slot 0; otherwise the
			// enabling write would underrun and fail the log check at the end.
			essi.writeTX(0, value++);
			if (i > 0)
			{
				// With TX0 the only enabled transmitter, one write is enough to clear TDE. Step 0
				// is left out because nothing is enabled yet at that point.
				EXPECT_FALSE(essi.readSR() & TDE) << i;
			}
			if (i == 0)
				essi.writeCRB(TE0 | TIE | TLIE);
			else
				essi.execTX();
			EXPECT_EQ(essi.readSR() & (TDE | TUE | TFS), steps[i].flags) << i;
			EXPECT_EQ(essi.getAudioOutputs().size(), steps[i].frames) << i;
			EXPECT_EQ(link.takeInterrupts(), steps[i].interrupts) << i;
		}
		EXPECT_EQ(log.count("underrun"), 0u);
		const auto f = essi.getAudioOutputs().pop_front();
		ASSERT_EQ(f.count, 2u);
		EXPECT_EQ(f.slots[0][0], 0x10u);
		EXPECT_EQ(f.slots[1][0], 0x11u);
		EXPECT_EQ(f.slots[1][3], 0u);	// TX3..TX5 stay 0
	}

	TEST(Essi, UnderrunLogsAndRaisesTheException)
	{
		FakeLink link;
		Essi essi(link, nullptr, 0);
		// No data has been written, so the slot served here underruns as well. Its interrupt is
		// drained next and the log capture starts later, so the checks see the second underrun
		// alone.
		essi.writeCRB(TE0 | TE1 | TIE | TEIE);
		link.takeInterrupts();
		// Writing one of two enabled transmitters is still an underrun: the written mask is
		// 0x10000 against the enabled 0x18000.
		essi.writeTX(0, 1);
		LogCapture log;
		essi.execTX();
		EXPECT_EQ(log.count(": ESSI0 Transmit underrun, written is 010000, enabled is 018000"), 1u);
		EXPECT_EQ(link.takeInterrupts(), std::vector<TWord>{0x38});
		EXPECT_FALSE(essi.readSR() & TUE);	// cleared by the exception

		// without TEIE the flag stays and TransmitData is raised
		essi.writeCRB(TE0 | TE1 | TIE);
		link.takeInterrupts();
		essi.execTX();
		EXPECT_TRUE(essi.readSR() & TUE);
		EXPECT_EQ(link.takeInterrupts(), std::vector<TWord>{0x36});
	}

	TEST(Essi, WrittenBitsMustEqualTheEnables)
	{
		FakeLink link;
		Essi essi(link, nullptr, 1);
		essi.writeCRB(TE0 | TE1);	// slot served: underrun
		ASSERT_EQ(essi.readSR() & (TDE | TUE), TDE | TUE);
		// TX0 alone leaves both flags set; they clear together once TX1 completes the enabled set.
		essi.writeTX(0, 1);
		EXPECT_EQ(essi.readSR() & (TDE | TUE), TDE | TUE);
		essi.writeTX(1, 1);
		EXPECT_EQ(essi.readSR() & (TDE | TUE), 0u);
		EXPECT_EQ(essi.readTX(1), 1u);
	}

	TEST(Essi, EnablingTransmitServesOneSlotAtOnceAndRestartsTheClock)
	{
		FakeLink link;
		Essi essi(link, nullptr, 0);
		// Four slots per frame keep the position visible: after one served slot it reads 1 and has
		// not wrapped back to 0.
		essi.writeCRA(dc(4));
		essi.writeCRB(TE0);
		EXPECT_EQ(essi.getTxSlot(), 1u);
		EXPECT_EQ(link.clockRestarts, 1u);
		essi.writeCRB(TE0 | TIE);	// TE unchanged: no slot, no restart
		EXPECT_EQ(essi.getTxSlot(), 1u);
		EXPECT_EQ(link.clockRestarts, 1u);
		// Turning the receiver on restarts the clock for both directions but leaves the transmit
		// position where it was.
		essi.writeCRB(TE0 | TIE | RE);	// RE changed: restart only
		EXPECT_EQ(essi.getTxSlot(), 1u);
		EXPECT_EQ(link.clockRestarts, 2u);
	}

	TEST(Essi, ReceiveSlotBySlot)
	{
		FakeLink link;
		Essi essi(link, nullptr, 0);
		essi.writeCRA(dc(2));
		essi.getAudioInputs().push_back(rxFrame({0x11, 0x22}));
		essi.getAudioInputs().push_back(rxFrame({}));	// empty: the last word repeats
		essi.writeCRB(RE | RIE | REIE);

		// A step either reads RX or serves one receive slot, and the flags and interrupts are
		// checked after both kinds.
		struct Step { bool read; TWord value; uint32_t flags; std::vector<TWord> interrupts; };
		// The second frame is empty, so its two slots deliver 0x22 again, the last word of the
		// first frame. They still count as received: RDF is set, and the first of them overruns
		// because slot 1 had not been read.
		const Step steps[] = {
			{false, 0, RDF | RFS, {0x30}},
			{true, 0x11, RFS, {}},
			{false, 0, RDF, {0x30}},
			{false, 0, RDF | RFS, {0x32}},	// second slot without a read: overrun, exception clears ROE
			{true, 0x22, RFS, {}},
			{false, 0, RDF, {0x30}},
			{true, 0x22, 0, {}},
		};
		for (size_t i = 0; i < std::size(steps); ++i)
		{
			const auto& s = steps[i];
			if (s.read)
				EXPECT_EQ(essi.readRX(), s.value) << i;
			else
				essi.execRX();
			EXPECT_EQ(essi.readSR() & (RDF | ROE | RFS), s.flags) << i;
			EXPECT_EQ(link.takeInterrupts(), s.interrupts) << i;
		}
	}

	TEST(Essi, OverrunAndReadWhileDisabled)
	{
		FakeLink link;
		Essi essi(link, nullptr, 0);
		essi.getAudioInputs().push_back(rxFrame({1}));
		essi.getAudioInputs().push_back(rxFrame({2}));
		essi.writeCRB(RE);
		essi.execRX();
		EXPECT_FALSE(essi.readSR() & ROE);
		// The first word was not read, so this slot sets ROE, and without REIE it stays set. The
		// newer word replaces the older one, which is why the read gives 2.
		essi.execRX();
		EXPECT_TRUE(essi.readSR() & ROE);
		EXPECT_EQ(essi.readRX(), 2u);
		EXPECT_FALSE(essi.readSR() & (ROE | RDF));
	}

	TEST(Essi, ReadWhileReceiverDisabledChangesNothing)
	{
		FakeLink link;
		Essi essi(link, nullptr, 0);
		// The flags are forced through writeSR because no slot is served with the receiver off.
		// The read must return 0 and leave them alone.
		essi.writeSR(RDF | ROE | 0x44);
		EXPECT_EQ(essi.readRX(), 0u);
		EXPECT_EQ(essi.readSR(), RDF | ROE | 0x44u);
	}

	TEST(Essi, FrameLengthAbove16SlotsIsClamped)
	{
		FakeLink link;
		LogCapture log;
		Essi essi(link, nullptr, 0);
		essi.writeCRA(0x1f << 12);
		essi.writeCRB(TE0);
		// One slot from the enabling write plus 31 here make 32, which is two frames of 16 slots
		// and not the one frame of 32 that was asked for.
		for (int i = 1; i < 32; ++i)
			essi.execTX();
		EXPECT_EQ(essi.getAudioOutputs().size(), 2u);
		EXPECT_EQ(essi.getAudioOutputs().front().count, 16u);
		EXPECT_EQ(log.count("ESSI DC (transmit) asks for 32 slots per frame, frames are limited to 16 slots"), 1u);
	}

	TEST(Essi, SecondInterfaceVectorsAndDmaSources)
	{
		FakeLink link;
		Dma dma(link);
		Essi essi(link, &dma, 1);
		EXPECT_EQ(essi.getDmaSourceRx(), 12u);
		EXPECT_EQ(essi.getDmaSourceTx(), 13u);

		// a channel on source 12 moves one word per receive request
		auto& c = dma.getChannel(0);
		// The source number goes in from bit 11; 12 is the receive source of interface 1, as
		// checked above.
		c.dco() = 0xffffff;
		c.setDCR((1u << 23) | (1u << 19) | (12u << 11) | (5u << 7) | (4u << 4) | (1u << 2));

		essi.getAudioInputs().push_back(rxFrame({5}));
		essi.writeCRB(RE | RIE);
		essi.execRX();
		// A receive slot raises its interrupt and its DMA request side by side: vector 0x40 is
		// 0x30 + 0x10, and the destination register has moved on by one word.
		EXPECT_EQ(link.takeInterrupts(), std::vector<TWord>{0x40});
		EXPECT_EQ(c.ddr(), 1u);

		RecordingSymbols s;
		essi.setSymbols(s);
		EXPECT_EQ(s.name(ISymbolSink::TableP, 0x40), "int_ESSI1_ReceiveData");
		EXPECT_EQ(s.name(ISymbolSink::TableP, 0x4a), "int_ESSI1_TransmitLastSlot");
		EXPECT_EQ(s.name(ISymbolSink::TableX, 0xffffac), "M_TX10");
		EXPECT_EQ(s.name(ISymbolSink::TableX, 0xffffa7), "M_SSISR1");
		EXPECT_EQ(s.name(ISymbolSink::TableX, 0xffffaf), "M_PCRD");
		EXPECT_EQ(s.bitName(ISymbolSink::TableX, 0xffffa6, 0x10000), "M_SSTE0");
		EXPECT_EQ(s.bitName(ISymbolSink::TableX, 0xffffa5, 0x1f000), "M_DC");
		EXPECT_EQ(s.bitName(ISymbolSink::TableX, 0xffffa5, 1u << 22), "M_SCC1");
		EXPECT_EQ(s.bitName(ISymbolSink::TableX, 0xffffa7, 0x80), "M_RDF");
		EXPECT_EQ(s.bitName(ISymbolSink::TableX, 0xffffa4, 0xffff), "M_SSTSA");

		// A second recorder keeps the names of interface 0 apart. Its registers lie 0x10 above
		// those of interface 1: TX0 is at 0xffffbc instead of 0xffffac.
		RecordingSymbols s0;
		Essi(link, nullptr, 0).setSymbols(s0);
		EXPECT_EQ(s0.name(ISymbolSink::TableX, 0xffffbc), "M_TX00");
		EXPECT_EQ(s0.name(ISymbolSink::TableX, 0xffffbd), "M_PDRC");
		EXPECT_EQ(s0.name(ISymbolSink::TableP, 0x38), "int_ESSI0_TransmitDataException");
	}

	TEST(Essi, RegisterAccessLogLines)
	{
		FakeLink link;
		Essi essi(link, nullptr, 1);
		LogCapture log;
		essi.writeTSR(0x12);
		essi.readTSR();
		essi.writeCRA(0xabcdef);
		essi.readCRA();
		essi.readCRB();
		essi.writeRX(1);
		essi.writeSR(0x44);
		essi.writeTSMA(0xffff);
		essi.readTSMA();
		essi.readTX(2);
		// The first two strings belong to the same line, the method name in front and the message
		// behind, so eleven strings match ten lines.
		const std::vector<std::string> expected = {
			"writeTSR@", ": ESSI1 Write TSR = 000012", ": ESSI1 Read TSR, returning 000012", ": ESSI1 Write CRA = abcdef",
			": ESSI1 Read CRA, returning abcdef", ": ESSI1 Read CRB, returning 000000", ": ESSI1 Write RX = 000001",
			": ESSI1 Write SR = 000044", ": ESSI1 Write TSMA = 00ffff", ": ESSI1 Read TSMA, returning 00ffff",
			": ESSI1 Read TX, returning 000000",
		};
		for (const auto& e : expected)
			EXPECT_EQ(log.count(e), 1u) << e;
		EXPECT_EQ(log.lines().size(), 10u);

		// Done after the line count, so that whatever this write logs does not add to the ten.
		essi.writeCRB(0x123456);
		EXPECT_EQ(essi.crbToString().substr(0, 10), "CRB_REIE=0");
		// Fields of 0xabcdef: the low byte 0xef is 239, bits 12 to 16 give 0x1c = 28, bits 19 to
		// 21 give 5, and bits 18 and 22 are 0.
		EXPECT_EQ(essi.craToString(), "CRA_SSC1=0 CRA_WL=5 CRA_ALC=0 CRA_DC=28 CRA_PM=239 ");
	}
}
