#pragma once

#include "device/deviceModel.h"

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Reading the TI firmware installer: a "FORM" container of big-endian sized chunks whose first
// chunk "TABL" names the chunks after it. A named chunk is itself a container whose inner
// chunks hold firmware ('F') and preset ('P', 'S') data as 35-byte records of 32 payload bytes.
namespace virusLib
{
	struct InstallerChunk
	{
		std::array<char, 5> id{};	// four characters and a terminating zero
		uint32_t size = 0;
		std::vector<uint8_t> data;

		std::string idText() const { return id.data(); }
	};

	struct InstallerFirmware
	{
		std::vector<uint8_t> firmware;
		std::vector<std::vector<uint8_t>> presets;	// at most two: 'P' data, then 'S' data
	};

	// True when the stream begins with "FORM"; the position is left at the start.
	bool isTIFirmware(std::istream& _stream);

	// The chunks from the current position; zero-size chunks are left out, and a chunk declared
	// larger than what is left of the stream is dropped with a log line.
	std::vector<InstallerChunk> getChunks(std::istream& _stream);

	// The firmware image and the preset blobs of one TI-family model; both empty on failure.
	InstallerFirmware getFirmware(std::istream& _stream, DeviceModel _model);

	// Bytes 3..34 of every 35-byte record of every chunk whose ID begins with the letter.
	std::vector<uint8_t> collectChunksByLetter(const std::vector<InstallerChunk>& _chunks, char _letter);

	// The name under which the installer's table lists the firmware of a model; empty for others.
	std::string getInstallerFileName(DeviceModel _model);
}
