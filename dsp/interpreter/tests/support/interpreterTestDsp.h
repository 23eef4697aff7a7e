#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"
#include "dsp/core/opcodeFields.h"

namespace dsp56k::test
{
	// A peripheral set that stores written registers and records every access
	class FakePeripherals : public IPeripherals
	{
	public:
		struct Read
		{
			TWord address;
			Instruction inst;
		};

		TWord read(TWord _address, Instruction _inst) override;
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(TWord _address, TWord _value) override;
		PeriphReadBinding bindRead(TWord _address, Instruction _inst) override;
		void reset() override { ++resets; }
		void setSymbols(Disassembler&) override {}
		void terminate() override {}

		std::map<TWord, TWord> registers;
		std::vector<Read> reads;
		std::vector<std::pair<TWord, TWord>> writes;
		uint32_t resets = 0;

		// Lets a test hand a register to other code (a real peripheral unit)
		std::function<bool(TWord _address, Instruction _inst, TWord& _value)> onRead;

		// Opt-in: the registers for which bindRead offers a bound call that does what read does
		// (so that compiled code calls this set as it calls a chip's set that binds them); null:
		// none, every read goes through read
		std::function<bool(TWord _address, Instruction _inst)> bindsRead;

	private:
		// in the host's convention: it calls on into read
		static TWord boundRead(void*, void*, TWord _index, void* _set) noexcept;
	};

	// The interpreter's execution step as an entry function of the DSP's per-address table
	void DSP56K_JIT_CALL interpreterEntry(Jit* _jit, TWord _pc) noexcept;

	// Builds a word of an instruction from its opcode row and field values
	TWord encode(Instruction _inst, std::initializer_list<std::pair<Field, TWord>> _fields = {});

	// A DSP whose execution table runs every address through the interpreter's handler cache
	class InterpreterDsp
	{
	public:
		static constexpr TWord MemSize = 0x10000;

		// Memory as production lays it out: mapped views (which need more than the external
		// address's words) where the system has them
		static constexpr TWord ProductionMemSize = 0x40000;

		// _productionLayout: ProductionMemSize words in the mapped layout instead of MemSize words
		// in the plain buffer most tests pin down. _periphX: a set of the caller's in X instead of
		// the recording fake (which periphX() still returns)
		explicit InterpreterDsp(bool _productionLayout = false, IPeripherals* _periphX = nullptr);
		~InterpreterDsp();

		DSP& dsp() { return *m_dsp; }
		Jit& jit() { return m_dsp->jit(); }
		DspRegs& regs() { return m_dsp->regs; }
		FakePeripherals& periphX() { return m_periphX; }
		FakePeripherals& periphY() { return m_periphY; }
		Memory& memory() { return *m_memory; }

		// Writes words to P memory at _address through the DSP, so that cache entries follow
		void load(TWord _address, std::initializer_list<TWord> _words);

		// One execution step at the current PC. The JIT republishes its own table when P memory
		// changes, so the interpreter's table is put back before every step.
		void step()
		{
			useInterpreterEntries();
			m_dsp->exec();
		}
		void useInterpreterEntries() { m_dsp->setJitEntries(m_entries.data(), m_entries.size()); }

		// Steps until PC reaches _pc, at most _maxSteps times; true when it got there
		bool runTo(TWord _pc, uint32_t _maxSteps = 100000);

		// Places the words at PC and runs one step
		void exec(std::initializer_list<TWord> _words);

		// Runs one handler directly as the execution step would: current address PC, extension word P[PC+1]
		void execHandler(TInstructionFunc _handler, TWord _op, TWord _extension = 0);

		TWord x(TWord _a) { return m_memory->get(MemArea_X, _a); }
		TWord y(TWord _a) { return m_memory->get(MemArea_Y, _a); }
		void setX(TWord _a, TWord _v) { m_memory->set(MemArea_X, _a, _v); }
		void setY(TWord _a, TWord _v) { m_memory->set(MemArea_Y, _a, _v); }

		// SR with the lazy condition codes settled
		TWord sr() { return m_dsp->getSR(); }

	private:
		DefaultMemoryValidator m_validator;
		std::unique_ptr<Memory> m_memory;
		FakePeripherals m_periphX;
		FakePeripherals m_periphY;
		std::unique_ptr<DspUnit> m_dsp;
		std::vector<JitEntry> m_entries;
	};
}
