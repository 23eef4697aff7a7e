// Address-register arithmetic sequences, assembled alone and run on the host.

#include "dsp/jit/jitOpsMoveHelpers.h"
#include "dsp/jit/tests/support/testCaseName.h"

#include <asmjit/x86.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dsp56k
{
	namespace
	{
		using namespace asmjit;

		// The generated code reads these fields at byte offsets 0, 4, 8 and 12, so their order and
		// 32-bit size must match the loads in run.
		struct AguRegs
		{
			uint32_t r = 0;
			uint32_t n = 0;
			uint32_t m = 0;
			uint32_t mask = 0;
		};

		using AguFunc = void (*)(AguRegs*);
		using Body = std::function<void(x86::Builder&, const x86::Gp& r, const x86::Gp& n, const x86::Gp& m, const x86::Gp& mask)>;

		// Runs one sequence with Rn, Nn, Mn and the mask in r10, r11, rsi and rdx; rdi holds the record.
		AguRegs run(const AguRegs& _in, const Body& _body)
		{
			// The runtime owns the generated code and releases it on return, so the function is
			// called before this scope ends.
			JitRuntime rt;
			CodeHolder code;
			code.init(rt.environment());
			x86::Builder a(&code);

			// Relies on the first argument arriving in rdi, as in the System V calling convention.
			const auto ptr = x86::rdi;
			const auto r = x86::r10d, n = x86::r11d, m = x86::esi, mask = x86::edx;

			a.push(x86::rsi);
			a.mov(r, x86::dword_ptr(ptr, 0));
			a.mov(n, x86::dword_ptr(ptr, 4));
			a.mov(m, x86::dword_ptr(ptr, 8));
			a.mov(mask, x86::dword_ptr(ptr, 12));
			a.mov(x86::rcx, Imm(0x1234567812345678ull));	// garbage in the scratch registers
			a.mov(x86::rax, Imm(0x8765432187654321ull));
			_body(a, r, n, m, mask);
			// Only Rn is stored back; the other fields of the result are simply the copied input.
			a.mov(x86::dword_ptr(ptr, 0), r);
			a.pop(x86::rsi);
			a.ret();
			a.finalize();

			AguFunc fn = nullptr;
			EXPECT_EQ(rt.add(&fn, &code), kErrorOk);
			AguRegs out = _in;
			fn(&out);
			return out;
		}

		// Assembles an update by one, choosing the sequence with the mode numbers of UpdateCase.
		// Nn is passed as 0 since no step sequence takes it.
		uint32_t step(uint32_t _r, uint32_t _m, uint32_t _mask, bool _add, uint32_t _mode, bool _bmi1)
		{
			const auto out = run({_r, 0, _m, _mask}, [&](x86::Builder& a, auto r, auto, auto m, auto mask)
			{
				switch(_mode)
				{
				case 0: agu::linearStep(a, r, _add); break;
				case 1: agu::moduloStep(a, r, m, mask, _add); break;
				case 2: agu::multiWrapStep(a, r, mask, _add, _bmi1); break;
				case 3: agu::bitReverseStep(a, r, _add); break;
				}
				// Results are compared as 24-bit addresses: stepping 0 down gives 0xffffffff in
				// the 32-bit register, which becomes 0xffffff here.
				a.and_(r, Imm(0xffffff));
			});
			return out.r;
		}

		// The counterpart of step for updates by Nn. Here _bmi1 reaches the modulo and multiple
		// wrap sequences, while in step it reaches multiple wrap alone.
		uint32_t update(uint32_t _r, uint32_t _n, uint32_t _m, uint32_t _mask, bool _add, uint32_t _mode, bool _bmi1)
		{
			const auto out = run({_r, _n, _m, _mask}, [&](x86::Builder& a, auto r, auto n, auto m, auto mask)
			{
				switch(_mode)
				{
				case 0: agu::linear(a, r, n, _add); break;
				case 1: agu::modulo(a, r, n, m, mask, _add, _bmi1); break;
				case 2: agu::multiWrap(a, r, n, mask, _add, _bmi1); break;
				case 3: agu::bitReverse(a, r, n, _add); break;
				}
				a.and_(r, Imm(0xffffff));
			});
			return out.r;
		}

		bool hostHasBmi1() { return CpuInfo::host().hasFeature(CpuFeatures::X86::kBMI); }

		struct UpdateCase
		{
			const char* name;
			uint32_t mode;		// 0 linear, 1 modulo, 2 multiple wrap, 3 reverse carry
			bool byN;
			bool add;
			// For modulo, m is the buffer length minus 1 and mask covers the power-of-two block
			// around it: m = 9 and mask = 15 describe ten words starting at 0x100.
			uint32_t r, n, m, mask;
			uint32_t expected;
		};

		// With modulo 10, 0x108 + 3 is offset 11, which wraps to 1 and gives 0x101, while an
		// offset of 16 exceeds the block and is added linearly. Multiple wrap changes only the
		// bits under the mask: 0xf0 + 0x01 gives 0xf1 and 0x12 stays. In reverse carry, carries
		// move towards bit 0: 6 + 4 clears bits 2 and 1 and sets bit 0, giving 1.
		const UpdateCase g_updateCases[] =
		{
			{"linear (R0)- wraps at 24 bits",		0, false, false, 0x000000, 0, 0xffffff, 0xffffff, 0xffffff},
			{"linear (R0)+ wraps at 24 bits",		0, false, true,  0xffffff, 0, 0xffffff, 0xffffff, 0x000000},
			{"linear (R0)+N0",						0, true,  true,  0x000100, 0x10, 0xffffff, 0xffffff, 0x000110},
			{"linear (R0)-N0",						0, true,  false, 0x000005, 0x10, 0xffffff, 0xffffff, 0xfffff5},
			{"modulo 10 (R0)+ at the end",			1, false, true,  0x109, 0, 9, 15, 0x100},
			{"modulo 10 (R0)+ inside",				1, false, true,  0x104, 0, 9, 15, 0x105},
			{"modulo 10 (R0)- at the base",			1, false, false, 0x100, 0, 9, 15, 0x109},
			{"modulo 10 (R0)- inside",				1, false, false, 0x105, 0, 9, 15, 0x104},
			{"modulo 10 (R0)+N0 N0=3 wraps",		1, true,  true,  0x108, 3, 9, 15, 0x101},
			{"modulo 10 (R0)+N0 N0=16 linear",		1, true,  true,  0x105, 16, 9, 15, 0x115},
			{"modulo 10 (R0)+N0 N0=-3 wraps",		1, true,  true,  0x101, 0xfffffd, 9, 15, 0x108},
			{"modulo 10 (R0)-N0 N0=3 wraps",		1, true,  false, 0x101, 3, 9, 15, 0x108},
			{"modulo 10 (R0)+N0 N0=0",				1, true,  true,  0x103, 0, 9, 15, 0x103},
			{"multi wrap (R0)+ wraps low bits",		2, false, true,  0x12ff, 0, 0x80ff, 0xff, 0x1200},
			{"multi wrap (R0)- wraps low bits",		2, false, false, 0x1200, 0, 0x80ff, 0xff, 0x12ff},
			{"multi wrap (R0)+N0",					2, true,  true,  0x12f0, 0x101, 0x80ff, 0xff, 0x12f1},
			{"reverse carry (R0)+ from 0",			3, false, true,  0, 0, 0, 0, 1},
			{"reverse carry (R0)+ from 1",			3, false, true,  1, 0, 0, 0, 0},
			{"reverse carry (R0)+N0 from 0",		3, true,  true,  0, 4, 0, 0, 4},
			{"reverse carry (R0)+N0 from 2",		3, true,  true,  2, 4, 0, 0, 6},
			{"reverse carry (R0)+N0 from 6",		3, true,  true,  6, 4, 0, 0, 1},
			{"reverse carry (R0)-N0 from 2",		3, true,  false, 2, 4, 0, 0, 4},
		};


		class AguUpdate : public testing::TestWithParam<std::tuple<UpdateCase, bool>> {};

		TEST_P(AguUpdate, GivesTheExpectedAddress)
		{
			const auto& [c, bmi1] = GetParam();
			// The BMI variant would execute instructions this host lacks, so it is skipped rather
			// than run.
			if(bmi1 && !hostHasBmi1())
				GTEST_SKIP() << "host has no BMI1";

			const auto r = c.byN ? update(c.r, c.n, c.m, c.mask, c.add, c.mode, bmi1) : step(c.r, c.m, c.mask, c.add, c.mode, bmi1);
			EXPECT_EQ(r, c.expected) << c.name;
		}

		// Runs every table row with and without BMI1. The names go through testCaseName because
		// gtest allows only letters, digits and underscores; the suffix marks the BMI run.
		INSTANTIATE_TEST_SUITE_P(Table, AguUpdate, testing::Combine(testing::ValuesIn(g_updateCases), testing::Bool()),
			[](const auto& _info) { return test::testCaseName(std::get<0>(_info.param).name, _info.index) + (std::get<1>(_info.param) ? "_bmi" : ""); });

		TEST(AguUpdate, ReverseCarryWalksAnEightWordBufferInBitReversedOrder)
		{
			uint32_t r = 0;
			std::vector<uint32_t> seq;
			for(int i = 0; i < 8; ++i)
			{
				seq.push_back(r);
				// The offset 4 is half the buffer length, so each addition starts at the top index
				// bit and carries downwards: 4 + 4 clears bit 2 and sets bit 1, giving 2.
				r = update(r, 4, 0, 0, true, 3, false);
			}
			EXPECT_EQ(seq, (std::vector<uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
		}

		TEST(AguUpdate, ModuloWrapsAcrossTheWholeBufferInBothDirections)
		{
			// modulo 10 at 0x100 for every start address and every offset -10..10
			for(uint32_t start = 0x100; start < 0x10a; ++start)
			{
				for(int off = -10; off <= 10; ++off)
				{
					// Negative offsets become 24-bit two's complement, as Nn would hold them: -10
					// is 0xfffff6.
					const auto n = static_cast<uint32_t>(off) & 0xffffff;
					const auto got = update(start, n, 9, 15, true, 1, false);
					const int k = static_cast<int>(start - 0x100) + off;
					// The remainder of a negative number is negative in C++, hence the added 10.
					// Start 0x103 with offset -7 gives k = -4, then 6, so 0x106 is expected.
					const auto expected = off == 0 ? start : static_cast<uint32_t>(0x100 + ((k % 10) + 10) % 10);
					ASSERT_EQ(got, expected) << "start " << std::hex << start << " offset " << std::dec << off;
				}
			}
		}

		struct ReverseCase { uint32_t in; uint32_t out; };

		TEST(AguBitreverse24, ReversesTheLow24Bits)
		{
			// The third case has its upper byte set, which must not show in the result.
			const ReverseCase cases[] = {{0x000001, 0x800000}, {0x800000, 0x000001}, {0xff000001, 0x800000}, {0x123456, 0x6a2c48}, {0xffffff, 0xffffff}};
			for(const auto& c : cases)
			{
				// Unlike step and update, this applies no mask afterwards, so bitreverse24 has to
				// clear the upper eight bits itself.
				const auto out = run({c.in}, [](x86::Builder& a, auto r, auto, auto, auto) { agu::bitreverse24(a, r); });
				EXPECT_EQ(out.r, c.out) << std::hex << c.in;
			}
		}
	}
}
