/*
 * Moves patches between parts, user banks, files and the clipboard. Saving asks for the part's
 * current patch and then copies it into a bank or replaces an entry; loading turns raw messages
 * into patches through initializePatch and activates the first or only one. Much of this finishes
 * in callbacks after a menu, a question or a file chooser, so those hold a SafePointer and check
 * it before touching the patch manager. Once a copy is done, selecting it is posted to the message
 * thread.
 */
#include "patch-manager-ui/patchManagerUi.h"

#include "editor/editor.h"
#include "editor/listModel.h"
#include "editor/processor.h"
#include "editor/uiServices.h"

#include "patchdb/dataSource.h"

#include "plugin/clipboard.h"
#include "plugin/controller.h"

#include "synth/midiToSysex.h"


namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	namespace
	{
		// A bank kept in local storage and owned by the user, with no bank number.
		DataSource newUserBank()
		{
			DataSource ds;
			ds.type = SourceType::LocalStorage;
			ds.origin = DataSourceOrigin::User;
			ds.name = "User Bank";
			ds.bank = g_invalidBank;
			return ds;
		}
	}

	// Returns the number of entries added, not counting the separator. The entries act on the part
	// as it is when one is picked, not when the menu was built.
	int PatchManagerUi::createSaveMenuEntries(juce::PopupMenu& _menu, const uint32_t _part, const std::string& _name)
	{
		const auto key = m_state.getPatch(_part);
		int count = 0;

		juce::Component::SafePointer<PatchManagerUi> self(this);

		// Overwriting is offered only if the part's selected patch comes from a user bank and is
		// still found there.
		if (key.source && key.source->type == SourceType::LocalStorage)
		{
			if (const auto node = getDataSource(*key.source))
			{
				PatchPtr found;
				for (const auto& p : getPatches(node))
				{
					// The key only identifies the patch, so the bank is searched for the entry
					// that it matches.
					if (p->matches(key))
					{
						found = p;
						break;
					}
				}
				if (found)
				{
					_menu.addItem("Overwrite " + _name + " '" + found->getName() + "' in user bank '" + node->name + "'", true, false, [self, _part, found]
					{
						if (!self)
							return;
						// Gives null when the part's patch cannot be had; the stored patch is then
						// left as it is.
						if (const auto patch = self->requestCurrentPatch(_part))
							self->replacePatch(found, patch);
					});
					++count;
				}
			}
		}

		const auto banks = getLocalStorageDataSources();
		if (!banks.empty())
		{
			// The separator is needed only if the overwrite entry stands above it.
			if (count)
				_menu.addSeparator();
			for (const auto& bank : banks)
			{
				_menu.addItem("Add " + _name + " to user bank '" + bank->name + "'", true, false, [self, _part, bank]
				{
					if (!self)
						return;
					if (const auto patch = self->requestCurrentPatch(_part))
						self->copyPatchesToLocalStorage(bank, {patch}, static_cast<int>(_part));
				});
				++count;
			}
		}
		else
		{
			_menu.addItem("Create new user bank and add " + _name, true, false, [self, _part]
			{
				if (!self)
					return;
				// Requested before the bank is created, so a part without a patch leaves no empty
				// bank behind.
				const auto patch = self->requestCurrentPatch(_part);
				if (!patch)
					return;
				auto ds = newUserBank();
				// the callback runs on the message thread through the database's UI queue
				self->addDataSource(ds, false, [self, patch, _part](const bool _success, const DataSourceNodePtr& _node)
				{
					if (self && _success && _node)
						self->copyPatchesToLocalStorage(_node, {patch}, static_cast<int>(_part));
				});
			});
			++count;
		}
		return count;
	}

	// Copies the patches into the bank and then selects the first copy on the given part. A part
	// of -1 means copy only.
	void PatchManagerUi::copyPatchesToLocalStorage(const DataSourceNodePtr& _node, const std::vector<PatchPtr>& _patches, const int _part)
	{
		juce::Component::SafePointer<PatchManagerUi> self(this);
		copyPatchesTo(_node, _patches, -1, [self, _part](const std::vector<PatchPtr>& _copies)
		{
			// Must come before the cast to unsigned below, which would turn -1 into a huge part
			// number.
			if (_part == -1 || _copies.empty())
				return;
			const auto first = _copies.front();
			// Whatever thread the copy callback runs on, the selection is made on the message
			// thread, and the pointer is checked there again.
			juce::MessageManager::callAsync([self, _part, first]
			{
				if (self)
					self->setSelectedPatchAndSync(static_cast<uint32_t>(_part), first);
			});
		});
	}

	bool PatchManagerUi::exportPresets(std::vector<PatchPtr>&& _patches, const int _fileType)
	{
		return exportPresets(std::move(_patches), static_cast<FileType>(_fileType));
	}

	// True means that the export was started or the question was shown, not that a file was
	// written; write errors are reported later by writePresetsToFile.
	bool PatchManagerUi::exportPresets(std::vector<PatchPtr>&& _patches, const FileType _type)
	{
		juce::Component::SafePointer<PatchManagerUi> self(this);
		// Read before the lambda takes the vector over, since its size cannot be relied on after
		// the move.
		const auto count = _patches.size();

		auto run = [self, patches = std::move(_patches), _type]() mutable
		{
			if (!self)
				return;
			ListModel::sortPatches(patches, SourceType::LocalStorage);
			self->m_editor.savePreset([self, patches, _type](const juce::File& _file)
			{
				if (self)
					self->writePresetsToFile(_file, patches, _type);
			});
		};

		// A full bank passes without a question; one patch more asks first.
		if (count > static_cast<size_t>(MaxPatchesPerBank))
		{
			UiServices::Box box;
			box.icon = UiServices::Icon::Warning;
			box.title = "Patch Manager";
			box.text = "You are trying to export more than 128 presets into a single file. Note that this dump exceeds the size of one bank and may not be compatible with your hardware";
			box.buttons = {"OK", "Cancel"};
			box.associated = this;
			// The lambda owns the patches and is moved into the box's callback, so they live on
			// until the answer. Button 0 is OK.
			UiServices::get().showBox(box, [run = std::move(run)](const int _button) mutable
			{
				if (_button == 0)
					run();
			});
			return true;
		}

		run();
		return true;
	}

	void PatchManagerUi::writePresetsToFile(const juce::File& _file, const std::vector<PatchPtr>& _patches, FileType _type)
	{
		// The name to write is derived from the chosen one and the file type, while the error text
		// below names the file the user picked.
		const auto path = Editor::createValidFilename(_type, _file.getFullPathName());

		std::vector<std::vector<uint8_t>> messages;
		for (const auto& p : _patches)
		{
			auto data = applyModifications(p);
			// Patches that yield no data add no message. If none is left, the warning is shown
			// instead of writing an empty file.
			if (!data.empty())
				messages.push_back(std::move(data));
		}

		if (messages.empty() || !Editor::writePresetFile(_type, path, messages))
			UiServices::get().showMessageBox(UiServices::Icon::Warning, "Save failed", "Failed to write data to " + _file.getFullPathName().toStdString(), this, {});
	}

	std::vector<PatchPtr> PatchManagerUi::loadPatchesFromFiles(const std::vector<std::string>& _files)
	{
		std::vector<PatchPtr> patches;
		for (const auto& file : _files)
		{
			DataList messages;
			// A file that cannot be loaded is skipped, so one bad file does not stop the others.
			// The result can therefore be empty.
			if (!loadFile(messages, file))
				continue;
			for (auto& m : messages)
			{
				if (auto p = initializePatch(std::move(m)))
					patches.push_back(std::move(p));
			}
		}
		return patches;
	}

	std::vector<PatchPtr> PatchManagerUi::loadPatchesFromFiles(const juce::StringArray& _files)
	{
		std::vector<std::string> files;
		for (const auto& f : _files)
			files.push_back(f.toStdString());
		return loadPatchesFromFiles(files);
	}

	// Activates only the first patch of the file, and returns false if the file holds none.
	bool PatchManagerUi::activatePatchFromFile(const std::string& _path, const uint32_t _part)
	{
		// The part must fit both the saved state and the number of parts the controller has.
		if (_part >= State::PartCount || _part >= m_editor.getProcessor().getController().getPartCount())
			return false;

		const auto patches = loadPatchesFromFiles(std::vector<std::string>{_path});
		if (patches.empty() || !activatePatch(patches.front(), _part))
			return false;

		if (_part == getCurrentPart())
		{
			// The part now plays a patch from a file, so the entry highlighted in the view no
			// longer stands for it and an empty selection is set.
			if (auto* view = getListModel())
				view->setSelectedPatches(std::set<PatchKey>{});
		}
		return true;
	}

	std::string PatchManagerUi::toClipboardText(const PatchPtr& _patch)
	{
		// Null gives an empty text, which lets currentPatchToClipboardText pass its request on
		// unchecked.
		if (!_patch)
			return {};
		return pluginLib::Clipboard::createJsonString(m_editor.getProcessor(), {}, {}, applyModifications(_patch));
	}

	std::vector<PatchPtr> PatchManagerUi::getPatchesFromString(const std::string& _text)
	{
		auto data = pluginLib::Clipboard::parseJsonString(m_editor.getProcessor(), _text);
		std::vector<PatchPtr> patches;
		for (auto& sysex : data.sysex)
		{
			// Messages that do not form a patch are dropped, so text without usable sysex gives an
			// empty list.
			if (auto p = initializePatch(std::move(sysex)))
				patches.push_back(std::move(p));
		}
		return patches;
	}

	std::vector<PatchPtr> PatchManagerUi::getPatchesFromClipboard()
	{
		return getPatchesFromString(UiServices::get().getTextFromClipboard());
	}

	bool PatchManagerUi::activatePatchFromString(const std::string& _text)
	{
		const auto patches = getPatchesFromString(_text);
		// Exactly one patch is required: with two or more in the text it would be unclear which
		// one is meant, and nothing is activated.
		return patches.size() == 1 && activatePatch(patches.front(), getCurrentPart());
	}

	bool PatchManagerUi::activatePatchFromClipboard()
	{
		return activatePatchFromString(UiServices::get().getTextFromClipboard());
	}

	std::string PatchManagerUi::currentPatchToClipboardText(const uint8_t _part)
	{
		return toClipboardText(requestCurrentPatch(_part));
	}

	// The replacement is captured now, so a Yes stores the patch as it was when the question was
	// asked, even if the part has changed since.
	void PatchManagerUi::askReplacePatch(const PatchPtr& _existing, const PatchPtr& _replacement, const int _part)
	{
		juce::Component::SafePointer<PatchManagerUi> self(this);
		UiServices::Box box;
		box.icon = UiServices::Icon::Question;
		box.title = "Replace Patch";
		// Parts count from 0 inside and from 1 for the user, so part 0 reads as part 1.
		box.text = "Do you want to replace the existing patch '" + _existing->name + "' with contents of part " + std::to_string(_part + 1) + "?";
		box.buttons = {"Yes", "No"};
		box.associated = this;
		UiServices::get().showBox(box, [self, _existing, _replacement](const int _button)
		{
			if (self && _button == 0)
				self->replacePatch(_existing, _replacement);
		});
	}

	// Inserts one patch at a position in the bank and then selects the copy on the part it came
	// from, unless nothing was copied.
	void PatchManagerUi::copyPatchToPart(const DataSourceNodePtr& _node, const PatchPtr& _patch, const int _position, const int _part)
	{
		juce::Component::SafePointer<PatchManagerUi> self(this);
		copyPatchesTo(_node, {_patch}, _position, [self, _part](const std::vector<PatchPtr>& _copies)
		{
			if (_copies.empty())
				return;
			const auto first = _copies.front();
			juce::MessageManager::callAsync([self, _part, first]
			{
				if (self)
					self->setSelectedPatchAndSync(static_cast<uint32_t>(_part), first);
			});
		});
	}
}
