/*
 * Runs the DMA channels against a FakeLink that supplies memory, I/O hooks and the cycle count and
 * records interrupts and writes. Writing a channel's DCR arms it: a software-triggered block then
 * waits until exec sees enough cycles, while a request-triggered one moves its data inside
 * trigger. The tests compare memory and the channel's registers afterwards. Most memory words
 * encode their own space and address, so a wrong source shows up in the value. Counters and
 * addresses have to be set before the DCR, because that write can start the transfer.
 */
#include "dsp/peripherals/dma.h"

#include "dsp/peripherals/tests/support/fakeLink.h"

#include <gtest/gtest.h>

#include <random>

namespace dsp56k::test
{
	namespace
	{
		enum Space : uint32_t { X = 0, Y = 1, P = 2, Reserved = 3 };

		// Builds a DCR value from separate fields. The defaults make an enabled channel that
		// copies from X to Y with both addresses incrementing, which gives 0x8802d4.
		struct Dcr
		{
			uint32_t dtm = 1;
			uint32_t src = X, dst = Y;
			uint32_t srcMode = 5, dstMode = 5;	// 4 fixed, 5 increment, 1 two-dimensional (destination)
			uint32_t drs = 0;
			bool die = false;
			bool de = true;
			bool d3d = false;
			uint32_t counterMode = 0;	// 3D: bits 4-5
			bool target3dDst = false;	// 3D: bit 6

			uint32_t value() const
			{
				// Fields are shifted in without masks, so a value too wide for its field would
				// spill into the next one. In 3D mode bits 4-6 hold the counter mode and the
				// target bit instead of the source mode, so srcMode is ignored there.
				uint32_t v = src | (dst << 2) | (drs << 11) | (dtm << 19) | (die ? 1u << 22 : 0) | (de ? 1u << 23 : 0);
				if (d3d)
					v |= (1u << 10) | (counterMode << 4) | (target3dDst ? 1u << 6 : 0) | (dstMode << 7);
				else
					v |= (srcMode << 4) | (dstMode << 7);
				return v;
			}
		};

		// Below address 0x10000 the space and address occupy separate bits, so each word names the
		// place it started in.
		constexpr TWord sourceValue(EMemArea _area, TWord _a) { return 0x100000 | (_area << 16) | _a; }

		struct DmaFixture : ::testing::Test
		{
			// Must be declared before dma, whose initializer uses it: members are constructed in
			// declaration order.
			FakeLink link;
			Dma dma{link};

			DmaFixture()
			{
				for (uint32_t a = 0; a < MemArea_COUNT; ++a)
					for (TWord i = 0; i < FakeLink::MemSize; ++i)
						link.mem[a][i] = sourceValue(static_cast<EMemArea>(a), i);
			}

			// The DCR goes last: with DE set it arms the channel, which must then find its counter
			// and addresses in place.
			DmaChannel& program(uint32_t _ch, const Dcr& _dcr, uint32_t _dco, uint32_t _dsr, uint32_t _ddr)
			{
				auto& c = dma.getChannel(_ch);
				c.dco() = _dco;
				c.dsr() = _dsr;
				c.ddr() = _ddr;
				c.setDCR(_dcr.value());
				return c;
			}
		};
	}

	TEST_F(DmaFixture, StatusStartsWithTheDoneBits)
	{
		// One done bit for each of the six channels, all set before anything has run.
		EXPECT_EQ(dma.getDSTR(), 0x3fu);
		// The value exec returns when no block is waiting; the same one comes back once a block
		// has finished.
		EXPECT_EQ(dma.exec(), 0x4000u);
	}

