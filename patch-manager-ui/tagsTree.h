#pragma once

#include "patch-manager-ui/tree.h"
#include "patch-manager-ui/treeItem.h"

namespace jucePluginEditorLib::patchManager
{
	class NoTagTreeItem;

	// The right tree: "Categories" (with "Uncategorized"), "Tags" and the named custom tag types;
	// several nodes may be selected, the list then shows the patches carrying all their tags
	class TagsTree : public Tree
	{
	public:
		explicit TagsTree(PatchManagerUi& _pm);

		void processDirty(const pluginLib::patchDB::Dirty& _dirty) override;
		void onParentSearchChanged(const pluginLib::patchDB::SearchRequest& _parentSearchRequest) override;

		NoTagTreeItem& getUncategorized() const { return *m_uncategorized; }

	private:
		NoTagTreeItem* m_uncategorized = nullptr;	// a sub-item of "Categories", not one of its tag nodes
	};

	// The patches without a tag of one type, within the parent's restriction
	class NoTagTreeItem : public TreeItem
	{
	public:
		NoTagTreeItem(PatchManagerUi& _pm, const std::string& _title);

		NodeKind getNodeKind() const override { return NodeKind::NoTag; }
		bool mightContainSubItems() override { return false; }
		void onParentSearchChanged(const pluginLib::patchDB::SearchRequest& _parentSearchRequest) override;

	private:
		const pluginLib::patchDB::TagType m_tagType = pluginLib::patchDB::TagType::Category;
	};

	class TagTreeItem : public TreeItem
	{
	public:
		TagTreeItem(PatchManagerUi& _pm, GroupType _groupType, const std::string& _tag);

		GroupType getGroupType() const { return m_groupType; }
		pluginLib::patchDB::TagType getTagType() const { return toTagType(m_groupType); }
		const std::string& getTag() const { return m_tag; }

		// ---- TreeItem
		NodeKind getNodeKind() const override { return NodeKind::Tag; }
		bool mightContainSubItems() override { return false; }
		void itemClicked(const juce::MouseEvent& _event) override;
		bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& _source) override;
		void patchesDropped(const std::vector<pluginLib::patchDB::PatchPtr>& _patches) override;
		bool isInterestedInPatchList(const ListModel* _list, const std::vector<pluginLib::patchDB::PatchPtr>& _patches) override;
		uint32_t getColor() const override;
		void onParentSearchChanged(const pluginLib::patchDB::SearchRequest& _parentSearchRequest) override;

		// The node's menu; empty unless its tag type is valid and it is the tree's only selected node
		juce::PopupMenu createContextMenu();

	private:
		const GroupType m_groupType;
		const std::string m_tag;
	};
}
