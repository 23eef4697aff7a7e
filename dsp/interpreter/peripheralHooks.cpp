#include "dsp/interpreter/peripheralHooks.h"

#include <atomic>
#include <exception>

#include "base/logging.h"
#include "dsp/core/dsp.h"

namespace dsp56k
{
	namespace
	{
		// Runs the set's exec when its next event is due and schedules the one after it. An exception
		// from peripheral code stops this DSP instead of ending the host's process.
		template<typename Exec> void runWhenDue(DSP& _dsp, const Exec& _exec)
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
				LOG("Peripheral exception, stopping DSP: " << e.what());
				_dsp.terminate();
			}
			catch (...)
			{
				LOG("Unknown peripheral exception, stopping DSP");
				_dsp.terminate();
			}

			x->setNextExecWait(wait);
			x->setNextExecDeadline(now + wait);
			_dsp.transferPendingInterrupts();
		}
	}

	void execPeripheralsNop(DSP& _dsp)
	{
		runWhenDue(_dsp, [](IPeripherals&) { return DefaultPeripheralWait; });
	}

	void execPeripheralsUnknown(DSP& _dsp)
	{
		execPeripheralsNop(_dsp);
	}

	void execPeripherals56362(DSP& _dsp)
	{
		execPeripheralsNop(_dsp);
	}

	void execPeripherals56303(DSP& _dsp)
	{
		execPeripheralsNop(_dsp);
	}

	TPeripheralHook choosePeripheralHook(IPeripherals*, IPeripherals*)
	{
		return &execPeripheralsNop;
	}
}
