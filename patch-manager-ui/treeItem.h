#pragma once

#include "patch-manager-ui/types.h"

#include "editor/editable.h"

#include "patchdb/search.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>

namespace jucePluginEditorLib::patchManager
{
	class PatchManagerUi;
	class ListModel;
	class Tree;

	// A tree node that owns one live search of the database and shows its title with the number of
	// patches found; reports selection changes, accepts dropped patches and files.
	class TreeItem : public juce::TreeViewItem, public Editable
	{
	public:
		TreeItem(PatchManagerUi& _pm, const std::string& _title);
		~TreeItem() override;

		// ---- hooks of the kinds of nodes, with the base behaviour
		virtual void setCount(int _count);
		virtual void processDirty(const std::set<pluginLib::patchDB::SearchHandle>& _searches);
		virtual bool beginEdit() { return false; }
		virtual void patchDropped(const pluginLib::patchDB::PatchPtr& /*_patch*/) {}
		virtual void patchesDropped(const std::vector<pluginLib::patchDB::PatchPtr>& _patches);
		virtual bool isInterestedInPatchList(const ListModel* /*_list*/, const std::vector<pluginLib::patchDB::PatchPtr>& /*_patches*/) { return false; }
		virtual int compareElements(const juce::TreeViewItem* _a, const juce::TreeViewItem* _b);
		virtual void setParentSearchRequest(const pluginLib::patchDB::SearchRequest& _parentSearch);
		virtual uint32_t getColor() const { return 0; }
		virtual void processSearchUpdated(const pluginLib::patchDB::Search& _search);
		virtual void onParentSearchChanged(const pluginLib::patchDB::SearchRequest& /*_parentSearchRequest*/) {}
		// What the patch manager decides the patch view's content by
		virtual NodeKind getNodeKind() const { return NodeKind::Other; }
		virtual pluginLib::patchDB::DataSourceNodePtr getDataSource() const { return {}; }
		// What a group node does with the tree's filter and the database's lists; other nodes ignore them
		virtual void setFilter(const std::string& /*_filter*/) {}
		virtual void updateFromTags(const std::set<std::string>& /*_tags*/) {}
		virtual void updateFromDataSources(const std::vector<pluginLib::patchDB::DataSourceNodePtr>& /*_dataSources*/) {}

		// ---- juce::TreeViewItem
		bool mightContainSubItems() override { return true; }
		void paintItem(juce::Graphics& _g, int _width, int _height) override;
		void itemClicked(const juce::MouseEvent& _event) override;
		void itemSelectionChanged(bool _isNowSelected) override;
		bool isInterestedInFileDrag(const juce::StringArray&) override { return false; }
		void filesDropped(const juce::StringArray& _files, int _insertIndex) override;
		bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& _source) override;
		void itemDropped(const juce::DragAndDropTarget::SourceDetails& _source, int _insertIndex) override;

		void setTitle(const std::string& _title);
		const std::string& getTitle() const { return m_title; }
		const std::string& getText() const { return m_text; }
		int getCount() const { return m_count; }

		void search(pluginLib::patchDB::SearchRequest&& _request);
		void cancelSearch();
		bool hasSearch() const { return m_searchHandle != pluginLib::patchDB::InvalidSearchHandle; }
		pluginLib::patchDB::SearchHandle getSearchHandle() const { return m_searchHandle; }
		const pluginLib::patchDB::SearchRequest& getSearchRequest() const { return m_searchRequest; }
		const pluginLib::patchDB::SearchRequest& getParentSearchRequest() const { return m_parentSearchRequest; }

		Tree* getTree() const;
		void setParent(juce::TreeViewItem* _parent);
		void removeFromParent(bool _destroy);
		bool beginEdit(const std::string& _initialText, FinishedEditingCallback&& _callback);
		void setDeselectonSecondClick(bool _deselect) { m_deselectOnSecondClick = _deselect; }

		PatchManagerUi& getPatchManager() const { return m_patchManager; }

		// Deferred work on a node checks this first: nodes are no components, so no SafePointer
		std::weak_ptr<bool> getLivenessToken() const { return m_alive; }

	private:
		void updateText();

		PatchManagerUi& m_patchManager;
		std::string m_title;
		int m_count = -1;
		std::string m_text;
		pluginLib::patchDB::SearchRequest m_parentSearchRequest;
		pluginLib::patchDB::SearchRequest m_searchRequest;
		pluginLib::patchDB::SearchHandle m_searchHandle = pluginLib::patchDB::InvalidSearchHandle;
		bool m_deselectOnSecondClick = false;
		bool m_selectionChangedSinceClick = false;
		bool m_forceDeselect = false;
		std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
	};

	class RootTreeItem : public TreeItem
	{
	public:
		explicit RootTreeItem(PatchManagerUi& _pm) : TreeItem(_pm, "root") {}
		bool mightContainSubItems() override { return true; }
		bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails&) override { return false; }
		NodeKind getNodeKind() const override { return NodeKind::Root; }
	};
}
