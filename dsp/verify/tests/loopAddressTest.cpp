// DO loops whose body is a block of its own and reads memory through (Rn)+ or (Rn)-: from the
// second iteration on, compiled code takes the copy of an Rn it reduced to 24 bits itself as the
// address without reducing it again. Compared with the interpreter, also where compiled code
// starts with bits above the 24 of the address registers (the DSP's registers are their 24 bits),
// for counts around the copies' boundaries, and for bodies in which another instruction writes
// the register too.

#include <gtest/gtest.h>

#include "dsp/verify/tests/support/diffHarness.h"

#include <random>
#include <string>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		struct Body
		{
			const char* text;		// as the disassembler writes it: checks the words
			std::vector<TWord> words;
			std::vector<uint32_t> registers = {0, 4};	// the address registers it reads through and updates
		};

		const std::vector<Body>& bodies()
		{
			static const std::vector<Body> s =
			{
				{"move x:(r0)+,x0 y:(r4)+,y0", {0xF09800, 0x2000D2}},
				{"mac y0,x0,a x:(r0)+,x0 y:(r4)+,y0", {0xF098D2}},
				{"move x:(r0)-,x0 y:(r4)-,y0", {0xE09000, 0x2000D2}},
				// the register written again by a move after its update, and updated on its own
				{"move r4,r0", {0xF09800, 0x229000}},
				{"move (r0)+", {0x205800, 0xF09800}},
				// both registers indexed where they are, then updated (also by Nn)
				{"move x:(r1)+n1,x1 y:(r5)+,y1", {0xF5A900, 0x2000D2}, {1, 5}},
				{"move x:(r2)-,x0 y:(r6)+n6,y0", {0xD0D200, 0x2000D2}, {2, 6}},
				// one of them not updated: copies of both (its bits above 24 stay where they are)
				{"move x:(r1)+n1,x1 y:(r5),y1", {0xC5A900, 0x2000D2}, {1}},
			};
			return s;
		}

		// The disassembly with every run of blanks as one space
		std::string listing(const Program& _program)
		{
			std::string out;
			for (const char ch : disassemble(_program))
			{
				const char c = ch == '\t' ? ' ' : ch;
				if (c != ' ' || out.empty() || out.back() != ' ')
					out += c;
			}
			return out;
		}
	}

	TEST(LoopAddress, ReadsAgreeWithTheInterpreterWhateverTheRegistersHeld)
	{
		const uint64_t seed = seedFromEnvironment(0x10add);
		const uint32_t cases = casesFromEnvironment(16);
		for (const auto& body : bodies())
		{
			for (const TWord count : {1u, 2u, 3u, 17u})
			{
				const Program program = doLoopProgram(body.words, count);
				ASSERT_NE(listing(program).find(body.text), std::string::npos) << listing(program);
				std::mt19937_64 rng(seed ^ (static_cast<uint64_t>(count) << 32) ^ body.words.back());
				for (uint32_t c = 0; c < cases; ++c)
				{
					DspRegs start = randomRegisters(rng);
					start.sr &= ~(SR_SC | SR_LF);
					start.sp = 0;
					start.sc = 0;
					// far enough from address 0 that no pass goes below it (the engines differ
					// outside the memory): the register keeps its place in any buffer
					for (const uint32_t r : body.registers)
						start.r[r] += 0x400;
					// bits above the 24 of the register in half of the cases, for compiled code
					// only (the interpreter would take them as part of the address): its first
					// pass reduces them, its second may take the reduced register as it is
					DspRegs jitStart = start;
					if (c & 1)
					{
						for (const uint32_t r : body.registers)
							jitStart.r[r] |= static_cast<TWord>(rng() & 0xff000000);
					}
					// the mapped layout: reads through a register's copy take it as the index where it is
					const Outcome interp = run(Engine::Interpreter, program, start, 2000, comparableJitConfig(), true);
					const Outcome jit = run(Engine::Jit, program, jitStart, 2000, comparableJitConfig(), true);
					ASSERT_TRUE(interp.reachedStop && jit.reachedStop) << body.text << " x" << count;
					ASSERT_FALSE(jit.memoryError) << body.text << " x" << count << " case " << c;
					Masks masks;
					masks.add(SR_V | SR_L, "products: V and L by each engine's rule");
					const std::string diff = compare(jit, interp, start, masks);
					ASSERT_TRUE(diff.empty()) << body.text << " x" << count << " case " << c << "\n"
						<< mismatchReport(seed, program, start, jit, interp, diff);
				}
			}
		}
	}

	// Address registers stepping through modulo buffers with (Rn)+: compiled code checks on
	// entering a loop's second copy that each lies inside its buffer and then steps it by a
	// compare with the buffer's last address. Inside the buffer, at its last address, a buffer of
	// 2^15 words and a body that writes M agree with the interpreter. Above the last address the
	// engines differ (compiled code wraps only from the last address, Rn+1 runs on into the next
	// buffer, the interpreter wraps at once): there compiled code must keep its own rule, which
	// a compare with the old buffer's last address would not.
	TEST(LoopAddress, ModuloStepsKeepTheirRuleInsideAndAboveTheBuffer)
	{
		struct Case
		{
			const char* text;
			std::vector<TWord> words;
			TWord m0, r0, m4, r4;		// M and the offset of Rn from its buffer's base
			bool above = false;			// an Rn above its buffer's last address
		};
		const std::vector<TWord> macBody = {0xF09800, 0x2000D2};	// move x:(r0)+,x0 y:(r4)+,y0 / mac x0,y0,a
		const Case cases[] =
		{
			{"inside", macBody, 15, 3, 15, 0},
			{"at the last address", macBody, 12, 12, 6, 6},
			{"a buffer of 2^15", macBody, 0x7fff, 0x7ffe, 0x3ff, 1},
			{"M written by the body (movec x1,m0)", {0xF09800, 0x2000D2, 0x04C5A0}, 12, 5, 15, 0},
			{"r0 above the last address", macBody, 12, 14, 12, 3, true},
			{"r4 above the last address", macBody, 15, 0, 9, 15, true},
		};
		// compiled code's (Rn)+ in modulo mode: the base after the last address, else Rn + 1
		const auto stepped = [](TWord _r, const TWord _m, const TWord _count)
		{
			TWord mask = 1;
			while (mask < _m)
				mask = (mask << 1) | 1;
			for (TWord i = 0; i < _count; ++i)
				_r = ((_r & mask) == _m) ? _r - _m : (_r + 1) & 0xffffff;
			return _r;
		};
		const uint64_t seed = seedFromEnvironment(0x10a0d);
		const uint32_t seeds = casesFromEnvironment(4);
		for (const uint32_t limit : {0u, 32u})
		{
			JitConfig config = comparableJitConfig();
			config.maxDoIterations = limit;
			for (const auto& k : cases)
			{
				for (const TWord count : {1u, 2u, 3u, 17u, 40u})
				{
					const Program program = doLoopProgram(k.words, count);
					std::mt19937_64 rng(seed ^ (static_cast<uint64_t>(count) << 32) ^ k.m0 ^ k.r0);
					for (uint32_t c = 0; c < seeds; ++c)
					{
						DspRegs start = randomRegisters(rng);
						start.sr &= ~(SR_SM | SR_SC | SR_LF);
						start.sp = 0;
						start.sc = 0;
						// buffers at 0x8000, aligned for every size here
						start.m[0] = k.m0;
						start.m[4] = k.m4;
						start.r[0] = 0x8000 + k.r0;
						start.r[4] = 0x8000 + k.r4;
						// x1 is what the body writes to m0
						start.x = (start.x & 0xffffff) | (static_cast<uint64_t>(k.m0) << 24);
						const Outcome jit = run(Engine::Jit, program, start, 2000, config, true);
						ASSERT_TRUE(jit.reachedStop) << k.text << " x" << count;
						ASSERT_FALSE(jit.memoryError) << k.text << " x" << count << " case " << c;
						if (k.above)
						{
							EXPECT_EQ(jit.regs.r[0], stepped(start.r[0], k.m0, count)) << k.text << " x" << count << " limit " << limit;
							EXPECT_EQ(jit.regs.r[4], stepped(start.r[4], k.m4, count)) << k.text << " x" << count << " limit " << limit;
							continue;
						}
						const Outcome interp = run(Engine::Interpreter, program, start, 2000, config, true);
						ASSERT_TRUE(interp.reachedStop) << k.text << " x" << count;
						Masks masks;
						masks.add(SR_V | SR_L, "products: V and L by each engine's rule");
						const std::string diff = compare(jit, interp, start, masks);
						ASSERT_TRUE(diff.empty()) << k.text << " x" << count << " limit " << limit << " case " << c << "\n"
							<< mismatchReport(seed, program, start, jit, interp, diff);
					}
				}
			}
		}
	}
}