	TEST_F(DmaFixture, SoftwareTriggeredBlockRunsAfterItsDelay)
	{
		Dcr d;
		d.dtm = 3;
		d.die = true;
		auto& c = program(2, d, 3, 0x10, 0x40);

		EXPECT_TRUE(dma.getDSTR() & (1u << Dma::DACT));
		EXPECT_EQ((dma.getDSTR() >> Dma::DCH) & 7, 2u);
		// The block of DCO + 1 = 4 words is due 8 cycles after the DCR write.
		EXPECT_EQ(link.delayMins, std::vector<uint32_t>{8});

		link.cycles = 5;
		// Returns the cycles still to go, 8 - 5 = 3, and moves nothing yet.
		EXPECT_EQ(dma.exec(), 3u);
		EXPECT_EQ(link.mem[MemArea_Y][0x40], sourceValue(MemArea_Y, 0x40));	// not yet

		link.cycles = 8;
		EXPECT_EQ(dma.exec(), 0u);
		for (TWord k = 0; k < 4; ++k)
			EXPECT_EQ(link.mem[MemArea_Y][0x40 + k], sourceValue(MemArea_X, 0x10 + k));
		// The word after the block must be untouched: DCO 3 means four words, not five.
		EXPECT_EQ(link.mem[MemArea_Y][0x44], sourceValue(MemArea_Y, 0x44));
		EXPECT_EQ(c.dsr(), 0x14u);
		EXPECT_EQ(c.ddr(), 0x44u);
		EXPECT_FALSE(c.isEnabled());
		EXPECT_FALSE(dma.isActive());
		// All done bits are back and the active bit is gone, but the channel field still names
		// channel 2.
		EXPECT_EQ(dma.getDSTR(), 0x3fu | (2u << Dma::DCH));
		// Interrupt vectors start at 0x18 and lie two apart, so channel 2 uses 0x1c.
		EXPECT_EQ(link.interrupts, std::vector<TWord>{0x18 + 2 * 2});
		EXPECT_EQ(dma.exec(), 0x4000u);
	}

	TEST_F(DmaFixture, SameDcrValueChangesNothing)
	{
		Dcr d;
		d.dtm = 3;
		auto& c = program(0, d, 3, 0x10, 0x40);
		link.cycles = 8;
		dma.exec();
		ASSERT_FALSE(c.isEnabled());
		// Completion cleared DE, so this differs from the value first programmed. Writing it back
		// must not schedule a second block.
		const auto disabled = c.getDCR();
		c.setDCR(disabled);
		EXPECT_FALSE(dma.isActive());
		EXPECT_EQ(link.delayMins.size(), 1u);
	}

