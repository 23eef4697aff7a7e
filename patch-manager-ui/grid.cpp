/*
 * Lays the entries of a list model out in columns, filled from top to bottom and scrolled
 * sideways. Components exist only for the part in view: when the viewport moves, the grid takes
 * cells that left the view into a pool and hands them out again for the entries that came in.
 * Cells let the mouse through to their container, which turns positions into indices and changes
 * the grid's selection. The selection is a set of indices, and m_lastSelectedItem is the anchor
 * from which shift and the arrow keys continue. Sizes have to be updated before the cells, because
 * rows per column decide where an entry lies.
 */
#include "patch-manager-ui/grid.h"

#include "patch-manager-ui/list.h"
#include "patch-manager-ui/listItem.h"
#include "patch-manager-ui/patchManagerUi.h"

#include "skin-ui/uiObject.h"

#include <cmath>

namespace jucePluginEditorLib::patchManager
{
	// JUCE calls this when the content scrolls or the view changes size, which makes it the main
	// trigger for handing out cells.
	void GridViewport::visibleAreaChanged(const juce::Rectangle<int>& _newVisibleArea)
	{
		m_grid.updateVisibleItems(_newVisibleArea);
	}

	GridItem::GridItem(Grid& _grid) : m_grid(_grid)
	{
		// The cell itself ignores the mouse, so the container sees clicks and drags; child
		// components can still receive them.
		setInterceptsMouseClicks(false, true);
		setSize(static_cast<int>(m_grid.getItemWidth()), static_cast<int>(m_grid.getItemHeight()));
	}

	void GridItem::paint(juce::Graphics& _g)
	{
		// As unsigned, an index of -1 turns into a huge number, so one comparison rejects both a
		// cell without an entry and an index beyond the end of a list that has become shorter.
		if (static_cast<unsigned>(m_index) < static_cast<unsigned>(m_grid.getNumRows()))
			m_grid.paintListBoxItem(m_index, _g, getWidth(), getHeight(), m_grid.isSelected(m_index));
	}

	// Takes ownership of the content.
	void GridItem::setItem(const int _index, juce::Component* _content)
	{
		m_index = _index;
		// Resetting to the pointer already held would delete the component still in use.
		if (_content != m_content.get())
			m_content.reset(_content);
		if (m_content)
		{
			addAndMakeVisible(m_content.get());
			m_content->setBounds(getLocalBounds());
		}
		repaint();
	}

	void GridItemContainer::mouseDown(const juce::MouseEvent& _e)
	{
		m_dragStarted = false;
		// The press is only remembered; selecting waits for the release. Pressing on one of
		// several selected entries can thus start a drag of them all.
		m_mouseDownItem = m_grid.getEntryAt(_e.getPosition());
	}

	void GridItemContainer::mouseDrag(const juce::MouseEvent& _e)
	{
		// Once the mouse has been dragged, the release no longer counts as a click, as mouseUp
		// then compares with -1.
		m_mouseDownItem = -1;
		if (m_dragStarted)
			return;

		// The entry under the press is dragged, not the one the mouse has reached by now.
		const auto index = m_grid.getEntryAt(_e.getMouseDownPosition());
		if (index < 0)
			return;

		std::set<int> indices;
		// Dragging a selected entry takes the whole selection along; any other entry is dragged
		// alone and the selection stays as it is.
		if (m_grid.isSelected(index))
			indices = m_grid.getSelectedItems();
		else
			indices.insert(index);

		juce::SparseSet<int> rows;
		for (const auto i : indices)
			rows.addRange({i, i + 1});

		const auto description = m_grid.getDragSourceDescription(rows);
		if (description.isVoid())
			return;

		auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
		if (!container)
			return;

		juce::Point<int> offset;
		const auto image = createSnapshotOfItems(indices, offset, _e.getPosition());
		const float scale = 2.0f * static_cast<float>(juce::Component::getApproximateScaleFactorForComponent(this));
		// The image is drawn at the same scale that is given here, so it appears in the size of
		// the cells but with finer detail.
		container->startDragging(description, &m_grid, juce::ScaledImage(image, scale), true, &offset, &_e.source);
		// Set only after a drag has really begun; the early returns above leave it false, so the
		// next mouse move tries again.
		m_dragStarted = true;
	}

