// Emulated MIPS of the assembled kernels through compiled blocks and through the interpreter,
// the cost of compiling and of invalidating a compiled block. Ends with one line per kernel, the
// best of three repetitions:
//   kernel NAME jit_mips X interp_mips Y ratio Z

#include <benchmark/benchmark.h>

#include "base/logging.h"
#include "dsp/core/opcodes.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"
#include "dsp/verify/tests/support/diffHarness.h"
#include "dsp/verify/tests/support/kernels.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace dsp56k::verify
{
	namespace
	{
		void dropLog(const std::string&) {}

		std::map<std::string, double>& jitMips() { static std::map<std::string, double> s; return s; }
		std::map<std::string, double>& interpMips() { static std::map<std::string, double> s; return s; }

		// What each engine left in X and Y after its last pass: the two must agree, or the figures
		// compare different work
		std::map<std::string, std::map<Engine, uint64_t>>& resultHashes() { static std::map<std::string, std::map<Engine, uint64_t>> s; return s; }

		// One DSP with a kernel loaded, run through compiled code or the interpreter
		class Runner
		{
		public:
			// Memory and JIT options as in production: mapped views where the system has them
			Runner(const Kernel& _kernel, const Engine _engine) : m_kernel(_kernel), m_engine(_engine), m_t(true)
			{
				DSP& d = m_t.dsp();
				d.getJit().setConfig(productionJitConfig());
				if (_kernel.program.peripheral)
				{
					m_t.periphX().onRead = [this](const TWord _address, Instruction, TWord& _value)
					{
						_value = m_kernel.program.peripheral('x', _address, m_reads[_address & (m_reads.size() - 1)]++);
						return true;
					};
				}
				prepareKernelRun(m_t, _kernel, _engine, m_table);
			}

			// One pass of the kernel; returns the instructions it executed
			uint64_t pass()
			{
				DSP& d = m_t.dsp();
				const uint64_t before = d.regs.instructions;
				// every pass reads the same peripheral sequence; the logs of the test peripherals
				// must not grow over millions of passes
				m_reads.fill(0);
				for (auto* p : {&m_t.periphX(), &m_t.periphY()})
				{
					p->reads.clear();
					p->writes.clear();
				}
				d.regs.pc = m_kernel.program.start;
				d.regs.sp = 0;
				d.regs.sc = 0;
				while (d.regs.pc != StopPc)
					d.exec();
				return d.regs.instructions - before;
			}

			DSP& dsp() { return m_t.dsp(); }

			uint64_t dataHash()
			{
				uint64_t h = 1469598103934665603ull;
				for (TWord a = 0; a < test::InterpreterDsp::MemSize; ++a)
					h = (h ^ ((static_cast<uint64_t>(m_t.x(a)) << 24) | m_t.y(a))) * 1099511628211ull;
				return h;
			}

		private:
			const Kernel& m_kernel;
			Engine m_engine;
			test::InterpreterDsp m_t;
			std::vector<JitEntry> m_table;
			std::array<uint32_t, 128> m_reads{};		// per peripheral address (the top 128 words of X)
		};

		const Kernel& kernel(const std::string& _name)
		{
			static std::map<std::string, Kernel> s_kernels;
			auto it = s_kernels.find(_name);
			if (it == s_kernels.end())
				it = s_kernels.emplace(_name, loadKernel(_name)).first;
			return it->second;
		}

		void runKernel(benchmark::State& _state, const std::string& _name, const Engine _engine)
		{
			const Kernel& k = kernel(_name);
			if (!k.error.empty())
			{
				_state.SkipWithError(k.error.c_str());
				return;
			}
			Runner r(k, _engine);
			r.pass();	// compiles (JIT) or resolves (interpreter) once
			uint64_t instructions = 0;
			const auto t0 = std::chrono::steady_clock::now();
			for (auto _ : _state)
				instructions += r.pass();
			const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
			const double mips = seconds > 0 ? static_cast<double>(instructions) / seconds / 1e6 : 0;
			_state.counters["MIPS"] = mips;
			// the best of the repetitions: other load on the machine only ever slows a run down
			auto& best = (_engine == Engine::Jit ? jitMips() : interpMips())[_name];
			best = std::max(best, mips);
			resultHashes()[_name][_engine] = r.dataHash();
		}

		// Time of the first pass (compiling every block) less a warm pass, per instruction of the kernel
		void compileTime(benchmark::State& _state, const std::string& _name)
		{
			const Kernel& k = kernel(_name);
			if (!k.error.empty())
			{
				_state.SkipWithError(k.error.c_str());
				return;
			}
			// instructions, not words: a two-word instruction counts once
			const Opcodes opcodes;
			size_t instructions = 0;
			for (const auto& p : k.program.pieces)
			{
				for (size_t i = 0; i < p.words.size(); ++instructions)
					i += std::max<uint32_t>(1, getOpWordCount(opcodes, p.words[i]));
			}
			double total = 0;
			for (auto _ : _state)
			{
				Runner r(k, Engine::Jit);
				const auto t0 = std::chrono::steady_clock::now();
				r.pass();
				const auto t1 = std::chrono::steady_clock::now();
				r.pass();
				const auto t2 = std::chrono::steady_clock::now();
				const double compile = std::chrono::duration<double>((t1 - t0) - (t2 - t1)).count();
				_state.SetIterationTime(std::max(compile, 1e-9));
				total += compile;
			}
			_state.counters["compile_ns_per_instruction"] = total / static_cast<double>(_state.iterations()) / static_cast<double>(instructions) * 1e9;
		}

		// A P write into the FIR's inner loop releases its compiled block
		void invalidation(benchmark::State& _state)
		{
			const Kernel& k = kernel("fir");
			if (!k.error.empty())
			{
				_state.SkipWithError(k.error.c_str());
				return;
			}
			Runner r(k, Engine::Jit);
			const TWord address = k.symbols.count("tapend") ? k.symbols.at("tapend") - 1 : k.program.start;
			const TWord original = r.dsp().memory().get(MemArea_P, address);
			for (auto _ : _state)
			{
				r.pass();
				const auto t0 = std::chrono::steady_clock::now();
				r.dsp().memWriteP(address, original ^ 0x000010);
				const auto t1 = std::chrono::steady_clock::now();
				r.dsp().memWriteP(address, original);
				_state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
			}
		}

		void registerAll()
		{
			for (const auto& name : kernelNames())
			{
				benchmark::RegisterBenchmark(("Kernel/jit/" + name).c_str(), [name](benchmark::State& _s) { runKernel(_s, name, Engine::Jit); })->MinTime(0.2)->Repetitions(3);
				benchmark::RegisterBenchmark(("Kernel/interpreter/" + name).c_str(), [name](benchmark::State& _s) { runKernel(_s, name, Engine::Interpreter); })->MinTime(0.2)->Repetitions(3);
			}
			for (const auto& name : kernelNames())
				benchmark::RegisterBenchmark(("Compile/" + name).c_str(), [name](benchmark::State& _s) { compileTime(_s, name); })->UseManualTime()->Iterations(20);
			benchmark::RegisterBenchmark("Invalidate/firInnerLoopWord", invalidation)->UseManualTime()->Iterations(2000);
		}
	}
}

int main(int _argc, char** _argv)
{
	setLogSink(&dsp56k::verify::dropLog);
	dsp56k::verify::registerAll();
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	int result = 0;
	for (const auto& name : dsp56k::verify::kernelNames())
	{
		auto& hashes = dsp56k::verify::resultHashes()[name];
		if (hashes.size() == 2 && hashes.begin()->second != hashes.rbegin()->second)
		{
			std::printf("kernel %s: compiled code and interpreter left different X/Y memory\n", name.c_str());
			result = 1;
		}
		const double j = dsp56k::verify::jitMips()[name];
		const double i = dsp56k::verify::interpMips()[name];
		std::printf("kernel %s jit_mips %.1f interp_mips %.1f ratio %.2f\n", name.c_str(), j, i, i > 0 ? j / i : 0.0);
	}
	return result;
}