	// Request-triggered transfers as a table: what N requests leave in the destination.
	TEST_F(DmaFixture, RequestTriggeredModesAndAddressing)
	{
		struct Write { EMemArea area; TWord address; TWord value; };
		struct Row
		{
			const char* name;
			Dcr dcr;
			uint32_t dco, dsr, ddr, dor1;
			int requests;
			std::vector<Write> expected;
			uint32_t dsrAfter, ddrAfter, dcoAfter;
			bool deAfter;
		};

		auto x = [](TWord a) { return sourceValue(MemArea_X, a); };

		const std::vector<Row> rows = {
			{"DTM1 fixed source, one word per request, DE cleared after DCO+1", [] { Dcr d; d.srcMode = 4; return d; }(), 2, 0x10, 0x80, 0, 3,
				{{MemArea_Y, 0x80, x(0x10)}, {MemArea_Y, 0x81, x(0x10)}, {MemArea_Y, 0x82, x(0x10)}}, 0x10, 0x83, 2, false},
			{"DTM1 fixed source, stopped after two requests", [] { Dcr d; d.srcMode = 4; return d; }(), 2, 0x10, 0x80, 0, 2,
				{{MemArea_Y, 0x80, x(0x10)}, {MemArea_Y, 0x81, x(0x10)}, {MemArea_Y, 0x82, sourceValue(MemArea_Y, 0x82)}}, 0x10, 0x82, 0, true},
			{"DTM1 fixed destination", [] { Dcr d; d.dstMode = 4; return d; }(), 1, 0x10, 0x80, 0, 2,
				{{MemArea_Y, 0x80, x(0x11)}, {MemArea_Y, 0x81, sourceValue(MemArea_Y, 0x81)}}, 0x12, 0x80, 1, false},
			{"DTM5 keeps DE and starts the next block", [] { Dcr d; d.dtm = 5; d.srcMode = 4; return d; }(), 1, 0x10, 0x80, 0, 3,
				{{MemArea_Y, 0x80, x(0x10)}, {MemArea_Y, 0x81, x(0x10)}, {MemArea_Y, 0x82, x(0x10)}}, 0x10, 0x83, 0, true},
			{"DTM1 linear block moves at the first request", Dcr{}, 3, 0x10, 0x80, 0, 1,
				{{MemArea_Y, 0x80, x(0x10)}, {MemArea_Y, 0x83, x(0x13)}, {MemArea_Y, 0x84, sourceValue(MemArea_Y, 0x84)}}, 0x14, 0x84, 3, false},
			{"DTM1 two-dimensional, one word per request", [] { Dcr d; d.dstMode = 1; return d; }(), 0x001003, 0x10, 0x100, 0x10, 8,
				{{MemArea_Y, 0x100, x(0x10)}, {MemArea_Y, 0x101, x(0x11)}, {MemArea_Y, 0x102, x(0x12)}, {MemArea_Y, 0x103, x(0x13)},
				 {MemArea_Y, 0x104, sourceValue(MemArea_Y, 0x104)},
				 {MemArea_Y, 0x113, x(0x14)}, {MemArea_Y, 0x114, x(0x15)}, {MemArea_Y, 0x115, x(0x16)}, {MemArea_Y, 0x116, x(0x17)}},
				0x18, 0x126, 0x001003, false},
			{"DTM2 two-dimensional, one line per request", [] { Dcr d; d.dtm = 2; d.dstMode = 1; return d; }(), 0x001003, 0x10, 0x100, 0x10, 2,
				{{MemArea_Y, 0x100, x(0x10)}, {MemArea_Y, 0x103, x(0x13)}, {MemArea_Y, 0x113, x(0x14)}, {MemArea_Y, 0x116, x(0x17)}},
				0x18, 0x126, 0x001003, false},
			{"DTM2 first request moves one line only", [] { Dcr d; d.dtm = 2; d.dstMode = 1; return d; }(), 0x001003, 0x10, 0x100, 0x10, 1,
				{{MemArea_Y, 0x103, x(0x13)}, {MemArea_Y, 0x113, sourceValue(MemArea_Y, 0x113)}}, 0x14, 0x113, 0x001003, true},
			{"reserved source space completes at once", [] { Dcr d; d.src = Reserved; return d; }(), 3, 0x10, 0x80, 0, 1,
				{{MemArea_Y, 0x80, sourceValue(MemArea_Y, 0x80)}}, 0x10, 0x80, 3, false},
			{"reserved destination space completes at once", [] { Dcr d; d.dst = Reserved; return d; }(), 3, 0x10, 0x80, 0, 1,
				{{MemArea_Y, 0x80, sourceValue(MemArea_Y, 0x80)}}, 0x10, 0x80, 3, false},
			{"unsupported destination mode completes without moving", [] { Dcr d; d.dstMode = 6; return d; }(), 3, 0x10, 0x80, 0, 1,
				{{MemArea_Y, 0x80, sourceValue(MemArea_Y, 0x80)}}, 0x10, 0x80, 3, false},
			{"P destination goes through the P write", [] { Dcr d; d.dst = P; return d; }(), 1, 0x10, 0x200, 0, 1,
				{{MemArea_P, 0x200, x(0x10)}, {MemArea_P, 0x201, x(0x11)}}, 0x12, 0x202, 1, false},
		};

		for (const auto& r : rows)
		{
			SCOPED_TRACE(r.name);
			// Fresh memory and channels for each row, so that words moved by an earlier row cannot
			// satisfy a later one.
			FakeLink l;
			for (uint32_t a = 0; a < MemArea_COUNT; ++a)
				for (TWord i = 0; i < FakeLink::MemSize; ++i)
					l.mem[a][i] = sourceValue(static_cast<EMemArea>(a), i);
			Dma d(l);
			d.dor(1) = r.dor1;
			auto& c = d.getChannel(1);
			c.dco() = r.dco;
			c.dsr() = r.dsr;
			c.ddr() = r.ddr;
			Dcr dcr = r.dcr;
			// All rows listen to the same request source, the one triggered below.
			dcr.drs = 11;
			c.setDCR(dcr.value());
			for (int i = 0; i < r.requests; ++i)
				EXPECT_TRUE(d.trigger(11));
			for (const auto& w : r.expected)
				EXPECT_EQ(l.mem[w.area][w.address], w.value) << std::hex << "at " << w.address;
			EXPECT_EQ(c.dsr(), r.dsrAfter);
			EXPECT_EQ(c.ddr(), r.ddrAfter);
			EXPECT_EQ(c.dco(), r.dcoAfter);
			EXPECT_EQ(c.isEnabled(), r.deAfter);
			if (dcr.dst == P)
			{
				// Each word has to be reported as a P write of its own; two words for DCO 1.
				EXPECT_EQ(l.pWrites.size(), static_cast<size_t>(r.dco + 1));
			}
		}
	}

