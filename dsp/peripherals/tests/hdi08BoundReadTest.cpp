// The host interface's status and receive registers as compiled code reads them (the sets bind
// them) against the interpreter, which calls read: the same values, in the same order, with the
// same effects on the receive ring, the status, the deadline and the interrupts; and exceptions
// of a bound read's host code end in the DSP's report, not in compiled code.

#include "dsp/core/opcodeTypes.h"
#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"
#include "dsp/peripherals/tests/support/dspHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord Hsr = 0xffffc3;
		constexpr TWord Hrx = 0xffffc6;
		constexpr TWord Start = 0x100;
		// writes MR: its block is entered from the dispatcher, so a run returns there
		constexpr TWord Stop = 0x200;
		constexpr TWord StopWord = 0x0000f8;	// ori #0,mr
		constexpr TWord JmpStop = 0x0c0000 | Stop;

		// Compiled code in blocks as they come, in blocks of one instruction (the peripherals then
		// run between any two, as with the interpreter), and the interpreter
		enum class Engine { Jit, JitSingleInstructions, Interpreter };

		enum Reg : TWord { X0 = 4, X1 = 5, Y0 = 6, Y1 = 7 };

		// The program at Start, then a jump to Stop, whose word stops the run; PC at Start
		void loadProgram(DSP& _d, const std::vector<TWord>& _program)
		{
			TWord pc = Start;
			for (const TWord w : _program)
				_d.memWriteP(pc++, w);
			_d.memWriteP(pc, JmpStop);
			_d.memWriteP(Stop, StopWord);
			_d.regs.pc = Start;
		}

		TWord movepRead(const TWord _address, const Reg _d)
		{
			return encode(Movep_Spp, {{Field_s, 0}, {Field_W, 0}, {Field_dddddd, _d}, {Field_pppppp, _address - 0xffffc0}});
		}
		TWord bitTest(const Instruction _inst, const TWord _address, const TWord _bit)
		{
			return encode(_inst, {{Field_pppppp, _address - 0xffffc0}, {Field_bbbbb, _bit}, {Field_S, 0}});
		}

		// What a run left: registers, counters and the host interface as the DSP side sees it
		struct Outcome
		{
			TWord pc, sr, x0, x1, y0, y1;
			uint64_t instructions, cycles;
			size_t ringWords;
			TWord hsr;
			bool receivePending;
			uint32_t callbacks;
			uint64_t deadline;
			uint64_t interrupts;
			bool operator==(const Outcome&) const = default;
		};

		std::string describe(const Outcome& _o)
		{
			char s[256];
			std::snprintf(s, sizeof(s), "pc %06x sr %06x x0 %06x x1 %06x y0 %06x y1 %06x instr %llu cycles %llu ring %zu hsr %06x pending %d callbacks %u deadline %llu interrupts %llu",
				_o.pc, _o.sr, _o.x0, _o.x1, _o.y0, _o.y1, static_cast<unsigned long long>(_o.instructions), static_cast<unsigned long long>(_o.cycles),
				_o.ringWords, _o.hsr, _o.receivePending, _o.callbacks, static_cast<unsigned long long>(_o.deadline), static_cast<unsigned long long>(_o.interrupts));
			return s;
		}

		struct Case
		{
			const char* name;
			std::vector<TWord> hostWords;	// in the receive ring before the run
			TWord hcr;
			std::vector<TWord> program;		// at Start, followed by jmp Stop
		};

		template<typename Set>
		Outcome runCase(const Case& _c, const Engine _engine)
		{
			DspHarness<Set, PeripheralsNop> h;
			DSP& d = h.dsp();
			auto& hdi = h.x().getHDI08();
			uint32_t callbacks = 0;
			hdi.setReadRxCallback([&callbacks] { ++callbacks; });
			h.x().write(0xffffc4, HDI08::HPCR_HEN);
			h.x().write(0xffffc2, _c.hcr);
			for (const TWord w : _c.hostWords)
				hdi.hostWriteRx(w);

			loadProgram(d, _c.program);
			d.setSR(0x000300);	// interrupts masked: the requests are counted, not taken
			h.setCycles(1000);	// beyond the spacing of receive interrupts
			if (_engine == Engine::JitSingleInstructions)
			{
				Jit& jit = static_cast<DspUnit&>(d).jit();
				auto c = jit.getConfig();
				c.maxInstructionsPerBlock = 1;
				jit.setConfig(c);
			}

			std::vector<JitEntry> interpreter(d.memory().sizeP(), &interpreterEntry);
			for (uint32_t i = 0; i < 200 && d.regs.pc != Stop; ++i)
			{
				if (_engine == Engine::Interpreter)
					d.setJitEntries(interpreter.data(), interpreter.size());
				d.exec();
			}

			Outcome o{};
			o.pc = d.regs.pc;
			o.sr = d.getSR();
			o.x0 = d.x0();
			o.x1 = d.x1();
			o.y0 = d.y0();
			o.y1 = d.y1();
			o.instructions = d.regs.instructions;
			o.cycles = d.regs.cycles;
			o.ringWords = hdi.rxRing().size();
			o.receivePending = hdi.isReceivePending();
			o.callbacks = callbacks;
			o.deadline = h.x().getNextExecDeadline();
			o.interrupts = d.getPendingInterruptWriteCount();
			o.hsr = hdi.readHSR();
			return o;
		}

		const std::vector<Case>& cases()
		{
			static const std::vector<Case> s_cases = {
				{"status with the ring empty", {}, 0, {movepRead(Hsr, X0)}},
				{"status, the word, status again: in this order", {0x111111}, 0, {movepRead(Hsr, X0), movepRead(Hrx, X1), movepRead(Hsr, Y0)}},
				{"two words taken, one callback each", {0x00000a, 0x00000b}, 0, {movepRead(Hrx, X0), movepRead(Hrx, X1), movepRead(Hsr, Y0)}},
				{"a read of the empty ring gives 0", {}, 0, {movepRead(Hrx, X0), movepRead(Hsr, X1)}},
				{"the bit test peeks, the move takes", {0x000001}, 0, {bitTest(Btst_pp, Hrx, 0), movepRead(Hsr, X0), movepRead(Hrx, X1), movepRead(Hsr, Y0)}},
				{"a bit-test branch takes the word", {0x000001, 0x000002}, 0, {bitTest(Jclr_pp, Hrx, 0), Start + 2, movepRead(Hrx, X0)}},
				{"the poll passes, the word follows", {0x123456}, 0, {bitTest(Jclr_pp, Hsr, 0), Start, movepRead(Hrx, X0), movepRead(Hsr, X1)}},
				{"with the receive interrupt on: its requests", {0x000001, 0x000002, 0x000003}, HDI08::HCR_HRIE,
					{movepRead(Hrx, X0), 0x000000, 0x000000, movepRead(Hrx, X1), 0x000000, movepRead(Hsr, Y0), movepRead(Hrx, Y1)}},
			};
			return s_cases;
		}

		template<typename Set>
		void compareEngines()
		{
			LogCapture quiet;
			Set probe;
			ASSERT_TRUE(probe.bindRead(Hsr, Jclr_pp).isBound()) << "compiled code calls the bound status read";
			ASSERT_TRUE(probe.bindRead(Hrx, Movep_Spp).isBound()) << "and the bound receive read";
			for (const auto& c : cases())
			{
				const Outcome jit = runCase<Set>(c, Engine::Jit);
				const Outcome single = runCase<Set>(c, Engine::JitSingleInstructions);
				const Outcome interp = runCase<Set>(c, Engine::Interpreter);
				EXPECT_EQ(single.pc, Stop) << c.name;
				// the interpreter counts no cycles
				Outcome interpCycles = interp;
				interpCycles.cycles = single.cycles;
				EXPECT_EQ(single, interpCycles) << c.name << "\n jit:    " << describe(single) << "\n interp: " << describe(interp);
				// the peripherals a read wakes run at the block's end: the deadline they set is later
				Outcome jitDeadline = jit;
				jitDeadline.deadline = single.deadline;
				EXPECT_EQ(jitDeadline, single) << c.name << "\n blocks: " << describe(jit) << "\n single: " << describe(single);
			}
		}
	}

	TEST(Hdi08BoundRead, CompiledReadsAreTheInterpretersOn56362)
	{
		compareEngines<Peripherals56362>();
	}

	TEST(Hdi08BoundRead, CompiledReadsAreTheInterpretersOn56303)
	{
		compareEngines<Peripherals56303>();
	}

	namespace
	{
		struct FakeCase
		{
			const char* name;
			std::function<bool(TWord, Instruction)> bindsRead;
		};

		// The fake counts the calls of its read: a bound read does not make them
		class CountingFake final : public FakePeripherals
		{
		public:
			TWord read(const TWord _address, const Instruction _inst) override
			{
				++virtualReads;
				return FakePeripherals::read(_address, _inst);
			}
			uint32_t virtualReads = 0;
		};
	}

	// An exception of the host code a bound read calls is reported as a read's exception is, once
	// for the address, the read gives 0 and the program goes on: on the chip's set (the receive
	// callback) and on the tests' recording set, bound or not
	TEST(Hdi08BoundRead, AThrowingBoundReadIsReportedAndTheProgramGoesOn)
	{
		{
			LogCapture log;
			DspHarness<Peripherals56362, PeripheralsNop> h;
			auto& hdi = h.x().getHDI08();
			hdi.setReadRxCallback([] { throw std::runtime_error("callback fault"); });
			h.x().write(0xffffc4, HDI08::HPCR_HEN);
			for (const TWord w : {0x000011u, 0x000022u})
				hdi.hostWriteRx(w);
			DSP& d = h.dsp();
			loadProgram(d, {movepRead(Hrx, X0), movepRead(Hrx, X1), movepRead(Hsr, Y0)});
			d.x0(0x777777);
			for (uint32_t i = 0; i < 200 && d.regs.pc != Stop; ++i)
				d.exec();
			EXPECT_EQ(d.regs.pc, Stop);
			EXPECT_EQ(d.x0(), 0u) << "the failed read gives 0";
			EXPECT_EQ(d.x1(), 0u);
			EXPECT_EQ(hdi.rxRing().size(), 0u) << "the words were taken before the callback threw";
			EXPECT_EQ(d.y0() & HDI08::HSR_HRDF, 0u);
			EXPECT_EQ(log.count("Peripheral read of X at $ffffc6 failed: callback fault"), 1u);
		}

		const FakeCase fakeCases[] = {
			{"bound", [](TWord _a, Instruction) { return _a == Hrx; }},
			{"unbound", nullptr},
		};
		for (const auto& c : fakeCases)
		{
			LogCapture log;
			CountingFake fake;
			fake.bindsRead = c.bindsRead;
			fake.onRead = [](const TWord _address, Instruction, TWord& _value)
			{
				if (_address == Hrx)
					throw std::runtime_error("fake fault");
				_value = 0x000001;
				return true;
			};
			InterpreterDsp dsp(false, &fake);
			DSP& d = dsp.dsp();
			loadProgram(d, {movepRead(Hsr, X0), movepRead(Hrx, X1), movepRead(Hsr, Y0)});
			// compiled code, not the interpreter's table the test DSP starts with
			dsp.jit().checkModeChange();
			dsp.jit().publishEntries(*dsp.jit().getCurrentChain());
			d.x1(0x777777);
			for (uint32_t i = 0; i < 200 && d.regs.pc != Stop; ++i)
				d.exec();
			EXPECT_EQ(d.regs.pc, Stop) << c.name;
			EXPECT_EQ(d.x0(), 1u) << c.name;
			EXPECT_EQ(d.x1(), 0u) << c.name << ": the failed read gives 0";
			EXPECT_EQ(d.y0(), 1u) << c.name;
			ASSERT_EQ(fake.reads.size(), 3u) << c.name << ": every read recorded, the failed one too";
			EXPECT_EQ(fake.reads[1].address, Hrx) << c.name;
			EXPECT_EQ(fake.reads[1].inst, Movep_Spp) << c.name;
			EXPECT_EQ(fake.virtualReads, c.bindsRead ? 2u : 3u) << c.name << ": the bound read does not go through read";
			EXPECT_EQ(log.count("Peripheral read of X at $ffffc6 failed: fake fault"), 1u) << c.name;
		}
	}
}
