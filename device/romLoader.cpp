/*
 * Finds firmware files by extension and size and turns them into valid ROMFile objects. Every
 * search ends in createRomFiles, which loads each candidate, sets upper halves aside, settles the
 * model and builds the image; a caller that passes a refusal list also learns why files were
 * dropped. A MIDI file carries half an image, so lower halves are joined with waiting upper halves
 * in the order the files were found. Lookups for one ROM take the first fitting entry and return
 * an invalid object when there is none.
 */
#include "device/romLoader.h"

#include "base/os.h"
#include "device/midiRomReader.h"
#include "synth/dataFolders.h"
#include "synth/midiToSysex.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>

namespace virusLib
{
	namespace
	{
		constexpr size_t g_midiHalfSize = 0x40000;
		constexpr size_t g_midiShortHalfSize = 0x38000;
		constexpr uint8_t g_lowerHalfMarker = 0;
		constexpr uint8_t g_upperHalfMarker = 8;

		constexpr char g_copyrightMark[] = "(C)ACCESS [";
		constexpr size_t g_copyrightMarkSize = sizeof(g_copyrightMark) - 1;

		// Longer prefixes must stand before the shorter ones they begin with: vr_6 ahead of vr
		// makes vr_650 a C, while vr_5 falls through to vr and is a B.
		struct VersionPrefix
		{
			const char* prefix;
			DeviceModel model;
		};

		// The first prefix that the lower-cased version text begins with decides
		constexpr VersionPrefix g_versionPrefixes[] = {
			{"vb", DeviceModel::B},
			{"vcl", DeviceModel::B},
			{"vrt", DeviceModel::B},
			{"vc", DeviceModel::C},
			{"vr_6", DeviceModel::C},
			{"vr", DeviceModel::B},
			{"v2", DeviceModel::A},
		};

		std::string folderOf(const std::string& _path)
		{
			const auto pos = _path.find_last_of("/\\");
			return pos == std::string::npos ? _path : _path.substr(0, pos);
		}
	}

	std::vector<std::string> RomLoader::findCandidates(const std::string& _path, const DeviceModel _model)
	{
		if (isTIFamily(_model))
			return synthLib::findFilesRecursive(_path, ".bin", BinMinSizeTI, BinMaxSizeTI);

		// Binary images stay ahead of MIDI files in the list, so findROM, which takes the first
		// valid image, prefers them.
		auto files = synthLib::findFilesRecursive(_path, ".bin", BinSizeABC, BinSizeABC);
		const auto midiFiles = synthLib::findFilesRecursive(_path, ".mid", MidiMinSizeABC, MidiMaxSizeABC);
		files.insert(files.end(), midiFiles.begin(), midiFiles.end());
		return files;
	}

	std::vector<ROMFile> RomLoader::findROMs(const std::string& _path, const DeviceModel _model)
	{
		return createRomFiles(findCandidates(_path, _model), _model);
	}

	std::vector<ROMFile> RomLoader::findROMs(const std::string& _path, const DeviceModel _model, std::vector<RefusedFile>& _refused)
	{
		const auto candidates = findCandidates(_path, _model);

		// the files of the right extension whose size no firmware of the family has
		const bool ti = isTIFamily(_model);
		for (const char* ext : {".bin", ".mid"})
		{
			if (ti && std::string(ext) == ".mid")
				continue;
			for (const auto& f : synthLib::findFilesRecursive(_path, ext, 0, std::numeric_limits<size_t>::max()))
			{
				// Candidates are left to createRomFiles, which gives its own reason if one fails,
				// so a file is not refused twice.
				if (std::find(candidates.begin(), candidates.end(), f) != candidates.end())
					continue;
				const auto [minSize, maxSize] = ti ? std::pair{BinMinSizeTI, BinMaxSizeTI}
					: std::string(ext) == ".bin" ? std::pair{BinSizeABC, BinSizeABC} : std::pair{MidiMinSizeABC, MidiMaxSizeABC};
				std::string expected = minSize == maxSize ? std::to_string(minSize) : std::to_string(minSize) + " to " + std::to_string(maxSize);
				_refused.push_back({f, "a size of " + std::to_string(synthLib::getFileSize(f)) + " bytes, not " + expected});
			}
		}
		return createRomFiles(candidates, _model, &_refused);
	}

	std::vector<ROMFile> RomLoader::findROMsVI2()
	{
		auto roms = findROMs({}, DeviceModel::VI2);
		auto ruro = findROMs({}, DeviceModel::Ruro);
		roms.insert(roms.end(), std::make_move_iterator(ruro.begin()), std::make_move_iterator(ruro.end()));
		return roms;
	}

	ROMFile RomLoader::findROM(const DeviceModel _model)
	{
		auto roms = findROMs({}, _model);
		if (roms.empty())
			return {};
		return std::move(roms.front());
	}

	ROMFile RomLoader::findROM(const std::string& _filename, const DeviceModel _model)
	{
		if (_filename.empty())
			return findROM(_model);

		// A bare name is matched against the name part, a path only against the whole path, both
		// without regard to case. No match gives an invalid object rather than some other image.
		const auto wanted = synthLib::lowercase(_filename);
		for (auto& rom : findROMs(folderOf(_filename), _model))
		{
			const auto& name = rom.getFilename();
			if (synthLib::lowercase(name) == wanted || synthLib::lowercase(synthLib::extractFileNameFromPath(name)) == wanted)
				return std::move(rom);
		}
		return {};
	}

