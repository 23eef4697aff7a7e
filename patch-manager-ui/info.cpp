/*
 * Shows the name, source, categories and tags of one patch as a column of labels. setPatch fills
 * the labels and starts a search restricted to that patch; when processDirty finds this search
 * among the changed ones, it calls setPatch again, so edits to the patch show up. The search
 * handle lives as long as the patch is shown and is cancelled on a change of patch, on clear and
 * on destruction. Changes of text or size end in doLayout, which stacks the labels anew.
 */
#include "patch-manager-ui/info.h"

#include "patch-manager-ui/patchManagerUi.h"
#include "patch-manager-ui/types.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"

#include "skin-ui/uiObject.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	Info::Info(PatchManagerUi& _pm) : m_patchManager(_pm)
	{
		addAndMakeVisible(m_content);

		// The order of these calls is the order on screen, because doLayout stacks the children as
		// they were added.
		m_name = addLabel({});
		m_lbSource = addLabel("Source");
		m_source = addLabel({});
		m_lbCategories = addLabel("Categories");
		m_categories = addLabel({});
		m_lbTags = addLabel("Tags");
		m_tags = addLabel({});

		// A template of the skin takes precedence; the colours and alignment in the code apply
		// only where the skin has none.
		auto style = [&](juce::Label* _label, const char* _template, const std::function<void(juce::Label&)>& _default)
		{
			if (const auto t = m_patchManager.getTemplate(_template))
				t->apply(m_patchManager.getEditor(), *_label);
			else
				_default(*_label);
		};

		for (auto* caption : {m_lbSource, m_lbCategories, m_lbTags})
		{
			style(caption, "pm_info_label", [](juce::Label& _l)
			{
				_l.setColour(juce::Label::textColourId, juce::Colour(g_secondaryColour));
				_l.setJustificationType(juce::Justification::bottomLeft);
			});
		}
		for (auto* value : {m_source, m_categories, m_tags})
		{
			style(value, "pm_info_text", [](juce::Label& _l)
			{
				_l.setColour(juce::Label::textColourId, juce::Colour(g_textColour));
				_l.setJustificationType(juce::Justification::topLeft);
			});
		}
		style(m_name, "pm_info_name", [](juce::Label& _l)
		{
			auto f = _l.getFont();
			f.setHeight(f.getHeight() * 2.0f);
			f.setBold(true);
			_l.setFont(f);
			_l.setJustificationType(juce::Justification::topLeft);
			_l.setColour(juce::Label::textColourId, juce::Colour(g_textColour));
			_l.setColour(juce::Label::backgroundColourId, juce::Colour(g_backgroundColour));
		});
	}

	Info::~Info()
	{
		cancelSearch();
		// A JUCE component does not delete its children, so the labels made by addLabel are
		// deleted here.
		while (m_content.getNumChildComponents() > 0)
		{
			auto* c = m_content.getChildComponent(m_content.getNumChildComponents() - 1);
			m_content.removeChildComponent(c);
			delete c;
		}
	}

	juce::Label* Info::addLabel(const juce::String& _text)
	{
		auto* label = new juce::Label(juce::String(), _text);
		m_content.addAndMakeVisible(label);
		return label;
	}

	// Resetting the handle makes repeated calls harmless and stops processDirty from reacting to
	// the old search.
	void Info::cancelSearch()
	{
		if (m_searchHandle != InvalidSearchHandle)
			m_patchManager.cancelSearch(m_searchHandle);
		m_searchHandle = InvalidSearchHandle;
	}

	void Info::setPatch(const PatchPtr& _patch)
	{
		if (!_patch)
		{
			clear();
			return;
		}

		// For the patch already shown, the running search is kept and only the texts are read
		// again. This is the path processDirty takes.
		if (_patch != m_patch)
		{
			cancelSearch();
			SearchRequest request;
			request.patch = _patch;
			m_searchHandle = m_patchManager.search(std::move(request));
			m_patch = _patch;
		}

		// The patch does not keep its source alive. If the source is gone, the pointer is null and
		// the source text becomes empty.
		const auto source = _patch->source.lock();
		m_name->setText(juce::String::fromUTF8(_patch->getName().c_str()), juce::dontSendNotification);
		m_source->setText(juce::String::fromUTF8(getDatasourceText(source.get()).c_str()), juce::dontSendNotification);
		m_categories->setText(juce::String::fromUTF8(getTagsText(_patch->getTags().get(TagType::Category)).c_str()), juce::dontSendNotification);
		m_tags->setText(juce::String::fromUTF8(getTagsText(_patch->getTags().get(TagType::Tag)).c_str()), juce::dontSendNotification);
		doLayout();
	}

	void Info::clear()
	{
		// The patch must be forgotten along with its search: otherwise setPatch with the same
		// patch would take it for the current one and start no new search.
		m_patch.reset();
		cancelSearch();
		for (auto* l : {m_name, m_source, m_categories, m_tags})
			l->setText({}, juce::dontSendNotification);
		doLayout();
	}

	void Info::processDirty(const Dirty& _dirty)
	{
		if (m_searchHandle != InvalidSearchHandle && _dirty.searches.count(m_searchHandle))
			setPatch(m_patch);
	}

	void Info::paint(juce::Graphics& _g)
	{
		// The background of the name label fills the whole panel, so a skin sets both through that
		// one label.
		_g.fillAll(m_name->findColour(juce::Label::backgroundColourId));
	}

	void Info::resized()
	{
		// Takes over the size but keeps the position of the content.
		m_content.setBounds(m_content.getX(), m_content.getY(), getWidth(), getHeight());
		doLayout();
	}

	std::string Info::getDatasourceText(const DataSource* _ds)
	{
		if (!_ds)
			return {};
		switch (_ds->type)
		{
		case SourceType::Rom:
		case SourceType::Folder:
		case SourceType::LocalStorage:
			return _ds->name;
		case SourceType::File:
		{
			// Both separators are searched, so "C:\Banks\lead.syx" and "Banks/lead.syx" both give
			// "lead.syx". A name without one is shown whole.
			const auto pos = _ds->name.find_last_of("/\\");
			return pos == std::string::npos ? _ds->name : _ds->name.substr(pos + 1);
		}
		default:
			return {};
		}
	}

	// Joins the added tags only: "Bass" and "Pad" give "Bass, Pad", and no tags give an empty
	// text.
	std::string Info::getTagsText(const Tags& _tags)
	{
		std::string result;
		for (const auto& t : _tags.getAdded())
		{
			if (!result.empty())
				result += ", ";
			result += t;
		}
		return result;
	}

	void Info::doLayout()
	{
		juce::FlexBox fb;
		fb.flexDirection = juce::FlexBox::Direction::column;
		fb.flexWrap = juce::FlexBox::Wrap::noWrap;
		fb.alignContent = juce::FlexBox::AlignContent::flexStart;
		fb.alignItems = juce::FlexBox::AlignItems::stretch;
		fb.justifyContent = juce::FlexBox::JustifyContent::flexStart;

		for (auto* child : m_content.getChildren())
		{
			auto* label = dynamic_cast<juce::Label*>(child);
			float height = 0.0f;
			if (label)
			{
				// Counts line breaks, not wrapped lines. With a font height of 14, one line gives
				// (1 + 1.5) * 14 = 35 and two lines give 49. Empty text counts as one line, so the
				// rows below do not move up when a value is missing.
				const auto lines = 1 + label->getText().retainCharacters("\n").length();
				height = (static_cast<float>(lines) + 1.5f) * label->getFont().getHeight();
			}
			fb.items.add(juce::FlexItem(*child).withWidth(static_cast<float>(getWidth())).withHeight(height));
		}
		fb.performLayout(juce::Rectangle<int>(0, 0, m_content.getWidth(), m_content.getHeight()));
	}
}
