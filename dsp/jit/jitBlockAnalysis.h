#pragma once

#include "dsp/core/types.h"
#include "dsp/jit/jit.h"
#include "dsp/jit/jitBlockRuntimeData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace dsp56k
{
	// Register bits of the register analysis that the block analysis tests
	namespace jitAnalysisBits
	{
		constexpr uint64_t bit(uint32_t _n) { return 1ull << _n; }

		constexpr uint64_t M0toM7 = 0xFFull << 26;
		constexpr uint64_t PC = bit(34);
		constexpr uint64_t LA = bit(35);
		constexpr uint64_t LC = bit(36);
		constexpr uint64_t SSH = bit(37);
		constexpr uint64_t SSL = bit(38);
		constexpr uint64_t EMR = bit(44);
		constexpr uint64_t MR = bit(45);
		constexpr uint64_t CCR = bit(46);
		constexpr uint64_t SR = EMR | MR | CCR;
	}

	// Decodes program words for the analysis; the DSP's opcode tables in the library, fakes in tests
	class IJitWordDecoder
	{
	public:
		virtual ~IJitWordDecoder() = default;
		virtual JitDecodedWord decode(TWord _w0, TWord _w1, TWord _pc) const = 0;
	};

	// Everything the analysis reads: a pure function of these inputs
	struct JitAnalysisInput
	{
		const TWord* p = nullptr;		// P memory
		TWord pSize = 0;				// words in P memory; the word behind the last one reads as 0
		const IJitWordDecoder* decoder = nullptr;
		std::function<bool(TWord)> isBlockAt;		// a block of the chain already covers the address
		const std::set<TWord>* volatilePAddresses = nullptr;
		const std::map<TWord, TWord>* loopEnds = nullptr;
		const std::set<TWord>* loopEndSet = nullptr;
		uint32_t maxInstructionsPerBlock = 0;
		// A loop body starting with a poll of a peripheral bit may go on past it to the loop's end
		bool joinPollWithLoopBody = false;
		// A whole loop body that runs round inside its block may go on with the words after the
		// loop's end, up to where a block starting there would end
		bool joinTailWithLoopBody = false;
		// The iterations after which a DO loop hands control back, 0 for none: a block that ends
		// with a DO goes on into the body only when the loop never stops for it
		uint32_t maxDoIterations = 0;

		TWord readP(TWord _address) const { return _address < pSize ? p[_address] : 0; }
	};

	// Decides where the block starting at _start ends and what it touches
	JitBlockInfo analyzeBlock(TWord _start, const JitAnalysisInput& _in);
}
