// Emulated MIPS of the assembled kernels through compiled blocks and through the interpreter,
// the FIR written natively as the reference of what the host can do, the cost of compiling and of
// invalidating a compiled block. Ends with one line per kernel, from the paired run that takes the
// engines (and the native FIR) in turns of a few milliseconds (without it, the best of three
// repetitions of each):
//   kernel NAME jit_mips X interp_mips Y ratio Z
// and for the FIR also its taps, like for like: ... jit_mtaps T native_mtaps N jit_native W
// (millions of FIR taps per second of the compiled kernel and of the native one, W = T / N)

#include <benchmark/benchmark.h>

#include "base/logging.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jitLogger.h"
#include "dsp/peripherals/peripherals.h"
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
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		void dropLog(const std::string&) {}

		double& nativeMtaps() { static double s = 0; return s; }
		double& firTapsPerPass() { static double s = 0; return s; }
		std::string& nativeError() { static std::string s; return s; }

		// ns per read, the best repetition: the poll kernel's set and the chip's own status and data reads
		struct ReadCosts { double kernelSet = 0, chipStatus = 0, chipData = 0; };
		ReadCosts& readCosts() { static ReadCosts s; return s; }

		std::map<std::string, double>& jitMips() { static std::map<std::string, double> s; return s; }
		std::map<std::string, double>& interpMips() { static std::map<std::string, double> s; return s; }
		std::map<std::string, double>& jitPassesPerSecond() { static std::map<std::string, double> s; return s; }

		// What each engine left in X and Y after its last pass: the two must agree, or the figures
		// compare different work
		std::map<std::string, std::map<Engine, uint64_t>>& resultHashes() { static std::map<std::string, std::map<Engine, uint64_t>> s; return s; }

		// Whether the chip's X set (56362) binds a read: the kernel's set is bound where it is
		bool chipBindsRead(const TWord _address, const Instruction _inst)
		{
			static Peripherals56362 s_chip;
			return s_chip.bindRead(_address, _inst).isBound();
		}

		// One DSP with a kernel loaded, run through compiled code or the interpreter
		class Runner
		{
		public:
			// Memory and JIT options as in production: mapped views where the system has them
			Runner(const Kernel& _kernel, const Engine _engine) : m_kernel(_kernel), m_engine(_engine), m_t(true)
			{
				m_t.jit().setConfig(productionJitConfig());
				m_t.periphX().bindsRead = &chipBindsRead;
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
				restartPeripherals();
				d.regs.pc = m_kernel.program.start;
				d.regs.sp = 0;
				d.regs.sc = 0;
				while (d.regs.pc != StopPc)
					d.exec();
				return d.regs.instructions - before;
			}

			// every pass reads the same peripheral sequence; the logs of the test peripherals
			// must not grow over millions of passes
			void restartPeripherals()
			{
				// in blocks of eight: a fill of the whole array becomes a string instruction whose
				// start-up alone costs about 3% of a compiled poll pass
				for (size_t i = 0; i < m_reads.size(); i += 8)
				{
					const std::array<uint32_t, 8> zeros{};
					std::copy(zeros.begin(), zeros.end(), m_reads.begin() + static_cast<std::ptrdiff_t>(i));
				}
				for (auto* p : {&m_t.periphX(), &m_t.periphY()})
				{
					p->reads.clear();
					p->writes.clear();
				}
			}

			DSP& dsp() { return m_t.dsp(); }
			IPeripherals& periphX() { return m_t.periphX(); }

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
			uint64_t passes = 0;
			const auto t0 = std::chrono::steady_clock::now();
			for (auto _ : _state)
			{
				instructions += r.pass();
				++passes;
			}
			const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
			const double mips = seconds > 0 ? static_cast<double>(instructions) / seconds / 1e6 : 0;
			_state.counters["MIPS"] = mips;
			// the best of the repetitions: other load on the machine only ever slows a run down
			auto& best = (_engine == Engine::Jit ? jitMips() : interpMips())[_name];
			best = std::max(best, mips);
			if (_engine == Engine::Jit && seconds > 0)
			{
				auto& bestPasses = jitPassesPerSecond()[_name];
				bestPasses = std::max(bestPasses, static_cast<double>(passes) / seconds);
			}
			resultHashes()[_name][_engine] = r.dataHash();
		}

		// The FIR as a C++ programmer writes a ring-buffer FIR: a power-of-two ring whose index
		// wraps with a mask worked out once, a 64-bit sum of the products of the 24-bit fractions,
		// doubled once at the end (the DSP's fractional MAC; 16 products of 48 bits cannot carry
		// out of its 56-bit accumulator, so the outputs are the DSP's). Timed over whole output
		// samples, like the kernel: each takes its input into the delay line, runs the taps, steps
		// the index back and stores the limited sum.
		class NativeFir
		{
		public:
			static constexpr TWord Taps = 16;
			static constexpr TWord Mask = Taps - 1;
			static_assert((Taps & Mask) == 0, "a ring of a power of two");

			struct State
			{
				int64_t sum = 0;
				TWord x = 0;		// ring index of the delay line
				TWord c = 0;		// ring index of the coefficients
			};

			static int64_t fraction(const TWord _w)
			{
				return static_cast<int64_t>(static_cast<int32_t>(_w << 8) >> 8);
			}

			// One tap
			static void step(State& _s, const TWord* _x, const TWord* _y)
			{
				_s.sum += fraction(_x[_s.x]) * fraction(_y[_s.c]);
				_s.x = (_s.x + 1) & Mask;
				_s.c = (_s.c + 1) & Mask;
			}

			// The accumulator as "move a,y:" stores it: limited to the 24-bit extremes when A2:A1
			// does not fit
			static TWord limited(const int64_t _a)
			{
				const int64_t top = _a >> 23;
				if (top > 0x7fffff)
					return 0x7fffff;
				if (top < -0x800000)
					return 0x800000;
				return static_cast<TWord>(_a >> 24) & 0xffffff;
			}

			// One output sample. The empty statement keeps the taps one after another as the DSP
			// runs them (the same sixteen taps over and over must not become a folded or
			// vectorised sum).
			static TWord sample(State& _s, TWord* _delay, const TWord* _coef, const TWord _in)
			{
				_delay[_s.x] = _in;
				int64_t sum = 0;
				TWord x = _s.x, c = _s.c;
				for (TWord t = 0; t < Taps; ++t)
				{
					sum += fraction(_delay[x]) * fraction(_coef[c]);
					x = (x + 1) & Mask;
					c = (c + 1) & Mask;
					asm volatile("" : "+r"(sum), "+r"(x), "+r"(c));
				}
				_s.sum = sum;
				_s.c = c;
				_s.x = (x + Mask) & Mask;
				return limited(2 * sum);
			}

			// The whole kernel over its data, to show that sample() is the work the DSP does
			static std::vector<TWord> filter(std::vector<TWord> _delay, const std::vector<TWord>& _coef, const std::vector<TWord>& _input)
			{
				std::vector<TWord> out;
				State s;
				for (const TWord in : _input)
					out.push_back(sample(s, _delay.data(), _coef.data(), in));
				return out;
			}
		};

		std::vector<TWord> readWords(test::InterpreterDsp& _t, const EMemArea _area, const TWord _address, const TWord _count)
		{
			std::vector<TWord> words;
			for (TWord i = 0; i < _count; ++i)
				words.push_back(_t.memory().get(_area, _address + i));
			return words;
		}

		// The FIR's data and what the interpreter made of it
		struct FirRun
		{
			std::vector<TWord> delay, coef, input, output;
		};

		std::string runFirInterpreted(const Kernel& _k, FirRun& _run)
		{
			for (const char* symbol : {"delay", "coef", "input", "output"})
			{
				if (!_k.symbols.count(symbol))
					return std::string("fir kernel without the symbol ") + symbol;
			}
			test::InterpreterDsp t(true);
			std::vector<JitEntry> table;
			prepareKernelRun(t, _k, Engine::Interpreter, table);
			_run.delay = readWords(t, MemArea_X, _k.symbols.at("delay"), NativeFir::Taps);
			_run.coef = readWords(t, MemArea_Y, _k.symbols.at("coef"), NativeFir::Taps);
			_run.input = readWords(t, MemArea_X, _k.symbols.at("input"), 32);

			DSP& d = t.dsp();
			d.regs.pc = _k.program.start;
			while (d.regs.pc != StopPc)
				d.exec();
			_run.output = readWords(t, MemArea_Y, _k.symbols.at("output"), 32);
			return {};
		}

		// The native filter's data: the kernel's delay line, coefficients, inputs and outputs
		struct NativeFirData
		{
			std::vector<TWord> delay, coef, input, output;
			NativeFir::State state;

			// The kernel's passes over its inputs, as many as make _taps taps; returns the taps
			uint64_t run(const uint64_t _taps)
			{
				const uint64_t samples = std::max<uint64_t>(_taps / NativeFir::Taps, 1);
				for (uint64_t i = 0; i < samples; ++i)
				{
					const size_t n = static_cast<size_t>(i % input.size());
					output[n] = NativeFir::sample(state, delay.data(), coef.data(), input[n]);
				}
				benchmark::DoNotOptimize(output.data());
				return samples * NativeFir::Taps;
			}
		};

		// False (the run skipped with the reason) when the native filter does not compute the
		// outputs the DSP does: it would then do other work and give no figure
		bool prepareNativeFir(benchmark::State& _state, NativeFirData& _data)
		{
			const Kernel& k = kernel("fir");
			if (!k.error.empty())
			{
				_state.SkipWithError(k.error.c_str());
				return false;
			}
			FirRun fir;
			nativeError() = runFirInterpreted(k, fir);
			if (nativeError().empty() && NativeFir::filter(fir.delay, fir.coef, fir.input) != fir.output)
				nativeError() = "the native FIR computes other outputs than the DSP";
			if (!nativeError().empty())
			{
				_state.SkipWithError(nativeError().c_str());
				return false;
			}

			firTapsPerPass() = static_cast<double>(fir.input.size() * NativeFir::Taps);
			_data.delay = fir.delay;
			_data.coef = fir.coef;
			_data.input = fir.input;
			_data.output.assign(fir.input.size(), 0);
			benchmark::DoNotOptimize(_data.delay.data());
			benchmark::DoNotOptimize(_data.coef.data());
			return true;
		}

		constexpr uint64_t NativeStepsPerCall = 1 << 16;

		void runNativeFir(benchmark::State& _state)
		{
			NativeFirData data;
			if (!prepareNativeFir(_state, data))
				return;

			uint64_t steps = 0;
			const auto t0 = std::chrono::steady_clock::now();
			for (auto _ : _state)
				steps += data.run(NativeStepsPerCall);
			const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
			const double mtaps = seconds > 0 ? static_cast<double>(steps) / seconds / 1e6 : 0;
			_state.counters["Mtaps"] = mtaps;
			nativeMtaps() = std::max(nativeMtaps(), mtaps);
		}

		// Work and time of each contender of one paired run
		struct PairedFigures
		{
			uint64_t jitInstructions = 0, jitPasses = 0, interpInstructions = 0, nativeSteps = 0;
			double jitSeconds = 0, interpSeconds = 0, nativeSeconds = 0;
		};

		std::map<std::string, PairedFigures>& pairedFigures() { static std::map<std::string, PairedFigures> s; return s; }

		// Runs _work until a slice of time has passed; returns the seconds it took. The clock is
		// read after every few runs, not after each: a pass of the poll kernel through compiled
		// code takes about 20 clock reads' time, and a read after each would weigh on the faster
		// engine most.
		template<typename Work> double slice(Work&& _work)
		{
			constexpr auto sliceLength = std::chrono::milliseconds(4);
			constexpr int runsPerClockRead = 8;
			const auto t0 = std::chrono::steady_clock::now();
			auto t = t0;
			while (t - t0 < sliceLength)
			{
				for (int i = 0; i < runsPerClockRead; ++i)
					_work();
				t = std::chrono::steady_clock::now();
			}
			return std::chrono::duration<double>(t - t0).count();
		}

		// The compiled kernel, the interpreter and, for the FIR, the native filter in turns of a
		// few milliseconds each: whatever else the machine does at a moment slows them alike, so
		// their ratios hold on a busy machine, where runs of one after the other do not
		void paired(benchmark::State& _state, const std::string& _name)
		{
			const Kernel& k = kernel(_name);
			if (!k.error.empty())
			{
				_state.SkipWithError(k.error.c_str());
				return;
			}
			const bool withNative = _name == "fir";
			NativeFirData data;
			if (withNative && !prepareNativeFir(_state, data))
				return;

			Runner jit(k, Engine::Jit);
			Runner interp(k, Engine::Interpreter);
			jit.pass();
			interp.pass();
			PairedFigures f;
			for (auto _ : _state)
			{
				f.jitSeconds += slice([&] { f.jitInstructions += jit.pass(); ++f.jitPasses; });
				f.interpSeconds += slice([&] { f.interpInstructions += interp.pass(); });
				if (withNative)
				{
					f.nativeSeconds += slice([&] { f.nativeSteps += data.run(NativeStepsPerCall); });
				}
			}
			pairedFigures()[_name] = f;
		}

		// What one read of the polled registers costs, in the call compiled code makes (the set's
		// bound read, or read where it binds none): on the poll kernel's set (the tests' recording
		// fake, as the kernel runs use it) and on the chip's own X set (56362: the host interface's
		// status, and its receive register taking a word that a host wrote). The peripheral's cost
		// weighs on both engines alike; a kernel set cheaper than the chip's would show a ratio
		// that firmware polling the chip does not get.
		enum class ReadKind { KernelSet, ChipStatus, ChipData };

		void periphRead(benchmark::State& _state, const ReadKind _kind)
		{
			constexpr TWord status = 0xffffc3, receive = 0xffffc6;	// HSR, HRX
			constexpr int batch = 4096;
			Runner kernelRun(kernel("poll"), Engine::Interpreter);
			Peripherals56362 chip;
			test::InterpreterDsp chipDsp(false, &chip);		// the chip's set attached to a DSP
			IPeripherals* set = _kind == ReadKind::KernelSet ? &kernelRun.periphX() : static_cast<IPeripherals*>(&chip);
			const TWord address = _kind == ReadKind::ChipData ? receive : status;
			const Instruction inst = _kind == ReadKind::ChipData ? Movep_Spp : Jclr_pp;
			const PeriphReadBinding bound = set->bindRead(address, inst);
			benchmark::DoNotOptimize(set);
			double seconds = 0;
			for (auto _ : _state)
			{
				// the host's writes and the log's reset are not part of the reads
				if (_kind == ReadKind::ChipData)
				{
					for (int i = 0; i < batch; ++i)
						chip.getHDI08().rxRing().push_back(pollWord(static_cast<uint32_t>(i)));
				}
				kernelRun.restartPeripherals();
				const auto t0 = std::chrono::steady_clock::now();
				if (bound.isBound())
				{
					for (int i = 0; i < batch; ++i)
						benchmark::DoNotOptimize(bound.read());
				}
				else
				{
					for (int i = 0; i < batch; ++i)
						benchmark::DoNotOptimize(set->read(address, inst));
				}
				const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
				_state.SetIterationTime(s);
				seconds += s;
			}
			const double ns = seconds / static_cast<double>(std::max<uint64_t>(_state.iterations(), 1) * batch) * 1e9;
			auto& costs = readCosts();
			double& best = _kind == ReadKind::KernelSet ? costs.kernelSet : _kind == ReadKind::ChipStatus ? costs.chipStatus : costs.chipData;
			best = best > 0 ? std::min(best, ns) : ns;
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
			benchmark::RegisterBenchmark("Native/fir", runNativeFir)->MinTime(0.2)->Repetitions(3);
			for (const auto& name : kernelNames())
				benchmark::RegisterBenchmark(("Paired/" + name).c_str(), [name](benchmark::State& _s) { paired(_s, name); })->MinTime(1.0);
			for (const auto& name : kernelNames())
				benchmark::RegisterBenchmark(("Compile/" + name).c_str(), [name](benchmark::State& _s) { compileTime(_s, name); })->UseManualTime()->Iterations(20);
			benchmark::RegisterBenchmark("Invalidate/firInnerLoopWord", invalidation)->UseManualTime()->Iterations(2000);
			const std::pair<const char*, ReadKind> reads[] = {{"PeriphRead/pollKernelSet", ReadKind::KernelSet}, {"PeriphRead/chipStatus", ReadKind::ChipStatus}, {"PeriphRead/chipData", ReadKind::ChipData}};
			for (const auto& [name, kind] : reads)
				benchmark::RegisterBenchmark(name, [kind = kind](benchmark::State& _s) { periphRead(_s, kind); })->UseManualTime()->Repetitions(3);
		}
	}
}

