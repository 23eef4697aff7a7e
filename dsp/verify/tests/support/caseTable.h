#pragma once

// What the differential comparison leaves out, in one place: whole instructions and named state
// differences, each with its reason and its scope.

#include "dsp/core/opcodeTypes.h"
#include "dsp/verify/tests/support/diffHarness.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace dsp56k::verify
{
	enum Scope : uint32_t
	{
		ScopeSingleWords = 1,	// single random instruction words
		ScopeBlocks = 2,		// random blocks, loops and kernels
		ScopeAll = 3,
	};

	struct ExcludedInstruction
	{
		Instruction inst;
		uint32_t scope;
		const char* reason;
	};

	// Instructions never generated (in the given scope)
	const std::vector<ExcludedInstruction>& excludedInstructions();
	bool isExcluded(Instruction _inst, Scope _scope);

	// Words never run, with the reason (null for every other word): words the two sides are
	// specified to treat differently
	const char* excludedWordReason(TWord _word, TWord _extension);

	// SR bits the conditions of the program's conditional instructions read
	uint32_t conditionBits(const Program& _program);

	// The named state differences of one case: SR bits left out, with their reasons
	Masks stateMasks(const std::vector<Instruction>& _instructions, const Program& _program, const DspRegs& _start, const Outcome& _jit, const Outcome& _interp);

	// A random legal word of _inst: the fixed bits of its pattern kept, every other bit random, and
	// decoding gives _inst back. False when no such word was found.
	bool randomWord(Instruction _inst, std::mt19937_64& _rng, TWord& _word);

	// False for words whose result the chip leaves undefined: two moves into one accumulator, or a
	// parallel move into the accumulator its ALU operation writes
	bool isLegalWord(TWord _word);

	// Words the instruction at _word occupies (1 or 2), from all of its parts
	uint32_t wordCount(TWord _word);

	// The instructions a word decodes to (the move and the ALU part of a parallel word)
	std::vector<Instruction> instructionsOf(TWord _word);

	// A random extension word: mostly an address inside memory, sometimes a peripheral address,
	// sometimes any value
	TWord randomExtensionWord(std::mt19937_64& _rng);

	const char* instructionName(Instruction _inst);

	// Tallies of a run of cases, printed at its end
	struct Tally
	{
		uint32_t compared = 0;
		uint32_t mismatches = 0;
		uint32_t noStop = 0;
		uint32_t memoryErrors = 0;
		uint32_t unexpectedReports = 0;	// "not compiled" or "Not Implemented" from an instruction off the engines' lists
		std::map<std::string, uint32_t> notCompiled;
		std::map<std::string, uint32_t> notImplemented;
		std::map<std::string, uint32_t> masked;
		std::map<std::string, uint32_t> mismatchesBy;	// by instruction
		std::map<std::string, uint32_t> noStopBy;

		void countMismatch(const std::vector<Instruction>& _insts, const std::string& _differences);

		// Classifies one finished case; true when its states are to be compared
		bool admit(const Outcome& _jit, const Outcome& _interp, const std::vector<Instruction>& _insts);
		std::string summary() const;
	};
}
