// The context menu of a bound control: region locks, copy and paste, links between parts
#include "editor/editor.h"

#include "editor/processor.h"
#include "editor/uiServices.h"

#include "plugin/clipboard.h"
#include "plugin/controller.h"
#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "plugin/parameterRegion.h"

namespace jucePluginEditorLib
{
	namespace
	{
		juce::String toJuce(const std::string& _s)
		{
			return juce::String::fromUTF8(_s.c_str());
		}

		std::string quoted(const char* _prefix, const std::string& _name)
		{
			return std::string(_prefix) + " '" + _name + "'";
		}
	}

	// A negative minimum shifts the index so that the lowest value takes the first text: with a
	// minimum of -64, value -64 reads text 0 and value 0 reads text 64. With a minimum of zero or
	// more the value itself is the index. An index past the end takes the last text, so value 7
	// with three texts shows the third; an index still below zero shows the plain number.
	std::string Editor::getValueText(const pluginLib::Parameter& _param, const int _value)
	{
		const auto& desc = _param.getDescription();
		const auto& texts = desc.valueList->texts;
		if (texts.empty())
			return std::to_string(_value);
		const auto index = desc.rangeMin < 0 ? _value - desc.rangeMin : _value;
		if (index < 0)
			return std::to_string(_value);
		return texts[std::min(static_cast<size_t>(index), texts.size() - 1)];
	}

	bool Editor::copyRegionToClipboard(const std::string& _regionId) const
	{
		const auto& regions = m_processor.getController().getParameterDescriptions().getRegions();
		const auto it = regions.find(_regionId);
		if (it == regions.end())
			return false;
		std::vector<std::string> names;
		for (const auto& [name, desc] : it->second.getParams())
			names.push_back(name);
		// Sorting gives the copied text a fixed order, whatever order the region's container has.
		std::sort(names.begin(), names.end());
		return copyParametersToClipboard(names, _regionId);
	}

	// False means that the clipboard was left as it was, because there were no names or no text
	// came of them.
	bool Editor::copyParametersToClipboard(const std::vector<std::string>& _params, const std::string& _regionId) const
	{
		if (_params.empty())
			return false;
		const auto json = pluginLib::Clipboard::createJsonString(m_processor, _params, _regionId);
		if (json.empty())
			return false;
		UiServices::get().copyTextToClipboard(json);
		return true;
	}

	// The values go to the part that is current when this runs, not to one chosen when the menu
	// opened. Names without a description or parameter are skipped, so a partly known set still
	// applies; the result is true once at least one value was set.
	bool Editor::setParameters(const std::map<std::string, int>& _values) const
	{
		auto& controller = m_processor.getController();
		const auto part = controller.getCurrentPart();
		bool any = false;
		for (const auto& [name, value] : _values)
		{
			// The part is checked against MaxParts before it is used to look up a parameter.
			const auto index = controller.getParameterDescriptions().getIndexByName(name);
			if (!index || part >= pluginLib::Controller::MaxParts)
				continue;
			auto* p = controller.getParameter(*index, part);
			if (!p)
				continue;
			p->setValueNotifyingHost(value, pluginLib::Parameter::Origin::Ui);
			any = true;
		}
		return any;
	}

