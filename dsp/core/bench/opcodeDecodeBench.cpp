/*
 * Times three decoding stages over the same table of pseudo-random 24-bit words: finding the
 * instructions of a word, collecting its register masks, and producing its text. Each benchmark
 * builds its opcode tables and input before the timed loop, so only the decoding call and the
 * index step are measured.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/core/disassembler.h"
#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodes.h"

namespace dsp56k
{
	namespace
	{
		std::vector<TWord> randomWords()
		{
			// The constant seed gives every run the same words, so timings of two builds stay
			// comparable.
			std::mt19937 rng(1234);
			// The length must remain a power of two: the loops wrap their index with & 4095.
			std::vector<TWord> words(4096);
			for (auto& w : words)
				w = rng() & 0xffffff;
			return words;
		}
	}

	// Decoding a program word into its instructions, as the JIT does per analysed word
	static void BM_getInstructionTypes(benchmark::State& _state)
	{
		const Opcodes ops;
		const auto words = randomWords();
		size_t i = 0;
		for (auto _ : _state)
		{
			Instruction a, b;
			benchmark::DoNotOptimize(ops.getInstructionTypes(words[i++ & 4095], a, b));
		}
	}
	BENCHMARK(BM_getInstructionTypes);

	static void BM_getRegisters(benchmark::State& _state)
	{
		const Opcodes ops;
		const auto words = randomWords();
		size_t i = 0;
		for (auto _ : _state)
		{
			RegisterMask w, r;
			benchmark::DoNotOptimize(getRegisters(w, r, ops, words[i++ & 4095]));
		}
	}
	BENCHMARK(BM_getRegisters);

	static void BM_disassemble(benchmark::State& _state)
	{
		const Opcodes ops;
		Disassembler disasm(ops);
		const auto words = randomWords();
		size_t i = 0;
		std::string text;
		for (auto _ : _state)
		{
			benchmark::DoNotOptimize(disasm.disassemble(text, words[i & 4095], words[(i + 1) & 4095], 0x100));
			++i;
		}
	}
	BENCHMARK(BM_disassemble);
}

BENCHMARK_MAIN();
