// The case table's rule for operands in the I/O range that compiled code takes from the
// peripherals and the interpreter from memory: compiled code's peripheral accesses that the
// interpreter did not make are left out of the comparison, only where the interpreter made none
// that compiled code did not.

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
}