	// Returns false, without showing a menu, when the clicked component is not bound to a
	// parameter or the parameter lies in no region, so the caller can treat the click otherwise.
	bool Editor::openContextMenuForParameter(const juce::MouseEvent* _event)
	{
		if (!_event || !_event->eventComponent)
			return false;

		const auto* param = m_binding.getBoundParameter(_event->eventComponent);
		if (!param)
			return false;

		auto& controller = m_processor.getController();
		const auto regionIds = controller.getRegionIdsForParameter(param);
		if (regionIds.empty())
			return false;

		const auto& regions = controller.getParameterDescriptions().getRegions();
		const auto part = param->getPart();
		auto& locking = controller.getParameterLocking();

		// the entries run after the menu closed, maybe after this editor went
		const juce::Component::SafePointer<Editor> self(this);
		// Wraps an action so that it looks up the editor again when the entry is chosen and does
		// nothing if it is gone. The actions therefore take the editor as an argument and capture
		// the rest by value, never this function's locals by reference.
		const auto guarded = [self](std::function<void(Editor&)> _action)
		{
			return [self, action = std::move(_action)]
			{
				if (auto* e = self.getComponent())
					action(*e);
			};
		};

		juce::PopupMenu menu;

		for (const auto& id : regionIds)
		{
			const auto& name = regions.at(id).getName();
			// The state read here picks both the label and the action, so choosing the entry does
			// what its text said even if the lock changed in the meantime.
			const bool locked = locking.isRegionLocked(part, id);
			menu.addItem(toJuce(quoted(locked ? "Unlock region" : "Lock region", name)), guarded([id, part, locked](Editor& _e)
			{
				auto& l = _e.getProcessor().getController().getParameterLocking();
				if (locked)
					l.unlockRegion(part, id);
				else
					l.lockRegion(part, id);
			}));
		}

		menu.addSeparator();

		for (const auto& id : regionIds)
			menu.addItem(toJuce(quoted("Copy region", regions.at(id).getName())), guarded([id](Editor& _e) { _e.copyRegionToClipboard(id); }));

		const auto clipboard = pluginLib::Clipboard::parseJsonString(m_processor, UiServices::get().getTextFromClipboard());
		if (!clipboard.parameterValuesByRegion.empty())
		{
			bool first = true;
			for (const auto& id : regionIds)
			{
				const auto group = clipboard.parameterValuesByRegion.find(id);
				// A region can be pasted only when the clipboard holds at least as many values for
				// it as it has parameters: with 12 parameters, a group of 11 gets no entry.
				if (group == clipboard.parameterValuesByRegion.end() || group->second.size() < regions.at(id).getParams().size())
					continue;
				if (first)
					menu.addSeparator();
				first = false;
				// Copied out of the parsed clipboard, which ends with this function while the menu
				// entry lives on.
				std::map<std::string, int> values(group->second.begin(), group->second.end());
				menu.addItem(toJuce(quoted("Paste region", regions.at(id).getName())), guarded([values](Editor& _e) { _e.setParameters(values); }));
			}

			menu.addSeparator();

			// The capture below copies the string although this is a reference, so the entry does
			// not depend on the parameter's description.
			const auto& paramName = param->getDescription().name;
			if (const auto v = clipboard.parameterValues.find(paramName); v != clipboard.parameterValues.end())
			{
				const int value = v->second;
				const auto text = "Paste value '" + getValueText(*param, value) + "' for parameter '" + param->getDescription().displayName + "'";
				menu.addItem(toJuce(text), guarded([paramName, value](Editor& _e) { _e.setParameters({{paramName, value}}); }));
			}
		}

		menu.addSeparator();

		const auto current = controller.getCurrentPart();
		const auto partCount = controller.getPartCount();
		const auto& links = controller.getParameterLinks();
		juce::PopupMenu linksMenu;
		for (const auto& id : regionIds)
		{
			juce::PopupMenu regionMenu;
			// Parts count from 0 here and from 1 in the menu, so j = 0 shows as "Link Part 1". The
			// current part is left out, since it would be linked to itself; with four parts each
			// region lists three.
			for (uint8_t j = 0; j < partCount; ++j)
			{
				if (j == current)
					continue;
				// The tick and the action come from the same reading, as with the locks: a ticked
				// entry unlinks, an unticked one links from the current part to part j.
				const bool linked = links.isRegionLinked(id, current, j);
				regionMenu.addItem("Link Part " + juce::String(j + 1), true, linked, guarded([id, current, j, linked](Editor& _e)
				{
					auto& l = _e.getProcessor().getController().getParameterLinks();
					if (linked)
						l.unlinkRegion(id, current, j);
					else
						l.linkRegion(id, current, j, true);
				}));
			}
			linksMenu.addSubMenu(toJuce(quoted("Region", regions.at(id).getName())), regionMenu);
		}
		menu.addSubMenu("Parameter Links", linksMenu);

		UiServices::get().showPopupMenu(menu);
		return true;
	}
}
