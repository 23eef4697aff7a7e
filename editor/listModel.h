#pragma once

#include "editor/editable.h"

#include "patchdb/patch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pluginLib::patchDB
{
	struct Search;
	struct SearchRequest;
	struct DataSource;
	class DB;
}

namespace jucePluginEditorLib::patchManager
{
	class PatchManager;

	// The model behind the patch list and the patch grid: the patches of one database search,
	// sorted, narrowed by a name filter and by hiding duplicates, with the user's selection carried
	// by key across every change of content. The views only display entries and report input.
	class ListModel : public juce::ListBoxModel, public Editable
	{
	public:
		using PatchPtr = pluginLib::patchDB::PatchPtr;
		using Patches = std::vector<PatchPtr>;
		using SearchHandle = pluginLib::patchDB::SearchHandle;

		explicit ListModel(PatchManager& _patchManager);
		~ListModel() override;

		// ---- juce::ListBoxModel
		int getNumRows() override;
		void paintListBoxItem(int _rowNumber, juce::Graphics& _g, int _width, int _height, bool _rowIsSelected) override;
		void listBoxItemClicked(int _row, const juce::MouseEvent& _event) override;
		void backgroundClicked(const juce::MouseEvent& _event) override;
		void selectedRowsChanged(int _lastRowSelected) override;
		juce::var getDragSourceDescription(const juce::SparseSet<int>& _rowsToDescribe) override;

		// ---- what the view does
		virtual juce::Colour findColour(int _colourId) const = 0;
		virtual juce::LookAndFeel& getStyle() const = 0;
		virtual void onModelChanged() = 0;
		virtual void redraw() = 0;
		virtual void ensureVisible(int _index) = 0;
		virtual int getSelectedEntry() const = 0;
		virtual juce::SparseSet<int> getSelectedEntries() const = 0;
		virtual void deselectAll() = 0;
		virtual void setSelectedEntries(const juce::SparseSet<int>& _indices) = 0;
		virtual juce::Rectangle<int> getEntryPosition(int _index, bool _relative) = 0;

		// A click on an entry or the background; the context menu opens for a right click
		virtual void onClicked(const juce::MouseEvent& _event);

		// ---- content
		void search(pluginLib::patchDB::SearchRequest&& _request);
		void setContent(SearchHandle _handle);
		void setContent(const std::shared_ptr<pluginLib::patchDB::Search>& _search);
		void refreshContent();
		void clear();
		void cancelSearch();
		void processDirty(const pluginLib::patchDB::Dirty& _dirty);

		// ---- filter, the text in lower case as the search field delivers it
		void setFilter(const std::string& _filter);
		void setFilter(const std::string& _filter, bool _hideDuplicatesByHash, bool _hideDuplicatesByName);
		bool matchesFilter(const PatchPtr& _patch) const;
		const std::string& getFilter() const { return m_filter; }
		bool getHideDuplicatesByHash() const { return m_hideDuplicatesByHash; }
		bool getHideDuplicatesByName() const { return m_hideDuplicatesByName; }

		// ---- selection
		std::set<PatchPtr> getSelectedPatches() const;
		bool setSelectedPatches(const std::set<PatchPtr>& _patches);
		bool setSelectedPatches(const std::set<pluginLib::patchDB::PatchKey>& _keys);
		void activateSelectedPatch();

		// ---- queries
		PatchPtr getPatch(size_t _index) const;
		const Patches& getPatches() const;
		SearchHandle getSearchHandle() const;
		const std::shared_ptr<pluginLib::patchDB::Search>& getSearch() const { return m_search; }
		pluginLib::patchDB::SourceType getSourceType() const;
		pluginLib::patchDB::DataSourceNodePtr getSourceNode() const;
		bool hasTagFilters() const;
		bool canDeletePatches() const;
		bool hasFilters() const;
		PatchManager& getPatchManager() const { return m_patchManager; }
		SearchHandle getOwnedSearchHandle() const { return m_searchHandle; }

		// _fileType: 0 syx, 1 mid
		bool exportPresets(bool _selectedOnly, int _fileType) const;

		// The order of the patch list for a source type; patches whose data source is gone sort first
		static void sortPatches(Patches& _patches, pluginLib::patchDB::SourceType _type);
		// The key of a patch; none when its data source no longer exists
		static std::optional<pluginLib::patchDB::PatchKey> keyOf(const pluginLib::patchDB::Patch& _patch);

	private:
		pluginLib::patchDB::DB* db() const;
		void filterPatches();
		void updateStatus();

		PatchManager& m_patchManager;
		std::shared_ptr<pluginLib::patchDB::Search> m_search;
		Patches m_patches;
		std::vector<std::string> m_lowerNames;	// parallel to m_patches: a keystroke must not re-lower every name
		Patches m_filteredPatches;
		std::string m_filter;
		bool m_hideDuplicatesByHash = false;
		bool m_hideDuplicatesByName = false;
		SearchHandle m_searchHandle = pluginLib::patchDB::InvalidSearchHandle;
		bool m_ignoreSelectedRowsChanged = false;
	};
}
