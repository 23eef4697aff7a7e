#pragma once

// The shared routines of the data-ALU emitters (arithmetic, multiply, logic, shifts, bit fields,
// division). They take the JitOps of the instruction being emitted and append code to its block.
// Accumulators are 56-bit values in 64-bit host registers with bits 63..56 clear; every routine
// hands them back in that form.

#include "dsp/core/types.h"
#include "dsp/jit/jitDspValue.h"

#include <cstdint>

namespace dsp56k
{
	class JitOps;

	// D = D + src (src: a 56-bit operand in a register). C = carry out of bit 55, V = 0, Z N U E deferred.
	void alu_add(JitOps& _ops, uint32_t _d, DspValue& _src);
	void alu_add(JitOps& _ops, uint32_t _d, uint32_t _xx);	// D + (xx << 24)
	void alu_sub(JitOps& _ops, uint32_t _d, DspValue& _src);
	void alu_sub(JitOps& _ops, uint32_t _d, uint32_t _xx);

	// Flags of D - src (or |D| - |src|); neither operand changes.
	void alu_cmp(JitOps& _ops, uint32_t _d, DspValue& _src, bool _magnitude);

	// reg = |reg| for a 64-bit signed value (the most negative value stays); clobbers rax.
	void alu_abs(JitOps& _ops, const JitGp& _reg);

	// Rounds the accumulator value in reg by the scaling and rounding modes; defers V Z N U E from
	// the 64-bit rounded value and leaves reg in 56-bit form.
	void alu_rnd(JitOps& _ops, const JitGp& _reg, bool _signExtendFirst);

	// D = (accumulate ? D : 0) +- 2 * s1 * s2, optionally rounded. s1 must be a temporary; s2 a
	// temporary or an immediate holding the constant factor as a signed value (2^(23-n) of the
	// S,#n forms is positive).
	void alu_mpy(JitOps& _ops, uint32_t _d, DspValue& _s1, DspValue& _s2, bool _negate, bool _accumulate, bool _s1Unsigned, bool _s2Unsigned, bool _round);

	// D1 &= | ^= src (a 24-bit value): V = 0, Z and N at once from D1.
	void alu_and(JitOps& _ops, uint32_t _d, DspValue& _src);
	void alu_or(JitOps& _ops, uint32_t _d, DspValue& _src);
	void alu_eor(JitOps& _ops, uint32_t _d, DspValue& _src);

	// D = S shifted by a count in cl (_countInCl) or by _immediateCount (0..63).
	void alu_asl(JitOps& _ops, uint32_t _s, uint32_t _d, bool _countInCl, uint32_t _immediateCount);
	void alu_asr(JitOps& _ops, uint32_t _s, uint32_t _d, bool _countInCl, uint32_t _immediateCount);

	// D1 shifted logically by an immediate count or by a register (its low six bits).
	void alu_lsl(JitOps& _ops, uint32_t _d, DspValue& _count);
	void alu_lsr(JitOps& _ops, uint32_t _d, DspValue& _count);

	// D = D with the field (width, offset from the control word) replaced by the low bits of src.
	void alu_insert(JitOps& _ops, uint32_t _d, DspValue& _src, DspValue& _control);

	// REP #_count followed by the plain DIV word _op: all steps in one host loop, the condition codes
	// once after the last step. Does its own accounting; a count of 0 emits no code.
	void rep_div(JitOps& _ops, TWord _op, uint32_t _count);

	// The value that a register code naming no register reads as
	constexpr TWord NoRegisterValue = 0xBADBAD;

	// The register of an sss/SSS field; the codes 000 and 001 name no register.
	void readSss(JitOps& _ops, DspValue& _dst, TWord _sss);

	// A temporary for ALU code taken from the register cache's temporaries, so that the block's
	// general-purpose pool stays free for the condition-code updates.
	DspValue aluTemp(JitOps& _ops, DspValue::Type _type = DspValue::Temp56);

	// The 56-bit form of the immediate #xxxx: the word in bits 47..24, its sign in bits 55..48
	uint64_t aluWordToAccumulator(TWord _word);
}
