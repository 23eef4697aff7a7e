#pragma once

#include "patch-manager-ui/treeItem.h"

#include <map>
#include <memory>

namespace jucePluginEditorLib::patchManager
{
	class DatasourceTreeItem;
	class TagTreeItem;

	// A top-level node: one per group type. Source groups hold a node per data source of their kind,
	// tag groups a node per known tag of their type; the group keeps them in step with the
	// database and hides or shows them by the tree's filter. It owns every node of its two maps,
	// attached or detached.
	class GroupTreeItem : public TreeItem
	{
	public:
		GroupTreeItem(PatchManagerUi& _pm, GroupType _type, const std::string& _title);
		~GroupTreeItem() override;

		GroupType getGroupType() const { return m_type; }

		// ---- TreeItem
		NodeKind getNodeKind() const override { return NodeKind::Group; }
		void setFilter(const std::string& _filter) override;
		void updateFromTags(const std::set<std::string>& _tags) override;
		void updateFromDataSources(const std::vector<pluginLib::patchDB::DataSourceNodePtr>& _dataSources) override;
		void processDirty(const std::set<pluginLib::patchDB::SearchHandle>& _searches) override;
		void setParentSearchRequest(const pluginLib::patchDB::SearchRequest& _parentSearch) override;
		void onParentSearchChanged(const pluginLib::patchDB::SearchRequest& _parentSearchRequest) override;
		void patchesDropped(const std::vector<pluginLib::patchDB::PatchPtr>& _patches) override;
		bool isInterestedInPatchList(const ListModel* _list, const std::vector<pluginLib::patchDB::PatchPtr>& _patches) override;

		// ---- juce::TreeViewItem
		bool mightContainSubItems() override { return true; }
		void itemClicked(const juce::MouseEvent& _event) override;
		bool isInterestedInFileDrag(const juce::StringArray& _files) override;
		void filesDropped(const juce::StringArray& _files, int _insertIndex) override;
		bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& _source) override;

		// The context menu of the group; empty for groups without entries
		juce::PopupMenu createContextMenu();

		DatasourceTreeItem* getItem(const pluginLib::patchDB::DataSource& _ds) const;
		DatasourceTreeItem* getOrCreateItem(const pluginLib::patchDB::DataSourceNodePtr& _ds);
		void removeDataSource(const pluginLib::patchDB::DataSourceNodePtr& _ds);
		TagTreeItem* createItemForTag(const std::string& _tag);
		TagTreeItem* getTagItem(const std::string& _tag) const;

		const std::map<std::string, TagTreeItem*>& getTagItems() const { return m_itemsByTag; }
		const std::map<pluginLib::patchDB::DataSourceNodePtr, DatasourceTreeItem*>& getDataSourceItems() const { return m_itemsByDataSource; }

		// The group's own condition added to a request; false for the invalid group
		static bool addGroupCondition(pluginLib::patchDB::SearchRequest& _request, GroupType _type);

	private:
		void removeItem(DatasourceTreeItem* _item);
		void validateParent(const pluginLib::patchDB::DataSourceNodePtr& _ds, DatasourceTreeItem* _item);
		void validateParent(TagTreeItem* _item);
		bool needsToBeVisible(const TreeItem& _item) const;
		void startGroupSearch(const pluginLib::patchDB::SearchRequest& _parent);
		void addDataSources(const std::vector<std::string>& _paths, pluginLib::patchDB::SourceType _type);

		GroupType m_type;
		std::map<std::string, TagTreeItem*> m_itemsByTag;
		std::map<pluginLib::patchDB::DataSourceNodePtr, DatasourceTreeItem*> m_itemsByDataSource;
		std::string m_filter;
		std::unique_ptr<juce::FileChooser> m_chooser;
	};
}
