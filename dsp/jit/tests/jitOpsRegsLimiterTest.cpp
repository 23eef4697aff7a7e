// The data shifter/limiter sequences, assembled alone and run on the host.

#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOpsMoveHelpers.h"
#include "dsp/jit/tests/support/testCaseName.h"

#include <asmjit/x86.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dsp56k
{
	namespace
	{
		using namespace asmjit;
		using limiter::Scaling;

		// Carries one value through a generated limiter function and back. The function's code
		// reaches the members by fixed byte offsets, so their order and sizes must match the moves
		// emitted in run. The table cases compare such a run with results written out by hand,
		// both with the scaling fixed at assembly and with it taken from SR at run time. The sweep
		// compares it with a plain C++ model over values around every power of two, with and
		// without BMI.
		struct LimiterIo
		{
			// At offset 0: the raw 64-bit register image, of which the low 56 bits are the
			// accumulator.
			uint64_t accu = 0;
			// At offset 8: written back as a full 64 bits, so leftovers above the 24- or 48-bit
			// word show up as a mismatch.
			uint64_t result = 0;
			// At offset 16: SR on the way in, and SR with a possible L on the way out.
			uint32_t sr = 0;
			uint32_t pad = 0;
		};

		using LimiterFunc = void (*)(LimiterIo*);

		// accu in r10, result in r11, SR in edx; garbage in rax and rcx before the sequence
		LimiterIo run(uint64_t _accu, uint32_t _sr, Scaling _scaling, bool _wide)
		{
			static JitRuntime rt;	// one for all the cases: the functions stay until the test ends
			CodeHolder code;
			code.init(rt.environment());
			x86::Builder a(&code);

			// rdi holds the LimiterIo pointer, the first argument in the System V x64 convention.
			// The registers loaded here are ones a callee may overwrite, so no prologue is needed
			// to save them.
			a.mov(x86::r10, x86::qword_ptr(x86::rdi, 0));
			a.mov(x86::edx, x86::dword_ptr(x86::rdi, 16));
			// A non-zero pattern in the result register exposes a sequence that leaves some of its
			// bits unwritten.
			a.mov(x86::r11, Imm(0x5555555555555555ull));
			a.mov(x86::rcx, Imm(0x1234567812345678ull));
			a.mov(x86::rax, Imm(0x8765432187654321ull));

			// Emits instructions instead of changing SR itself: when the limiter calls it during
			// assembly, code that sets L in edx is added at that point.
			const auto onLimited = [&] { limiter::orLimitFlag(a, x86::edx); };
			if(_wide)
				limiter::transfer48(a, x86::r11, x86::r10, _scaling, x86::edx, onLimited);
			else
				limiter::transfer24(a, x86::r11, x86::r10, _scaling, x86::edx, onLimited);

			a.mov(x86::qword_ptr(x86::rdi, 8), x86::r11);
			a.mov(x86::dword_ptr(x86::rdi, 16), x86::edx);
			a.ret();
			// A Builder only collects instructions. finalize writes them to the CodeHolder, so it
			// has to come before rt.add.
			a.finalize();

			LimiterFunc fn = nullptr;
			EXPECT_EQ(rt.add(&fn, &code), kErrorOk);
			LimiterIo io;
			io.accu = _accu;
			io.sr = _sr;
			fn(&io);
			return io;
		}

		// S0 alone halves the value and S1 alone doubles it. With both set, the cases expect the
		// same result as with neither.
		constexpr uint32_t S0 = 1 << 10;
		constexpr uint32_t S1 = 1 << 11;
		constexpr uint32_t L = 1 << 6;

		// Builds the 56-bit image, masking each part to its width. accu(0xff, 0x800000, 0) is
		// 0x00ff800000000000, the smallest value that fits without limiting when no scaling is
		// active.
		constexpr uint64_t accu(uint32_t _a2, uint32_t _a1, uint32_t _a0)
		{
			return (uint64_t(_a2 & 0xff) << 48) | (uint64_t(_a1 & 0xffffff) << 24) | (_a0 & 0xffffff);
		}

		struct LimiterCase
		{
			const char* name;
			bool wide;
			uint32_t srScaling;		// S0/S1 bits
			uint64_t a;
			// The bare 24- or 48-bit pattern, not sign-extended: the lower limit is 0x800000 or
			// 0x800000000000.
			uint64_t expected;
			// Whether L must appear. It starts clear, since srScaling brings in only S0 and S1.
			bool setsL;
		};

		// Scaling comes before the range check and before A0 is dropped. Scaling up a1 = 0x3fffff
		// with a0 = 0x800000 doubles to 0x7fffff and still fits, whereas a1 = 0x400000 doubles to
		// 0x800000 and is limited.
		const LimiterCase g_cases[] =
		{
			{"positive overflow limits to max",		false, 0,  accu(0x00, 0x800000, 0), 0x7fffff, true},
			{"negative in range",					false, 0,  accu(0xff, 0x800000, 0), 0x800000, false},
			{"negative overflow limits to min",		false, 0,  accu(0xff, 0x7fffff, 0xffffff), 0x800000, true},
			{"positive overflow, low bits set",		false, 0,  accu(0x00, 0xffffff, 0xffffff), 0x7fffff, true},
			{"in range, A0 dropped",				false, 0,  accu(0x00, 0x7fffff, 0xffffff), 0x7fffff, false},
			{"A2 of 1 limits",						false, 0,  accu(0x01, 0x000000, 0), 0x7fffff, true},
			{"scale up, fits",						false, S1, accu(0x00, 0x3fffff, 0x800000), 0x7fffff, false},
			{"scale up, limits",					false, S1, accu(0x00, 0x400000, 0), 0x7fffff, true},
			{"scale up, negative limits",			false, S1, accu(0x80, 0x000000, 0), 0x800000, true},
			{"scale down, negative",				false, S0, accu(0xff, 0xc00000, 0), 0xe00000, false},
			{"scale down, A2 bit into A1",			false, S0, accu(0x00, 0x800000, 0), 0x400000, false},
			{"both scaling bits act as none",		false, S0 | S1, accu(0x00, 0x800000, 0), 0x7fffff, true},
			{"48: positive overflow",				true,  0,  accu(0x00, 0x800000, 0), 0x7fffffffffffull, true},
			{"48: negative in range",				true,  0,  accu(0xff, 0x800000, 0), 0x800000000000ull, false},
			{"48: negative overflow",				true,  0,  accu(0xfe, 0x000000, 0), 0x800000000000ull, true},
			{"48: scale down halves",				true,  S0, accu(0xff, 0x000000, 2), 0x800000000001ull, false},
			{"48: scale up doubles",				true,  S1, accu(0x00, 0x200000, 1), 0x400000000002ull, false},
			{"48: scale up limits",					true,  S1, accu(0x00, 0x400000, 0), 0x7fffffffffffull, true},
			{"largest that fits",					false, 0,  accu(0x00, 0x7fffff, 0xffffff), 0x7fffff, false},
			{"smallest that fits",					false, 0,  accu(0xff, 0x800000, 0), 0x800000, false},
			{"most negative accumulator",			false, 0,  accu(0x80, 0x000000, 0), 0x800000, true},
			{"scale down, limits",					false, S0, accu(0x01, 0x000000, 0), 0x7fffff, true},
			{"scale down, negative limits",			false, S0, accu(0xfe, 0xffffff, 0xffffff), 0x800000, true},
			{"scale down, largest that fits",		false, S0, accu(0x00, 0xffffff, 0xffffff), 0x7fffff, false},
			{"scale up, smallest that fits",		false, S1, accu(0xff, 0xc00000, 0), 0x800000, false},
			{"scale up, A0 bit into A1",			false, S1, accu(0x00, 0x000001, 0x800000), 0x000003, false},
			{"48: largest that fits",				true,  0,  accu(0x00, 0x7fffff, 0xffffff), 0x7fffffffffffull, false},
			{"48: most negative accumulator",		true,  0,  accu(0x80, 0x000000, 0), 0x800000000000ull, true},
			{"48: scale down limits",				true,  S0, accu(0x01, 0x000000, 0), 0x7fffffffffffull, true},
			{"48: scale down, negative limits",		true,  S0, accu(0xfe, 0xffffff, 0xffffff), 0x800000000000ull, true},
			{"48: scale up, negative limits",		true,  S1, accu(0xff, 0xbfffff, 0xffffff), 0x800000000000ull, true},
			{"48: scale up, smallest that fits",	true,  S1, accu(0xff, 0xc00000, 0), 0x800000000000ull, false},
		};

		// The shifter/limiter as the chip's data sheet words it: scale the signed 56-bit value,
		// keep it when its bits above the word are the sign's copies, else the limit of its sign
		LimiterIo reference(const uint64_t _accu, const uint32_t _sr, const bool _wide)
		{
			// Moves bit 55 into the sign position and back, which extends the sign and discards
			// whatever lay above the 56 bits.
			const int64_t v = static_cast<int64_t>(_accu << 8) >> 8;
			int64_t scaled = v;
			switch(limiter::scalingFromSR(_sr))
			{
			case Scaling::Down:	scaled = v >> 1; break;
			// A multiplication, so negative values are well defined. The 56-bit input leaves ample
			// room in 64 bits.
			case Scaling::Up:	scaled = v * 2; break;
			default:			break;
			}
			// The narrow word loses A0 only after scaling. For a1 = 1, a0 = 0x800000 scaled up,
			// the top bit of A0 moves into A1 and the word is 3.
			const int64_t word = _wide ? scaled : scaled >> 24;
			const int64_t max = _wide ? 0x7fffffffffffll : 0x7fffff;
			// The range is lopsided, as two's complement requires: -max - 1 still fits, max + 1
			// does not.
			const int64_t limited = word > max ? max : word < -max - 1 ? -max - 1 : word;
			LimiterIo io;
			// Cuts a negative number down to the bare word, so -0x800000 becomes 0x800000, as in
			// the generated code's result.
			io.result = static_cast<uint64_t>(limited) & static_cast<uint64_t>(_wide ? 0xffffffffffffll : 0xffffff);
			// L is only ever added, so one already set in the input stays set.
			io.sr = _sr | (limited != word ? L : 0);
			return io;
		}


		class Limiter : public testing::TestWithParam<std::tuple<LimiterCase, bool>> {};

		TEST_P(Limiter, LimitsAndSetsL)
		{
			const auto& [c, runtime] = GetParam();
			// Runtime makes the generated code examine SR in edx itself. Otherwise the mode is
			// settled here and only its own sequence is assembled.
			const auto scaling = runtime ? Scaling::Runtime : limiter::scalingFromSR(c.srScaling);
			const auto io = run(c.a, c.srScaling, scaling, c.wide);
			EXPECT_EQ(io.result, c.expected) << c.name;
			EXPECT_EQ((io.sr & L) != 0, c.setsL) << c.name;
			// Apart from L, the sequence must hand SR back exactly as it came.
			EXPECT_EQ(io.sr & ~L, c.srScaling) << c.name;
		}

		// Combine runs each case with both values of the bool, and the suffix tells the two apart
		// in the test name.
		INSTANTIATE_TEST_SUITE_P(Table, Limiter, testing::Combine(testing::ValuesIn(g_cases), testing::Bool()),
			[](const auto& _info) { return test::testCaseName(std::get<0>(_info.param).name, _info.index) + (std::get<1>(_info.param) ? "_runtime" : ""); });

		// Every scaling mode and width against the reference, over values around each place where the
		// result changes from fitting to limited, and bits beyond the accumulator that must not count
		void sweepAgainstReference()
		{
			std::vector<uint64_t> values;
			// Gives 56 * 4 * 2 + 1 = 449 values, each assembled and run for 16 combinations of
			// width, scaling bits and mode source.
			for(int bit = 0; bit < 56; ++bit)
			{
				// The limits lie at powers of two: 2^47 unscaled, 2^48 when scaling down, 2^46
				// when scaling up. These offsets land on both sides of each, for either sign.
				for(const int64_t delta : {-2, -1, 0, 1})
				{
					// Unsigned arithmetic lets small powers wrap below zero. The mask applied
					// later turns them into valid negative accumulators.
					values.push_back((uint64_t(1) << bit) + static_cast<uint64_t>(delta));
					values.push_back((uint64_t(0) - (uint64_t(1) << bit)) + static_cast<uint64_t>(delta));
				}
			}
			values.push_back(0);

			for(const bool wide : {false, true})
			{
				for(const uint32_t scalingBits : {0u, S0, S1, S0 | S1})
				{
					for(const bool runtime : {false, true})
					{
						const auto scaling = runtime ? Scaling::Runtime : limiter::scalingFromSR(scalingBits);
						for(const uint64_t v : values)
						{
							// the bits above 56 are junk: the accumulator is its low 56 bits
							const uint64_t a = v & 0x00ffffffffffffffull;
							const auto expected = reference(a, scalingBits, wide);
							// Only the generated code sees the junk in the top byte, so a sequence
							// that let it count would disagree with the reference.
							const auto io = run(a | 0xa500000000000000ull, scalingBits, scaling, wide);
							// The first mismatch ends the sweep, as a fault would otherwise repeat
							// over thousands of runs.
							ASSERT_EQ(io.result, expected.result) << std::hex << "a " << a << " sr " << scalingBits << " wide " << wide << " runtime " << runtime;
							ASSERT_EQ(io.sr, expected.sr) << std::hex << "a " << a << " sr " << scalingBits << " wide " << wide << " runtime " << runtime;
						}
					}
				}
			}
		}

		TEST(Limiter, MatchesTheReferenceAroundEveryLimit)
		{
			sweepAgainstReference();
		}

		TEST(Limiter, MatchesTheReferenceWithoutBmi)
		{
			// A failed ASSERT inside the sweep returns only to this test, so the override is still
			// lifted afterwards.
			setHostFeatureOverride(true);
			sweepAgainstReference();
			setHostFeatureOverride(false);
		}

		TEST(Limiter, NeverClearsL)
		{
			// 0x123456 fits, so nothing is limited, and the L already in SR has to survive.
			const auto io = run(accu(0, 0x123456, 0), L, Scaling::None, false);
			EXPECT_EQ(io.result, 0x123456u);
			EXPECT_EQ(io.sr, L);
		}
	}
}
