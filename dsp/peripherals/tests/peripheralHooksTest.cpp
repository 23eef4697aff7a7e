// The pre-instruction peripheral hooks: event timing, interrupt transfer and peripheral failures.

#include <gtest/gtest.h>

#include <stdexcept>

#include "dsp/peripherals/peripheralHooks.h"
#include "base/logging.h"
#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/interpreter/tests/support/interpreterFixture.h"
#include "dsp/peripherals/peripherals.h"

#include <memory>
#include <string>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		// A global, because the hook receives a plain function, which cannot capture a test's own
		// counter. The fixture's constructor sets it back to 0 for each test.
		uint32_t g_execCalls = 0;
		// The 100 is the wait that the hook has to turn into the next deadline.
		uint32_t execCounting(IPeripherals&) { ++g_execCalls; return 100; }
		uint32_t execThrowing(IPeripherals&) { throw std::runtime_error("broken peripheral"); }
	}

	class PeripheralHooks : public InterpreterFixture
	{
	protected:
		PeripheralHooks() { g_execCalls = 0; }

		// The X set carries the deadline that the hooks check.
		IPeripherals& x = *d.getPeriph(0);
	};

	TEST_F(PeripheralHooks, RunsWhenTheCounterReachesTheDeadline)
	{
		x.setNextExecDeadline(1000);
		// 999 is below the deadline of 1000, so nothing runs. At 1000 the step runs and its wait
		// of 100 is added to the counter, which puts the next deadline at 1100.
		r.instructions = 999;
		execPeripheralsWhenDue(d, &execCounting);
		EXPECT_EQ(g_execCalls, 0u);

		r.instructions = 1000;	// equal is due
		execPeripheralsWhenDue(d, &execCounting);
		EXPECT_EQ(g_execCalls, 1u);
		EXPECT_EQ(x.getNextExecWait(), 100u);
		EXPECT_EQ(x.getNextExecDeadline(), 1100u);
	}

	TEST_F(PeripheralHooks, NopHookTransfersInterruptsEvery4000Cycles)
	{
		x.setNextExecDeadline(0);
		r.instructions = 5;
		// An injected interrupt is queued apart from the pending ones until a due hook moves it
		// over.
		d.injectExternalInterrupt(0x20);
		EXPECT_FALSE(d.hasPendingInterrupts());
		execPeripheralsNop(d);
		EXPECT_TRUE(d.hasPendingInterrupts());
		EXPECT_EQ(x.getNextExecWait(), 0x4000u);
		EXPECT_EQ(x.getNextExecDeadline(), 5u + 0x4000);

		d.injectExternalInterrupt(0x22);
		// The write count shows a transfer even though hasPendingInterrupts is already true from
		// the first one.
		const uint64_t written = d.getPendingInterruptWriteCount();
		r.instructions = 5 + 0x3fff;
		execPeripheralsNop(d);
		EXPECT_EQ(d.getPendingInterruptWriteCount(), written);	// not due yet: nothing moves
		r.instructions = 5 + 0x4000;
		execPeripheralsNop(d);
		EXPECT_EQ(d.getPendingInterruptWriteCount(), written + 1);
	}

	TEST_F(PeripheralHooks, UnknownPairGetsAHook)
	{
		// the fake sets are none of the four known types
		const TPeripheralHook hook = choosePeripheralHook(&m_t.periphX(), &m_t.periphY());
		ASSERT_NE(hook, nullptr);
		EXPECT_NE(d.getPeripheralHook(), nullptr);
		x.setNextExecDeadline(0);
		hook(d);
		EXPECT_EQ(x.getNextExecWait(), 0x4000u);
	}

	TEST_F(PeripheralHooks, PeripheralExceptionStopsTheDspNotTheProcess)
	{
		x.setNextExecDeadline(0);
		r.instructions = 10;
		// The exception ends inside the hook: the DSP is marked as terminating and its hook is
		// replaced by the no-op one, so later calls through it cannot reach the broken step again.
		EXPECT_NO_THROW(execPeripheralsWhenDue(d, &execThrowing));
		EXPECT_TRUE(d.isTerminating());
		EXPECT_EQ(d.getPeripheralHook(), &execPeripheralsNop);
		EXPECT_EQ(x.getNextExecDeadline(), 10u + 0x4000);
	}
}

namespace dsp56k::test
{
	// A DSP built with real peripheral sets
	struct DspWithSets
	{
		DspWithSets(IPeripherals& _x, IPeripherals& _y)
			: memory(validator, 0x1000, 0x1000, nullptr, false)
			, dsp(memory, &_x, &_y)
		{
		}

		// Declaration order is construction order: the memory needs the validator and the DSP
		// needs the memory.
		DefaultMemoryValidator validator;
		Memory memory;
		DspUnit dsp;
	};

	TEST(PeripheralHookChoice, FourPairsAndTheRest)
	{
		Peripherals56367 p67;
		Peripherals56362 p62(&p67);
		Peripherals56362 p62alone;
		Peripherals56303 p03;
		PeripheralsNop nop1, nop2;
		FakePeripherals fake;

		// The choice goes by the types in the X and Y places. A 56362 may stand with a no-op set
		// or with a 56367; known types in other places, such as a 56303 as Y, get the fallback.
		EXPECT_EQ(choosePeripheralHook(&p62alone, &nop1), &execPeripherals56362);
		EXPECT_EQ(choosePeripheralHook(&p62, &p67), &execPeripherals56362);
		EXPECT_EQ(choosePeripheralHook(&p03, &nop1), &execPeripherals56303);
		EXPECT_EQ(choosePeripheralHook(&nop1, &nop2), &execPeripheralsNop);

		LogCapture log;
		EXPECT_EQ(choosePeripheralHook(&nop1, &p03), &execPeripheralsUnknown);
		EXPECT_EQ(choosePeripheralHook(&p03, &p67), &execPeripheralsUnknown);
		EXPECT_EQ(choosePeripheralHook(&fake, &nop1), &execPeripheralsUnknown);
		EXPECT_EQ(log.lines().size(), 3u);	// one line for each DSP that gets the fallback
	}

	TEST(PeripheralHookChoice, Dsp56303EventsAreAtMost4000CyclesApart)
	{
		Peripherals56303 p03;
		PeripheralsNop nop;
		DspWithSets t(p03, nop);
		ASSERT_EQ(t.dsp.getPeripheralHook(), &execPeripherals56303);
		// A running channel can shorten the wait, so the bounds below are meant for an idle DMA.
		ASSERT_FALSE(p03.getDMA().isActive());

		p03.setNextExecDeadline(0);
		t.dsp.regs.instructions = 100;
		execPeripherals56303(t.dsp);
		EXPECT_LE(p03.getNextExecWait(), 0x4000u);
		EXPECT_GT(p03.getNextExecWait(), 0u);
		EXPECT_EQ(p03.getNextExecDeadline(), 100u + p03.getNextExecWait());
	}

	TEST(PeripheralHookChoice, Dsp56362WithA56367RunsTheXSet)
	{
		Peripherals56367 p67;
		Peripherals56362 p62(&p67);
		DspWithSets t(p62, p67);
		ASSERT_EQ(t.dsp.getPeripheralHook(), &execPeripherals56362);
		p62.setNextExecDeadline(0);
		p67.setNextExecDeadline(0);
		t.dsp.regs.instructions = 7;
		execPeripherals56362(t.dsp);
		EXPECT_EQ(p62.getNextExecDeadline(), 7u + p62.getNextExecWait());
		EXPECT_EQ(p67.getNextExecDeadline(), 0u);	// the Y set is not scheduled
	}
}
