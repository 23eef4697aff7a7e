/*
 * Marks where a dragged patch would land on a list or grid entry and carries out the drop. While a
 * drag is over the item, the pointer position is turned into m_drag, which paint shows as bars;
 * itemDropped takes that same value, so the drop does what the bars announced. Patches dragged
 * from a patch view are moved, while a patch dragged from a part is copied in or replaces the
 * entry through PatchManagerUi.
 */
#include "patch-manager-ui/listItem.h"

#include "patch-manager-ui/patchManagerUi.h"
#include "patch-manager-ui/types.h"

#include "editor/listModel.h"
#include "editor/savePatchDesc.h"
#include "editor/uiServices.h"

#include "patchdb/dataSource.h"
#include "patchdb/patch.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	ListItem::ListItem(ListModel& _list, const int _row) : m_list(_list), m_row(_row)
	{
	}

	juce::Component* ListItem::refreshComponentForRow(ListModel& _list, const int _row, juce::Component* _existing)
	{
		// Only the row is renewed on a reused item; it keeps the model it was created with, so
		// items must not be passed between models.
		if (auto* item = dynamic_cast<ListItem*>(_existing))
		{
			item->setRow(_row);
			return item;
		}
		// JUCE hands over ownership of the old component, so one that is not returned must be
		// deleted here. Null is fine for both the cast and the delete.
		delete _existing;
		return new ListItem(_list, _row);
	}

	// The item covers the entry, so it lets the mouse through except during a drag, when it has to
	// be found as a drop target.
	bool ListItem::hitTest(int, int)
	{
		const auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
		return container && container->isDragAndDropActive();
	}

	void ListItem::paint(juce::Graphics& _g)
	{
		if (m_drag == None)
			return;
		_g.setColour(juce::Colour(g_dropColour));
		const auto w = static_cast<float>(getWidth());
		const auto h = static_cast<float>(getHeight());
		constexpr float t = 3.0f;
		if (m_drag == InsertAbove || m_drag == Replace)
			_g.drawRect(0.0f, 0.0f, w, t, t);
		if (m_drag == InsertBelow || m_drag == Replace)
			_g.drawRect(0.0f, h - t, w, t, t);
		if (m_drag == Replace)
		{
			_g.drawRect(0.0f, 0.0f, t, h, t);
			_g.drawRect(w - t, 0.0f, t, h, t);
		}
	}

	bool ListItem::isFromSameList(const SourceDetails& _source) const
	{
		return dynamic_cast<ListModel*>(_source.sourceComponent.get()) == &m_list;
	}

	bool ListItem::isInterestedInDragSource(const SourceDetails& _source)
	{
		if (m_list.getSourceType() != SourceType::LocalStorage)
			return false;
		// Reordering needs the real bank order, which a view filtered by tags does not show.
		if (isFromSameList(_source) && !m_list.hasTagFilters())
			return true;
		return SavePatchDesc::fromDragSource(_source) != nullptr;
	}

	void ListItem::itemDragEnter(const SourceDetails& _source)
	{
		updateDragTypeFromPosition(_source);
	}

	void ListItem::itemDragMove(const SourceDetails& _source)
	{
		updateDragTypeFromPosition(_source);
	}

	void ListItem::itemDragExit(const SourceDetails&)
	{
		m_drag = None;
		repaint();
	}

	void ListItem::updateDragTypeFromPosition(const SourceDetails& _source)
	{
		const auto previous = m_drag;
		const auto y = _source.localPosition.y;
		const auto h = getHeight();

		if (isFromSameList(_source))
		{
			// Within the same list there are only two halves: at height 18, y 8 inserts above and
			// y 9 inserts below.
			m_drag = y >= h / 2 ? InsertBelow : InsertAbove;
		}
		else if (SavePatchDesc::fromDragSource(_source))
		{
			// In a filtered view neighbouring rows need not be neighbours in the bank, so an
			// insert position would mean little and only replacing is offered.
			if (m_list.hasTagFilters() || !m_list.getFilter().empty())
				m_drag = Replace;
			else if (y < h / 3)
				m_drag = InsertAbove;
			else if (y < (2 * h) / 3)
				m_drag = Replace;
			else
				m_drag = InsertBelow;
		}

		if (m_drag != previous)
			repaint();
	}

	void ListItem::itemDropped(const SourceDetails& _source)
	{
		if (m_drag == None)
			return;

		// Kept in a local so the marker can be cleared first; the early returns below then leave
		// no bars behind.
		const auto drag = m_drag;
		m_drag = None;
		repaint();

		auto* pm = dynamic_cast<PatchManagerUi*>(&m_list.getPatchManager());
		if (!pm)
			return;

		// The position is the index before which to insert: on row 4, InsertAbove gives 4 and
		// InsertBelow gives 5.
		const auto position = drag != InsertAbove ? m_row + 1 : m_row;
		const auto patches = SavePatchDesc::getPatchesFromDragSource(_source);
		if (patches.empty())
			return;

		if (dynamic_cast<ListModel*>(_source.sourceComponent.get()))
		{
			if (pm->movePatchesTo(static_cast<uint32_t>(position), patches))
				m_list.refreshContent();
			return;
		}

		const auto* desc = SavePatchDesc::fromDragSource(_source);
		const auto sourceNode = m_list.getSourceNode();
		// From here on the drag came from a part, so exactly one patch, a part number and a target
		// bank are required.
		if (patches.size() != 1 || !desc || !desc->hasPart() || !sourceNode)
			return;

		const auto part = desc->getPart();
		const auto dropped = patches.front();

		if (drag == Replace)
		{
			repaint();
			// If the row holds no patch there is nothing to ask about, and the drop goes on as a
			// copy to the position after the row.
			if (const auto existing = m_list.getPatch(static_cast<size_t>(m_row)))
			{
				pm->askReplacePatch(existing, dropped, part);
				return;
			}
		}

		pm->copyPatchToPart(sourceNode, dropped, position, part);
		repaint();
	}
}
