/*
 * Checks the timer module against a FakeLink whose cycle count the tests set by hand. The usual
 * path is to write registers, move cycles to 2048, which is one default period and gives 1024
 * ticks, call exec() and look at the counter, the flags and the injected vectors. Nothing advances
 * until exec() runs, so a jump in cycles acts as one step.
 */
#include "dsp/peripherals/timers.h"

#include "dsp/peripherals/tests/support/fakeLink.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	namespace
	{
		// These are masks, while the Timers enumerators of the same names are bit numbers: TOF
		// here is 0x100000, Timers::TOF is 20.
		constexpr uint32_t TE = 1u << Timers::TE;
		constexpr uint32_t TOIE = 1u << Timers::TOIE;
		constexpr uint32_t TCIE = 1u << Timers::TCIE;
		constexpr uint32_t TRM = 1u << Timers::TRM;
		constexpr uint32_t TOF = 1u << Timers::TOF;
		constexpr uint32_t TCF = 1u << Timers::TCF;
		constexpr uint32_t mode(uint32_t _m) { return _m << Timers::TC; }

		struct TimersFixture : ::testing::Test
		{
			FakeLink link;
			Timers timers{link, 0x24};
		};
	}

	TEST_F(TimersFixture, ExecWaitsForAPeriodThenAdvancesFromTheCounter)
	{
		struct Row { uint64_t cycles; uint32_t expected; };
		// The rows share one Timers object and must stay in order, because each advance moves the
		// point the next row measures from: at 5048 the difference is 3000, at 10048 it is 5000.
		const Row rows[] = {
			{0, 2048},
			{100, 1948},
			{2047, 1},
			{2048, 2048},		// advance: last = 2048, diff was 2048, 2 * 2048 - 2048
			{2048 + 3000, 4096 - 3000},
			{2048 + 3000 + 5000, 0},	// more than two periods passed
		};
		for (const auto& r : rows)
		{
			link.cycles = r.cycles;
			EXPECT_EQ(timers.exec(), r.expected) << "at cycle " << r.cycles;
		}
	}

	TEST_F(TimersFixture, CompareWithReloadKeepsTheExcess)
	{
		timers.writeTLR(0, 0);
		timers.writeTCPR(0, 1000);
		timers.writeTCSR(0, TE | TRM | TCIE | mode(0));
		link.cycles = 2048;
		timers.exec();
		// 1024 ticks pass the compare value 1000 by 24, and the reload adds this excess to TLR,
		// which is 0.
		EXPECT_EQ(timers.getTimer(0).tcr, 24u);
		EXPECT_TRUE(timers.getTimer(0).tcsr & TCF);
		EXPECT_EQ(link.takeInterrupts(), std::vector<TWord>{0x24});
	}

	TEST_F(TimersFixture, CompareWithoutInterruptStillSetsTheFlag)
	{
		timers.writeTCPR(1, 10);
		timers.writeTCSR(1, TE);
		link.cycles = 2048;
		timers.exec();
		EXPECT_TRUE(timers.getTimer(1).tcsr & TCF);
		EXPECT_EQ(timers.getTimer(1).tcr, 1024u);	// no reload without TRM
		EXPECT_TRUE(link.interrupts.empty());
	}

	TEST_F(TimersFixture, OverflowSetsTheFlagOrRaisesTheInterrupt)
	{
		struct Row { uint32_t tcsr; bool tof; std::vector<TWord> interrupts; };
		const Row rows[] = {
			{TE, true, {}},
			{TE | TOIE, false, {0x24 + 2}},
		};
		for (const auto& r : rows)
		{
			FakeLink l;
			Timers t(l, 0x24);
			t.writeTCSR(0, r.tcsr);
			// Written after enabling, because enabling in mode 0 would replace it with TLR.
			// 0xfffff0 + 0x400 wraps to 0x3f0.
			t.writeTCR(0, 0xfffff0);
			t.writeTCPR(0, 0xffffff);	// no compare match after the wrap
			l.cycles = 2048;
			t.exec();
			EXPECT_EQ(t.getTimer(0).tcr, (0xfffff0u + 1024) & 0xffffff);
			EXPECT_EQ((t.getTimer(0).tcsr & TOF) != 0, r.tof);
			EXPECT_EQ(l.interrupts, r.interrupts);
		}
	}

	TEST_F(TimersFixture, Mode7ReloadsOnOverflow)
	{
		timers.writeTLR(2, 0x100);
		timers.writeTCR(2, 0xfffffe);
		timers.writeTCPR(2, 0xffffff);
		// The mode goes in first with TE clear: the load on enable looks at the old word, and an
		// old mode of 0 would overwrite TCR with 0x100.
		timers.writeTCSR(2, mode(7) | TRM);
		timers.writeTCSR(2, mode(7) | TRM | TE);	// mode 7 does not load TCR on enable
		link.cycles = 2048;
		timers.exec();
		// 0xfffffe + 0x400 wraps to 0x3fe, and the reload makes it 0x4fe.
		EXPECT_EQ(timers.getTimer(2).tcr, ((0xfffffeu + 1024) & 0xffffff) + 0x100);
	}

	TEST_F(TimersFixture, TcsrFlagsClearOnOneAndOnDisable)
	{
		struct Row { uint32_t before; uint32_t write; uint32_t flagsAfter; };
		const Row rows[] = {
			{TE | TOF, TE | TOF, 0},			// writing 1 clears a set flag
			{TE | TOF, TE, TOF},				// writing 0 keeps it
			{TE, TE | TCF, TCF},				// a clear flag takes the written bit
			{TE | TOF | TCF, 0, 0},				// disabling with both flags set clears both
			{TE, 0, TOF | TCF},					// disabling with both flags clear sets both
		};
		for (const auto& r : rows)
		{
			FakeLink l;
			Timers t(l, 0x24);
			t.writeTCSR(0, r.before & TE);
			if (r.before & (TOF | TCF))
			{
				// raise the flags through real events
				t.writeTCPR(0, 1);
				// 0xffffff + 1024 wraps to 1023, which sets TOF because TOIE is clear; 1023 is
				// also above the compare value 1, which sets TCF.
				t.writeTCR(0, 0xffffff);
				l.cycles = 2048;
				t.exec();
				ASSERT_EQ(t.getTimer(0).tcsr & (TOF | TCF), TOF | TCF);
				// For a row that wants only TOF this writes TE | TCF: the 1 clears TCF and the 0
				// keeps TOF.
				t.writeTCSR(0, TE | (~r.before & (TOF | TCF)));	// clear the unwanted ones
				ASSERT_EQ(t.getTimer(0).tcsr & (TOF | TCF), r.before & (TOF | TCF));
			}
			t.writeTCSR(0, r.write);
			EXPECT_EQ(t.getTimer(0).tcsr & (TOF | TCF), r.flagsAfter) << std::hex << r.before << " <- " << r.write;
		}
	}

	TEST_F(TimersFixture, EnablingLoadsTheCounterInTheListedModesOfTheOldWord)
	{
		for (uint32_t m = 0; m < 16; ++m)
		{
			FakeLink l;
			Timers t(l, 0x24);
			t.writeTLR(0, 0x1234);
			t.writeTCR(0, 7);
			t.writeTCSR(0, mode(m));
			t.writeTCSR(0, mode(m) | TE);
			const bool loads = m <= 3 || m == 9 || m == 10;
			EXPECT_EQ(t.getTimer(0).tcr, loads ? 0x1234u : 7u) << "mode " << m;
		}
	}

	TEST(Timers, VectorsFollowTheBase)
	{
		for (const auto& [base, expected] : {std::pair<uint32_t, TWord>{0x24, 0x28}, {0x54, 0x58}})
		{
			FakeLink l;
			Timers t(l, base);
			// Timer 1's compare vector is base + 4, so 0x24 gives 0x28; the register addresses do
			// not move with the base.
			t.writeTCPR(1, 1);
			t.writeTCSR(1, TE | TCIE);
			l.cycles = 2048;
			t.exec();
			EXPECT_EQ(l.interrupts, std::vector<TWord>{expected});

			RecordingSymbols s;
			t.setSymbols(s);
			EXPECT_EQ(s.name(ISymbolSink::TableP, expected), "int_timer1_compare");
			EXPECT_EQ(s.name(ISymbolSink::TableP, base + 2), "int_timer0_overflow");
			EXPECT_EQ(s.name(ISymbolSink::TableX, 0xffff8f), "M_TCSR0");
			EXPECT_EQ(s.name(ISymbolSink::TableX, 0xffff82), "M_TPCR");
		}
	}

	TEST(Timers, PrescalerIsReloadedWhenZeroAndWritesAreLogged)
	{
		// Must exist before the first write, since the four lines expected below include that one.
		LogCapture log;
		FakeLink l;
		Timers t(l, 0x24);
		t.writeTPLR(0x1abcde);
		t.writeTLR(2, 0x10);
		t.writeTCR(1, 0x20);
		t.writeTPCR(0);
		l.cycles = 4096;
		t.exec();
		// The reload keeps the low 20 bits, 0xabcde, and happens although no timer is enabled.
		EXPECT_EQ(t.getTPCR(), 0x1abcdeu & 0xfffff);

		const auto lines = log.lines();
		ASSERT_EQ(lines.size(), 4u);
		EXPECT_NE(lines[0].find("writeTPLR@"), std::string::npos);
		EXPECT_NE(lines[0].find(": Write Timer TPLR : 1abcde"), std::string::npos);
		EXPECT_NE(lines[1].find(": Write Timer 2 TLR: 000010"), std::string::npos);
		EXPECT_NE(lines[2].find(": Write Timer 1 TCR: 000020"), std::string::npos);
		EXPECT_NE(lines[3].find(": Write Timer TPCR : 000000"), std::string::npos);
	}
}
