#include "patch-manager-ui/patchManagerUi.h"

#include "patch-manager-ui/groupTreeItem.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	std::unique_ptr<TreeItem> PatchManagerUi::createGroupItem(const GroupType _type, const std::string& _name)
	{
		return std::make_unique<GroupTreeItem>(*this, _type, _name);
	}

	void PatchManagerUi::modifyTags(const TagType _type, const std::string& _tag, const std::vector<PatchPtr>& _patches)
	{
		TypedTags change;
		if (juce::ModifierKeys::currentModifiers.isShiftDown())
			change.addRemoved(_type, _tag);
		else
			change.add(_type, _tag);
		DB::modifyTags(_patches, change);
		repaint();
	}

	void PatchManagerUi::showTagColorSelector(const TagType _type, const std::string& _tag, const uint32_t _colour, const juce::Rectangle<int> _screenArea)
	{
		// one call-out at a time
		closeColorCallOut();

		auto selector = std::make_unique<juce::ColourSelector>();
		selector->setSize(400, 300);
		selector->getProperties().set("tagType", static_cast<int>(_type));
		selector->getProperties().set("tag", juce::String::fromUTF8(_tag.c_str()));
		selector->setCurrentColour(juce::Colour(_colour), juce::dontSendNotification);
		selector->addChangeListener(this);

		// hosted by the patch manager, so it needs no desktop window of its own and goes with us
		m_colorCallOut = &juce::CallOutBox::launchAsynchronously(std::move(selector), getLocalArea(nullptr, _screenArea), this);
	}

	void PatchManagerUi::closeColorCallOut()
	{
		auto* box = m_colorCallOut.getComponent();
		if (!box)
			return;
		m_colorCallOut = nullptr;
		// the box belongs to JUCE's modal callback, which deletes it (and the selector) once it exits
		for (auto* c : box->getChildren())
		{
			if (auto* selector = dynamic_cast<juce::ColourSelector*>(c))
				selector->removeChangeListener(this);
		}
		removeChildComponent(box);
		box->exitModalState(0);
	}
}
