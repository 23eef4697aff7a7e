/*
 * A drag bar that fills itself with the manager's bar colour only while hovered or dragged, fits
 * the grid on a double click, and has its parent lay out its children again after each move.
 */
#include "patch-manager-ui/resizerBar.h"

#include "patch-manager-ui/patchManagerUi.h"

namespace jucePluginEditorLib::patchManager
{
	ResizerBar::ResizerBar(PatchManagerUi& _pm, juce::StretchableLayoutManager* _layout, const int _itemIndex)
		: juce::StretchableLayoutResizerBar(_layout, _itemIndex, true), m_patchManager(_pm)
	{
	}

	void ResizerBar::paint(juce::Graphics& _g)
	{
		if (isMouseOverOrDragging())
			_g.fillAll(m_patchManager.getResizerBarColor());
	}

	void ResizerBar::mouseDoubleClick(const juce::MouseEvent&)
	{
		m_patchManager.fitGridToBankSize();
	}

	void ResizerBar::hasBeenMoved()
	{
		if (auto* parent = getParentComponent())
			parent->resized();
	}
}
