// Assembled kernels through compiled blocks and through the interpreter: each side against results
// worked out here with plain integer arithmetic, and both sides against each other.

#include <gtest/gtest.h>

#include "dsp/interpreter/tests/support/interpreterTestDsp.h"
#include "dsp/verify/tests/support/caseTable.h"
#include "dsp/verify/tests/support/diffHarness.h"
#include "dsp/verify/tests/support/kernels.h"

#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		// ---- fixed-point arithmetic of the data ALU, written out ----
		int64_t sx24(const TWord _v) { return static_cast<int64_t>(static_cast<int32_t>(_v << 8) >> 8); }
		// Shifting left by 8 puts bit 55 in the sign position and drops whatever lay above it; the
		// arithmetic shift back copies that sign down. 0xffffffffffffff gives -1.
		int64_t sx56(const uint64_t _v) { return static_cast<int64_t>(_v << 8) >> 8; }
		uint64_t wrap56(const int64_t _v) { return static_cast<uint64_t>(_v) & 0xffffffffffffffull; }
		// Places a word where the accumulator holds it, in bits 24 to 47 with the sign above:
		// 0x100000 becomes 0x100000000000. Multiplying rather than shifting keeps negative words
		// well defined.
		int64_t acc24(const TWord _v) { return sx24(_v) * (int64_t(1) << 24); }
		// The doubling lines the product of two signed fractions up with the accumulator. 0x400000
		// times 0x400000 is 2^44, doubled 2^45, and bits 24 to 47 of that are 0x200000: a half
		// times a half is a quarter.
		int64_t frac(const TWord _a, const TWord _b) { return sx24(_a) * sx24(_b) * 2; }
		// Wraps to 56 bits before comparing, so a sum that left the accumulator's range is judged
		// by what the accumulator would hold. 0x800000 squared gives 2^47, one above the largest
		// value that passes, and returns 0x7fffff.
		TWord limit(const int64_t _a)
		{
			const int64_t v = sx56(wrap56(_a));
			if (v > 0x7fffffffffffll)
				return 0x7fffff;
			if (v < -0x800000000000ll)
				return 0x800000;
			// Within the range the low 24 bits are cut off, not rounded: 0x123456ffffff gives
			// 0x123456. Callers that want rounding do it beforehand.
			return static_cast<TWord>((v >> 24) & 0xffffff);
		}
		// Rounds to a multiple of 2^24, with ties going to the even neighbour. 0x1800000 (1.5
		// units) becomes 0x2000000, while 0x800000 (0.5 units) first becomes 0x1000000 and then 0.
		int64_t roundConvergent(const int64_t _a)
		{
			int64_t r = sx56(wrap56(_a + 0x800000)) & ~int64_t(0xffffff);
			// The tie is recognised from the unrounded input, because the mask above has already
			// cleared those bits in r. Without this step 0.5 units would round up to 1.
			if ((_a & 0xffffff) == 0x800000)
				r &= ~int64_t(0x1000000);
			return r;
		}
		TWord part2(const int64_t _a) { return static_cast<TWord>(sx56(wrap56(_a)) >> 48) & 0xffffff; }	// sign-extended A2
		TWord part1(const int64_t _a) { return static_cast<TWord>(wrap56(_a) >> 24) & 0xffffff; }
		TWord part0(const int64_t _a) { return static_cast<TWord>(wrap56(_a)) & 0xffffff; }

		using Expected = std::map<std::pair<EMemArea, TWord>, TWord>;

		// Result indices are relative to _address. Addresses the program gives no value for read
		// as 0, and if one address is listed twice the later entry wins.
		std::vector<TWord> dataOf(const Kernel& _k, const EMemArea _area, const TWord _address, const size_t _count)
		{
			std::vector<TWord> r(_count, 0);
			for (const auto& d : _k.program.data)
				if (d.area == _area && d.address >= _address && d.address < _address + _count)
					r[d.address - _address] = d.value;
			return r;
		}

		// Each output is the sum of 16 products over a circular history that starts out as zeros.
		// The sum needs no wrapping on the way: 16 products of at most 2^47 reach 2^51, well
		// inside 56 bits.
		Expected expectFir(const Kernel& _k)
		{
			const auto in = dataOf(_k, MemArea_X, 0x40, 32);
			const auto coef = dataOf(_k, MemArea_Y, 0, 16);
			std::vector<TWord> buf(16, 0);
			Expected e;
			uint32_t p = 0;
			for (uint32_t s = 0; s < 32; ++s)
			{
				// The newest sample lies at p and the one k steps older at p + k, so coef[k] meets
				// the sample delayed by k.
				buf[p] = in[s];
				int64_t a = 0;
				for (uint32_t k = 0; k < 16; ++k)
					a += frac(buf[(p + k) % 16], coef[k]);
				// Adding 15 modulo 16 steps back by one without going below zero: p runs 0, 15, 14
				// and so on, each time onto the oldest sample.
				p = (p + 15) % 16;
				e[{MemArea_Y, 0x40 + s}] = limit(a);
			}
			return e;
		}

		// All five products are added, the two on earlier outputs included, so any subtraction in
		// the filter has to come from the signs of c[3] and c[4].
		Expected expectBiquad(const Kernel& _k)
		{
			const auto in = dataOf(_k, MemArea_X, 0x20, 24);
			const auto c = dataOf(_k, MemArea_Y, 0, 5);
			TWord xn1 = 0, xn2 = 0, yn1 = 0, yn2 = 0;
			Expected e;
			for (uint32_t n = 0; n < 24; ++n)
			{
				int64_t a = frac(in[n], c[0]) + frac(xn1, c[1]) + frac(xn2, c[2]) + frac(yn1, c[3]) + frac(yn2, c[4]);
				// Rounding comes before limiting because it can carry out of range: 0x7fffff800000
				// rounds to 0x800000000000, which limit() then turns into 0x7fffff.
				a = roundConvergent(a);
				const TWord y = limit(a);
				// The older value has to be moved on before the newer one replaces it. The outputs
				// fed back are the rounded and limited words, not the full accumulator.
				xn2 = xn1;
				xn1 = in[n];
				yn2 = yn1;
				yn1 = y;
				e[{MemArea_Y, 0x20 + n}] = y;
			}
			// The delay line left after the last sample is part of the result, so a wrong final
			// state shows even when all 24 outputs are right.
			e[{MemArea_X, 0}] = xn1;
			e[{MemArea_X, 1}] = xn2;
			e[{MemArea_X, 2}] = yn1;
			e[{MemArea_X, 3}] = yn2;
			return e;
		}

		Expected expectRepmac(const Kernel& _k)
		{
			const auto x = dataOf(_k, MemArea_X, 0, 32);
			const auto y = dataOf(_k, MemArea_Y, 0, 32);
			int64_t a = 0;
			// Wraps after each product, as a 56-bit accumulator would, so an overflow midway
			// carries on from the wrapped value.
			for (uint32_t i = 0; i < 32; ++i)
				a = sx56(wrap56(a + frac(x[i], y[i])));
			a = roundConvergent(a);
			// The rounded accumulator is expected in its three parts and once more through the
			// limiter. Rounding has cleared the low 24 bits, so part0 is 0 here.
			return {{{MemArea_X, 0x40}, part2(a)}, {{MemArea_X, 0x41}, part1(a)}, {{MemArea_X, 0x42}, part0(a)}, {{MemArea_X, 0x43}, limit(a)}};
		}

		Expected expectBitrev(const Kernel& _k)
		{
			const auto table = dataOf(_k, MemArea_X, 0x400, 16);
			Expected e;
			for (uint32_t i = 0; i < 16; ++i)
			{
				// Mirrors the four index bits: 1 reads entry 8, 3 reads entry 12, and 6 reads
				// itself.
				const uint32_t r = ((i & 1) << 3) | ((i & 2) << 1) | ((i & 4) >> 1) | ((i & 8) >> 3);
				e[{MemArea_Y, 0x10 + i}] = table[r];
			}
			return e;
		}

		// Sorts each value into one of four cases and counts them. The upper bound is exclusive:
		// 0x400000 itself passes unchanged with code 2, and 0x400001 is cut to 0x400000 with code
		// 3. Negating 0x800000 gives 2^47, which limit() brings down to 0x7fffff.
		Expected expectBranchy(const Kernel& _k)
		{
			const auto vals = dataOf(_k, MemArea_X, 0, 24);
			uint32_t counts[4] = {};
			Expected e;
			for (uint32_t i = 0; i < 24; ++i)
			{
				const int64_t v = sx24(vals[i]);
				TWord out, code;
				if (v == 0) { out = 0; code = 1; }
				else if (v < 0) { out = limit(-acc24(vals[i])); code = 0; }
				else if (v > 0x400000) { out = 0x400000; code = 3; }
				else { out = vals[i]; code = 2; }
				++counts[code];
				e[{MemArea_Y, 2 * i}] = out;
				e[{MemArea_Y, 2 * i + 1}] = code;
			}
			for (uint32_t c = 0; c < 4; ++c)
				e[{MemArea_X, 0x40 + c}] = counts[c];
			return e;
		}

		// Squares each value, sums the squares unrounded in 56 bits and counts those strictly
		// above 0x100000 in accumulator position. 0x400000, with its square at 0x200000, is
		// counted.
		Expected expectSubs(const Kernel& _k)
		{
			const auto vals = dataOf(_k, MemArea_X, 0, 16);
			int64_t b = 0;
			TWord big = 0;
			Expected e;
			for (uint32_t i = 0; i < 16; ++i)
			{
				const int64_t a = frac(vals[i], vals[i]);
				b = sx56(wrap56(b + a));
				if (a > acc24(0x100000))
					++big;
				e[{MemArea_Y, i}] = limit(a);
			}
			e[{MemArea_X, 0x40}] = part2(b);
			e[{MemArea_X, 0x41}] = part1(b);
			e[{MemArea_X, 0x42}] = part0(b);
			e[{MemArea_X, 0x43}] = big;
			return e;
		}

		// The kernel argument is not needed, since the inputs come from pollWord() and not from
		// the program's data. The sum is limited only once, at the end.
		Expected expectPoll(const Kernel&)
		{
			int64_t a = 0;
			Expected e;
			for (uint32_t i = 0; i < 8; ++i)
			{
				a = sx56(wrap56(a + acc24(pollWord(i))));
				e[{MemArea_Y, i}] = pollWord(i);
			}
			e[{MemArea_Y, 0x10}] = limit(a);
			return e;
		}

		// The tests look names up with at(), which throws for an unknown one, so a name added to
		// kernelNames() needs an entry here too.
		const std::map<std::string, std::function<Expected(const Kernel&)>>& expectations()
		{
			static const std::map<std::string, std::function<Expected(const Kernel&)>> s_map =
			{
				{"fir", expectFir}, {"biquad", expectBiquad}, {"repmac", expectRepmac}, {"bitrev", expectBitrev},
				{"branchy", expectBranchy}, {"subs", expectSubs}, {"poll", expectPoll},
			};
			return s_map;
		}

		// Takes every word of every piece by itself, operand words included, and keeps duplicates.
		// The inner call needs its verify:: qualifier because this function's own name hides the
		// outer one.
		std::vector<Instruction> instructionsOf(const Program& _p)
		{
			std::vector<Instruction> r;
			for (const auto& piece : _p.pieces)
				for (const TWord w : piece.words)
					for (const auto i : verify::instructionsOf(w))
						r.push_back(i);
			return r;
		}

		// Uses EXPECT rather than ASSERT, so one run reports every differing word.
		void checkExpected(const char* _side, const Outcome& _o, const Expected& _e, const std::string& _name)
		{
			for (const auto& [key, value] : _e)
			{
				const auto& mem = key.first == MemArea_X ? _o.x : _o.y;
				EXPECT_EQ(mem[key.second], value) << _name << " on the " << _side << ": " << (key.first == MemArea_X ? "x" : "y") << ":$" << std::hex << key.second;
			}
		}
	}

	class Kernels : public ::testing::TestWithParam<std::string> {};

	TEST_P(Kernels, BothSidesGiveTheWorkedOutResults)
	{
		const Kernel k = loadKernel(GetParam());
		ASSERT_TRUE(k.error.empty()) << k.error;

		// start from a reset-like state: linear addressing everywhere, no scaling, empty stack
		DspRegs start{};
		for (auto& m : start.m)
			m = 0xffffff;
		start.sr = 0xc00300;

		const Outcome jit = run(Engine::Jit, k.program, start, 200000);
		const Outcome interp = run(Engine::Interpreter, k.program, start, 200000);
		ASSERT_TRUE(jit.reachedStop) << GetParam() << " did not end through compiled code";
		ASSERT_TRUE(interp.reachedStop) << GetParam() << " did not end through the interpreter";
		// The streamed message is evaluated only when the check fails, so front() is not called on
		// an empty list.
		EXPECT_TRUE(jit.notCompiled.empty()) << GetParam() << ": the JIT did not compile " << jit.notCompiled.front();
		EXPECT_TRUE(interp.notImplemented.empty()) << GetParam() << ": the interpreter does not implement " << interp.notImplemented.front();

		const Expected e = expectations().at(GetParam())(k);
		checkExpected("JIT", jit, e, GetParam());
		checkExpected("interpreter", interp, e, GetParam());

		// The worked-out map covers only the memory words it lists; this step sets the two
		// outcomes against each other, leaving out what the masks name.
		const Masks masks = stateMasks(instructionsOf(k.program), k.program, start, jit, interp);
		const std::string diff = compare(jit, interp, start, masks);
		EXPECT_TRUE(diff.empty()) << mismatchReport(0, k.program, start, jit, interp, diff);
	}

	// Memory laid out and the JIT configured as in production (mapped views instead of the plain
	// buffer, no run-time peripheral tests): the compiled accesses differ, the results must not
	TEST_P(Kernels, ProductionMemoryLayoutGivesTheWorkedOutResults)
	{
		const Kernel k = loadKernel(GetParam());
		ASSERT_TRUE(k.error.empty()) << k.error;
		const Expected e = expectations().at(GetParam())(k);

		for (const Engine engine : {Engine::Jit, Engine::Interpreter})
		{
			const char* side = engine == Engine::Jit ? "JIT" : "interpreter";
			// Each engine gets a DSP of its own, so the second run cannot pass on results the
			// first left in memory.
			test::InterpreterDsp t(true);
			if (!t.memory().isMapped())
				GTEST_SKIP() << "the system refused the mapped layout";
			DSP& d = t.dsp();
			t.jit().setConfig(productionJitConfig());

			// Counts reads per address from 0, so the peripheral function can answer successive
			// reads differently. The callback holds it by reference, so it must outlive the run.
			std::map<TWord, uint32_t> reads;
			if (k.program.peripheral)
			{
				t.periphX().onRead = [&](const TWord _address, Instruction, TWord& _value)
				{
					_value = k.program.peripheral('x', _address, reads[_address]++);
					return true;
				};
			}
			std::vector<JitEntry> table;
			prepareKernelRun(t, k, engine, table);

			d.regs.pc = k.program.start;
			// The bound keeps a kernel that never reaches StopPc from hanging the test; the check
			// after the loop looks at pc, not at the count.
			for (uint32_t i = 0; i < 200000 && d.regs.pc != StopPc; ++i)
				d.exec();
			ASSERT_EQ(d.regs.pc, StopPc) << GetParam() << " did not end on the " << side;

			for (const auto& [key, value] : e)
			{
				const TWord got = key.first == MemArea_X ? t.x(key.second) : t.y(key.second);
				EXPECT_EQ(got, value) << GetParam() << " on the " << side << ": " << (key.first == MemArea_X ? "x" : "y") << ":$" << std::hex << key.second;
			}
		}
	}

	// Code reached by ordinary program flow runs the same in the interrupt-vector area (below
	// P:$100) as above it
	TEST_P(Kernels, RunAlikeInsideAndOutsideTheVectorArea)
	{
		DspRegs start{};
		for (auto& m : start.m)
			m = 0xffffff;
		start.sr = 0xc00300;

		for (const TWord origin : {0x40u, 0x140u})
		{
			// Loaded anew for each origin, and the expected results are worked out again from that
			// kernel's own data.
			const Kernel k = loadKernel(GetParam(), origin);
			ASSERT_TRUE(k.error.empty()) << k.error;
			const std::string where = GetParam() + " at p:$" + (std::stringstream() << std::hex << origin).str();

			const Outcome jit = run(Engine::Jit, k.program, start, 200000);
			const Outcome interp = run(Engine::Interpreter, k.program, start, 200000);
			ASSERT_TRUE(jit.reachedStop) << where << " did not end through compiled code";
			ASSERT_TRUE(interp.reachedStop) << where << " did not end through the interpreter";

			const Expected e = expectations().at(GetParam())(k);
			checkExpected("JIT", jit, e, where);
			checkExpected("interpreter", interp, e, where);

			const Masks masks = stateMasks(instructionsOf(k.program), k.program, start, jit, interp);
			const std::string diff = compare(jit, interp, start, masks);
			EXPECT_TRUE(diff.empty()) << where << '\n' << mismatchReport(0, k.program, start, jit, interp, diff);
		}
	}

	// The kernel name becomes the test name, so names must be unique and contain only characters
	// GoogleTest accepts there.
	INSTANTIATE_TEST_SUITE_P(Assembled, Kernels, ::testing::ValuesIn(kernelNames()), [](const auto& _info) { return _info.param; });

	namespace
	{
		// Runs a kernel through compiled code and the interpreter with X:$10 = _count, once with
		// loops running to their end inside a block and once returning to the dispatcher midway
		void expectAgreement(const std::string& _name, const TWord _count)
		{
			const Kernel k = loadKernel(_name);
			// A failed ASSERT leaves only this helper; a caller looping over counts goes on with
			// the next one.
			ASSERT_TRUE(k.error.empty()) << k.error;

			DspRegs start{};
			for (auto& m : start.m)
				m = 0xffffff;
			start.sr = 0xc00300;

			JitConfig returning = comparableJitConfig();
			// Of the counts used with "pressure", 5, 16 and 41 exceed this limit, while 1, 2 and 3
			// stay within it.
			returning.maxDoIterations = 4;

			for (const JitConfig& config : {comparableJitConfig(), returning})
			{
				// Copied for each configuration, because the count is appended to the data.
				Program p = k.program;
				p.data.push_back({MemArea_X, 0x10, _count});
				const Outcome jit = run(Engine::Jit, p, start, 200000, config);
				const Outcome interp = run(Engine::Interpreter, p, start, 200000, config);
				ASSERT_TRUE(jit.reachedStop && interp.reachedStop) << _name << ", count " << _count;
				const Masks masks = stateMasks(instructionsOf(p), p, start, jit, interp);
				const std::string diff = compare(jit, interp, start, masks);
				EXPECT_TRUE(diff.empty()) << _name << ", count " << _count << ", max iterations per call " << config.maxDoIterations << "\n"
					<< mismatchReport(0, p, start, jit, interp, diff);
			}
		}
	}

	// A loop body using more registers than compiled code keeps in host registers: its iterations
	// run on registers that move between host and spill registers
	TEST(KernelLoops, RegisterPressureLoopAgreesWithTheInterpreter)
	{
		for (const TWord count : {1u, 2u, 3u, 5u, 16u, 41u})
			expectAgreement("pressure", count);
	}

	// Repetitions of five passes or more keep condition codes pending between passes only where
	// the next pass writes them again
	TEST(KernelLoops, RepeatedInstructionsLeaveTheConditionCodesOfTheirLastPass)
	{
		expectAgreement("repflags", 0);
	}

	TEST(KernelSources, ParseA56Output)
	{
		Kernel k;
		ASSERT_TRUE(parseA56Output("X 0010 123456\nP 0100 60F400\nP 0101 000010\nP 0105 0AF080\nY 0003 FFFFFE\nI 000100 start\n", k));
		ASSERT_EQ(k.program.pieces.size(), 2u);
		EXPECT_EQ(k.program.pieces[0].address, 0x100u);
		EXPECT_EQ(k.program.pieces[0].words, (std::vector<TWord>{0x60f400, 0x000010}));
		EXPECT_EQ(k.program.pieces[1].address, 0x105u);
		ASSERT_EQ(k.program.data.size(), 2u);
		EXPECT_EQ(k.program.data[1].area, MemArea_Y);
		EXPECT_EQ(k.program.data[1].value, 0xfffffeu);
		EXPECT_EQ(k.program.start, 0x100u);
		Kernel none;
		// Code without a line naming start is refused.
		EXPECT_FALSE(parseA56Output("P 0100 000000\n", none));
	}
}
