#pragma once

// Helpers shared by the program-flow, loop, bit and control emitters. They work on a JitOps like its
// members do; they live here because the JitOps class declares no members for them.

#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitTypes.h"

#include <cstdint>

namespace dsp56k
{
	class DSP;
	class JitOps;

	namespace jitCtl
	{
		constexpr TWord Mask24 = 0xffffff;

		constexpr TWord signExtend24(const TWord _v) { return static_cast<TWord>(static_cast<int32_t>(_v << 8) >> 8); }
		constexpr TWord wrap24(const TWord _v) { return _v & Mask24; }

		// X (S = 0) or Y (S = 1) memory from the S bit (bit 6) of a bit, bit-test or DO word
		constexpr EMemArea areaFromS(const TWord _op) { return (_op & (1u << 6)) ? MemArea_Y : MemArea_X; }

		// A value that is sure to have its own host register: a word read that produced nothing
		// (an address outside memory, a register code that names no register) becomes 0.
		void ensureTemp(JitOps& _ops, DspValue& _value);

		// PC-relative primitives: PC = (instruction address + offset) mod 2^24, with or without
		// a subroutine push. The offset is an immediate or a temporary that may be changed.
		void bra(JitOps& _ops, DspValue& _offset);
		void bsr(JitOps& _ops, DspValue& _offset);

		// The conditional forms: the condition field is where the layout of _inst has it. A plain
		// branch is a conditional move into PC; a subroutine form is conditional code around the push.
		void braIfCC(JitOps& _ops, Instruction _inst, bool _bsr, TWord _op, DspValue& _offset);
		void jumpIfCC(JitOps& _ops, Instruction _inst, bool _jsr, TWord _op, DspValue& _target);

		// The loop entry of DO and DOR
		void doExec(JitOps& _ops, DspValue& _count, TWord _loopAddress);

		// REP: the repetition of the instruction that follows
		void repExecImmediate(JitOps& _ops, uint32_t _count);
		void repExec(JitOps& _ops, DspValue& _count);

		// Host functions called from compiled code (argument: the DSP object, an unused word)
		uint32_t DSP56K_JIT_CALL dspDebug(DSP& _dsp, uint32_t _op) noexcept;
		uint32_t DSP56K_JIT_CALL dspWait(DSP& _dsp, uint32_t _op) noexcept;
		uint32_t DSP56K_JIT_CALL dspReset(DSP& _dsp, uint32_t _op) noexcept;
		uint32_t DSP56K_JIT_CALL dspInterrupt(DSP& _dsp, uint32_t _vector) noexcept;
		uint32_t DSP56K_JIT_CALL dspPflushun(DSP& _dsp, uint32_t _op) noexcept;
		uint32_t DSP56K_JIT_CALL dspPfree(DSP& _dsp, uint32_t _op) noexcept;
		uint32_t DSP56K_JIT_CALL dspPlock(DSP& _dsp, uint32_t _address) noexcept;
		// Stops in an attached host debugger (TracerPid on Linux); without one it does nothing, so a
		// debugging trap never kills the host with SIGTRAP. For traps emitted into compiled code.
		uint32_t DSP56K_JIT_CALL dspDebugBreak(DSP& _dsp, uint32_t _pc) noexcept;

		// The wait-loop skip of a frame-sync polling loop; the variant is chosen while compiling
		enum class PollSkip : uint32_t
		{
			None,
			EsaiTxClear, EsaiTxSet, EsaiRxClear, EsaiRxSet,
			Essi0TxClear, Essi0RxClear, Essi1TxClear, Essi1RxClear,
			Essi0TxSet, Essi0RxSet, Essi1TxSet, Essi1RxSet,
			// RDF (bit 8) of the ESAI_1 of a DSP56367 (Y:$FFFF93), served by the X set's clock
			Esai1RxDataClear, Esai1RxDataSet,
		};
		// The variant for a qq bit-test branch to itself, by the type of the X peripheral set
		PollSkip findPollSkip(DSP& _dsp, Instruction _inst, TWord _op, TWord _opB, TWord _pc);
		// The host function of a variant (null for None)
		const void* pollSkipFunction(PollSkip _variant);
		// Runs a variant: adds the skipped counts to the instruction and cycle counters and returns
		// them. The ESAI_1 variants add _cyclesPerPass cycles per skipped pass, as the passes would.
		uint32_t runPollSkip(DSP& _dsp, PollSkip _variant, uint32_t _cyclesPerPass = 1);
		// The cycles a variant adds per skipped pass: those of the instruction for the ESAI_1 variants
		uint32_t pollSkipCyclesPerPass(PollSkip _variant, uint32_t _instructionCycles);
	}
}
