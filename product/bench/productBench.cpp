// The plug-in's speed against the bare device's, in one run at the synthetic program's full load
// (3000 DSP instructions per frame per DSP, 48 kHz, 512-sample blocks):
//   the bare device through the bridge (synthLib::Plugin), then QuorvelFX.so through our host's
//   render, both over the same length of audio.
// Summary line: plugin rtf X device_rtf Y ratio Z. Targets: ratio >= 0.95, plug-in rtf >= 1.4.
//   productBench [--seconds S] (20 s of audio each, in two rounds)
#include "device/device.h"
#include "device/romLoader.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/logging.h"
#include "base/os.h"
#include "synth/plugin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#ifndef QV_HOST_PROGRAM_PATH
#define QV_HOST_PROGRAM_PATH "quorvelHost"
#endif
#ifndef QV_PLUGIN_PATH
#define QV_PLUGIN_PATH "QuorvelFX.so"
#endif

namespace
{
	constexpr uint32_t g_load = 3000;
	constexpr float g_rate = 48000.0f;
	constexpr uint32_t g_block = 512;

	void dropLog(const std::string&) {}

	virusLib::synthetic::DspProgram loadedProgram(const virusLib::DeviceModel _model)
	{
		virusLib::synthetic::ProgramOptions o;
		o.variant = virusLib::synthetic::programVariant(_model);
		o.loadInstructions = g_load;
		return virusLib::synthetic::makeSyntheticProgram(o);
	}

	bool writeFile(const std::string& _path, const std::vector<uint8_t>& _data)
	{
		std::ofstream out(_path, std::ios::binary);
		out.write(reinterpret_cast<const char*>(_data.data()), static_cast<std::streamsize>(_data.size()));
		return static_cast<bool>(out);
	}

	// The TI installer of the loaded program, and the firmware entry the device boots from it
	std::vector<uint8_t> loadedInstaller()
	{
		for (auto& [name, data] : virusLib::synthetic::buildFileSet(loadedProgram))
		{
			if (name == "virus_ti.bin")
				return data;
		}
		return {};
	}

	double deviceRtf(const std::string& _firmwarePath, const double _seconds)
	{
		auto rom = virusLib::RomLoader::findROM(_firmwarePath, virusLib::DeviceModel::VI2);
		if (!rom.isValid())
			return 0.0;
		synthLib::Plugin plugin(new virusLib::Device(rom, g_rate, g_rate));
		plugin.setHostSamplerate(g_rate, 0.0f);
		plugin.setBlockSize(g_block);

		std::vector<float> in0(g_block), in1(g_block), out0(g_block), out1(g_block);
		for (uint32_t i = 0; i < g_block; ++i)
			in0[i] = in1[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / g_rate);
		synthLib::TAudioInputs inputs{in0.data(), in1.data()};
		synthLib::TAudioOutputs outputs{out0.data(), out1.data()};

		const auto blocks = static_cast<uint64_t>(_seconds * g_rate / g_block);
		const auto start = std::chrono::steady_clock::now();
		for (uint64_t b = 0; b < blocks; ++b)
			plugin.process(inputs, outputs, g_block, 120.0f, 0.0f, true);
		const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
		return static_cast<double>(blocks * g_block) / g_rate / wall.count();
	}

	// Runs the host's render in a private home whose firmware folder holds the installer
	double pluginRtf(const std::string& _home, const double _seconds)
	{
		const std::string out = _home + "/bench.wav";
		const std::string log = _home + "/render.log";
		const pid_t pid = fork();
		if (pid == 0)
		{
			setenv("HOME", _home.c_str(), 1);
			setenv("XDG_CONFIG_HOME", (_home + "/.config").c_str(), 1);
			unsetenv("DISPLAY");
			unsetenv("WAYLAND_DISPLAY");
			// the plug-in's log, read below for a failed device
			setenv(g_logToStderrVariable, "1", 1);
			if (!freopen(log.c_str(), "w", stderr) || chdir(_home.c_str()) != 0)
				_exit(127);
			const std::string seconds = std::to_string(_seconds);
			execl(QV_HOST_PROGRAM_PATH, "quorvelHost", "render", "--plugin", QV_PLUGIN_PATH, "--out", out.c_str(),
				"--signal", "sine", "--seconds", seconds.c_str(), "--rate", "48000", "--block", "512", "--tail", "0", static_cast<char*>(nullptr));
			_exit(127);
		}
		int status = 0;
		if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		{
			std::cerr << "productBench: the render failed, see " << log << "\n";
			return 0.0;
		}
		std::ifstream in(log);
		std::string line, last;
		while (std::getline(in, line))
		{
			if (line.rfind("rtf ", 0) == 0)
				last = line;
			if (line.find("Failed to create device") != std::string::npos)
			{
				std::cerr << "productBench: " << line << "\n";
				return 0.0;
			}
		}
		return last.empty() ? 0.0 : std::atof(last.c_str() + 4);
	}
}

int main(const int _argc, char** _argv)
{
	double seconds = 20.0;
	for (int i = 1; i + 1 < _argc; ++i)
	{
		if (std::strcmp(_argv[i], "--seconds") == 0)
			seconds = std::atof(_argv[i + 1]);
	}

	char pattern[] = "/tmp/quorvelBench.XXXXXX";
	const char* home = mkdtemp(pattern);
	if (!home)
		return 1;
	const std::string roms = std::string(home) + "/Documents/Veltrane/QuorvelFX/roms/";
	synthLib::createDirectory(roms);
	const auto firmware = roms + "virus_ti.bin";
	if (!writeFile(firmware, loadedInstaller()))
	{
		std::cerr << "productBench: cannot write " << firmware << "\n";
		return 1;
	}

	// two rounds, each the device first and then the plug-in, best of each: the machine's other
	// load hits both alike
	double device = 0.0, plugin = 0.0;
	for (int round = 0; round < 2; ++round)
	{
		setLogSink(&dropLog);
		device = std::max(device, deviceRtf(firmware, seconds / 2));
		setLogSink(nullptr);
		plugin = std::max(plugin, pluginRtf(home, seconds / 2));
	}
	const double ratio = device > 0.0 ? plugin / device : 0.0;

	// the render's log stays for a failed run
	std::error_code err;
	if (plugin > 0.0)
		std::filesystem::remove_all(home, err);

	char line[160];
	std::snprintf(line, sizeof(line), "plugin rtf %.2f device_rtf %.2f ratio %.3f", plugin, device, ratio);
	std::cout << line << std::endl;
	return plugin > 0.0 && device > 0.0 ? 0 : 1;
}