	void GridItemContainer::mouseUp(const juce::MouseEvent& _e)
	{
		const auto index = m_grid.getEntryAt(_e.getPosition());
		// A click needs press and release on the same entry.
		if (index != m_mouseDownItem || index < 0)
			return;

		const auto& mods = _e.mods;
		// Ctrl toggles: it removes a selected entry here and adds an unselected one in the last
		// branch, where the others are kept. Without ctrl or shift the entry becomes the only one
		// selected.
		if (m_grid.isSelected(index) && mods.isCtrlDown())
		{
			m_grid.deselectItem(index);
		}
		else if (mods.isShiftDown())
		{
			m_grid.selectRange(index);
		}
		else
		{
			m_grid.selectItem(index, !mods.isCtrlDown());
			m_grid.listBoxItemClicked(index, _e);
		}
	}

	juce::Image GridItemContainer::createSnapshotOfItems(const std::set<int>& _indices, juce::Point<int>& _offset, const juce::Point<int> _mouse) const
	{
		juce::Rectangle<int> area;
		std::vector<GridItem*> items;
		for (const auto i : _indices)
		{
			// Entries scrolled out of view have no cell and are missing from the picture, though
			// they are still part of the drag.
			if (auto* item = m_grid.getItem(i))
			{
				area = area.isEmpty() ? item->getBounds() : area.getUnion(item->getBounds());
				items.push_back(item);
			}
		}
		// With no cell to draw, one unit at the mouse keeps the image valid.
		if (area.isEmpty())
			area = {_mouse.x, _mouse.y, 1, 1};

		const float scale = 2.0f * static_cast<float>(juce::Component::getApproximateScaleFactorForComponent(this));
		juce::Image image(juce::Image::ARGB, std::max(1, juce::roundToInt(static_cast<float>(area.getWidth()) * scale)), std::max(1, juce::roundToInt(static_cast<float>(area.getHeight()) * scale)), true);
		{
			juce::Graphics g(image);
			g.addTransform(juce::AffineTransform::scale(scale));
			for (auto* item : items)
			{
				juce::Graphics::ScopedSaveState s(g);
				// Positions become relative to the common area: a cell at (160, 20) in an area
				// starting at (80, 0) is drawn at (80, 20). The saved state undoes this before the
				// next cell.
				g.setOrigin(item->getPosition() - area.getPosition());
				g.beginTransparencyLayer(0.6f);
				item->paintEntireComponent(g, false);
				g.endTransparencyLayer();
			}
		}
		// The offset from mouse to image: an area at (80, 0) with the mouse at (100, 10) gives
		// (-20, -10), so the picture stays where the cells were.
		_offset = area.getPosition() - _mouse;
		return image;
	}

	Grid::Grid(PatchManagerUi& _pm) : ListModel(_pm), m_viewport(*this), m_itemContainer(*this)
	{
		// Key presses belong to the grid, which moves the selection; with the focus the viewport
		// would scroll instead.
		m_viewport.setWantsKeyboardFocus(false);
		m_viewport.setScrollBarsShown(false, true, false, false);
		// The container is a member, so the viewport must not delete it.
		m_viewport.setViewedComponent(&m_itemContainer, false);
		addAndMakeVisible(m_viewport);

		if (const auto t = _pm.getTemplate("pm_listbox"))
			t->applyBounds(_pm.getEditor(), *this);

		List::applyStyleToViewport(_pm, m_viewport);
		setWantsKeyboardFocus(true);
	}

	Grid::~Grid()
	{
		// The viewport lets go of the container while the members its callbacks use still exist.
		m_viewport.setViewedComponent(nullptr, false);
		for (auto& item : m_ownedItems)
			item.reset();
	}

	juce::Component* Grid::refreshComponentForRow(const int _row, bool, juce::Component* _existing)
	{
		return ListItem::refreshComponentForRow(*this, _row, _existing);
	}

	void Grid::setItemWidth(const float _width)
	{
		// Written as a negated comparison so that NaN is refused along with zero and negative
		// widths.
		if (_width == m_itemWidth || !(_width > 0.0f))
			return;
		m_itemWidth = _width;
		updateViewportSize();
	}

	void Grid::setItemHeight(const float _height)
	{
		if (!(_height > 0.0f))
			return;
		m_itemHeight = _height;
		// An explicit height ends the fixed row count, which would otherwise overwrite the height
		// in updateViewportSize.
		m_rowCount = 0;
		updateViewportSize();
	}

