// The emulated synthesizer in real time: every model on the synthetic firmware through the plug-in
// bridge in 512-sample blocks at the device's rate, at loads of 0, 1500 and 3000 DSP instructions
// per frame per DSP. Before the timed run, a counting run measures the instructions each DSP
// executes per frame outside the spin of its frame-sync waits (blocks compiled unlinked, so that
// every step starts at its own address and the peripheral hook sees it). Reports that figure beside
// the requested one, the real-time factor, the DSP MIPS per DSP, the share of the audio thread's
// CPU time in the DSP threads', and the bare JIT MIPS of the same MAC loop; fails when an underrun
// was logged or a DSP executed less than 95% of the requested instructions.

#include "device/device.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/dspMultiTI.h"
#include "device/dspSingle.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/logging.h"
#include "dsp/core/dsp.h"
#include "dsp/jit/jit.h"
#include "synth/plugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
	using namespace virusLib;
	using namespace virusLib::synthetic;
	using Clock = std::chrono::steady_clock;

	constexpr uint32_t BlockSize = 512;
	constexpr int Blocks = 240;

	// underruns are counted while a device streams, not while it boots (its interfaces start before
	// the firmware has written its first words)
	std::atomic<bool> g_streaming{false};
	std::atomic<uint64_t> g_underruns{0};
	std::vector<std::string> g_summary;
	std::vector<std::string> g_failures;

	constexpr double MinMeasuredShare = 0.95;
	constexpr int CountWarmupBlocks = 10;
	constexpr int CountBlocks = 40;

	// The program's frame-sync waits: what a DSP spins in while it has nothing to do
	const std::vector<uint32_t>& idleWaits()
	{
		static const std::vector<uint32_t> s_waits = []
		{
			std::vector<uint32_t> w;
			for (const char* name : {"wti", "w362l", "w362r", "w303l", "w303r", "wrul", "wrur"})
				w.push_back(programListing().symbol(name));
			return w;
		}();
		return s_waits;
	}

	// Per DSP, on its own thread: the instructions and cycles of the steps that started at a wait
	struct IdleCount
	{
		dsp56k::DSP* dsp = nullptr;
		dsp56k::TDspHook original = nullptr;
		uint32_t lastPc = 0;
		uint64_t lastInstructions = 0;
		uint64_t lastCycles = 0;
		uint64_t spinInstructions = 0;
		uint64_t spinCycles = 0;
	};
	std::array<IdleCount, 2> g_idle;

	template<size_t I> void countingHook(dsp56k::DSP& _dsp)
	{
		auto& c = g_idle[I];
		const auto& waits = idleWaits();
		if (std::find(waits.begin(), waits.end(), c.lastPc) != waits.end())
		{
			c.spinInstructions += _dsp.regs.instructions - c.lastInstructions;
			c.spinCycles += _dsp.regs.cycles - c.lastCycles;
		}
		c.lastPc = _dsp.regs.pc;
		c.lastInstructions = _dsp.regs.instructions;
		c.lastCycles = _dsp.regs.cycles;
		c.original(_dsp);
	}

	constexpr dsp56k::TDspHook g_countingHooks[] = {&countingHook<0>, &countingHook<1>};

	// A snapshot taken on the DSP thread between two batches
	struct CountSnapshot
	{
		std::atomic<bool> ready{false};
		uint64_t instructions = 0, cycles = 0, spinInstructions = 0, spinCycles = 0, frames = 0;
	};

	void countUnderruns(const std::string& _line)
	{
		std::string lower(_line);
		std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char _c) { return static_cast<char>(std::tolower(_c)); });
		if (g_streaming.load() && lower.find("underrun") != std::string::npos)
		{
			g_underruns.fetch_add(1);
			std::fprintf(stderr, "%s\n", _line.c_str());
		}
	}

	double threadCpuSeconds()
	{
		timespec ts{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
		return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
	}

	// CPU seconds of the threads named "DSP..." so far, from the scheduler's per-thread figures
	double dspThreadsCpuSeconds()
	{
		double total = 0;
		DIR* dir = opendir("/proc/self/task");
		if (!dir)
			return 0;
		while (const dirent* e = readdir(dir))
		{
			if (e->d_name[0] == '.')
				continue;
			const std::string task = std::string("/proc/self/task/") + e->d_name;
			std::ifstream comm(task + "/comm");
			std::string name;
			std::getline(comm, name);
			if (name.rfind("DSP", 0) != 0)
				continue;
			std::ifstream sched(task + "/schedstat");
			uint64_t ns = 0;
			sched >> ns;
			total += static_cast<double>(ns) * 1e-9;
		}
		closedir(dir);
		return total;
	}

	ROMFile romOf(const DeviceModel _model, const uint32_t _load)
	{
		ProgramOptions o;
		o.loadInstructions = _load;
		return virusLib::test::syntheticRom(_model, &o);
	}

	std::unique_ptr<DspSingle> createDsp(const DeviceModel _model)
	{
		switch (_model)
		{
		case DeviceModel::Ruro: return std::make_unique<DspSingleSnow>();
		case DeviceModel::TI:
		case DeviceModel::VI2: return std::make_unique<DspMultiTI>();
		case DeviceModel::A: return std::make_unique<DspSingle>(0x40000, false, nullptr, true);
		default: return std::make_unique<DspSingle>(0x40000, false, nullptr, false);
		}
	}

	// Instructions a run executed and the seconds it took
	struct Executed
	{
		double instructions = 0;
		double seconds = 0;

		Executed operator+(const Executed& _o) const { return {instructions + _o.instructions, seconds + _o.seconds}; }
		double mips() const { return seconds > 0 ? instructions / seconds * 1e-6 : 0; }
	};

	// What the DSP really ran: its instruction counter less the idle steps and skipped polling
	// passes it holds too (the firmware's time, not work)
	uint64_t executedInstructions(const dsp56k::DSP& _dsp)
	{
		return _dsp.regs.instructions - _dsp.getIdleInstructions();
	}

	// The program's load loop (do x1 / mac x0,y0,b) alone, compiled with the model's JIT settings
	// and run without peripherals' work for about _seconds
	Executed bareJit(const DeviceModel _model, const double _seconds)
	{
		const auto& l = programListing();
		const auto lend = l.symbol("lend");
		auto wordAt = [&](const uint32_t _a)
		{
			for (const auto& p : l.pieces)
			{
				if (p.area == 'P' && _a >= p.address && _a < p.address + p.words.size())
					return p.words[_a - p.address];
			}
			return 0u;
		};
		const uint32_t doWord = wordAt(lend - 3), doEnd = wordAt(lend - 2), mac = wordAt(lend - 1);

		const auto rom = romOf(_model, 0);
		auto dsp = createDsp(_model);
		dsp->applyModelConfig(rom, isTIFamily(_model) ? 48000.0f : 46875.0f);
		auto& d = dsp->getDSP();
		// at the program's own addresses, followed by a jump back
		const uint32_t start = lend - 3;
		d.memWriteP(start, doWord);
		d.memWriteP(start + 1, doEnd);
		d.memWriteP(start + 2, mac);
		d.memWriteP(lend, 0x0C0000 | start);	// jmp start
		d.x1(3000);
		d.regs.pc = start;

		const auto i0 = executedInstructions(d);
		const auto t0 = Clock::now();
		double seconds = 0;
		while (seconds < _seconds)
		{
			for (int i = 0; i < 100000; ++i)
				d.exec();
			seconds = std::chrono::duration<double>(Clock::now() - t0).count();
		}
		return {static_cast<double>(executedInstructions(d) - i0), seconds};
	}

	// Runs the task on the DSP's thread between two batches outside any DO loop: compiled code is
	// dropped there, and a loop whose DO was compiled before would lose its end
	void postAtRest(DspSingle& _dsp, std::function<void()> _task)
	{
		_dsp.post([&_dsp, task = std::move(_task)]() mutable
		{
			const bool inLoop = (_dsp.getDSP().regs.sr & (1u << 15)) != 0;
			if (inLoop)
				postAtRest(_dsp, std::move(task));
			else
				task();
		});
	}

	// Counting on (unlinked blocks, the counting hook) or off again, posted to the DSP's thread
	void setCounting(DspSingle& _dsp, const size_t _index, const bool _on)
	{
		postAtRest(_dsp, [&_dsp, _index, _on]
		{
			auto& d = _dsp.getDSP();
			auto& c = g_idle[_index];
			auto config = _dsp.getJit().getConfig();
			config.linkBlocks = !_on;
			_dsp.getJit().setConfig(config);
			_dsp.getJit().reset();
			if (_on)
			{
				c.dsp = &d;
				c.spinInstructions = c.spinCycles = 0;
				c.original = d.getPeripheralHook();
				c.lastPc = d.regs.pc;
				c.lastInstructions = d.regs.instructions;
				c.lastCycles = d.regs.cycles;
				d.setPeripheralHook(g_countingHooks[_index]);
			}
			else
			{
				d.setPeripheralHook(c.original);
			}
		});
	}

	void postSnapshot(DspSingle& _dsp, const size_t _index, CountSnapshot& _snap)
	{
		const uint32_t framesAddress = programListing().symbol("frames");
		_dsp.post([&_dsp, _index, &_snap, framesAddress]
		{
			const auto& d = _dsp.getDSP();
			const auto& c = g_idle[_index];
			_snap.instructions = d.regs.instructions;
			_snap.cycles = d.regs.cycles;
			_snap.spinInstructions = c.spinInstructions;
			_snap.spinCycles = c.spinCycles;
			_snap.frames = d.memRead(dsp56k::MemArea_X, framesAddress);
			_snap.ready.store(true, std::memory_order_release);
		});
	}

	struct Counted
	{
		double instructions = 0;	// per frame, outside the waits' spin
		double cycles = 0;
		double frameCycles = 0;		// the whole frame, waits included
	};

	// The counting run: per DSP, the instructions and cycles per frame outside the waits
	template<typename Process> std::vector<Counted> countPerFrame(const std::vector<DspSingle*>& _dsps, const Process& _process)
	{
		for (size_t i = 0; i < _dsps.size(); ++i)
			setCounting(*_dsps[i], i, true);
		for (int b = 0; b < CountWarmupBlocks; ++b)
			_process();

		std::vector<std::unique_ptr<CountSnapshot>> first, last;
		for (size_t i = 0; i < _dsps.size(); ++i)
		{
			first.push_back(std::make_unique<CountSnapshot>());
			postSnapshot(*_dsps[i], i, *first.back());
		}
		for (int b = 0; b < CountBlocks; ++b)
			_process();
		for (size_t i = 0; i < _dsps.size(); ++i)
		{
			last.push_back(std::make_unique<CountSnapshot>());
			postSnapshot(*_dsps[i], i, *last.back());
		}
		// the tasks run between two batches; the DSPs may wait for audio until then
		const auto deadline = Clock::now() + std::chrono::seconds(120);
		auto allReady = [&] { return std::all_of(last.begin(), last.end(), [](const auto& _s) { return _s->ready.load(std::memory_order_acquire); }); };
		while (!allReady() && Clock::now() < deadline)
			_process();

		std::vector<Counted> counted;
		for (size_t i = 0; i < _dsps.size(); ++i)
		{
			const auto& a = *first[i];
			const auto& b = *last[i];
			Counted c;
			// the frame counter is 24 bits wide
			const auto frames = static_cast<double>((b.frames - a.frames) & 0xffffff);
			if (a.ready && b.ready && frames > 0)
			{
				c.instructions = static_cast<double>((b.instructions - a.instructions) - (b.spinInstructions - a.spinInstructions)) / frames;
				c.cycles = static_cast<double>((b.cycles - a.cycles) - (b.spinCycles - a.spinCycles)) / frames;
				c.frameCycles = static_cast<double>(b.cycles - a.cycles) / frames;
			}
			counted.push_back(c);
		}
		for (size_t i = 0; i < _dsps.size(); ++i)
			setCounting(*_dsps[i], i, false);
		return counted;
	}

	void BM_Device(benchmark::State& _state, const DeviceModel _model)
	{
		const auto load = static_cast<uint32_t>(_state.range(0));
		const float rate = isTIFamily(_model) ? 48000.0f : 46875.0f;
		// the reference runs in two halves, before and after the streaming run, so that a change in
		// what else the machine does in between weighs on both figures alike
		const Executed jitRefBefore = bareJit(_model, 0.25);

		auto* device = new Device(romOf(_model, load), rate, rate);
		synthLib::Plugin plugin(device);
		plugin.setHostSamplerate(rate, rate);
		plugin.setBlockSize(BlockSize);

		std::vector<float> in(BlockSize), scratch(BlockSize * 12);
		for (uint32_t i = 0; i < BlockSize; ++i)
			in[i] = 0.25f * static_cast<float>((i * 37) % 200) / 200.0f;
		synthLib::TAudioOutputs outs{};
		for (size_t c = 0; c < 12; ++c)
			outs[c] = scratch.data() + c * BlockSize;
		const synthLib::TAudioInputs ins{in.data(), in.data(), nullptr, nullptr};
		std::vector<synthLib::SMidiEvent> midiOut;

		std::vector<DspSingle*> units{&device->getDsp()};
		if (device->getDsp2())
			units.push_back(device->getDsp2());
		std::vector<dsp56k::DSP*> dsps;
		for (auto* u : units)
			dsps.push_back(&u->getDSP());

		auto processBlock = [&]
		{
			plugin.process(ins, outs, BlockSize, 0, 0, false);
			plugin.getMidiOut(midiOut);
		};
		for (int i = 0; i < 20; ++i)
			processBlock();

		const auto counted = countPerFrame(units, processBlock);
		double measured = counted.front().instructions, measuredCycles = counted.front().cycles, frameCycles = counted.front().frameCycles;
		for (const auto& c : counted)
		{
			measured = std::min(measured, c.instructions);
			measuredCycles = std::max(measuredCycles, c.cycles);
			frameCycles = std::min(frameCycles, c.frameCycles);
		}

		for (int i = 0; i < 20; ++i)
			processBlock();
		flushLogHandOff();
		const auto underruns0 = g_underruns.load();
		g_streaming = true;

		uint64_t instr0 = 0, counter0 = 0;
		for (auto* d : dsps)
		{
			instr0 += executedInstructions(*d);
			counter0 += d->regs.instructions;
		}
		const double audio0 = threadCpuSeconds();
		const double dsp0 = dspThreadsCpuSeconds();
		const auto t0 = Clock::now();

		for (auto _ : _state)
		{
			plugin.process(ins, outs, BlockSize, 0, 0, false);
			plugin.getMidiOut(midiOut);
			benchmark::DoNotOptimize(scratch.data());
		}

		const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
		flushLogHandOff();
		g_streaming = false;
		if (g_underruns.load() != underruns0)
			_state.SkipWithError("underruns logged while streaming");
		const double audioCpu = threadCpuSeconds() - audio0;
		const double dspCpu = dspThreadsCpuSeconds() - dsp0;
		uint64_t instr1 = 0, counter1 = 0;
		for (auto* d : dsps)
		{
			instr1 += executedInstructions(*d);
			counter1 += d->regs.instructions;
		}

		const double jitRef = (jitRefBefore + bareJit(_model, 0.25)).mips();

		const double seconds = static_cast<double>(_state.iterations()) * BlockSize / rate;
		const double rtf = seconds / wall;
		const double mipsPerDsp = static_cast<double>(instr1 - instr0) / wall * 1e-6 / static_cast<double>(dsps.size());
		const double share = dspCpu > 0 ? audioCpu / dspCpu : 0;

		_state.counters["rtf"] = rtf;
		_state.counters["dsp_mips"] = mipsPerDsp;
		_state.counters["bridge_share"] = share;
		_state.counters["jit_ref_mips"] = jitRef;
		_state.counters["instr_per_frame"] = measured;
		_state.counters["cycles_per_frame"] = measuredCycles;

		char line[256];
		std::snprintf(line, sizeof(line), "device %s dsps %zu instr_per_frame %.0f requested %u dsp_mips %.1f rtf %.2f bridge_share %.3f jit_ref_mips %.1f",
			getModelName(_model).c_str(), dsps.size(), measured, load, mipsPerDsp, rtf, share, jitRef);
		g_summary.emplace_back(line);
		std::snprintf(line, sizeof(line), "device %s requested %u: a DSP executed %.0f instructions per frame, less than %.0f%%",
			getModelName(_model).c_str(), load, measured, MinMeasuredShare * 100);
		if (measured < MinMeasuredShare * load)
		{
			g_failures.emplace_back(line);
			_state.SkipWithError("a DSP executed less than the requested instructions");
		}
		std::snprintf(line, sizeof(line), "device %s requested %u: busy cycles per frame %.0f of %.0f", getModelName(_model).c_str(), load,
			measuredCycles, frameCycles);
		std::fprintf(stderr, "%s\n", line);

		// dsp_mips counts what ran; the counter (the firmware's time) holds the idle steps and
		// skipped polling passes too. Per second of the DSP threads' own CPU time, the time they
		// waited for each other or for audio does not weigh on the figure.
		const double framesRun = seconds * rate * static_cast<double>(dsps.size());
		std::fprintf(stderr, "device %s requested %u: instructions per frame %.0f by the DSP's counter, %.0f of them run: dsp_mips %.1f, by the counter %.1f, per second of DSP thread time %.1f\n",
			getModelName(_model).c_str(), load, static_cast<double>(counter1 - counter0) / framesRun, static_cast<double>(instr1 - instr0) / framesRun,
			mipsPerDsp, static_cast<double>(counter1 - counter0) / wall * 1e-6 / static_cast<double>(dsps.size()),
			dspCpu > 0 ? static_cast<double>(instr1 - instr0) / dspCpu * 1e-6 : 0.0);
	}
}

