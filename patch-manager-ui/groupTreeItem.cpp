/*
 * Keeps one top-level group of the tree in step with the database. The update methods add and
 * remove nodes in two maps, by tag and by data source, and validateParent then decides where each
 * node hangs, or detaches it when the filter hides it. A hidden node therefore stays in its map,
 * and whatever must reach all nodes walks the maps, not the tree. The group also runs a search of
 * its own, made of the parent request plus its group condition, and turns menu entries and drops
 * into calls on the patch manager.
 */
#include "patch-manager-ui/groupTreeItem.h"

#include "patch-manager-ui/datasourceTree.h"
#include "patch-manager-ui/patchManagerUi.h"
#include "patch-manager-ui/tagsTree.h"
#include "patch-manager-ui/tree.h"

#include "editor/uiServices.h"

#include "base/os.h"

#include "patchdb/dataSource.h"

#include <algorithm>
#include <filesystem>

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	namespace
	{
		// Goes through juce::String so that letters beyond ASCII are lowered too, which a bytewise
		// conversion of UTF-8 would miss.
		std::string toLower(const std::string& _s)
		{
			return juce::String::fromUTF8(_s.c_str()).toLowerCase().toStdString();
		}

		bool isTagGroup(const GroupType _type)
		{
			return toTagType(_type) != TagType::Invalid;
		}

		constexpr const char* g_enterName = "Enter name...";
	}

	GroupTreeItem::GroupTreeItem(PatchManagerUi& _pm, const GroupType _type, const std::string& _title) : TreeItem(_pm, _title), m_type(_type)
	{
		// The empty parent request lets the group search under its own condition alone until a
		// parent search narrows it.
		startGroupSearch({});
	}

	GroupTreeItem::~GroupTreeItem()
	{
		// attached nodes go with their JUCE parent; detached ones are the group's to delete
		std::vector<juce::TreeViewItem*> detached;
		// Collect first, delete later: a detached folder node may have nodes below it that die
		// with it, and asking those for their parent afterwards would read freed memory.
		for (const auto& [tag, item] : m_itemsByTag)
		{
			if (!item->getParentItem())
				detached.push_back(item);
		}
		for (const auto& [ds, item] : m_itemsByDataSource)
		{
			if (!item->getParentItem())
				detached.push_back(item);
		}
		m_itemsByTag.clear();
		m_itemsByDataSource.clear();
		for (auto* item : detached)
			delete item;
	}

	// Source groups overwrite the single source type of the request, while tag groups add their
	// type to a set and so keep the tag types already in it. On false the request is unchanged,
	// and startGroupSearch starts no search.
	bool GroupTreeItem::addGroupCondition(SearchRequest& _request, const GroupType _type)
	{
		switch (_type)
		{
		case GroupType::DataSources:	_request.sourceType = SourceType::File; return true;
		case GroupType::LocalStorage:	_request.sourceType = SourceType::LocalStorage; return true;
		case GroupType::Factory:		_request.sourceType = SourceType::Rom; return true;
		default:
			if (!isTagGroup(_type))
				return false;
			_request.anyTagOfType.insert(toTagType(_type));
			return true;
		}
	}

	void GroupTreeItem::startGroupSearch(const SearchRequest& _parent)
	{
		auto request = _parent;
		if (addGroupCondition(request, m_type))
			search(std::move(request));
	}

	void GroupTreeItem::onParentSearchChanged(const SearchRequest& _parentSearchRequest)
	{
		startGroupSearch(_parentSearchRequest);
	}

	// Walks the maps so that detached nodes get the request too and are up to date when the filter
	// shows them again.
	void GroupTreeItem::setParentSearchRequest(const SearchRequest& _parentSearch)
	{
		TreeItem::setParentSearchRequest(_parentSearch);
		for (const auto& [tag, item] : m_itemsByTag)
			item->setParentSearchRequest(_parentSearch);
		for (const auto& [ds, item] : m_itemsByDataSource)
			item->setParentSearchRequest(_parentSearch);
	}

	void GroupTreeItem::processDirty(const std::set<SearchHandle>& _searches)
	{
		for (const auto& [tag, item] : m_itemsByTag)
			item->processDirty(_searches);
		for (const auto& [ds, item] : m_itemsByDataSource)
			item->processDirty(_searches);
		TreeItem::processDirty(_searches);
	}

	// The new filter must be stored before the nodes are checked, because validateParent reads
	// m_filter.
	void GroupTreeItem::setFilter(const std::string& _filter)
	{
		if (_filter == m_filter)
			return;
		m_filter = _filter;
		// validateParent may create missing parent nodes and insert them into this map during the
		// loop. That works because inserting into a std::map leaves its iterators valid.
		for (const auto& [ds, item] : m_itemsByDataSource)
			validateParent(ds, item);
		for (const auto& [tag, item] : m_itemsByTag)
			validateParent(item);
	}

	// Only the text of the node is lowered, so the filter has to arrive in lower case: "bass"
	// finds "Bass 1", "Bass" does not.
	bool GroupTreeItem::needsToBeVisible(const TreeItem& _item) const
	{
		return m_filter.empty() || toLower(_item.getText()).find(m_filter) != std::string::npos;
	}

	// Without a filter, a source that has a parent hangs below the node of that parent, unless the
	// user added it: then it stays directly below the group. With a filter the hierarchy is
	// flattened: folders are detached and the other sources whose text matches hang directly below
	// the group. With "lead", a file node "Leads" inside a folder moves up to the group, and the
	// folder node disappears.
	void GroupTreeItem::validateParent(const DataSourceNodePtr& _ds, DatasourceTreeItem* _item)
	{
		juce::TreeViewItem* parent;
		if (m_filter.empty() && _ds->hasParent() && _ds->origin != DataSourceOrigin::User)
			parent = getOrCreateItem(_ds->getParent());
		else if (_ds->type == SourceType::Folder && !m_filter.empty())
			parent = nullptr;
		else
			parent = needsToBeVisible(*_item) ? this : nullptr;
		_item->setParent(parent);
	}

	// A null parent only takes the node out of the tree; it stays in m_itemsByTag for the next
	// filter change.
	void GroupTreeItem::validateParent(TagTreeItem* _item)
	{
		_item->setParent(needsToBeVisible(*_item) ? this : nullptr);
	}

	// The map is keyed by node pointer, so a search by value has to compare the sources one by
	// one.
	DatasourceTreeItem* GroupTreeItem::getItem(const DataSource& _ds) const
	{
		for (const auto& [ds, item] : m_itemsByDataSource)
		{
			if (*ds == _ds)
				return item;
		}
		return nullptr;
	}

	// Without a filter this recurses upwards through validateParent: for a file in folder B inside
	// folder A it creates the file's node, then B's, then A's. It ends at a source that exists
	// already, has no parent or was added by the user.
	DatasourceTreeItem* GroupTreeItem::getOrCreateItem(const DataSourceNodePtr& _ds)
	{
		const auto it = m_itemsByDataSource.find(_ds);
		if (it != m_itemsByDataSource.end())
			return it->second;
		auto* item = new DatasourceTreeItem(getPatchManager(), _ds);
		m_itemsByDataSource.insert({_ds, item});
		item->setParentSearchRequest(getParentSearchRequest());
		validateParent(_ds, item);
		return item;
	}

	// The map entry goes first, while the node can still be asked for its data source. The nodes
	// below follow, so that none of them stays in the map after its parent is gone.
	void GroupTreeItem::removeItem(DatasourceTreeItem* _item)
	{
		m_itemsByDataSource.erase(_item->getDataSource());
		// Backwards, because each call takes a child out and shifts those behind it: three
		// children go as 2, 1, 0.
		for (int i = _item->getNumSubItems() - 1; i >= 0; --i)
		{
			if (auto* sub = dynamic_cast<DatasourceTreeItem*>(_item->getSubItem(i)))
				removeItem(sub);
		}
		_item->removeFromParent(true);
	}

	void GroupTreeItem::removeDataSource(const DataSourceNodePtr& _ds)
	{
		const auto it = m_itemsByDataSource.find(_ds);
		if (it != m_itemsByDataSource.end())
			removeItem(it->second);
	}

	void GroupTreeItem::updateFromDataSources(const std::vector<DataSourceNodePtr>& _dataSources)
	{
		const std::set<DataSourceNodePtr> known(_dataSources.begin(), _dataSources.end());

		// Gathered in a list of their own, as removeDataSource erases from the map that this loop
		// walks.
		std::vector<DataSourceNodePtr> gone;
		for (const auto& [ds, item] : m_itemsByDataSource)
		{
			if (!known.count(ds))
				gone.push_back(ds);
		}
		// removing a node removes those below it: look each up again
		for (const auto& ds : gone)
			removeDataSource(ds);

		// The order of the list does not matter: a child that comes before its parent creates the
		// parent's node, which is then found here. Known nodes are placed again, as their parent
		// may have changed.
		for (const auto& ds : _dataSources)
		{
			const auto it = m_itemsByDataSource.find(ds);
			if (it == m_itemsByDataSource.end())
			{
				getOrCreateItem(ds);
				continue;
			}
			validateParent(ds, it->second);
			it->second->refreshTitle();
		}
	}

	TagTreeItem* GroupTreeItem::getTagItem(const std::string& _tag) const
	{
		const auto it = m_itemsByTag.find(_tag);
		return it == m_itemsByTag.end() ? nullptr : it->second;
	}

	// Call this only for a tag that has no node yet: insert keeps an existing entry, so a second
	// node would be in no map and getTagItem would not find it.
	TagTreeItem* GroupTreeItem::createItemForTag(const std::string& _tag)
	{
		auto* item = new TagTreeItem(getPatchManager(), m_type, _tag);
		validateParent(item);
		m_itemsByTag.insert({_tag, item});
		item->onParentSearchChanged(getParentSearchRequest());
		return item;
	}

	void GroupTreeItem::updateFromTags(const std::set<std::string>& _tags)
	{
		for (auto it = m_itemsByTag.begin(); it != m_itemsByTag.end();)
		{
			if (_tags.count(it->first))
			{
				++it;
				continue;
			}
			// The node has to go before its entry is erased, since the entry holds the pointer to
			// it.
			it->second->removeFromParent(true);
			it = m_itemsByTag.erase(it);
		}

		for (const auto& tag : _tags)
		{
			if (auto* item = getTagItem(tag))
			{
				validateParent(item);
				continue;
			}
			// Opens the group when its first visible node appears. Tags A and B arriving in an
			// empty group give 0 to 1, which opens it, then 1 to 2, which does nothing. If the
			// filter hides the new node the count stays 0 and the group is left as it was.
			const auto before = getNumSubItems();
			createItemForTag(tag);
			if (before == 0 && getNumSubItems() == 1)
				setOpen(true);
		}

		setDeselectonSecondClick(true);
	}

	// ---- menu

	void GroupTreeItem::addDataSources(const std::vector<std::string>& _paths, const SourceType _type)
	{
		// Each path becomes a source of its own with the full path as its name. User origin makes
		// validateParent keep it directly below the group. No node is made here; that is left to
		// updateFromDataSources.
		for (const auto& path : _paths)
		{
			DataSource ds;
			ds.type = _type;
			ds.origin = DataSourceOrigin::User;
			ds.name = path;
			getPatchManager().addDataSource(ds);
		}
	}

	juce::PopupMenu GroupTreeItem::createContextMenu()
	{
		juce::PopupMenu menu;
		auto alive = getLivenessToken();

		// every action runs later: the node may be gone by then, and with it the patch manager
		auto guarded = [this, alive](std::function<void()> _action)
		{
			return [alive, _action = std::move(_action)]
			{
				if (!alive.expired())
					_action();
			};
		};

		// The menu actions copy this lambda, because they run after createContextMenu has returned
		// and its locals are gone.
		auto choose = [this, alive](const char* _title, const bool _folders, const SourceType _type)
		{
			const UiServices::FileRequest request{_title, {}, "*", false, _folders, true};
			// the group owns the chooser: a group that goes cancels it
			m_chooser = UiServices::get().chooseFile(request, [this, alive, _type](const juce::File& _file)
			{
				// The token is tested a second time, because the file dialog answers long after
				// the menu entry passed its own test.
				if (!alive.expired())
					addDataSources({_file.getFullPathName().toStdString()}, _type);
			});
		};

		// A group that is neither listed here nor a tag group leaves the menu empty, and
		// itemClicked then shows none.
		switch (m_type)
		{
		case GroupType::DataSources:
			menu.addItem("Add folders...", guarded([choose] { choose("Select Folders", true, SourceType::Folder); }));
			menu.addItem("Add files...", guarded([choose] { choose("Select Files", false, SourceType::File); }));
			break;
		case GroupType::LocalStorage:
			menu.addItem("Create...", guarded([this]
			{
				TreeItem::beginEdit(g_enterName, [this](bool, const std::string& _name)
				{
					// a nameless bank would be dropped by the next start's loader, with its patches
					if (_name.empty())
						return;
					DataSource ds;
					ds.type = SourceType::LocalStorage;
					ds.origin = DataSourceOrigin::User;
					ds.name = _name;
					getPatchManager().addDataSource(ds);
				});
			}));
			break;
		default:
			if (!isTagGroup(m_type))
				break;
			menu.addItem("Add...", guarded([this]
			{
				TreeItem::beginEdit(g_enterName, [this](bool, const std::string& _tag)
				{
					// Adds the tag to the database only; its node comes with the next
					// updateFromTags.
					if (!_tag.empty())
						getPatchManager().addTag(toTagType(m_type), _tag);
				});
			}));
			break;
		}
		return menu;
	}

	void GroupTreeItem::itemClicked(const juce::MouseEvent& _event)
	{
		// A popup click does not reach the base class, so it only opens the menu.
		if (!_event.mods.isPopupMenu())
		{
			TreeItem::itemClicked(_event);
			return;
		}
		auto menu = createContextMenu();
		if (menu.getNumItems() > 0)
			UiServices::get().showPopupMenu(menu);
	}

	// ---- drops

	bool GroupTreeItem::isInterestedInFileDrag(const juce::StringArray& _files)
	{
		if (_files.isEmpty())
			return false;
		switch (m_type)
		{
		case GroupType::DataSources:
		{
			// a drag out of an archive lands in the temporary folder first and vanishes after the drop
			const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
			// One file from the temporary folder is enough to refuse the whole drag.
			for (const auto& f : _files)
			{
				if (f.startsWith(temp))
					return false;
			}
			return true;
		}
		// Temporary files are fine here: filesDropped loads their patches at once and the bank
		// keeps no link to the file.
		case GroupType::LocalStorage:
			return true;
		default:
			return false;
		}
	}

	void GroupTreeItem::filesDropped(const juce::StringArray& _files, const int _insertIndex)
	{
		auto& pm = getPatchManager();
		switch (m_type)
		{
		case GroupType::DataSources:
			for (const auto& f : _files)
			{
				// a folder is scanned as one, not read as a file of no patches
				const auto path = f.toStdString();
				// With an error code is_directory does not throw; a path that cannot be examined
				// counts as a file.
				std::error_code err;
				addDataSources({path}, std::filesystem::is_directory(path, err) ? SourceType::Folder : SourceType::File);
			}
			break;
		case GroupType::LocalStorage:
			for (const auto& f : _files)
			{
				const auto path = f.toStdString();
				// Every file gets a bank of its own, named after the file. One without patches is
				// skipped, so no empty bank is created.
				auto patches = pm.loadPatchesFromFiles(std::vector<std::string>{path});
				if (patches.empty())
					continue;
				DataSource ds;
				ds.type = SourceType::LocalStorage;
				ds.origin = DataSourceOrigin::User;
				ds.name = synthLib::extractFileNameFromPath(path);
				// The patches can be copied only once the bank has a node, hence the callback. It
				// captures the patch manager and a copy of the patches instead of this, so it does
				// not depend on the group still existing; the patch manager must.
				pm.addDataSource(ds, [&pm, patches](const bool _success, const DataSourceNodePtr& _node)
				{
					if (_success && _node)
						pm.copyPatchesToLocalStorage(_node, patches, -1);
				});
			}
			break;
		default:
			TreeItem::filesDropped(_files, _insertIndex);
			break;
		}
	}

	bool GroupTreeItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& _source)
	{
		// An empty favourites group has no node that could take the drop, so it takes the drag
		// itself and patchesDropped creates the tag.
		if (m_type == GroupType::Favourites && m_itemsByTag.empty())
			return TreeItem::isInterestedInDragSource(_source);
		// In an open group the nodes are visible and can be asked directly.
		if (isOpen())
			return false;

		// One node answers for its whole kind: the first data source is asked, and if there is
		// none or it refuses, the first tag.
		TreeItem* asked = nullptr;
		if (!m_itemsByDataSource.empty())
			asked = m_itemsByDataSource.begin()->second;
		if ((!asked || !asked->isInterestedInDragSource(_source)) && !m_itemsByTag.empty())
			asked = m_itemsByTag.begin()->second;
		// a closed group opens under a drag that one of its nodes takes, but never takes it itself
		if (asked && asked->isInterestedInDragSource(_source))
			setOpen(true);
		return false;
	}

	bool GroupTreeItem::isInterestedInPatchList(const ListModel*, const std::vector<PatchPtr>&)
	{
		return m_type == GroupType::Favourites;
	}

	void GroupTreeItem::patchesDropped(const std::vector<PatchPtr>& _patches)
	{
		// Only the first drop is handled here. It creates the tag "Favourites" and then puts the
		// patches into it; as soon as the group has a tag node, drops go to the base class.
		if (m_type != GroupType::Favourites || !m_itemsByTag.empty())
		{
			TreeItem::patchesDropped(_patches);
			return;
		}
		auto& pm = getPatchManager();
		pm.addTag(TagType::Favourites, "Favourites");
		pm.modifyTags(TagType::Favourites, "Favourites", _patches);
	}
}
