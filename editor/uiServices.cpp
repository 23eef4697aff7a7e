#include "editor/uiServices.h"

#include "plugin/tools.h"

#include "base/logging.h"
#include "base/reveal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace jucePluginEditorLib
{
	namespace
	{
		UiServices* g_installed = nullptr;
	}

	UiServices& UiServices::get()
	{
		static JuceUiServices s_juce;
		return g_installed ? *g_installed : s_juce;
	}

	UiServices* UiServices::install(UiServices* _services)
	{
		return std::exchange(g_installed, _services);
	}

	void JuceUiServices::showMessageBox(const Icon _icon, const std::string& _title, const std::string& _text, juce::Component* _associated, std::function<void()> _onClosed)
	{
		LOG(_title << ": " << _text);
		if (isHeadless())
		{
			if (_onClosed)
				_onClosed();
			return;
		}
		const auto icon = _icon == Icon::Info ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon;
		juce::NativeMessageBox::showAsync(juce::MessageBoxOptions()
			.withIconType(icon)
			.withTitle(juce::String::fromUTF8(_title.c_str()))
			.withMessage(juce::String::fromUTF8(_text.c_str()))
			.withButton("OK")
			.withAssociatedComponent(_associated),
			[_onClosed](int) { if (_onClosed) _onClosed(); });
	}

	void JuceUiServices::copyTextToClipboard(const std::string& _text)
	{
		if (!isHeadless())
			juce::SystemClipboard::copyTextToClipboard(juce::String::fromUTF8(_text.c_str()));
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
