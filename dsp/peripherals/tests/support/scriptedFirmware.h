#pragma once

#include "dsp/core/dsp.h"
#include "dsp/jit/jit.h"

#include <iterator>
#include <vector>

namespace dsp56k::test
{
	// One program word of a firmware stand-in, doing what its compiled code would do.
	struct FirmwareStep
	{
		enum class Kind
		{
			Write,		// movep #value,x:address
			WaitForBit,	// jclr on the bits of value of x:address, back to this word
			ReadA,		// movep x:address,a
			WriteA,		// movep a,x:address
			Jump		// jmp address
		};

		Kind kind;
		TWord address;
		TWord value = 0;
	};

	// Runs the word at _pc of Program, one instruction and one cycle per word; words past the end
	// run the last one, the jmp that closes the loop.
	template<const auto& Program>
	void DSP56K_JIT_CALL runFirmwareStep(Jit* _jit, const TWord _pc) noexcept
	{
		static_assert(std::size(Program) > 0 && Program[std::size(Program) - 1].kind == FirmwareStep::Kind::Jump,
			"a firmware stand-in ends in its loop's jmp");

		DSP& dsp = _jit->dsp();
		auto& r = dsp.regs;
		IPeripherals& x = *dsp.getPeriph(0);
		const FirmwareStep& step = Program[_pc < std::size(Program) ? _pc : std::size(Program) - 1];
		TWord next = _pc + 1;
		switch (step.kind)
		{
		case FirmwareStep::Kind::Write: x.write(step.address, step.value); break;
		case FirmwareStep::Kind::WaitForBit: if (!(x.read(step.address, Jclr_pp) & step.value)) next = _pc; break;
		case FirmwareStep::Kind::ReadA: r.a = x.read(step.address, Movep_Spp); break;
		case FirmwareStep::Kind::WriteA: x.write(step.address, static_cast<TWord>(r.a) & 0xffffff); break;
		case FirmwareStep::Kind::Jump: next = step.address; break;
		}
		r.pc = next;
		++r.instructions;
		++r.cycles;
	}

	// An entry table of _size words, every one running Program.
	template<const auto& Program>
	std::vector<JitEntry> firmwareEntries(const size_t _size)
	{
		return std::vector<JitEntry>(_size, &runFirmwareStep<Program>);
	}
}
