/*
 * Joins the patch model and the JUCE list box in one object: the model side asks for selection,
 * scrolling and repainting through the overrides, and the box answers.
 */
#pragma once

#include "editor/listModel.h"

namespace jucePluginEditorLib::patchManager
{
	class PatchManagerUi;

	// One row per patch; selection, keys and mouse are the list box's own
	class List : public ListModel, public juce::ListBox
	{
	public:
		explicit List(PatchManagerUi& _pm);

		juce::Component* refreshComponentForRow(int _row, bool _selected, juce::Component* _existing) override;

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

		// Static and open to any viewport, so panes other than the list can get the same scroll
		// bars.
		static void applyStyleToViewport(const PatchManagerUi& _pm, juce::Viewport& _viewport);
	};
}
