/*
 * Turns a DSP counter into sample periods and serves the registered interfaces when one has
 * elapsed. Clock settings lead to updateCyclesPerSample, which derives the period, restarts it and
 * wakes the owner. After that exec ends one period per call, steps the dividers and runs the
 * interfaces that are due. The remainingCycles methods only read this state, to tell how far a
 * polling loop may skip ahead without missing a change.
 */
#include "dsp/peripherals/esxiClock.h"

#include "base/logging.h"
#include "dsp/core/hexText.h"
#include "dsp/core/dsp.h"
#include "dsp/peripherals/esxi.h"

#include <algorithm>
#include <array>
#include <iomanip>

namespace dsp56k
{
	namespace
	{
		// Until a DSP is attached the clock counts nothing.
		const uint64_t g_noCounter = 0;
	}

	EsxiClock::EsxiClock(IPeripherals* _owner) : m_counter(&g_noCounter), m_owner(_owner)
	{
		m_esxis.reserve(MaxInterfaces);
	}

	void EsxiClock::setCounterSource(DSP& _dsp, const ClockSource _source)
	{
		if (_source == ClockSource::Cycles)
		{
			// The period is then counted in cycles while exec returns instructions; the shift
			// converts at two cycles per instruction.
			m_counter = &_dsp.regs.cycles;
			m_shift = 1;
		}
		else
		{
			m_counter = &_dsp.regs.instructions;
			m_shift = 0;
		}
	}

	void EsxiClock::changeSetting(uint32_t& _setting, const uint32_t _value)
	{
		if (_value == _setting)
			return;
		_setting = _value;
		updateCyclesPerSample();
	}

	void EsxiClock::setPCTL(const uint32_t _pctl) { changeSetting(m_pctl, _pctl); }

	void EsxiClock::setSamplerate(const uint32_t _samplerate) { changeSetting(m_samplerate, _samplerate); }

	void EsxiClock::setCyclesPerSampleOverride(const uint32_t _cycles) { changeSetting(m_cyclesPerSampleOverride, _cycles); }

	void EsxiClock::setExternalClockFrequency(const uint32_t _hz) { changeSetting(m_extal, _hz); }

	bool EsxiClock::setSpeedPercent(const uint32_t _percent)
	{
		if (_percent == m_speedPercent)
			return true;
		// Zero would give a period of zero and a clock that is due at every call, so it is refused
		// and the old speed stays.
		if (_percent == 0)
			return false;
		m_speedPercent = _percent;
		updateCyclesPerSample();
		return true;
	}

	void EsxiClock::setEsxiDivider(Esxi* _esxi, const uint32_t _txDivider, const uint32_t _rxDivider)
	{
		auto it = std::find_if(m_esxis.begin(), m_esxis.end(), [&](const EsxiEntry& _e) { return _e.esxi == _esxi; });

		if (it == m_esxis.end())
		{
			// The lists in exec have room for MaxInterfaces entries, so this limit keeps them from
			// overflowing.
			if (m_esxis.size() >= MaxInterfaces)
			{
				LOG("Audio clock serves at most " << MaxInterfaces << " interfaces, registration refused");
				return;
			}
			m_esxis.push_back({_esxi, _txDivider, 0, _rxDivider, 0});
		}
		else
		{
			if (it->txDivider == _txDivider && it->rxDivider == _rxDivider)
				return;
			// The running counters are kept, so a new divider takes effect within the current
			// count.
			it->txDivider = _txDivider;
			it->rxDivider = _rxDivider;
		}

		wakeOwner();
	}

	// Sets the phase of an interface within its divider; returns false if it was not registered.
	bool EsxiClock::setEsxiCounters(const Esxi* _esxi, const uint32_t _txCounter, const uint32_t _rxCounter)
	{
		for (auto& e : m_esxis)
		{
			if (e.esxi != _esxi)
				continue;
			e.txCounter = _txCounter;
			e.rxCounter = _rxCounter;
			return true;
		}
		return false;
	}

	void EsxiClock::updateCyclesPerSample()
	{
		if (m_cyclesPerSampleOverride)
		{
			// Multiplied in 64 bits, as the product with the percentage can exceed 32 bits.
			m_cyclesPerSample = static_cast<uint32_t>(static_cast<uint64_t>(m_cyclesPerSampleOverride) * m_speedPercent / 100);
		}
		else
		{
			// Without PCTL there is nothing to derive a period from, so the current one stays in
			// force.
			if (!m_pctl)
				return;

			// PCTL = 0x000009 gives mf = 10, df = 1 and pd = 1: with 12 MHz EXTAL the core runs at
			// 120 MHz. A sample rate of 44100 then yields 2721 / 2 = 1360 per period, no sample
			// rate 1280.
			const uint64_t mf = (m_pctl & 0xfff) + 1;
			const uint64_t df = 1ull << ((m_pctl >> 12) & 3);
			const uint64_t pd = ((m_pctl >> 20) & 0xf) + 1;

			m_coreClock = mf * m_extal / (df * pd);

			const uint64_t per = m_samplerate ? (m_coreClock / m_samplerate) >> 1 : mf * 128 / pd;

			m_cyclesPerSample = static_cast<uint32_t>(per * m_speedPercent / 100);

			LOG("Clock speed changed to: " << (static_cast<double>(m_coreClock) * 1e-8 * m_speedPercent) << " Mhz, EXTAL=" << m_extal
				<< " Hz, PCTL=" << Hex6{m_pctl} << ", mf=" << Hex6{mf} << ", pd=" << Hex6{pd} << ", df=" << Hex6{df}
				<< " => cycles per sample=" << m_cyclesPerSample << ", predefined samplerate=" << m_samplerate);
		}

		m_lastTime = counter();
		wakeOwner();
	}

