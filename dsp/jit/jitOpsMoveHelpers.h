#pragma once

#include <asmjit/x86.h>

namespace dsp56k::agu
{
	using Builder = asmjit::x86::Builder;
	using Gp = asmjit::x86::Gp;

	// Address arithmetic on 32-bit host registers. rax is the scratch register, ecx the second
	// scratch of the modulo update by Nn (the caller keeps it free). Nothing here masks the result.

	// Reverses the order of the low 24 bits; bits 24..31 of the input do not reach the result.
	void bitreverse24(Builder& _a, const Gp& _reg);

	void linear(Builder& _a, const Gp& _r, const Gp& _n, bool _add);
	void linearStep(Builder& _a, const Gp& _r, bool _add);

	// _n is destroyed (sign-extended, masked, reused as a temporary).
	void modulo(Builder& _a, const Gp& _r, const Gp& _n, const Gp& _m, const Gp& _mask, bool _add, bool _bmi1);
	void moduloStep(Builder& _a, const Gp& _r, const Gp& _m, const Gp& _mask, bool _add);

	void multiWrap(Builder& _a, const Gp& _r, const Gp& _n, const Gp& _mask, bool _add, bool _bmi1);
	void multiWrapStep(Builder& _a, const Gp& _r, const Gp& _mask, bool _add, bool _bmi1);

	// _n is destroyed (reversed).
	void bitReverse(Builder& _a, const Gp& _r, const Gp& _n, bool _add);
	void bitReverseStep(Builder& _a, const Gp& _r, bool _add);
}
