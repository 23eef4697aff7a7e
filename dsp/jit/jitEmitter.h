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
	};
}
