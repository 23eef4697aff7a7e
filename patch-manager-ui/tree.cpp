/*
 * Shows patch sources and tags as groups below a hidden root and keeps them in step with the
 * database. Groups are registered by type, and changes then travel downwards: dirty flags, the
 * text filter and the parent search are handed to each registered group, which updates its own
 * nodes. Data sources are first sorted by type, so that each group receives only its own. Lookups
 * go the other way, from a data source to the node that stands for it.
 */
#include "patch-manager-ui/tree.h"

#include "patch-manager-ui/datasourceTree.h"
#include "patch-manager-ui/groupTreeItem.h"
#include "patch-manager-ui/patchManagerUi.h"
#include "patch-manager-ui/treeItem.h"
#include "patch-manager-ui/list.h"

#include "patchdb/dataSource.h"

#include "skin-ui/uiObject.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	Tree::Tree(PatchManagerUi& _pm) : m_patchManager(_pm)
	{
		setColour(backgroundColourId, juce::Colour(g_backgroundColour));
		setColour(linesColourId, juce::Colour(0xffffffff));
		setColour(dragAndDropIndicatorColourId, juce::Colour(g_dropColour));
		setColour(selectedItemBackgroundColourId, juce::Colour(0xff444444));

		// Applied after the default colours above, so that a skin can override them.
		if (const auto t = _pm.getTemplate("pm_treeview"))
			t->apply(_pm.getEditor(), static_cast<juce::TreeView&>(*this));

		m_root = std::make_unique<RootTreeItem>(_pm);
		setRootItem(m_root.get());
		setRootItemVisible(false);

		getViewport()->setScrollBarsShown(true, true);
		List::applyStyleToViewport(_pm, *getViewport());
	}

	Tree::~Tree()
	{
		// The tree view does not own its root and must let go of it before it is deleted.
		setRootItem(nullptr);
		m_root.reset();
	}

	// The root item takes ownership of the group; the map only keeps a plain pointer for lookup by
	// type. A group added late still receives the filter already in force.
	void Tree::addGroupItem(const GroupType _type, std::unique_ptr<TreeItem> _group)
	{
		auto* group = _group.release();
		m_root->addSubItem(group);
		m_groupItems.insert({_type, group});
		group->setFilter(m_filter);
	}

	TreeItem* Tree::getGroupItem(const GroupType _type) const
	{
		const auto it = m_groupItems.find(_type);
		return it == m_groupItems.end() ? nullptr : it->second;
	}

	void Tree::setFilter(const std::string& _filter)
	{
		if (_filter == m_filter)
			return;
		m_filter = _filter;
		for (const auto& [type, group] : m_groupItems)
			group->setFilter(m_filter);
	}

	// Sources and tags are updated before the searches, so nodes added by the first two steps are
	// already there when the search results are passed on.
	void Tree::processDirty(const Dirty& _dirty)
	{
		if (_dirty.dataSources)
			updateDataSources();

		for (const auto tagType : _dirty.tags)
		{
			// A tree holds only some of the groups, so a tag type without one here is skipped.
			if (auto* group = getGroupItem(toGroupType(tagType)))
			{
				std::set<std::string> tags;
				m_patchManager.getTags(tagType, tags);
				group->updateFromTags(tags);
			}
		}

		if (!_dirty.searches.empty())
		{
			for (const auto& [type, group] : m_groupItems)
				group->processDirty(_dirty.searches);

			// nodes placed directly below the root, outside any group (test trees)
			for (int i = 0; i < m_root->getNumSubItems(); ++i)
			{
				auto* item = dynamic_cast<TreeItem*>(m_root->getSubItem(i));
				if (item && item->getNodeKind() != NodeKind::Group)
					item->processDirty(_dirty.searches);
			}
		}
	}

	void Tree::onParentSearchChanged(const SearchRequest& _parentSearchRequest)
	{
		for (const auto& [type, group] : m_groupItems)
			group->setParentSearchRequest(_parentSearchRequest);
	}

	void Tree::updateDataSources()
	{
		auto* dataSources = getGroupItem(GroupType::DataSources);
		auto* localStorage = getGroupItem(GroupType::LocalStorage);
		// Both groups are required, otherwise nothing is updated; the factory group below is
		// optional.
		if (!dataSources || !localStorage)
			return;

		std::vector<DataSourceNodePtr> local, rom, rest;
		for (const auto& ds : m_patchManager.getDataSources())
		{
			if (ds->type == SourceType::LocalStorage)
				local.push_back(ds);
			else if (ds->type == SourceType::Rom)
				rom.push_back(ds);
			else
				rest.push_back(ds);
		}
		dataSources->updateFromDataSources(rest);
		localStorage->updateFromDataSources(local);
		if (auto* factory = getGroupItem(GroupType::Factory))
			factory->updateFromDataSources(rom);
	}

	namespace
	{
		// Searches depth first and compares the sources by value, so a different object describing
		// the same source is found too.
		TreeItem* findDataSourceItem(juce::TreeViewItem* _item, const DataSource& _ds)
		{
			for (int i = 0; i < _item->getNumSubItems(); ++i)
			{
				auto* sub = _item->getSubItem(i);
				if (auto* ti = dynamic_cast<TreeItem*>(sub))
				{
					if (ti->getNodeKind() == NodeKind::DataSource)
					{
						const auto ds = ti->getDataSource();
						if (ds && *ds == _ds)
							return ti;
					}
				}
				if (auto* found = findDataSourceItem(sub, _ds))
					return found;
			}
			return nullptr;
		}
	}

	TreeItem* Tree::getItem(const DataSource& _ds) const
	{
		if (auto* group = getGroupItem(toGroupType(_ds.type)))
		{
			// the group knows its nodes also while the filter detaches them
			if (auto* g = dynamic_cast<GroupTreeItem*>(group))
				return g->getItem(_ds);
			// Reached only when the group is not a GroupTreeItem; then just the nodes currently
			// attached can be found.
			if (auto* item = findDataSourceItem(group, _ds))
				return item;
		}
		// nodes outside the groups (test trees)
		for (int i = 0; i < m_root->getNumSubItems(); ++i)
		{
			auto* item = dynamic_cast<TreeItem*>(m_root->getSubItem(i));
			if (item && item->getNodeKind() == NodeKind::DataSource && item->getDataSource() && *item->getDataSource() == _ds)
				return item;
		}
		return nullptr;
	}

	std::vector<TreeItem*> Tree::getSelectedTreeItems() const
	{
		std::vector<TreeItem*> items;
		for (int i = 0; i < getNumSelectedItems(); ++i)
		{
			if (auto* item = dynamic_cast<TreeItem*>(getSelectedItem(i)))
				items.push_back(item);
		}
		return items;
	}

	void Tree::paint(juce::Graphics& _g)
	{
		const auto bg = findColour(backgroundColourId);
		// A fully transparent background is not filled, which leaves the parent's drawing visible.
		if (bg.getAlpha())
			_g.fillAll(bg);
	}

	bool Tree::keyPressed(const juce::KeyPress& _key)
	{
		if (_key.getKeyCode() == juce::KeyPress::F2Key)
		{
			const auto selected = getSelectedTreeItems();
			// The first count covers all selected items, the second only those that are a
			// TreeItem, so editing starts only when the single selected item is one. If beginEdit
			// returns false, the key counts as unhandled.
			if (getNumSelectedItems() == 1 && selected.size() == 1)
				return selected.front()->beginEdit();
		}
		return juce::TreeView::keyPressed(_key);
	}
}
