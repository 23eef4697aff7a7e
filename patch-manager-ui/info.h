/*
 * Shows one patch's texts in labels that lie on a scrollable content component. setPatch and clear
 * set what is shown, and processDirty takes in database changes; the patch and the search handle
 * are the state kept between those calls. The text helpers are static and need no pane.
 */
#pragma once

#include "patchdb/patch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pluginLib::patchDB
{
	struct DataSource;
}

namespace jucePluginEditorLib::patchManager
{
	class PatchManagerUi;

	// Name, source, categories and tags of the current part's patch; follows the patch through a search of its own
	class Info : public juce::Viewport
	{
	public:
		explicit Info(PatchManagerUi& _pm);
		~Info() override;

		void setPatch(const pluginLib::patchDB::PatchPtr& _patch);
		void clear();
		void processDirty(const pluginLib::patchDB::Dirty& _dirty);

		void paint(juce::Graphics& _g) override;
		void resized() override;

		static std::string getDatasourceText(const pluginLib::patchDB::DataSource* _ds);
		static std::string getTagsText(const pluginLib::patchDB::Tags& _tags);

		const pluginLib::patchDB::PatchPtr& getPatch() const { return m_patch; }
		pluginLib::patchDB::SearchHandle getSearchHandle() const { return m_searchHandle; }
		// The label getters dereference pointers that start out null, so they may be called only
		// after the labels have been created.
		juce::Label& getNameLabel() const { return *m_name; }
		juce::Label& getSourceLabel() const { return *m_source; }
		juce::Label& getCategoriesLabel() const { return *m_categories; }
		juce::Label& getTagsLabel() const { return *m_tags; }
		juce::Component& getContent() { return m_content; }

	private:
		juce::Label* addLabel(const juce::String& _text);
		void doLayout();
		void cancelSearch();

		PatchManagerUi& m_patchManager;
		juce::Component m_content;
		juce::Label* m_name = nullptr;
		juce::Label* m_lbSource = nullptr;
		juce::Label* m_source = nullptr;
		juce::Label* m_lbCategories = nullptr;
		juce::Label* m_categories = nullptr;
		juce::Label* m_lbTags = nullptr;
		juce::Label* m_tags = nullptr;
		pluginLib::patchDB::PatchPtr m_patch;
		// InvalidSearchHandle means that the pane holds no search.
		pluginLib::patchDB::SearchHandle m_searchHandle = pluginLib::patchDB::InvalidSearchHandle;
	};
}
