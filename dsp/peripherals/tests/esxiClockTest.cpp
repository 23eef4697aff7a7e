/*
 * Checks when an EsxiClock serves its registered interfaces, in what order, and how it derives the
 * length of a sample period. The fixture fixes the period at 100 and selects the instruction
 * counter, so a test moves time by writing that counter relative to getLastTime and then calls
 * exec. Fake interfaces append their calls to the shared g_calls list, which has to be cleared
 * between measurements. The PLL tests build clocks of their own, without the override.
 */
#include "dsp/peripherals/esxiClock.h"

#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/core/tests/support/dspTestSupport.h"
#include "dsp/peripherals/esxi.h"

#include <gtest/gtest.h>

namespace dsp56k
{
	using test::TestDsp;

	namespace
	{
		// Records the order of transmit and receive calls of all fake interfaces.
		std::vector<std::string> g_calls;

		class FakeEsxi : public Esxi
		{
		public:
			// The base receives the addresses of members that are initialised only after it, so
			// they must not be read during its construction. The masks of ~0u make a non-zero
			// enable word count as enabled.
			explicit FakeEsxi(const char* _name) : Esxi(&status, &txEnabled, ~0u, &rxEnabled, ~0u), m_name(_name) {}

			void execTX() override { g_calls.push_back(std::string("tx ") + m_name); }
			void execRX() override { g_calls.push_back(std::string("rx ") + m_name); }

			uint32_t status = 0;
			uint32_t txEnabled = 1;
			uint32_t rxEnabled = 1;

		private:
			const char* m_name;
		};

		class EsxiClockTest : public testing::Test
		{
		protected:
			EsxiClockTest() : clock(&t.periphX())
			{
				// The list is global and would still hold the calls of the test before.
				g_calls.clear();
				clock.setCounterSource(t.dsp(), EsxiClock::ClockSource::Instructions);
				clock.setCyclesPerSampleOverride(100);
			}

			// Returns a reference, so assigning to it is how the tests advance time.
			uint64_t& instructions() { return t.dsp().regs.instructions; }

			// Must stay declared before the clock, whose constructor takes the peripherals of this
			// object.
			TestDsp t;
			EsxiClock clock;
		};
	}

	TEST_F(EsxiClockTest, ExecReturnsTheInstructionsToTheNextPeriod)
	{
		FakeEsxi e("a");
		clock.setEsxiDivider(&e, 0);

		const uint64_t base = clock.getLastTime();
		// Times are relative to the start of the test. The frames field counts recorded calls, two
		// per served period: one transmit and one receive.
		struct Step
		{
			uint64_t at;
			uint32_t result;
			uint64_t lastTimeAfter;
			size_t frames;
		};
		// The period start advances by exactly 100, not to the current time. At 350 the first call
		// moves it from 100 to 200, and since the period ending at 300 is also over it returns 0;
		// the second moves it to 300 and returns 400 - 350 = 50.
		const Step steps[] = {
			{30, 70, 0, 0},
			{100, 100, 100, 2},		// the period ends: tx and rx once
			{350, 0, 200, 4},		// far behind: one period only, and "run again at once"
			{350, 50, 300, 6},
		};
		for (const auto& s : steps)
		{
			instructions() = base + s.at;
			EXPECT_EQ(s.result, clock.exec()) << s.at;
			EXPECT_EQ(base + s.lastTimeAfter, clock.getLastTime()) << s.at;
			EXPECT_EQ(s.frames, g_calls.size()) << s.at;
		}
	}

	TEST_F(EsxiClockTest, CycleCounterResultsAreShiftedToInstructions)
	{
		clock.setCounterSource(t.dsp(), EsxiClock::ClockSource::Cycles);
		EXPECT_EQ(1u, clock.getShift());
		// The period start so far came from the instruction counter and has to be taken anew from
		// the cycle counter.
		clock.resync();
		t.dsp().regs.cycles += 30;
		// 70 cycles are left, and the shift of 1 turns them into 35 instructions.
		EXPECT_EQ(35u, clock.exec());
	}

	TEST_F(EsxiClockTest, DividersAndOrder)
	{
		FakeEsxi a("a"), b("b");
		clock.setEsxiDivider(&a, 0);
		// A divider of 2 skips two periods between calls, so b is served in periods 3 and 6, while
		// a divider of 0 serves a in each.
		clock.setEsxiDivider(&b, 2);

		const uint64_t base = clock.getLastTime();
		std::vector<std::vector<std::string>> periods;
		for (int p = 1; p <= 6; ++p)
		{
			g_calls.clear();
			instructions() = base + 100 * p;
			clock.exec();
			periods.push_back(g_calls);
		}

		const std::vector<std::string> onlyA{"tx a", "rx a"};
		const std::vector<std::string> both{"tx a", "tx b", "rx a", "rx b"};	// all transmits before all receives
		const std::vector<std::vector<std::string>> expected{onlyA, onlyA, both, onlyA, onlyA, both};
		EXPECT_EQ(expected, periods);
	}

	TEST_F(EsxiClockTest, DisabledTransmitterDoesNotCount)
	{
		FakeEsxi a("a");
		// Transmit and receive are gated separately: receive goes on, and the transmit counter
		// does not move.
		a.txEnabled = 0;
		clock.setEsxiDivider(&a, 0);
		instructions() = clock.getLastTime() + 100;
		clock.exec();
		EXPECT_EQ(std::vector<std::string>{"rx a"}, g_calls);
		EXPECT_EQ(0u, clock.getEsxis()[0].txCounter);
	}

