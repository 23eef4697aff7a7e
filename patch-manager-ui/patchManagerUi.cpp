/*
 * Builds the panes of the patch browser, lays them out side by side and turns tree selections into
 * the content of the patch view. A repeating timer drives uiProcess, and processDirty passes
 * database changes on to the trees, the current view, the status line and the info pane.
 * Selections end in onSelectedItemsChanged, which reads m_selectedItems and picks a search for
 * whichever view getListModel returns. Pane widths live in the stretchable layout manager, and
 * resized turns them into bounds. The destructor stops the timer, the colour call-out and the
 * loader thread before it destroys the children they could reach.
 */
#include "patch-manager-ui/patchManagerUi.h"

#include "patch-manager-ui/datasourceTree.h"
#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/groupTreeItem.h"
#include "patch-manager-ui/info.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/resizerBar.h"
#include "patch-manager-ui/search.h"
#include "patch-manager-ui/status.h"
#include "patch-manager-ui/tagsTree.h"
#include "patch-manager-ui/tree.h"
#include "patch-manager-ui/treeItem.h"

#include "editor/editor.h"
#include "editor/processor.h"
#include "editor/settings.h"
#include "editor/uiServices.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"

#include "plugin/clipboard.h"
#include "plugin/controller.h"

#include "skin-ui/uiObject.h"

#include "synth/midiToSysex.h"

#include "base/binaryStream.h"
#include "base/logging.h"

