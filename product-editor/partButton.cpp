#include "product-editor/partButton.h"

#include "product-editor/virusEditor.h"

#include "product/virusController.h"

namespace genericVirusUI
{
	PartButton::PartButton(VirusEditor& _editor) : jucePluginEditorLib::PartButton<juce::TextButton>(_editor), m_editor(_editor)
	{
	}

	bool PartButton::isInterestedInDragSource(const SourceDetails& _details)
	{
		if (!m_editor.getController().isMultiMode() && getPart() != 0)
			return false;
		// without a patch manager nothing can be dropped: the drop would have nobody to load it
		if (!m_editor.getPatchManager())
			return false;
		return jucePluginEditorLib::PartButton<juce::TextButton>::isInterestedInDragSource(_details);
	}

	void PartButton::onLeftClick(const juce::MouseEvent&)
	{
		selectPreset(getPart());
	}

	void PartButton::selectPreset(uint8_t) const
	{
		// the menu of ROM presets is a search of the patch database; without a patch manager
		// there is none to search
	}
}
