/*
 * Shows one page of several and keeps the buttons in step. create() turns the stored names into
 * pointers and connects the clicks, and each click then runs setPage() with that button's index.
 */
#include "tabGroup.h"

#include "editor.h"

#include <stdexcept>

namespace genericUI
{
	TabGroup::TabGroup(std::string _name, std::vector<std::string> _pageNames, std::vector<std::string> _buttonNames)
		: m_name(std::move(_name)), m_pageNames(std::move(_pageNames)), m_buttonNames(std::move(_buttonNames))
	{
	}

	void TabGroup::create(const Editor& _editor)
	{
		m_pages.clear();
		m_buttons.clear();

		for (const auto& name : m_pageNames)
			m_pages.push_back(_editor.findComponent(name));

		for (const auto& name : m_buttonNames)
		{
			auto* button = dynamic_cast<juce::Button*>(_editor.findComponent(name));
			if (!button)
				throw std::runtime_error("Object named " + name + " is not a button");
			m_buttons.push_back(button);
		}

		// The handlers keep this, so the group must stay at its address while its buttons can be
		// clicked.
		for (size_t i = 0; i < m_buttons.size(); ++i)
			m_buttons[i]->onClick = [this, i] { setPage(i); };

		setPage(0);
	}

	void TabGroup::setPage(const size_t _index) const
	{
		for (size_t i = 0; i < m_pages.size(); ++i)
		{
			m_pages[i]->setVisible(i == _index);
			// Without dontSendNotification the change would count as a click and run setPage()
			// again.
			if (i < m_buttons.size())
				m_buttons[i]->setToggleState(i == _index, juce::dontSendNotification);
		}
	}

	bool TabGroup::isValid() const
	{
		return !m_name.empty() && !m_buttonNames.empty() && m_buttonNames.size() == m_pageNames.size();
	}
}
