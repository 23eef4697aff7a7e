/*
 * Declares the arithmetic, logic, shift, bit-field and multiply operations that work on a DSP
 * handed in by reference. Apart from the jump table getters nothing here returns a value, so
 * results reach the caller through that DSP's state. The getters take instruction field values and
 * give back a TInstructionFunc, the pointer type the handler cache stores and calls.
 */
#pragma once

// ALU bodies shared by the base handlers and their specialised variants.

#include <cstdint>

#include "dsp/core/types.h"

namespace dsp56k::interp
{
	// The source is 64 bits wide, enough for a whole 56-bit accumulator, where the logical
	// operations below take a single TWord.
	void alu_add(DSP& _d, uint32_t _ab, uint64_t _src);
	void alu_sub(DSP& _d, uint32_t _ab, uint64_t _src);
	void alu_cmp(DSP& _d, uint32_t _ab, uint64_t _src);
	void alu_and(DSP& _d, uint32_t _ab, TWord _src, bool _settleCCR = true);
	void alu_or(DSP& _d, uint32_t _ab, TWord _src);
	void alu_eor(DSP& _d, uint32_t _ab, TWord _src);
	void alu_asl(DSP& _d, uint32_t _dst, uint32_t _src, uint32_t _n);
	void alu_asr(DSP& _d, uint32_t _dst, uint32_t _src, uint32_t _n);
	void alu_lsl(DSP& _d, uint32_t _ab, uint32_t _n);
	void alu_lsr(DSP& _d, uint32_t _ab, uint32_t _n);
	void alu_rol(DSP& _d, uint32_t _ab);
	void alu_clr(DSP& _d, uint32_t _ab);
	void alu_addl(DSP& _d, uint32_t _ab);
	void alu_addr(DSP& _d, uint32_t _ab);
	void alu_abs(DSP& _d, uint32_t _ab);
	void alu_neg(DSP& _d, uint32_t _ab);
	void alu_tst(DSP& _d, uint32_t _ab);
	void alu_subl(DSP& _d, uint32_t _ab);
	void alu_subr(DSP& _d, uint32_t _ab);
	// The delta is signed, so one body can count in either direction.
	void alu_incdec(DSP& _d, uint32_t _ab, int64_t _delta);

	void setLFromV(DSP& _d);
	void alu_extractu(DSP& _d, uint32_t _dst, uint64_t _src, TWord _control);
	void alu_extract(DSP& _d, uint32_t _dst, uint64_t _src, TWord _control);
	void alu_insert(DSP& _d, uint32_t _dst, TWord _value, TWord _control);

	// Signedness is given per factor, so mixed signed and unsigned products fit the same
	// signature.
	void alu_mac(DSP& _d, uint32_t _ab, TWord _s1, TWord _s2, bool _negate, bool _accumulate, bool _s1Signed, bool _s2Signed, bool _round = false);
	void alu_rnd(DSP& _d, uint32_t _ab);
	void multiplyResult(DSP& _d, uint32_t _ab, int64_t _wide, bool _reportsOverflow);
	void storeProduct(DSP& _d, uint32_t _ab, int64_t _base, int64_t _product, bool _negate);

	// The variant handlers of the jump table
	TInstructionFunc getAbsVariant(uint32_t _d);
	TInstructionFunc getAndVariant(uint32_t _d, uint32_t _jj);
	TInstructionFunc getMovexyVariant(uint32_t _W, uint32_t _w, uint32_t _ee, uint32_t _ff);
	TInstructionFunc getMoveEaVariant(EMemArea _area, uint32_t _W, uint32_t _mmm);
	TInstructionFunc getMoveAaVariant(EMemArea _area, uint32_t _W);
}
