// Every instruction executes in both engines: a word of each runs once through compiled code and once
// through the interpreter. Only the instructions on an engine's short list of empty ones may report
// themselves ("is not compiled", "Not Implemented"), and such a word changes nothing but PC.

#include <gtest/gtest.h>

#include "base/logging.h"
#include "dsp/core/disassembler.h"
#include "dsp/interpreter/interpreter.h"
#include "dsp/jit/jit.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitOps.h"
#include "dsp/verify/tests/support/caseTable.h"
#include "dsp/verify/tests/support/diffHarness.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		std::vector<std::string>* g_lines = nullptr;
		void capture(const std::string& _line) { if (g_lines) g_lines->push_back(_line); }

		struct EngineRun
		{
			bool reported = false;		// the engine named the instruction as empty
			DspRegs regs{};
		};

		bool contains(const std::vector<Instruction>& _list, const Instruction _i)
		{
			return std::find(_list.begin(), _list.end(), _i) != _list.end();
		}

		// The word at 0x100 with its extension word, then the stop; registers and memory zero, so
		// that counts and addresses stay small, and a masked interrupt pending, so that WAIT returns
		EngineRun runOnce(const Engine _engine, const TWord _word, const TWord _extension)
		{
			std::vector<std::string> lines;
			g_lines = &lines;
			const LogSink previous = getLogSink();
			setLogSink(&capture);

			EngineRun result;
			{
				test::InterpreterDsp t;
				DSP& d = t.dsp();
				Program p;
				p.add(0x100, {_word, _extension, StopWord});
				loadProgram(t, p);
				std::fill(t.memory().x(), t.memory().x() + test::InterpreterDsp::MemSize, 0);
				std::fill(t.memory().y(), t.memory().y() + test::InterpreterDsp::MemSize, 0);
				d.setSR(0xc00300);
				d.regs.pc = 0x100;
				d.injectInterrupt(0x60);

				std::vector<JitEntry> table(test::InterpreterDsp::MemSize, interpreterEntry(true));
				Jit& jit = t.jit();
				if (_engine == Engine::Jit)
				{
					jit.setConfig(comparableJitConfig());
					jit.checkModeChange();
					jit.publishEntries(*jit.getCurrentChain());
				}
				for (uint32_t i = 0; i < 50 && d.regs.pc != StopPc && !d.isTerminating(); ++i)
				{
					if (_engine == Engine::Interpreter)
						d.setJitEntries(table.data(), table.size());
					d.exec();
				}
				result.regs = d.regs;
				result.regs.sr = d.getSR();
			}

			setLogSink(previous);
			g_lines = nullptr;
			const std::string mark = _engine == Engine::Jit ? " is not compiled" : "Not Implemented: ";
			result.reported = std::any_of(lines.begin(), lines.end(), [&](const std::string& _l) { return _l.find(mark) != std::string::npos; });
			return result;
		}

		// What an empty instruction may change: PC, the counters, and SR's interrupt bits untouched
		bool onlyPcMoved(const DspRegs& _r)
		{
			DspRegs zero{};
			zero.sr = 0xc00300;
			auto same = [](const auto& _a, const auto& _b) { return std::equal(std::begin(_a), std::end(_a), std::begin(_b)); };
			return _r.a == 0 && _r.b == 0 && _r.x == 0 && _r.y == 0 && same(_r.r, zero.r) && same(_r.n, zero.n) && _r.sr == zero.sr && _r.sp == 0 && _r.lc == 0 && _r.la == 0;
		}
	}

	TEST(InstructionTable, EveryInstructionExecutesInBothEngines)
	{
		// the short list of instructions that may stay empty on purpose
		const std::vector<Instruction> allowed = {Nop, Move_Nop, Pflush, Pflushun, Pfree, Plock, Plockr, Punlock, Punlockr, Stop, Wait, Debug, Debugcc};
		for (const auto i : jitEmptyEmitters())
			EXPECT_TRUE(contains(allowed, i)) << "compiled code leaves " << instructionName(i) << " empty";
		for (const auto i : interpreterUnimplemented())
			EXPECT_TRUE(contains(allowed, i)) << "the interpreter leaves " << instructionName(i) << " unimplemented";

		std::mt19937_64 rng(0x7ab1e);
		for (int32_t id = 0; id < ResolveCache; ++id)
		{
			const auto inst = static_cast<Instruction>(id);
			TWord word = 0;
			if (inst != Nop && !randomWord(inst, rng, word))
			{
				ADD_FAILURE() << "no legal word of " << instructionName(inst);
				continue;
			}
			// a plain word where the instruction has one: an empty one then changes nothing
			if (inst == Move_Nop)
				word = 0x200000;
			for (const auto engine : {Engine::Jit, Engine::Interpreter})
			{
				const bool jit = engine == Engine::Jit;
				const auto& empty = jit ? jitEmptyEmitters() : interpreterUnimplemented();
				const EngineRun r = runOnce(engine, word, 0x000010);
				const char* side = jit ? "compiled code" : "the interpreter";
				if (!contains(empty, inst))
				{
					EXPECT_FALSE(r.reported) << side << " reports " << instructionName(inst) << " (" << std::hex << word << ") as empty";
					continue;
				}
				EXPECT_TRUE(onlyPcMoved(r.regs)) << side << ": the empty " << instructionName(inst) << " changed registers";
			}
		}
	}
}