	TEST_F(DmaFixture, DisabledAndInertChannelsMoveNothing)
	{
		// No channel is registered for this source yet, so the request finds nobody.
		EXPECT_FALSE(dma.trigger(11));

		Dcr d;
		d.drs = 11;
		d.srcMode = 4;
		program(0, d, 0, 0x10, 0x80);
		EXPECT_TRUE(dma.trigger(11));	// completes the one-word block, clears DE
		// 0x81 is where the next word would go. Clearing it makes a stray move visible, as the
		// source word is not zero.
		link.mem[MemArea_Y][0x81] = 0;
		EXPECT_TRUE(dma.trigger(11));	// still registered, but disabled
		EXPECT_EQ(link.mem[MemArea_Y][0x81], 0u);

		// These modes do not register for requests and leave no block for exec, yet the sequence
		// still makes one wake-up.
		for (const uint32_t dtm : {0u, 4u, 6u, 7u})
		{
			FakeLink l;
			Dma m(l);
			Dcr inert;
			inert.dtm = dtm;
			inert.drs = 11;
			auto& c = m.getChannel(3);
			c.setDCR(inert.value());
			EXPECT_FALSE(m.trigger(11)) << "DTM " << dtm;
			EXPECT_EQ(m.exec(), 0x4000u);
			EXPECT_EQ(l.wakeUps.load(), 1u);
		}
	}

	TEST_F(DmaFixture, RequestSetsHoldEachChannelOnceInChannelOrder)
	{
		Dcr d;
		d.drs = 5;
		d.srcMode = 4;
		d.dtm = 5;
		// Channel 4 is programmed before channel 1, so registration order differs from channel
		// order. DCO 0 with DTM 5 makes each request a complete one-word block that leaves the
		// channel enabled.
		program(4, d, 0, 0x10, 0x300);
		program(1, d, 0, 0x11, 0x200);
		// a second DCR value with the same source must not register twice
		Dcr d2 = d;
		// Changes the value without changing the source, so the write is not skipped as a repeat
		// of the same DCR.
		d2.die = true;
		dma.getChannel(4).setDCR(d2.value());
		EXPECT_TRUE(dma.trigger(5));
		EXPECT_EQ(link.mem[MemArea_Y][0x200], sourceValue(MemArea_X, 0x11));
		EXPECT_EQ(link.mem[MemArea_Y][0x300], sourceValue(MemArea_X, 0x10));
		EXPECT_EQ(link.mem[MemArea_Y][0x301], sourceValue(MemArea_Y, 0x301));	// once, not twice
		// Only channel 4 has its interrupt enabled, and a single entry also shows that it ran
		// once: 0x18 + 4 * 2.
		EXPECT_EQ(link.interrupts, std::vector<TWord>{0x18 + 8});

		// a DCR change moves the channel out of its old set
		Dcr other = d;
		other.drs = 6;
		dma.getChannel(1).setDCR(other.value());
		dma.getChannel(4).setDCR(other.value());
		// Both channels have left the set, so the old source has no listener.
		EXPECT_FALSE(dma.trigger(5));
		EXPECT_TRUE(dma.trigger(6));
	}

	TEST_F(DmaFixture, UndefinedRequestSourcesRegisterNothing)
	{
		LogCapture log;
		for (uint32_t drs = 21; drs < 32; ++drs)
		{
			Dcr d;
			d.drs = drs;
			program(drs % 6, d, 0, 0, 0);
			EXPECT_FALSE(dma.trigger(drs));
			EXPECT_FALSE(dma.hasRequestChannels(drs));
		}
		EXPECT_EQ(log.count("does not exist"), 11u);
		// Goes past the largest five-bit source, 31: higher numbers must be answered with false as
		// well.
		for (uint32_t s = 0; s < 64; ++s)
			EXPECT_FALSE(dma.trigger(s));
	}

