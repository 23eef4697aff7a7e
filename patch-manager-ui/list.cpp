/*
 * Adapts a JUCE list box to the view interface of ListModel, so code that works with a model need
 * not know it is showing rows. The constructor sets default colours, lets skin templates override
 * them and makes the object its own model; most other methods forward to the matching list box
 * call.
 */
#include "patch-manager-ui/list.h"

#include "patch-manager-ui/listItem.h"
#include "patch-manager-ui/patchManagerUi.h"
#include "patch-manager-ui/types.h"

#include "skin-ui/textStyles.h"
#include "skin-ui/uiObject.h"

namespace jucePluginEditorLib::patchManager
{
	List::List(PatchManagerUi& _pm) : ListModel(_pm), juce::ListBox(juce::String(), nullptr)
	{
		setColour(backgroundColourId, juce::Colour(g_backgroundColour));
		setColour(textColourId, juce::Colour(g_textColour));
		setRowHeight(18);
		getViewport()->setScrollBarsShown(true, false);
		// The box was built with a null model, so it has no rows until the object is set as its
		// own model here.
		setModel(this);
		setMultipleSelectionEnabled(true);

		// Applied after the default colours so that a skin's template wins over them.
		if (const auto t = _pm.getTemplate("pm_listbox"))
			t->apply(_pm.getEditor(), static_cast<juce::ListBox&>(*this));

		applyStyleToViewport(_pm, *getViewport());
		// Rows are selected on release, so pressing on one of several selected rows to drag them
		// does not first reduce the selection to that row.
		setRowSelectedOnMouseDown(false);
	}

	juce::Component* List::refreshComponentForRow(const int _row, bool, juce::Component* _existing)
	{
		return ListItem::refreshComponentForRow(*this, _row, _existing);
	}

	juce::Colour List::findColour(const int _colourId) const
	{
		// The false keeps the lookup from going on to parent components.
		return juce::Component::findColour(_colourId, false);
	}

	juce::LookAndFeel& List::getStyle() const
	{
		return getLookAndFeel();
	}

	void List::onModelChanged()
	{
		updateContent();
	}

	void List::redraw()
	{
		repaint();
	}

	void List::ensureVisible(const int _index)
	{
		scrollToEnsureRowIsOnscreen(_index);
	}

	int List::getSelectedEntry() const
	{
		// Gives the lowest selected row, or -1 when nothing is selected.
		return getSelectedRow(0);
	}

	juce::SparseSet<int> List::getSelectedEntries() const
	{
		return getSelectedRows();
	}

	void List::deselectAll()
	{
		deselectAllRows();
	}

	void List::setSelectedEntries(const juce::SparseSet<int>& _indices)
	{
		setSelectedRows(_indices);
	}

	juce::Rectangle<int> List::getEntryPosition(const int _index, const bool _relative)
	{
		return getRowPosition(_index, _relative);
	}

	void List::applyStyleToViewport(const PatchManagerUi& _pm, juce::Viewport& _viewport)
	{
		if (const auto t = _pm.getTemplate("pm_scrollbar"))
		{
			t->apply(_pm.getEditor(), _viewport.getVerticalScrollBar());
			t->apply(_pm.getEditor(), _viewport.getHorizontalScrollBar());
			return;
		}
		for (auto* bar : {&_viewport.getVerticalScrollBar(), &_viewport.getHorizontalScrollBar()})
		{
			bar->setColour(juce::ScrollBar::thumbColourId, juce::Colour(g_secondaryColour));
			bar->setColour(juce::ScrollBar::trackColourId, juce::Colour(g_secondaryColour));
		}
	}
}
