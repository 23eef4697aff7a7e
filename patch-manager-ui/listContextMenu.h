#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace jucePluginEditorLib
{
	class ListModel;
}

namespace jucePluginEditorLib::patchManager
{
	class PatchManagerUi;

	// The patch view's right-click menu for the current selection and the shown search; its actions
	// run when picked and act on the patches selected now. _view is the component showing _model.
	juce::PopupMenu createListContextMenu(ListModel& _model, juce::Component& _view, PatchManagerUi& _pm);

	// Opens the menu for a right click; false for any other click
	bool onListClicked(ListModel& _model, juce::Component& _view, const juce::MouseEvent& _event);
}
