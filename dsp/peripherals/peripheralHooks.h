#pragma once

#include <cstdint>

namespace dsp56k
{
	class DSP;
	class IPeripherals;

	// The pre-instruction hook that runs the peripherals whenever their next event is due
	using TPeripheralHook = void (*)(DSP&);

	// Runs the X set and returns the cycles until its next event
	using TPeripheralExec = uint32_t (*)(IPeripherals& _x);

	// The hook for a pair of peripheral sets (X, Y): one form each for 56362 + Nop, 56362 + 56367,
	// 56303 + Nop and Nop + Nop. Any other pair gets a hook that logs once and behaves like Nop + Nop,
	// so a DSP never calls through a null hook.
	TPeripheralHook choosePeripheralHook(IPeripherals* _x, IPeripherals* _y);

	void execPeripherals56362(DSP& _dsp);
	void execPeripherals56303(DSP& _dsp);
	void execPeripheralsNop(DSP& _dsp);
	void execPeripheralsUnknown(DSP& _dsp);

	// The common body of the hooks: when the DSP's instruction counter has reached the X set's deadline,
	// runs _exec, schedules the next event and takes over the interrupts the peripherals queued. An
	// exception from peripheral code is logged and stops this DSP (its peripherals are not run again)
	// instead of ending the host's process.
	void execPeripheralsWhenDue(DSP& _dsp, TPeripheralExec _exec);
}
