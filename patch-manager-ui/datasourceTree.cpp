/*
 * Fills the tree of data sources and handles what the user does with one of its items. Each item
 * holds its data source node and starts a search over it on construction; dragging reads the
 * node's patches, while the export goes through that search. Changes are passed to the patch
 * manager rather than made on the node here. Answers and menu actions arrive later, so they carry
 * a liveness token and do nothing once the item is gone. User banks (local storage) alone take
 * drops and can be renamed or exported.
 */
#include "patch-manager-ui/datasourceTree.h"

#include "patch-manager-ui/groupTreeItem.h"
#include "patch-manager-ui/patchManagerUi.h"

#include "editor/savePatchDesc.h"
#include "editor/uiServices.h"

#include "base/os.h"

#include "patchdb/dataSource.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	namespace
	{
		// Keeps the text up to the first separator and from the last one on:
		// "/home/me/banks/a.syx" becomes "/../a.syx".
		std::string shortenPath(const std::string& _path)
		{
			const auto first = _path.find_first_of("/\\");
			const auto last = _path.find_last_of("/\\");
			// With no separator, a single one or two adjacent ones there is nothing in between to
			// leave out.
			if (first == std::string::npos || last <= first + 1)
				return _path;
			return _path.substr(0, first + 1) + ".." + _path.substr(last);
		}
	}

	std::string getDataSourceDisplayName(const DataSource& _ds)
	{
		switch (_ds.type)
		{
		case SourceType::Rom:
		case SourceType::LocalStorage:
			return _ds.name;
		case SourceType::Folder:
		case SourceType::File:
			return shortenPath(_ds.name);
		default:
			// Reached by the types not listed above; their number decides between a visible marker
			// and an empty name.
			return static_cast<int>(_ds.type) > 5 ? "invalid" : "";
		}
	}

	std::string getDataSourceNodeTitle(const DataSource& _ds)
	{
		auto name = getDataSourceDisplayName(_ds);
		if (_ds.origin == DataSourceOrigin::User)
			return name;
		// Works on the shortened name, which still ends in the full last part: "/../a.syx" gives
		// "a.syx".
		const auto pos = name.find_last_of("/\\");
		return pos == std::string::npos ? name : name.substr(pos + 1);
	}

	DatasourceTree::DatasourceTree(PatchManagerUi& _pm) : Tree(_pm)
	{
		// The groups are added in the order of this list.
		for (const auto type : {GroupType::Favourites, GroupType::LocalStorage, GroupType::Factory, GroupType::DataSources})
			addGroupItem(type, std::make_unique<GroupTreeItem>(_pm, type, toString(type)));
	}

	// The base gets an empty title because the real one comes from m_dataSource, which is
	// initialised after it.
	DatasourceTreeItem::DatasourceTreeItem(PatchManagerUi& _pm, DataSourceNodePtr _ds) : TreeItem(_pm, {}), m_dataSource(std::move(_ds))
	{
		refreshTitle();
		SearchRequest request;
		request.sourceNode = m_dataSource;
		search(std::move(request));
	}

	void DatasourceTreeItem::refreshTitle()
	{
		setTitle(getDataSourceNodeTitle(*m_dataSource));
	}

	bool DatasourceTreeItem::isUserBank() const
	{
		return m_dataSource->type == SourceType::LocalStorage;
	}

	int DatasourceTreeItem::compareElements(const juce::TreeViewItem* _a, const juce::TreeViewItem* _b)
	{
		const auto* a = dynamic_cast<const DatasourceTreeItem*>(_a);
		const auto* b = dynamic_cast<const DatasourceTreeItem*>(_b);
		// Items of different types are ordered by the number of their type, so each type stays
		// together; the base class orders the rest, including items that are no data sources.
		if (a && b && a->m_dataSource->type != b->m_dataSource->type)
			return static_cast<int>(a->m_dataSource->type) - static_cast<int>(b->m_dataSource->type);
		return TreeItem::compareElements(_a, _b);
	}

	bool DatasourceTreeItem::mightContainSubItems()
	{
		// Decided by type and not by the children present, so a folder whose files have not been
		// added yet already counts as a parent.
		return m_dataSource->type == SourceType::Folder;
	}

	juce::String DatasourceTreeItem::getTooltip()
	{
		switch (m_dataSource->type)
		{
		case SourceType::Folder:
		case SourceType::File:
		case SourceType::LocalStorage:
			return juce::String::fromUTF8(m_dataSource->name.c_str());
		default:
			return {};
		}
	}

	juce::var DatasourceTreeItem::getDragSourceDescription()
	{
		// the loader may be filling the node's set meanwhile: copy it under the database's patch lock
		auto patches = getPatchManager().getPatches(m_dataSource);
		// JUCE starts no drag for a void description, so an empty source cannot be dragged.
		if (patches.empty())
			return {};
		std::sort(patches.begin(), patches.end(), [](const PatchPtr& _a, const PatchPtr& _b) { return _a->program < _b->program; });

		SavePatchDesc::PatchMap keyed;
		// The key is the position after sorting, not the program number: programs 0, 5 and 5 get
		// the keys 0, 1 and 2, where keying by program would lose one of them.
		for (size_t i = 0; i < patches.size(); ++i)
			keyed.insert({static_cast<uint32_t>(i), patches[i]});

		// The var shares ownership by reference count, hence the plain new.
		return juce::var(new SavePatchDesc(getPatchManager(), std::move(keyed), synthLib::extractFileNameFromPath(m_dataSource->name)));
	}

	bool DatasourceTreeItem::isInterestedInFileDrag(const juce::StringArray&)
	{
		return isUserBank();
	}

	bool DatasourceTreeItem::isInterestedInPatchList(const ListModel*, const std::vector<PatchPtr>&)
	{
		return isUserBank();
	}

	bool DatasourceTreeItem::beginEdit()
	{
		if (!isUserBank())
			return false;
		auto alive = getLivenessToken();
		// The editor starts with the full name, not the shortened title. The token must be tested
		// first, as the other conditions already read a member of this item.
		return TreeItem::beginEdit(m_dataSource->name, [this, alive](bool, const std::string& _name)
		{
			if (alive.expired() || _name.empty() || _name == m_dataSource->name)
				return;
			getPatchManager().renameDataSource(m_dataSource, _name);
		});
	}

	void DatasourceTreeItem::patchesDropped(const std::vector<PatchPtr>& _patches)
	{
		TreeItem::patchesDropped(_patches);
		if (!isUserBank())
			return;

		auto& pm = getPatchManager();
		// The keys held at the moment of the drop decide: a plain drop copies into this bank, a
		// drop with shift asks and then deletes from it.
		if (!juce::ModifierKeys::currentModifiers.isShiftDown())
		{
			pm.copyPatchesToLocalStorage(m_dataSource, _patches, -1);
			return;
		}

		auto alive = getLivenessToken();
		// The node and the patches are captured by value, since the answer comes after this call
		// has returned.
		auto ds = m_dataSource;
		UiServices::get().showBox({UiServices::Icon::Warning, "Confirmation needed", "Delete selected patches from bank?", {"Yes", "No"}, getOwnerView()},
			[alive, &pm, ds, _patches](const int _answer)
			{
				// Index 0 is "Yes". "No" and the NoButton of a box that was not shown both leave
				// the bank as it is.
				if (_answer == 0 && !alive.expired())
					pm.removePatches(ds, _patches);
			});
	}

	// Builds the menu for the item's type. The entries capture the node by value, so an action
	// works on the source the menu was opened for.
	juce::PopupMenu DatasourceTreeItem::createContextMenu()
	{
		juce::PopupMenu menu;
		auto alive = getLivenessToken();
		auto& pm = getPatchManager();
		auto ds = m_dataSource;
		const auto type = ds->type;

		// every action runs later: the node may be gone by then (a data-source update), and with it the patch manager
		auto guarded = [alive](std::function<void()> _action)
		{
			return [alive, _action = std::move(_action)]
			{
				if (!alive.expired())
					_action();
			};
		};

		menu.addItem("Refresh", guarded([&pm, ds] { pm.refreshDataSource(ds); }));

		const bool onDisk = type == SourceType::Folder || type == SourceType::File || type == SourceType::LocalStorage;
		if (onDisk)
		{
			menu.addItem("Remove", guarded([&pm, ds] { pm.removeDataSource(*ds, true); }));
			menu.addItem("Reveal in File Browser", guarded([&pm, ds]
			{
				// The name of a user bank is not a path, so its file is asked from the patch
				// manager; folders and files carry their path as name.
				const auto path = ds->type == SourceType::LocalStorage ? pm.getLocalStorageFile(*ds).getFullPathName().toStdString() : ds->name;
				UiServices::get().revealFolder(path);
			}));
		}

		// What follows applies to user banks only.
		if (type != SourceType::LocalStorage)
			return menu;

		// Two waits need two checks: the wrapper covers the time until the entry is chosen, the
		// token inside covers the time until the box is answered.
		menu.addItem("Delete", guarded([this, alive, &pm, ds]
		{
			UiServices::get().showBox({UiServices::Icon::Warning, "Patch Manager", "Are you sure that you want to delete your user bank named '" + ds->name + "'?", {"Yes", "No"}, getOwnerView()},
				[alive, &pm, ds](const int _answer)
				{
					if (_answer == 0 && !alive.expired())
						pm.removeDataSource(*ds, true);
				});
		}));
		menu.addItem("Rename...", guarded([this] { beginEdit(); }));

		juce::PopupMenu exportMenu;
		// The init-capture below is needed because C++17 lambdas cannot capture a structured
		// binding directly.
		for (const auto& [text, fileType] : {std::pair{".syx", FileType::Syx}, std::pair{".mid", FileType::Mid}})
		{
			exportMenu.addItem(text, guarded([this, &pm, fileType = fileType]
			{
				// Looked up when the entry is chosen, so the export takes the results of that
				// moment; without a search nothing is exported.
				const auto s = pm.getSearch(getSearchHandle());
				if (!s)
					return;
				auto patches = s->getResults();
				pm.exportPresets(std::move(patches), fileType);
			}));
		}
		menu.addSubMenu("Export...", exportMenu);

		// Read once while the menu is built: the entry pastes these patches even if the clipboard
		// changes while the menu is open.
		auto clipboard = pm.getPatchesFromClipboard();
		if (!clipboard.empty())
		{
			menu.addSeparator();
			menu.addItem("Paste from Clipboard", guarded([&pm, ds, clipboard] { pm.copyPatchesToLocalStorage(ds, clipboard, -1); }));
		}
		return menu;
	}

	void DatasourceTreeItem::itemClicked(const juce::MouseEvent& _event)
	{
		// A popup click does not reach the base class's click handling.
		if (!_event.mods.isPopupMenu())
		{
			TreeItem::itemClicked(_event);
			return;
		}
		UiServices::get().showPopupMenu(createContextMenu());
	}
}
