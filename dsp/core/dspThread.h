#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dsp56k
{
	class DSP;
	class IDspDebugger;

	// Runs one DSP on a thread of its own: batches of 128 execution steps, each batch under the DSP
	// mutex, followed by the batch callback with the number of instructions the batch executed.
	class DSPThread
	{
	public:
		using Callback = std::function<void(uint32_t _instructions)>;

		static constexpr uint32_t StepsPerBatch = 128;
		static constexpr uint64_t ReportPeriodSteps = 0x2000000;

		// A callback given here is in place before the thread runs: setCallback takes the DSP's
		// mutex, which a thread blocked in a peripheral holds
		DSPThread(DSP& _dsp, const char* _name = nullptr, std::shared_ptr<IDspDebugger> _debugger = {}, const Callback& _callback = {});
		~DSPThread();

		DSPThread(const DSPThread&) = delete;
		DSPThread& operator=(const DSPThread&) = delete;

		void setCallback(const Callback& _callback);

		// Stops the loop, releases every thread blocked in the peripherals or idling in the DSP and
		// waits for the thread to end. A second call does nothing.
		void join();

		std::mutex& getDspMutex() { return m_dspMutex; }

		void setDebugger(const std::shared_ptr<IDspDebugger>& _debugger);
		void clearDebugger(const IDspDebugger* _debugger);

		void setLogToSink(const bool _log) { m_logToSink = _log; }
		void setLogToStdout(const bool _log) { m_logToStdout = _log; }

		const std::string& getName() const { return m_name; }
		double getMips() const { return m_mips; }
		double getAvgMips() const { return m_avgMips; }
		double getMhz() const { return m_mhz; }
		double getAvgMhz() const { return m_avgMhz; }
		const char* getReportText() const { return m_report; }

		DSP& getDSP() const { return m_dsp; }

	private:
		void threadFunc();
		void report(uint64_t _periodMicros, uint64_t _totalMicros, uint64_t _periodInstructions, uint64_t _periodCycles,
		            uint64_t _totalInstructions, uint64_t _totalCycles);

		DSP& m_dsp;
		std::string m_name;
		std::mutex m_dspMutex;
		std::unique_ptr<std::thread> m_thread;
		std::atomic<bool> m_runThread{true};
		Callback m_callback;

		std::recursive_mutex m_debuggerMutex;
		std::shared_ptr<IDspDebugger> m_debugger;
		IDspDebugger* m_debuggerRaw = nullptr;

		double m_mips = 0;
		double m_avgMips = 0;
		double m_mhz = 0;
		double m_avgMhz = 0;
		char m_report[128]{};

		std::atomic<bool> m_logToSink{true};
		std::atomic<bool> m_logToStdout{true};
	};
}
