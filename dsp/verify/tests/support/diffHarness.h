#pragma once

// Runs the same DSP program once through compiled blocks and once through the interpreter, on two
// DSPs with identical memory, registers and peripherals, and compares what both left behind.

#include "dsp/core/dsp.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace dsp56k::verify
{
	// Every P word that no program occupies jumps here; reaching it ends a run.
	constexpr TWord StopPc = 0x0200;
	constexpr TWord StopWord = 0x0C0000 | StopPc;	// jmp StopPc
	// The word at StopPc writes MR, so its block has the mode-checking entry and no block is
	// linked into it: compiled code returns to the dispatcher there, as the interpreter does.
	constexpr TWord StopBlockWord = 0x0000F8;		// ori #0,mr

	enum class Engine { Jit, Interpreter };

	// What memory and peripherals hold before a run: a value derived from the address
	TWord memoryPattern(EMemArea _area, TWord _address);
	TWord peripheralPattern(EMemArea _area, TWord _address);

	// The options that make compiled code comparable with the interpreter
	JitConfig comparableJitConfig();

	struct PeripheralAccess
	{
		char area;			// 'x' or 'y'
		bool write;
		TWord address;
		TWord value;		// written value (0 for reads)
		bool operator==(const PeripheralAccess&) const = default;
	};

	struct Program
	{
		struct Piece
		{
			TWord address;
			std::vector<TWord> words;
		};
		struct Data
		{
			EMemArea area;
			TWord address;
			TWord value;
		};
		std::vector<Piece> pieces;
		std::vector<Data> data;			// X and Y words placed over the memory pattern
		TWord start = 0x100;
		// Peripheral reads: the value of the _nth read of an address; empty: the address pattern
		std::function<TWord(char _area, TWord _address, uint32_t _nth)> peripheral;

		void add(TWord _address, std::vector<TWord> _words) { pieces.push_back({_address, std::move(_words)}); }
	};

	// The accumulators, the address registers and SR before one step of the interpreter
	struct StepState
	{
		TWord pc;
		TWord sr;
		TWord r[8], n[8], m[8];
		uint64_t a, b;
	};

	// Everything a run left behind
	struct Outcome
	{
		DspRegs regs{};				// SR with pending condition codes folded in
		std::vector<TWord> p, x, y;
		std::vector<PeripheralAccess> periph;
		bool reachedStop = false;
		std::vector<std::string> notCompiled;	// instructions the JIT reported as not compiled
		std::vector<std::string> notImplemented;	// instructions the interpreter reported as not implemented
		bool memoryError = false;				// a memory read outside the areas was reported
		std::string asmLog;						// node list of the last compiled block (JIT only)
		std::vector<std::string> log;
		std::vector<StepState> steps;			// the interpreter's steps (interpreter only)
	};

	// The interpreter's execution step as an entry function. With _stopAtStopPc, reaching StopPc
	// terminates the DSP, so that a loop the interpreter runs itself ends there too.
	JitEntry interpreterEntry(bool _stopAtStopPc);

	// Fills P with the stop words and places the program and its data over the memory pattern
	void loadProgram(test::InterpreterDsp& _dsp, const Program& _program);

	// do #_count,end / _body / nop at P:$100: the loop's end is the body's last word
	Program doLoopProgram(const std::vector<TWord>& _body, TWord _count);

	// Random register contents that keep addresses inside the emulated memory
	DspRegs randomRegisters(std::mt19937_64& _rng);

	// Runs _program from its start until the program counter is _stopPc (at most _maxSteps steps)
	// _productionLayout: memory in the mapped layout production uses, where the system has it
	Outcome run(Engine _engine, const Program& _program, const DspRegs& _start, uint32_t _maxSteps = 2000, const JitConfig& _config = comparableJitConfig(), bool _productionLayout = false);

	// Named state differences that a comparison leaves out
	struct Masks
	{
		uint32_t srBits = 0;			// SR bits not compared
		std::vector<std::string> fields;	// registers not compared: a row name, or a prefix ending in '*' ("r*")
		bool memory = false;			// X, Y and P words not compared
		std::vector<std::pair<EMemArea, TWord>> memoryWords;	// single X and Y words not compared
		std::vector<PeripheralAccess> jitOnlyAccesses;		// peripheral accesses of compiled code left out of the comparison
		bool whole = false;				// nothing compared: the two runs took different paths by a masked difference
		std::vector<std::string> reasons;
		// Both false (and nothing masked) for a reason that DSP_VERIFY_UNMASK=<text>[|<text>...] names, to see
		// whether an entry still masks anything
		bool add(uint32_t _srBits, const std::string& _reason);
		bool addFields(const std::vector<std::string>& _fields, const std::string& _reason);
		static bool suppressed(const std::string& _reason);
		bool masksField(const std::string& _name) const;
	};

	// True when a register row that one of _fields names (as Masks::fields do) differs
	bool fieldsDiffer(const Outcome& _jit, const Outcome& _interp, const DspRegs& _start, const std::vector<std::string>& _fields);

	// Empty when both agree; otherwise the report of every difference
	std::string compare(const Outcome& _jit, const Outcome& _interp, const DspRegs& _start, const Masks& _masks);

	// Disassembly of the program's pieces
	std::string disassemble(const Program& _program);

	// Report of a mismatch: seed, disassembly, register files side by side, memory, compiled code
	std::string mismatchReport(uint64_t _seed, const Program& _program, const DspRegs& _start, const Outcome& _jit, const Outcome& _interp, const std::string& _differences);

	// The seed of a test run: the program's argument --seed N or DSP_VERIFY_SEED, else the given default
	uint64_t seedFromEnvironment(uint64_t _default);
	// The number of cases: --cases N or DSP_VERIFY_CASES, else the given default
	uint32_t casesFromEnvironment(uint32_t _default);
}
