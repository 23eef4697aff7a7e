#pragma once

#include "dsp/core/dsp.h"
#include "dsp/jit/jit.h"

namespace dsp56k
{
	// One whole DSP56300 as the device runs it: the core with its recompiler inside, the
	// interpreter's resolving handler in the per-address cache and the peripheral hook chosen from
	// the types of the peripheral sets. The recompiler is a member so that compiled code reaches the
	// register block at a fixed distance from the manager's address.
	class DspUnit final : public DSP
	{
	public:
		DspUnit(Memory& _memory, IPeripherals* _peripheralsX, IPeripherals* _peripheralsY);
		~DspUnit();

		DspUnit(const DspUnit&) = delete;
		DspUnit& operator=(const DspUnit&) = delete;

		Jit& jit() { return m_jit; }

	private:
		Jit m_jit;
	};
}
