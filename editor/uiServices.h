#pragma once

#include <functional>
#include <string>
#include <vector>

namespace juce
{
	class Component;
	class PopupMenu;
}

namespace jucePluginEditorLib
{
	// What the editor asks of the desktop: boxes, the clipboard, revealing folders. The JUCE-backed
	// form shows nothing when headless; tests install a recording fake, so none waits on a box.
	class UiServices
	{
	public:
		enum class Icon
		{
			Info,
			Warning,
			Question,
		};

		virtual ~UiServices() = default;

		// Asynchronous; the callback runs once the box was closed (at once when nothing is shown)
		virtual void showMessageBox(Icon _icon, const std::string& _title, const std::string& _text, juce::Component* _associated, std::function<void()> _onClosed) = 0;
		virtual void copyTextToClipboard(const std::string& _text) = 0;
		virtual std::string getTextFromClipboard() = 0;
		virtual void revealFolder(const std::string& _folder) = 0;
		virtual bool isHeadless() const = 0;

		// Asynchronous questions and the save chooser (the patch manager's); headless they show
		// nothing, the question answers -1 and the chooser never calls back
		virtual void showQuestionBox(Icon _icon, const std::string& _title, const std::string& _text, const std::vector<std::string>& _buttons, juce::Component* _associated, std::function<void(int)> _onResult);
		virtual void showSaveChooser(const std::string& _title, const std::string& _filter, const std::string& _startFolder, std::function<void(const std::string&)> _onChosen);
		// Context menus (their items carry their actions) and the chooser of several files or
		// folders, both asynchronous; headless they show nothing and never call back
		virtual void showPopupMenu(juce::PopupMenu&& _menu);
		virtual void showOpenChooser(const std::string& _title, bool _folders, std::function<void(const std::vector<std::string>&)> _onChosen);

		// The services in use; a JUCE-backed instance unless replaced. Returns the previous one.
		static UiServices& get();
		static UiServices* install(UiServices* _services);
	};

	class JuceUiServices : public UiServices
	{
	public:
		void showMessageBox(Icon _icon, const std::string& _title, const std::string& _text, juce::Component* _associated, std::function<void()> _onClosed) override;
		void copyTextToClipboard(const std::string& _text) override;
		std::string getTextFromClipboard() override;
		void revealFolder(const std::string& _folder) override;
		bool isHeadless() const override;
	};
}
