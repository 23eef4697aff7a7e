// The division step DIV S,D and the repeated division REP #n DIV on compiled code.
//
// A single DIV reports in V whether its shift changed the sign and ORs every step's V into L. The
// repeated division computes all steps in one host loop and reports only its last step's V, which
// alone reaches L; A and C are those of n single steps.

#include "dsp/jit/tests/support/jitOpsMoveFixture.h"

#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitInstructionTiming.h"
#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitOpsAluHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord C = 0x01, V = 0x02, L = 0x40;
		constexpr TWord CCR_DIV = C | V | L;
		constexpr uint64_t M56 = 0x00ffffffffffffffull;

		constexpr TWord div(const uint32_t _jj, const uint32_t _d) { return 0x018040 | _jj << 4 | _d << 3; }
		constexpr TWord rep(const uint32_t _n) { return 0x0600a0 | ((_n & 0xff) << 8) | ((_n >> 8) & 0xf); }

		struct Operands
		{
			uint64_t acc;
			TWord divisor;
			TWord ccr;		// C (the first quotient bit shifted in), V and L before
		};

		// Dividends and divisors of either sign, with and without remainders, and dividends whose
		// steps run out of the 56-bit range
		const Operands g_operands[] =
		{
			{0x0000400000000000, 0x600000, 0},
			{0x0000400000000000, 0x600000, C},
			{0x0000100000000000, 0x400000, 0},
			{0x00ffc00000000000, 0x400000, 0},
			{0x0000300000123456, 0xa00000, 0},
			{0x00ffd00000000000, 0xc00000, V | L},
			{0x0000000000000001, 0x000001, 0},
			{0, 0x7fffff, 0},
			{0x007fffff00000000, 0x000001, 0},
			{0x0080000000000000, 0x7fffff, C},
			{0x0040000000000000, 0x400000, 0},
			{0x0012345678abcdef, 0x876543, C | V},
		};

		// A DIV step as this system defines it
		void divStep(uint64_t& _d, TWord& _sr, const TWord _s, const bool _foldL)
		{
			const bool v = ((_d >> 55) & 1) != ((_d >> 54) & 1);
			_sr = v ? (_sr | V) : (_sr & ~V);
			if(v && _foldL)
				_sr |= L;
			const int64_t s = static_cast<int64_t>(static_cast<uint64_t>(_s & 0xffffff) << 40) >> 16;
			const bool signsDiffer = ((_d >> 55) & 1) != ((_s >> 23) & 1);
			uint64_t r = (_d << 1) + (_sr & C);
			r = signsDiffer ? r + static_cast<uint64_t>(s) : r - static_cast<uint64_t>(s);
			_d = r & M56;
			_sr = ((_d >> 55) & 1) ? (_sr & ~C) : (_sr | C);
		}

		struct Regs
		{
			uint64_t a, b;
			TWord sr;
		};

		Regs readRegs(JitOpsMoveFixture& _f)
		{
			return {_f.dsp().regs.a, _f.dsp().regs.b, _f.dsp().regs.sr};
		}

		void setRegs(JitOpsMoveFixture& _f, const uint64_t _acc, const uint32_t _d, const TWord _s, const uint32_t _jj, const TWord _ccr)
		{
			auto& r = _f.dsp().regs;
			r.a = _d ? 0x0011111111111111 : _acc;
			r.b = _d ? _acc : 0x0022222222222222;
			r.x = 0;
			r.y = 0;
			r.sr = _ccr;
			r.lc = 0x123;
			switch(_jj)
			{
			case 0: _f.dsp().x0(_s); break;
			case 1: _f.dsp().y0(_s); break;
			case 2: _f.dsp().x1(_s); break;
			default: _f.dsp().y1(_s); break;
			}
		}

		// n single DIV words in one block
		Regs singleSteps(const Operands& _o, const uint32_t _jj, const uint32_t _d, const uint32_t _n)
		{
			JitOpsMoveFixture f;
			std::vector<TWord> words(_n, div(_jj, _d));
			TWord pc = JitOpsMoveFixture::ProgramStart;
			for(const auto w : words)
				f.dsp().memWriteP(pc++, w);
			setRegs(f, _o.acc, _d, _o.divisor, _jj, _o.ccr);
			f.run(_n);
			return readRegs(f);
		}

		// The repeated division emitted directly; returns the accounting it added as well
		Regs repeated(const Operands& _o, const uint32_t _jj, const uint32_t _d, const uint32_t _n, int32_t* _instructions = nullptr, uint32_t* _cycles = nullptr)
		{
			JitOpsMoveFixture f;
			setRegs(f, _o.acc, _d, _o.divisor, _jj, _o.ccr);
			f.runOps(JitOpsMoveFixture::ProgramStart, 1, JitVectorMode::Program, [&](JitOps& _ops)
			{
				const auto i0 = _ops.m_blockRuntimeData.instructionCount;
				const auto c0 = _ops.m_blockRuntimeData.cycles;
				rep_div(_ops, div(_jj, _d), _n);
				if(_instructions)
					*_instructions = _ops.m_blockRuntimeData.instructionCount - i0;
				if(_cycles)
					*_cycles = _ops.m_blockRuntimeData.cycles - c0;
			});
			EXPECT_EQ(f.dsp().regs.lc, 0x123u) << "LC keeps its value";
			return readRegs(f);
		}
	}

	TEST(JitOpsDiv, SingleStepsFollowTheDefinition)
	{
		for(const auto& o : g_operands)
		{
			for(uint32_t jj = 0; jj < 4; ++jj)
			{
				const uint32_t d = jj & 1;
				uint64_t acc = o.acc;
				TWord sr = o.ccr;
				divStep(acc, sr, o.divisor, true);
				divStep(acc, sr, o.divisor, true);

				const auto r = singleSteps(o, jj, d, 2);
				EXPECT_EQ(d ? r.b : r.a, acc) << std::hex << "acc " << o.acc << " divisor " << o.divisor << " jj " << jj;
				EXPECT_EQ(r.sr & 0xff, sr & 0xff) << std::hex << "acc " << o.acc << " divisor " << o.divisor << " jj " << jj;
				EXPECT_EQ(d ? r.a : r.b, d ? 0x0011111111111111u : 0x0022222222222222u) << "the other accumulator";
			}
		}
	}

	TEST(JitOpsDiv, CarryShiftsIntoBitZero)
	{
		JitOpsMoveFixture f;
		f.dsp().memWriteP(JitOpsMoveFixture::ProgramStart, div(0, 0));
		setRegs(f, 0, 0, 0x400000, 0, C);
		f.run(1);
		// 2 * 0 + 1, signs equal: minus S
		EXPECT_EQ(f.dsp().regs.a, (1 - (static_cast<uint64_t>(0x400000) << 24)) & M56);
	}

	TEST(JitOpsDiv, RepeatedEqualsSingleStepsInAccumulatorAndCarry)
	{
		for(const auto& o : g_operands)
		{
			for(uint32_t jj = 0; jj < 4; ++jj)
			{
				const uint32_t d = (jj >> 1) ^ 1;
				const auto single = singleSteps(o, jj, d, 24);
				const auto rep = repeated(o, jj, d, 24);
				const auto what = ::testing::Message() << std::hex << "acc " << o.acc << " divisor " << o.divisor << " jj " << jj;

				EXPECT_EQ(d ? rep.b : rep.a, d ? single.b : single.a) << what;
				EXPECT_EQ(rep.sr & (C | V), single.sr & (C | V)) << what;

				// L: the old L or the V of the 24th step alone
				const TWord expectedL = (o.ccr & L) | ((rep.sr & V) ? L : 0);
				EXPECT_EQ(rep.sr & L, expectedL) << what;
				EXPECT_EQ(rep.sr & ~CCR_DIV & 0xff, o.ccr & ~CCR_DIV & 0xff) << what;
			}
		}
	}

	TEST(JitOpsDiv, RepeatedFoldsOnlyTheLastStepIntoL)
	{
		// the first step changes the sign (V), the last does not
		const Operands o{0x0040000000000000, 0x400000, 0};
		const auto single = singleSteps(o, 0, 0, 24);
		const auto rep = repeated(o, 0, 0, 24);
		EXPECT_EQ(single.sr & L, L);
		EXPECT_EQ(rep.sr & V, single.sr & V);
		EXPECT_EQ(rep.sr & L, (rep.sr & V) ? L : 0u);
	}

	TEST(JitOpsDiv, RepeatedCounts)
	{
		const Operands o{0x0000400000000000, 0x600000, 0};
		const uint32_t divCycles = getInstructionCycles(Div, div(0, 0));

		for(const uint32_t n : {1u, 2u, 3u, 24u, 100u})
		{
			int32_t instructions = 0;
			uint32_t cycles = 0;
			const auto rep = repeated(o, 0, 0, n, &instructions, &cycles);

			uint64_t acc = o.acc;
			TWord sr = o.ccr;
			for(uint32_t i = 0; i < n; ++i)
				divStep(acc, sr, o.divisor, i + 1 == n);

			EXPECT_EQ(rep.a, acc) << "steps " << n;
			EXPECT_EQ(rep.sr & 0xff, sr & 0xff) << "steps " << n;
			EXPECT_EQ(instructions, static_cast<int32_t>(n)) << "steps " << n;
			EXPECT_EQ(cycles, (n - 1) * divCycles) << "steps " << n;
		}

		// a count of 0 performs no step and takes the DIV's cycles back
		int32_t instructions = -1;
		uint32_t cycles = 0;
		const auto rep = repeated(o, 0, 0, 0, &instructions, &cycles);
		EXPECT_EQ(rep.a, o.acc);
		EXPECT_EQ(rep.sr & 0xff, o.ccr);
		EXPECT_EQ(instructions, 0);
		EXPECT_EQ(static_cast<int32_t>(cycles), -static_cast<int32_t>(divCycles));
	}

	TEST(JitOpsDiv, RepProgramEqualsSingleStepsInAccumulatorAndCarry)
	{
		// REP #24 followed by DIV as a program, through whichever repetition REP takes
		for(const auto& o : g_operands)
		{
			JitOpsMoveFixture f;
			f.dsp().memWriteP(JitOpsMoveFixture::ProgramStart, rep(24));
			f.dsp().memWriteP(JitOpsMoveFixture::ProgramStart + 1, div(0, 0));
			setRegs(f, o.acc, 0, o.divisor, 0, o.ccr);
			f.run(1);

			const auto single = singleSteps(o, 0, 0, 24);
			EXPECT_EQ(f.dsp().regs.a, single.a) << std::hex << "acc " << o.acc << " divisor " << o.divisor;
			EXPECT_EQ(f.dsp().regs.sr & (C | V), single.sr & (C | V)) << std::hex << "acc " << o.acc << " divisor " << o.divisor;
			EXPECT_EQ(f.dsp().regs.lc, 0x123u);
		}
	}
}
