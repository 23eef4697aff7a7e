/*
 * Drives a DSP from a dedicated thread that executes in batches, counts instructions and cycles,
 * and derives speed figures from them. Two locks split the state: m_dspMutex covers execution and
 * the callback, m_debuggerMutex covers the two debugger pointers, which change together.
 * Construction starts the loop and join ends it for good, since the run flag is not raised again.
 */
#include "dsp/core/dspThread.h"

#include "base/logging.h"
#include "base/threadUtils.h"
#include "dsp/core/dsp.h"

#include <chrono>
#include <cstdio>

namespace dsp56k
{
	namespace
	{
		// Stands in for an empty callback so that the loop can call m_callback without a check;
		// calling an empty std::function would throw.
		void noCallback(uint32_t) {}
	}

	DSPThread::DSPThread(DSP& _dsp, const char* _name, std::shared_ptr<IDspDebugger> _debugger, const Callback& _callback)
		: m_dsp(_dsp)
		, m_name(_name ? _name : "")
		, m_callback(_callback ? _callback : Callback(&noCallback))
	{
		{
			std::lock_guard lock(m_debuggerMutex);
			m_debugger = std::move(_debugger);
			m_debuggerRaw = m_debugger.get();
		}

		// Started last, because the loop uses the name and the callback right away.
		m_thread = std::make_unique<std::thread>([this] { threadFunc(); });
	}

	DSPThread::~DSPThread()
	{
		join();

		std::lock_guard lock(m_debuggerMutex);
		// the DSP must not keep a pointer to the observer that is released here
		if (m_debuggerRaw && m_dsp.getDebugger() == m_debuggerRaw)
			m_dsp.setDebugger(nullptr);
		m_debugger.reset();
		m_debuggerRaw = nullptr;
		m_callback = nullptr;
	}

	void DSPThread::setCallback(const Callback& _callback)
	{
		// Waits for the running batch to end. The callback runs under this same non-recursive
		// mutex, so it must not call setCallback itself.
		std::lock_guard lock(m_dspMutex);
		m_callback = _callback ? _callback : Callback(&noCallback);
	}

	void DSPThread::join()
	{
		if (!m_thread)
			return;

		// Cleared before terminate, so that a thread woken by it finds the flag down at its next
		// check instead of starting another batch.
		m_runThread.store(false, std::memory_order_release);

		// wakes a thread blocked in a peripheral and ends WAIT and the idle handler
		m_dsp.terminate();

		m_thread->join();
		m_thread.reset();
	}

	void DSPThread::setDebugger(const std::shared_ptr<IDspDebugger>& _debugger)
	{
		std::lock_guard lock(m_debuggerMutex);
		m_debugger = _debugger;
		m_debuggerRaw = _debugger.get();
	}

	void DSPThread::clearDebugger(const IDspDebugger* _debugger)
	{
		std::lock_guard lock(m_debuggerMutex);
		// A debugger that was already replaced must not detach its successor, so the pointers are
		// cleared for the current one only.
		if (_debugger != m_debuggerRaw)
			return;
		m_debugger.reset();
		m_debuggerRaw = nullptr;
	}

	void DSPThread::threadFunc()
	{
		setCurrentThreadPriority(2);
		setCurrentThreadName(m_name.empty() ? std::string("DSP") : "DSP " + m_name);

		using Clock = std::chrono::steady_clock;
		const auto start = Clock::now();
		auto lastReport = start;

		uint64_t periodInstructions = 0, periodCycles = 0;
		uint64_t totalInstructions = 0, totalCycles = 0;
		uint64_t steps = 0;

		while (m_runThread.load(std::memory_order_acquire))
		{
			{
				std::lock_guard lock(m_dspMutex);

				const uint64_t i0 = m_dsp.regs.instructions;
				const uint64_t c0 = m_dsp.regs.cycles;

				for (uint32_t i = 0; i < StepsPerBatch; ++i)
					m_dsp.exec();

				const uint64_t d = m_dsp.regs.instructions - i0;
				const uint64_t c = m_dsp.regs.cycles - c0;

				periodInstructions += d;
				periodCycles += c;
				totalInstructions += d;
				totalCycles += c;
				steps += StepsPerBatch;

				m_callback(static_cast<uint32_t>(d));
			}

			// Both numbers are multiples of 128, so steps hits the period exactly: 0x2000000 / 128
			// = 262144 batches per report. The DSP mutex is already released here, so logging does
			// not hold up a thread waiting for it.
			if (steps % ReportPeriodSteps == 0)
			{
				const auto now = Clock::now();
				const auto periodMicros = std::chrono::duration_cast<std::chrono::microseconds>(now - lastReport).count();
				const auto totalMicros = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();

				report(static_cast<uint64_t>(periodMicros), static_cast<uint64_t>(totalMicros), periodInstructions, periodCycles, totalInstructions, totalCycles);

				lastReport = now;
				periodInstructions = 0;
				periodCycles = 0;
			}
		}

		std::lock_guard lock(m_debuggerMutex);
		if (m_debuggerRaw)
			m_dsp.setDebugger(m_debuggerRaw);
	}

	void DSPThread::report(const uint64_t _periodMicros, const uint64_t _totalMicros, const uint64_t _periodInstructions, const uint64_t _periodCycles,
	                       const uint64_t _totalInstructions, const uint64_t _totalCycles)
	{
		// a period shorter than a microsecond cannot happen for 33 million steps; guard the division anyway
		const double period = static_cast<double>(_periodMicros ? _periodMicros : 1);
		const double total = static_cast<double>(_totalMicros ? _totalMicros : 1);

		// Instructions per microsecond equal millions per second: 30,000,000 instructions in
		// 200,000 microseconds give 150 MIPS.
		m_mips = static_cast<double>(_periodInstructions) / period;
		m_avgMips = static_cast<double>(_totalInstructions) / total;
		m_mhz = static_cast<double>(_periodCycles) / period;
		m_avgMhz = static_cast<double>(_totalCycles) / total;

		if (m_name.empty())
			snprintf(m_report, sizeof(m_report), "MIPS: %.4f (%.4f avg), MHz: %.4f (%.4f avg)", m_mips, m_avgMips, m_mhz, m_avgMhz);
		else
			snprintf(m_report, sizeof(m_report), "[%s] MIPS: %.4f (%.4f avg), MHz: %.4f (%.4f avg)", m_name.c_str(), m_mips, m_avgMips, m_mhz, m_avgMhz);

		if (m_logToStdout)
		{
			fputs(m_report, stdout);
			fputc('\n', stdout);
		}
		if (m_logToSink)
			LOG(m_report);
	}
}
