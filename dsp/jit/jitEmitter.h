#pragma once

#include <asmjit/x86.h>

namespace dsp56k
{
	// The builder every block is emitted into. Its node list stays editable until finalize: entry
	// saves are inserted at a remembered position and dead spills are removed after the fact.
	class JitEmitter : public asmjit::x86::Builder
	{
	public:
		explicit JitEmitter(asmjit::CodeHolder* _code = nullptr) : asmjit::x86::Builder(_code) {}
		~JitEmitter() override = default;

		// _dst = _src rotated right by _n bits (64-bit when _dst is 64-bit); rorx when the host has BMI2.
		void ror(const asmjit::x86::Gp& _dst, const asmjit::x86::Gp& _src, uint32_t _n);

		// Null when every register operand emitted so far is one of the 16 general-purpose or vector
		// registers (also as base or index of a memory operand); else the first instruction that is
		// not. asmjit encodes an invalid register without complaint unless validation is on, into
		// code that faults or addresses memory through a register nobody chose.
		const asmjit::InstNode* findInvalidRegister() const;
	};
}