	void Grid::setRowCount(const int _count)
	{
		// Zero is allowed: it ends the fixed row count and keeps the last height.
		if (_count == m_rowCount || _count < 0)
			return;
		m_rowCount = _count;
		updateViewportSize();
	}

	int Grid::rowsPerColumnFor(const int _height) const
	{
		// At least one row, since callers divide by the result.
		return std::max(1, static_cast<int>(static_cast<float>(_height) / itemHeight()));
	}

	int Grid::getRowsPerColumn() const
	{
		const auto r = static_cast<int>(static_cast<float>(m_viewport.getViewHeight()) / itemHeight());
		// Before the viewport has a height, the grid's own height is used.
		return r > 0 ? r : rowsPerColumnFor(getHeight());
	}

	int Grid::getColumnCount() const
	{
		const auto rpc = getRowsPerColumn();
		const auto rows = const_cast<Grid*>(this)->getNumRows();
		// Rounds up, so a partly filled column counts: 25 entries at 10 per column give 34 / 10 =
		// 3.
		return (rows + rpc - 1) / rpc;
	}

	GridItem* Grid::getItem(const int _index) const
	{
		const auto it = m_visibleItems.find(_index);
		return it == m_visibleItems.end() ? nullptr : it->second;
	}

	juce::Rectangle<int> Grid::getCellBounds(const int _index) const
	{
		// Entries run down the columns: with 10 rows per column and cells of 80 by 20, entry 23 is
		// in column 2, row 3, at (160, 60).
		const auto rpc = getRowsPerColumn();
		const auto column = _index / rpc;
		const auto row = _index % rpc;
		return {static_cast<int>(static_cast<float>(column) * m_itemWidth), static_cast<int>(static_cast<float>(row) * m_itemHeight), static_cast<int>(m_itemWidth), static_cast<int>(m_itemHeight)};
	}

	// The reverse of getCellBounds, in the container's coordinates: (170, 65) gives entry 23 again
	// in that example.
	int Grid::getEntryAt(const juce::Point<int> _pos) const
	{
		if (_pos.x < 0 || _pos.y < 0)
			return -1;
		const auto row = static_cast<int>(static_cast<float>(_pos.y) / itemHeight());
		const auto rpc = getRowsPerColumn();
		// The strip below the last full row belongs to no entry; without this test it would hit
		// the top of the next column.
		if (row >= rpc)
			return -1;
		const auto index = rpc * static_cast<int>(static_cast<float>(_pos.x) / itemWidth()) + row;
		return index < const_cast<Grid*>(this)->getNumRows() ? index : -1;
	}

	void Grid::updateViewportSize()
	{
		// Room for the horizontal scroll bar and one more pixel is left out whether or not the bar
		// is showing.
		const auto h = static_cast<float>(getHeight() - m_viewport.getScrollBarThickness() - 1);
		// With a fixed row count the height follows from it: 400 pixels and 20 rows give cells of
		// 20. A grid without height yet keeps the old value.
		if (m_rowCount != 0 && h / static_cast<float>(m_rowCount) > 0.0f)
			m_itemHeight = h / static_cast<float>(m_rowCount);

		m_itemContainer.setSize(static_cast<int>(static_cast<float>(getColumnCount()) * m_itemWidth), std::max(0, static_cast<int>(h)));
		m_viewport.setSize(getWidth(), getHeight());
	}

	void Grid::updateVisibleItems(const juce::Rectangle<int>& _area)
	{
		const auto inv = 1.0f / itemWidth();
		const auto firstColumn = static_cast<int>(static_cast<float>(_area.getX()) * inv);
		const auto rpc = rowsPerColumnFor(_area.getHeight());
		const auto first = firstColumn * rpc;
		// Covers the columns touched by the area plus a spare one on the right: at a width of 80,
		// an area from x 160 to 400 gives (479 / 80 = 5) - 2 + 1 = 4 columns. With 10 rows each
		// that is entries 20 to 59.
		const auto count = (static_cast<int>((static_cast<float>(_area.getWidth() + _area.getX()) + m_itemWidth - 1.0f) * inv) - firstColumn + 1) * rpc;
		updateVisibleItems(first, count);
	}

