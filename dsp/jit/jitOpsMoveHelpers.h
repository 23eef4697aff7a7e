#pragma once

#include "dsp/core/opcodeTypes.h"

#include <asmjit/x86.h>

#include <cstdint>
#include <functional>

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
	// Rn + 1 and Rn - 1 with M and the mask as registers or as fields of the register block
	void moduloIncrement(Builder& _a, const Gp& _r, const asmjit::Operand& _m, const asmjit::Operand& _mask);
	void moduloDecrement(Builder& _a, const Gp& _r, const asmjit::Operand& _m, const asmjit::Operand& _mask);
	// Rn + 1 of an Rn of no more than 24 bits, reduced to 24 bits before the wrap is chosen (the
	// wrapped value is below Rn): one step less from Rn to Rn
	void moduloIncrement24(Builder& _a, const Gp& _r, const asmjit::Operand& _m, const asmjit::Operand& _mask);

	void multiWrap(Builder& _a, const Gp& _r, const Gp& _n, const Gp& _mask, bool _add, bool _bmi1);
	void multiWrapStep(Builder& _a, const Gp& _r, const Gp& _mask, bool _add, bool _bmi1);

	// _n is destroyed (reversed).
	void bitReverse(Builder& _a, const Gp& _r, const Gp& _n, bool _add);
	void bitReverseStep(Builder& _a, const Gp& _r, bool _add);
}

namespace dsp56k::limiter
{
	using Builder = asmjit::x86::Builder;
	using Gp = asmjit::x86::Gp;

	// Scaling of the data shifter: S1:S0 of SR as known while compiling, or read from SR at run time.
	enum class Scaling
	{
		None,
		Down,		// S0
		Up,			// S1
		Runtime		// taken from the SR register passed in
	};

	Scaling scalingFromSR(uint32_t _srBits);

	// Emitted on the limiter's way for a value that does not fit, after dst holds the limit; the
	// way for a value that fits skips it. It must leave dst alone.
	using FlagConsumer = std::function<void()>;

	// dst (64-bit) = the accumulator in src through the 24-bit shifter/limiter, as a word with bits
	// 24..63 zero. rax is clobbered, rcx only for Scaling::Runtime. _sr is only read for
	// Scaling::Runtime.
	void transfer24(Builder& _a, const Gp& _dst, const Gp& _src, Scaling _scaling, const Gp& _sr, const FlagConsumer& _onLimited);

	// The same for the 48-bit pair of L: moves: dst = bits 0..47, bits 48..63 zero.
	void transfer48(Builder& _a, const Gp& _dst, const Gp& _src, Scaling _scaling, const Gp& _sr, const FlagConsumer& _onLimited);

	// sr |= 0x40, the sticky L bit (never cleared), as the consumer of a limited value
	void orLimitFlag(Builder& _a, const Gp& _sr);
}

namespace dsp56k
{
	class DspValue;
	class JitOps;
}

namespace dsp56k::moves
{
	// The operand of an MMMRRR field of X or Y space, by its kind (immediate, absolute peripheral,
	// absolute memory, register mode with its update)
	void loadEa(JitOps& _ops, DspValue& _dst, uint32_t _op, uint32_t _area, uint32_t _instruction);

	// Stores by the kind of the MMMRRR operand; the immediate form stores nothing. A value that is
	// the address register being updated is copied first, so memory receives Rn before its update.
	void storeEa(JitOps& _ops, uint32_t _op, uint32_t _area, DspValue& _value, Instruction _instruction);

	// The operand of an MMMRRR field of P space: P has no peripherals
	void loadPEa(JitOps& _ops, DspValue& _dst, uint32_t _op, Instruction _instruction);

	// A destination about to be read from memory at a register address gets a cleared register
	// first: a read that compiled code skips (outside unmapped memory) then leaves zero behind,
	// never stray host bits.
	void prepareLoad(JitOps& _ops, DspValue& _dst);

	// True when a read left no value behind (a constant address outside memory): nothing is
	// written then, and the destination keeps its value.
	bool nothingRead(const DspValue& _value);
}

#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitOps.h"

#include <optional>

namespace dsp56k
{
	// The register that receives a write of A or B: the accumulator handle (the parallel-move copy
	// while the ALU part of a parallel word runs, or when it has not written its copy), or the
	// accumulator itself once the ALU part wrote the copy, so that the ALU result wins the commit.
	class JitOps::AccuWrite
	{
	public:
		AccuWrite(JitOps& _ops, uint32_t _ab, bool _loadOld);
		JitGp get();

	private:
		std::optional<DspValue> m_direct;
		std::optional<JitAluRegRead> m_handle;
	};
}
