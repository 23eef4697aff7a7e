#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace jucePluginEditorLib::patchManager
{
	// "Scanning..." while the database loads, else the number of patches shown and selected
	class Status : public juce::Label
	{
	public:
		Status();

		void setScanning(bool _scanning);
		void setListStatus(uint32_t _selected, uint32_t _total);
		bool isScanning() const { return m_scanning; }

	private:
		void updateText();

		bool m_scanning = false;
		uint32_t m_selectedCount = 0;
		uint32_t m_totalCount = 0;
	};
}
