#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace jucePluginEditorLib::patchManager
{
	class PatchManagerUi;

	// A bar between the trees, the patch view and the info pane; visible only under the mouse
	class ResizerBar : public juce::StretchableLayoutResizerBar
	{
	public:
		ResizerBar(PatchManagerUi& _pm, juce::StretchableLayoutManager* _layout, int _itemIndex);

		void paint(juce::Graphics& _g) override;
		void mouseDoubleClick(const juce::MouseEvent& _event) override;
		void hasBeenMoved() override;

	private:
		PatchManagerUi& m_patchManager;
	};
}
