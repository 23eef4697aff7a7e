/*
 * A label that shows either the scan notice or the patch counts and rebuilds its text only when a
 * value really changes. Counts set during a scan are kept and appear once it ends.
 */
#include "patch-manager-ui/status.h"

#include "patch-manager-ui/types.h"

namespace jucePluginEditorLib::patchManager
{
	Status::Status() : juce::Label(juce::String(), juce::String())
	{
		setColour(textColourId, juce::Colour(g_textColour));
		setColour(backgroundColourId, juce::Colour(g_backgroundColour));
	}

	void Status::setScanning(const bool _scanning)
	{
		if (m_scanning == _scanning)
			return;
		m_scanning = _scanning;
		updateText();
	}

	void Status::setListStatus(const uint32_t _selected, const uint32_t _total)
	{
		if (_selected == m_selectedCount && _total == m_totalCount)
			return;
		m_selectedCount = _selected;
		m_totalCount = _total;
		updateText();
	}

	void Status::updateText()
	{
		juce::String text;
		if (m_scanning)
		{
			text = "Scanning...";
		}
		else if (m_selectedCount || m_totalCount)
		{
			// For example "128 Patches, 3 selected"; with both counts at zero the label stays
			// empty.
			text = juce::String(m_totalCount) + " Patches";
			if (m_selectedCount)
				text += ", " + juce::String(m_selectedCount) + " selected";
		}
		setText(text, juce::dontSendNotification);
	}
}
