#pragma once

#include "dsp/core/types.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace dsp56k
{
	class IPeripheralLink;
	class ISymbolSink;

	// The triple timer module. The counters advance in coarse steps (at most once per period) by
	// half of the elapsed DSP cycles, so a running timer costs nothing between two advances.
	class Timers
	{
	public:
		enum TcsrBits : uint32_t
		{
			TE = 0,
			TOIE = 1,
			TCIE = 2,
			TC = 4,
			TRM = 9,
			TOF = 20,
			TCF = 21
		};

		struct Timer
		{
			uint32_t tlr = 0;
			uint32_t tcpr = 0;
			uint32_t tcr = 0;
			uint32_t tcsr = 0;
		};

		static constexpr uint32_t DefaultPeriod = 2048;
		static constexpr uint32_t TimerCount = 3;

		Timers(IPeripheralLink& _link, uint32_t _vectorBase, uint32_t _period = DefaultPeriod);

		uint32_t exec();

		void writeTCSR(uint32_t _timer, uint32_t _value);
		void writeTLR(uint32_t _timer, uint32_t _value);
		void writeTCR(uint32_t _timer, uint32_t _value);
		// Other threads read the compare and load registers (the panel's LEDs): stores and those
		// reads are atomic
		void writeTCPR(uint32_t _timer, uint32_t _value) { std::atomic_ref(m_timers[_timer].tcpr).store(_value, std::memory_order_relaxed); }
		uint32_t readTCPRShared(uint32_t _timer) { return std::atomic_ref(m_timers[_timer].tcpr).load(std::memory_order_relaxed); }
		uint32_t readTLRShared(uint32_t _timer) { return std::atomic_ref(m_timers[_timer].tlr).load(std::memory_order_relaxed); }
		void writeTPLR(uint32_t _value);
		void writeTPCR(uint32_t _value);

		const Timer& getTimer(uint32_t _timer) const { return m_timers[_timer]; }
		uint32_t getTPLR() const { return m_tplr; }
		uint32_t getTPCR() const { return m_tpcr; }
		uint32_t getVectorBase() const { return m_vectorBase; }

		// Stable addresses of the register words, for reads by compiled code.
		uint32_t* getTPLRPtr() { return &m_tplr; }
		uint32_t* getTPCRPtr() { return &m_tpcr; }
		uint32_t* getTCSRPtr(uint32_t _t) { return &m_timers[_t].tcsr; }
		uint32_t* getTLRPtr(uint32_t _t) { return &m_timers[_t].tlr; }
		uint32_t* getTCPRPtr(uint32_t _t) { return &m_timers[_t].tcpr; }
		uint32_t* getTCRPtr(uint32_t _t) { return &m_timers[_t].tcr; }

		void setSymbols(ISymbolSink& _sink) const;

	private:
		void advance(uint32_t _index, uint32_t _ticks);

		IPeripheralLink& m_link;
		uint32_t m_period;
		uint32_t m_vectorBase;
		uint32_t m_tplr = 0;
		uint32_t m_tpcr = 0;
		uint64_t m_last = 0;
		std::array<Timer, TimerCount> m_timers{};
	};
}
