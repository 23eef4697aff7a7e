// WAIT as a program meets it: the DSP idles (time passes, the peripherals run) until a peripheral
// raises an interrupt, the interrupt runs, and the program goes on after the WAIT.

#include <gtest/gtest.h>

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"
#include "dsp/peripherals/peripherals.h"
#include "dsp/peripherals/timers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		enum class Engine { Jit, Interpreter };

		constexpr TWord WaitAddress = 0x101;
		constexpr TWord TimerCompare = 3000;	// timer ticks: the interrupt comes long after the WAIT

		// Ends a WAIT that never ends by terminating the DSP, and says so
		class Watchdog
		{
		public:
			explicit Watchdog(DSP& _dsp) : m_thread([this, &_dsp]
			{
				std::unique_lock lock(m_mutex);
				if (!m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; }))
				{
					m_fired = true;
					_dsp.terminate();
				}
			})
			{
			}
			~Watchdog()
			{
				{
					std::lock_guard lock(m_mutex);
					m_done = true;
				}
				m_cv.notify_one();
				m_thread.join();
			}
			bool fired() const { return m_fired; }

		private:
			std::mutex m_mutex;
			std::condition_variable m_cv;
			bool m_done = false;
			std::atomic<bool> m_fired{false};
			std::thread m_thread;
		};

		class WaitForATimer : public ::testing::TestWithParam<Engine>
		{
		protected:
			WaitForATimer()
				: m_memory(m_validator, 0x1000, 0x1000, nullptr, false)
				, m_dsp(std::make_unique<DspUnit>(m_memory, &m_x, &m_y))
				, m_interpreterEntries(m_memory.sizeP(), &test::interpreterEntry)
			{
				const TWord vector = m_x.getTimers().getVectorBase();	// timer 0 compare
				m_dsp->memWriteP(vector, 0x0a0020);		// bset #0,x:$0
				m_dsp->memWriteP(vector + 1, 0x000000);	// nop

				m_dsp->memWriteP(0x100, 0x000000);			// nop
				m_dsp->memWriteP(WaitAddress, 0x000086);	// wait
				m_dsp->memWriteP(0x102, 0x0c0102);			// jmp *

				auto& t = m_x.getTimers();
				t.writeTCPR(0, TimerCompare);
				t.writeTCSR(0, (1u << Timers::TE) | (1u << Timers::TCIE));

				m_dsp->regs.sr &= ~0x300u;	// interrupts of every level taken
				m_dsp->regs.pc = 0x100;
			}

			void step()
			{
				if (GetParam() == Engine::Interpreter)
					m_dsp->setJitEntries(m_interpreterEntries.data(), m_interpreterEntries.size());
				m_dsp->exec();
			}

			DefaultMemoryValidator m_validator;
			Memory m_memory;
			Peripherals56303 m_x;
			PeripheralsNop m_y;
			std::unique_ptr<DspUnit> m_dsp;
			std::vector<JitEntry> m_interpreterEntries;
		};
	}

	TEST_P(WaitForATimer, IdlesUntilThePeripheralInterruptsThenGoesOn)
	{
		Watchdog watchdog(*m_dsp);

		for (int i = 0; i < 20 && m_dsp->regs.pc != 0x102; ++i)
			step();
		ASSERT_FALSE(watchdog.fired()) << "WAIT never ended";
		ASSERT_EQ(0x102u, m_dsp->regs.pc);
		EXPECT_TRUE(m_dsp->hasPendingInterrupts()) << "WAIT ends on the pending interrupt";

		// the next steps take it, then the program loops on after the WAIT
		for (int i = 0; i < 3; ++i)
			step();
		EXPECT_EQ(0x102u, m_dsp->regs.pc);
		EXPECT_EQ(1u, m_memory.get(MemArea_X, 0) & 1) << "the timer's interrupt ran";
		// the timer counts at half the instruction rate: the idle loop let that much time pass
		EXPECT_GE(m_dsp->regs.instructions, 2 * TimerCompare);
		EXPECT_GE(m_dsp->regs.cycles, 2 * TimerCompare);
		EXPECT_FALSE(m_dsp->hasPendingInterrupts());
	}

	INSTANTIATE_TEST_SUITE_P(BothEngines, WaitForATimer, ::testing::Values(Engine::Jit, Engine::Interpreter),
		[](const ::testing::TestParamInfo<Engine>& _i) { return _i.param == Engine::Jit ? "Jit" : "Interpreter"; });
}
