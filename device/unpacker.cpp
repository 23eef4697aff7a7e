/*
 * Unpacks one model's firmware and preset data from an installer in two passes of the same chunk
 * reader. The outer pass yields a name table followed by one chunk per name; the chunk whose name
 * fits the model is then read as a container of its own, and its record payloads are joined by ID
 * letter. Reading starts at the current stream position. Failures show as empty results, most of
 * them with a log line, and not as exceptions thrown here.
 */
#include "device/unpacker.h"

#include "base/logging.h"
#include "device/memoryStream.h"

#include <iomanip>

namespace virusLib
{
	namespace
	{
		// A record is 3 header bytes, skipped without being looked at, and 32 bytes of payload.
		constexpr size_t g_recordSize = 35;
		constexpr size_t g_recordHeader = 3;

		bool readBigEndian32(std::istream& _stream, uint32_t& _value)
		{
			uint8_t b[4];
			if (!_stream.read(reinterpret_cast<char*>(b), 4))
				return false;
			// The casts come before the shifts because a uint8_t promotes to int, where 0x80 << 24
			// would not fit. The bytes 00 00 01 2C give 300.
			_value = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
			return true;
		}

		bool readId(std::istream& _stream, std::array<char, 5>& _id)
		{
			// Clearing all five characters keeps the last one zero, so the ID can be used as a C
			// string even after a short read.
			_id = {};
			return static_cast<bool>(_stream.read(_id.data(), 4));
		}

		// Bytes from the current position to the end, without moving the read position.
		uint64_t bytesLeft(std::istream& _stream)
		{
			const auto pos = _stream.tellg();
			// tellg gives -1 on a stream that has failed.
			if (pos < 0)
				return 0;
			_stream.seekg(0, std::ios_base::end);
			const auto end = _stream.tellg();
			_stream.seekg(pos);
			return end > pos ? static_cast<uint64_t>(end - pos) : 0;
		}

		std::string hex6(const size_t _value)
		{
			std::stringstream ss;
			// The width is a minimum: 86 becomes "000056", and larger values keep all their
			// digits.
			ss << std::hex << std::setw(6) << std::setfill('0') << _value;
			return ss.str();
		}

		// The names of the table, each ended by a zero byte, from its second byte on.
		std::vector<std::string> tableNames(const std::vector<uint8_t>& _table)
		{
			std::vector<std::string> names;
			std::string name;
			// Only a zero byte completes a name, so text after the last zero is lost. Two zeros in
			// a row give an empty name, which keeps later names at their positions.
			for (size_t i = 1; i < _table.size(); ++i)
			{
				if (_table[i] == 0)
				{
					names.push_back(name);
					name.clear();
				}
				else
				{
					name += static_cast<char>(_table[i]);
				}
			}
			return names;
		}
	}

	bool isTIFirmware(std::istream& _stream)
	{
		std::array<char, 5> id{};
		_stream.clear();
		_stream.seekg(0, std::ios_base::beg);
		const bool isForm = readId(_stream, id) && std::string(id.data()) == "FORM";
		// A short read leaves the fail bit set, and seekg does nothing until it is cleared.
		_stream.clear();
		_stream.seekg(0, std::ios_base::beg);
		return isForm;
	}

	std::vector<InstallerChunk> getChunks(std::istream& _stream)
	{
		std::vector<InstallerChunk> chunks;

		std::array<char, 5> fileId{};
		uint32_t fileSize = 0;
		if (!readId(_stream, fileId) || !readBigEndian32(_stream, fileSize))
			return chunks;
		LOG("FileID: " << fileId.data());
		LOG("FileSize: " << fileSize);

		while (true)
		{
			InstallerChunk chunk;
			if (!readId(_stream, chunk.id) || !readBigEndian32(_stream, chunk.size))
				break;
			// An empty chunk takes no place in the list, so it does not shift the pairing of names
			// and chunks.
			if (chunk.size == 0)
				continue;

			// the declared size is checked before anything is allocated for it
			if (chunk.size > bytesLeft(_stream))
			{
				LOG("Chunk " << chunk.id.data() << " declares " << chunk.size << " bytes but only " << bytesLeft(_stream) << " are left, chunk dropped");
				// Without a usable size the next header cannot be located, so reading ends here
				// and the chunks read so far are kept.
				break;
			}
			chunk.data.resize(chunk.size);
			if (!_stream.read(reinterpret_cast<char*>(chunk.data.data()), chunk.size))
				break;
			chunks.push_back(std::move(chunk));
		}
		return chunks;
	}

	std::string getInstallerFileName(const DeviceModel _model)
	{
		switch (_model)
		{
		case DeviceModel::Ruro: return "vti_snow.bin";
		case DeviceModel::TI: return "vti.bin";
		case DeviceModel::VI2: return "vti_2.bin";
		default: return {};
		}
	}

	InstallerFirmware getFirmware(std::istream& _stream, const DeviceModel _model)
	{
		const auto chunks = getChunks(_stream);
		if (chunks.empty() || chunks.front().idText() != "TABL")
		{
			LOG("Installer file table not found");
			return {};
		}

		const auto names = tableNames(chunks.front().data);
		const auto wanted = getInstallerFileName(_model);

		const InstallerChunk* selected = nullptr;
		std::string selectedName;
		// Both bounds are needed, as the table may list more names than there are chunks. The
		// search does not stop at a match, so the last equal name wins.
		for (size_t k = 0; k < names.size() && k + 1 < chunks.size(); ++k)
		{
			const auto& chunk = chunks[k + 1];
			LOG("Chunk " << chunk.id.data() << " = " << names[k] << " (size=0x" << hex6(chunk.size) << ")");
			// Models without a file name must not match an empty table entry.
			if (!wanted.empty() && names[k] == wanted)
			{
				selected = &chunk;
				selectedName = names[k];
			}
		}

		if (!selected)
		{
			LOG("Could not find the VTI _file");
			return {};
		}
		LOG("Found VTI: " << selectedName << " in chunk " << selected->id.data() << ", size=0x" << hex6(selected->data.size()));

		imemstream inner(selected->data);
		const auto innerChunks = getChunks(inner);
		if (innerChunks.empty())
			return {};

		InstallerFirmware result;
		// Without 'F' records this stays empty although presets may still be filled, so callers
		// have to test the firmware itself.
		result.firmware = collectChunksByLetter(innerChunks, 'F');
		// Fixed order, whatever the container's. If 'P' data is absent, the 'S' blob moves to
		// index 0.
		for (const char letter : {'P', 'S'})
		{
			auto blob = collectChunksByLetter(innerChunks, letter);
			if (!blob.empty())
				result.presets.push_back(std::move(blob));
		}
		return result;
	}

	std::vector<uint8_t> collectChunksByLetter(const std::vector<InstallerChunk>& _chunks, const char _letter)
	{
		std::vector<uint8_t> result;
		for (const auto& chunk : _chunks)
		{
			if (chunk.id[0] != _letter)
				continue;
			const auto& data = chunk.data;
			// A trailing partial record is ignored: with 72 bytes, records start at 0 and 35, and
			// the two bytes from 70 on are left over.
			for (size_t start = 0; start + 2 < chunk.size && start + g_recordSize <= data.size(); start += g_recordSize)
				result.insert(result.end(), data.begin() + static_cast<ptrdiff_t>(start + g_recordHeader), data.begin() + static_cast<ptrdiff_t>(start + g_recordSize));
		}
		return result;
	}
}
