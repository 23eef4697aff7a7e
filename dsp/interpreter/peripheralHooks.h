#pragma once

namespace dsp56k
{
	class DSP;
	class IPeripherals;

	// The pre-instruction hook that runs the peripherals whenever their next event is due
	using TPeripheralHook = void (*)(DSP&);

	// The hook for a pair of peripheral sets (X, Y): one form each for 56362 + Nop, 56362 + 56367,
	// 56303 + Nop and Nop + Nop. Any other pair gets a hook that logs once and behaves like Nop + Nop,
	// so a DSP never calls through a null hook.
	TPeripheralHook choosePeripheralHook(IPeripherals* _x, IPeripherals* _y);

	void execPeripherals56362(DSP& _dsp);
	void execPeripherals56303(DSP& _dsp);
	void execPeripheralsNop(DSP& _dsp);
	void execPeripheralsUnknown(DSP& _dsp);
}
