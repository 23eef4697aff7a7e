/*
 * Gives the editor one place to ask for message boxes, file choosers, popup menus, the clipboard
 * and folder display, and implements these with JUCE. Callers go through get(), which returns the
 * installed service or else a shared JUCE one. Answers from boxes and choosers arrive through
 * callbacks. Without a display, boxes are answered at once and the other requests show nothing.
 */
#include "editor/uiServices.h"

#include "plugin/messageBoxes.h"
#include "plugin/tools.h"

#include "base/logging.h"
#include "base/reveal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace jucePluginEditorLib
{
	namespace
	{
		// Not owned: whoever installs a service keeps it alive until it is replaced. Null selects
		// the JUCE service.
		UiServices* g_installed = nullptr;

		juce::String toJuce(const std::string& _s)
		{
			return juce::String::fromUTF8(_s.c_str());
		}
	}

	UiServices& UiServices::get()
	{
		static JuceUiServices s_juce;
		return g_installed ? *g_installed : s_juce;
	}

	// Returns the service installed before, so the caller can put it back later; passing null
	// returns to the JUCE one.
	UiServices* UiServices::install(UiServices* _services)
	{
		return std::exchange(g_installed, _services);
	}

	void UiServices::showMessageBox(const Icon _icon, const std::string& _title, const std::string& _text, juce::Component* _associated, std::function<void()> _onClosed, const void* _owner)
	{
		Box box;
		box.owner = _owner;
		box.icon = _icon;
		box.title = _title;
		box.text = _text;
		box.associated = _associated;
		// The button number is dropped, so _onClosed runs however the box ends, including with
		// NoButton.
		showBox(box, [onClosed = std::move(_onClosed)](int)
		{
			if (onClosed)
				onClosed();
		});
	}

	void JuceUiServices::showBox(const Box& _box, BoxResult _onResult)
	{
		LOG(_box.title << ": " << _box.text);
		if (isHeadless() || _box.buttons.empty())
		{
			// Answered inside this call, so callers must be ready for the callback before showBox
			// returns.
			if (_onResult)
				_onResult(NoButton);
			return;
		}

		pluginLib::messageBoxes::Options options;
		options.icon = _box.icon == Icon::Info ? pluginLib::messageBoxes::Icon::Info : _box.icon == Icon::Question ? pluginLib::messageBoxes::Icon::Question : pluginLib::messageBoxes::Icon::Warning;
		options.title = _box.title;
		options.text = _box.text;
		options.buttons = _box.buttons;
		options.associated = _box.associated;
		options.owner = _box.owner;
		pluginLib::messageBoxes::show(options, [_onResult](const int _button)
		{
			// Translates the message box code's own NoButton into this interface's value.
			if (_onResult)
				_onResult(_button == pluginLib::messageBoxes::NoButton ? NoButton : _button);
		});
	}

	void JuceUiServices::closeBoxes(const void* _owner)
	{
		pluginLib::messageBoxes::closeBoxes(_owner);
	}

	// The caller has to keep the returned chooser alive while the dialog is open, as destroying it
	// ends the dialog. Without a display it comes back unlaunched and _onChosen is never called.
	std::unique_ptr<juce::FileChooser> JuceUiServices::chooseFile(const FileRequest& _request, FileResult _onChosen)
	{
		auto chooser = std::make_unique<juce::FileChooser>(toJuce(_request.title), juce::File(toJuce(_request.startFolder)), toJuce(_request.patterns), true, false, nullptr);
		if (isHeadless())
			return chooser;

		// Saving overrides both directories and multiple: a save request always picks a single
		// file.
		auto flags = (_request.save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
			| (_request.directories && !_request.save ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles);
		if (_request.multiple && !_request.save)
			flags |= juce::FileBrowserComponent::canSelectMultipleItems;
		chooser->launchAsync(flags, [_onChosen](const juce::FileChooser& _chooser)
		{
			if (!_onChosen)
				return;
			// Runs once per chosen file, so a cancelled dialog, which has no results, makes no
			// call.
			for (const auto& f : _chooser.getResults())
				_onChosen(f);
		});
		return chooser;
	}

	void JuceUiServices::showPopupMenu(const juce::PopupMenu& _menu)
	{
		if (isHeadless())
			return;
		// Works on a copy because showMenuAsync cannot be called on a const menu.
		juce::PopupMenu(_menu).showMenuAsync(juce::PopupMenu::Options().withMousePosition());
	}

	void JuceUiServices::copyTextToClipboard(const std::string& _text)
	{
		if (!isHeadless())
			juce::SystemClipboard::copyTextToClipboard(toJuce(_text));
	}

	std::string JuceUiServices::getTextFromClipboard()
	{
		return isHeadless() ? std::string() : juce::SystemClipboard::getTextFromClipboard().toStdString();
	}

	void JuceUiServices::revealFolder(const std::string& _folder)
	{
		if (!isHeadless())
			baseLib::revealInFileBrowser(_folder);
	}

	bool JuceUiServices::isHeadless() const
	{
		return pluginLib::Tools::isHeadless();
	}
}
