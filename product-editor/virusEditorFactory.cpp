/*
 * Makes the product's editor and adds a logo animation switch to its menu when its LEDs support
 * one.
 */
#include "product/virusEditorState.h"

#include "product-editor/leds.h"
#include "product-editor/virusEditor.h"

#include <memory>

namespace genericVirusUI
{
	genericUI::Editor* createVirusEditor(pluginLib::ParameterBinding& _binding, virus::VirusProcessor& _processor, const std::string& _jsonFilename, const std::string& _skinFolder)
	{
		return new VirusEditor(_binding, _processor, _jsonFilename, _skinFolder);
	}

	void addVirusEditorMenuEntries(genericUI::Editor* _editor, juce::PopupMenu& _menu)
	{
		auto* editor = dynamic_cast<VirusEditor*>(_editor);
		if (!editor || !editor->getLeds().supportsLogoAnimation())
			return;
		auto& leds = editor->getLeds();
		// The entry may be chosen after the editor is gone, so it holds a SafePointer, which is
		// null by then.
		_menu.addItem("Enable Logo Animation", true, leds.isLogoAnimationEnabled(), [safe = juce::Component::SafePointer<VirusEditor>(editor)]
		{
			if (safe)
				safe->getLeds().toggleLogoAnimation();
		});
	}
}
