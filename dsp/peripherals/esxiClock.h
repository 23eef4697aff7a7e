#pragma once

#include "dsp/core/types.h"

#include <cstdint>
#include <vector>

namespace dsp56k
{
	class Esxi;

	// Decides when the serial audio interfaces of a DSP move their next frame. Time is one of the
	// DSP's own counters, so the audio runs in step with the emulated code.
	class EsxiClock
	{
	public:
		enum class ClockSource : uint32_t
		{
			Instructions = 0,
			Cycles = 1
		};

		struct EsxiEntry
		{
			Esxi* esxi = nullptr;
			uint32_t txDivider = 0;
			uint32_t txCounter = 0;
			uint32_t rxDivider = 0;
			uint32_t rxCounter = 0;
		};

		static constexpr uint32_t MaxInterfaces = 2;

		explicit EsxiClock(IPeripherals* _owner);

		void setCounterSource(DSP& _dsp, ClockSource _source);
		void setCounterSource(DSP& _dsp, const uint32_t _mode) { setCounterSource(_dsp, _mode ? ClockSource::Cycles : ClockSource::Instructions); }

		void setPCTL(uint32_t _pctl);
		void setSamplerate(uint32_t _samplerate);
		void setCyclesPerSampleOverride(uint32_t _cycles);
		void setExternalClockFrequency(uint32_t _hz);
		bool setSpeedPercent(uint32_t _percent);

		void setEsxiDivider(Esxi* _esxi, uint32_t _txDivider, uint32_t _rxDivider);
		void setEsxiDivider(Esxi* _esxi, const uint32_t _divider) { setEsxiDivider(_esxi, _divider, _divider); }
		void setEsxiDivider(Esxi* _esxi) { setEsxiDivider(_esxi, 0, 0); }
		bool setEsxiCounters(const Esxi* _esxi, uint32_t _txCounter, uint32_t _rxCounter);

		void updateCyclesPerSample();

		// Ends the sample period when due; returns the instructions until the next period ends.
		uint32_t exec();

		// Whether exec would end the sample period now, and while it would not, the wait it returns
		bool isDue() const { return counter() - m_lastTime >= m_cyclesPerSample; }
		uint32_t waitUntilDue() const { return static_cast<uint32_t>((m_cyclesPerSample - (counter() - m_lastTime)) >> m_shift); }

		void resync();

		// Instructions a frame-sync polling loop may skip: 0 once the awaited status is reached.
		uint32_t remainingCyclesBit2Clear(uint32_t _index) const { return remainingCyclesWhile(_index, 2, false); }
		uint32_t remainingCyclesBit2Set(uint32_t _index) const { return remainingCyclesWhile(_index, 2, true); }
		uint32_t remainingCyclesBit3Clear(uint32_t _index) const { return remainingCyclesWhile(_index, 3, false); }
		uint32_t remainingCyclesBit3Set(uint32_t _index) const { return remainingCyclesWhile(_index, 3, true); }
		uint32_t remainingCyclesBit13Clear() const { return remainingCyclesWhile(0, 13, false); }
		uint32_t remainingCyclesBit13Set() const { return remainingCyclesWhile(0, 13, true); }
		uint32_t remainingCyclesBit6Clear() const { return remainingCyclesWhile(0, 6, false); }
		uint32_t remainingCyclesBit6Set() const { return remainingCyclesWhile(0, 6, true); }
		uint32_t remainingCycles() const;
		// The same for a status bit of a registered interface named by its object (the ESAI_1
		// of a DSP56367, served by the X set's clock); 0 for an interface the clock does not serve
		uint32_t remainingCyclesWhile(const Esxi& _esxi, uint32_t _bit, bool _whileSet) const;

		uint32_t getCyclesPerSample() const { return m_cyclesPerSample; }
		uint64_t getLastTime() const { return m_lastTime; }
		uint32_t getShift() const { return m_shift; }
		uint64_t getCoreClock() const { return m_coreClock; }
		uint32_t getSpeedPercent() const { return m_speedPercent; }
		uint32_t getExternalClockFrequency() const { return m_extal; }
		uint32_t getSamplerate() const { return m_samplerate; }
		uint32_t getPCTL() const { return m_pctl; }
		const std::vector<EsxiEntry>& getEsxis() const { return m_esxis; }

	private:
		// _whileSet: the loop waits while the bit is set (the awaited state is a clear bit)
		uint32_t remainingCyclesWhile(uint32_t _index, uint32_t _bit, bool _whileSet) const;
		uint32_t remainingCyclesWhileStatus(const uint32_t* _status, uint32_t _bit, bool _whileSet) const;
		void wakeOwner() const;
		uint64_t counter() const { return *m_counter; }
		// Stores a clock setting; a changed one recomputes the sample period
		void changeSetting(uint32_t& _setting, uint32_t _value);

		const uint64_t* m_counter;
		uint64_t m_lastTime = 0;
		uint32_t m_cyclesPerSample = 2133;
		uint32_t m_shift = 0;
		IPeripherals* m_owner;
		uint32_t m_cyclesPerSampleOverride = 0;
		uint32_t m_samplerate = 0;
		uint32_t m_pctl = 0;
		uint32_t m_extal = 12000000;
		uint64_t m_coreClock = 0;
		uint32_t m_speedPercent = 100;
		std::vector<EsxiEntry> m_esxis;
	};
}
