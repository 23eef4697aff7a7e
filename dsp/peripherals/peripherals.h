#pragma once

#include "dsp/peripherals/esxiClock.h"
#include "dsp/core/peripheralsInterface.h"
#include "dsp/peripherals/dma.h"
#include "dsp/peripherals/esai.h"
#include "dsp/peripherals/essi.h"
#include "dsp/peripherals/gpio.h"
#include "dsp/peripherals/hdi08.h"
#include "dsp/peripherals/peripheralLink.h"
#include "dsp/peripherals/timers.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace dsp56k
{
	class Peripherals56367;

	// What the three real sets share: the register file of the 128 I/O addresses and the link
	// through which their units reach the attached DSP.
	class PeripheralsBase : public IPeripherals, public IPeripheralLink
	{
	public:
		static constexpr TWord IoBase = 0xffff80;
		static constexpr uint32_t IoCount = 128;

		static constexpr uint32_t ioIndex(const TWord _address) { return _address & (IoCount - 1); }

		// wait = n, deadline = counter + n; with 0 the set is served before the next instruction.
		// Other threads call it (host-side HDI08 pushes), so it never reads the DSP's counter for
		// a wake-up: a deadline of 0 has passed for every counter value.
		void setDelayCycles(uint32_t _cycles);

		// The audio clock of the set, if it has one.
		virtual EsxiClock* esxiClockOrNull() { return nullptr; }

		TWord readRegisterFile(const TWord _address) const { return m_mem[ioIndex(_address)]; }
		void writeRegisterFile(const TWord _address, const TWord _value) { m_mem[ioIndex(_address)] = _value; }

		// IPeripheralLink
		uint64_t getCycles() const override;
		void injectInterrupt(TWord _vector) override;
		void wakeUp() override { setDelayCycles(0); }
		void setDelayCyclesMin(uint32_t _cycles) override;
		void restartClock() override;
		TWord getPC() const override;
		int32_t getProcessingMode() const override;
		bool isSixteenBitMode() const override;
		TWord memRead(EMemArea _area, TWord _address) override;
		void memWrite(EMemArea _area, TWord _address, TWord _value) override;
		void memWriteP(TWord _address, TWord _value) override;
		TWord periphRead(EMemArea _area, TWord _address) override;
		void periphWrite(EMemArea _area, TWord _address, TWord _value) override;
		TWord* memRange(EMemArea _area, TWord _address, TWord _count) override;

	protected:
		// Whatever may give a unit other than the audio clock something to do marks the units as
		// touched: a wake (from any thread), a register access outside the ESAI, a reset
		void touchUnits() { m_unitsTouched.store(true, std::memory_order_release); }
		// Clears the mark before the units run (the locked exchange only when it is set: a touch
		// that comes meanwhile is kept); true when it was set
		bool takeUnitsTouched() { return unitsTouched() && m_unitsTouched.exchange(false, std::memory_order_acq_rel); }
		bool unitsTouched() const { return m_unitsTouched.load(std::memory_order_acquire); }

		std::array<TWord, IoCount> m_mem{};

	private:
		std::atomic<bool> m_unitsTouched{true};
	};

	// The X-space peripherals of a DSP56303: two ESSI ports, HDI08, DMA, timers and the audio clock.
	class Peripherals56303 final : public PeripheralsBase
	{
	public:
		Peripherals56303();
		~Peripherals56303() override;

		void setDSP(DSP* _dsp) override;
		TWord read(TWord _address, Instruction _inst) override;
		TWord* readAsPtr(TWord _address, Instruction _inst) override;
		void write(TWord _address, TWord _value) override;
		PeriphReadBinding bindRead(TWord _address, Instruction _inst) override;
		void reset() override;
		void setSymbols(Disassembler& _disasm) override;
		void terminate() override;

		uint32_t exec();

		EsxiClock* esxiClockOrNull() override { return &m_esxiClock; }
		EsxiClock& getEsxiClock() { return m_esxiClock; }
		EsxiClock& getEsxiClockRef() { return m_esxiClock; }
		Dma& getDMA() { return m_dma; }
		Essi& getEssi(const uint32_t _index) { return _index ? m_essi1 : m_essi0; }
		HDI08& getHDI08() { return m_hdi08; }
		Timers& getTimers() { return m_timers; }

		void addSymbols(ISymbolSink& _sink) const;

	private:
		friend struct Io56303;

		// The host interface's status and receive rows, bound: the status calls nothing, the
		// receive read calls on (the host's convention; its index: the read's instruction)
		static TWord DSP56K_JIT_CALL boundReadHostStatus(void* _set, TWord) noexcept;
		static TWord boundReadHostReceive(void*, void*, TWord _inst, void* _set) noexcept;

		Dma m_dma;
		EsxiClock m_esxiClock;
		Essi m_essi0;
		Essi m_essi1;
		HDI08 m_hdi08;
		Timers m_timers;
	};

	// The X-space peripherals of a DSP56362: ESAI with port C, HDI08, DMA, timers and the clock.
	class Peripherals56362 final : public PeripheralsBase
	{
	public:
		explicit Peripherals56362(Peripherals56367* _peripheralsY = nullptr);
		~Peripherals56362() override;

		void setDSP(DSP* _dsp) override;
		TWord read(TWord _address, Instruction _inst) override;
		TWord* readAsPtr(TWord _address, Instruction _inst) override;
		void write(TWord _address, TWord _value) override;
		PeriphReadBinding bindRead(TWord _address, Instruction _inst) override;
		PeriphWriteBinding bindWrite(TWord _address) override;
		void reset() override;
		void setSymbols(Disassembler& _disasm) override;
		void terminate() override;

		uint32_t exec();

		EsxiClock* esxiClockOrNull() override { return &m_esxiClock; }
		EsxiClock& getEsxiClock() { return m_esxiClock; }
		EsxiClock& getEsxiClockRef() { return m_esxiClock; }
		Dma& getDMA() { return m_dma; }
		Esai& getEsai() { return m_esai; }
		HDI08& getHDI08() { return m_hdi08; }
		Timers& getTimers() { return m_timers; }
		EsaiPortC& getPortC() { return m_portC; }

		void addSymbols(ISymbolSink& _sink) const;

	private:
		friend struct Io56362;

		// The host interface's status and receive rows, bound: the status calls nothing, the
		// receive read calls on (the host's convention; its index: the read's instruction)
		static TWord DSP56K_JIT_CALL boundReadHostStatus(void* _set, TWord) noexcept;
		static TWord boundReadHostReceive(void*, void*, TWord _inst, void* _set) noexcept;

		// The rows of the ESAI and its port C:
		// accesses there give the HDI08, the timers and the DMA nothing to do
		static constexpr bool isEsaiRow(const uint32_t _io) { return _io >= 0x20 && _io <= 0x3f; }

		// The instruction count before which none of the HDI08, the timers and the DMA acts, as
		// they last answered, and the deadline the hook stored then
		uint64_t m_unitsDeadline = 0;
		uint64_t m_storedDeadline = 0;

		Dma m_dma;
		EsxiClock m_esxiClock;
		Esai m_esai;
		HDI08 m_hdi08;
		Timers m_timers;
		EsaiPortC m_portC;
	};

	// The Y-space half of a DSP56367: the second ESAI (ESAI_1), served by the X set's clock.
	class Peripherals56367 final : public PeripheralsBase
	{
	public:
		Peripherals56367();
		~Peripherals56367() override;

		void setDSP(DSP* _dsp) override;
		TWord read(TWord _address, Instruction _inst) override;
		TWord* readAsPtr(TWord _address, Instruction _inst) override;
		void write(TWord _address, TWord _value) override;
		PeriphReadBinding bindRead(TWord _address, Instruction _inst) override;
		PeriphWriteBinding bindWrite(TWord _address) override;
		void reset() override {}
		void setSymbols(Disassembler& _disasm) override;
		void terminate() override;

		Esai& getEsai() { return m_esai; }

		void addSymbols(ISymbolSink& _sink) const;

	private:
		friend struct Io56367;

		Esai m_esai;
	};

	// An empty set: reads 0, ignores everything else.
	class PeripheralsNop final : public IPeripherals
	{
	public:
		TWord read(TWord, Instruction) override { return 0; }
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(TWord, TWord) override {}
		void reset() override {}
		void setSymbols(Disassembler&) override {}
		void terminate() override {}
	};
}
