// Preset files of the editor base: choosers, the writer, file names, drag-out and the disclaimer
#include "editor/editor.h"

#include "editor/processor.h"
#include "editor/savePatchDesc.h"
#include "editor/settings.h"
#include "editor/uiServices.h"

#include "synth/midiToSysex.h"

#include "base/logging.h"
#include "base/os.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace jucePluginEditorLib
{
	namespace
	{
		const char* const g_disclaimerText =
			"It is the sole responsibility of the user to operate this emulator within the bounds of all applicable laws.\n\n"
			"Usage of emulators in conjunction with ROM images you are not legally entitled to own is forbidden by copyright law.\n\n"
			"If you are not legally entitled to use this emulator please discontinue usage immediately.\n\n";
	}

	// Loading and saving remember their last folders under separate keys; until one is stored, the
	// chooser starts in the module folder. The folder is stored before the callback runs, so it is
	// kept even if the callback then fails to read or write the file.
	void Editor::launchChooser(const bool _save, const std::string& _title, const std::string& _patterns, std::function<void(const juce::File&)> _onChosen)
	{
		const auto* key = _save ? settings::g_savePath : settings::g_loadPath;
		auto start = m_processor.getConfig().getValue(key, "").toStdString();
		if (start.empty())
			start = getModuleFolder();

		UiServices::FileRequest request;
		request.title = _title;
		request.startFolder = start;
		request.patterns = _patterns;
		request.save = _save;

		// the chooser may answer after this editor was deleted
		juce::Component::SafePointer<Editor> self(this);
		// The earlier chooser is destroyed before the next one is made, so the two never exist
		// together.
		m_fileChooser.reset();
		m_fileChooser = UiServices::get().chooseFile(request, [self, key, onChosen = std::move(_onChosen)](const juce::File& _file)
		{
			if (!self)
				return;
			self->m_processor.getConfig().setValue(key, _file.getParentDirectory().getFullPathName());
			onChosen(_file);
		});
	}

	void Editor::loadPreset(const FileCallback& _callback)
	{
		launchChooser(false, "Choose syx/midi banks to import", "*.syx,*.mid,*.midi,*.vstpreset,*.fxb,*.cpr", [_callback](const juce::File& _file)
		{
			if (_callback)
				_callback(_file);
		});
	}

	// Two questions may follow each other, the chooser and then the overwrite box, and the editor
	// may go during either; the callback runs only if it is still there at the end.
	void Editor::savePreset(const FileCallback& _callback, const std::optional<FileType> _type)
	{
		juce::Component::SafePointer<Editor> self(this);
		launchChooser(true, "Save preset(s) as syx or mid", "*.syx,*.mid", [self, _callback, _type](const juce::File& _chosen)
		{
			auto file = _chosen;
			if (_type)
			{
				// ask about the file that will be written, not the name typed
				auto type = *_type;
				// With a type of Syx the typed name "bank" becomes "bank.syx" here, and it is that
				// file whose existence is tested below.
				file = juce::File(juce::String::fromUTF8(createValidFilename(type, _chosen.getFullPathName()).c_str()));
			}

			// A path that names no existing file has nothing to overwrite and goes on without a
			// question.
			if (file.getFullPathName().isEmpty() || !file.existsAsFile())
			{
				if (_callback)
					_callback(file);
				return;
			}

			UiServices::Box box;
			box.icon = UiServices::Icon::Warning;
			box.title = "File exists";
			box.text = "Do you want to overwrite the existing file?";
			box.buttons = {"Yes", "No"};
			box.owner = self.getComponent();
			UiServices::get().showBox(box, [self, _callback, file](const int _button)
			{
				// Button 0 is "Yes"; with another answer the existing file stays as it is.
				if (_button != 0 || !self || !_callback)
					return;
				_callback(file);
			});
		});
	}

	bool Editor::writePresetFile(const FileType _type, const std::string& _path, const std::vector<std::vector<uint8_t>>& _messages)
	{
		// a message without bytes is no MIDI event: skipped, as the MIDI file writer skips it
		std::vector<std::vector<uint8_t>> messages;
		for (const auto& m : _messages)
		{
			if (!m.empty())
				messages.push_back(m);
		}
		// Tested before the file is opened, because opening with trunc would already have emptied
		// an existing file.
		if (messages.empty())
			return false;

		try
		{
			if (_type == FileType::Mid)
				return synthLib::writeFile(_path, messages);

			// A syx file is just the messages one after another, without header or separators:
			// messages of 10, 0 and 20 bytes give a file of 30.
			std::ofstream file(_path, std::ios::binary | std::ios::trunc);
			if (!file.is_open())
				return false;
			for (const auto& m : messages)
			{
				file.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size()));
				if (!file.good())
					return false;
			}
			// The stream may hold back data until close, so a full disk can show up only now; the
			// state is checked after closing for that reason.
			file.close();
			return !file.fail();
		}
		catch (const std::exception& _e)
		{
			LOG("Failed to write preset file " << _path << ": " << _e.what());
			return false;
		}
	}

	// An extension in the name wins over the type passed in, and _type is changed to match, so the
	// caller must write with the type it gets back. Otherwise the type's extension is appended:
	// "bank.txt" with Syx gives "bank.txt.syx", while "bank.MID" stays as it is and sets Mid.
	std::string Editor::createValidFilename(FileType& _type, const juce::String& _name)
	{
		const auto lastDot = _name.lastIndexOfChar('.');
		const auto lastSeparator = juce::jmax(_name.lastIndexOfChar('/'), _name.lastIndexOfChar('\\'));
		// A dot counts only after the last separator: in "/a.b/bank" the dot is at 2 and the
		// separator at 4, so there is no extension. With neither in the name both are -1, which
		// gives the same result.
		const auto ext = lastDot > lastSeparator ? _name.substring(lastDot) : juce::String();

		const auto result = _name.toStdString();
		if (ext.endsWithIgnoreCase("mid"))
		{
			_type = FileType::Mid;
			return result;
		}
		if (ext.endsWithIgnoreCase("syx"))
		{
			_type = FileType::Syx;
			return result;
		}
		return result + (_type == FileType::Mid ? ".mid" : ".syx");
	}

	const std::string& Editor::getDragFolder()
	{
		if (!m_dragFolder.empty())
			return m_dragFolder;

		// private (0700) and unpredictable: no symlink can redirect a write, and two instances in
		// one host never delete each other's files
		std::error_code ec;
		auto tmp = std::filesystem::temp_directory_path(ec).string();
		if (ec || tmp.empty())
			tmp = "/tmp";
		// mkdtemp overwrites the six X characters in place, so it needs a writable string of our
		// own. If it fails, m_dragFolder stays empty, the caller sees an empty folder name and the
		// next call tries again.
		std::string tmpl = synthLib::validatePath(tmp) + "qvDrag-XXXXXX";
		if (const char* dir = mkdtemp(tmpl.data()))
			m_dragFolder = dir;
		else
			LOG("Failed to create a folder for dragged patches in " << tmp);
		return m_dragFolder;
	}

	void Editor::removeDragFiles()
	{
		for (const auto& f : m_dragFiles)
		{
			// A receiver that was allowed to move the file may already have taken it away.
			if (f.exists())
				f.deleteFile();
		}
		m_dragFiles.clear();
		if (!m_dragFolder.empty())
		{
			std::error_code ec;
			// The error_code form reports a failure instead of throwing, which matters because the
			// destructor calls this.
			std::filesystem::remove_all(m_dragFolder, ec);
			m_dragFolder.clear();
		}
	}

	// Returns true only after the patches are on disk, since the receiver is given a path and not
	// the data. Each earlier failure leaves _files and _canMoveFiles untouched.
	bool Editor::shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& _details, juce::StringArray& _files, bool& _canMoveFiles)
	{
		const auto* desc = patchManager::SavePatchDesc::fromDragSource(_details);
		if (!desc || desc->getPatches().empty())
			return false;

		const auto& folder = getDragFolder();
		if (folder.empty())
			return false;

		const auto name = desc->getExportFileName(m_processor.getProperties().name);
		const auto file = juce::File(juce::String::fromUTF8(folder.c_str())).getChildFile(juce::String::fromUTF8(name.c_str()));
		// A name such as "a/b.syx" would give the parent "a" inside the folder and is refused.
		if (file.getParentDirectory().getFullPathName() != juce::String::fromUTF8(folder.c_str()))
			return false;	// the name must stay a file in the folder

		if (!desc->writePatchesToFile(file))
			return false;

		// Dragging the same patches again may write the same file, which is listed for removal
		// once.
		if (std::find(m_dragFiles.begin(), m_dragFiles.end(), file) == m_dragFiles.end())
			m_dragFiles.push_back(file);
		_files.add(file.getFullPathName());
		// The file was made for this drag alone, so the receiver may move it instead of copying
		// it.
		_canMoveFiles = true;
		return true;
	}

	void Editor::showDisclaimer() const
	{
		auto& ui = UiServices::get();
		if (ui.isHeadless() || m_processor.getConfig().getBoolValue(settings::g_disclaimerSeen, false))
			return;

		UiServices::Box box;
		box.icon = UiServices::Icon::Warning;
		box.title = m_processor.getProperties().name;
		box.text = g_disclaimerText;
		box.buttons = {"I Agree"};
		// As the owner, the editor takes the box down with it in its destructor.
		box.owner = this;

		// however it closes; the settings live as long as the processor, which may be gone by then
		const std::weak_ptr<int> alive = m_processor.getLiveness();
		auto& processor = m_processor;
		ui.showBox(box, [alive, &processor](int)
		{
			if (alive.lock())
				processor.getConfig().setValue(settings::g_disclaimerSeen, true);
		});
	}
}
