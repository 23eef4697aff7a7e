/*
 * Declares a grid view of list entries and the components it is built from. Row count, cell size
 * and selection are kept in the grid as plain values and indices, so they do not depend on which
 * cells have a component. Viewport, item container and cells each hold a bare reference back to
 * the grid and so must not outlive it; the first two are members of it, and the cells sit in a
 * vector it owns.
 */
#pragma once

#include "editor/listModel.h"

#include <list>
#include <map>
#include <memory>
#include <set>

namespace jucePluginEditorLib::patchManager
{
	class PatchManagerUi;
	class Grid;
	class ListItem;

	class GridViewport : public juce::Viewport
	{
	public:
		explicit GridViewport(Grid& _grid) : m_grid(_grid) {}
		void visibleAreaChanged(const juce::Rectangle<int>& _newVisibleArea) override;

	private:
		Grid& m_grid;
	};

	class GridItem : public juce::Component
	{
	public:
		explicit GridItem(Grid& _grid);
		void paint(juce::Graphics& _g) override;
		void setItem(int _index, juce::Component* _content);
		int getIndex() const { return m_index; }
		// The pointer is only lent: the cell keeps ownership, and the content dies with it.
		juce::Component* getContent() const { return m_content.get(); }
		// Hands ownership to the caller, who must delete the content or give it to another owner.
		// The cell stays without content, but its index is unchanged.
		juce::Component* releaseContent() { return m_content.release(); }

	private:
		Grid& m_grid;
		int m_index = -1;
		std::unique_ptr<juce::Component> m_content;
	};

	class GridItemContainer : public juce::Component
	{
	public:
		explicit GridItemContainer(Grid& _grid) : m_grid(_grid) {}
		void mouseDown(const juce::MouseEvent& _e) override;
		void mouseDrag(const juce::MouseEvent& _e) override;
		void mouseUp(const juce::MouseEvent& _e) override;

	private:
		// _offset is a non-const reference, so it can carry a second result back beside the image.
		juce::Image createSnapshotOfItems(const std::set<int>& _indices, juce::Point<int>& _offset, juce::Point<int> _mouse) const;

		Grid& m_grid;
		int m_mouseDownItem = -1;
		bool m_dragStarted = false;
	};

	// Cells filled column by column and scrolled sideways; only the visible cells have components,
	// recycled through a pool, so that a bank of thousands of patches costs no more than a screen.
	class Grid : public ListModel, public juce::Component
	{
	public:
		explicit Grid(PatchManagerUi& _pm);
		~Grid() override;

		juce::Component* refreshComponentForRow(int _row, bool _selected, juce::Component* _existing) override;

		void setItemWidth(float _width);
		void setItemHeight(float _height);
		void setRowCount(int _count);
		float getItemWidth() const { return m_itemWidth; }
		float getItemHeight() const { return m_itemHeight; }
		int getRowCount() const { return m_rowCount; }

		int getColumnCount() const;
		int getRowsPerColumn() const;
		GridItem* getItem(int _index) const;
		// Asks the index set, not a cell, so it also answers for entries scrolled out of view.
		bool isSelected(int _index) const { return m_selectedItems.count(_index) != 0; }
		// A reference to the live set: copy it before changing the selection inside a loop over
		// it.
		const std::set<int>& getSelectedItems() const { return m_selectedItems; }
		int getLastSelectedItem() const { return m_lastSelectedItem; }

		void updateViewportSize();
		void updateVisibleItems(int _first, int _count);
		void updateVisibleItems(const juce::Rectangle<int>& _visibleArea);
		void selectItem(int _index, bool _deselectOthers);
		void deselectItem(int _index);
		void selectRange(int _index);
		void moveSelection(int _dx, int _dy, bool _extend);

		// The entry under a point of the item container, -1 outside the entries
		int getEntryAt(juce::Point<int> _pos) const;
		juce::Rectangle<int> getCellBounds(int _index) const;

		GridViewport& getViewport() { return m_viewport; }
		GridItemContainer& getItemContainer() { return m_itemContainer; }
		size_t getVisibleItemCount() const { return m_visibleItems.size(); }
		size_t getComponentCount() const { return m_ownedItems.size(); }

		// ListModel
		juce::Colour findColour(int _colourId) const override;
		juce::LookAndFeel& getStyle() const override;
		void onModelChanged() override;
		void redraw() override;
		void ensureVisible(int _index) override;
		int getSelectedEntry() const override;
		juce::SparseSet<int> getSelectedEntries() const override;
		void deselectAll() override;
		void setSelectedEntries(const juce::SparseSet<int>& _indices) override;
		juce::Rectangle<int> getEntryPosition(int _index, bool _relative) override;
		void onClicked(const juce::MouseEvent& _event) override;

		// juce::Component
		void paint(juce::Graphics& _g) override;
		bool keyPressed(const juce::KeyPress& _key) override;
		void resized() override;

	private:
		// rows per column from a visible height, never below one: a grid lower than one cell still shows one per column
		int rowsPerColumnFor(int _height) const;
		// Always positive, so it can serve as a divisor: a stored height of 0 or -3 yields 1,
		// while getItemHeight() returns the stored value as it is.
		float itemHeight() const { return m_itemHeight > 0.0f ? m_itemHeight : 1.0f; }
		float itemWidth() const { return m_itemWidth > 0.0f ? m_itemWidth : 1.0f; }

		float m_itemHeight = 15.0f;
		float m_itemWidth = 140.0f;
		int m_rowCount = 32;

		GridViewport m_viewport;
		GridItemContainer m_itemContainer;
		// Plain pointers by entry index. Like those in the pool, they own nothing, so erasing one
		// here deletes no cell.
		std::map<int, GridItem*> m_visibleItems;
		std::list<GridItem*> m_itemPool;
		// The owner of the cells. Being declared after the item container, it is destroyed before
		// it, so the cells go while the container still exists.
		std::vector<std::unique_ptr<GridItem>> m_ownedItems;
		// Ordered, so a walk over it meets the entries by ascending index.
		std::set<int> m_selectedItems;
		int m_lastSelectedItem = -1;
	};
}
