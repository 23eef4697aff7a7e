/*
 * Declares an abstract patch browser that a product derives from, supplying among other things the
 * two pure virtual activation calls. Tree items report through the set, add and remove calls;
 * these keep one shared map of selected items, from which the current view gets its search. List
 * and grid exist side by side and getListModel returns the one in use, so code acting on the view
 * should go through it and not through getList or getGrid. The object is its own database, so the
 * UI and the data share one lifetime.
 */
#pragma once

#include "patch-manager-ui/state.h"
#include "patch-manager-ui/treeItem.h"
#include "patch-manager-ui/types.h"

#include "editor/editor.h"
#include "editor/patchManager.h"

#include "patchdb/db.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace jucePluginEditorLib::patchManager
{
	// Names are enough for the pointers and references below. The constructor and destructor are
	// defined in the .cpp because destroying a unique_ptr needs the complete type.
	class Grid;
	class Info;
	class List;
	class ListModel;
	class ResizerBar;
	class SearchList;
	class SearchTree;
	class Status;
	class Tree;
	class TreeItem;

	// The patch browser the editor embeds: trees of data sources and tags, the patch list or grid,
	// the info pane and the status line. It is the patch database as well; the product supplies the
	// part logic and the patch format.
	class PatchManagerUi : public PatchManager, public pluginLib::patchDB::DB, public juce::Timer, public juce::ChangeListener
	{
	public:
		using PatchPtr = pluginLib::patchDB::PatchPtr;
		using PatchKey = pluginLib::patchDB::PatchKey;
		using SearchHandle = pluginLib::patchDB::SearchHandle;
		using SelectedPatchListener = std::function<void(uint32_t, const PatchKey&)>;

		// Five polls of the database per second.
		static constexpr int TimerIntervalMs = 200;
		// Used by fitGridToBankSize to work out how many columns a bank needs.
		static constexpr int MaxPatchesPerBank = 128;

		PatchManagerUi(Editor& _editor, juce::Component& _root, const juce::File& _dir);
		~PatchManagerUi() override;

		// ---- what the product answers
		bool activatePatchFromFile(const std::string& _path, uint32_t _part) override;
		// _part is the target here, while the next call leaves the choice to the product's current
		// part.
		virtual bool activatePatch(const PatchPtr& _patch, uint32_t _part) = 0;
		virtual bool activatePatchInCurrentPart(const PatchPtr& _patch) = 0;

		// ---- juce::Component, Timer, ChangeListener
		void paint(juce::Graphics& _g) override;
		void resized() override;
		void timerCallback() override;
		void changeListenerCallback(juce::ChangeBroadcaster* _source) override;

		// ---- database UI hooks
		void processDirty(const pluginLib::patchDB::Dirty& _dirty) override;
		void onLoadFinished() override;

		// ---- layout
		void setLayout(LayoutType _layout);
		LayoutType getLayout() const { return m_layout; }
		// The list or the grid, depending on the layout. Null while the constructor has not
		// created it yet or the destructor has already reset it.
		ListModel* getListModel() const;
		// Returns false and moves nothing in list layout or when the grid reports no row count.
		bool fitGridToBankSize();

		// ---- tag types
		std::string getTagTypeName(pluginLib::patchDB::TagType _type) const;
		void setTagTypeName(pluginLib::patchDB::TagType _type, const std::string& _name);
		bool addGroupTreeItemForTagType(pluginLib::patchDB::TagType _type);
		// Returns false if the type has no group type, the name is empty, the group exists already
		// or createGroupItem returns null.
		bool addGroupTreeItemForTagType(pluginLib::patchDB::TagType _type, const std::string& _name);

		// ---- tags: the tag added to the patches, removed while shift is held; the colour call-out
		using DB::modifyTags;
		// Hides the database's functions of the same name, which is why the using line is needed.
		// It reads the modifier keys during the call, so call it directly from the mouse or key
		// event.
		void modifyTags(pluginLib::patchDB::TagType _type, const std::string& _tag, const std::vector<PatchPtr>& _patches);
		// _screenArea is in screen coordinates and is converted to ours. An open call-out is
		// closed first.
		void showTagColorSelector(pluginLib::patchDB::TagType _type, const std::string& _tag, uint32_t _colour, juce::Rectangle<int> _screenArea);
		// Null when none is open, also after JUCE has deleted the box by itself.
		juce::CallOutBox* getColorCallOut() const { return m_colorCallOut.getComponent(); }
		// Does nothing if no call-out is open. Our listener is removed at once, although JUCE
		// deletes the box later.
		void closeColorCallOut();

		// ---- tree selection; the tree items report here
		void setSelectedItem(Tree* _tree, TreeItem* _item);
		void addSelectedItem(Tree* _tree, TreeItem* _item);
		// A null _tree means the item is going away: it is dropped from every tree's selection
		// without updating the view.
		void removeSelectedItem(Tree* _tree, TreeItem* _item);

		// Returns InvalidSearchHandle if neither the tree nor the database has a search for the
		// source.
		SearchHandle getSearchHandle(const pluginLib::patchDB::DataSource& _ds, bool _selectInTree);
		// Replaces the tree's selection; false if the source has no item in the tree.
		bool selectDataSource(const pluginLib::patchDB::DataSource& _ds);
		// Null if nothing is selected or the first selected node is not a data source.
		pluginLib::patchDB::DataSourceNodePtr getSelectedDataSource() const;

		juce::Colour getResizerBarColor() const;

		// ---- saving, export, files, clipboard
		int createSaveMenuEntries(juce::PopupMenu& _menu, uint32_t _part, const std::string& _name = "patch");
		void copyPatchesToLocalStorage(const pluginLib::patchDB::DataSourceNodePtr& _node, const std::vector<PatchPtr>& _patches, int _part);
		bool exportPresets(std::vector<PatchPtr>&& _patches, FileType _type);
		void writePresetsToFile(const juce::File& _file, const std::vector<PatchPtr>& _patches, FileType _type);
		std::vector<PatchPtr> loadPatchesFromFiles(const std::vector<std::string>& _files);
		std::vector<PatchPtr> loadPatchesFromFiles(const juce::StringArray& _files);
		std::string toClipboardText(const PatchPtr& _patch);
		std::vector<PatchPtr> getPatchesFromString(const std::string& _text);
		std::vector<PatchPtr> getPatchesFromClipboard() override;
		bool activatePatchFromString(const std::string& _text);

		// ---- per-part selection
		bool selectPatch(uint32_t _part, int _offset);
		bool selectPrevPreset(uint32_t _part) { return selectPatch(_part, -1); }
		bool selectNextPreset(uint32_t _part) { return selectPatch(_part, 1); }
		// This overload takes no part; the one that does overrides the editor's interface further
		// down.
		bool setSelectedPatch(const PatchPtr& _patch, SearchHandle _searchHandle);
		bool setSelectedPatchAndSync(uint32_t _part, const PatchPtr& _patch);
		bool selectPatchInUi(uint32_t _part, const PatchKey& _key);
		// the patch of that key among the search's results (or its data source's patches)
		pluginLib::patchDB::PatchPtr findPatch(SearchHandle _handle, const PatchKey& _key);
		bool setSelectedPatchByProgram(uint32_t _part, const pluginLib::patchDB::DataSource& _ds, uint32_t _program);
		void updateUiForPart(uint32_t _part);
		void updateStateAsync(uint32_t _part, const PatchPtr& _patch);
		// Keep the returned id: removeSelectedPatchListener takes it. A listener that captures an
		// object has to be removed before that object is destroyed.
		size_t addSelectedPatchListener(SelectedPatchListener _listener);
		void removeSelectedPatchListener(size_t _id);

		// ---- drops onto the patch view (the list items call them); the question is asynchronous
		void askReplacePatch(const PatchPtr& _existing, const PatchPtr& _replacement, int _part);
		void copyPatchToPart(const pluginLib::patchDB::DataSourceNodePtr& _node, const PatchPtr& _patch, int _position, int _part);

		// ---- the editor's view of the patch manager
		void setPerInstanceConfig(const std::vector<uint8_t>& _data) override;
		void getPerInstanceConfig(std::vector<uint8_t>& _data) override;
		std::optional<PartSelection> getSelection(uint8_t _part) const override;
		bool selectPatchInUi(uint8_t _part, const std::string& _patchKey) override;
		std::string currentPatchToClipboardText(uint8_t _part) override;
		bool activatePatchFromClipboard() override;
		// The database is a base class, so the pointer is valid exactly as long as this object and
		// must not be deleted by the caller.
		pluginLib::patchDB::DB* getDatabase() override { return this; }
		bool setSelectedPatch(uint32_t _part, const PatchPtr& _patch, SearchHandle _searchHandle) override;
		bool copyPart(uint8_t _target, uint8_t _source) override;
		void setListStatus(uint32_t _selected, uint32_t _total) override;
		// Returns 0 for a null patch. The result depends on the tree selection, so the same patch
		// can change colour when the selection does.
		uint32_t getPatchColor(const PatchPtr& _patch) override;
		bool exportPresets(std::vector<PatchPtr>&& _patches, int _fileType) override;
		std::shared_ptr<genericUI::UiObject> getTemplate(const std::string& _name) const override;

		// ---- parts
		Editor& getEditor() const { return m_editor; }
		State& getState() { return m_state; }
		const State& getState() const { return m_state; }
		// This and the getters below dereference without a check, so use them only once the
		// constructor is done and before the destructor starts.
		Tree& getDataSourceTree() const { return *m_treeDS; }
		Tree& getTagTree() const { return *m_treeTags; }
		List& getList() const { return *m_list; }
		Grid& getGrid() const { return *m_grid; }
		Info& getInfo() const { return *m_info; }
		Status& getStatus() const { return *m_status; }
		SearchList& getSearchList() const { return *m_searchList; }
		SearchTree& getSearchTreeDS() const { return *m_searchTreeDS; }
		SearchTree& getSearchTreeTags() const { return *m_searchTreeTags; }
		// _index runs from 0 to 2 and is not checked. Bar _index is item 2 * _index + 1 of the
		// layout manager.
		ResizerBar& getResizerBar(int _index) const { return *m_resizerBars[static_cast<size_t>(_index)]; }
		juce::StretchableLayoutManager& getLayoutManager() { return m_stretchableManager; }

		static constexpr uint32_t InstanceConfigFormat = 1;

	protected:
		// The group node of a tag type; the trees' groups come with their nodes
		virtual std::unique_ptr<TreeItem> createGroupItem(GroupType _type, const std::string& _name);
		uint32_t getPartCount() const;

	private:
		void onSelectedItemsChanged();
		PatchPtr requestCurrentPatch(uint32_t _part);
		void showErrorBox(const std::vector<std::string>& _errors);

		std::map<size_t, SelectedPatchListener> m_onSelectedPatchChanged;
		// Held by reference, so the editor must outlive this object.
		Editor& m_editor;

		// JUCE parents do not own their child components; these pointers do, and the destructor
		// resets them in a fixed order.
		std::unique_ptr<Tree> m_treeDS;
		std::unique_ptr<Tree> m_treeTags;
		std::unique_ptr<List> m_list;
		std::unique_ptr<Grid> m_grid;
		std::unique_ptr<Info> m_info;
		std::unique_ptr<SearchTree> m_searchTreeDS;
		std::unique_ptr<SearchTree> m_searchTreeTags;
		std::unique_ptr<SearchList> m_searchList;
		std::unique_ptr<Status> m_status;

		// Is given *this in the initializer list, when the pointers above are still null and the
		// members below are not yet constructed.
		State m_state;
		// Non-owning pointers, kept per tree. An item must be removed before it is deleted, as
		// getPatchColor and onSelectedItemsChanged call into each one they find.
		std::map<Tree*, std::set<TreeItem*>> m_selectedItems;

		juce::StretchableLayoutManager m_stretchableManager;
		// Declared after the layout manager, whose address each bar is given, so the bars are
		// destroyed first.
		std::array<std::unique_ptr<ResizerBar>, 3> m_resizerBars;

		std::unordered_map<pluginLib::patchDB::TagType, std::string> m_tagTypeNames;
		// Must agree with the visibility set up in the constructor, where the list is shown and
		// the grid hidden.
		LayoutType m_layout = LayoutType::List;
		bool m_firstTimeGridLayout = true;
		// JUCE owns the box and may delete it at any time, for example when the user clicks
		// elsewhere; the safe pointer then turns null.
		juce::Component::SafePointer<juce::CallOutBox> m_colorCallOut;
	};
}