	void Grid::updateVisibleItems(const int _first, const int _count)
	{
		const auto rows = getNumRows();
		const auto end = std::min(_first + std::max(0, _count), rows);

		// Cells out of range go to the pool first, so the loop below can use them again before it
		// creates new ones.
		for (auto it = m_visibleItems.begin(); it != m_visibleItems.end();)
		{
			if (it->first < _first || it->first >= end)
			{
				if (auto* content = it->second->getContent())
					content->setVisible(false);
				m_itemPool.push_back(it->second);
				it = m_visibleItems.erase(it);
			}
			else
			{
				++it;
			}
		}

		for (int i = std::max(0, _first); i < end; ++i)
		{
			if (m_visibleItems.count(i))
				continue;

			GridItem* item;
			if (!m_itemPool.empty())
			{
				item = m_itemPool.back();
				m_itemPool.pop_back();
			}
			else
			{
				m_ownedItems.push_back(std::make_unique<GridItem>(*this));
				item = m_ownedItems.back().get();
			}

			// The cell gives up its content so that the refresh can reuse or replace it, as in a
			// JUCE list box; setItem then owns whatever comes back.
			auto* existing = item->releaseContent();
			auto* content = refreshComponentForRow(i, false, existing);
			item->setItem(i, content);
			if (item->getParentComponent() != &m_itemContainer)
				m_itemContainer.addAndMakeVisible(item);
			item->setVisible(true);
			m_visibleItems.insert({i, item});
		}

		// Kept cells are placed anew too, because the cell size or the rows per column may have
		// changed since the last call.
		for (auto& [index, item] : m_visibleItems)
		{
			item->setBounds(getCellBounds(index));
			if (auto* content = item->getContent())
				content->setBounds(item->getLocalBounds());
		}

		// pooled cells stay children but show nothing
		for (auto* item : m_itemPool)
			item->setVisible(false);
	}

	void Grid::selectItem(const int _index, const bool _deselectOthers)
	{
		if (_deselectOthers)
		{
			// Clicking the only selected entry again changes nothing, so the model is not
			// notified.
			if (m_selectedItems.size() == 1 && *m_selectedItems.begin() == _index)
				return;
			m_selectedItems.clear();
			m_selectedItems.insert(_index);
		}
		else if (!m_selectedItems.insert(_index).second)
		{
			return;
		}
		m_lastSelectedItem = _index;
		selectedRowsChanged(_index);
		repaint();
	}

	void Grid::deselectItem(const int _index)
	{
		if (!m_selectedItems.erase(_index))
			return;
		// The anchor must not stay on an entry that is no longer selected: it moves to the lowest
		// one left, or to -1 for none.
		if (m_lastSelectedItem == _index)
			m_lastSelectedItem = m_selectedItems.empty() ? -1 : *m_selectedItems.begin();
		// the status counts follow a ctrl-deselect at once
		getPatchManager().setListStatus(static_cast<uint32_t>(m_selectedItems.size()), static_cast<uint32_t>(getNumRows()));
		repaint();
	}

	// Walks from the anchor to the entry in either direction and only adds. The anchor moves along
	// with each newly selected entry, so from 5 to 8 it ends on 8, and the model hears about 6, 7
	// and 8 one by one.
	void Grid::selectRange(const int _index)
	{
		const auto start = m_lastSelectedItem;
		if (start < 0)
		{
			selectItem(_index, false);
			return;
		}
		const auto step = _index >= start ? 1 : -1;
		for (int i = start;; i += step)
		{
			if (m_selectedItems.insert(i).second)
			{
				m_lastSelectedItem = i;
				selectedRowsChanged(i);
				repaint();
			}
			if (i == _index)
				break;
		}
	}

