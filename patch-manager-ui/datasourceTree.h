#pragma once

#include "patch-manager-ui/tree.h"
#include "patch-manager-ui/treeItem.h"

namespace jucePluginEditorLib::patchManager
{
	// The display name of a data source: paths of folders and files shortened to first separator,
	// "..", last part; rom and user banks by name
	std::string getDataSourceDisplayName(const pluginLib::patchDB::DataSource& _ds);
	// A node's title: the display name for user-added sources, else its part after the last separator
	std::string getDataSourceNodeTitle(const pluginLib::patchDB::DataSource& _ds);

	// The left tree: "Favourites", "User", "Factory", "Data Sources"; single selection
	class DatasourceTree : public Tree
	{
	public:
		explicit DatasourceTree(PatchManagerUi& _pm);
	};

	class DatasourceTreeItem : public TreeItem
	{
	public:
		DatasourceTreeItem(PatchManagerUi& _pm, pluginLib::patchDB::DataSourceNodePtr _ds);

		void refreshTitle();

		// ---- TreeItem
		NodeKind getNodeKind() const override { return NodeKind::DataSource; }
		pluginLib::patchDB::DataSourceNodePtr getDataSource() const override { return m_dataSource; }
		int compareElements(const juce::TreeViewItem* _a, const juce::TreeViewItem* _b) override;
		bool beginEdit() override;
		void patchesDropped(const std::vector<pluginLib::patchDB::PatchPtr>& _patches) override;
		bool isInterestedInPatchList(const ListModel* _list, const std::vector<pluginLib::patchDB::PatchPtr>& _patches) override;

		// ---- juce::TreeViewItem
		bool mightContainSubItems() override;
		void itemClicked(const juce::MouseEvent& _event) override;
		juce::String getTooltip() override;
		juce::var getDragSourceDescription() override;
		bool isInterestedInFileDrag(const juce::StringArray& _files) override;

		juce::PopupMenu createContextMenu();

	private:
		bool isUserBank() const;

		const pluginLib::patchDB::DataSourceNodePtr m_dataSource;
	};
}