BENCHMARK_CAPTURE(BM_Device, A, DeviceModel::A)->Arg(0)->Arg(1500)->Arg(3000)->Iterations(Blocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Device, B, DeviceModel::B)->Arg(0)->Arg(1500)->Arg(3000)->Iterations(Blocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Device, C, DeviceModel::C)->Arg(0)->Arg(1500)->Arg(3000)->Iterations(Blocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Device, Ruro, DeviceModel::Ruro)->Arg(0)->Arg(1500)->Arg(3000)->Iterations(Blocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Device, TI, DeviceModel::TI)->Arg(0)->Arg(1500)->Arg(3000)->Iterations(Blocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Device, VI2, DeviceModel::VI2)->Arg(0)->Arg(1500)->Arg(3000)->Iterations(Blocks)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int _argc, char** _argv)
{
	setLogSink(&countUnderruns);
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	for (const auto& line : g_summary)
		std::printf("%s\n", line.c_str());
	for (const auto& line : g_failures)
		std::printf("FAILED: %s\n", line.c_str());
	const auto underruns = g_underruns.load();
	if (underruns)
	{
		std::printf("FAILED: %llu underrun lines logged\n", static_cast<unsigned long long>(underruns));
		return 1;
	}
	return g_failures.empty() ? 0 : 1;
}
