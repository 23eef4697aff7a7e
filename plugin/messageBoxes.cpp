#include "plugin/messageBoxes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>

namespace pluginLib::messageBoxes
{
	namespace
	{
		struct OpenBox
		{
			juce::Component::SafePointer<juce::AlertWindow> window;
			juce::Component::SafePointer<juce::Component> associated;
			const void* owner = nullptr;
			// emptied by the answer or when the owner closes the box: a click already queued finds it empty
			std::shared_ptr<Result> result;
		};

		std::vector<OpenBox>& openBoxes()
		{
			static std::vector<OpenBox> s_boxes;
			return s_boxes;
		}

		void forgetClosed()
		{
			auto& boxes = openBoxes();
			boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const OpenBox& _b) { return _b.window == nullptr; }), boxes.end());
		}

		bool isInside(const juce::Component* _c, const void* _owner)
		{
			for (; _c; _c = _c->getParentComponent())
			{
				if (static_cast<const void*>(_c) == _owner)
					return true;
			}
			return false;
		}

		juce::MessageBoxIconType toJuce(const Icon _icon)
		{
			switch (_icon)
			{
			case Icon::Info: return juce::MessageBoxIconType::InfoIcon;
			case Icon::Question: return juce::MessageBoxIconType::QuestionIcon;
			case Icon::Warning: break;
			}
			return juce::MessageBoxIconType::WarningIcon;
		}
	}

	void show(const Options& _options, Result _onResult)
	{
		auto* associated = _options.associated;
		// the default look: a skin's look goes with its editor, which the box may outlive
		auto* window = new juce::AlertWindow(juce::String::fromUTF8(_options.title.c_str()), juce::String::fromUTF8(_options.text.c_str()), toJuce(_options.icon), associated);
		for (size_t i = 0; i < _options.buttons.size(); ++i)
			window->addButton(juce::String::fromUTF8(_options.buttons[i].c_str()), static_cast<int>(i) + 1, i == 0 ? juce::KeyPress(juce::KeyPress::returnKey) : juce::KeyPress());

		auto result = std::make_shared<Result>(std::move(_onResult));
		forgetClosed();
		openBoxes().push_back({window, associated, _options.owner, result});

		// Not modal: a host's plug-in wrapper keeps an editor alive while anything is modal when
		// the host closes it, and then paints it into the window the host has destroyed. So the
		// buttons answer themselves and the box deletes itself after its answer.
		const juce::Component::SafePointer<juce::AlertWindow> safe(window);
		for (auto* child : window->getChildren())
		{
			auto* button = dynamic_cast<juce::Button*>(child);
			if (!button)
				continue;
			const int index = button->getCommandID() - 1;
			button->onClick = [safe, result, index]
			{
				const auto onResult = *result;
				*result = nullptr;
				// not inside the button's own click
				juce::MessageManager::callAsync([safe] { delete safe.getComponent(); });
				if (onResult)
					onResult(index);
			};
		}
		window->setVisible(true);
		window->toFront(true);
	}

	void closeBoxes(const void* _owner)
	{
		if (!_owner)
			return;
		auto& boxes = openBoxes();
		std::vector<juce::Component*> doomed;
		for (auto& b : boxes)
		{
			if (b.owner != _owner && !isInside(b.associated.getComponent(), _owner))
				continue;
			*b.result = nullptr;
			if (auto* w = b.window.getComponent())
				doomed.push_back(w);
			b.window = nullptr;
		}
		forgetClosed();
		for (auto* w : doomed)
			delete w;
	}

	size_t getOpenBoxCount()
	{
		forgetClosed();
		return openBoxes().size();
	}
}
