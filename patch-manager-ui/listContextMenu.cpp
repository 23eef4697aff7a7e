/*
 * Builds the right-click menu shared by the list and the grid, and holds the onClicked method of
 * both. A click goes through onListClicked, which finds the patch manager behind the model and
 * shows the menu made for the present selection. The menu's actions run later, so each is wrapped
 * in a guard that does nothing once the view is gone. Tag changes are collected in a TypedTags
 * value and applied to the selected patches in one database call.
 */
#include "patch-manager-ui/listContextMenu.h"

#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/patchManagerUi.h"
#include "patch-manager-ui/tree.h"

#include "editor/listModel.h"
#include "editor/uiServices.h"

#include "patchdb/dataSource.h"
#include "patchdb/patch.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	namespace
	{
		using Guard = std::function<std::function<void()>(std::function<void()>)>;

		// The numbers 0 and 1 reach PatchManagerUi::exportPresets as a plain int and are cast to
		// FileType there, so they must stay in step with that enum.
		void addExportMenu(juce::PopupMenu& _menu, const char* _title, ListModel& _model, const bool _selectedOnly, const Guard& _guarded)
		{
			juce::PopupMenu sub;
			sub.addItem(".syx", _guarded([&_model, _selectedOnly] { _model.exportPresets(_selectedOnly, 0); }));
			sub.addItem(".mid", _guarded([&_model, _selectedOnly] { _model.exportPresets(_selectedOnly, 1); }));
			_menu.addSubMenu(_title, sub);
		}

		// Selects the tree item of the patch's data source. Nothing happens if the source no
		// longer exists or has no item in the tree.
		void locate(PatchManagerUi& _pm, const PatchPtr& _patch)
		{
			const auto ds = _patch->source.lock();
			if (!ds)
				return;
			auto* item = _pm.getDataSourceTree().getItem(*ds);
			if (!item)
				return;
			item->setSelected(true, true);
			// Parents are opened before scrolling, because an item below a closed parent has no
			// row to scroll to.
			for (auto* p = item->getParentItem(); p; p = p->getParentItem())
				p->setOpen(true);
			if (auto* view = item->getOwnerView())
				view->scrollToKeepItemVisible(item);
		}

		// An unordered set has no fixed order, so the names are copied and sorted to keep the menu
		// stable.
		std::vector<std::string> sorted(const std::unordered_set<std::string>& _set)
		{
			std::vector<std::string> v(_set.begin(), _set.end());
			std::sort(v.begin(), v.end());
			return v;
		}
	}

	juce::PopupMenu createListContextMenu(ListModel& _model, juce::Component& _view, PatchManagerUi& _pm)
	{
		juce::PopupMenu menu;

		const auto selectedSet = _model.getSelectedPatches();
		// A copy of the selection, which the tag and delete actions carry with them; selecting
		// something else later does not change what they act on.
		const std::vector<PatchPtr> selected(selectedSet.begin(), selectedSet.end());

		// the view (and the patch manager that owns it) may be gone when an item is picked
		juce::Component::SafePointer<juce::Component> view(&_view);
		const Guard guarded = [view](std::function<void()> _action) -> std::function<void()>
		{
			return [view, _action = std::move(_action)]
			{
				if (view)
					_action();
			};
		};

		// Captures the patches by value, and is itself copied into each action that uses it.
		auto modify = [&_pm, selected](const TypedTags& _change) { _pm.DB::modifyTags(selected, _change); };

		if (!selected.empty())
			addExportMenu(menu, "Export selected...", _model, true, guarded);
		addExportMenu(menu, "Export all...", _model, false, guarded);

		if (!selected.empty())
		{
			menu.addSeparator();

			if (selected.size() == 1)
			{
				const auto& patch = selected.front();
				auto pos = _model.getEntryPosition(_model.getSelectedEntry(), true);
				// Gives the edit field two pixels more above and below the entry: y 36 with height
				// 18 becomes y 34 with height 22.
				pos = pos.withY(pos.getY() - 2).withHeight(pos.getHeight() + 4);

				menu.addItem("Rename...", guarded([&_model, &_view, &_pm, patch, pos]
				{
					const auto name = patch->getName();
					_model.beginEdit(&_view, pos, name, [&_pm, patch, name](bool, const std::string& _newName)
					{
						// An unchanged name is not written back, so confirming the field without
						// typing leaves the database alone.
						if (_newName != name)
							_pm.renamePatch(patch, _newName);
					});
				}));
				menu.addItem("Locate", guarded([&_pm, patch] { locate(_pm, patch); }));
			}

			// In a view filtered by tags, removing means taking away the tags that were searched
			// for; the patches stay in their data source. Only an unfiltered user bank offers real
			// deletion.
			if (_model.hasTagFilters())
			{
				menu.addItem("Remove selected", guarded([&_model, &_pm, modify]
				{
					// The search is read when the item is picked, so the tags are those of the
					// search shown then.
					const auto& search = _model.getSearch();
					if (!search)
						return;
					TypedTags change;
					for (const auto& [type, tags] : search->request.tags.get())
					{
						// Turns each wanted tag of the search into a removal: a search for the tag
						// "Bass" yields a change that takes "Bass" off the selected patches.
						for (const auto& tag : tags.getAdded())
							change.addRemoved(type, tag);
					}
					modify(change);
					_pm.repaint();
				}));
			}
			else if (_model.getSourceType() == SourceType::LocalStorage)
			{
				menu.addItem("Delete selected", guarded([&_model, &_pm, view, selected]
				{
					UiServices::get().showBox({UiServices::Icon::Warning, "Confirmation needed", "Delete selected patches from bank?", {"Yes", "No"}, view.getComponent()},
						[&_model, &_pm, view, selected](const int _answer)
						{
							// the bank shown when answered, not when asked
							if (_answer == 0 && view)
								_pm.removePatches(_model.getSourceNode(), selected);
						});
				}));
			}

			// The union of the tags of all selected patches, so a tag carried by just one of them
			// is still offered for removal.
			TypedTags all;
			for (const auto& p : selected)
				all.addAll(p->getTags());

			bool first = true;
			for (const auto& [type, tags] : all.get())
			{
				const auto typeName = _pm.getTagTypeName(type);
				// Types without a tag or without a display name get no submenu. The check comes
				// before the separator, so no separator appears when every type is skipped.
				if (tags.getAdded().empty() || typeName.empty())
					continue;
				if (first)
					menu.addSeparator();
				first = false;
				juce::PopupMenu sub;
				for (const auto& tag : sorted(tags.getAdded()))
				{
					sub.addItem(juce::String::fromUTF8(tag.c_str()), guarded([modify, type = type, tag]
					{
						TypedTags change;
						change.addRemoved(type, tag);
						modify(change);
					}));
				}
				menu.addSubMenu(juce::String::fromUTF8(("Remove from " + typeName).c_str()), sub);
			}

			first = true;
			// Walks the enum by number up to and including CustomC, so a type placed after it
			// would not be offered here.
			for (int t = 0; t <= static_cast<int>(TagType::CustomC); ++t)
			{
				const auto type = static_cast<TagType>(t);
				// std::set is already ordered, so these names need no sorting.
				std::set<std::string> known;
				_pm.getTags(type, known);
				const auto typeName = _pm.getTagTypeName(type);
				if (known.empty() || typeName.empty())
					continue;
				if (first)
					menu.addSeparator();
				first = false;
				juce::PopupMenu sub;
				for (const auto& tag : known)
				{
					sub.addItem(juce::String::fromUTF8(tag.c_str()), guarded([modify, type, tag]
					{
						TypedTags change;
						change.add(type, tag);
						modify(change);
					}));
				}
				menu.addSubMenu(juce::String::fromUTF8(("Add to " + typeName).c_str()), sub);
			}
		}

		menu.addSeparator();
		menu.addItem("Hide duplicates (by hash)", true, _model.getHideDuplicatesByHash(), guarded([&_model]
		{
			// Flips one flag and passes the text filter and the other flag on as they are when the
			// item is picked.
			_model.setFilter(_model.getFilter(), !_model.getHideDuplicatesByHash(), _model.getHideDuplicatesByName());
		}));
		menu.addItem("Hide duplicates (by name)", true, _model.getHideDuplicatesByName(), guarded([&_model]
		{
			_model.setFilter(_model.getFilter(), _model.getHideDuplicatesByHash(), !_model.getHideDuplicatesByName());
		}));
		menu.addSeparator();

		juce::PopupMenu layout;
		layout.addItem("List + Info", true, _pm.getLayout() == LayoutType::List, guarded([&_pm] { _pm.setLayout(LayoutType::List); }));
		layout.addItem("Grid", true, _pm.getLayout() == LayoutType::Grid, guarded([&_pm] { _pm.setLayout(LayoutType::Grid); }));
		menu.addSubMenu("Layout", layout);

		return menu;
	}

	bool onListClicked(ListModel& _model, juce::Component& _view, const juce::MouseEvent& _event)
	{
		if (!_event.mods.isRightButtonDown())
			return false;
		// The menu needs the full patch manager UI; a model owned by another kind of manager
		// reports the click as not handled.
		auto* pm = dynamic_cast<PatchManagerUi*>(&_model.getPatchManager());
		if (!pm)
			return false;
		UiServices::get().showPopupMenu(createListContextMenu(_model, _view, *pm));
		return true;
	}

	void List::onClicked(const juce::MouseEvent& _event)
	{
		onListClicked(*this, *this, _event);
	}

	void Grid::onClicked(const juce::MouseEvent& _event)
	{
		onListClicked(*this, *this, _event);
	}
}
