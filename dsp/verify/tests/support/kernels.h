#pragma once

// The kernels of dsp/verify/kernels, assembled with a56 when they are used.

#include "dsp/verify/tests/support/diffHarness.h"

#include <map>
#include <string>
#include <vector>

namespace dsp56k::verify
{
	struct Kernel
	{
		std::string name;
		Program program;
		std::map<std::string, TWord> symbols;
		std::string error;		// empty when assembling worked
	};

	// The options a device runs the JIT with: the defaults, with reverse-carry addressing on as
	// for the models whose firmware uses it (the bitrev kernel needs it)
	JitConfig productionJitConfig();

	// Loads a kernel into a DSP set up for one engine: the program over the memory pattern, SR
	// as after reset with interrupts masked, the entry table pointed at the interpreter (whose
	// entries _table keeps) or at compiled code
	void prepareKernelRun(test::InterpreterDsp& _t, const Kernel& _kernel, Engine _engine, std::vector<JitEntry>& _table);

	// The kernel names, in the order the tests and the benchmark report them
	const std::vector<std::string>& kernelNames();

	// Assembles kernels/<name>.a56 with a56 and reads its listing of words and symbols; a
	// _programOrigin other than 0x100 moves the program (its "org p:$100") there
	Kernel loadKernel(const std::string& _name, TWord _programOrigin = 0x100);

	// Parses a56's own output format ("P 0100 44F400", "X 0010 000001", "I 000100 start")
	bool parseA56Output(const std::string& _text, Kernel& _kernel);

	// The poll kernel's peripheral: the receive-data-full bit is set on every fourth status read,
	// the receive register returns the next word of a fixed sequence
	TWord pollPeripheral(char _area, TWord _address, uint32_t _nth);
	TWord pollWord(uint32_t _index);
}
