// Long runs of parallel instructions keep many DSP registers in host registers at once. Compiled as
// one block they must compile, and give what the same instructions give one block each, where the
// register cache never fills.

#include "dsp/core/disassembler.h"
#include "dsp/core/opcodeTypes.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord Start = 0x100;

		struct State
		{
			uint64_t a, b, x, y;
			TWord r[8], n[8], sr;
			std::vector<TWord> xMem, yMem;

			bool operator==(const State&) const = default;
		};

		// Runs the words from Start, as one block or as one block per instruction
		constexpr TWord Linear[8] = {0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff};

		State run(const std::vector<TWord>& _words, const uint32_t _seed, const bool _oneBlock, bool& _compiled, const TWord* _m, const TWord _sr)
		{
			JitConfig c;
			c.linkBlocks = false;
			c.maxInstructionsPerBlock = _oneBlock ? 0 : 1;
			LogCapture quiet;
			JitBlockFixture f(&c);
			TWord pc = Start;
			for (const auto w : _words)
				f.program(pc++, {w});
			const TWord end = pc;
			f.program(end, {op::jmp(end)});

			std::mt19937 rng(_seed);
			auto& r = f.dsp().regs;
			for (uint32_t i = 0; i < 8; ++i)
			{
				r.r[i] = rng() & 0xff;
				r.n[i] = rng() & 0x7;
			}
			r.a = (static_cast<uint64_t>(rng()) << 24 ^ rng()) & 0x00ffffffffffffull;
			r.b = (static_cast<uint64_t>(rng()) << 24 ^ rng()) & 0x00ffffffffffffull;
			r.x = (static_cast<uint64_t>(rng()) << 24 ^ rng()) & 0xffffffffffffull;
			r.y = (static_cast<uint64_t>(rng()) << 24 ^ rng()) & 0xffffffffffffull;
			for (uint32_t i = 0; i < 8; ++i)
				f.dsp().set_m(i, _m[i]);
			r.sr = _sr;
			f.jit().checkModeChange();
			for (TWord i = 0; i < 0x200; ++i)
			{
				f.memory().set(MemArea_X, i, rng() & 0xffffff);
				f.memory().set(MemArea_Y, i, rng() & 0xffffff);
			}

			_compiled = f.runTo(Start, end, 100) && !quiet.contains("code generation failed");

			State s{r.a, r.b, r.x, r.y, {}, {}, f.dsp().getSR(), {}, {}};
			for (uint32_t i = 0; i < 8; ++i)
			{
				s.r[i] = r.r[i];
				s.n[i] = r.n[i];
			}
			for (TWord i = 0; i < 0x200; ++i)
			{
				s.xMem.push_back(f.memory().get(MemArea_X, i));
				s.yMem.push_back(f.memory().get(MemArea_Y, i));
			}
			return s;
		}

		// A parallel word with an ALU part and an X:Y move: the instructions that hold the most registers
		TWord randomXyWord(std::mt19937& _rng, const Opcodes& _opcodes)
		{
			while (true)
			{
				const TWord w = 0x800000 | (_rng() & 0x7fffff);
				if (!(w & 0xff))
					continue;
				Instruction alu = InvalidInstruction, move = InvalidInstruction;
				if (_opcodes.getInstructionTypes(w, alu, move) != 2)
					continue;
				if (move != Movexy)
					continue;
				return w;
			}
		}

		std::string listing(const std::vector<TWord>& _words)
		{
			const Opcodes opcodes;
			Disassembler d(opcodes);
			std::string out;
			for (size_t i = 0; i < _words.size(); ++i)
			{
				std::string t;
				d.disassemble(t, _words[i], i + 1 < _words.size() ? _words[i + 1] : 0, static_cast<TWord>(Start + i));
				out += t + "\n";
			}
			return out;
		}

		void expectSameAsSingleBlocks(const std::vector<TWord>& _words, const uint32_t _seed, const TWord* _m = Linear, const TWord _sr = 0x300)
		{
			bool compiledOne = false, compiledSingle = false;
			const auto one = run(_words, _seed, true, compiledOne, _m, _sr);
			const auto single = run(_words, _seed, false, compiledSingle, _m, _sr);
			ASSERT_TRUE(compiledSingle) << listing(_words);
			EXPECT_TRUE(compiledOne) << listing(_words);
			EXPECT_TRUE(one == single) << "a " << std::hex << one.a << " vs " << single.a << ", b " << one.b << " vs " << single.b
				<< ", x " << one.x << " vs " << single.x << ", y " << one.y << " vs " << single.y << "\n" << listing(_words);
		}
	}

	TEST(JitCachePressure, FiveMacsWithEveryHalfWritten)
	{
		// x1, y0, y1, x1 and x0 written by the moves, then an instruction that locks nine registers
		expectSameAsSingleBlocks({0xc437bf, 0xe977b8, 0x45efc7, 0x81e8a5, 0xcea6fd}, 1);
	}

	TEST(JitCachePressure, MovesUnderModuloAndBitReverseWithAllTemporariesTaken)
	{
		// the cache merges a written half home while the instruction holds every pool temporary
		const TWord m[8] = {0x0008a2, 0xffffff, 0, 0x004891, 0, 0x005355, 0xffffff, 0x001e64};
		expectSameAsSingleBlocks({0xc4d99e, 0x47b18f, 0x10b447, 0xb662a4, 0x94321c}, 2, m, 0x070fa9);
	}

	TEST(JitCachePressure, LimitedStoresInEveryScalingModeWithTheCacheFull)
	{
		// X:Y loads keep both halves and four address registers cached, then A and B go through the
		// limiter to memory by every post-update form, alone and beside a MAC, in each scaling mode,
		// linear and modulo; the random accumulators limit in some runs and fit in others
		const std::vector<TWord> words =
		{
			0xf09800,	// move x:(r0)+,x0 y:(r4)+,y0
			0xf5b900,	// move x:(r1)+,x1 y:(r5)+,y1
			0x56c800,	// move x:(r0)+n0,a
			0x5fd400,	// move y:(r4)-,b
			0x5e5a00,	// move a,y:(r2)+
			0x575300,	// move b,x:(r3)-
			0x564d00,	// move a,x:(r5)+n5
			0x5f6600,	// move b,y:(r6)
			0x5e5ad2,	// mac x0,y0,a a,y:(r2)+
			0x5753fa,	// mac x1,y1,b b,x:(r3)-
			0x445e00,	// move x0,x:(r6)+
			0x4f5700,	// move y1,y:(r7)-
		};
		struct Scaling { const char* name; TWord sr; };
		const Scaling scalings[] = {{"no scaling", 0x300}, {"scaling down", 0x700}, {"scaling up", 0xb00}};
		const TWord modulo[8] = {0x1f, 0xffffff, 0xf, 0x7, 0x3f, 0xffffff, 0xff, 0x1f};
		for (const auto& s : scalings)
		{
			for (const TWord* m : {Linear, modulo})
			{
				for (uint32_t seed = 0; seed < 8; ++seed)
				{
					SCOPED_TRACE(std::string(s.name) + (m == Linear ? ", linear" : ", modulo") + ", seed " + std::to_string(seed));
					expectSameAsSingleBlocks(words, seed, m, s.sr);
				}
			}
		}
	}

	TEST(JitCachePressure, RandomRunsOfXyMoves)
	{
		const Opcodes opcodes;
		std::mt19937 rng(42);
		for (uint32_t run = 0; run < 60; ++run)
		{
			std::vector<TWord> words;
			for (uint32_t i = 0; i < 12; ++i)
				words.push_back(randomXyWord(rng, opcodes));
			// every addressing mode: linear, modulo, bit reverse
			TWord m[8];
			for (auto& v : m)
			{
				const TWord modes[] = {0xffffff, 0x1f, 0x7, 0};
				v = modes[rng() % 4];
			}
			expectSameAsSingleBlocks(words, run, m, 0x300);
			if (HasFailure())
				break;
		}
	}
}
