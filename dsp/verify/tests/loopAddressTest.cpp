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
}
