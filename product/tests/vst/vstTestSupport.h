#pragma once

#include "product/host/hostedPlugin.h"
#include "product/host/tests/support/hostTestSupport.h"
#include "product/tests/support/productTestSupport.h"

#include "base/binaryStream.h"
#include "base/chunks.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace virus::vstTest
{
	constexpr int g_blockSize = 512;
	constexpr int g_opcodeCanDo = 51;

	constexpr int32_t fourCC(const char (&_c)[5])
	{
		return (_c[0] << 24) | (_c[1] << 16) | (_c[2] << 8) | _c[3];
	}

	// The synthetic firmware image in the documents firmware folder, which follows HOME (the
	// product's test support made it private)
	void installSyntheticFirmware();

	// QuorvelFX.so as built, or a copy elsewhere; at 48 kHz in blocks of 512, resumed
	std::unique_ptr<hostLib::HostedPlugin> loadQuorvel(const std::string& _path = QV_QUORVEL_PLUGIN_PATH);

	// Blocks of a constant input; the left output of the last one
	std::vector<float> run(hostLib::HostedPlugin& _plugin, int _blocks, float _input = 0.25f, const std::vector<hostLib::MidiEvent>& _events = {});

	using hostLib::test::waitFor;

	// The host state blob: u32 8, "DSP56300", u32 version 2, then the chunk stream with its length
	struct Chunk
	{
		std::string id;
		uint32_t version = 0;
		std::vector<uint8_t> payload;
	};
	std::vector<Chunk> readChunks(const std::vector<uint8_t>& _blob);
	std::vector<uint8_t> writeBlob(const std::vector<Chunk>& _chunks);
	std::vector<std::string> idsOf(const std::vector<Chunk>& _chunks);

	// A fresh folder under the build tree
	std::string scratchFolder(const std::string& _name);
}
