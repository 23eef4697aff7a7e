// The emulated synthesizer in real time: every model on the synthetic firmware through the plug-in
// bridge in 512-sample blocks at the device's rate, at loads of 0, 1500 and 3000 DSP instructions
// per frame per DSP. Reports the real-time factor, the DSP MIPS per DSP, the share of the audio
// thread's CPU time in the DSP threads', and the bare JIT MIPS of the same MAC loop; fails when an
// underrun was logged.

#include "device/device.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/dspMultiTI.h"
#include "device/dspSingle.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/logging.h"
#include "dsp/core/dsp.h"
#include "synth/plugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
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

	// The program's load loop (do x1 / mac x0,y0,b) alone, compiled with the model's JIT settings
	// and run without peripherals' work for about half a second: MIPS
	double bareJitMips(const DeviceModel _model)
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

		const auto i0 = d.regs.instructions;
		const auto t0 = Clock::now();
		double seconds = 0;
		while (seconds < 0.5)
		{
			for (int i = 0; i < 100000; ++i)
				d.exec();
			seconds = std::chrono::duration<double>(Clock::now() - t0).count();
		}
		return static_cast<double>(d.regs.instructions - i0) / seconds * 1e-6;
	}

	void BM_Device(benchmark::State& _state, const DeviceModel _model)
	{
		const auto load = static_cast<uint32_t>(_state.range(0));
		const float rate = isTIFamily(_model) ? 48000.0f : 46875.0f;
		const double jitRef = bareJitMips(_model);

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

		std::vector<dsp56k::DSP*> dsps{&device->getDsp().getDSP()};
		if (device->getDsp2())
			dsps.push_back(&device->getDsp2()->getDSP());

		for (int i = 0; i < 20; ++i)
		{
			plugin.process(ins, outs, BlockSize, 0, 0, false);
			plugin.getMidiOut(midiOut);
		}
		flushLogHandOff();
		const auto underruns0 = g_underruns.load();
		g_streaming = true;

		uint64_t instr0 = 0;
		for (auto* d : dsps)
			instr0 += d->regs.instructions;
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
		uint64_t instr1 = 0;
		for (auto* d : dsps)
			instr1 += d->regs.instructions;

		const double seconds = static_cast<double>(_state.iterations()) * BlockSize / rate;
		const double rtf = seconds / wall;
		const double mipsPerDsp = static_cast<double>(instr1 - instr0) / wall * 1e-6 / static_cast<double>(dsps.size());
		const double share = dspCpu > 0 ? audioCpu / dspCpu : 0;

		_state.counters["rtf"] = rtf;
		_state.counters["dsp_mips"] = mipsPerDsp;
		_state.counters["bridge_share"] = share;
		_state.counters["jit_ref_mips"] = jitRef;

		char line[256];
		std::snprintf(line, sizeof(line), "device %s dsps %zu instr_per_frame %u dsp_mips %.1f rtf %.2f bridge_share %.3f jit_ref_mips %.1f",
			getModelName(_model).c_str(), dsps.size(), load, mipsPerDsp, rtf, share, jitRef);
		g_summary.emplace_back(line);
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
	const auto underruns = g_underruns.load();
	if (underruns)
	{
		std::printf("FAILED: %llu underrun lines logged\n", static_cast<unsigned long long>(underruns));
		return 1;
	}
	return 0;
}
