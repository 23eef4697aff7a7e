/*
 * Gives tests a DSP that runs through the interpreter's handler cache, fake peripherals that
 * record accesses, and a builder for opcode words. Every slot of the entry table holds the same
 * function, which looks up the cached handler for the PC it is given. Loading and stepping put
 * that table back, as P memory writes can replace it. A handler can also be run directly, around
 * table and cache, with the same DSP state prepared. Peripheral reads, bound or not, share one
 * body, so both leave the same record.
 */
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"

namespace dsp56k::test
{
	// The interpreter's execution step: current address, opcode and extension word, then the cached handler
	void DSP56K_JIT_CALL interpreterEntry(Jit* _jit, const TWord _pc) noexcept
	{
		DSP& d = _jit->dsp();
		auto& cache = d.getInterpreterCache();
		if (_pc >= cache.size())
			return;
		d.setPcCurrentInstruction(_pc);
		const auto [op, opB] = d.getOpcode(_pc);
		d.setOpWordB(opB);
		// PC moves on before the handler runs, so a handler that jumps or takes the extension word
		// changes an already advanced PC.
		d.regs.pc = _pc + 1;
		d.setOpWordCount(1);
		cache[_pc].handler(d, op);
		// A handler that moves the current address on gets no count here.
		if (d.getPcCurrentInstruction() == _pc)
			++d.regs.instructions;
	}

	namespace
	{
		// read's body, in the bound read too: one call fewer there
		[[gnu::always_inline]] inline TWord recordRead(FakePeripherals& _s, const TWord _address, const Instruction _inst)
		{
			// Recorded first, so the read stays on record even if onRead throws.
			_s.reads.push_back({_address, _inst});
			TWord v = 0;
			if (_s.onRead && _s.onRead(_address, _inst, v))
				return v;
			const auto it = _s.registers.find(_address);
			return it == _s.registers.end() ? 0 : it->second;
		}
	}

	TWord FakePeripherals::read(const TWord _address, const Instruction _inst)
	{
		return recordRead(*this, _address, _inst);
	}

	namespace
	{
		// A bound read's index: the instruction above the 24-bit address
		static_assert(InstructionCount < 256);
		// Instruction 5 at 0xffffc5 packs to 0x05ffffc5; boundRead splits it again.
		constexpr TWord boundIndex(const TWord _address, const Instruction _inst) { return (static_cast<TWord>(_inst) << 24) | (_address & 0xffffff); }
	}

	PeriphReadBinding FakePeripherals::bindRead(const TWord _address, const Instruction _inst)
	{
		if (!bindsRead || !bindsRead(_address, _inst))
			return {};
		return {nullptr, &boundRead, this, boundIndex(_address, _inst)};
	}

	// The record and onRead as read has them; an exception (of onRead, or of the record's
	// allocation) is reported as the generic read's helper reports it, never leaving into
	// compiled code
	TWord FakePeripherals::boundRead(void*, void*, const TWord _index, void* _set) noexcept
	{
		auto& s = *static_cast<FakePeripherals*>(_set);
		const TWord address = _index & 0xffffff;
		try
		{
			return recordRead(s, address, static_cast<Instruction>(_index >> 24)) & 0xffffff;
		}
		catch (...)
		{
			// Without a DSP there is nobody to report to, and the read just gives 0.
			if (DSP* dsp = s.getDSP())
				dsp->reportException(dsp->getPeriph(1) == &s ? "Peripheral read of Y" : "Peripheral read of X", address);
		}
		return 0;
	}

	void FakePeripherals::write(const TWord _address, const TWord _value)
	{
		writes.emplace_back(_address, _value);
		registers[_address] = _value;
	}

	TWord encode(const Instruction _inst, const std::initializer_list<std::pair<Field, TWord>> _fields)
	{
		TWord w = getOpcodeInfo(_inst)->m_mustBe1;
		for (const auto& [f, v] : _fields)
		{
			const FieldInfo& fi = getFieldInfo(_inst, f);
			w = (w & ~(fi.mask << fi.shift)) | ((v & fi.mask) << fi.shift);
		}
		return w;
	}

	InterpreterDsp::InterpreterDsp(const bool _productionLayout, IPeripherals* _periphX)
		: m_memory(std::make_unique<Memory>(m_validator, _productionLayout ? ProductionMemSize : MemSize, _productionLayout ? ProductionMemSize : MemSize, nullptr, _productionLayout))
		, m_dsp(std::make_unique<DspUnit>(*m_memory, _periphX ? _periphX : &m_periphX, &m_periphY))
		, m_entries(m_memory->sizeP(), &interpreterEntry)
	{
		m_dsp->setJitEntries(m_entries.data(), m_entries.size());
		// Accesses made during construction are dropped, so a test sees only later ones.
		m_periphX.reads.clear();
		m_periphX.writes.clear();
		m_periphY.reads.clear();
		m_periphY.writes.clear();
	}

	InterpreterDsp::~InterpreterDsp() = default;

	void InterpreterDsp::load(TWord _address, const std::initializer_list<TWord> _words)
	{
		for (const TWord w : _words)
			m_dsp->memWriteP(_address++, w);
		useInterpreterEntries();
	}

	bool InterpreterDsp::runTo(const TWord _pc, const uint32_t _maxSteps)
	{
		for (uint32_t i = 0; i < _maxSteps; ++i)
		{
			// Checked before each step, so a PC already at _pc takes no step; the check after the
			// loop covers the last one.
			if (m_dsp->regs.pc == _pc)
				return true;
			step();
		}
		return m_dsp->regs.pc == _pc;
	}

	void InterpreterDsp::exec(const std::initializer_list<TWord> _words)
	{
		load(m_dsp->regs.pc, _words);
		step();
	}

	void InterpreterDsp::execHandler(const TInstructionFunc _handler, const TWord _op, const TWord _extension)
	{
		DSP& d = *m_dsp;
		d.setPcCurrentInstruction(d.regs.pc);
		// The extension comes from the caller, not from P memory, and the instruction counter is
		// not advanced here.
		d.setOpWordB(_extension);
		d.regs.pc += 1;
		d.setOpWordCount(1);
		_handler(d, _op);
	}
}
