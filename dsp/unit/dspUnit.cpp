/*
 * Joins the core to its recompiler: the services are set first, then the engine is attached.
 */
#include "dsp/unit/dspUnit.h"

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/jumptable.h"
#include "dsp/peripherals/peripheralHooks.h"

namespace dsp56k
{
	namespace
	{
		TInstructionFunc resolveWithJumptable(const Instruction _inst, const TWord _op)
		{
			return Jumptable::get().resolve(_inst, _op);
		}
	}

	DspUnit::DspUnit(Memory& _memory, IPeripherals* _peripheralsX, IPeripherals* _peripheralsY)
		: DSP(_memory, _peripheralsX, _peripheralsY)
		, m_jit(*this)
	{
		setServices(DspServices{&op_ResolveCache, &resolveWithJumptable, &dsp56k::choosePeripheralHook});
		attachEngine(&m_jit);
	}

	// The body runs before m_jit is destroyed and the DSP base goes last, so the core keeps no
	// dead engine.
	DspUnit::~DspUnit()
	{
		// the recompiler goes first: nothing may reach it through the core any more
		attachEngine(nullptr);
	}
}
