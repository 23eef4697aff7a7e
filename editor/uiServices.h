#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
	class Component;
	class File;
	class FileChooser;
	class PopupMenu;
}

namespace jucePluginEditorLib
{
	// What the editor asks of the desktop: boxes, file choosers, popup menus, the clipboard,
	// revealing folders. Everything is asynchronous with a result callback: no modal loop runs
	// inside a host. The JUCE-backed form shows nothing when headless; tests install a scripted
	// recording fake, so none waits on a dialog.
	class UiServices
	{
	public:
		enum class Icon
		{
			Info,
			Warning,
			Question,
		};

		struct Box
		{
			Icon icon = Icon::Info;
			std::string title;
			std::string text;
			std::vector<std::string> buttons{"OK"};	// the first is the one that agrees
			juce::Component* associated = nullptr;
			// whose state the result touches; the box goes when it closes its boxes (a box
			// associated with a component also goes with that component's closeBoxes)
			const void* owner = nullptr;
		};

		// The index of the button pressed; NoButton when the box was not shown (headless). A box
		// its owner closes gives no answer.
		static constexpr int NoButton = -1;
		using BoxResult = std::function<void(int _button)>;

		struct FileRequest
		{
			std::string title;
			std::string startFolder;
			std::string patterns;	// "*.syx,*.mid"
			bool save = false;
			bool directories = false;	// folders instead of files (open only)
			bool multiple = false;		// several items (open only)
		};

		// Called only when a file was chosen, once per chosen item
		using FileResult = std::function<void(const juce::File&)>;

		virtual ~UiServices() = default;

		virtual void showBox(const Box& _box, BoxResult _onResult) = 0;
		// The chooser that shows the dialog, owned by the caller: deleting it cancels the dialog
		virtual std::unique_ptr<juce::FileChooser> chooseFile(const FileRequest& _request, FileResult _onChosen) = 0;
		// At the mouse position; the items' own actions run when chosen
		virtual void showPopupMenu(const juce::PopupMenu& _menu) = 0;
		virtual void copyTextToClipboard(const std::string& _text) = 0;
		virtual std::string getTextFromClipboard() = 0;
		virtual void revealFolder(const std::string& _folder) = 0;
		virtual bool isHeadless() const = 0;
		// Every box of that owner (or associated with that component or one inside it) goes
		// without an answer; owners call it before they go
		virtual void closeBoxes(const void* _owner) = 0;

		// A box with one "OK" button
		void showMessageBox(Icon _icon, const std::string& _title, const std::string& _text, juce::Component* _associated, std::function<void()> _onClosed, const void* _owner = nullptr);

		// The services in use; a JUCE-backed instance unless replaced. Returns the previous one.
		static UiServices& get();
		static UiServices* install(UiServices* _services);
	};

	class JuceUiServices : public UiServices
	{
	public:
		void showBox(const Box& _box, BoxResult _onResult) override;
		std::unique_ptr<juce::FileChooser> chooseFile(const FileRequest& _request, FileResult _onChosen) override;
		void showPopupMenu(const juce::PopupMenu& _menu) override;
		void copyTextToClipboard(const std::string& _text) override;
		std::string getTextFromClipboard() override;
		void revealFolder(const std::string& _folder) override;
		bool isHeadless() const override;
		void closeBoxes(const void* _owner) override;
	};
}
