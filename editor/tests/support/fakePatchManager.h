#pragma once

#include "editor/patchManager.h"
#include "editor/uiServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace jucePluginEditorLib::test
{
	// Keeps sixteen selections and records what the editor asks of it
	class FakePatchManager : public patchManager::PatchManager
	{
	public:
		void setPerInstanceConfig(const std::vector<uint8_t>& _data) override { received.push_back(_data); }
		void getPerInstanceConfig(std::vector<uint8_t>& _data) override;
		uint8_t getCurrentPart() const override { return currentPart; }
		std::optional<PartSelection> getSelection(uint8_t _part) const override { return selections[_part]; }
		bool selectPatchInUi(uint8_t _part, const std::string& _patchKey) override;
		std::string currentPatchToClipboardText(uint8_t _part) override { return "patch of part " + std::to_string(_part); }
		bool activatePatchFromClipboard() override { ++clipboardActivations; return clipboardHoldsOnePatch; }
		std::vector<pluginLib::patchDB::PatchPtr> getPatchesFromClipboard() override { return std::vector<pluginLib::patchDB::PatchPtr>(clipboardPatches); }

		std::array<PartSelection, 16> selections{};
		std::vector<std::vector<uint8_t>> received;
		std::vector<std::pair<uint8_t, std::string>> shownInUi;
		uint8_t currentPart = 0;
		bool clipboardHoldsOnePatch = false;
		size_t clipboardPatches = 0;
		int clipboardActivations = 0;
	};

	// Records every request and answers from a script; shows nothing. Answers come at once unless
	// deferred, then a test gives them later (after the asker may be gone).
	class RecordingUiServices : public UiServices
	{
	public:
		struct PendingBox
		{
			Box box;
			BoxResult onResult;
		};
		struct PendingChooser
		{
			FileRequest request;
			FileResult onChosen;
		};

		RecordingUiServices() : m_previous(install(this)) {}
		~RecordingUiServices() override { install(m_previous); }

		void showBox(const Box& _box, BoxResult _onResult) override;
		std::unique_ptr<juce::FileChooser> chooseFile(const FileRequest& _request, FileResult _onChosen) override;
		void showPopupMenu(const juce::PopupMenu& _menu) override { menus.push_back(_menu); }
		void copyTextToClipboard(const std::string& _text) override { clipboard = _text; ++copies; }
		std::string getTextFromClipboard() override { return clipboard; }
		void revealFolder(const std::string& _folder) override { revealed.push_back(_folder); }
		bool isHeadless() const override { return headless; }
		// recorded only: deferred boxes stay, so that tests can answer them after their asker is gone
		void closeBoxes(const void* _owner) override { closedOwners.push_back(_owner); }

		// Answers the oldest deferred box or chooser; false when none waits
		bool answerBox(int _button);
		bool answerChooser(const std::optional<juce::File>& _file);

		std::vector<Box> boxes;
		std::vector<FileRequest> choosers;
		std::vector<juce::PopupMenu> menus;
		std::string clipboard;
		int copies = 0;
		std::vector<std::string> revealed;
		bool headless = true;
		std::vector<const void*> closedOwners;

		// the script: the button each box answers (first button when empty), the file each chooser gives
		std::deque<int> boxAnswers;
		std::deque<std::optional<juce::File>> chooserAnswers;
		bool deferBoxes = false;
		bool deferChoosers = false;
		std::deque<PendingBox> pendingBoxes;
		std::deque<PendingChooser> pendingChoosers;

	private:
		UiServices* m_previous;
	};

	// A walk through a popup menu as the user sees it
	struct MenuEntry
	{
		std::string text;
		bool ticked = false;
		bool enabled = true;
		bool separator = false;
		bool breakAfter = false;
		std::string shortcut;
		const juce::PopupMenu* subMenu = nullptr;
		std::function<void()> action;
	};
	std::vector<MenuEntry> entriesOf(const juce::PopupMenu& _menu);
	// "text" for an item, "[x] text" when ticked, "---" for a separator, "text >" for a submenu,
	// "|" after an entry that breaks the column
	std::vector<std::string> snapshotOf(const juce::PopupMenu& _menu);
	// The entry at a path of texts ("GUI Skin", "Second"); null when missing
	std::optional<MenuEntry> findEntry(const juce::PopupMenu& _menu, const std::vector<std::string>& _path);
	// Runs the action of the entry at the path; false when missing or it has none
	bool runEntry(const juce::PopupMenu& _menu, const std::vector<std::string>& _path);
}
