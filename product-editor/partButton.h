#pragma once

#include "editor/partButton.h"

#include "patchdb/patchDBTypes.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pluginLib::patchDB
{
	struct Search;
}

namespace genericVirusUI
{
	class VirusEditor;

	// The preset-name button of a part: shows the part's preset name, opens a menu of the ROM
	// banks' patches (a search of the patch database) and takes patches dropped on it.
	class PartButton : public jucePluginEditorLib::PartButton<juce::TextButton>
	{
	public:
		explicit PartButton(VirusEditor& _editor);

		bool isInterestedInDragSource(const SourceDetails& _details) override;
		void onLeftClick(const juce::MouseEvent& _event) override;

		void selectPreset(uint8_t _part) const;

		// The menu's groups: patches by data-source name (ascending), each by program
		using PresetGroups = std::vector<std::pair<std::string, std::vector<pluginLib::patchDB::PatchPtr>>>;
		static PresetGroups groupRomPatches(const pluginLib::patchDB::Search& _search);
		static juce::PopupMenu createPresetMenu(const PresetGroups& _groups, const std::function<void(const pluginLib::patchDB::PatchPtr&)>& _onChosen);

		// the search of the last preset menu; cancelled once its menu is built
		pluginLib::patchDB::SearchHandle getLastPresetSearch() const { return m_lastPresetSearch; }

	private:
		VirusEditor& m_editor;
		mutable pluginLib::patchDB::SearchHandle m_lastPresetSearch = pluginLib::patchDB::InvalidSearchHandle;
	};
}
