// The case table's rule for operands in the I/O range that compiled code takes from the
// peripherals and the interpreter from memory: compiled code's peripheral accesses that the
// interpreter did not make are left out of the comparison, only where the interpreter made none
// that compiled code did not. Its rule for A or B read just under the upper limit, where the
// interpreter's limiter sets L and compiled code's does not, also inside a REP. Which cases are
// compared at all: compiled code that stops short of where the interpreter got is.

#include <gtest/gtest.h>

#include "dsp/verify/tests/support/caseTable.h"

#include <string>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		const PeripheralAccess A{'x', false, 0xffffc3, 0};
		const PeripheralAccess B{'y', true, 0xffff80, 0x123456};
		const PeripheralAccess C{'x', true, 0xffffc3, 1};

		Masks masksOf(const std::vector<PeripheralAccess>& _jit, const std::vector<PeripheralAccess>& _interp)
		{
			Outcome jit, interp;
			jit.periph = _jit;
			interp.periph = _interp;
			return stateMasks({Movep_ppea}, Program{}, DspRegs{}, jit, interp);
		}
	}

	TEST(CaseTable, PeripheralAccessesOnlyCompiledCodeMade)
	{
		struct Case
		{
			const char* name;
			std::vector<PeripheralAccess> jit, interp, leftOut;
		};
		const Case cases[] = {
			{"the same accesses", {A, B, C}, {A, B, C}, {}},
			{"one more in the middle", {A, B, C}, {A, C}, {B}},
			{"the first of equal ones is the interpreter's", {A, B, A}, {A}, {B, A}},
			{"an equal value written is another access", {C, A}, {A}, {C}},
			{"one the interpreter made and compiled code did not", {A}, {A, B}, {}},
			{"more of one kind in the interpreter", {A, A, B}, {A, A, A}, {}},
		};
		for (const auto& c : cases)
		{
			const Masks m = masksOf(c.jit, c.interp);
			EXPECT_EQ(m.jitOnlyAccesses, c.leftOut) << c.name;
			EXPECT_EQ(m.reasons.empty(), c.leftOut.empty()) << c.name;
		}
	}

	// A case polling a peripheral up to the instruction limit leaves a million accesses on each
	// side: matched in one pass (a search and an erase per access took hours)
	TEST(CaseTable, MillionsOfPeripheralAccessesAreMatchedInOnePass)
	{
		std::vector<PeripheralAccess> interp(1000000, A);
		for (size_t i = 0; i < interp.size(); i += 7)
			interp[i] = C;
		std::vector<PeripheralAccess> jit = interp;
		jit.insert(jit.begin() + 500000, B);
		EXPECT_EQ(masksOf(jit, interp).jitOnlyAccesses, std::vector<PeripheralAccess>{B});
	}

	// REP x:(r1) of "or y0,a a,x:(r7)+ y:(r2)-,y0" under scaling down: A starts below the edge and
	// ends above $7fffff000000 scaled; the passes leave no steps of their own
	TEST(CaseTable, UpperLimitReadInsideARep)
	{
		constexpr TWord RepX = 0x066120, OrMove = 0xe85f52, MoveX0 = 0x445800, Jmp = 0x0c0200;
		constexpr TWord ScaleDown = 0xc0851a;
		constexpr uint64_t Below = 0x0037b71773dcdaull, Edge = 0x00ffffff73dcdaull;
		struct Case
		{
			const char* name;
			TWord repeated;
			uint64_t before, after;
			bool last;		// the REP is the last step: the values after it are the run's
			bool masksL;
		};
		const Case cases[] = {
			{"repeated word reads A, ends at the edge", OrMove, Below, Edge, false, true},
			{"the same as the run's last step", OrMove, Below, Edge, true, true},
			{"starts at the edge", OrMove, Edge, Below, false, true},
			{"never at the edge", OrMove, Below, Below, false, false},
			{"repeated word reads neither A nor B (move x0,x:(r0)+)", MoveX0, Below, Edge, false, false},
		};
		for (const auto& c : cases)
		{
			Outcome jit, interp;
			interp.p.assign(0x104, 0);
			interp.p[0x101] = RepX;
			interp.p[0x102] = c.repeated;
			interp.p[0x103] = Jmp;
			interp.steps.push_back({0x101, ScaleDown, {}, {}, {}, c.before, 0});
			if (c.last)
			{
				interp.regs.sr = ScaleDown;
				interp.regs.a = c.after;
			}
			else
			{
				interp.steps.push_back({0x103, ScaleDown, {}, {}, {}, c.after, 0});
			}
			const Masks m = stateMasks({Rep_ea, Or_SD}, Program{}, DspRegs{}, jit, interp);
			EXPECT_EQ((m.srBits & 0x40) != 0, c.masksL) << c.name;
		}
	}

	// Compiled code runs a block or at least one instruction a step, within the interpreter's
	// steps: where only the interpreter reached the stop, the case is compared (and differs in
	// "stop"); where the interpreter ran out of steps, or neither got there, it is not
	TEST(CaseTable, CompiledCodeThatStopsShortIsCompared)
	{
		struct Case
		{
			const char* name;
			bool jitStop, interpStop, compared;
		};
		const Case cases[] = {
			{"both reached the stop", true, true, true},
			{"compiled code stopped short", false, true, true},
			{"the interpreter ran out of steps", true, false, false},
			{"neither got there", false, false, false},
		};
		for (const auto& c : cases)
		{
			Outcome jit, interp;
			jit.reachedStop = c.jitStop;
			interp.reachedStop = c.interpStop;
			jit.p.assign(StopPc + 1, 0);
			interp.p.assign(StopPc + 1, 0);
			jit.p[StopPc] = interp.p[StopPc] = StopBlockWord;
			Tally t;
			EXPECT_EQ(t.admit(jit, interp, {Nop}), c.compared) << c.name;
			EXPECT_EQ(t.compared, c.compared ? 1u : 0u) << c.name;
			if (c.compared)
				EXPECT_EQ(compare(jit, interp, DspRegs{}, Masks{}).find("stop") != std::string::npos, c.jitStop != c.interpStop) << c.name;
		}
	}
}
