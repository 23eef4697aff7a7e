#pragma once

#include <string>
#include <vector>

namespace juce
{
	class Button;
	class Component;
}

namespace genericUI
{
	class Editor;

	// Pages shown one at a time, switched by one button per page.
	class TabGroup
	{
	public:
		TabGroup() = default;
		TabGroup(std::string _name, std::vector<std::string> _pageNames, std::vector<std::string> _buttonNames);

		// Finds pages and buttons by name and shows the first page.
		void create(const Editor& _editor);

		// An index outside the pages hides all of them and turns every button off.
		void setPage(size_t _index) const;

		// A non-empty name, at least one button and as many pages as buttons
		bool isValid() const;

		const std::string& getName() const { return m_name; }
		const std::vector<std::string>& getPageNames() const { return m_pageNames; }
		const std::vector<std::string>& getButtonNames() const { return m_buttonNames; }

	private:
		std::string m_name;
		std::vector<std::string> m_pageNames;
		std::vector<std::string> m_buttonNames;
		std::vector<juce::Component*> m_pages;
		std::vector<juce::Button*> m_buttons;
	};
}
