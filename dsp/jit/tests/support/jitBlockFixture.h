#pragma once

// A DSP whose program runs through the JIT's block chains, with peripherals that do nothing.

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"

#include <asmjit/x86.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace dsp56k::test
{
	class QuietPeripherals : public IPeripherals
	{
	public:
		TWord read(TWord, Instruction) override { return 0; }
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(TWord, TWord) override {}
		void reset() override {}
		void setSymbols(Disassembler&) override {}
		void terminate() override {}
	};

	// Captures the log for the lifetime of the object
	class LogCapture
	{
	public:
		LogCapture();
		~LogCapture();
		static std::vector<std::string>& lines();
		bool contains(const std::string& _text) const;
		size_t count(const std::string& _text) const;
	};

	// Encodings of the words the programs use
	namespace op
	{
		constexpr TWord nop = 0x000000;
		constexpr TWord jmp(const TWord _a) { return 0x0C0000 | (_a & 0xfff); }
		constexpr TWord addX0A = 0x200040;		// add x0,a
		constexpr TWord addX0B = 0x200048;		// add x0,b
		constexpr TWord addY0A = 0x200050;		// add y0,a
		constexpr TWord teqX0B = 0x02A048;		// teq x0,b
		constexpr TWord tcc(const uint32_t _cccc) { return 0x020040 | ((_cccc & 0xf) << 12); }	// tcc x0,a
		constexpr TWord bccShort(const uint32_t _cccc, const int _disp)
		{
			return 0x050400 | ((_cccc & 0xf) << 12) | (((_disp >> 5) & 0xf) << 6) | (_disp & 0x1f);
		}
		constexpr TWord beq(const int _disp) { return bccShort(10, _disp); }
		constexpr TWord bne(const int _disp) { return bccShort(2, _disp); }
		constexpr TWord movemX0ToPAbs = 0x077084;	// movem x0,p:<next word>
		constexpr TWord movemX0ToPR0Inc = 0x075884;	// movem x0,p:(r0)+
		constexpr TWord movecImmM0(const TWord _v) { return 0x0500A0 | ((_v & 0xff) << 8); }
		constexpr TWord movecImmM7(const TWord _v) { return 0x0500A7 | ((_v & 0xff) << 8); }
		constexpr TWord luaR0IncR1 = 0x045811;		// lua (r0)+,r1: reads M0
		constexpr TWord repImm(const TWord _n) { return 0x0600A0 | ((_n & 0xff) << 8) | ((_n >> 8) & 0xf); }
	}

	// Expects of _actual what a compiled loop's exits leave as _expected has it: PC, SR, LC, LA,
	// SP, SC and the whole stack, A, B, X, Y, R0-R7 and the cycle counter (_at names the case)
	void expectSameLoopState(const DspRegs& _actual, const DspRegs& _expected, const std::string& _at);

	class JitBlockFixture
	{
	public:
		static constexpr TWord PSize = 0x4000;
		static constexpr TWord XYSize = 0x4000;

		// X and Y of _xySize with P past 0x20000 have a window of external memory that is P too
		explicit JitBlockFixture(const JitConfig* _config = nullptr, TWord _pSize = PSize, TWord _xySize = XYSize);
		~JitBlockFixture();

		DSP& dsp() { return *m_dsp; }
		Jit& jit() { return m_dsp->jit(); }
		Memory& memory() { return m_memory; }

		void program(TWord _pc, std::initializer_list<TWord> _words);

		// Steps from _start until pc is _end; false when it was not reached within _maxSteps
		bool runTo(TWord _start, TWord _end, uint32_t _maxSteps = 100000);
		uint32_t steps() const { return m_steps; }

		// One step at pc
		void step() { m_dsp->exec(); }

	private:
		DefaultMemoryValidator m_validator;
		Memory m_memory;
		QuietPeripherals m_px;
		QuietPeripherals m_py;
		std::unique_ptr<DspUnit> m_dsp;
		uint32_t m_steps = 0;
	};

	// How often the code works out U: bit by bit (setpe) or with N and E by one table look-up
	// (a byte load indexed from the register block)
	uint32_t countUComputations(const asmjit::x86::Builder& _code);
}
