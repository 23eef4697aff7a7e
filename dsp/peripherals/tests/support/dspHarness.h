/*
 * Owns two peripheral sets, a memory and the DspUnit that joins them, and hands out references for
 * tests to drive. Time moves by writing the DSP's counters, without executing code.
 */
#pragma once

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"
#include "dsp/peripherals/peripherals.h"

#include <memory>

namespace dsp56k::test
{
	// A DSP with real peripheral sets and small memories; nothing runs unless a test steps it.
	template<typename X, typename Y>
	class DspHarness
	{
	public:
		static constexpr TWord MemSize = 0x4000;

		template<typename... Args>
		explicit DspHarness(Args&&... _xArgs)
			: m_memory(m_validator, MemSize, MemSize, nullptr, false)
			, m_y(std::make_unique<Y>())
			, m_x(makeX(std::forward<Args>(_xArgs)...))
			, m_dsp(std::make_unique<DspUnit>(m_memory, m_x.get(), m_y.get()))
		{
		}

		DSP& dsp() { return *m_dsp; }
		X& x() { return *m_x; }
		Y& y() { return *m_y; }
		Memory& memory() { return m_memory; }

		void setCycles(uint64_t _c) { m_dsp->regs.instructions = _c; m_dsp->regs.cycles = _c; }
		void addCycles(uint64_t _c) { setCycles(m_dsp->regs.instructions + _c); }

	private:
		template<typename... Args>
		std::unique_ptr<X> makeX(Args&&... _args)
		{
			// For this pair X is built on the Y set, and constructor arguments are ignored.
			if constexpr (std::is_same_v<X, Peripherals56362> && std::is_same_v<Y, Peripherals56367>)
				return std::make_unique<X>(m_y.get());
			else
				return std::make_unique<X>(std::forward<Args>(_args)...);
		}

		// Declaration order is construction order: makeX reads m_y, and the DSP uses all the
		// others, so it is destroyed first.
		DefaultMemoryValidator m_validator;
		Memory m_memory;
		std::unique_ptr<Y> m_y;
		std::unique_ptr<X> m_x;
		std::unique_ptr<DspUnit> m_dsp;
	};
}