	TEST_F(DmaFixture, ThreeDimensionalCounterModes)
	{
		struct Row { uint32_t mode; uint32_t dco; int h, m, l; };
		// The mode chooses which counter gets 12 bits; the other two get 6. For 0x041083, mode 0
		// takes H from bits 12-23 (0x041), M from bits 6-11 (2) and L from bits 0-5 (3). Mode 1
		// widens M to bits 6-17 (0x042), and mode 2 widens L to bits 0-11 (0x083).
		const Row rows[] = {
			{0, 0x041083, 0x041, 2, 3},
			{1, 0x041083, 1, 0x042, 3},
			{2, 0x041083, 1, 1, 0x083},
		};
		for (const auto& r : rows)
		{
			Dcr d;
			d.d3d = true;
			d.counterMode = r.mode;
			d.dstMode = 4;
			auto& c = program(0, d, r.dco, 0, 0);
			EXPECT_EQ(c.getH(), r.h) << "mode " << r.mode;
			EXPECT_EQ(c.getM(), r.m) << "mode " << r.mode;
			EXPECT_EQ(c.getL(), r.l) << "mode " << r.mode;
			// Each row starts from a disabled channel.
			c.setDCR(0);
		}

		// mode 3 keeps the counters of the last load
		Dcr d;
		d.d3d = true;
		d.counterMode = 0;
		d.dstMode = 4;
		auto& c = program(0, d, 0x041083, 0, 0);
		c.setDCR(0);
		d.counterMode = 3;
		// Any other mode would load counters full of ones from this DCO, so the old 0x041, 2 and 3
		// show that nothing was loaded.
		program(0, d, 0xffffff, 0, 0);
		EXPECT_EQ(c.getH(), 0x041);
		EXPECT_EQ(c.getM(), 2);
		EXPECT_EQ(c.getL(), 3);
	}

	TEST_F(DmaFixture, ThreeDimensionalSourceWalk)
	{
		dma.dor(0) = 0x10;
		dma.dor(1) = 0x100;
		Dcr d;
		d.d3d = true;
		d.counterMode = 2;
		d.dstMode = 4;	// 3D addressing enabled
		d.dst = X;
		d.drs = 3;
		// Each counter of 1 means two passes, so 2 * 2 * 2 = 8 words. The fixed destination is an
		// I/O address, where ioWrites keeps every word in order instead of only the last.
		auto& c = program(0, d, (1u << 18) | (1u << 12) | 1u, 0x20, 0xffffa0);	// H = M = L = 1

		for (int i = 0; i < 8; ++i)
			EXPECT_TRUE(dma.trigger(3));

		// The step is 1 within a line, DOR0 after a line (0x21 + 0x10 = 0x31) and DOR1 after a
		// group of lines (0x32 + 0x100 = 0x132). The last word also adds DOR1, which leaves DSR at
		// 0x144 + 0x100 = 0x244.
		const TWord walk[] = {0x20, 0x21, 0x31, 0x32, 0x132, 0x133, 0x143, 0x144};
		ASSERT_EQ(link.ioWrites.size(), 8u);
		for (size_t i = 0; i < 8; ++i)
		{
			EXPECT_EQ(std::get<1>(link.ioWrites[i]), 0xffffa0u);
			EXPECT_EQ(std::get<2>(link.ioWrites[i]), sourceValue(MemArea_X, walk[i])) << i;
		}
		EXPECT_EQ(c.dsr(), 0x244u);
		EXPECT_EQ(c.ddr(), 0xffffa0u);
		EXPECT_FALSE(c.isEnabled());

		// negative offsets are sign-extended 24-bit values
		FakeLink l;
		Dma m(l);
		m.dor(0) = 0xfffff0;	// -16
		Dcr n = d;
		n.counterMode = 2;
		auto& c2 = m.getChannel(0);
		// With L at 0 every word ends its line, so the first request already applies DOR0: 0x40 -
		// 0x10 = 0x30.
		c2.dco() = (0u << 18) | (1u << 12) | 0u;	// H 0, M 1, L 0
		c2.dsr() = 0x40;
		c2.ddr() = 0xffffa0;
		c2.setDCR(n.value());
		EXPECT_TRUE(m.trigger(3));
		EXPECT_EQ(c2.dsr(), 0x30u);
	}

	TEST_F(DmaFixture, ThreeDimensionalWithoutAddressingNeverCompletes)
	{
		Dcr d;
		d.d3d = true;
		d.dstMode = 0;	// bits 7-9 not 4
		d.dst = X;
		d.drs = 3;
		// DCO 0 would end an ordinary block after one word. Here each of five requests moves a
		// word from the same address, and DE stays set.
		auto& c = program(0, d, 0, 0x20, 0xffffa0);
		for (int i = 0; i < 5; ++i)
			dma.trigger(3);
		EXPECT_EQ(link.ioWrites.size(), 5u);
		EXPECT_EQ(c.dsr(), 0x20u);
		EXPECT_TRUE(c.isEnabled());
	}

