/*
 * Text fields that lower-case what is typed and pass it on as a filter, to a list model or to a
 * tree. Each edit goes through applySearchText, which drops unchanged text, and then to the
 * subclass's onTextChanged.
 */
#include "patch-manager-ui/search.h"

#include "patch-manager-ui/tree.h"
#include "patch-manager-ui/types.h"

#include "editor/listModel.h"

namespace jucePluginEditorLib::patchManager
{
	Search::Search() : juce::TextEditor(juce::String(), 0)
	{
		setColour(textColourId, juce::Colour(g_textColour));
		setColour(backgroundColourId, juce::Colour(g_backgroundColour));
		setColour(outlineColourId, juce::Colour(0xff444444));
		addListener(this);
	}

	Search::~Search()
	{
		removeListener(this);
	}

	void Search::textEditorTextChanged(juce::TextEditor& _editor)
	{
		applySearchText(_editor.getText().toStdString());
	}

	void Search::applySearchText(const std::string& _text)
	{
		std::string lower(_text);
		// Only ASCII letters are folded, so the bytes of UTF-8 sequences stay intact: "PÄd"
		// becomes "pÄd".
		for (auto& c : lower)
		{
			if (c >= 'A' && c <= 'Z')
				c = static_cast<char>(c - 'A' + 'a');
		}
		if (lower == m_text)
			return;
		m_text = lower;
		onTextChanged(m_text);
		repaint();
	}

	void Search::paint(juce::Graphics& _g)
	{
		getLookAndFeel().fillTextEditorBackground(_g, getWidth(), getHeight(), *this);
	}

	void SearchList::onTextChanged(const std::string& _text)
	{
		if (m_listModel)
			m_listModel->setFilter(_text);
	}

	void SearchList::setListModel(ListModel* _listModel)
	{
		if (_listModel == m_listModel)
			return;
		m_listModel = _listModel;
		// The new model takes over the text already entered; the former one keeps its filter.
		if (m_listModel)
			m_listModel->setFilter(getSearchText());
	}

	void SearchTree::onTextChanged(const std::string& _text)
	{
		if (_text != m_tree.getFilter())
			m_tree.setFilter(_text);
	}
}
