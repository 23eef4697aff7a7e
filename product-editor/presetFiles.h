#pragma once

#include "editor/editor.h"

#include "patchdb/patchDBTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace juce
{
	class PopupMenu;
}

namespace virus
{
	class Controller;
}

namespace jucePluginEditorLib::patchManager
{
	class PatchManagerUi;
}

namespace genericVirusUI
{
	// What an export writes
	enum class SaveType : uint8_t
	{
		CurrentSingle = 0,	// one single dump of the current part
		Bank = 1,			// the 128 stored single dumps of one firmware bank
		Arrangement = 2,	// the last multi dump, then the singles of parts 0 to 15
	};

	// The preset buttons' work: the save menu, exports to .syx/.mid and the load of one single.
	// The editor owns it; every deferred callback checks that the editor still exists.
	class PresetFiles
	{
	public:
		using FileType = jucePluginEditorLib::FileType;
		using ExportHandler = std::function<void(SaveType, FileType, uint8_t)>;

		static constexpr const char* InformationTitle = "Information";
		static const std::string& severalPatchesText();

		PresetFiles(jucePluginEditorLib::Editor& _editor, virus::Controller& _controller);

		// The save menu: the patch manager's save entries (with a separator when there were any),
		// the exports of the current single, of the arrangement (multi mode only), and a bank submenu
		static void buildSaveMenu(juce::PopupMenu& _menu, const virus::Controller& _controller, jucePluginEditorLib::patchManager::PatchManagerUi* _pm, const ExportHandler& _onExport);
		// The messages an export writes, empty ones (programs that have not arrived) included
		static std::vector<std::vector<uint8_t>> gatherMessages(const virus::Controller& _controller, SaveType _type, uint8_t _bank);
		// Writes the non-empty messages; false when none remain or the file cannot be written
		static bool savePresetsToFile(const virus::Controller& _controller, const std::string& _path, SaveType _type, FileType _fileType, uint8_t _bank);

		enum class LoadResult { Nothing, Sent, SeveralPatches };
		// Messages of a loaded file: those under nine bytes are dropped, the rest retargeted to the
		// single edit buffer (single mode) or the current part; exactly one is sent, several show
		// the information box
		static LoadResult loadMessages(virus::Controller& _controller, const pluginLib::patchDB::DataList& _messages);
		static uint8_t loadTarget(const virus::Controller& _controller);

		// the buttons
		void savePreset();
		void savePresets(SaveType _type, FileType _fileType, uint8_t _bank);
		void loadPreset();

	private:
		jucePluginEditorLib::patchManager::PatchManagerUi* patchManager() const;

		jucePluginEditorLib::Editor& m_editor;
		virus::Controller& m_controller;
	};
}
