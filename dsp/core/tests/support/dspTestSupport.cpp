/*
 * Provides the C++ functions that take the place of compiled code in the entry table, and the hook
 * and constructor that tie them to a DSP. The entry functions receive the JIT and a program
 * counter and, where needed, advance the DSP's registers by hand. What ran is gathered in one log
 * shared by all TestDsp objects, so constructing another one clears what the first recorded.
 */
#include "dsp/core/tests/support/dspTestSupport.h"

namespace dsp56k::test
{
	EntryLog& entryLog()
	{
		static EntryLog log;
		return log;
	}

	void DSP56K_JIT_CALL entryStep(Jit* _jit, const TWord _pc) noexcept
	{
		entryLog().executed.push_back(_pc);
		auto& r = _jit->dsp().regs;
		r.pc = _pc + 1;
		++r.instructions;
		++r.cycles;
	}

	void DSP56K_JIT_CALL entryRun(Jit* _jit, const TWord _pc) noexcept
	{
		auto& r = _jit->dsp().regs;
		// Wraps from $fff to 0, so the run stays within the first 4096 entries.
		r.pc = (_pc + 1) & 0xfff;
		++r.instructions;
		++r.cycles;
	}

	void DSP56K_JIT_CALL entryFastVector(Jit* _jit, const TWord _pc) noexcept
	{
		entryLog().executed.push_back(_pc);
		auto& r = _jit->dsp().regs;
		r.pc = _pc + 2;
		r.instructions += 2;
	}

	void DSP56K_JIT_CALL entryLongVector(Jit* _jit, const TWord _pc) noexcept
	{
		entryLog().executed.push_back(_pc);
		DSP& dsp = _jit->dsp();
		if (dsp.getProcessingMode() == FastInterrupt)
		{
			dsp.setProcessingMode(LongInterrupt);
			dsp.setCurrentHook(&DSP::execNothing);
		}
		dsp.jsr(0x200);
		++dsp.regs.instructions;
	}

	void DSP56K_JIT_CALL entryRti(Jit* _jit, const TWord _pc) noexcept
	{
		entryLog().executed.push_back(_pc);
		DSP& dsp = _jit->dsp();
		// A stack entry holds the pc in bits 24 to 47 and SR in bits 0 to 23; it is read before
		// decSP moves sp off it.
		const uint64_t top = dsp.regs.ss[dsp.regs.sp & 0xf];
		dsp.decSP();
		dsp.regs.pc = static_cast<TWord>((top >> 24) & 0xffffff);
		dsp.setSR(static_cast<TWord>(top & 0xffffff));
		dsp.setProcessingMode(InterruptDone);
		dsp.setCurrentHook(&DSP::afterInterrupt);
		++dsp.regs.instructions;
	}

	void DSP56K_JIT_CALL entryRecord(Jit*, const TWord _pc) noexcept
	{
		entryLog().executed.push_back(_pc);
	}

	void DSP56K_JIT_CALL entryWait(Jit* _jit, const TWord) noexcept
	{
		_jit->dsp().waitForInterrupt();
	}

	void DSP56K_JIT_CALL entryBlockInPeripheral(Jit* _jit, const TWord _pc) noexcept
	{
		DSP& dsp = _jit->dsp();
		// The cast relies on the DSP having been given RecordingPeripherals, as the TestDsp
		// constructor does.
		static_cast<RecordingPeripherals*>(dsp.getPeriph(0))->blockUntilTerminated();
		dsp.regs.pc = _pc + 1;
	}

	void countingPeripheralHook(DSP& _dsp)
	{
		++entryLog().peripheralRuns;
		_dsp.transferPendingInterrupts();
	}

	TestDsp::TestDsp(const bool _samePeripherals)
		: m_memory(m_validator, PSize, PSize, nullptr, false)
		, m_samePeripherals(_samePeripherals)
		, m_entries(PSize, &entryStep)
	{
		entryLog() = {};
		m_dsp = std::make_unique<DspUnit>(m_memory, &m_periphX, _samePeripherals ? &m_periphX : &m_periphY);
		m_dsp->setPeripheralHook(&countingPeripheralHook);
		publish();
	}
}
