#pragma once

#include "dsp/core/executionEngine.h"
#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"

#include <atomic>
#include <cstdint>

namespace dsp56k
{
	class Disassembler;

	// Instructions the peripherals may run without being called again when nothing is due earlier.
	constexpr uint32_t DefaultPeripheralWait = 0x4000;

	// A register access bound while code is compiled: a host function in the compiled code's
	// convention, the object it works on and the register's index there. Still a call into the
	// set, with every side effect of read or write, only without finding the register each time.
	// A null function: no binding, the access goes through read or write.
	struct PeriphReadBinding
	{
		TWord (DSP56K_JIT_CALL *func)(void* _object, TWord _index) noexcept = nullptr;
		// Instead of func, for a read that calls on into other host functions: one in the host's
		// own convention, whose registers the compiled code keeps across the call (func would save
		// them itself on every call). The first two arguments are unused, so that the object and
		// the index arrive where func has them.
		TWord (*hostFunc)(void*, void*, TWord _index, void* _object) noexcept = nullptr;
		void* object = nullptr;
		TWord index = 0;

		bool isBound() const { return func || hostFunc; }
		// The bound read called from host code
		TWord read() const noexcept { return func ? func(object, index) : hostFunc(nullptr, nullptr, index, object); }
	};

	struct PeriphWriteBinding
	{
		void (DSP56K_JIT_CALL *func)(void* _object, TWord _index, TWord _value) noexcept = nullptr;
		void* object = nullptr;
		TWord index = 0;
	};

	// The on-chip peripherals of one memory space as the core sees them. Addresses always carry
	// 0xFF0000, so the 16-bit form of an I/O address reaches the same register.
	class IPeripherals
	{
	public:
		virtual ~IPeripherals() = default;

		// Attach to the DSP; implementations that override it call the base.
		virtual void setDSP(DSP* _dsp) { m_dsp = _dsp; }

		virtual TWord read(TWord _address, Instruction _inst) = 0;

		// The storage of a register that compiled code may read with a plain load, or null.
		virtual TWord* readAsPtr(TWord _address, Instruction _inst) = 0;

		virtual void write(TWord _address, TWord _value) = 0;

		// The bound form of a read (by _inst, as read has it) or write of the register at _address,
		// where the set offers one (it then stays valid as long as the set)
		virtual PeriphReadBinding bindRead(TWord, Instruction) { return {}; }
		virtual PeriphWriteBinding bindWrite(TWord) { return {}; }

		virtual void reset() = 0;

		// Register the names of registers, register bits and interrupt vectors.
		virtual void setSymbols(Disassembler& _disasm) = 0;

		// Wake every thread blocked in the peripherals and let it return.
		virtual void terminate() = 0;

		DSP* getDSP() const { return m_dsp; }

		// Other threads may wake the set (wait and deadline), so both are accessed atomically.
		uint32_t getNextExecWait() const { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m_nextExecWait)).load(std::memory_order_relaxed); }
		void setNextExecWait(const uint32_t _wait) { std::atomic_ref<uint32_t>(m_nextExecWait).store(_wait, std::memory_order_relaxed); }

		uint64_t getNextExecDeadline() const { return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(m_nextExecDeadline)).load(std::memory_order_acquire); }
		void setNextExecDeadline(const uint64_t _deadline) { std::atomic_ref<uint64_t>(m_nextExecDeadline).store(_deadline, std::memory_order_release); }
		// For compiled code that compares the instruction counter with it (an aligned 64-bit load
		// on x86-64 is an acquire load)
		const uint64_t* getNextExecDeadlinePtr() const { return &m_nextExecDeadline; }

	protected:
		DSP* m_dsp = nullptr;
		alignas(4) uint32_t m_nextExecWait = 0;
		alignas(8) uint64_t m_nextExecDeadline = 0;	// 0: the first step runs the peripherals
	};

	// An X or Y address is a peripheral register at 0xFFFF80 and above, or 0xFF80 and above in
	// sixteen-bit compatibility mode (SR.SC).
	constexpr bool isPeripheralAddress(const TWord _address, const bool _sixteenBitMode)
	{
		return _address >= (_sixteenBitMode ? 0xff80u : 0xffff80u);
	}
}
