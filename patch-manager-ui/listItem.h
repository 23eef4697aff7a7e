#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace jucePluginEditorLib::patchManager
{
	class ListModel;

	// Lies on top of every shown entry and takes part only in drag and drop: dropped patches are
	// moved within a user bank, copied into it, or replace the entry after a question.
	class ListItem : public juce::Component, public juce::DragAndDropTarget
	{
	public:
		enum DragType
		{
			None = 0,
			InsertAbove = 1,
			InsertBelow = 2,
			Replace = 3
		};

		ListItem(ListModel& _list, int _row);

		void setRow(int _row) { m_row = _row; }
		int getRow() const { return m_row; }
		int getDragType() const { return m_drag; }

		void mouseDown(const juce::MouseEvent&) override {}
		bool hitTest(int _x, int _y) override;
		void paint(juce::Graphics& _g) override;

		bool isInterestedInDragSource(const SourceDetails& _source) override;
		void itemDragEnter(const SourceDetails& _source) override;
		void itemDragMove(const SourceDetails& _source) override;
		void itemDragExit(const SourceDetails& _source) override;
		void itemDropped(const SourceDetails& _source) override;

		// What the list and the grid give every entry: the existing item reused, anything else replaced
		static juce::Component* refreshComponentForRow(ListModel& _list, int _row, juce::Component* _existing);

	private:
		bool isFromSameList(const SourceDetails& _source) const;
		void updateDragTypeFromPosition(const SourceDetails& _source);

		ListModel& m_list;
		int m_row;
		int m_drag = None;
	};
}
