/*
 * Shows question boxes, file choosers and popup menus through JUCE without blocking: each call
 * returns at once and the user's choice arrives later in a callback. Each method asks isHeadless
 * first. The question box then still calls back, with -1, so a caller waiting for an answer gets
 * one, while the choosers and the menu just return. Text comes in as UTF-8.
 */
#include "editor/uiServices.h"

#include "base/logging.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace jucePluginEditorLib
{
	void UiServices::showQuestionBox(const Icon _icon, const std::string& _title, const std::string& _text, const std::vector<std::string>& _buttons, juce::Component* _associated, std::function<void(int)> _onResult)
	{
		LOG(_title << ": " << _text);
		// An empty button list takes the headless path too, as no index could be a valid answer.
		if (isHeadless() || _buttons.empty())
		{
			if (_onResult)
				_onResult(-1);
			return;
		}

		const auto icon = _icon == Icon::Info ? juce::MessageBoxIconType::InfoIcon
			: _icon == Icon::Question ? juce::MessageBoxIconType::QuestionIcon
			: juce::MessageBoxIconType::WarningIcon;

		auto options = juce::MessageBoxOptions()
			.withIconType(icon)
			.withTitle(juce::String::fromUTF8(_title.c_str()))
			.withMessage(juce::String::fromUTF8(_text.c_str()))
			.withAssociatedComponent(_associated);
		for (const auto& b : _buttons)
			options = options.withButton(juce::String::fromUTF8(b.c_str()));

		// JUCE answers 1, 2, ... for the buttons in order and 0 for the last one
		const auto count = static_cast<int>(_buttons.size());
		// count is captured by value because _buttons may be gone when the answer comes. With
		// three buttons the results 1, 2 and 0 become the indices 0, 1 and 2.
		juce::NativeMessageBox::showAsync(options, [_onResult, count](const int _result)
		{
			if (_onResult)
				_onResult(_result == 0 ? count - 1 : _result - 1);
		});
	}

	void UiServices::showSaveChooser(const std::string& _title, const std::string& _filter, const std::string& _startFolder, std::function<void(const std::string&)> _onChosen)
	{
		if (isHeadless())
			return;

		// The callback holds the chooser, which therefore outlives this function; destroyed on
		// return, it would take its dialog with it.
		auto chooser = std::make_shared<juce::FileChooser>(juce::String::fromUTF8(_title.c_str()), juce::File(juce::String::fromUTF8(_startFolder.c_str())), juce::String::fromUTF8(_filter.c_str()));
		chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting,
			[chooser, _onChosen](const juce::FileChooser& _c)
			{
				const auto result = _c.getResult();
				// A cancelled dialog gives an empty File, so the caller hears nothing.
				if (result != juce::File() && _onChosen)
					_onChosen(result.getFullPathName().toStdString());
			});
	}

	void UiServices::showPopupMenu(juce::PopupMenu&& _menu)
	{
		if (isHeadless() || _menu.getNumItems() == 0)
			return;
		_menu.showMenuAsync(juce::PopupMenu::Options());
	}

	void UiServices::showOpenChooser(const std::string& _title, const bool _folders, std::function<void(const std::vector<std::string>&)> _onChosen)
	{
		if (isHeadless())
			return;

		auto chooser = std::make_shared<juce::FileChooser>(juce::String::fromUTF8(_title.c_str()), juce::File(), "*");
		// Either folders or files can be picked, never both, and several at a time.
		const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectMultipleItems
			| (_folders ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles);
		chooser->launchAsync(flags, [chooser, _onChosen](const juce::FileChooser& _c)
		{
			std::vector<std::string> paths;
			for (const auto& f : _c.getResults())
				paths.push_back(f.getFullPathName().toStdString());
			// The paths arrive together in one call; a cancelled dialog leaves the vector empty
			// and makes no call.
			if (!paths.empty() && _onChosen)
				_onChosen(paths);
		});
	}
}
