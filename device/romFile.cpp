/*
 * Turns the bytes of a firmware file into the boot program, command stream and preset records that
 * the accessors hand out. The constructor drives it: an installer is first unpacked, then the
 * image is cut into chunks of 24-bit words, which supply the boot program and then the commands.
 * For the TI family the presets follow in a fixed order, as later steps append to or replace what
 * earlier ones stored; other models read them from the image on request. A failure to load presets
 * does not invalidate the file.
 */
#include "device/romFile.h"

#include "base/logging.h"
#include "base/os.h"
#include "device/memoryStream.h"
#include "device/unpacker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace virusLib
{
	namespace
	{
		constexpr uint32_t g_chunkStride = 0x8000;
		constexpr uint32_t g_chunkHeaderSize = 3;
		constexpr uint32_t g_multiOffset = 0x48000;
		constexpr uint32_t g_abcSingleBase = 1280;	// in records of 256 bytes: offset 0x50000

		constexpr char g_demoMarker[] = "demoDrums Mixed                 ";
		constexpr size_t g_demoMarkerSize = sizeof(g_demoMarker) - 1;
		static_assert(g_demoMarkerSize == 32);

		constexpr char g_initMultiName[] = "Init Multi";
		constexpr size_t g_initMultiNameOffset = 4;
		constexpr size_t g_initMultiCheckBegin = 139;
		constexpr size_t g_initMultiCheckEnd = 155;

		struct ChunkLayout
		{
			uint32_t imageSize;
			// Index of the first chunk; the count is one more, as the indices run down to 0.
			uint8_t lastIndex;
			uint32_t firstOffset;
		};

		// An image of 0x80000 bytes starts its chunks in the lower half, at 0x18000 to 0x38000,
		// which is why a 0x40000 image can share its layout.
		constexpr ChunkLayout g_chunkLayouts[] = {
			{0x100000, 14, 0x70000},
			{0x80000, 4, 0x18000},
			{0x40000, 4, 0x18000},
		};

		struct PresetFileLayout
		{
			size_t fileSize;
			uint32_t singles;
			uint32_t singlesVI2;
			uint32_t multis;
			uint32_t multiOffset;
		};

		// A 0x68000 file has room for 64 multis behind offset 0x60000; those are what it gives.
		constexpr PresetFileLayout g_presetFileLayouts[] = {
			{0x1B0000, 2432, 2688, 0, 0},
			{0x40000, 512, 512, 0, 0},
			{0x68000, 512, 512, 64, 0x60000},
		};

		uint32_t readWord(const uint8_t* _p)
		{
			return static_cast<uint32_t>(_p[0]) << 16 | static_cast<uint32_t>(_p[1]) << 8 | _p[2];
		}

		bool readRecord(std::istream& _file, ROMFile::TPreset& _preset)
		{
			_preset.fill(0);
			return static_cast<bool>(_file.read(reinterpret_cast<char*>(_preset.data()), static_cast<std::streamsize>(_preset.size())));
		}
	}

	ROMFile::ROMFile(std::vector<uint8_t> _romData, std::string _romFileName, const DeviceModel _model)
		: m_model(_model), m_romFileName(std::move(_romFileName)), m_romFileData(std::move(_romData))
	{
		if (initialize())
			return;
		// Without its bytes the object reports no filename and, with size 0, counts as invalid;
		// m_error stays to tell why.
		m_romFileData.clear();
		m_bootRom.size = 0;
	}

	bool ROMFile::initialize()
	{
		imemstream romStream(m_romFileData);

		InstallerFirmware installer;
		const bool isInstaller = isTIFirmware(romStream);
		if (isInstaller)
		{
			installer = getFirmware(romStream, m_model);
			if (installer.firmware.empty())
			{
				LOG("Could not unpack ROM file");
				m_error = "an installer without a firmware of this model that could be unpacked";
				return false;
			}
		}

		// m_romFileData keeps the installer itself, since addOtherModelsPresets unpacks it again;
		// only the local image is the unpacked one.
		const auto& image = isInstaller ? installer.firmware : m_romFileData;
		imemstream imageStream(image);
		const auto chunks = readChunks(imageStream);
		if (chunks.empty())
		{
			m_error = "no firmware image of a known size and chunk layout";
			return false;
		}
		if (!readBootRom(chunks))
		{
			m_error = "its first chunk holds no valid boot program";
			return false;
		}

		std::printf("Program BootROM size = 0x%x\n", m_bootRom.size);
		std::printf("Program BootROM offset = 0x%x\n", m_bootRom.offset);
		std::printf("Program CommandStream size = 0x%x\n", static_cast<uint32_t>(m_commandStream.size()));

		if (!isTIFamily())
			return true;

		if (!installer.presets.empty())
		{
			// The load order fixes the bank numbers, because getSingle indexes m_singles by
			// position. A blob of unknown size adds nothing and does not fail the image.
			loadPresetBlobs(installer.presets, m_model);
			setDemoData(installer.presets.front());
		}
		else
		{
			loadPresetFiles();
		}

		// Multis from the preset files are dropped here. findInitMulti must run before the other
		// models' presets are added: it replaces the whole list, and getMulti returns the first
		// entry. Without an installer the list stays empty and getMulti returns false.
		m_multis.clear();
		if (isInstaller)
		{
			findInitMulti(installer.firmware);
			addOtherModelsPresets();
		}
		return true;
	}

	// The first chunk reads as size, offset, program, commands: with 10 words and a size of 3,
	// words 2 to 4 are the program and words 5 to 9 open the command stream, followed by the other
	// chunks in order.
	bool ROMFile::readBootRom(const std::vector<Chunk>& _chunks)
	{
		const auto& first = _chunks.front().items;
		if (first.size() < 2)
		{
			LOG("Invalid ROM, first chunk holds " << first.size() << " words, too few for a boot ROM header");
			return false;
		}

		const uint32_t size = first[0];
		if (size > first.size() - 2)
		{
			LOG("Invalid ROM, boot ROM size " << size << " exceeds the " << first.size() - 2 << " words of its chunk");
			return false;
		}

		m_bootRom.size = size;
		m_bootRom.offset = first[1];
		m_bootRom.data.assign(first.begin() + 2, first.begin() + 2 + size);

		m_commandStream.assign(first.begin() + 2 + size, first.end());
		for (size_t i = 1; i < _chunks.size(); ++i)
			m_commandStream.insert(m_commandStream.end(), _chunks[i].items.begin(), _chunks[i].items.end());
		return true;
	}

	std::vector<ROMFile::Chunk> ROMFile::readChunks(std::istream& _file)
	{
		const auto fileSize = getStreamSize(_file);

		const auto* layout = std::find_if(std::begin(g_chunkLayouts), std::end(g_chunkLayouts), [&](const ChunkLayout& _l) { return _l.imageSize == fileSize; });
		if (layout == std::end(g_chunkLayouts))
		{
			LOG("Invalid ROM, unexpected filesize");
			return {};
		}

		std::vector<uint8_t> image(fileSize);
		if (!_file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(fileSize)))
			return {};

		uint8_t lastIndex = layout->lastIndex;
		std::vector<Chunk> chunks;

		for (uint32_t j = 0; j <= lastIndex; ++j)
		{
			const size_t start = layout->firstOffset + static_cast<size_t>(j) * g_chunkStride;
			if (start + g_chunkHeaderSize > fileSize)
			{
				LOG("Invalid ROM, chunk " << j << " lies beyond the end of the image");
				return {};
			}

			Chunk chunk;
			chunk.index = image[start];
			chunk.size1 = image[start + 1];
			chunk.size2 = image[start + 2];

			// The smaller images may hold four chunks instead of five: a first index of 3 lowers
			// the limit, and the indices must then run 3, 2, 1, 0. A gap or a repeat refuses the
			// whole image.
			if (j == 0 && chunk.index == 3 && lastIndex == 4)
				lastIndex = 3;
			if (chunk.index != lastIndex - j)
				return {};

			// size1 is one higher than the number of full 256-word pages: 3 and 0x10 give 2 * 256
			// + 16 = 528 words.
			const uint32_t wordCount = ((static_cast<uint32_t>(chunk.size1) - 1) * 256 + chunk.size2) & 0xffff;
			const size_t wordsBegin = start + g_chunkHeaderSize;
			if (wordsBegin + static_cast<size_t>(wordCount) * 3 > fileSize)
			{
				LOG("Invalid ROM, chunk " << j << " declares " << wordCount << " words, which run past the end of the image");
				return {};
			}

			chunk.items.reserve(wordCount);
			for (uint32_t w = 0; w < wordCount; ++w)
				chunk.items.push_back(readWord(&image[wordsBegin + w * 3]));
			chunks.push_back(std::move(chunk));
		}
		return chunks;
	}

	bool ROMFile::loadPresetFiles()
	{
		bool result = true;
		for (const char* name : {"S.bin", "P.bin"})
		{
			std::ifstream file(name, std::ios::binary);
			if (!file.is_open())
			{
				LOG("Failed to open preset file " << name);
				result = false;
				continue;
			}
			result &= loadPresetFile(file, m_model);
		}
		return result;
	}

	bool ROMFile::loadPresetFile(std::istream& _file, const DeviceModel _model)
	{
		const auto fileSize = getStreamSize(_file);

		const auto* layout = std::find_if(std::begin(g_presetFileLayouts), std::end(g_presetFileLayouts), [&](const PresetFileLayout& _l) { return _l.fileSize == fileSize; });
		if (layout == std::end(g_presetFileLayouts))
		{
			LOG("Unknown file size " << fileSize << " for preset file");
			return false;
		}

		const uint32_t singleCount = _model == DeviceModel::VI2 ? layout->singlesVI2 : layout->singles;
		for (uint32_t i = 0; i < singleCount; ++i)
		{
			TPreset single;
			// A short read ends the run; the records read so far stay and the call still returns
			// true.
			if (!readRecord(_file, single))
				break;
			LOG("Loaded single " << i << ", name = " << getSingleName(single));
			m_singles.push_back(single);
		}

		if (layout->multis)
		{
			// A failed read above would leave the stream in an error state in which seekg does
			// nothing.
			_file.clear();
			_file.seekg(layout->multiOffset, std::ios_base::beg);
			for (uint32_t i = 0; i < layout->multis; ++i)
			{
				TPreset multi;
				if (!readRecord(_file, multi))
					break;
				LOG("Loaded multi " << i << ", name = " << getMultiName(multi));
				m_multis.push_back(multi);
			}
		}
		return true;
	}

	void ROMFile::loadPresetBlobs(const std::vector<std::vector<uint8_t>>& _blobs, const DeviceModel _model)
	{
		for (const auto& blob : _blobs)
		{
			imemstream stream(blob);
			loadPresetFile(stream, _model);
		}
	}

	void ROMFile::setDemoData(const std::vector<uint8_t>& _blob)
	{
		m_demoData = demoDataOf(_blob);
	}

	std::vector<uint8_t> ROMFile::demoDataOf(const std::vector<uint8_t>& _blob)
	{
		if (_blob.size() < g_demoMarkerSize + 1)
			return _blob;
		// At least one byte must follow the marker: a 40-byte blob is searched up to position 7,
		// where the marker would leave byte 39 as the data.
		const auto last = _blob.size() - g_demoMarkerSize - 1;
		for (size_t i = 0; i <= last; ++i)
		{
			if (std::memcmp(&_blob[i], g_demoMarker, g_demoMarkerSize) == 0)
				return {_blob.begin() + static_cast<ptrdiff_t>(i + g_demoMarkerSize), _blob.end()};
		}
		return _blob;
	}

	// Looks for a multi by its name, which sits 4 bytes into the record, and by 16 bytes of 0x40
	// at 139 to 154; a hit on the name alone is not enough. The first match fills a whole bank
	// with 128 copies, and without one m_multis is left as it was.
	void ROMFile::findInitMulti(const std::vector<uint8_t>& _firmware)
	{
		const auto* begin = _firmware.data();
		const auto* end = begin + _firmware.size();
		const auto* nameEnd = g_initMultiName + sizeof(g_initMultiName) - 1;

		for (auto* it = std::search(begin, end, g_initMultiName, nameEnd); it != end; it = std::search(it + 1, end, g_initMultiName, nameEnd))
		{
			const auto p = static_cast<size_t>(it - begin);
			// The first test must come first: for p below 4 the subtraction would wrap.
			if (p < g_initMultiNameOffset || p - g_initMultiNameOffset + PresetSizeTI > _firmware.size())
				continue;

			const auto* record = begin + p - g_initMultiNameOffset;
			if (!std::all_of(record + g_initMultiCheckBegin, record + g_initMultiCheckEnd, [](const uint8_t _b) { return _b == 0x40; }))
				continue;

			TPreset multi;
			std::copy(record, record + PresetSizeTI, multi.begin());
			m_multis.assign(PresetsPerBank, multi);
			return;
		}
	}

	void ROMFile::addOtherModelsPresets()
	{
		for (const auto model : {DeviceModel::TI, DeviceModel::VI2, DeviceModel::Ruro})
		{
			if (model == m_model)
				continue;
			imemstream romStream(m_romFileData);
			const auto other = getFirmware(romStream, model);
			loadPresetBlobs(other.presets, model);
		}
	}

	// For the TI family, bank 2, program 5 is entry 261 of m_singles. Other models read the image:
	// bank 1, program 2 lies at (130 + 1280) * 256 = 0x58200. Only the first 256 bytes of _out are
	// written there, and a 0x40000 image ends before the singles begin.
	bool ROMFile::getSingle(const int _bank, const int _program, TPreset& _out) const
	{
		const int64_t index = static_cast<int64_t>(_bank) * PresetsPerBank + _program;
		if (isTIFamily())
		{
			if (index < 0 || index >= static_cast<int64_t>(m_singles.size()))
				return false;
			_out = m_singles[static_cast<size_t>(index)];
			return true;
		}
		const int64_t offset = (index + g_abcSingleBase) * PresetSizeABC;
		if (offset < 0 || offset + PresetSizeABC > static_cast<int64_t>(m_romFileData.size()))
			return false;
		std::copy_n(m_romFileData.begin() + offset, PresetSizeABC, _out.begin());
		return true;
	}

	bool ROMFile::getMulti(TPreset& _out) const
	{
		if (isTIFamily())
		{
			if (m_multis.empty())
				return false;
			_out = m_multis.front();
			return true;
		}
		return getPreset(g_multiOffset, _out);
	}

	// _out keeps its old content on failure, and beyond byte 255 when records are 256 bytes long.
	bool ROMFile::getPreset(const uint32_t _offset, TPreset& _out) const
	{
		const size_t size = getPresetSize();
		if (static_cast<size_t>(_offset) + size > m_romFileData.size())
			return false;
		std::copy_n(m_romFileData.begin() + _offset, size, _out.begin());
		return true;
	}

	std::string ROMFile::getPresetName(const TPreset& _preset, const uint32_t _first, const uint32_t _last)
	{
		std::string name;
		for (uint32_t i = _first; i <= _last && i < _preset.size(); ++i)
		{
			const uint8_t c = _preset[i];
			if (c < 0x20 || c > 0x7f)
				break;
			name += static_cast<char>(c);
		}
		return name;
	}

	// A fixed number per model, not a count of the loaded singles.
	uint32_t ROMFile::getBankCount() const
	{
		switch (m_model)
		{
		case DeviceModel::TI: return 19;
		case DeviceModel::VI2: return 25;
		default: return 8;
		}
	}
}
