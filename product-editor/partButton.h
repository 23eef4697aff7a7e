#pragma once

#include "editor/partButton.h"

namespace genericVirusUI
{
	class VirusEditor;

	// The preset-name button of a part: shows the part's preset name and takes patches dropped
	// on it. Its preset menu comes with the patch manager, which knows the ROM banks' patches.
	class PartButton : public jucePluginEditorLib::PartButton<juce::TextButton>
	{
	public:
		explicit PartButton(VirusEditor& _editor);

		bool isInterestedInDragSource(const SourceDetails& _details) override;
		void onLeftClick(const juce::MouseEvent& _event) override;

		void selectPreset(uint8_t _part) const;

	private:
		VirusEditor& m_editor;
	};
}
