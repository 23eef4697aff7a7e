// The data shifter/limiter sequences, assembled alone and run on the host.

#include "dsp/jit/jitOpsMoveHelpers.h"
#include "dsp/jit/tests/support/testCaseName.h"

#include <asmjit/x86.h>
#include <gtest/gtest.h>

#include <string>

namespace dsp56k
{
	namespace
	{
		using namespace asmjit;
		using limiter::Scaling;

		struct LimiterIo
		{
			uint64_t accu = 0;
			uint64_t result = 0;
			uint32_t sr = 0;
			uint32_t pad = 0;
		};

		using LimiterFunc = void (*)(LimiterIo*);

		// accu in r10, result in r11, SR in edx; garbage in rax and rcx before the sequence
		LimiterIo run(uint64_t _accu, uint32_t _sr, Scaling _scaling, bool _wide)
		{
			JitRuntime rt;
			CodeHolder code;
			code.init(rt.environment());
			x86::Builder a(&code);

			a.mov(x86::r10, x86::qword_ptr(x86::rdi, 0));
			a.mov(x86::edx, x86::dword_ptr(x86::rdi, 16));
			a.mov(x86::r11, Imm(0x5555555555555555ull));
			a.mov(x86::rcx, Imm(0x1234567812345678ull));
			a.mov(x86::rax, Imm(0x8765432187654321ull));

			const auto onLimited = [&] { limiter::orLimitFlag(a, x86::edx); };
			if(_wide)
				limiter::transfer48(a, x86::r11, x86::r10, _scaling, x86::edx, onLimited);
			else
				limiter::transfer24(a, x86::r11, x86::r10, _scaling, x86::edx, onLimited);

			a.mov(x86::qword_ptr(x86::rdi, 8), x86::r11);
			a.mov(x86::dword_ptr(x86::rdi, 16), x86::edx);
			a.ret();
			a.finalize();

			LimiterFunc fn = nullptr;
			EXPECT_EQ(rt.add(&fn, &code), kErrorOk);
			LimiterIo io;
			io.accu = _accu;
			io.sr = _sr;
			fn(&io);
			return io;
		}

		constexpr uint32_t S0 = 1 << 10;
		constexpr uint32_t S1 = 1 << 11;
		constexpr uint32_t L = 1 << 6;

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
			uint64_t expected;
			bool setsL;
		};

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
		};


		class Limiter : public testing::TestWithParam<std::tuple<LimiterCase, bool>> {};

		TEST_P(Limiter, LimitsAndSetsL)
		{
			const auto& [c, runtime] = GetParam();
			const auto scaling = runtime ? Scaling::Runtime : limiter::scalingFromSR(c.srScaling);
			const auto io = run(c.a, c.srScaling, scaling, c.wide);
			EXPECT_EQ(io.result, c.expected) << c.name;
			EXPECT_EQ((io.sr & L) != 0, c.setsL) << c.name;
			EXPECT_EQ(io.sr & ~L, c.srScaling) << c.name;
		}

		INSTANTIATE_TEST_SUITE_P(Table, Limiter, testing::Combine(testing::ValuesIn(g_cases), testing::Bool()),
			[](const auto& _info) { return test::testCaseName(std::get<0>(_info.param).name, _info.index) + (std::get<1>(_info.param) ? "_runtime" : ""); });

		TEST(Limiter, NeverClearsL)
		{
			const auto io = run(accu(0, 0x123456, 0), L, Scaling::None, false);
			EXPECT_EQ(io.result, 0x123456u);
			EXPECT_EQ(io.sr, L);
		}
	}
}
