/*
 * Does the work of the host tests that touches the system or the plug-in's state: folders,
 * threads, child processes and binary blobs. Paths come from compile-time macros, and threads and
 * processes are handled through Linux's /proc and POSIX pipes. The helpers keep no state between
 * calls, but the folder helper deletes what an earlier call left under the same name.
 */
#include "product/host/tests/support/hostTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace hostLib::test
{
	std::string testPluginPath() { return QV_TEST_PLUGIN_PATH; }
	std::string hostProgramPath() { return QV_HOST_PROGRAM_PATH; }

	std::string scratchFolder(const std::string& _name)
	{
		const auto folder = std::filesystem::path(QV_TEST_SCRATCH_DIR) / _name;
		// Leftovers go first, so a test cannot take a file from an earlier run for its own result.
		// Two tests must not share a name while either still needs its files.
		std::filesystem::remove_all(folder);
		std::filesystem::create_directories(folder);
		return folder.string();
	}

	std::unique_ptr<HostedPlugin> loadTestPlugin(const bool _resume)
	{
		HostedPlugin::Settings settings;
		settings.sampleRate = 48000.0f;
		settings.blockSize = 256;
		std::string error;
		auto plugin = HostedPlugin::load(testPluginPath(), settings, error);
		// This does not end the calling test: after a failed load the caller gets a null pointer
		// and has to check for it.
		EXPECT_TRUE(plugin) << error;
		if (plugin && _resume)
			plugin->resume();
		return plugin;
	}

	std::string threadNames()
	{
		std::string names;
		for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
		{
			// A thread may end between the listing and this open; the read then fails and its name
			// stays empty.
			std::ifstream comm(e.path() / "comm");
			std::string name;
			std::getline(comm, name);
			names += (names.empty() ? "" : ", ") + name;
		}
		return names;
	}

	size_t threadCount()
	{
		size_t n = 0;
		for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
			++n;
		return n;
	}

	bool waitFor(const std::function<bool()>& _condition, const std::chrono::milliseconds _timeout)
	{
		const auto end = std::chrono::steady_clock::now() + _timeout;
		while (std::chrono::steady_clock::now() < end)
		{
			if (_condition())
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		// One last look counts a condition that came true during the final sleep, and tests it
		// once even with a timeout of zero.
		return _condition();
	}

	bool processBlock(HostedPlugin& _plugin, const float _inputValue, const std::vector<MidiEvent>& _events)
	{
		// Matches the block size that loadTestPlugin sets.
		constexpr int frames = 256;
		std::vector<float> in(frames, _inputValue), outL(frames, 0.0f), outR(frames, 0.0f);
		const float* inputs[] = {in.data(), in.data()};
		float* outputs[] = {outL.data(), outR.data()};
		_plugin.process(inputs, outputs, frames, _events);
		for (int i = 0; i < frames; ++i)
		{
			if (!std::isfinite(outL[i]) || !std::isfinite(outR[i]))
				return false;
		}
		return true;
	}

	namespace
	{
		void appendU32(std::vector<uint8_t>& _v, const uint32_t _x)
		{
			// Lowest byte first: 0x0102 becomes 02 01 00 00.
			for (int i = 0; i < 4; ++i)
				_v.push_back(static_cast<uint8_t>(_x >> (8 * i)));
		}
	}

	std::vector<uint8_t> withRegionLink(const std::vector<uint8_t>& _blob, const std::string& _regionId, const uint8_t _sourcePart, const uint8_t _destPart)
	{
		// header: u32 8, "DSP56300", u32 version, u32 length of the chunk stream at offset 16
		constexpr size_t lengthOffset = 16;
		// The header takes 4 + 8 + 4 bytes up to the length field, and 4 more for the field
		// itself.
		EXPECT_GE(_blob.size(), lengthOffset + 4);
		std::vector<uint8_t> payload;
		appendU32(payload, 1);
		appendU32(payload, static_cast<uint32_t>(_regionId.size()));
		payload.insert(payload.end(), _regionId.begin(), _regionId.end());
		payload.push_back(_sourcePart);
		payload.push_back(_destPart);

		// The chunk is its four-letter tag, a 1, the payload size and the payload. With the region
		// id "ab" the payload is 4 + 4 + 2 + 2 = 12 bytes and the blob grows by 24.
		auto blob = _blob;
		for (const char c : std::string("PLNK"))
			blob.push_back(static_cast<uint8_t>(c));
		appendU32(blob, 1);
		appendU32(blob, static_cast<uint32_t>(payload.size()));
		blob.insert(blob.end(), payload.begin(), payload.end());

		// Written last, because it counts everything after the length field, including the chunk
		// just added.
		std::vector<uint8_t> length;
		appendU32(length, static_cast<uint32_t>(blob.size() - lengthOffset - 4));
		std::copy(length.begin(), length.end(), blob.begin() + lengthOffset);
		return blob;
	}

	int runCommand(const std::string& _command, std::string& _output)
	{
		_output.clear();
		FILE* pipe = popen((_command + " 2>&1").c_str(), "r");
		if (!pipe)
			return -1;
		std::array<char, 4096> buffer{};
		size_t n = 0;
		// Reads to the end before closing, so a command that prints a lot is not stopped by a full
		// pipe.
		while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
			_output.append(buffer.data(), n);
		const int status = pclose(pipe);
		// An exit by signal has no exit code and becomes -1, as a failed popen does. A command the
		// shell cannot find gives 127.
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}
}