	// Moves the anchor's row and column by one step and turns them back into an index. With 10
	// rows per column, down from entry 9 leads to 10 and up from 10 back to 9.
	void Grid::moveSelection(const int _dx, const int _dy, const bool _extend)
	{
		const auto rows = getNumRows();
		if (rows <= 0)
			return;

		const auto a = m_lastSelectedItem;
		const auto r = rowsPerColumnFor(m_viewport.getViewHeight());
		const auto c = getColumnCount();

		auto row = _dy + (a % r);
		auto column = _dx + (a / r);

		// Above the top the move continues at the bottom of the column to the left; in the first
		// column it stays there, and the clamp below stops it at entry 0.
		if (row < 0)
		{
			if (column <= 0)
			{
				column = 0;
			}
			else
			{
				row += r;
				column -= 1;
			}
		}

		// Below the bottom the move goes on at the top of the next column, unless this is the last
		// one.
		const bool wrap = column < c - 1 && row >= r;
		auto targetColumn = wrap ? column + 1 : column;
		if (targetColumn >= c)
			targetColumn = c - 1;

		auto index = (wrap ? row - r : row) + (targetColumn < 0 ? 0 : r * targetColumn);
		// The last column may be partly empty: with 25 entries, right from 15 would be 25 and ends
		// on 24.
		index = std::clamp(index, 0, rows - 1);

		if (_extend)
			selectRange(index);
		else
			selectItem(index, true);
		ensureVisible(index);
	}

	juce::Colour Grid::findColour(const int _colourId) const
	{
		// False means that colours set on parent components are not inherited.
		return juce::Component::findColour(_colourId, false);
	}

	juce::LookAndFeel& Grid::getStyle() const
	{
		return getLookAndFeel();
	}

	void Grid::onModelChanged()
	{
		// The size comes first, as a different number of entries changes the column count and with
		// it the scroll range.
		updateViewportSize();
		updateVisibleItems(m_viewport.getViewArea());
		repaint();
	}

	void Grid::redraw()
	{
		repaint();
	}

	void Grid::ensureVisible(const int _index)
	{
		const auto pos = getEntryPosition(_index, true).getCentre();
		// A border of half the width makes autoScroll bring the entry to the middle instead of
		// just into view: at a width of 400, a centre at 350 moves by 150. One call moves at most
		// 1000 pixels, and not past the ends of the content.
		m_viewport.autoScroll(pos.x, pos.y, getWidth() / 2, 1000);
	}

	int Grid::getSelectedEntry() const
	{
		// The set is ordered, so this is the lowest selected index.
		return m_selectedItems.empty() ? -1 : *m_selectedItems.begin();
	}

	juce::SparseSet<int> Grid::getSelectedEntries() const
	{
		juce::SparseSet<int> s;
		for (const auto i : m_selectedItems)
			s.addRange({i, i + 1});
		return s;
	}

	void Grid::deselectAll()
	{
		if (m_selectedItems.empty())
			return;
		m_selectedItems.clear();
		repaint();
	}

	// Replaces the selection without calling selectedRowsChanged; only the status counts are
	// updated.
	void Grid::setSelectedEntries(const juce::SparseSet<int>& _indices)
	{
		m_selectedItems.clear();
		for (int r = 0; r < _indices.getNumRanges(); ++r)
		{
			const auto range = _indices.getRange(r);
			for (auto i = range.getStart(); i < range.getEnd(); ++i)
				m_selectedItems.insert(i);
		}
		// the status counts follow a selection made by the model as well
		getPatchManager().setListStatus(static_cast<uint32_t>(m_selectedItems.size()), static_cast<uint32_t>(getNumRows()));
		repaint();
	}

	juce::Rectangle<int> Grid::getEntryPosition(const int _index, bool)
	{
		// Container coordinates minus the scroll position give the place within the viewport,
		// which is what autoScroll expects.
		return getCellBounds(_index) - m_viewport.getViewPosition();
	}

	void Grid::paint(juce::Graphics& _g)
	{
		const auto bg = findColour(juce::ListBox::backgroundColourId);
		if (bg.getAlpha())
			_g.fillAll(bg);
	}

	bool Grid::keyPressed(const juce::KeyPress& _key)
	{
		const auto extend = _key.getModifiers().isShiftDown();
		const auto code = _key.getKeyCode();
		if (code == juce::KeyPress::leftKey)
			moveSelection(-1, 0, extend);
		else if (code == juce::KeyPress::rightKey)
			moveSelection(1, 0, extend);
		else if (code == juce::KeyPress::upKey)
			moveSelection(0, -1, extend);
		else if (code == juce::KeyPress::downKey)
			moveSelection(0, 1, extend);
		else
			return false;
		// Arrow keys are used up even at the edges; other keys return false above, so JUCE offers
		// them to the parent components.
		return true;
	}

	void Grid::resized()
	{
		// A new height changes the rows per column, or the cell height when the row count is
		// fixed.
		updateViewportSize();
	}
}
