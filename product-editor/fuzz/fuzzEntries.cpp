// The product editor's fuzz entries: a preset file imported, exported as .syx and as .mid by the
// editor's writer, and imported again.
#include "base/fuzzEntry.h"

#include "product-editor/patchCodec.h"

#include "editor/editor.h"

#include "base/os.h"
#include "device/synthetic/syntheticFirmware.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace
{
	using baseLib::fuzz::require;
	using jucePluginEditorLib::FileType;
	namespace syn = virusLib::synthetic;

	pluginLib::patchDB::DataList import(const std::vector<uint8_t>& _file)
	{
		pluginLib::patchDB::DataList out;
		const bool ok = genericVirusUI::PatchCodec::parseFileData(out, _file);
		// true with nothing is a raw single bank whose first single has no valid name
		require(ok || out.empty(), "an import that fails gives nothing");
		return out;
	}

	bool isFramed(const std::vector<uint8_t>& _m)
	{
		return _m.size() >= 2 && _m.front() == 0xf0 && _m.back() == 0xf7;
	}

	// No F7 before the last byte: a message a .syx file carries as it is. A single copied out of
	// a program file or a raw bank may hold any byte and is no such message.
	bool isWholeSysex(const std::vector<uint8_t>& _m)
	{
		return std::find(_m.begin(), _m.end() - 1, 0xf7) == _m.end() - 1;
	}

	// The "MIDI" chunk scan comes first and looks at every byte of a file, the messages' own
	// included: a payload holding "MIDI" and fitting length fields reads as a chunk. Left as it
	// is (a real chunk file's tag may sit behind any byte), so such payloads are not compared.
	bool holdsChunkTag(const std::vector<uint8_t>& _m)
	{
		static constexpr uint8_t tag[] = {'M', 'I', 'D', 'I'};
		return std::search(_m.begin(), _m.end(), std::begin(tag), std::end(tag)) != _m.end();
	}

	std::string exportPath(const FileType _type)
	{
		static const auto folder = std::filesystem::temp_directory_path() / ("qvFuzzExport" + std::to_string(getpid()));
		std::filesystem::create_directories(folder);
		return (folder / (_type == FileType::Syx ? "export.syx" : "export.mid")).string();
	}

	std::vector<uint8_t> exported(const FileType _type, const pluginLib::patchDB::DataList& _messages)
	{
		const auto path = exportPath(_type);
		require(jucePluginEditorLib::Editor::writePresetFile(_type, path, _messages), "an import exports");
		std::vector<uint8_t> file;
		require(synthLib::readBinaryFile(file, path), "the export reads");
		return file;
	}

	// Every message an import gives is framed as SysEx; when all of them are SysEx a .syx
	// carries, they come back from their export as .syx and as .mid
	void runPresetImportExport(const uint8_t* _data, const size_t _size)
	{
		const auto imported = import({_data, _data + _size});
		require(std::all_of(imported.begin(), imported.end(), isFramed), "every imported message runs from F0 to F7");
		if (imported.empty() || !std::all_of(imported.begin(), imported.end(), isWholeSysex) || std::any_of(imported.begin(), imported.end(), holdsChunkTag))
			return;
		for (const auto type : {FileType::Syx, FileType::Mid})
			require(import(exported(type, imported)) == imported, "an exported import imports the same");
	}

	std::vector<std::vector<uint8_t>> presetSeeds()
	{
		std::vector<std::vector<uint8_t>> seeds;
		for (const auto& [name, data] : syn::buildFileSet(syn::makePlaceholderProgram(1)))
		{
			// the preset files; firmware images are the device's entries
			if (data.size() <= 64 * 1024 && !import(data).empty())
				seeds.push_back(data);
		}
		// exports of dumps as the editor writes them
		const auto bank = syn::buildPresetFile(0x40000, virusLib::DeviceModel::TI, "Fz");
		pluginLib::patchDB::DataList dumps;
		for (uint32_t i = 0; i < 4; ++i)
		{
			syn::Preset p{};
			std::copy_n(bank.begin() + i * 512, 512, p.begin());
			dumps.push_back(i & 1 ? syn::singleDumpABC(1, static_cast<uint8_t>(i), p) : syn::singleDumpTI(1, static_cast<uint8_t>(i), p));
		}
		for (const auto type : {FileType::Syx, FileType::Mid})
			seeds.push_back(exported(type, dumps));
		return seeds;
	}

	const baseLib::fuzz::Entry g_entries[] = {
		{"PresetImportExport", &runPresetImportExport, &presetSeeds},
	};
}

namespace baseLib::fuzz
{
	const Entry* findEntry(const std::string& _name)
	{
		return findEntryIn(g_entries, _name);
	}
}
