/*
 * Advances three counters from the DSP's cycle count and turns wraps and compare matches into
 * flags and interrupts. Once a period has passed, exec() hands half the elapsed cycles to
 * advance() for each timer and returns the cycles left until the next step. Register writes just
 * store and log, except that writeTCSR can also load the counter and works out the flags.
 */
#include "dsp/peripherals/timers.h"

#include "dsp/peripherals/peripheralLink.h"
#include "dsp/peripherals/symbolSink.h"

#include "base/logging.h"

#include <string>

namespace dsp56k
{
	namespace
	{
		constexpr bool bit(const uint32_t _word, const uint32_t _bit) { return (_word >> _bit) & 1; }
		constexpr uint32_t mode(const uint32_t _tcsr) { return (_tcsr >> Timers::TC) & 0xf; }

		// Modes in which enabling the timer loads the counter from the load register.
		constexpr bool loadsOnEnable(const uint32_t _mode) { return _mode <= 3 || _mode == 9 || _mode == 10; }
	}

	Timers::Timers(IPeripheralLink& _link, const uint32_t _vectorBase, const uint32_t _period)
		: m_link(_link), m_period(_period), m_vectorBase(_vectorBase)
	{
	}

	uint32_t Timers::exec()
	{
		const uint64_t now = m_link.getCycles();
		const uint64_t diff = now - m_last;
		if (diff < m_period)
			return static_cast<uint32_t>(m_period - diff);

		// Taking now, not m_last plus a period, fits because the whole difference becomes ticks
		// below.
		m_last = now;
		if (m_tpcr == 0)
			m_tpcr = m_tplr & 0xfffff;

		const auto ticks = static_cast<uint32_t>(diff / 2);
		for (uint32_t i = 0; i < TimerCount; ++i)
			advance(i, ticks);

		// Lateness shortens the next wait: a difference of 3000 gives 4096 - 3000 = 1096. Above
		// 4096 the unsigned subtraction would wrap, hence the 0.
		const uint64_t twoPeriods = 2ull * m_period;
		return diff > twoPeriods ? 0 : static_cast<uint32_t>(twoPeriods - diff);
	}

	void Timers::advance(const uint32_t _index, const uint32_t _ticks)
	{
		Timer& t = m_timers[_index];
		if (!bit(t.tcsr, TE))
			return;

		uint64_t tcr = static_cast<uint64_t>(t.tcr) + _ticks;
		if (tcr > 0xffffff)
		{
			tcr &= 0xffffff;
			// Overflow gives either the interrupt or the flag, whereas a compare match sets TCF
			// even when it also interrupts.
			if (bit(t.tcsr, TOIE))
				m_link.injectInterrupt(m_vectorBase + 4 * _index + 2);
			else
				t.tcsr |= 1u << TOF;
			if (mode(t.tcsr) == 7 && bit(t.tcsr, TRM))
				tcr += t.tlr;
		}
		t.tcr = static_cast<uint32_t>(tcr);

		// Tests the level, not the crossing: without a reload, a counter still at or above TCPR
		// matches again on the next advance.
		if (t.tcr < t.tcpr)
			return;

		const uint32_t excess = t.tcr - t.tcpr;
		if (bit(t.tcsr, TCIE))
			m_link.injectInterrupt(m_vectorBase + 4 * _index);
		t.tcsr |= 1u << TCF;

		if (mode(t.tcsr) != 7 && bit(t.tcsr, TRM))
			t.tcr = t.tlr + excess;
	}

	void Timers::writeTCSR(const uint32_t _timer, uint32_t _value)
	{
		Timer& t = m_timers[_timer];
		const uint32_t old = t.tcsr;

		const bool wasEnabled = bit(old, TE);
		const bool enable = bit(_value, TE);

		// Disabling acts like writing 1 to both flags, so the loop below clears those that were
		// set and sets those that were clear.
		if (wasEnabled && !enable)
			_value |= (1u << TOF) | (1u << TCF);

		// The mode comes from the old word, so a mode written together with TE does not decide
		// this load.
		if (!wasEnabled && enable && loadsOnEnable(mode(old)))
			t.tcr = t.tlr;

		// A set flag is cleared by writing 1 and kept by writing 0; a clear flag takes the bit.
		uint32_t result = _value;
		for (const uint32_t flag : {static_cast<uint32_t>(TOF), static_cast<uint32_t>(TCF)})
		{
			const uint32_t mask = 1u << flag;
			if (old & mask)
				result = (result & ~mask) | ((_value & mask) ? 0 : mask);
		}
		t.tcsr = result;
	}

	void Timers::writeTLR(const uint32_t _timer, const uint32_t _value)
	{
		// Pairs with readTLRShared() on other threads; relaxed order gives a whole word but no
		// ordering against other registers.
		std::atomic_ref(m_timers[_timer].tlr).store(_value, std::memory_order_relaxed);
		LOG("Write Timer " << _timer << " TLR: " << HexWord(_value));
	}

	void Timers::writeTCR(const uint32_t _timer, const uint32_t _value)
	{
		m_timers[_timer].tcr = _value;
		LOG("Write Timer " << _timer << " TCR: " << HexWord(_value));
	}

	void Timers::writeTPLR(const uint32_t _value)
	{
		m_tplr = _value;
		LOG("Write Timer TPLR " << ": " << HexWord(_value));
	}

	void Timers::writeTPCR(const uint32_t _value)
	{
		m_tpcr = _value;
		LOG("Write Timer TPCR " << ": " << HexWord(_value));
	}

	void Timers::setSymbols(ISymbolSink& _sink) const
	{
		static constexpr SymbolName registers[] = {
			{0xffff8f, "M_TCSR0"}, {0xffff8e, "M_TLR0"}, {0xffff8d, "M_TCPR0"}, {0xffff8c, "M_TCR0"},
			{0xffff8b, "M_TCSR1"}, {0xffff8a, "M_TLR1"}, {0xffff89, "M_TCPR1"}, {0xffff88, "M_TCR1"},
			{0xffff87, "M_TCSR2"}, {0xffff86, "M_TLR2"}, {0xffff85, "M_TCPR2"}, {0xffff84, "M_TCR2"},
			{0xffff83, "M_TPLR"}, {0xffff82, "M_TPCR"},
		};
		addSymbols(_sink, ISymbolSink::TableX, registers);

		// Same formula as in advance(): base 0x24 puts timer 2 at 0x2c and 0x2e.
		for (uint32_t n = 0; n < TimerCount; ++n)
		{
			const std::string prefix = "int_timer" + std::to_string(n);
			_sink.addSymbol(ISymbolSink::TableP, m_vectorBase + 4 * n, prefix + "_compare");
			_sink.addSymbol(ISymbolSink::TableP, m_vectorBase + 4 * n + 2, prefix + "_overflow");
		}
	}
}
