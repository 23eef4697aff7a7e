// Sources of the accumulator format by operand code (JJJ), through ADD S,D on compiled blocks: the
// 48-bit X and Y and the 24-bit halves enter the accumulator sign-extended, the halves in A1's place.

#include "dsp/jit/tests/support/jitOpsMoveFixture.h"
#include "dsp/jit/tests/support/testCaseName.h"

#include <gtest/gtest.h>

#include <string>

namespace dsp56k::test
{
	namespace
	{
		// Feeds each source operand of ADD through a compiled block and checks how it was widened
		// to 56 bits by looking at the sum. A case loads x, y, a and b, runs one instruction and
		// compares all four, so a changed source register is noticed too. Every case runs with and
		// without BMI.
		struct JjjCase
		{
			const char* name;
			TWord word;
			const char* disassembly;
			uint64_t x, y, a, b;
			uint64_t expectedA, expectedB;
		};

		// Sums wrap at 56 bits: y1 = 0x800000 enters as a negative value and cancels b1 = 0x800000
		// to zero. The x0 case fills x1 with ones to show that the other half is ignored.
		const JjjCase g_cases[] =
		{
			{"b,a", 0x200010, "add b,a", 0, 0, accu(0, 0x100000, 1), accu(0xff, 0xf00000, 0), accu(0, 0, 1), accu(0xff, 0xf00000, 0)},
			{"a,b", 0x200018, "add a,b", 0, 0, accu(0, 0x000001, 0), accu(0, 0x000002, 0), accu(0, 1, 0), accu(0, 3, 0)},
			{"x,a sign-extends x", 0x200020, "add x,a", 0x800000000001ull, 0, 0, 0, accu(0xff, 0x800000, 1), 0},
			{"y,a", 0x200030, "add y,a", 0, 0x123456654321ull, accu(0, 0, 1), 0, accu(0, 0x123456, 0x654322), 0},
			{"x0,a places x0 in a1", 0x200040, "add x0,a", 0xffffff800000ull, 0, 0, 0, accu(0xff, 0x800000, 0), 0},
			{"y0,a", 0x200050, "add y0,a", 0, 0x000000000010ull, accu(0, 1, 0), 0, accu(0, 0x11, 0), 0},
			{"x1,a", 0x200060, "add x1,a", 0x7fffff000000ull, 0, 0, 0, accu(0, 0x7fffff, 0), 0},
			{"y1,b", 0x200078, "add y1,b", 0, 0x800000000000ull, 0, accu(0, 0x800000, 0), 0, accu(0, 0, 0)},
		};

		class JitOpsRegsJjj : public testing::TestWithParam<JjjCase> {};

		TEST_P(JitOpsRegsJjj, AccumulatorFormOfTheSource)
		{
			const auto& c = GetParam();
			for(const bool noBmi : {false, true})
			{
				// Chosen before the fixture compiles anything, so that the block follows the
				// setting.
				jitOpsMoveDisableHostBmi(noBmi);
				JitOpsMoveFixture f;
				f.program({c.word});
				EXPECT_EQ(f.disassemble(JitOpsMoveFixture::ProgramStart), c.disassembly);
				auto& r = f.dsp().regs;
				r.x = c.x;
				r.y = c.y;
				r.a = c.a;
				r.b = c.b;
				f.run(1);
				EXPECT_EQ(r.a, c.expectedA) << c.name;
				EXPECT_EQ(r.b, c.expectedB) << c.name;
				// The source must come through the widening unchanged.
				EXPECT_EQ(r.x, c.x) << c.name;
				EXPECT_EQ(r.y, c.y) << c.name;
			}
			// Restores the setting for the tests that follow.
			jitOpsMoveDisableHostBmi(false);
		}

		INSTANTIATE_TEST_SUITE_P(Table, JitOpsRegsJjj, testing::ValuesIn(g_cases),
			[](const auto& _info) { return test::testCaseName(_info.param.name, _info.index); });
	}
}