	TEST_F(DmaFixture, IoAddressesGoThroughThePeripheralSets)
	{
		std::vector<TWord> reads;
		// Notes the address of each peripheral read, so both the number of reads and the mapped
		// address can be checked.
		link.onPeriphRead = [&](EMemArea, TWord _a) { reads.push_back(_a); return 0x123456; };

		// a fixed I/O source is read once per word in a software-triggered block
		Dcr d;
		d.dtm = 3;
		d.srcMode = 4;
		d.src = X;
		program(0, d, 2, 0xffffb8, 0x40);
		link.cycles = 100;
		dma.exec();
		EXPECT_EQ(reads, (std::vector<TWord>{0xffffb8, 0xffffb8, 0xffffb8}));
		EXPECT_EQ(link.mem[MemArea_Y][0x42], 0x123456u);

		// in 16-bit mode the short I/O range maps to the full addresses
		reads.clear();
		link.sixteenBit = true;
		Dcr s;
		s.srcMode = 4;
		s.drs = 2;
		program(1, s, 0, 0xffb8, 0x50);
		dma.trigger(2);
		EXPECT_EQ(reads, std::vector<TWord>{0xffffb8});

		// a plain memory source is read once for the whole block
		FakeLink l;
		Dma m(l);
		l.mem[MemArea_X][0x10] = 0x777;
		auto& c = m.getChannel(0);
		c.dco() = 3;
		c.dsr() = 0x10;
		c.ddr() = 0x60;
		Dcr f;
		f.dtm = 3;
		f.srcMode = 4;
		c.setDCR(f.value());
		l.cycles = 100;
		m.exec();
		for (TWord k = 0; k < 4; ++k)
			EXPECT_EQ(l.mem[MemArea_Y][0x60 + k], 0x777u);
	}

	// The block copy may use one memory move; it must give the ascending word-by-word result,
	// also for overlapping ranges in one space.
	TEST(DmaBlockCopy, ShortcutEqualsWordByWordCopy)
	{
		// The fixed seed gives the same rounds on every run, so the round number in a failure
		// message is enough to repeat it.
		std::mt19937 rng(0x5eed);
		for (int round = 0; round < 400; ++round)
		{
			const uint32_t src = rng() % 2;
			const uint32_t dst = rng() % 3;
			const uint32_t count = 1 + rng() % 200;
			// Keeps the whole block inside the memory, whatever its length.
			const uint32_t dsr = rng() % (FakeLink::MemSize - count);
			// About one round in four places the destination within two words of the source, to
			// force overlaps when both are in one space. From 0x10 to 0x11, an ascending copy
			// repeats the first word through the whole range, which a plain memmove would not do.
			// If the subtraction wraps below zero, the modulo still gives a valid address.
			const uint32_t ddr = (rng() % 4 == 0) ? (dsr + (rng() % 5) - 2) % (FakeLink::MemSize - count) : rng() % (FakeLink::MemSize - count);

			FakeLink a, b;
			for (uint32_t s = 0; s < MemArea_COUNT; ++s)
				for (TWord i = 0; i < FakeLink::MemSize; ++i)
					a.mem[s][i] = b.mem[s][i] = rng() & 0xffffff;
			Dma fast(a), slow(b);
			// The reference engine copies word by word; both start with identical memory and get
			// the same registers.
			slow.setBlockCopyShortcut(false);

			for (Dma* dma : {&fast, &slow})
			{
				auto& c = dma->getChannel(0);
				c.dco() = count - 1;
				c.dsr() = dsr;
				c.ddr() = ddr;
				Dcr d;
				d.dtm = 3;
				d.src = src;
				d.dst = dst;
				c.setDCR(d.value());
			}
			a.cycles = b.cycles = 1000;
			fast.exec();
			slow.exec();
			// Compares every space in full, so a write outside the destination range fails as
			// well.
			ASSERT_EQ(a.mem, b.mem) << "round " << round << " src " << src << " dst " << dst << " count " << count << " dsr " << dsr << " ddr " << ddr;
			ASSERT_EQ(fast.getChannel(0).dsr(), slow.getChannel(0).dsr());
			ASSERT_EQ(fast.getChannel(0).ddr(), slow.getChannel(0).ddr());
		}
	}
}