	TEST_F(EsxiClockTest, RegistrationWakesTheOwnerAndIsLimited)
	{
		FakeEsxi a("a"), b("b"), c("c");
		// Registering an interface pulls the deadline from 99999 back to the current count, 1234,
		// so the peripherals run without waiting.
		instructions() = 1234;
		t.periphX().setNextExecDeadline(99999);
		clock.setEsxiDivider(&a, 0);
		EXPECT_EQ(1234u, t.periphX().getNextExecDeadline());
		EXPECT_EQ(0u, t.periphX().getNextExecWait());

		// unchanged: nothing happens
		t.periphX().setNextExecDeadline(99999);
		clock.setEsxiDivider(&a, 0);
		EXPECT_EQ(99999u, t.periphX().getNextExecDeadline());

		clock.setEsxiDivider(&b, 1);
		test::LogCapture log;
		// Two interfaces are already registered, so the third is dropped, and setting counters for
		// it later returns false.
		clock.setEsxiDivider(&c, 1);
		EXPECT_EQ(2u, clock.getEsxis().size());
		EXPECT_TRUE(clock.setEsxiCounters(&a, 3, 4));
		EXPECT_FALSE(clock.setEsxiCounters(&c, 3, 4));
	}

	TEST_F(EsxiClockTest, ClockFromPctlAndExtal)
	{
		struct Case
		{
			uint32_t samplerate;
			uint32_t speed;
			uint32_t cyclesPerSample;
		};
		// EXTAL is 4 MHz and PCTL 0x63 multiplies by 0x63 + 1 = 100, giving 400 MHz. With a
		// samplerate of 46875 the period is 400000000 / 46875 / 2 = 4266, rounded down. Half speed
		// halves the period, 12800 to 6400.
		const Case cases[] = {
			{0, 100, 12800},
			{46875, 100, 4266},
			{0, 50, 6400},
		};
		for (const auto& c : cases)
		{
			EsxiClock k(&t.periphX());
			k.setCounterSource(t.dsp(), 0u);
			k.setExternalClockFrequency(4000000);
			k.setSamplerate(c.samplerate);
			EXPECT_TRUE(k.setSpeedPercent(c.speed));
			test::LogCapture log;
			k.setPCTL(0x000063);
			// The reported core clock ignores the speed percentage: it is 400 MHz in the 50
			// percent case too.
			EXPECT_EQ(400000000u, k.getCoreClock());
			EXPECT_EQ(c.cyclesPerSample, k.getCyclesPerSample()) << c.samplerate << " " << c.speed;
			EXPECT_TRUE(log.contains("Clock speed changed to: ")) << c.samplerate;
		}

		EsxiClock k(&t.periphX());
		k.setCounterSource(t.dsp(), 0u);
		k.setExternalClockFrequency(4000000);
		k.setPCTL(0x000063);
		test::LogCapture log;
		// Here the speed changes after PCTL was set, and the period is recomputed at once. The log
		// line shows the scaled 200 MHz and prints mf in hex, 000064 being 100.
		EXPECT_TRUE(k.setSpeedPercent(50));
		EXPECT_EQ(6400u, k.getCyclesPerSample());
		EXPECT_TRUE(log.contains("Clock speed changed to: 200 Mhz, EXTAL=4000000 Hz, PCTL=000063, mf=000064, pd=000001, df=000001 => cycles per sample=6400, predefined samplerate=0"));

		// Zero percent is refused and the earlier 50 stays in force; setting 50 again counts as
		// success.
		EXPECT_FALSE(k.setSpeedPercent(0));
		EXPECT_TRUE(k.setSpeedPercent(50));
		EXPECT_EQ(6400u, k.getCyclesPerSample());
	}

	TEST_F(EsxiClockTest, PctlZeroChangesNothing)
	{
		EsxiClock k(&t.periphX());
		EXPECT_EQ(2133u, k.getCyclesPerSample());
		// A PCTL of 0 leaves the initial period in place, and the samplerate set after it does not
		// change that either.
		k.setPCTL(0);
		k.setSamplerate(48000);
		EXPECT_EQ(2133u, k.getCyclesPerSample());
	}

	TEST_F(EsxiClockTest, PollHelpers)
	{
		FakeEsxi a("a");
		clock.setEsxiDivider(&a, 0);
		const uint64_t base = clock.getLastTime();

		instructions() = base + 30;
		t.periphX().setNextExecDeadline(base + 50);

		// waiting for bit 2 to become set: min(t - 1, cps - d - 1) = min(19, 69)
		EXPECT_EQ(19u, clock.remainingCyclesBit2Clear(0));
		t.periphX().setNextExecDeadline(base + 1000);
		EXPECT_EQ(69u, clock.remainingCyclesBit2Clear(0));

		// the awaited state is reached
		a.status = 1u << 2;
		EXPECT_EQ(0u, clock.remainingCyclesBit2Clear(0));
		EXPECT_EQ(69u, clock.remainingCyclesBit2Set(0));
		// This clears bit 2 as well as setting bit 3, so the bit 3 helpers are tested on their
		// own.
		a.status = 1u << 3;
		EXPECT_EQ(0u, clock.remainingCyclesBit3Clear(0));
		EXPECT_EQ(69u, clock.remainingCyclesBit3Set(1 - 1));

		// a passed deadline or the end of the period
		t.periphX().setNextExecDeadline(base + 30);
		EXPECT_EQ(0u, clock.remainingCyclesBit2Clear(0));
		t.periphX().setNextExecDeadline(base + 1000);
		// One instruction before the end of the period, 100 - 99 - 1 leaves nothing to skip.
		instructions() = base + 99;
		EXPECT_EQ(0u, clock.remainingCyclesBit2Clear(0));

		// an interface that is not registered
		EXPECT_EQ(0u, clock.remainingCyclesBit2Clear(1));
	}
}
