/*
 * Decides what a part button accepts and what a drop on it does. Drags come either from a patch
 * list, recognised by the source component being a ListModel, or with a SavePatchDesc that may
 * name a part. The patch manager does the loading and copying, and without one drops and new drags
 * are ignored.
 */
#include "editor/partButton.h"

#include "editor/listModel.h"
#include "editor/patchManager.h"
#include "editor/processor.h"
#include "editor/savePatchDesc.h"
#include "editor/uiServices.h"

namespace jucePluginEditorLib::partButton
{
	std::pair<pluginLib::patchDB::PatchPtr, patchManager::ListModel*> getPatchFromDragSource(const juce::DragAndDropTarget::SourceDetails& _details)
	{
		// The source component may have been deleted during the drag; the cast then gives null, as
		// it does for a source that is no list.
		auto* list = dynamic_cast<patchManager::ListModel*>(_details.sourceComponent.get());
		if (!list)
			return {};
		const auto patches = patchManager::SavePatchDesc::getPatchesFromDragSource(_details);
		if (patches.size() != 1)
			return {};
		return {patches.front(), list};
	}

	bool isInterestedInDragSource(const uint8_t _part, const juce::DragAndDropTarget::SourceDetails& _details)
	{
		// A description with part -1 names no part and is welcome anywhere; otherwise only the
		// button's own part is refused.
		if (const auto* desc = patchManager::SavePatchDesc::fromDragSource(_details))
			return desc->getPart() == -1 || desc->getPart() != _part;
		return getPatchFromDragSource(_details).first != nullptr;
	}

	void itemDropped(Editor& _editor, const uint8_t _part, const juce::DragAndDropTarget::SourceDetails& _details)
	{
		auto* pm = _editor.getPatchManager();
		if (!pm)
			return;

		if (const auto* desc = patchManager::SavePatchDesc::fromDragSource(_details); desc && desc->getPart() != -1)
		{
			if (desc->getPart() == _part)
				return;
			// The test for -1 above matters here, as the cast would turn it into 255, the value of
			// NoPart.
			pm->copyPart(_part, static_cast<uint8_t>(desc->getPart()));
		}

		const auto [patch, list] = getPatchFromDragSource(_details);
		if (!patch || !list)
			return;

		// For the current part the patch is selected in the list and activated from there, so the
		// visible selection follows. Another part gets the patch directly, with the list's search
		// handle, and the list's selection is not changed here.
		if (pm->getCurrentPart() == _part)
		{
			list->setSelectedPatches(std::set<pluginLib::patchDB::PatchPtr>{patch});
			list->activateSelectedPatch();
		}
		else
		{
			pm->setSelectedPatch(_part, patch, list->getSearchHandle());
		}
	}

	void filesDropped(Editor& _editor, const uint8_t _part, const juce::StringArray& _files)
	{
		auto* pm = _editor.getPatchManager();
		if (!pm || _files.isEmpty())
			return;

		// Only the first file is used; the message below appears when it could not be activated.
		if (pm->activatePatchFromFile(_files[0].toStdString(), _part))
			return;

		UiServices::get().showMessageBox(UiServices::Icon::Warning, _editor.getProcessor().getProperties().name,
			"Failed to load patch. Make sure that the format is supported and that the file only contains one patch.\n\n"
			"Drag files with multiple patches onto the Patch Manager instead to import them", nullptr, {}, &_editor);
	}

	void startPartDrag(Editor& _editor, const uint8_t _part, juce::Component& _source)
	{
		auto* pm = _editor.getPatchManager();
		if (!pm)
			return;
		// a running drag ignores this
		const juce::var desc(new patchManager::SavePatchDesc(*pm, _part));
		_editor.startDragging(desc, &_source, juce::ScaledImage(), false, nullptr, nullptr);
	}

	void paintDragOver(juce::Graphics& _g, const juce::Component& _button)
	{
		_g.setColour(juce::Colour(0xff00ff00));
		_g.drawRect(_button.getLocalBounds(), 3);
	}
}
