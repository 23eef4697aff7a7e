// DO loops whose body is a block of its own and adds products into one accumulator: compiled code
// keeps that accumulator in another form from the second iteration on and brings it back at every
// exit. Compared with the interpreter from random registers (accumulators that overflow, every
// addressing mode, scaling modes), for iteration counts around the copies' boundaries and past
// the iteration limit that returns to the dispatcher in the middle of a loop.

#include <gtest/gtest.h>

#include "dsp/verify/tests/support/diffHarness.h"

#include <random>
#include <string>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		// A product of the body: the accumulator it goes to, added to it (MAC) or not (MPY)
		struct Product
		{
			uint32_t offset;		// word of the body
			bool b;
			bool accumulate;
		};

		struct Body
		{
			const char* text;
			std::vector<TWord> words;
			std::vector<Product> products;
			bool limitedRead = false;	// the body reads the accumulator through the limiter
		};

		const std::vector<Body>& bodies()
		{
			static const std::vector<Body> s =
			{
				{"mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0", {0xF098D2}, {{0, false, true}}},
				{"move x:(r0)+,x0 y:(r4)+,y0 / mac x0,y0,a", {0xF09800, 0x2000D2}, {{1, false, true}}},
				{"mac -x1,y1,b", {0x2000FE}, {{0, true, true}}},		// one instruction, as the TI family's load loop
				{"mpy x0,y0,a x:(r0)+,x0 / mac x1,y0,a", {0x44D8D0, 0x2000E2}, {{0, false, false}, {1, false, true}}},
				{"mac x1,y0,a / mac -x0,y1,a", {0x2000E2, 0x2000C6}, {{0, false, true}, {1, false, true}}},
				{"move (r1)+ / mac y0,y0,b / mpy -y1,x1,b", {0x205900, 0x20009A, 0x2000FC}, {{1, true, true}, {2, true, false}}},
				// factors the loop does not change: the product is worked out once
				{"mac x0,y0,b x:(r0)+,x1", {0x45D8DA}, {{0, true, true}}},
				{"move (r1)+ / mac x0,y0,a", {0x205900, 0x2000D2}, {{1, false, true}}},
				{"mpy -x0,y1,b", {0x2000CC}, {{0, true, false}}},
				// the accumulator is read by another instruction: the usual form throughout
				{"mac x0,y0,a / move a,x:(r1)+", {0x2000D2, 0x565900}, {{0, false, true}}, true},
			};
			return s;
		}

		int64_t sx56(const uint64_t _v) { return static_cast<int64_t>(_v << 8) >> 8; }

		// V and L as compiled code defines them for products (the interpreter clears V, a known
		// difference of the two engines): V when the last product's sum does not fit in 56 bits,
		// L when any did. The sums come from the accumulator before and after each product step
		// of the interpreter (a product is less than 2^48, so the difference is the product).
		TWord expectedVL(const Body& _body, const DspRegs& _start, const Outcome& _interp)
		{
			TWord vl = _start.sr & SR_L;
			for (size_t i = 0; i < _interp.steps.size(); ++i)
			{
				const auto& step = _interp.steps[i];
				for (const auto& p : _body.products)
				{
					if (step.pc != 0x102 + p.offset)
						continue;
					const uint64_t before = p.b ? step.b : step.a;
					const uint64_t after = i + 1 < _interp.steps.size() ? (p.b ? _interp.steps[i + 1].b : _interp.steps[i + 1].a) : (p.b ? _interp.regs.b : _interp.regs.a);
					const int64_t product = sx56((after - before) & 0xffffffffffffffull);
					const int64_t sum = (p.accumulate ? sx56(before) : 0) + product;
					const bool overflow = sum != sx56(static_cast<uint64_t>(sum));
					vl = (vl & ~SR_V) | (overflow ? SR_V | SR_L : 0);
				}
			}
			return vl;
		}

		// Random registers with an empty stack, neither the saturation nor the sixteen-bit mode
		DspRegs startState(std::mt19937_64& _rng)
		{
			DspRegs r = randomRegisters(_rng);
			r.sr &= ~(SR_SM | SR_SC | SR_LF);
			r.sp = 0;
			r.sc = 0;
			// accumulators close to the 56-bit limits, so that products overflow them now and then
			if (_rng() & 1)
				r.a = ((_rng() & 1) ? 0x7f000000000000ull : 0x80000000000000ull) | (_rng() & 0xffffffffffffull);
			if (_rng() & 1)
				r.b = ((_rng() & 1) ? 0x7f000000000000ull : 0x80000000000000ull) | (_rng() & 0xffffffffffffull);
			return r;
		}
	}

	TEST(LoopAccumulator, AgreesWithTheInterpreterAtEveryExit)
	{
		const uint64_t seed = seedFromEnvironment(0x10acc);
		const uint32_t cases = casesFromEnvironment(12);
		for (const uint32_t limit : {0u, 32u})
		{
			JitConfig config = comparableJitConfig();
			config.maxDoIterations = limit;
			for (const auto& body : bodies())
			{
				for (const TWord count : {1u, 2u, 3u, 17u, 40u})
				{
					const Program program = doLoopProgram(body.words, count);
					std::mt19937_64 rng(seed ^ (static_cast<uint64_t>(count) << 32) ^ body.words.front());
					for (uint32_t c = 0; c < cases; ++c)
					{
						const DspRegs start = startState(rng);
						const Outcome interp = run(Engine::Interpreter, program, start);
						const Outcome jit = run(Engine::Jit, program, start, 2000, config);
						ASSERT_TRUE(interp.reachedStop && jit.reachedStop) << body.text << " x" << count;
						Masks masks;
						masks.add(SR_V | SR_L, "products: V and L by each engine's rule");
						const std::string diff = compare(jit, interp, start, masks);
						ASSERT_TRUE(diff.empty()) << body.text << " x" << count << " limit " << limit << " case " << c << "\n"
							<< mismatchReport(seed, program, start, jit, interp, diff);
						if (!body.limitedRead)
						{
							ASSERT_EQ(jit.regs.sr & (SR_V | SR_L), expectedVL(body, start, interp)) << body.text << " x" << count << " limit " << limit << " case " << c << "\n"
								<< mismatchReport(seed, program, start, jit, interp, "V, L");
						}
					}
				}
			}
		}
	}
}
