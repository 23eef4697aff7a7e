// Compiled blocks against the interpreter: the same code, the same start state, the whole state
// compared afterwards. Seeded: --seed N (or DSP_VERIFY_SEED); --cases N (or DSP_VERIFY_CASES) for
// a longer run, for example
//   dspVerify_differentialTest --seed 12345 --cases 200000

#include <gtest/gtest.h>

#include "dsp/core/opcodes.h"
#include "dsp/verify/tests/support/caseTable.h"
#include "dsp/verify/tests/support/diffHarness.h"

#include <cstdlib>
#include <iostream>
#include <random>

namespace dsp56k::verify
{
	namespace
	{
		constexpr uint64_t DefaultSeed = 0x5eed0001;

		std::mt19937_64 caseRng(const uint64_t _seed, const uint64_t _case)
		{
			std::seed_seq seq{static_cast<uint32_t>(_seed), static_cast<uint32_t>(_seed >> 32), static_cast<uint32_t>(_case), static_cast<uint32_t>(_case >> 32)};
			return std::mt19937_64(seq);
		}

		// DSP_VERIFY_ONLY=<name> restricts the generated instructions to one, for chasing a fault
		std::vector<Instruction> candidates(const Scope _scope)
		{
			const char* only = std::getenv("DSP_VERIFY_ONLY");
			std::vector<Instruction> r;
			for (int32_t i = 0; i < InstructionCount; ++i)
			{
				const auto inst = static_cast<Instruction>(i);
				if (!isExcluded(inst, _scope) && (!only || std::string(only) == instructionName(inst)))
					r.push_back(inst);
			}
			return r;
		}

		uint32_t reportLimit()
		{
			const char* e = std::getenv("DSP_VERIFY_REPORTS");
			return e ? static_cast<uint32_t>(std::strtoul(e, nullptr, 0)) : 3;
		}

		// Runs one case on both sides; false on a mismatch (the report is printed)
		bool runCase(const uint64_t _seed, const uint64_t _case, const Program& _program, const DspRegs& _start, const std::vector<Instruction>& _insts, Tally& _tally)
		{
			const Outcome jit = run(Engine::Jit, _program, _start);
			const Outcome interp = run(Engine::Interpreter, _program, _start);
			if (!_tally.admit(jit, interp, _insts))
				return true;
			const Masks masks = stateMasks(_insts, _start, jit, interp);
			const std::string diff = compare(jit, interp, _start, masks);
			for (const auto& reason : masks.reasons)
				++_tally.masked[reason];
			if (diff.empty())
				return true;
			_tally.countMismatch(_insts);
			if (_tally.mismatches <= reportLimit())
				std::cout << "case " << _case << " of " << mismatchReport(_seed, _program, _start, jit, interp, diff) << std::endl;
			return false;
		}
	}

	TEST(Differential, SingleWords)
	{
		const uint64_t seed = seedFromEnvironment(DefaultSeed);
		const uint32_t cases = casesFromEnvironment(3000);
		std::cout << "seed " << seed << ", " << cases << " cases" << std::endl;

		const auto insts = candidates(ScopeSingleWords);
		Tally tally;
		for (uint32_t c = 0; c < cases; ++c)
		{
			auto rng = caseRng(seed, c);
			const Instruction inst = insts[rng() % insts.size()];
			TWord word = 0;
			if (!randomWord(inst, rng, word))
				continue;
			const TWord ext = randomExtensionWord(rng);
			const DspRegs start = randomRegisters(rng);

			Program p;
			const uint32_t n = getOpWordCount(inst, word);
			if (n > 1)
				p.add(0x100, {word, ext, StopWord});
			else
				p.add(0x100, {word, StopWord});
			runCase(seed, c, p, start, instructionsOf(word), tally);
		}
		std::cout << tally.summary();
		EXPECT_EQ(tally.mismatches, 0u) << "seed " << seed;
	}
}
