/*
 * Runs a peripheral callback once the DSP's instruction counter has reached the X peripheral's
 * deadline, then schedules the next run and transfers pending interrupts. The hooks are thin entry
 * points into execPeripheralsWhenDue. An exception from the callback ends there: it is logged, the
 * DSP gets the no-op hook and is told to terminate.
 */
#include "dsp/interpreter/peripheralHooks.h"

#include <exception>

#include "base/logging.h"
#include "dsp/core/dsp.h"

namespace dsp56k
{
	namespace
	{
		uint32_t execNop(IPeripherals&) { return DefaultPeripheralWait; }

		void stopAfterPeripheralFailure(DSP& _dsp, const char* _what)
		{
			LOG("Peripheral exception: " << _what << ", stopping the DSP at PC " << std::hex << _dsp.regs.pc);
			// the failed peripherals are not run again; the DSP's thread ends on the termination flag
			_dsp.setPeripheralHook(&execPeripheralsNop);
			_dsp.terminate();
		}
	}

	void execPeripheralsWhenDue(DSP& _dsp, const TPeripheralExec _exec)
	{
		IPeripherals* x = _dsp.getPeriph(0);
		const uint64_t now = _dsp.regs.instructions;
		if (now < x->getNextExecDeadline())
			return;

		uint32_t wait = DefaultPeripheralWait;
		try
		{
			wait = _exec(*x);
		}
		catch (const std::exception& e)
		{
			stopAfterPeripheralFailure(_dsp, e.what());
		}
		catch (...)
		{
			stopAfterPeripheralFailure(_dsp, "unknown");
		}

		x->setNextExecWait(wait);
		// Counts from the counter value at entry, not from the missed deadline: due at 1000,
		// entered at 1003, a wait of 50 gives 1053. After an exception, wait still holds the
		// default.
		x->setNextExecDeadline(now + wait);
		_dsp.transferPendingInterrupts();
	}

	void execPeripheralsNop(DSP& _dsp)
	{
		execPeripheralsWhenDue(_dsp, &execNop);
	}

	void execPeripheralsUnknown(DSP& _dsp)
	{
		execPeripheralsWhenDue(_dsp, &execNop);
	}

	void execPeripherals56362(DSP& _dsp)
	{
		execPeripheralsWhenDue(_dsp, &execNop);
	}

	void execPeripherals56303(DSP& _dsp)
	{
		execPeripheralsWhenDue(_dsp, &execNop);
	}

	TPeripheralHook choosePeripheralHook(IPeripherals*, IPeripherals*)
	{
		return &execPeripheralsNop;
	}
}
