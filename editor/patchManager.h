#pragma once

#include "patchdb/patchDBTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluginLib::patchDB
{
	class DB;
}

namespace genericUI
{
	class UiObject;
}

namespace jucePluginEditorLib::patchManager
{
	// What the editor base needs of the patch manager's views; the patch manager implements it.
	class PatchManager : public juce::Component
	{
	public:
		struct PartSelection
		{
			std::string patchKey;	// text form, with its data source
			int searchHandle = -1;
		};

		~PatchManager() override = default;

		// The per-part selection: marker 1, state version 1, 16 key texts; damaged input is logged
		virtual void setPerInstanceConfig(const std::vector<uint8_t>& _data) = 0;
		// Appends state version 1, the part count 16 and the 16 key texts
		virtual void getPerInstanceConfig(std::vector<uint8_t>& _data) = 0;

		virtual uint8_t getCurrentPart() const = 0;
		virtual std::optional<PartSelection> getSelection(uint8_t _part) const = 0;
		virtual bool selectPatchInUi(uint8_t _part, const std::string& _patchKey) = 0;

		// The clipboard text of the part's current patch, empty when the database has none
		virtual std::string currentPatchToClipboardText(uint8_t _part) = 0;
		virtual bool activatePatchFromClipboard() = 0;

		// What the patch list, the part buttons and drag descriptions use; the patch manager's views
		// answer them, a patch manager without a database keeps the defaults.
		virtual pluginLib::patchDB::DB* getDatabase() { return nullptr; }
		virtual bool setSelectedPatch(uint32_t /*_part*/, const pluginLib::patchDB::PatchPtr& /*_patch*/, pluginLib::patchDB::SearchHandle /*_searchHandle*/) { return false; }
		virtual bool copyPart(uint8_t /*_target*/, uint8_t /*_source*/) { return false; }
		// The file's first patch into the part; false when it holds none or the part is not offered
		virtual bool activatePatchFromFile(const std::string& /*_file*/, uint32_t /*_part*/) { return false; }
		virtual void setListStatus(uint32_t /*_selected*/, uint32_t /*_total*/) {}
		virtual uint32_t getPatchColor(const pluginLib::patchDB::PatchPtr& /*_patch*/) { return 0; }
		// _fileType: 0 syx, 1 mid
		virtual bool exportPresets(std::vector<pluginLib::patchDB::PatchPtr>&& /*_patches*/, int /*_fileType*/) { return false; }
		virtual std::shared_ptr<genericUI::UiObject> getTemplate(const std::string& /*_name*/) const { return {}; }
		// The patches that the system clipboard's text holds, empty when it holds none
		virtual std::vector<pluginLib::patchDB::PatchPtr> getPatchesFromClipboard() { return {}; }
	};
}
