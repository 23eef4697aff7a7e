#pragma once

#include "patch-manager-ui/types.h"

#include "patchdb/search.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace jucePluginEditorLib::patchManager
{
	class PatchManagerUi;
	class TreeItem;

	// A tree of nodes with one group node per group type, filtered by a search text, fed by the database's changes
	class Tree : public juce::TreeView
	{
	public:
		explicit Tree(PatchManagerUi& _pm);
		~Tree() override;

		virtual void processDirty(const pluginLib::patchDB::Dirty& _dirty);
		virtual void onParentSearchChanged(const pluginLib::patchDB::SearchRequest& _parentSearchRequest);

		// Appends the group as the root's last child; registered unless a group of its type is already
		void addGroupItem(GroupType _type, std::unique_ptr<TreeItem> _group);
		TreeItem* getGroupItem(GroupType _type) const;

		void setFilter(const std::string& _filter);
		const std::string& getFilter() const { return m_filter; }

		// The node that shows this data source, or null
		TreeItem* getItem(const pluginLib::patchDB::DataSource& _ds) const;
		std::vector<TreeItem*> getSelectedTreeItems() const;

		void updateDataSources();

		void paint(juce::Graphics& _g) override;
		bool keyPressed(const juce::KeyPress& _key) override;

		PatchManagerUi& getPatchManager() const { return m_patchManager; }
		TreeItem& getRootTreeItem() const { return *m_root; }

	private:
		PatchManagerUi& m_patchManager;
		std::map<GroupType, TreeItem*> m_groupItems;
		std::string m_filter;
		std::unique_ptr<TreeItem> m_root;
	};
}
