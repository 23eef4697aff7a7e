#pragma once

// A DSP that runs hand-encoded programs through compiled blocks, with peripherals that record
// what compiled code does to them. Used by the tests of the move-family emitters.

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dsp56k
{
	class JitOps;

	// Forces the emitters to the sequences of hosts without BMI1/BMI2 (true) or back (false)
	void jitOpsMoveDisableHostBmi(bool _disable);
}

namespace dsp56k::test
{
	class MovePeripherals : public IPeripherals
	{
	public:
		TWord read(TWord _address, Instruction _inst) override;
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(TWord _address, TWord _value) override;
		void reset() override {}
		void setSymbols(Disassembler&) override {}
		void terminate() override {}

		std::map<TWord, TWord> values;
		std::vector<std::pair<TWord, TWord>> reads;		// address, instruction
		std::vector<std::pair<TWord, TWord>> writes;	// address, value
	};

	class JitOpsMoveFixture
	{
	public:
		static constexpr TWord PSize = 0x10000;
		static constexpr TWord XYSize = 0x10000;
		static constexpr TWord ProgramStart = 0x100;

		// The words production has: LargeSize in each area, in the mapped layout where the system
		// has it (else the plain buffer), so that X and Y reach the external words P shares
		static constexpr TWord LargeSize = 0x40000;
		enum class Layout { Small, Large };

		explicit JitOpsMoveFixture(Layout _layout = Layout::Small);
		~JitOpsMoveFixture();

		DSP& dsp() { return *m_dsp; }
		Jit& jit() { return m_dsp->jit(); }
		const DSP& dsp() const { return *m_dsp; }
		Memory& memory() { return m_memory; }
		const Memory& memory() const { return m_memory; }
		MovePeripherals& periphX() { return m_periphX; }
		MovePeripherals& periphY() { return m_periphY; }

		// Writes the program words at _pc.
		void program(TWord _pc, std::initializer_list<TWord> _words);
		void program(std::initializer_list<TWord> _words) { program(ProgramStart, _words); }

		// Compiles and runs one block of _instructions instructions at _pc (the block ends there
		// unless an instruction ends it earlier). Applies the mode key of the current registers first.
		void run(TWord _pc, uint32_t _instructions);
		void run(uint32_t _instructions) { run(ProgramStart, _instructions); }

		// The same for a block compiled outside any block chain: it has no mode key, so address
		// updates and the limiter read the modes from the registers at run time.
		void runWithoutModeKey(TWord _pc, uint32_t _instructions);

		// Compiles a block outside any chain whose only content is what _body emits through a JitOps
		// of the given vector mode, for instruction address _pc and _opSize words, then runs it.
		void runOps(TWord _pc, uint32_t _opSize, JitVectorMode _vectorMode, const std::function<void(JitOps&)>& _body);

		// The disassembler's text of the instruction at _pc
		std::string disassemble(TWord _pc);

		void setConfig(const JitConfig& _config);
		JitConfig config() const;

		void setM(uint32_t _n, TWord _m) { m_dsp->set_m(_n, _m); }

		TWord x(TWord _a) const { return m_memory.get(MemArea_X, _a); }
		TWord y(TWord _a) const { return m_memory.get(MemArea_Y, _a); }
		TWord p(TWord _a) const { return m_memory.get(MemArea_P, _a); }
		void setX(TWord _a, TWord _v) { m_memory.set(MemArea_X, _a, _v); }
		void setY(TWord _a, TWord _v) { m_memory.set(MemArea_Y, _a, _v); }

	private:
		DefaultMemoryValidator m_validator;
		Memory m_memory;
		MovePeripherals m_periphX;
		MovePeripherals m_periphY;
		std::unique_ptr<DspUnit> m_dsp;
	};

	constexpr uint64_t accu(uint32_t _a2, uint32_t _a1, uint32_t _a0)
	{
		return (uint64_t(_a2 & 0xff) << 48) | (uint64_t(_a1 & 0xffffff) << 24) | (_a0 & 0xffffff);
	}
}
