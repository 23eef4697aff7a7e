/*
 * Stands in for the patch manager and the UI services: calls are logged in public containers and
 * answered from values the test sets. Boxes and choosers take one of two ways, an immediate answer
 * from a script queue or a pending queue that the answer methods drain oldest first. The menu
 * helpers rest on one flat listing of a popup menu, which the snapshot, the path search and the
 * runner build on.
 */
#include "editor/tests/support/fakePatchManager.h"

#include "base/binaryStream.h"

namespace jucePluginEditorLib::test
{
	void FakePatchManager::getPerInstanceConfig(std::vector<uint8_t>& _data)
	{
		baseLib::BinaryStream s;
		s.write<uint32_t>(1);
		// Must equal the size of selections, as the loop below writes one key per slot, empty ones
		// included.
		s.write<uint32_t>(16);
		for (const auto& sel : selections)
			s.write(sel.patchKey);
		s.toVector(_data, true);
	}

	bool FakePatchManager::selectPatchInUi(const uint8_t _part, const std::string& _patchKey)
	{
		shownInUi.emplace_back(_part, _patchKey);
		return true;
	}

	void RecordingUiServices::showBox(const Box& _box, BoxResult _onResult)
	{
		boxes.push_back(_box);
		if (deferBoxes)
		{
			pendingBoxes.push_back({_box, std::move(_onResult)});
			return;
		}
		int answer = 0;
		if (!boxAnswers.empty())
		{
			// Popped before the callback runs, so a box opened from inside the callback takes the
			// next answer.
			answer = boxAnswers.front();
			boxAnswers.pop_front();
		}
		if (_onResult)
			_onResult(answer);
	}

	std::unique_ptr<juce::FileChooser> RecordingUiServices::chooseFile(const FileRequest& _request, FileResult _onChosen)
	{
		choosers.push_back(_request);
		if (deferChoosers)
		{
			pendingChoosers.push_back({_request, std::move(_onChosen)});
		}
		else
		{
			std::optional<juce::File> answer;
			if (!chooserAnswers.empty())
			{
				answer = chooserAnswers.front();
				chooserAnswers.pop_front();
			}
			// An empty script or a nullopt entry acts as a cancel: the callback is not called. A
			// given file reaches the callback before the caller holds the returned chooser.
			if (answer && _onChosen)
				_onChosen(*answer);
		}
		return std::make_unique<juce::FileChooser>(juce::String::fromUTF8(_request.title.c_str()));
	}

	bool RecordingUiServices::answerBox(const int _button)
	{
		if (pendingBoxes.empty())
			return false;
		// Taken off the queue before the call, so the callback may defer another box or answer the
		// next one.
		auto p = std::move(pendingBoxes.front());
		pendingBoxes.pop_front();
		if (p.onResult)
			p.onResult(_button);
		return true;
	}

	bool RecordingUiServices::answerChooser(const std::optional<juce::File>& _file)
	{
		if (pendingChoosers.empty())
			return false;
		auto p = std::move(pendingChoosers.front());
		pendingChoosers.pop_front();
		if (_file && p.onChosen)
			p.onChosen(*_file);
		return true;
	}

	std::vector<MenuEntry> entriesOf(const juce::PopupMenu& _menu)
	{
		std::vector<MenuEntry> entries;
		juce::PopupMenu::MenuItemIterator it(_menu);
		while (it.next())
		{
			const auto& item = it.getItem();
			MenuEntry e;
			e.text = item.text.toStdString();
			e.ticked = item.isTicked;
			e.enabled = item.isEnabled;
			e.separator = item.isSeparator;
			e.breakAfter = item.shouldBreakAfter;
			e.shortcut = item.shortcutKeyDescription.toStdString();
			// Borrowed from the menu, so an entry's subMenu must not be used after the menu is
			// gone.
			e.subMenu = item.subMenu.get();
			e.action = item.action;
			entries.push_back(std::move(e));
		}
		return entries;
	}

	std::vector<std::string> snapshotOf(const juce::PopupMenu& _menu)
	{
		std::vector<std::string> lines;
		for (const auto& e : entriesOf(_menu))
		{
			std::string line;
			// A ticked, disabled "Skin" with a submenu and a column break gives "[x] (disabled)
			// Skin > |".
			if (e.separator)
				line = "---";
			else
				line = std::string(e.ticked ? "[x] " : "") + (e.enabled ? "" : "(disabled) ") + e.text + (e.subMenu ? " >" : "");
			if (e.breakAfter)
				line += " |";
			lines.push_back(line);
		}
		return lines;
	}

	std::optional<MenuEntry> findEntry(const juce::PopupMenu& _menu, const std::vector<std::string>& _path)
	{
		const juce::PopupMenu* menu = &_menu;
		for (size_t i = 0; i < _path.size(); ++i)
		{
			std::optional<MenuEntry> found;
			for (auto& e : entriesOf(*menu))
			{
				if (!e.separator && e.text == _path[i])
				{
					found = std::move(e);
					break;
				}
			}
			if (!found)
				return {};
			if (i + 1 == _path.size())
				return found;
			if (!found->subMenu)
				return {};
			// Points into the caller's menu, not into found, so it outlives this pass.
			menu = found->subMenu;
		}
		// Reached with an empty path, which names no entry.
		return {};
	}

	bool runEntry(const juce::PopupMenu& _menu, const std::vector<std::string>& _path)
	{
		const auto e = findEntry(_menu, _path);
		if (!e || !e->action)
			return false;
		e->action();
		return true;
	}
}
