/*
 * Holds the patches of a drag and turns them into a MIDI file and a name for it. File writer, file
 * name and static helpers all go through getPatches, so a part's patch is fetched by whichever
 * asks first. The helpers lead from a drag's juce::var back to the description and give null or an
 * empty list for foreign content.
 */
#include "editor/savePatchDesc.h"

#include "editor/patchManager.h"

#include "patchdb/db.h"
#include "patchdb/patch.h"

#include "synth/midiToSysex.h"

#include <sstream>

namespace jucePluginEditorLib::patchManager
{
	SavePatchDesc::SavePatchDesc(PatchManager& _patchManager, const int _part, std::string _name)
		: m_patchManager(_patchManager), m_part(_part), m_name(std::move(_name))
	{
	}

	SavePatchDesc::SavePatchDesc(PatchManager& _patchManager, PatchMap&& _patches, std::string _name)
		: m_patchManager(_patchManager), m_part(-1), m_patches(std::move(_patches)), m_name(std::move(_name))
	{
	}

	const SavePatchDesc::PatchMap& SavePatchDesc::getPatches() const
	{
		// A part of -1 marks a description built from a map, which is not looked up even when
		// empty. A fetched patch is stored under its part number.
		if (m_patches.empty() && m_part != -1)
		{
			if (auto* db = m_patchManager.getDatabase())
			{
				if (auto patch = db->requestPatchForPart(static_cast<uint32_t>(m_part)))
					m_patches.insert({static_cast<uint32_t>(m_part), std::move(patch)});
			}
		}
		return m_patches;
	}

	bool SavePatchDesc::writePatchesToFile(const juce::File& _file) const
	{
		const auto& patches = getPatches();
		auto* db = m_patchManager.getDatabase();
		if (patches.empty() || !db)
			return false;

		synthLib::SysexMessages messages;
		messages.reserve(patches.size());
		for (const auto& [key, patch] : patches)
		{
			// Data is gathered for all patches before the file is touched, so one patch without
			// data stops the export and leaves an existing file as it was.
			auto data = db->applyModifications(patch);
			if (data.empty())
				return false;
			messages.push_back(std::move(data));
		}

		std::ostringstream out;
		synthLib::writeMidiFile(out, messages);
		const auto bytes = out.str();
		return _file.replaceWithData(bytes.data(), bytes.size());
	}

	std::string SavePatchDesc::getExportFileName(const std::string& _prefix) const
	{
		const auto& patches = getPatches();

		std::string name;
		if (patches.size() == 1)
		{
			// A single patch's own name wins over m_name, without its trailing spaces. Three
			// patches and no m_name give "3 patches".
			name = patches.begin()->second->getName();
			while (!name.empty() && name.back() == ' ')
				name.pop_back();
		}
		else if (!m_name.empty())
		{
			name = m_name;
		}
		else
		{
			name = std::to_string(patches.size()) + " patches";
		}

		for (auto& c : name)
		{
			switch (c)
			{
			case '\\': case '/': case ':': case '?': case '"': case '<': case '>': case '|':
				c = '_';
				break;
			default:
				break;
			}
		}

		return _prefix + " - " + name + ".mid";
	}

	SavePatchDesc* SavePatchDesc::fromVar(const juce::var& _description)
	{
		// Null for a var without an object or with one of another class. The caller does not own
		// the result: the var's reference keeps it alive.
		return dynamic_cast<SavePatchDesc*>(_description.getObject());
	}

	SavePatchDesc* SavePatchDesc::fromDragSource(const juce::DragAndDropTarget::SourceDetails& _source)
	{
		return fromVar(_source.description);
	}

	std::vector<pluginLib::patchDB::PatchPtr> SavePatchDesc::getPatchesFromVar(const juce::var& _description)
	{
		const auto* desc = fromVar(_description);
		if (!desc)
			return {};
		std::vector<pluginLib::patchDB::PatchPtr> patches;
		for (const auto& [key, patch] : desc->getPatches())
			patches.push_back(patch);
		return patches;
	}

	std::vector<pluginLib::patchDB::PatchPtr> SavePatchDesc::getPatchesFromDragSource(const juce::DragAndDropTarget::SourceDetails& _source)
	{
		return getPatchesFromVar(_source.description);
	}
}
