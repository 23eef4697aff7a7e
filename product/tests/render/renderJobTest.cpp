// The main job's render step (scripts/render.sh) on the synthetic firmware set, as CI runs it: the
// WAV it writes and how it fails without firmware.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace
{
	constexpr int g_rate = 48000;
	constexpr int g_inputFrames = 2 * g_rate;	// the job's defaults: 2 s of input, 1 s of tail
	constexpr int g_tailFrames = g_rate;
	// the note-ons of product/render/notes.mid: 0.25 s and every half second
	constexpr std::array<int, 4> g_noteOns{12000, 36000, 60000, 84000};

	struct Wav
	{
		std::string riff, wave;
		uint16_t format = 0, channels = 0, bits = 0;
		uint32_t rate = 0;
		std::vector<float> left, right;
	};

	uint32_t u32(const std::vector<char>& _d, const size_t _at) { uint32_t v; std::memcpy(&v, _d.data() + _at, 4); return v; }
	uint16_t u16(const std::vector<char>& _d, const size_t _at) { uint16_t v; std::memcpy(&v, _d.data() + _at, 2); return v; }

	bool readWav(const std::string& _path, Wav& _wav)
	{
		std::ifstream in(_path, std::ios::binary);
		const std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		if (d.size() < 12)
			return false;
		_wav.riff.assign(d.data(), 4);
		_wav.wave.assign(d.data() + 8, 4);
		for (size_t pos = 12; pos + 8 <= d.size();)
		{
			const std::string id(d.data() + pos, 4);
			const auto size = u32(d, pos + 4);
			if (pos + 8 + size > d.size())
				return false;
			if (id == "fmt ")
			{
				_wav.format = u16(d, pos + 8);
				_wav.channels = u16(d, pos + 10);
				_wav.rate = u32(d, pos + 12);
				_wav.bits = u16(d, pos + 22);
			}
			else if (id == "data" && _wav.channels == 2 && _wav.bits == 32)
			{
				const size_t frames = size / 8;
				for (size_t f = 0; f < frames; ++f)
				{
					float lr[2];
					std::memcpy(lr, d.data() + pos + 8 + f * 8, 8);
					_wav.left.push_back(lr[0]);
					_wav.right.push_back(lr[1]);
				}
			}
			pos += 8 + size + (size & 1);
		}
		return true;
	}

	// scripts/render.sh with the arguments; its exit status, its output in _log
	int renderJob(const std::string& _args, std::string& _log)
	{
		const std::string command = "QV_BUILD_DIR='" QV_BUILD_DIR "' bash '" QV_SOURCE_DIR "/scripts/render.sh' " + _args + " 2>&1";
		FILE* pipe = popen(command.c_str(), "r");
		if (!pipe)
			return -1;
		char buf[4096];
		while (const auto n = std::fread(buf, 1, sizeof(buf), pipe))
			_log.append(buf, n);
		const int status = pclose(pipe);
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	std::string scratch(const std::string& _name)
	{
		const auto dir = std::filesystem::path(QV_SCRATCH_DIR) / _name;
		std::filesystem::remove_all(dir);
		std::filesystem::create_directories(dir);
		return dir.string();
	}

	float input(const int _frame) { return _frame >= 0 && _frame < g_inputFrames ? 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * _frame / g_rate)) : 0.0f; }

	TEST(RenderJob, SineAndNotesThroughThePlugin)
	{
		const auto dir = scratch("sine");
		std::string log;
		ASSERT_EQ(renderJob("--wav '" + dir + "/render.wav'", log), 0) << log;
		// the real-time factor is the last line
		const auto lastLine = log.substr(log.rfind('\n', log.size() - 2) + 1);
		EXPECT_EQ(lastLine.rfind("rtf ", 0), 0u) << lastLine;

		Wav wav;
		ASSERT_TRUE(readWav(dir + "/render.wav", wav));
		EXPECT_EQ(wav.riff, "RIFF");
		EXPECT_EQ(wav.wave, "WAVE");
		EXPECT_EQ(wav.channels, 2);
		EXPECT_EQ(wav.rate, static_cast<uint32_t>(g_rate));
		ASSERT_EQ(wav.left.size(), static_cast<size_t>(g_inputFrames + g_tailFrames));

		// Not the input: the left output is the input times the program's factor (pair 0 of DSP A
		// at the preset's gain plus DSP B's share of a 1/8), wherever the device put it. Windows
		// between the notes, each fitted on its own, so that one glitch cannot fail the test.
		int fitting = 0;
		for (const int from : {2000, 26000, 50000, 74000})
		{
			double bestError = 1e9, bestFactor = 0.0;
			for (int lag = -2048; lag <= 2048; ++lag)
			{
				double num = 0.0, den = 0.0;
				for (int f = from; f < from + 4000; ++f)
				{
					num += wav.left[f] * input(f - lag);
					den += input(f - lag) * input(f - lag);
				}
				const double a = num / den;
				double err = 0.0;
				for (int f = from; f < from + 4000; ++f)
					err += std::pow(wav.left[f] - a * input(f - lag), 2.0);
				if (err < bestError)
				{
					bestError = err;
					bestFactor = a;
				}
			}
			const bool fits = bestError < 0.002 && std::abs(bestFactor) > 0.2;
			EXPECT_GT(std::abs(std::abs(bestFactor) - 1.0), 0.05) << "the output is the input at " << from;
			fitting += fits ? 1 : 0;
		}
		EXPECT_GE(fitting, 3);
	}

	// With a silent input the notes are all there is: one impulse on pair 0 per note-on. MIDI
	// reaches the output sooner than audio by the device's input latency (384 samples), and the
	// render aligns the output by the audio latency.
	TEST(RenderJob, OneImpulsePerNoteOnAtThePredictedSample)
	{
		const auto dir = scratch("silence");
		std::string log;
		ASSERT_EQ(renderJob("--signal silence --wav '" + dir + "/render.wav'", log), 0) << log;
		Wav wav;
		ASSERT_TRUE(readWav(dir + "/render.wav", wav));
		ASSERT_EQ(wav.right.size(), static_cast<size_t>(g_inputFrames + g_tailFrames));

		std::vector<int> impulses;
		for (int f = 0; f < static_cast<int>(wav.right.size()); ++f)
		{
			if (std::abs(wav.right[f]) > 0.1f || std::abs(wav.left[f]) > 0.1f)
				impulses.push_back(f);
		}
		ASSERT_EQ(impulses.size(), g_noteOns.size()) << log;
		for (size_t i = 0; i < impulses.size(); ++i)
		{
			EXPECT_NEAR(impulses[i], g_noteOns[i] - 384, 64) << "note " << i;
			EXPECT_FLOAT_EQ(wav.right[impulses[i]], 0.5f);
		}
	}

	TEST(RenderJob, MissingFirmwareFailsAndWritesNoWav)
	{
		const auto dir = scratch("missing");
		std::ofstream(dir + "/render.wav") << "old";
		std::string log;
		EXPECT_NE(renderJob("--firmware '" + dir + "/missing.bin' --wav '" + dir + "/render.wav'", log), 0);
		EXPECT_NE(log.find("no usable firmware"), std::string::npos) << log;
		EXPECT_NE(log.find("/Documents/Veltrane/QuorvelFX/roms/"), std::string::npos) << log;
		EXPECT_FALSE(std::filesystem::exists(dir + "/render.wav"));
	}

	// A file that is no firmware reaches the plug-in, which then passes audio through: the job
	// must not take that for a render
	TEST(RenderJob, UnusableFirmwareFailsAndWritesNoWav)
	{
		const auto dir = scratch("unusable");
		{
			std::ofstream junk(dir + "/junk.bin", std::ios::binary);
			const std::vector<char> bytes(0x700000, 0x5a);
			junk.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
		}
		std::string log;
		EXPECT_NE(renderJob("--firmware '" + dir + "/junk.bin' --wav '" + dir + "/render.wav'", log), 0);
		EXPECT_NE(log.find("no usable firmware"), std::string::npos) << log;
		EXPECT_NE(log.find("A Virus TI firmware (.bin) is required, but was not found."), std::string::npos) << log;
		EXPECT_FALSE(std::filesystem::exists(dir + "/render.wav"));
	}
}
