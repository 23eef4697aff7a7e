/*
 * Helpers for tests that drive a hosted plug-in and inspect its saved state. Firmware has its own
 * install step, separate from loading; a loaded plug-in is then fed blocks of constant input.
 * State blobs can be split into chunks, altered and reassembled, since the reader and writer use
 * the same field order.
 */
#include "product/tests/vst/vstTestSupport.h"

#include "base/os.h"
#include "product/tests/support/syntheticFirmwareInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace virus::vstTest
{
	void installSyntheticFirmware()
	{
		virus::test::installSyntheticFirmware(synthLib::getDocumentsFolder() + "Veltrane/QuorvelFX/roms/");
	}

	std::unique_ptr<hostLib::HostedPlugin> loadQuorvel(const std::string& _path)
	{
		hostLib::HostedPlugin::Settings settings;
		settings.sampleRate = 48000.0f;
		settings.blockSize = g_blockSize;
		std::string error;
		auto plugin = hostLib::HostedPlugin::load(_path, settings, error);
		// A failed load is recorded without ending the test, so the caller can receive null.
		EXPECT_TRUE(plugin) << error;
		if (plugin)
			plugin->resume();
		return plugin;
	}

	std::vector<float> run(hostLib::HostedPlugin& _plugin, const int _blocks, const float _input, const std::vector<hostLib::MidiEvent>& _events)
	{
		std::vector<float> in(g_blockSize, _input), outL(g_blockSize), outR(g_blockSize);
		const float* inputs[2] = {in.data(), in.data()};
		float* outputs[2] = {outL.data(), outR.data()};
		// The events go in with the first block only. Each block overwrites the output buffers,
		// and zero blocks return 512 zeros.
		for (int b = 0; b < _blocks; ++b)
			_plugin.process(inputs, outputs, g_blockSize, b == 0 ? _events : std::vector<hostLib::MidiEvent>{});
		return outL;
	}

	std::vector<Chunk> readChunks(const std::vector<uint8_t>& _blob)
	{
		std::vector<Chunk> chunks;
		baseLib::BinaryStream s(_blob);
		try
		{
			// Another signature or version gives an empty list without a test failure, unlike
			// truncation.
			if (s.read<std::string>() != "DSP56300" || s.read<uint32_t>() != 2)
				return {};
			std::vector<uint8_t> custom;
			s.read(custom);
			baseLib::BinaryStream c(custom);
			while (!c.eof())
			{
				Chunk chunk;
				chunk.id.resize(4);
				for (auto& ch : chunk.id)
					ch = static_cast<char>(c.read<uint8_t>());
				chunk.version = c.read<uint32_t>();
				const auto length = c.read<uint32_t>();
				chunk.payload.resize(length);
				for (auto& b : chunk.payload)
					b = c.read<uint8_t>();
				// Appended only once complete, so truncation keeps the earlier chunks and drops
				// the partial one.
				chunks.push_back(std::move(chunk));
			}
		}
		catch (const std::range_error&)
		{
			ADD_FAILURE() << "truncated state";
		}
		return chunks;
	}

	std::vector<uint8_t> writeBlob(const std::vector<Chunk>& _chunks)
	{
		baseLib::BinaryStream custom;
		for (const auto& chunk : _chunks)
		{
			// The id is written without a length, so it must be exactly four characters for
			// readChunks to stay aligned. A 3-byte payload then makes a 15-byte chunk: 4 + 4 + 4 +
			// 3.
			for (const char ch : chunk.id)
				custom.write(static_cast<uint8_t>(ch));
			custom.write(chunk.version);
			custom.write(static_cast<uint32_t>(chunk.payload.size()));
			for (const auto b : chunk.payload)
				custom.write(b);
		}
		std::vector<uint8_t> customBytes;
		custom.toVector(customBytes);

		baseLib::BinaryStream s;
		s.write(std::string("DSP56300"));
		s.write(static_cast<uint32_t>(2));
		s.write(customBytes);
		std::vector<uint8_t> blob;
		s.toVector(blob);
		return blob;
	}

	std::vector<std::string> idsOf(const std::vector<Chunk>& _chunks)
	{
		std::vector<std::string> ids;
		for (const auto& c : _chunks)
			ids.push_back(c.id);
		return ids;
	}

	std::string scratchFolder(const std::string& _name)
	{
		const auto dir = std::filesystem::path(QV_SCRATCH_DIR) / _name;
		// Reusing a name deletes what an earlier call's folder held.
		std::filesystem::remove_all(dir);
		std::filesystem::create_directories(dir);
		return dir.string();
	}
}