int main(int _argc, char** _argv)
{
	// a listing of the compiled blocks asked for (QV_JIT_LISTING) comes out through the log
	if (!dsp56k::AsmJitLogger::requestedByEnvironment())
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
		// the paired run's figures where it ran, else the best repetition of each on its own
		const auto paired = dsp56k::verify::pairedFigures().find(name);
		const bool isPaired = paired != dsp56k::verify::pairedFigures().end() && paired->second.jitSeconds > 0 && paired->second.interpSeconds > 0;
		const auto rate = [](const double _work, const double _seconds) { return _seconds > 0 ? _work / _seconds / 1e6 : 0.0; };
		const double j = isPaired ? rate(static_cast<double>(paired->second.jitInstructions), paired->second.jitSeconds) : dsp56k::verify::jitMips()[name];
		const double i = isPaired ? rate(static_cast<double>(paired->second.interpInstructions), paired->second.interpSeconds) : dsp56k::verify::interpMips()[name];
		std::printf("kernel %s jit_mips %.1f interp_mips %.1f ratio %.2f", name.c_str(), j, i, i > 0 ? j / i : 0.0);
		if (name == "fir")
		{
			// taps per second: the kernel's passes times its taps, not its instructions (the
			// loops' own instructions are part of the compiled kernel's work, not taps)
			const double taps = dsp56k::verify::firTapsPerPass();
			const bool nativePaired = isPaired && paired->second.nativeSeconds > 0;
			const double t = nativePaired ? rate(static_cast<double>(paired->second.jitPasses) * taps, paired->second.jitSeconds)
										  : dsp56k::verify::jitPassesPerSecond()[name] * taps * 1e-6;
			const double n = nativePaired ? rate(static_cast<double>(paired->second.nativeSteps), paired->second.nativeSeconds) : dsp56k::verify::nativeMtaps();
			std::printf(" jit_mtaps %.1f native_mtaps %.1f jit_native %.2f", t, n, n > 0 ? t / n : 0.0);
		}
		// the poll's reads: the kernel's set against the chip's own (status, data)
		const auto& costs = dsp56k::verify::readCosts();
		if (name == "poll" && costs.kernelSet > 0)
			std::printf(" set_read_ns %.2f chip_status_ns %.2f chip_data_ns %.2f", costs.kernelSet, costs.chipStatus, costs.chipData);
		std::printf("\n");
	}
	if (!dsp56k::verify::nativeError().empty())
	{
		std::printf("native fir: %s\n", dsp56k::verify::nativeError().c_str());
		result = 1;
	}
	return result;
}
