/*
 * Opens a menu of ROM patches on a left click and loads the chosen one into the button's part.
 * selectPreset starts a search, its callback groups the results, and a function queued for the UI
 * thread builds and shows the menu. The chosen item goes back through the patch manager, which
 * activates the patch and then selects it.
 */
#include "product-editor/partButton.h"

#include "product-editor/patchManager.h"
#include "product-editor/virusEditor.h"

#include "product/virusController.h"

#include "editor/uiServices.h"
#include "patchdb/dataSource.h"
#include "patchdb/search.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace genericVirusUI
{
	PartButton::PartButton(VirusEditor& _editor) : jucePluginEditorLib::PartButton<juce::TextButton>(_editor), m_editor(_editor)
	{
	}

	bool PartButton::isInterestedInDragSource(const SourceDetails& _details)
	{
		// In single mode part 0 alone takes drops.
		if (!m_editor.getController().isMultiMode() && getPart() != 0)
			return false;
		// without a patch manager nothing can be dropped: the drop would have nobody to load it
		if (!m_editor.getPatchManager())
			return false;
		return jucePluginEditorLib::PartButton<juce::TextButton>::isInterestedInDragSource(_details);
	}

	void PartButton::onLeftClick(const juce::MouseEvent&)
	{
		selectPreset(getPart());
	}

	// The map sorts the groups by source name and merges sources that share a name. Patches whose
	// data source no longer exists are left out.
	PartButton::PresetGroups PartButton::groupRomPatches(const pluginLib::patchDB::Search& _search)
	{
		std::map<std::string, std::vector<pluginLib::patchDB::PatchPtr>> byName;
		{
			// The lock covers just the copying of the patch pointers; sorting happens after its
			// release.
			const std::shared_lock lock(_search.resultsMutex);
			for (const auto& patch : _search.results)
			{
				const auto ds = patch->source.lock();
				if (!ds)
					continue;
				byName[ds->name].push_back(patch);
			}
		}
		PresetGroups groups;
		for (auto& [name, patches] : byName)
		{
			std::sort(patches.begin(), patches.end(), [](const auto& _a, const auto& _b) { return _a->program < _b->program; });
			groups.emplace_back(name, std::move(patches));
		}
		return groups;
	}

	juce::PopupMenu PartButton::createPresetMenu(const PresetGroups& _groups, const std::function<void(const pluginLib::patchDB::PatchPtr&)>& _onChosen)
	{
		juce::PopupMenu menu;
		for (const auto& [name, patches] : _groups)
		{
			juce::PopupMenu sub;
			// Each item holds its own copy of the callback and the patch pointer, so it still
			// works once _groups is gone.
			for (const auto& patch : patches)
				sub.addItem(juce::String::fromUTF8(patch->getName().c_str()), [_onChosen, patch] { if (_onChosen) _onChosen(patch); });
			menu.addSubMenu(juce::String::fromUTF8(name.c_str()), sub);
		}
		return menu;
	}

	void PartButton::selectPreset(const uint8_t _part) const
	{
		auto* pm = m_editor.getProductPatchManager();
		if (!pm)
			return;

		pluginLib::patchDB::SearchRequest request;
		request.sourceType = pluginLib::patchDB::SourceType::Rom;

		// the loader thread groups the results; the menu is built on the message thread, through
		// the database's own UI queue, which dies with the patch manager. Only then, with the results
		// copied, is the search cancelled, so that no finished search stays registered.
		juce::Component::SafePointer<VirusEditor> editor(&m_editor);
		m_lastPresetSearch = pm->search(std::move(request), [pm, editor, _part](const pluginLib::patchDB::Search& _search)
		{
			auto groups = std::make_shared<PresetGroups>(groupRomPatches(_search));
			// The handle is copied because the queued function runs later and must not refer to
			// _search.
			const auto searchHandle = _search.handle;
			pm->runOnUiThread([pm, editor, groups, searchHandle, _part]
			{
				// This comes before the editor check, so the search is released even when the
				// editor is gone.
				pm->cancelSearch(searchHandle);
				if (!editor)
					return;
				const auto menu = createPresetMenu(*groups, [editor, _part](const pluginLib::patchDB::PatchPtr& _patch)
				{
					// The menu is answered later still, so the editor and its patch manager are
					// checked again.
					if (!editor)
						return;
					auto* p = editor->getProductPatchManager();
					// The patch becomes the selected one only if its activation succeeded.
					if (p && p->activatePatch(_patch, _part))
						p->setSelectedPatchAndSync(_part, _patch);
				});
				jucePluginEditorLib::UiServices::get().showPopupMenu(menu);
			});
		});
	}
}
