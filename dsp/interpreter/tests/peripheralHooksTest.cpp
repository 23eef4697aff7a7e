// The pre-instruction peripheral hooks: event timing, interrupt transfer and peripheral failures.

#include <gtest/gtest.h>

#include <stdexcept>

#include "dsp/interpreter/peripheralHooks.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"

namespace dsp56k::test
{
	namespace
	{
		// A plain global, since the hook takes a function pointer that can carry no state; the
		// fixture's constructor zeroes it before each test.
		uint32_t g_execCalls = 0;
		uint32_t execCounting(IPeripherals&) { ++g_execCalls; return 100; }
		uint32_t execThrowing(IPeripherals&) { throw std::runtime_error("broken peripheral"); }
	}

	class PeripheralHooks : public ::testing::Test
	{
	protected:
		PeripheralHooks() { g_execCalls = 0; }

		// Declared first because the three references below are bound from it in declaration
		// order.
		InterpreterDsp m_t;
		DSP& d = m_t.dsp();
		DspRegs& r = m_t.regs();
		IPeripherals& x = *d.getPeriph(0);
	};

	TEST_F(PeripheralHooks, RunsWhenTheCounterReachesTheDeadline)
	{
		x.setNextExecDeadline(1000);
		r.instructions = 999;
		execPeripheralsWhenDue(d, &execCounting);
		EXPECT_EQ(g_execCalls, 0u);

		r.instructions = 1000;	// equal is due
		execPeripheralsWhenDue(d, &execCounting);
		EXPECT_EQ(g_execCalls, 1u);
		EXPECT_EQ(x.getNextExecWait(), 100u);
		// The returned 100 becomes the wait, added to the current counter: 1000 + 100.
		EXPECT_EQ(x.getNextExecDeadline(), 1100u);
	}

	TEST_F(PeripheralHooks, NopHookTransfersInterruptsEvery4000Cycles)
	{
		x.setNextExecDeadline(0);
		r.instructions = 5;
		d.injectExternalInterrupt(0x20);
		// An injected interrupt does not count as pending until the hook moves it over.
		EXPECT_FALSE(d.hasPendingInterrupts());
		execPeripheralsNop(d);
		EXPECT_TRUE(d.hasPendingInterrupts());
		EXPECT_EQ(x.getNextExecWait(), 0x4000u);
		EXPECT_EQ(x.getNextExecDeadline(), 5u + 0x4000);

		d.injectExternalInterrupt(0x22);
		// The write count is compared because the first interrupt is still pending, so
		// hasPendingInterrupts() would be true either way.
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
		// A deadline of 0 is due at any counter value.
		x.setNextExecDeadline(0);
		hook(d);
		EXPECT_EQ(x.getNextExecWait(), 0x4000u);
	}

	TEST_F(PeripheralHooks, PeripheralExceptionStopsTheDspNotTheProcess)
	{
		x.setNextExecDeadline(0);
		r.instructions = 10;
		// The exception ends inside the call. Afterwards the DSP is terminating and has the nop
		// hook, with a full wait of 0x4000 counted from instruction 10.
		EXPECT_NO_THROW(execPeripheralsWhenDue(d, &execThrowing));
		EXPECT_TRUE(d.isTerminating());
		EXPECT_EQ(d.getPeripheralHook(), &execPeripheralsNop);
		EXPECT_EQ(x.getNextExecDeadline(), 10u + 0x4000);
	}
}
