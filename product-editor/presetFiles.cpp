/*
 * Moves dumps between the controller and preset files. On export, a menu choice leads through
 * savePresets and the file dialog to savePresetsToFile, which writes what gatherMessages collects.
 * On load, the patch manager turns the chosen file into messages, and loadMessages sends the dump
 * only if exactly one is left after retargeting. Menu and dialogs answer later through callbacks,
 * so these hold a SafePointer to the editor and do nothing once it is gone. The static methods
 * take the controller as an argument and need no PresetFiles object.
 */
#include "product-editor/presetFiles.h"

#include "product/virusController.h"

#include "editor/uiServices.h"
#include "patch-manager-ui/patchManagerUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace genericVirusUI
{
	namespace
	{
		// a single dump's bank byte sits at 7 and its program byte at 8
		constexpr size_t g_minRetargetSize = 9;
		constexpr uint32_t g_partCount = 16;
	}

	const std::string& PresetFiles::severalPatchesText()
	{
		static const std::string text = "The selected file contains more than one patch. Please add this file as a data source in the Patch Manager instead.\n\n"
			"Go to the Patch Manager, right click the 'Data Sources' node and select 'Add File...' to import it.";
		return text;
	}

	PresetFiles::PresetFiles(jucePluginEditorLib::Editor& _editor, virus::Controller& _controller) : m_editor(_editor), m_controller(_controller)
	{
	}

	jucePluginEditorLib::patchManager::PatchManagerUi* PresetFiles::patchManager() const
	{
		// Null when the editor has no patch manager or one of another type; buildSaveMenu then
		// leaves out its entries.
		return dynamic_cast<jucePluginEditorLib::patchManager::PatchManagerUi*>(m_editor.getPatchManager());
	}

	void PresetFiles::buildSaveMenu(juce::PopupMenu& _menu, const virus::Controller& _controller, jucePluginEditorLib::patchManager::PatchManagerUi* _pm, const ExportHandler& _onExport)
	{
		if (_pm && _pm->createSaveMenuEntries(_menu, _pm->getCurrentPart(), "patch") > 0)
			_menu.addSeparator();

		// Each item keeps its own copy of the handler, because the menu may be answered after
		// buildSaveMenu has returned and the caller's handler is gone.
		const auto addEntry = [&_onExport](juce::PopupMenu& _target, const std::string& _title, const SaveType _type, const uint8_t _bank)
		{
			juce::PopupMenu sub;
			sub.addItem(".syx", [_onExport, _type, _bank] { if (_onExport) _onExport(_type, FileType::Syx, _bank); });
			sub.addItem(".mid", [_onExport, _type, _bank] { if (_onExport) _onExport(_type, FileType::Mid, _bank); });
			_target.addSubMenu(_title, sub);
		};

		addEntry(_menu, "Export Current Single (Edit Buffer)", SaveType::CurrentSingle, 0);
		if (_controller.isMultiMode())
			addEntry(_menu, "Export Arrangement (Multi + 16 Singles)", SaveType::Arrangement, 0);

		juce::PopupMenu banks;
		// The bank travels as a uint8_t, so indices end at 255; without the limit, index 256 would
		// wrap and export bank 0.
		const auto count = std::min<size_t>(_controller.getSinglePresets().size(), 256);
		for (size_t b = 0; b < count; ++b)
			addEntry(banks, _controller.getBankName(static_cast<uint32_t>(b)), SaveType::Bank, static_cast<uint8_t>(b));
		_menu.addSubMenu("Export Bank", banks);
	}

	std::vector<std::vector<uint8_t>> PresetFiles::gatherMessages(const virus::Controller& _controller, const SaveType _type, const uint8_t _bank)
	{
		std::vector<std::vector<uint8_t>> messages;
		switch (_type)
		{
		case SaveType::CurrentSingle:
			messages.push_back(_controller.createSingleDump(_controller.getCurrentPart(), 1, 0));
			break;
		case SaveType::Bank:
			{
				// An unknown bank adds no messages, and savePresetsToFile then returns false
				// without creating a file.
				const auto& banks = _controller.getSinglePresets();
				if (_bank < banks.size())
				{
					for (const auto& record : banks[_bank])
						messages.push_back(record.data);
				}
			}
			break;
		case SaveType::Arrangement:
			messages.push_back(_controller.getMultiEditBuffer().data);
			// The part number is also the last argument, so part 5 is built with (5, 0, 5) and the
			// sixteen singles stay distinct.
			for (uint8_t p = 0; p < g_partCount; ++p)
				messages.push_back(_controller.createSingleDump(p, 0, p));
			break;
		}
		return messages;
	}

	bool PresetFiles::savePresetsToFile(const virus::Controller& _controller, const std::string& _path, const SaveType _type, const FileType _fileType, const uint8_t _bank)
	{
		if (_type != SaveType::CurrentSingle && _type != SaveType::Bank && _type != SaveType::Arrangement)
			return false;
		// programs that have not arrived leave no bytes and no MIDI events; nothing left, no file
		std::vector<std::vector<uint8_t>> messages;
		// The returned list lives until the loop ends, so its messages can be moved out. A bank
		// with 100 of its 128 programs present writes 100 messages.
		for (auto& m : gatherMessages(_controller, _type, _bank))
		{
			if (!m.empty())
				messages.push_back(std::move(m));
		}
		if (messages.empty())
			return false;
		return jucePluginEditorLib::Editor::writePresetFile(_fileType, _path, messages);
	}

	uint8_t PresetFiles::loadTarget(const virus::Controller& _controller)
	{
		return _controller.isMultiMode() ? _controller.getCurrentPart() : virus::Controller::SingleModePart;
	}

	PresetFiles::LoadResult PresetFiles::loadMessages(virus::Controller& _controller, const pluginLib::patchDB::DataList& _messages)
	{
		// Read once, so that the retargeted dump and the activatePatch call below use the same
		// part.
		const auto target = loadTarget(_controller);
		// The count that decides the outcome is taken after filtering: a file with one single and
		// two five-byte messages still counts as one patch and is sent.
		std::vector<std::vector<uint8_t>> retargeted;
		for (const auto& m : _messages)
		{
			// too short to hold bank and program bytes: nothing to send
			if (m.size() < g_minRetargetSize)
				continue;
			auto dump = _controller.modifySingleDump(m, target);
			if (!dump.empty())
				retargeted.push_back(std::move(dump));
		}

		if (retargeted.size() == 1)
		{
			_controller.activatePatch(retargeted.front(), target);
			return LoadResult::Sent;
		}
		if (retargeted.empty())
			return LoadResult::Nothing;

		jucePluginEditorLib::UiServices::Box box;
		box.icon = jucePluginEditorLib::UiServices::Icon::Info;
		box.title = InformationTitle;
		box.text = severalPatchesText();
		box.owner = &_controller;
		// The box only informs, so its answer is ignored; none of the dumps has been sent at this
		// point.
		jucePluginEditorLib::UiServices::get().showBox(box, [](int) {});
		return LoadResult::SeveralPatches;
	}

	void PresetFiles::savePreset()
	{
		juce::PopupMenu menu;
		// This guards the captured this as well: the editor owns this object, so a live editor
		// means that savePresets can still be called.
		juce::Component::SafePointer<jucePluginEditorLib::Editor> editor(&m_editor);
		buildSaveMenu(menu, m_controller, patchManager(), [this, editor](const SaveType _type, const FileType _fileType, const uint8_t _bank)
		{
			if (editor)
				savePresets(_type, _fileType, _bank);
		});
		jucePluginEditorLib::UiServices::get().showPopupMenu(menu);
	}

	void PresetFiles::savePresets(const SaveType _type, const FileType _fileType, const uint8_t _bank)
	{
		// The dialog callback captures no this, only the guarded editor and the controller, which
		// it uses after the editor check has passed.
		juce::Component::SafePointer<jucePluginEditorLib::Editor> editor(&m_editor);
		auto& controller = m_controller;
		// the editor base settles the final name from the type and asks about that file
		m_editor.savePreset([editor, &controller, _type, _fileType, _bank](const juce::File& _file)
		{
			if (!editor || _file.getFullPathName().isEmpty())
				return;
			// The captured type is const, so a copy goes into createValidFilename, and the same
			// copy then selects the format to write.
			auto type = _fileType;
			const auto path = jucePluginEditorLib::Editor::createValidFilename(type, _file.getFullPathName());
			savePresetsToFile(controller, path, _type, type, _bank);
		}, _fileType);
	}

	void PresetFiles::loadPreset()
	{
		juce::Component::SafePointer<jucePluginEditorLib::Editor> editor(&m_editor);
		auto& controller = m_controller;
		m_editor.loadPreset([editor, &controller](const juce::File& _file)
		{
			if (!editor || _file.getFullPathName().isEmpty())
				return;
			// Looked up when the file has been chosen, not when the dialog opens, and through the
			// guarded editor because this is not captured.
			auto* pm = dynamic_cast<jucePluginEditorLib::patchManager::PatchManagerUi*>(editor->getPatchManager());
			if (!pm)
				return;
			pluginLib::patchDB::DataList messages;
			if (!pm->loadFile(messages, _file.getFullPathName().toStdString()))
				return;
			loadMessages(controller, messages);
		});
	}
}
