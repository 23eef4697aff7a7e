#pragma once

#include "editor/patchManager.h"
#include "editor/uiServices.h"

#include <array>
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

		std::array<PartSelection, 16> selections{};
		std::vector<std::vector<uint8_t>> received;
		std::vector<std::pair<uint8_t, std::string>> shownInUi;
		uint8_t currentPart = 0;
		bool clipboardHoldsOnePatch = false;
		int clipboardActivations = 0;
	};

	// Records every request and answers from a script; shows nothing
	class RecordingUiServices : public UiServices
	{
	public:
		struct Box
		{
			Icon icon;
			std::string title;
			std::string text;
		};

		RecordingUiServices() : m_previous(install(this)) {}
		~RecordingUiServices() override { install(m_previous); }

		void showMessageBox(Icon _icon, const std::string& _title, const std::string& _text, juce::Component*, std::function<void()> _onClosed) override
		{
			boxes.push_back({_icon, _title, _text});
			if (_onClosed)
				_onClosed();
		}
		void copyTextToClipboard(const std::string& _text) override { clipboard = _text; ++copies; }
		std::string getTextFromClipboard() override { return clipboard; }
		void revealFolder(const std::string& _folder) override { revealed.push_back(_folder); }
		bool isHeadless() const override { return headless; }

		std::vector<Box> boxes;
		std::string clipboard;
		int copies = 0;
		std::vector<std::string> revealed;
		bool headless = true;

	private:
		UiServices* m_previous;
	};
}
