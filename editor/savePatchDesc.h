#pragma once

#include "patchdb/patchDBTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace jucePluginEditorLib::patchManager
{
	class PatchManager;

	// What a drag of patches carries inside the editor and out of it: either patches of the database
	// or a part, whose current patch is fetched only when someone asks for it.
	class SavePatchDesc : public juce::ReferenceCountedObject
	{
	public:
		using Ptr = juce::ReferenceCountedObjectPtr<SavePatchDesc>;
		using PatchMap = std::map<uint32_t, pluginLib::patchDB::PatchPtr>;

		SavePatchDesc(PatchManager& _patchManager, int _part, std::string _name = {});
		SavePatchDesc(PatchManager& _patchManager, PatchMap&& _patches, std::string _name = {});

		// A part's patch is requested on first use and kept; while the part yields none, every call asks again
		const PatchMap& getPatches() const;

		bool hasPart() const { return m_part != -1; }
		int getPart() const { return m_part; }
		const std::string& getName() const { return m_name; }
		PatchManager& getPatchManager() const { return m_patchManager; }

		// The patches' data with modifications applied, as a Standard MIDI File that replaces the file
		bool writePatchesToFile(const juce::File& _file) const;
		// "<prefix> - <name>.mid", the name made safe for file systems
		std::string getExportFileName(const std::string& _prefix) const;

		static SavePatchDesc* fromDragSource(const juce::DragAndDropTarget::SourceDetails& _source);
		static SavePatchDesc* fromVar(const juce::var& _description);
		static std::vector<pluginLib::patchDB::PatchPtr> getPatchesFromDragSource(const juce::DragAndDropTarget::SourceDetails& _source);
		static std::vector<pluginLib::patchDB::PatchPtr> getPatchesFromVar(const juce::var& _description);

	private:
		PatchManager& m_patchManager;
		const int m_part;
		mutable PatchMap m_patches;
		const std::string m_name;
	};
}
