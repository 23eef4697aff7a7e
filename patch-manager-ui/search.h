/*
 * A text field that listens to itself and hands its lower-cased text to a virtual hook, with one
 * subclass filtering a list model and one a tree.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace jucePluginEditorLib::patchManager
{
	class ListModel;
	class Tree;

	// A text field whose text, lower-cased, filters something; a change of letter case only reports nothing
	class Search : public juce::TextEditor, public juce::TextEditor::Listener
	{
	public:
		Search();
		~Search() override;

		virtual void onTextChanged(const std::string& /*_text*/) {}

		void textEditorTextChanged(juce::TextEditor& _editor) override;
		void paint(juce::Graphics& _g) override;

		// Can also be called directly to set the filter; the text displayed in the field is not
		// changed by it.
		void applySearchText(const std::string& _text);
		const std::string& getSearchText() const { return m_text; }

	private:
		std::string m_text;
	};

	class SearchList : public Search
	{
	public:
		explicit SearchList(ListModel& _listModel) : m_listModel(&_listModel) {}
		void onTextChanged(const std::string& _text) override;
		void setListModel(ListModel* _listModel);
		ListModel* getListModel() const { return m_listModel; }

	private:
		// Not owned; while it is null, text is still stored but filters nothing until a model is
		// set.
		ListModel* m_listModel;
	};

	class SearchTree : public Search
	{
	public:
		explicit SearchTree(Tree& _tree) : m_tree(_tree) {}
		void onTextChanged(const std::string& _text) override;

	private:
		Tree& m_tree;
	};
}
