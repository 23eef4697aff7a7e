#pragma once

#include "dsp/core/types.h"

// Compiled code and every host function it calls follow the Windows x64 convention on every host
// (see dsp/jit/README.md): arguments in rcx, rdx, r8, r9, result in eax, 32 bytes of shadow space.
#ifndef DSP56K_JIT_CALL
#define DSP56K_JIT_CALL __attribute__((ms_abi))
#endif

namespace dsp56k
{
	class IDspDebugger;
	class Jit;

	// Entry function of one P address: called with the recompiler and the program counter. The core
	// only passes the recompiler through; compiled blocks are entry functions themselves, so the type
	// carries the compiled code's convention.
	using JitEntry = void (DSP56K_JIT_CALL *)(Jit* _jit, TWord _pc) noexcept;

	// What fills the DSP's entry table (the recompiler, dsp/jit) as the core sees it: the core tells
	// it of mode changes and P writes and hands its entry functions their first argument.
	class IExecutionEngine
	{
	public:
		virtual ~IExecutionEngine() = default;

		// The first argument of every entry function
		virtual Jit* entryArgument() = 0;

		// Recomputes the mode key and publishes the entry table of that mode.
		virtual void checkModeChange() = 0;
		// The P word at _address has a new value.
		virtual void notifyProgramMemWrite(TWord _address) = 0;
		// A P word from the external start on changed through X or Y.
		virtual void notifySharedDataWrite(TWord _address) = 0;
		// Releases what notifySharedDataWrite left; false when nothing was left.
		virtual bool applyDeferredReleases() = 0;
		// Tells a debugger that attaches late of every block compiled so far.
		virtual void reportCompiledBlocks(IDspDebugger& _debugger) const = 0;
	};
}