#include <cstdio>

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	PatchManagerUi::PatchManagerUi(Editor& _editor, juce::Component& _root, const juce::File& _dir)
		: DB(_dir), m_editor(_editor), m_state(*this)
	{
		// A type without an entry here has an empty name, and the one-argument
		// addGroupTreeItemForTagType then adds no group for it.
		m_tagTypeNames = {{TagType::Category, "Category"}, {TagType::Tag, "Tag"}, {TagType::Favourites, "Favourite"}};

		const auto halfW = _root.getWidth() / 2;
		const auto halfH = _root.getHeight() / 2;
		// Half the root's size drawn at twice the scale covers the root: 1600 by 900 becomes 800
		// by 450. Bounds below are in these halved units.
		setSize(halfW, halfH);
		setTransform(juce::AffineTransform::scale(2.0f));
		_root.addAndMakeVisible(this);

		// The 36 units left at the bottom are a gap of 4 and a search box 32 high.
		const auto viewH = halfH - 36;

		m_treeDS = std::make_unique<DatasourceTree>(*this);
		// The first three panes get 33, 20 and 15 percent of the width, each less a gap of 4, and
		// the info pane takes the rest. With halfW at 800 the trees start at 0 and 264 with widths
		// 260 and 156, the list at 424 with 116, and the info pane at 544 with 256.
		m_treeDS->setBounds(0, 0, (halfW * 33) / 100 - 4, viewH);
		m_searchTreeDS = std::make_unique<SearchTree>(*m_treeDS);
		m_searchTreeDS->setBounds(m_treeDS->getX(), m_treeDS->getHeight() + 4, m_treeDS->getWidth(), 32);
		addAndMakeVisible(m_treeDS.get());
		addAndMakeVisible(m_searchTreeDS.get());

		m_treeTags = std::make_unique<TagsTree>(*this);
		m_treeTags->setBounds(m_treeDS->getRight() + 4, 0, (halfW * 20) / 100 - 4, viewH);
		m_searchTreeTags = std::make_unique<SearchTree>(*m_treeTags);
		m_searchTreeTags->setBounds(m_treeTags->getX(), m_treeTags->getHeight() + 4, m_treeTags->getWidth(), 32);
		addAndMakeVisible(m_treeTags.get());
		addAndMakeVisible(m_searchTreeTags.get());

		m_list = std::make_unique<List>(*this);
		m_list->setBounds(m_treeTags->getRight() + 4, 0, (halfW * 15) / 100 - 4, viewH);

		m_grid = std::make_unique<Grid>(*this);
		m_grid->setBounds(m_list->getBounds());
		// Colours set on the list component itself are not part of its look and feel, so they are
		// copied one by one after it.
		m_grid->setLookAndFeel(&m_list->getLookAndFeel());
		for (const auto id : {juce::ListBox::backgroundColourId, juce::ListBox::textColourId, juce::ListBox::outlineColourId})
			m_grid->setColour(id, m_list->findColour(id));

		m_searchList = std::make_unique<SearchList>(*m_list);
		m_searchList->setBounds(m_list->getX(), m_list->getHeight() + 4, m_list->getWidth(), 32);
		addAndMakeVisible(m_list.get());
		addAndMakeVisible(m_searchList.get());
		// Added without being made visible: setLayout shows the grid when it becomes the current
		// view.
		addChildComponent(m_grid.get());

		m_info = std::make_unique<Info>(*this);
		m_info->setBounds(m_list->getRight() + 4, 0, getWidth() - (m_list->getRight() + 4), viewH);
		addAndMakeVisible(m_info.get());

		m_status = std::make_unique<Status>();
		m_status->setBounds(m_info->getX(), m_info->getHeight() + 4, m_info->getWidth(), 32);
		addAndMakeVisible(m_status.get());

		if (const auto t = getTemplate("pm_search"))
		{
			for (auto* s : std::initializer_list<juce::TextEditor*>{m_searchList.get(), m_searchTreeDS.get(), m_searchTreeTags.get()})
				t->apply(m_editor, *s);
		}
		if (const auto t = getTemplate("pm_status_label"))
			t->apply(m_editor, *m_status);

		// Has to follow the templates, because the hint colour is the box's text colour at about
		// half opacity and a template may change that text colour.
		for (auto* s : std::initializer_list<juce::TextEditor*>{m_searchList.get(), m_searchTreeDS.get(), m_searchTreeTags.get()})
			s->setTextToShowWhenEmpty("Search...", s->findColour(juce::TextEditor::textColourId).withAlpha(static_cast<uint8_t>(0x80)));

		const auto max = static_cast<double>(halfW) * 0.5;
		// Even items are panes and odd items are the bars between them. Sizes are in pixels: a
		// pane may be 100 wide up to half our width and starts at the width computed above, while
		// a bar is fixed at 5.
		m_stretchableManager.setItemLayout(0, 100, max, m_treeDS->getWidth());
		m_stretchableManager.setItemLayout(1, 5, 5, 5);
		m_stretchableManager.setItemLayout(2, 100, max, m_treeTags->getWidth());
		m_stretchableManager.setItemLayout(3, 5, 5, 5);
		m_stretchableManager.setItemLayout(4, 100, max, m_list->getWidth());
		m_stretchableManager.setItemLayout(5, 5, 5, 5);
		m_stretchableManager.setItemLayout(6, 100, max, m_info->getWidth());

		for (size_t i = 0; i < m_resizerBars.size(); ++i)
		{
			// Bar i sits at item 2i + 1, so the three bars are items 1, 3 and 5, matching the
			// layout set above.
			m_resizerBars[i] = std::make_unique<ResizerBar>(*this, &m_stretchableManager, static_cast<int>(i * 2 + 1));
			m_resizerBars[i]->setSize(5, halfH);
			addAndMakeVisible(m_resizerBars[i].get());
		}

		resized();

		// m_layout starts as List and setLayout ignores the layout already in use, so only a
		// stored Grid needs the call.
		if (m_editor.getProcessor().getConfig().getIntValue(settings::g_patchManagerLayout, 0) == static_cast<int>(LayoutType::Grid))
			setLayout(LayoutType::Grid);
		else
			resized();

		// Started last, because processDirty uses the children without checking that they exist.
		startTimer(TimerIntervalMs);
	}

	PatchManagerUi::~PatchManagerUi()
	{
		// No tick may run from here on, as processDirty would reach children that are reset below.
		stopTimer();
		// the colour call-out points at a tag node and reports to us
		closeColorCallOut();
		// hooks of the product may already be gone: the loader runs nothing more
		stopLoaderThread();

		// The children are reset here rather than left to member destruction, so m_selectedItems
		// is still alive if a tree item reports while its tree is torn down. Each search box goes
		// before the tree or list it was constructed with.
		m_status.reset();
		m_info.reset();
		m_searchList.reset();
		m_list.reset();
		m_grid.reset();
		m_searchTreeTags.reset();
		m_treeTags.reset();
		m_searchTreeDS.reset();
		m_treeDS.reset();
	}

	void PatchManagerUi::paint(juce::Graphics& _g)
	{
		_g.fillAll(juce::Colour(0xff000000));
	}

	void PatchManagerUi::resized()
	{
		// The constructor's setSize gets here before there are children. Only the first child is
		// tested, so nothing may resize this component between creating that tree and creating the
		// last resizer bar.
		if (!m_treeDS)
			return;

		const bool listLayout = m_layout == LayoutType::List;
		m_info->setVisible(listLayout);
		m_resizerBars[2]->setVisible(listLayout);

		auto* view = dynamic_cast<juce::Component*>(getListModel());
		std::vector<juce::Component*> comps{m_treeDS.get(), m_resizerBars[0].get(), m_treeTags.get(), m_resizerBars[1].get(), view};
		if (listLayout)
		{
			comps.push_back(m_resizerBars[2].get());
			comps.push_back(m_info.get());
		}

		// The two false arguments mean side by side and leave y and height alone. The last
		// component is stretched to the right edge, so in grid layout, where the array ends with
		// the view at item 4, the grid also covers the space of the info pane.
		m_stretchableManager.layOutComponents(comps.data(), static_cast<int>(comps.size()), 0, 0, getWidth(), getHeight(), false, false);

		// layOutComponents sets every height to ours: the views keep theirs
		const auto viewH = getHeight() - 36;
		for (auto* c : comps)
		{
			// The resizer bars are left out on purpose of the height change: they keep the full
			// height from the constructor and also separate the search boxes.
			if (c == m_treeDS.get() || c == m_treeTags.get() || c == view || c == m_info.get())
				c->setBounds(c->getX(), 0, c->getWidth(), viewH);
		}

		// Only x and width follow the tree; y and height stay as the constructor set them.
		m_searchTreeDS->setBounds(m_treeDS->getX(), m_searchTreeDS->getY(), m_treeDS->getWidth(), m_searchTreeDS->getHeight());
		m_searchTreeTags->setBounds(m_treeTags->getX(), m_searchTreeTags->getY(), m_treeTags->getWidth(), m_searchTreeTags->getHeight());

		if (m_layout == LayoutType::Grid)
		{
			// The status line has no info pane to sit under here, so it shares the grid's width
			// with the search box. For a grid 600 wide the box takes 196, and the status line
			// starts at 200 with a width of 400.
			m_searchList->setBounds(m_grid->getX(), m_searchList->getY(), m_grid->getWidth() / 3 - 4, m_searchList->getHeight());
			m_status->setBounds(m_searchList->getRight() + 4, m_searchList->getY(), (m_grid->getWidth() / 3) * 2, m_status->getHeight());
		}
		else
		{
			m_searchList->setBounds(m_list->getX(), m_searchList->getY(), m_list->getWidth(), m_searchList->getHeight());
			m_status->setBounds(m_info->getX(), m_searchList->getY(), m_info->getWidth(), m_status->getHeight());
		}
	}

	void PatchManagerUi::timerCallback()
	{
		uiProcess();
	}

	void PatchManagerUi::changeListenerCallback(juce::ChangeBroadcaster* _source)
	{
		auto* selector = dynamic_cast<juce::ColourSelector*>(_source);
		if (!selector)
			return;

		// The selector carries its tag as properties, which showTagColorSelector sets, so no
		// member has to remember which tag is being edited. A selector without a tag name is
		// ignored.
		const auto tagType = static_cast<TagType>(static_cast<int>(selector->getProperties().getWithDefault("tagType", 0)));
		const auto tag = selector->getProperties().getWithDefault("tag", juce::String()).toString().toStdString();
		if (tagType == TagType::Invalid || tag.empty())
			return;

		auto colour = selector->getCurrentColour();
		// the selector's creator marks one that shows an alpha channel; others give opaque colours
		if (!static_cast<bool>(selector->getProperties().getWithDefault("showAlpha", false)))
			colour = colour.withAlpha(1.0f);
		setTagColor(tagType, tag, colour.getARGB());
		repaint();
	}

	void PatchManagerUi::processDirty(const Dirty& _dirty)
	{
		m_treeDS->processDirty(_dirty);
		m_treeTags->processDirty(_dirty);

		if (auto* view = getListModel())
		{
			// Only the current view is refreshed, and only if its own search changed. The hidden
			// one catches up in setLayout, which hands it the search again.
			const auto handle = view->getSearchHandle();
			if (handle != InvalidSearchHandle && _dirty.searches.count(handle))
				view->setContent(view->getSearch());
		}

		m_status->setScanning(isBusy());

		m_info->processDirty(_dirty);

		if (!_dirty.errors.empty())
			showErrorBox(_dirty.errors);
	}

	void PatchManagerUi::showErrorBox(const std::vector<std::string>& _errors)
	{
		std::string text = "Patch Manager encountered errors:\n\n";
		for (size_t i = 0; i < _errors.size(); ++i)
		{
			if (i)
				text += "\n";
			text += _errors[i];
		}
		UiServices::get().showMessageBox(UiServices::Icon::Warning, "Patch Manager Error", text, this, {});
	}

	// ---- layout

	ListModel* PatchManagerUi::getListModel() const
	{
		if (m_layout == LayoutType::Grid)
			return m_grid.get();
		return m_list.get();
	}

	void PatchManagerUi::setLayout(const LayoutType _layout)
	{
		if (_layout == m_layout)
			return;

		// getListModel depends on m_layout, so the old view must be fetched before the assignment
		// and the new one after it.
		auto* previous = getListModel();
		m_layout = _layout;
		auto* next = getListModel();

		if (m_searchList->getListModel() != next)
		{
			// The search box is detached while the next view takes over the typed text, then
			// attached to it. The view's own duplicate settings are passed back unchanged, since
			// setFilter takes all three together.
			m_searchList->setListModel(nullptr);
			next->setFilter(m_searchList->getSearchText(), next->getHideDuplicatesByHash(), next->getHideDuplicatesByName());
			m_searchList->setListModel(next);
		}

		// The next view drops its own search and takes over the previous view's by handle, if the
		// database still returns one for it.
		const auto handle = previous->getSearchHandle();
		next->cancelSearch();
		if (handle != InvalidSearchHandle && getSearch(handle))
			next->setContent(getSearch(handle));

		// the same rows, selected without sending the patch to the part again
		next->setSelectedPatches(previous->getSelectedPatches());

		// The two views are components as well as list models, but ListModel is not a component
		// type, hence the casts across.
		dynamic_cast<juce::Component*>(next)->setVisible(true);
		dynamic_cast<juce::Component*>(previous)->setVisible(false);

		if (m_firstTimeGridLayout && m_layout == LayoutType::Grid)
		{
			// Fitted once only, so that later switches keep the widths the user has dragged.
			m_firstTimeGridLayout = false;
			fitGridToBankSize();
		}
		else
		{
			resized();
		}

		auto& config = m_editor.getProcessor().getConfig();
		// The constructor reads this value to restore the layout.
		config.setValue(settings::g_patchManagerLayout, static_cast<int>(m_layout));
		config.saveIfNeeded();
	}

	bool PatchManagerUi::fitGridToBankSize()
	{
		if (m_layout != LayoutType::Grid)
			return false;

		const auto rows = m_grid->getRowCount();
		// a grid of fixed item height has no row count to fit a bank to
		if (rows <= 0)
			return false;

		const auto itemWidth = m_grid->getItemWidth();
		const auto& bar = *m_resizerBars[1];
		// Places the bar left of the grid so that a whole bank fits into the grid's width. With 32
		// rows a bank needs 128 / 32 = 4 columns; at an item width of 100, a right edge of 1000
		// and a bar 5 wide, the bar goes to 1000 - 400 - 5 - 1 = 594. The division is in float, so
		// 128 patches in 30 rows count as about 4.27 columns.
		const auto pos = static_cast<int>(static_cast<float>(m_grid->getRight()) - (static_cast<float>(MaxPatchesPerBank) / static_cast<float>(rows)) * itemWidth - static_cast<float>(bar.getWidth())) - 1;
		m_stretchableManager.setItemPosition(3, pos);
		resized();
		return true;
	}

	// ---- tag types

	std::string PatchManagerUi::getTagTypeName(const TagType _type) const
	{
		const auto it = m_tagTypeNames.find(_type);
		return it == m_tagTypeNames.end() ? std::string() : it->second;
	}

	void PatchManagerUi::setTagTypeName(const TagType _type, const std::string& _name)
	{
		// An empty name removes the entry instead of storing it, so a lookup gives the same empty
		// string either way.
		if (_name.empty())
			m_tagTypeNames.erase(_type);
		else
			m_tagTypeNames[_type] = _name;
	}

	bool PatchManagerUi::addGroupTreeItemForTagType(const TagType _type)
	{
		return addGroupTreeItemForTagType(_type, getTagTypeName(_type));
	}

	bool PatchManagerUi::addGroupTreeItemForTagType(const TagType _type, const std::string& _name)
	{
		const auto groupType = toGroupType(_type);
		// One group per type: a second call for the same type changes nothing and returns false.
		if (groupType == GroupType::Invalid || _name.empty() || m_treeTags->getGroupItem(groupType))
			return false;
		// The call is virtual, and a derived class can return null to have no group for this type.
		auto group = createGroupItem(groupType, _name);
		if (!group)
			return false;
		m_treeTags->addGroupItem(groupType, std::move(group));
		return true;
	}

	// ---- tree selection and the view's content

	void PatchManagerUi::setSelectedItem(Tree* _tree, TreeItem* _item)
	{
		// Replaces the whole selection of this tree, and _item must not be null. For the data
		// source tree the tags tree is told first, because the view may take its content from a
		// tag item's search.
		m_selectedItems[_tree] = {_item};
		if (_tree == m_treeDS.get())
			m_treeTags->onParentSearchChanged(_item->getSearchRequest());
		onSelectedItemsChanged();
	}

	void PatchManagerUi::addSelectedItem(Tree* _tree, TreeItem* _item)
	{
		// An item that is already selected causes no new search.
		if (m_selectedItems[_tree].insert(_item).second)
			onSelectedItemsChanged();
	}

	void PatchManagerUi::removeSelectedItem(Tree* _tree, TreeItem* _item)
	{
		if (!_tree)
		{
			// a node that left its tree: forget it wherever it is
			for (auto& [t, items] : m_selectedItems)
				items.erase(_item);
			// The view is not updated here. The set compares pointers and never follows them, so
			// this also works for an item in the middle of its destruction.
			return;
		}
		const auto it = m_selectedItems.find(_tree);
		if (it != m_selectedItems.end() && it->second.erase(_item))
			onSelectedItemsChanged();
	}

	void PatchManagerUi::onSelectedItemsChanged()
	{
		auto* view = getListModel();
		if (!view)
			return;

		std::vector<TreeItem*> tagItems;
		// Group nodes can be selected too, but they are not Tag or NoTag nodes and don't affect
		// the view.
		for (auto* item : m_selectedItems[m_treeTags.get()])
		{
			if (item->getNodeKind() == NodeKind::Tag || item->getNodeKind() == NodeKind::NoTag)
				tagItems.push_back(item);
		}

		// Tags win over data sources. A single tag item already has a search of its own, so its
		// results are shown without starting another.
		if (tagItems.size() == 1 && tagItems.front()->hasSearch())
		{
			view->setContent(tagItems.front()->getSearchHandle());
			return;
		}
		if (tagItems.size() > 1)
		{
			// Several tags become one request: a copy of the first item's, with the tags of all
			// the selected items merged into it.
			auto request = tagItems.front()->getSearchRequest();
			for (auto* item : tagItems)
				request.tags.addAll(item->getSearchRequest().tags);
			view->search(std::move(request));
			return;
		}

		// Reached with no tag item selected, or with one that has no search yet. If no data source
		// is selected either, the view keeps its content.
		const auto& dsItems = m_selectedItems[m_treeDS.get()];
		if (!dsItems.empty())
		{
			auto* first = *dsItems.begin();
			if (first->hasSearch())
				view->setContent(first->getSearchHandle());
		}
	}

	SearchHandle PatchManagerUi::getSearchHandle(const DataSource& _ds, const bool _selectInTree)
	{
		if (auto* item = m_treeDS->getItem(_ds))
		{
			const auto handle = item->getSearchHandle();
			if (_selectInTree)
				selectDataSource(_ds);
			return handle;
		}
		// Without a tree item there is nothing to select, so _selectInTree has no effect and the
		// database is asked for a search on that source.
		const auto s = findSearch(_ds);
		return s ? s->handle : InvalidSearchHandle;
	}

	bool PatchManagerUi::selectDataSource(const DataSource& _ds)
	{
		auto* item = m_treeDS->getItem(_ds);
		if (!item)
			return false;
		item->setSelected(true, true);
		// A tree item is only visible when all its parents are open, so they are opened before
		// scrolling to it.
		for (auto* p = item->getParentItem(); p; p = p->getParentItem())
			p->setOpen(true);
		m_treeDS->scrollToKeepItemVisible(item);
		return true;
	}

	DataSourceNodePtr PatchManagerUi::getSelectedDataSource() const
	{
		// Only the first selected item counts; a node of another kind, such as a group, gives
		// null.
		const auto selected = m_treeDS->getSelectedTreeItems();
		if (selected.empty() || selected.front()->getNodeKind() != NodeKind::DataSource)
			return {};
		return selected.front()->getDataSource();
	}

	uint32_t PatchManagerUi::getPatchColor(const PatchPtr& _patch)
	{
		if (!_patch)
			return 0;
		// Tags of the selected items in both trees are passed as ones to ignore. With a tag
		// selected, the listed patches tend to share it, and its colour would not tell them apart.
		TypedTags ignore;
		for (const auto& [tree, items] : m_selectedItems)
		{
			for (const auto* item : items)
				ignore.addAll(item->getSearchRequest().tags);
		}
		return DB::getPatchColor(_patch, ignore);
	}

	juce::Colour PatchManagerUi::getResizerBarColor() const
	{
		const auto id = juce::TreeView::selectedItemBackgroundColourId;
		if (m_treeDS->isColourSpecified(id))
			return m_treeDS->findColour(id, false);
		return m_treeDS->getLookAndFeel().findColour(id);
	}

	void PatchManagerUi::setListStatus(const uint32_t _selected, const uint32_t _total)
	{
		// The list exists before the status line does and is destroyed after it, so a report may
		// arrive when there is none.
		if (m_status)
			m_status->setListStatus(_selected, _total);
	}

	std::shared_ptr<genericUI::UiObject> PatchManagerUi::getTemplate(const std::string& _name) const
	{
		return m_editor.getTemplate(_name);
	}

	uint32_t PatchManagerUi::getPartCount() const
	{
		// Capped at State::PartCount, so a controller with more parts can't lead to an index past
		// it.
		return std::min<uint32_t>(State::PartCount, m_editor.getProcessor().getController().getPartCount());
	}

	PatchPtr PatchManagerUi::requestCurrentPatch(const uint32_t _part)
	{
		return DB::requestPatchForPart(_part);
	}
}
