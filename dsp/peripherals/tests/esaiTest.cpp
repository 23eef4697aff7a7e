/*
 * Drives an Esai through its register calls with a FakeLink behind it, and checks the status
 * flags, interrupt vectors, frames and log lines that result. A transmit test writes TX registers,
 * has the slot served by the enabling control write or by execTX, and finds finished frames in
 * getAudioOutputs. A receive test queues frames in getAudioInputs, enables receivers and serves
 * slots with execRX. Enabling transmit serves slot 0 at once while enabling receive serves none,
 * so loops that count transmit slots start at 1 and the matching receive loop at 0.
 */
#include "dsp/peripherals/esai.h"

#include "dsp/peripherals/dma.h"
#include "dsp/peripherals/tests/support/fakeLink.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	namespace
	{
		// The Esai constants are bit numbers, so they are shifted into masks here to be combined
		// with and compared to whole register values.
		constexpr uint32_t TDE = 1u << Esai::M_TDE;
		constexpr uint32_t TUE = 1u << Esai::M_TUE;
		constexpr uint32_t TFS = 1u << Esai::M_TFS;
		constexpr uint32_t RDF = 1u << Esai::M_RDF;
		constexpr uint32_t ROE = 1u << Esai::M_ROE;
		constexpr uint32_t RFS = 1u << Esai::M_RFS;
		constexpr uint32_t TIE = 1u << Esai::M_TIE;
		constexpr uint32_t TLIE = 1u << Esai::M_TLIE;
		constexpr uint32_t TEIE = 1u << Esai::M_TEIE;
		constexpr uint32_t RIE = 1u << Esai::M_RIE;
		constexpr uint32_t REIE = 1u << Esai::M_REIE;
		// The frame length field starts at bit 9 and holds the slot count minus one: dc(3) is 2 <<
		// 9 = 0x400. The argument must be at least 1, since 0 would wrap around and set the bits
		// above the field too.
		constexpr uint32_t dc(uint32_t _slots) { return (_slots - 1) << 9; }

		// Builds an input frame with one array per slot and one word per receiver in it. A list
		// shorter than the programmed frame length gives a short frame, which the receive tests
		// use on purpose.
		Audio::RxFrame rxFrame(std::initializer_list<std::array<TWord, 4>> _slots)
		{
			Audio::RxFrame f;
			// The count doubles as the write index in the loop, so it has to start at 0.
			f.count = 0;
			for (const auto& s : _slots)
				f.slots[f.count++] = s;
			return f;
		}
	}

	TEST(Esai, ConstructionValues)
	{
		FakeLink link;
		Esai esai(link, 1, nullptr);
		EXPECT_EQ(esai.readStatusRegister(), 0xa000u);
		EXPECT_EQ(esai.readTSMA(), 0xffffu);
		EXPECT_EQ(esai.readTSMB(), 0xffffu);
		EXPECT_EQ(esai.getVectorOffset(), 0u);
		EXPECT_EQ(*esai.getStatusWordPtr(), 0xa000u);
		// The second interface's vectors lie 0x40 above the first's, so receive data moves from
		// 0x30 to 0x70.
		EXPECT_EQ(Esai(link, 2, nullptr).getVectorOffset(), 0x40u);
	}

	// Transmit slot by slot: TE0 and TE1, three slots per frame, every transmit interrupt enabled.
	TEST(Esai, TransmitSlotBySlot)
	{
		FakeLink link;
		LogCapture log;
		Esai esai(link, 1, nullptr);
		esai.writeTransmitClockControlRegister(dc(3));

		// The writes name the TX registers filled before the step's slot is served; the other
		// fields are what must hold after it. The frame number is a running total, while
		// interrupts and underrun cover this step alone.
		struct Step { std::vector<uint32_t> writes; uint32_t flags; std::vector<TWord> interrupts; uint32_t frames; bool underrun; };
		// With three slots per frame, steps 1 to 3 are slots 0 to 2 of the first frame and steps 4
		// and 5 begin the second. An underrun raises 0x3c in place of 0x38, and the last slot
		// raises 0x3e ahead of its data request.
		const Step steps[] = {
			{{}, TDE | TFS, {0x3c}, 0, true},					// the enabling write serves slot 0 at once, nothing written
			{{0, 1}, TDE, {0x38}, 0, false},
			{{0, 1}, TDE, {0x3e, 0x38}, 1, false},				// the third slot completes a frame
			{{0}, TDE | TFS, {0x3c}, 1, false},				// an underrun again, its line held back within the second
			{{1, 0}, TDE, {0x38}, 1, false},
		};

		bool first = true;
		// Consecutive values identify the write a slot came from: slot 1 gets 0x100 and 0x101,
		// slot 2 gets 0x102 and 0x103.
		uint32_t value = 0x100;
		for (const auto& s : steps)
		{
			log.clear();
			for (const auto w : s.writes)
				esai.writeTX(w, value++);
			// The control write that turns the transmitters on serves slot 0 itself; calling
			// execTX as well in the first step would shift the table by one slot.
			if (first)
				esai.writeTransmitControlRegister(0x3 | TIE | TLIE | TEIE);
			else
				esai.execTX();
			first = false;
			// TUE is part of the mask but of no expected value: with TEIE on, the exception
			// interrupt clears it even in the steps that underrun.
			EXPECT_EQ(esai.readStatusRegister() & (TDE | TUE | TFS), s.flags);
			EXPECT_EQ(link.takeInterrupts(), s.interrupts);
			EXPECT_EQ(esai.getAudioOutputs().size(), s.frames);
			EXPECT_EQ(log.count("ESAI transmit underrun"), s.underrun ? 1u : 0u);
		}
		// Only the enabling write restarted the clock; the frame length write before it and the
		// served slots did not.
		EXPECT_EQ(link.clockRestarts, 1u);

		const auto frame = esai.getAudioOutputs().pop_front();
		ASSERT_EQ(frame.count, 3u);
		EXPECT_EQ(frame.slots[0][0], 0u);	// stale registers on underrun
		EXPECT_EQ(frame.slots[1][0], 0x100u);
		EXPECT_EQ(frame.slots[1][1], 0x101u);
		EXPECT_EQ(frame.slots[2][1], 0x103u);
	}

	// TUE and TDE clear when the set of written registers equals the set of enabled ones, not when
	// it merely covers it. Writes accumulate: 2, 0, 1 gives masks 4, 5, 7 and skips 3, whereas 1,
	// 1, 0 gives 2, 2, 3 and clears, so a repeated write does no harm.
	TEST(Esai, WrittenMaskMustEqualTheEnables)
	{
		struct Row { std::vector<uint32_t> writes; bool cleared; };
		const Row rows[] = {
			{{0}, false},
			{{0, 1}, true},
			{{2, 0, 1}, false},		// the mask is 7, never 3
			{{1, 1, 0}, true},
		};
		for (const auto& r : rows)
		{
			FakeLink link;
			Esai esai(link, 1, nullptr);
			esai.writeTransmitControlRegister(0x3);	// slot 0 served: underrun, TUE and TDE set
			ASSERT_EQ(esai.readStatusRegister() & (TDE | TUE), TDE | TUE);
			for (const auto w : r.writes)
				esai.writeTX(w, 1);
			// A row that expects no clearing passes if either of the two flags is still set.
			EXPECT_EQ((esai.readStatusRegister() & (TDE | TUE)) == 0, r.cleared);
		}
	}

	TEST(Esai, UnderrunLogLine)
	{
		FakeLink link;
		Esai esai(link, 1, nullptr);
		LogCapture log;
		// Nothing was written yet, so this slot causes the underrun that gets logged, with a
		// written mask of 0. The next one, with TX0 alone written, would have shown 000001.
		esai.writeTransmitControlRegister(0x3);
		esai.writeTX(0, 5);
		esai.execTX();
		EXPECT_TRUE(esai.readStatusRegister() & TUE);

		// the first underrun is logged; those that follow within the second only counted
		for (int i = 0; i < 1000; ++i)
			esai.execTX();
		// The control write logs too, so the underrun lines are picked out before they are
		// counted.
		std::vector<std::string> lines;
		for (const auto& l : log.lines())
		{
			if (l.find("underrun") != std::string::npos)
				lines.push_back(l);
		}
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_NE(lines[0].find("writeSlotToFrame@"), std::string::npos);
		EXPECT_NE(lines[0].find(": ESAI transmit underrun, written is 000000, enabled is 000003"), std::string::npos);
	}

	TEST(Esai, OneFramePerFrameLengthSlots)
	{
		for (const uint32_t slots : {1u, 2u, 3u, 16u})
		{
			FakeLink link;
			Esai esai(link, 1, nullptr);
			esai.writeTransmitClockControlRegister(dc(slots));
			esai.writeTransmitControlRegister(0x1);	// slot 0
			// The enabling write served one slot and the loop serves the other 5 * slots - 1. For
			// three slots that is 1 + 14 = 15 slots, hence five frames.
			for (uint32_t i = 1; i < 5 * slots; ++i)
				esai.execTX();
			EXPECT_EQ(esai.getAudioOutputs().size(), 5u) << slots;
			EXPECT_EQ(esai.getTransmittedFrames(), 5u);
			EXPECT_EQ(esai.getAudioOutputs().front().count, slots);
		}
	}

	TEST(Esai, FrameLengthAbove16SlotsIsClamped)
	{
		FakeLink link;
		LogCapture log;
		Esai esai(link, 1, nullptr);
		// The field value 0x1f means 32 slots and 0x14 below means 21; both are held to 16. The 48
		// slots served in each direction therefore make three frames, where 32 slots per frame
		// would finish just one.
		esai.writeTransmitClockControlRegister(0x1f << 9);	// 32 slots asked
		esai.writeReceiveClockControlRegister(0x14 << 9);
		esai.writeReceiveControlRegister(0x1);
		// Each input frame has a single slot but still lasts for 16 receive slots, so 48 slots use
		// up three of the four and leave one queued.
		for (int i = 0; i < 4; ++i)
			esai.getAudioInputs().push_back(rxFrame({{1, 2, 3, 4}}));
		esai.writeTransmitControlRegister(0x1);
		for (int i = 1; i < 48; ++i)
			esai.execTX();
		for (int i = 0; i < 48; ++i)
			esai.execRX();
		EXPECT_EQ(esai.getAudioOutputs().size(), 3u);
		EXPECT_EQ(esai.getAudioOutputs().front().count, 16u);
		EXPECT_EQ(esai.getReceivedFrames(), 3u);
		EXPECT_EQ(esai.getAudioInputs().size(), 1u);
		EXPECT_EQ(log.count("ESAI TDC asks for 32 slots per frame, frames are limited to 16 slots"), 1u);
		EXPECT_EQ(log.count("ESAI RDC asks for 21 slots"), 1u);
	}

	TEST(Esai, ClockControlWriteRestartsTheSlotButKeepsTheFrame)
	{
		FakeLink link;
		Esai esai(link, 1, nullptr);
		esai.writeTransmitClockControlRegister(dc(4));
		esai.writeTX(0, 0xaa);
		esai.writeTransmitControlRegister(0x1);	// slot 0
		esai.writeTX(0, 0xbb);
		esai.execTX();							// slot 1
		EXPECT_EQ(esai.getTxSlot(), 2u);
		// Only bits below the frame length field differ, so the slot position must survive.
		esai.writeTransmitClockControlRegister(dc(4) | 0xff);	// same TDC: slot kept
		EXPECT_EQ(esai.getTxSlot(), 2u);
		// A different frame length sends the slot position back to 0. The next two writes then
		// replace 0xaa and 0xbb, and the frame completes after two slots instead of four.
		esai.writeTransmitClockControlRegister(dc(2));
		EXPECT_EQ(esai.getTxSlot(), 0u);
		esai.writeTX(0, 0xcc);
		esai.execTX();
		esai.writeTX(0, 0xdd);
		esai.execTX();
		const auto f = esai.getAudioOutputs().pop_front();
		ASSERT_EQ(f.count, 2u);
		EXPECT_EQ(f.slots[0][0], 0xccu);	// slots 0 and 1 rewritten, the frame itself kept
		EXPECT_EQ(f.slots[1][0], 0xddu);
	}

	TEST(Esai, ReceiveSlotBySlot)
	{
		FakeLink link;
		Esai esai(link, 1, nullptr);
		esai.getAudioInputs().push_back(rxFrame({{1, 2, 3, 4}, {5, 6, 7, 8}}));
		esai.getAudioInputs().push_back(rxFrame({{9, 10, 11, 12}}));
		esai.writeReceiveClockControlRegister(dc(2));
		esai.writeReceiveControlRegister(0x3 | RIE | REIE);
		EXPECT_EQ(link.clockRestarts, 1u);
		EXPECT_EQ(esai.getAudioInputs().size(), 2u);	// enabling serves no slot

		// A step without reads serves a slot with execRX; a step with reads serves none and
		// expects values[r] from receiver reads[r].
		struct Step { std::vector<uint32_t> reads; std::vector<TWord> values; uint32_t flags; std::vector<TWord> interrupts; };
		// The last step reads receiver 0 but not receiver 1, so RDF stays set. Before it, the
		// second frame has no slot 1, and receiver 0 still returns the 9 from slot 0.
		const Step steps[] = {
			{{}, {}, RDF | RFS, {0x30}},
			{{0, 1}, {1, 2}, RFS, {}},			// RDF clears after the second read only
			{{}, {}, RDF, {0x30}},				// slot 1 of the first frame
			{{}, {}, RDF | RFS, {0x34}},		// not read: overrun, exception clears ROE
			{{0, 1, 2}, {9, 10, 0}, RFS, {}},	// receiver 2 is not enabled
			{{}, {}, RDF, {0x30}},				// the short frame keeps RX for slot 1
			{{0}, {9}, RDF, {}},
		};
		for (size_t i = 0; i < std::size(steps); ++i)
		{
			const auto& s = steps[i];
			if (s.reads.empty())
				esai.execRX();
			for (size_t r = 0; r < s.reads.size(); ++r)
				EXPECT_EQ(esai.readRX(s.reads[r]), s.values[r]) << "step " << i;
			EXPECT_EQ(esai.readStatusRegister() & (RDF | ROE | RFS), s.flags) << "step " << i;
			EXPECT_EQ(link.takeInterrupts(), s.interrupts) << "step " << i;
		}
		// Four of the steps serve a slot, which at two slots per frame makes two frames.
		EXPECT_EQ(esai.getReceivedFrames(), 2u);
	}

	TEST(Esai, OverrunWithoutExceptionEnableStaysUntilRead)
	{
		FakeLink link;
		Esai esai(link, 1, nullptr);
		for (int i = 0; i < 2; ++i)
			esai.getAudioInputs().push_back(rxFrame({{1, 0, 0, 0}}));
		esai.writeReceiveControlRegister(0x1);
		esai.execRX();
		// Frames are one slot long here, and the first word was not read, so this slot overruns.
		// Without REIE no exception interrupt clears ROE.
		esai.execRX();
		EXPECT_TRUE(esai.readStatusRegister() & ROE);
		// Receiver 0 is the only one enabled, so one read completes the set and clears both flags.
		esai.readRX(0);
		EXPECT_FALSE(esai.readStatusRegister() & (ROE | RDF));
	}

	TEST(Esai, ControlWritesLogAndOnlyAnEnableChangeServesASlot)
	{
		FakeLink link;
		LogCapture log;
		Esai esai(link, 1, nullptr);
		esai.writeTransmitControlRegister(0x1);
		EXPECT_EQ(esai.getTransmittedFrames(), 1u);
		// Changing an interrupt enable alone serves no slot and does not restart the clock; the
		// frame count would otherwise become 2.
		esai.writeTransmitControlRegister(0x1 | TIE);	// TE unchanged
		EXPECT_EQ(esai.getTransmittedFrames(), 1u);
		EXPECT_EQ(esai.readTCR(), 0x1 | TIE);
		EXPECT_EQ(link.clockRestarts, 1u);
		esai.writeReceiveControlRegister(0x2);
		// The receive side follows the same rule: the write of 0x2 restarted the clock, this one
		// adds RIE and must not.
		esai.writeReceiveControlRegister(0x2 | RIE);
		EXPECT_EQ(link.clockRestarts, 2u);
		esai.writeTransmitClockControlRegister(0x123);
		esai.writeReceiveClockControlRegister(0x456);
		esai.writeControlRegister(0x789);
		EXPECT_EQ(esai.readSAICR(), 0x789u);

		EXPECT_EQ(log.count("writeTransmitControlRegister@"), 2u);
		EXPECT_EQ(log.count(": Write ESAI TCR 400001"), 1u);
		EXPECT_EQ(log.count(": Write ESAI RCR 400002"), 1u);
		EXPECT_EQ(log.count(": Write ESAI TCCR 000123"), 1u);
		EXPECT_EQ(log.count(": Write ESAI RCCR 000456"), 1u);
		EXPECT_EQ(log.count(": Write ESAI CR 000789"), 1u);
	}

	TEST(Esai, VectorsOfBothInterfacesAndDmaRequests)
	{
		for (const int index : {1, 2})
		{
			FakeLink link;
			Dma dma(link);
			Esai esai(link, index, index == 1 ? &dma : nullptr);
			const TWord off = index == 2 ? 0x40 : 0;

			// DMA channels on sources 11 and 12 count the requests (fixed source, fixed destination never completes)
			for (const uint32_t src : {11u, 12u})
			{
				// Source 11 goes to channel 0 and source 12 to channel 1, so receive and transmit
				// requests are counted apart.
				auto& c = dma.getChannel(src - 11);
				c.dco() = 0xffffff;
				c.setDCR((1u << 23) | (1u << 19) | (src << 11) | (5u << 7) | (4u << 4) | (1u << 2));
			}

			esai.getAudioInputs().push_back(rxFrame({{1, 0, 0, 0}}));
			esai.writeReceiveControlRegister(0x1 | RIE);
			esai.execRX();
			// This slot underruns, but with TEIE off the plain data vector 0x38 is raised instead
			// of 0x3c. Receive was served first, which fixes the order of the expected list.
			esai.writeTransmitControlRegister(0x1 | TIE);
			EXPECT_EQ(link.takeInterrupts(), (std::vector<TWord>{0x30 + off, 0x38 + off}));
			// The second interface was given no Dma, so its requests must leave both channels
			// untouched. The destination register advances by one per word moved and thus reads as
			// the request count.
			const uint32_t moved = index == 1 ? 1 : 0;
			EXPECT_EQ(dma.getChannel(0).ddr(), moved);
			EXPECT_EQ(dma.getChannel(1).ddr(), moved);

			RecordingSymbols s;
			esai.setSymbols(s);
			const std::string p = index == 2 ? "int_ESAI1_" : "int_ESAI_";
			EXPECT_EQ(s.name(ISymbolSink::TableP, 0x30 + off), p + "ReceiveData");
			EXPECT_EQ(s.name(ISymbolSink::TableP, 0x3e + off), p + "TransmitLastSlot");
			EXPECT_EQ(s.name(ISymbolSink::TableP, 0x3a + off), p + "TransmitEvenData");
			const int table = index == 2 ? ISymbolSink::TableY : ISymbolSink::TableX;
			// The other registers are addressed relative to the status register: +2 is TCR, +3
			// TCCR, +4 RCR and +5 RCCR. The second interface has the same layout at another base,
			// in Y instead of X.
			const TWord saisr = index == 2 ? 0xffff93 : 0xffffb3;
			EXPECT_EQ(s.name(table, saisr), index == 2 ? "M_SAISR_1" : "M_SAISR");
			EXPECT_EQ(s.name(table, saisr + 2), index == 2 ? "M_TCR_1" : "M_TCR");
			// A field has a name for its whole mask as well as for its bits: 0x3e00 covers bits 9
			// to 13, and 0x2000 is the topmost of those five.
			EXPECT_EQ(s.bitName(table, saisr + 3, 0x3e00), "M_TDC");
			EXPECT_EQ(s.bitName(table, saisr + 3, 0x2000), "M_TDC4");
			EXPECT_EQ(s.bitName(table, saisr + 5, 0x200), "M_RDC0");
			EXPECT_EQ(s.bitName(table, saisr + 5, 0x80), "M_RPM7");
			EXPECT_EQ(s.bitName(table, saisr + 2, 0x20), "M_TE5");
			EXPECT_EQ(s.bitName(table, saisr + 2, 0x3f), "M_TEM");
			EXPECT_EQ(s.bitName(table, saisr + 4, 0x4000), "M_RSWS4");
			EXPECT_EQ(s.bitName(table, saisr + 4, 0x8), "M_RE3");
			EXPECT_EQ(s.bitName(table, saisr, 0x8000), "M_TDE");
			EXPECT_EQ(s.bitName(table, saisr, 0x40), "M_RFS");
		}
	}

	TEST(Esai, RegisterRenderers)
	{
		FakeLink link;
		LogCapture quiet;
		Esai esai(link, 1, nullptr);
		// The value is 0x800405: bit 23 gives M_THCKD=1, the low byte M_TPM=5, and the length
		// field prints as the raw 2, not as three slots.
		esai.writeTransmitClockControlRegister(0x800000 | dc(3) | 0x05);
		EXPECT_EQ(esai.tccrToString(), "M_THCKD=1 M_TFSD=0 M_TCKD=0 M_THCKP=0 M_TFSP=0 M_TCKP=0 M_TFP=0 M_TDC=2 M_TPSR=0 M_TPM=5 ");
		esai.writeReceiveControlRegister(0x3);
		EXPECT_EQ(esai.rcrToString().substr(0, 9), "M_RLIE=0 ");
		EXPECT_NE(esai.rcrToString().find("M_REM=3 "), std::string::npos);
		EXPECT_EQ(esai.rccrToString().substr(0, 10), "M_RHCKD=0 ");
		EXPECT_NE(esai.tcrToString().find("M_TEM=0 "), std::string::npos);
	}
}
