#pragma once

// A DSP driven by a C++ entry table instead of compiled code, with peripherals that record what
// the core does to them.

#include "dsp/unit/dspUnit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace dsp56k::test
{
	class RecordingPeripherals : public IPeripherals
	{
	public:
		TWord read(const TWord _address, Instruction) override
		{
			const auto it = values.find(_address);
			return it == values.end() ? 0 : it->second;
		}
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(const TWord _address, const TWord _value) override
		{
			writes.emplace_back(_address, _value);
			values[_address] = _value;
		}
		void reset() override { ++resets; }
		void setSymbols(Disassembler&) override {}
		void terminate() override
		{
			{
				std::lock_guard lock(m_mutex);
				m_terminated = true;
			}
			m_cv.notify_all();
			++terminates;
		}

		// Blocks like a peripheral waiting for audio until terminate() releases it.
		void blockUntilTerminated()
		{
			std::unique_lock lock(m_mutex);
			m_cv.wait(lock, [this] { return m_terminated; });
		}

		std::map<TWord, TWord> values;
		std::vector<std::pair<TWord, TWord>> writes;
		int resets = 0;
		std::atomic<int> terminates{0};

	private:
		std::mutex m_mutex;
		std::condition_variable m_cv;
		bool m_terminated = false;
	};

	// What the C++ entry functions did, for the test to inspect.
	struct EntryLog
	{
		std::vector<TWord> executed;	// program counters the entry table was called with
		int peripheralRuns = 0;
	};

	EntryLog& entryLog();

	// Entry functions: each records its pc in entryLog().
	void DSP56K_JIT_CALL entryStep(Jit* _jit, TWord _pc) noexcept;					// pc + 1, one instruction
	void DSP56K_JIT_CALL entryRun(Jit* _jit, TWord _pc) noexcept;					// the same without recording
	void DSP56K_JIT_CALL entryFastVector(Jit* _jit, TWord _pc) noexcept;			// a two-word vector that does not jump
	void DSP56K_JIT_CALL entryLongVector(Jit* _jit, TWord _pc) noexcept;			// JSR to 0x200 inside a vector
	void DSP56K_JIT_CALL entryRti(Jit* _jit, TWord _pc) noexcept;					// RTI back to the pushed pc
	void DSP56K_JIT_CALL entryRecord(Jit* _jit, TWord _pc) noexcept;				// records only
	void DSP56K_JIT_CALL entryWait(Jit* _jit, TWord _pc) noexcept;					// WAIT: idles until an interrupt or termination
	void DSP56K_JIT_CALL entryBlockInPeripheral(Jit* _jit, TWord _pc) noexcept;	// blocks in the X peripherals until terminated

	// Peripheral hook that counts its runs and moves the side queue like the real hooks.
	void countingPeripheralHook(DSP& _dsp);

	class TestDsp
	{
	public:
		static constexpr TWord PSize = 0x10000;

		explicit TestDsp(bool _samePeripherals = false);

		DspUnit& dsp() { return *m_dsp; }
		RecordingPeripherals& periphX() { return m_periphX; }
		RecordingPeripherals& periphY() { return m_samePeripherals ? m_periphX : m_periphY; }
		std::vector<JitEntry>& entries() { return m_entries; }
		void fill(const JitEntry _entry) { std::fill(m_entries.begin(), m_entries.end(), _entry); }

		// Publishes the C++ table again (after something made the JIT publish its own).
		void publish() { m_dsp->setJitEntries(m_entries.data(), m_entries.size()); }

	private:
		DefaultMemoryValidator m_validator;
		Memory m_memory;
		RecordingPeripherals m_periphX;
		RecordingPeripherals m_periphY;
		bool m_samePeripherals;
		std::vector<JitEntry> m_entries;
		std::unique_ptr<DspUnit> m_dsp;
	};
}
