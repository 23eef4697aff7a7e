/*
 * A node runs a live database search, shows its title with the hit count, and passes selection
 * changes and drops on to the patch manager or to the derived node. search() starts the query, and
 * the answer comes later: processDirty picks out the node's own handle and processSearchUpdated
 * turns the result size into the count. Title and count meet in updateText, whose cached text is
 * both painted and used for sorting. itemClicked and itemSelectionChanged share two flags that let
 * a second click deselect a node.
 */
#include "patch-manager-ui/treeItem.h"

#include "patch-manager-ui/patchManagerUi.h"
#include "patch-manager-ui/tree.h"

#include "editor/listModel.h"
#include "editor/savePatchDesc.h"

#include "skin-ui/textStyles.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	TreeItem::TreeItem(PatchManagerUi& _pm, const std::string& _title) : m_patchManager(_pm)
	{
		setTitle(_title);
	}

	TreeItem::~TreeItem()
	{
		*m_alive = false;
		// Selecting a node hands its pointer to the manager, so the manager is told to let go
		// before the node is gone.
		m_patchManager.removeSelectedItem(getTree(), this);
		cancelSearch();
	}

	void TreeItem::setTitle(const std::string& _title)
	{
		if (_title == m_title && !m_text.empty())
			return;
		m_title = _title;
		updateText();
	}

	void TreeItem::setCount(const int _count)
	{
		if (_count == m_count)
			return;
		m_count = _count;
		updateText();
	}

	void TreeItem::updateText()
	{
		std::string text = m_title;
		// A count of -2 marks a search still under way and -1 no count at all: "Lead" reads "Lead
		// (?)", then "Lead (0)" or "Lead (12)", and plain "Lead" at -1.
		if (m_count == -2)
			text += " (?)";
		else if (m_count >= 0)
			text += " (" + std::to_string(m_count) + ")";
		if (text == m_text)
			return;
		m_text = std::move(text);
		repaintItem();
	}

	void TreeItem::processDirty(const std::set<SearchHandle>& _searches)
	{
		if (m_searchHandle == InvalidSearchHandle || !_searches.count(m_searchHandle))
			return;
		if (const auto s = m_patchManager.getSearch(m_searchHandle))
			processSearchUpdated(*s);
	}

	void TreeItem::processSearchUpdated(const Search& _search)
	{
		setCount(static_cast<int>(_search.getResultSize()));
	}

	void TreeItem::patchesDropped(const std::vector<PatchPtr>& _patches)
	{
		for (const auto& p : _patches)
			patchDropped(p);
	}

	int TreeItem::compareElements(const juce::TreeViewItem* _a, const juce::TreeViewItem* _b)
	{
		const auto* a = dynamic_cast<const TreeItem*>(_a);
		const auto* b = dynamic_cast<const TreeItem*>(_b);
		// The text includes the count, so "Lead (12)" sorts before "Lead (3)". Items of other
		// classes go last, ordered by address among themselves.
		if (a && b)
			return a->m_text.compare(b->m_text);
		if (a != nullptr || b != nullptr)
			return a ? -1 : 1;
		return _a < _b ? -1 : (_a > _b ? 1 : 0);
	}

	void TreeItem::setParentSearchRequest(const SearchRequest& _parentSearch)
	{
		if (_parentSearch == m_parentSearchRequest)
			return;
		m_parentSearchRequest = _parentSearch;
		onParentSearchChanged(m_parentSearchRequest);
	}

	void TreeItem::search(SearchRequest&& _request)
	{
		cancelSearch();
		setCount(-2);
		// Copied first, because the next line gives _request away. The callback is empty since
		// results reach the node through processDirty.
		m_searchRequest = _request;
		m_searchHandle = m_patchManager.search(std::move(_request), [](const Search&) {});
	}

	void TreeItem::cancelSearch()
	{
		if (m_searchHandle == InvalidSearchHandle)
			return;
		m_patchManager.cancelSearch(m_searchHandle);
		m_searchHandle = InvalidSearchHandle;
	}

	Tree* TreeItem::getTree() const
	{
		return dynamic_cast<Tree*>(getOwnerView());
	}

	void TreeItem::setParent(juce::TreeViewItem* _parent)
	{
		auto* current = getParentItem();
		if (current == _parent)
			return;
		if (current)
		{
			// Detached without deletion: a juce parent owns its sub-items, and the node must
			// survive to be handed to the next one. With a null _parent the caller is left owning
			// it.
			const auto index = getIndexInParent();
			current->removeSubItem(index, false);
		}
		if (_parent)
			_parent->addSubItemSorted(*this, this);
	}

	void TreeItem::removeFromParent(const bool _destroy)
	{
		if (auto* parent = getParentItem())
		{
			// With _destroy set the parent deletes this node here, so no member may be touched
			// afterwards.
			parent->removeSubItem(getIndexInParent(), _destroy);
			return;
		}
		if (_destroy)
			delete this;
	}

	bool TreeItem::beginEdit(const std::string& _initialText, FinishedEditingCallback&& _callback)
	{
		auto* view = getOwnerView();
		if (!view)
			return false;
		auto pos = getItemPosition(true);
		pos.setHeight(getItemHeight());
		return Editable::beginEdit(view, pos, _initialText, std::move(_callback));
	}

	void TreeItem::paintItem(juce::Graphics& _g, const int _width, const int _height)
	{
		auto* view = getOwnerView();
		if (view)
			view->setColour(juce::TreeView::dragAndDropIndicatorColourId, juce::Colour(juce::ModifierKeys::currentModifiers.isShiftDown() ? g_dropRemoveColour : g_dropColour));

		const auto* style = view ? dynamic_cast<const genericUI::TreeViewStyle*>(&view->getLookAndFeel()) : nullptr;

		juce::Colour colour(0xffffffff);
		// A node's own colour wins, then the style's, then white; zero means that none is set.
		if (const auto c = getColor())
			colour = juce::Colour(c);
		else if (style && style->getColor().getARGB())
			colour = style->getColor();

		juce::Font font = _g.getCurrentFont();
		if (style)
		{
			if (const auto f = style->getFont())
				font = *f;
		}
		// Bold marks the root's direct children. It is set both ways, so deeper nodes lose any
		// bold from the style's font.
		font.setBold(view && getParentItem() == view->getRootItem());

		_g.setColour(colour);
		_g.setFont(font);
		const auto justification = style ? style->getAlign() : juce::Justification(juce::Justification::centredLeft);
		_g.drawText(juce::String::fromUTF8(m_text.c_str()), 0, 0, _width, _height, justification, true);
	}

	void TreeItem::itemClicked(const juce::MouseEvent& _event)
	{
		if (_event.mods.isPopupMenu() || !_event.mods.isLeftButtonDown())
			return;
		if (!m_deselectOnSecondClick)
			return;

		// The click that selects a node finds the flag set and just clears it. The next click
		// finds it clear and the node still selected, so it deselects.
		const auto changed = m_selectionChangedSinceClick;
		m_selectionChangedSinceClick = false;
		auto* view = getOwnerView();
		if (!changed && isSelected() && view && view->isMultiSelectEnabled())
		{
			m_forceDeselect = true;
			setSelected(false, false);
		}
	}

	void TreeItem::itemSelectionChanged(const bool _isNowSelected)
	{
		// A deselecting click can be followed by juce selecting the node again on mouse up. That
		// selection is not reported but undone from the message loop, once juce has finished
		// handling the event; the weak pointer covers a node deleted in between.
		if (_isNowSelected && m_forceDeselect)
		{
			m_forceDeselect = false;
			std::weak_ptr<bool> alive = m_alive;
			juce::MessageManager::callAsync([this, alive]
			{
				if (alive.expired())
					return;
				setSelected(false, false);
			});
			return;
		}

		m_selectionChangedSinceClick = true;

		auto* tree = getTree();
		if (!tree)
			return;

		if (tree->isMultiSelectEnabled())
		{
			if (_isNowSelected)
				m_patchManager.addSelectedItem(tree, this);
			else
				m_patchManager.removeSelectedItem(tree, this);
		}
		else if (_isNowSelected)
		{
			m_patchManager.setSelectedItem(tree, this);
		}
	}

	void TreeItem::filesDropped(const juce::StringArray& _files, int)
	{
		const auto patches = m_patchManager.loadPatchesFromFiles(_files);
		if (!patches.empty())
			patchesDropped(patches);
	}

	bool TreeItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& _source)
	{
		const auto patches = SavePatchDesc::getPatchesFromDragSource(_source);
		const auto* list = dynamic_cast<const ListModel*>(_source.sourceComponent.get());
		return isInterestedInPatchList(list, patches);
	}

	void TreeItem::itemDropped(const juce::DragAndDropTarget::SourceDetails& _source, int)
	{
		const auto patches = SavePatchDesc::getPatchesFromDragSource(_source);
		if (!patches.empty())
			patchesDropped(patches);
	}
}