	RomLoader::FileData RomLoader::loadFile(const std::string& _name)
	{
		FileData file;
		file.filename = _name;

		if (!synthLib::readBinaryFile(file.data, _name))
			return {_name, FileType::Invalid, {}};

		if (synthLib::hasExtension(_name, ".bin"))
		{
			file.type = FileType::BinaryRom;
			return file;
		}
		if (synthLib::hasExtension(_name, ".mid"))
			return loadMidiFile(std::move(file));

		return {_name, FileType::Invalid, {}};
	}

	// Feeds the messages to one reader until it fails or is complete; the extra test is needed
	// because add also returns true for ignored messages and after completion. A list that runs
	// out early is invalid. The marker of the first section, 0 or 8, tells which half the bytes
	// are.
	RomLoader::FileData RomLoader::loadMidiFile(FileData _file)
	{
		const FileData invalid{_file.filename, FileType::Invalid, {}};

		synthLib::SysexMessages messages;
		synthLib::splitMultipleSysex(messages, _file.data, true);

		MidiRomReader reader;
		for (const auto& message : messages)
		{
			if (!reader.add(message) || (reader.isValid() && reader.isComplete()))
				break;
		}
		if (!reader.isValid() || !reader.isComplete())
			return invalid;

		auto data = reader.getData();
		// The short form lacks the last 0x8000 bytes; filling them makes the upper half start at
		// 0x40000 when the two are joined.
		if (data.size() == g_midiShortHalfSize)
			data.resize(g_midiHalfSize, 0xff);
		if (data.size() != g_midiHalfSize)
			return invalid;

		switch (reader.getFirstSectionMarker())
		{
		case g_lowerHalfMarker: _file.type = FileType::MidiRom; break;
		case g_upperHalfMarker: _file.type = FileType::MidiRomUpperHalf; break;
		default: return invalid;
		}
		_file.data = std::move(data);
		return _file;
	}

	// The mark itself ends in an opening bracket, so the version is sought in the next bracket
	// pair behind it. [VC_65x] gives vc_65 and model C. A missing piece, or a text matching no
	// prefix, gives Invalid.
	DeviceModel RomLoader::detectModel(const std::vector<uint8_t>& _data)
	{
		const auto* begin = reinterpret_cast<const char*>(_data.data());
		const auto* end = begin + _data.size();

		const auto* mark = std::search(begin, end, g_copyrightMark, g_copyrightMark + g_copyrightMarkSize);
		if (mark == end)
			return DeviceModel::Invalid;

		// the search begins one byte behind the mark
		const auto* searchFrom = mark + g_copyrightMarkSize + 1;
		if (searchFrom >= end)
			return DeviceModel::Invalid;
		const auto* open = std::find(searchFrom, end, '[');
		if (open == end)
			return DeviceModel::Invalid;
		const auto* close = std::find(open + 1, end, ']');
		if (close == end)
			return DeviceModel::Invalid;

		// the last byte inside the brackets is not part of the version text
		const std::string version = close - open > 2 ? synthLib::lowercase(std::string(open + 1, close - 1)) : std::string();

		for (const auto& entry : g_versionPrefixes)
		{
			if (version.rfind(entry.prefix, 0) == 0)
				return entry.model;
		}
		return DeviceModel::Invalid;
	}

	// _refused may be null; the reasons are then dropped. The files pass in two rounds, because an
	// upper half may be listed behind its lower half and must already be waiting when the first
	// lower half is handled.
	std::vector<ROMFile> RomLoader::createRomFiles(const std::vector<std::string>& _files, const DeviceModel _model, std::vector<RefusedFile>* _refused)
	{
		auto refuse = [&](const std::string& _file, std::string _reason)
		{
			if (_refused)
				_refused->push_back({_file, std::move(_reason)});
		};

		std::vector<FileData> candidates;
		std::deque<FileData> upperHalves;
		for (const auto& name : _files)
		{
			auto file = loadFile(name);
			if (!file.isValid())
			{
				refuse(name, synthLib::hasExtension(name, ".mid") ? "not a complete firmware update in a MIDI file" : "could not be read");
				continue;
			}
			if (file.type == FileType::MidiRomUpperHalf)
				upperHalves.push_back(std::move(file));
			else
				candidates.push_back(std::move(file));
		}

		std::vector<ROMFile> roms;
		for (auto& file : candidates)
		{
			// The image data decides among A, B and C, so a search for one of them can return the
			// others as well; for the TI family the requested model is taken as given.
			const auto model = isTIFamily(_model) ? _model : detectModel(file.data);
			if (model == DeviceModel::Invalid)
			{
				refuse(file.filename, "no version mark of an A, B or C operating system");
				continue;
			}

			// With no upper half waiting, a lower half goes on alone as a 0x40000 image, a size
			// that readChunks also accepts.
			if (file.type == FileType::MidiRom && !upperHalves.empty())
			{
				// the upper half stays queued for the next lower half when the pair is no valid image
				auto image = file.data;
				// 0x40000 + 0x40000 gives the 0x80000 image; its presets, from 0x48000 on, lie in
				// the upper half.
				image.insert(image.end(), upperHalves.front().data.begin(), upperHalves.front().data.end());
				ROMFile rom(std::move(image), file.filename, model);
				if (!rom.isValid())
				{
					refuse(file.filename, "with the upper half " + upperHalves.front().filename + ": " + rom.getError());
					continue;
				}
				upperHalves.pop_front();
				roms.push_back(std::move(rom));
				continue;
			}

			ROMFile rom(std::move(file.data), file.filename, model);
			if (rom.isValid())
				roms.push_back(std::move(rom));
			else
				refuse(file.filename, rom.getError());
		}
		return roms;
	}
}