	uint32_t EsxiClock::exec()
	{
		if (!isDue())
			return waitUntilDue();

		const uint64_t d = counter() - m_lastTime;
		const uint64_t c = m_cyclesPerSample;
		// Moves on by one period, not to the current time, so lateness is carried over and the
		// rate does not drift.
		m_lastTime += c;

		std::array<Esxi*, MaxInterfaces> tx{};
		std::array<Esxi*, MaxInterfaces> rx{};
		size_t txCount = 0;
		size_t rxCount = 0;

		// All dividers are stepped before any interface runs; then the transmitters go before the
		// receivers. A disabled direction does not count.
		for (auto& e : m_esxis)
		{
			if (e.esxi->hasEnabledTransmitters())
			{
				// Divider 0 serves every period, divider 1 every second one.
				if (++e.txCounter > e.txDivider)
				{
					e.txCounter = 0;
					tx[txCount++] = e.esxi;
				}
			}
			if (e.esxi->hasEnabledReceivers())
			{
				if (++e.rxCounter > e.rxDivider)
				{
					e.rxCounter = 0;
					rx[rxCount++] = e.esxi;
				}
			}
		}

		for (size_t i = 0; i < txCount; ++i)
			tx[i]->execTX();
		for (size_t i = 0; i < rxCount; ++i)
			rx[i]->execRX();

		// Two periods or more have passed, so another is due already. Otherwise the lateness
		// shortens the wait: c = 1000 and d = 1200 leave 800.
		if (d >= 2 * c)
			return 0;
		return static_cast<uint32_t>((2 * c - d) >> m_shift);
	}

	void EsxiClock::resync()
	{
		m_lastTime = counter();
		wakeOwner();
	}

	uint32_t EsxiClock::remainingCycles() const
	{
		const uint64_t d = counter() - m_lastTime;
		if (d >= m_cyclesPerSample)
			return 0;
		return static_cast<uint32_t>(m_cyclesPerSample - d);
	}

	uint32_t EsxiClock::remainingCyclesWhile(const uint32_t _index, const uint32_t _bit, const bool _whileSet) const
	{
		if (_index >= m_esxis.size())
			return 0;
		return remainingCyclesWhileStatus(m_esxis[_index].esxi->getStatusWordPtr(), _bit, _whileSet);
	}

	uint32_t EsxiClock::remainingCyclesWhile(const Esxi& _esxi, const uint32_t _bit, const bool _whileSet) const
	{
		for (const auto& e : m_esxis)
		{
			if (e.esxi == &_esxi)
				return remainingCyclesWhileStatus(_esxi.getStatusWordPtr(), _bit, _whileSet);
		}
		return 0;
	}

	uint32_t EsxiClock::remainingCyclesWhileStatus(const uint32_t* _status, const uint32_t _bit, const bool _whileSet) const
	{
		const uint32_t* status = _status;
		const bool bitSet = status && ((*status >> _bit) & 1);
		if (bitSet != _whileSet)
			return 0;	// the awaited state is reached

		const uint64_t d = counter() - m_lastTime;
		// Stops one count short of the period end, where exec may change the status.
		if (d + 1 >= m_cyclesPerSample)
			return 0;

		const DSP* dsp = m_owner ? m_owner->getDSP() : nullptr;
		if (!dsp)
			return 0;

		const uint64_t deadline = dsp->getPeriph(0)->getNextExecDeadline();
		const uint64_t now = dsp->regs.instructions;
		if (deadline <= now)
			return 0;

		const uint64_t t = deadline - now;
		// The skip must also end before the owner's next exec. With 100 instructions to that
		// deadline and 50 counts left in the period it is 49.
		return static_cast<uint32_t>(std::min<uint64_t>(t - 1, m_cyclesPerSample - d - 1));
	}

	void EsxiClock::wakeOwner() const
	{
		if (!m_owner || !m_owner->getDSP())
			return;
		// Makes the owner's next exec due now, as its old wait was computed from outdated timing.
		m_owner->setNextExecWait(0);
		m_owner->setNextExecDeadline(m_owner->getDSP()->regs.instructions);
	}
}
