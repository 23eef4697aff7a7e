/*
 * Connects a skin-built editor to the plug-in: it finds skin files and parameters by name for the
 * skin system and holds the patch manager with its saved state. A resource comes from the skin
 * folder first, through a cache, and otherwise from the processor's resources. The patch manager
 * state is also kept as a byte buffer, so it can arrive before a patch manager exists:
 * setPerInstanceConfig fills the buffer, setPatchManager hands it on and saveChunkData refreshes
 * it before writing. The destructor closes boxes and removes bindings first, while the controls
 * still exist, and only then drops the drag files, the patch manager and the chooser.
 */
#include "editor/editor.h"

#include "editor/processor.h"
#include "editor/uiServices.h"

#include "plugin/controller.h"
#include "plugin/parameterBinding.h"
#include "plugin/parameter.h"
#include "plugin/tools.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/logging.h"
#include "base/os.h"

#include <fstream>

namespace jucePluginEditorLib
{
	namespace
	{
		// A name from a skin document is joined to a folder only when it names a file in it
		bool isPlainFileName(const std::string& _name)
		{
			// Both separators are refused on each platform: "sub/knob.png" and "sub\knob.png"
			// fail, "knob.png" passes.
			return !_name.empty() && _name != "." && _name != ".." && _name.find_first_of("/\\") == std::string::npos;
		}

		bool startsWith(const std::string& _s, const std::string& _prefix)
		{
			// An empty prefix would match each string, so it counts as no match; otherwise an
			// empty module folder would make a relative skin folder look like a full path.
			return !_prefix.empty() && _s.compare(0, _prefix.size(), _prefix) == 0;
		}

		bool readWholeFile(std::vector<char>& _out, const std::string& _path)
		{
			// Opening at the end makes tellg return the size, which is checked before memory is
			// taken for it; a failed tellg gives -1. _out changes only after a complete read.
			std::ifstream file(_path, std::ios::binary | std::ios::ate);
			if (!file.is_open())
				return false;
			const auto end = file.tellg();
			if (end < 0 || static_cast<uint64_t>(end) > Editor::MaxSkinFileSize)
				return false;
			const auto size = static_cast<size_t>(end);
			std::vector<char> data(size);
			file.seekg(0);
			file.read(data.data(), static_cast<std::streamsize>(size));
			if (static_cast<size_t>(file.gcount()) != size)
				return false;	// read short: not cached, asked again next time
			_out = std::move(data);
			return true;
		}
	}

	Editor::Editor(Processor& _processor, pluginLib::ParameterBinding& _binding, std::string _skinFolder)
		: genericUI::Editor(static_cast<genericUI::EditorInterface&>(*this))
		, m_processor(_processor)
		, m_binding(_binding)
		, m_skinFolder(std::move(_skinFolder))
		, m_overlays(std::make_unique<ParameterOverlays>(*this, m_imagePool, _binding))
	{
		setWantsKeyboardFocus(true);
		showDisclaimer();
	}

	Editor::~Editor()
	{
		// our boxes and those of the views inside us (the patch manager's) go first: none may
		// paint or answer into controls that are being deleted
		auto& ui = UiServices::get();
		ui.closeBoxes(this);
		ui.closeBoxes(static_cast<juce::Component*>(this));

		// The controls still exist here, also when a derived constructor threw while building the
		// skin: no parameter may keep a listener that names one of them
		const auto bindings = m_binding.getBindings();
		// The loop walks a copy, so unbind may change the binding's own list meanwhile.
		for (const auto& b : bindings)
		{
			if (b.component == this || isParentOf(b.component))
				m_binding.unbind(b.component);
		}

		removeDragFiles();
		m_patchManager.reset();
		m_fileChooser.reset();
	}

	void Editor::parentHierarchyChanged()
	{
		genericUI::Editor::parentHierarchyChanged();
		// the overlays read their placement from the skin objects, which are complete once seated
		if (isShowing())
			m_overlays->refreshAll();
	}

	std::string Editor::getModuleFolder() const
	{
		return m_processor.getModuleFolder();
	}

	std::string Editor::resolveSkinFolder() const
	{
		const auto& props = m_processor.getProperties();
		const auto module = getModuleFolder();
		const auto dataFolder = pluginLib::Tools::getPublicDataFolder(props.vendor, props.name);
		// A skin folder that already starts with the module or data folder is a full path;
		// otherwise it is relative to the module folder, so "skins/a" under "/m/" becomes
		// "/m/skins/a".
		if (startsWith(m_skinFolder, module) || startsWith(m_skinFolder, dataFolder))
			return synthLib::validatePath(m_skinFolder);
		return synthLib::validatePath(module + m_skinFolder);
	}

	// The pointer returned for a skin file stays valid as long as the editor: cache entries are
	// not replaced or erased, and a map does not move its entries when others are added. A file
	// that cannot be read falls through to the processor's resources, and a name found in neither
	// place throws.
	const char* Editor::getResourceByFilename(const std::string& _name, uint32_t& _dataSize)
	{
		if (!m_skinFolder.empty() && isPlainFileName(_name))
		{
			auto it = m_fileCache.find(_name);
			if (it == m_fileCache.end())
			{
				std::vector<char> data;
				if (readWholeFile(data, resolveSkinFolder() + _name))
					it = m_fileCache.emplace(_name, std::move(data)).first;
			}
			if (it != m_fileCache.end())
			{
				_dataSize = static_cast<uint32_t>(it->second.size());
				return it->second.data();
			}
		}

		if (const auto res = m_processor.findResource(_name))
		{
			_dataSize = res->second;
			return res->first;
		}
		throw std::runtime_error("Failed to find file named " + _name);
	}

	int Editor::getParameterIndexByName(const std::string& _name)
	{
		const auto index = m_processor.getController().getParameterDescriptions().getIndexByName(_name);
		return index ? static_cast<int>(*index) : -1;
	}

	juce::Value* Editor::getParameterValue(const uint32_t _index, const uint8_t _part)
	{
		auto* p = m_processor.getController().getParameter(_index, _part);
		return p ? &p->getValueObject() : nullptr;
	}

	// Bound to the current part (255): the binding follows part changes
	bool Editor::bindParameter(juce::ComboBox& _target, const int _parameterIndex)
	{
		m_binding.bind(_target, static_cast<uint32_t>(_parameterIndex), pluginLib::ParameterBinding::CurrentPart);
		return true;
	}

	bool Editor::bindParameter(juce::Button& _target, const int _parameterIndex)
	{
		m_binding.bind(_target, static_cast<uint32_t>(_parameterIndex), pluginLib::ParameterBinding::CurrentPart);
		return true;
	}

	bool Editor::bindParameter(juce::Slider& _target, const int _parameterIndex)
	{
		m_binding.bind(_target, static_cast<uint32_t>(_parameterIndex), pluginLib::ParameterBinding::CurrentPart);
		return true;
	}

	void Editor::setPatchManager(std::unique_ptr<patchManager::PatchManager> _patchManager)
	{
		m_patchManager = std::move(_patchManager);
		if (m_patchManager && !m_patchManagerState.empty())
			m_patchManager->setPerInstanceConfig(m_patchManagerState);
	}

	void Editor::setPerInstanceConfig(const std::vector<uint8_t>& _data)
	{
		// damaged host state: keep what we had rather than let the error reach the host
		const auto previous = m_patchManagerState;
		try
		{
			// The first four bytes tell two layouts apart: the number 1 starts a bare patch
			// manager state, anything else is read as chunks.
			baseLib::BinaryStream s(_data);
			if (s.read<uint32_t>() == 1)
			{
				m_patchManagerState = _data;
				if (m_patchManager)
					m_patchManager->setPerInstanceConfig(m_patchManagerState);
				return;
			}
			// The test above consumed bytes that belong to the first chunk.
			s.setReadPos(0);
			baseLib::ChunkReader cr(s);
			// This only registers the chunk handlers, and a derived class may add its own by
			// overriding it; they have to be in place before read() runs.
			loadChunkData(cr);
			cr.read();
		}
		catch (const std::exception& _e)
		{
			LOG("Per-instance editor state of " << _data.size() << " bytes not loaded: " << _e.what());
			m_patchManagerState = previous;
		}
	}

	void Editor::loadChunkData(baseLib::ChunkReader& _cr)
	{
		_cr.add("pmDt", 2, [this](baseLib::BinaryStream& _s, uint32_t)
		{
			// Read into a local first, so that a read that throws leaves the member untouched.
			std::vector<uint8_t> state;
			_s.read(state);
			m_patchManagerState = std::move(state);
			if (m_patchManager)
				m_patchManager->setPerInstanceConfig(m_patchManagerState);
		});
	}

	void Editor::getPerInstanceConfig(std::vector<uint8_t>& _data)
	{
		baseLib::BinaryStream s;
		saveChunkData(s);
		_data.clear();
		s.toVector(_data);
	}

	void Editor::saveChunkData(baseLib::BinaryStream& _s)
	{
		// Without a patch manager the buffer loaded earlier is written back unchanged, so a save
		// does not lose the state.
		if (m_patchManager)
		{
			baseLib::BinaryStream state;
			// The 1 is put in front of what the patch manager returns; it is the number
			// setPerInstanceConfig tests for, and the patch manager gets it back as part of the
			// buffer.
			state.write<uint32_t>(1);
			std::vector<uint8_t> partState;
			m_patchManager->getPerInstanceConfig(partState);
			state.writeBytes(partState.data(), partState.size());
			m_patchManagerState.clear();
			state.toVector(m_patchManagerState);
		}
		// Name and version have to match those registered in loadChunkData.
		baseLib::ChunkWriter cw(_s, "pmDt", 2);
		_s.write(m_patchManagerState);
	}

	size_t Editor::addOpenMenuListener(OpenMenuListener _listener)
	{
		// One above the highest id in use: the first listener gets 0, the next 1.
		const size_t id = m_openMenuListeners.empty() ? 0 : m_openMenuListeners.rbegin()->first + 1;
		m_openMenuListeners.emplace(id, std::move(_listener));
		return id;
	}

	void Editor::openMenu(const juce::MouseEvent* _event)
	{
		for (const auto& [id, listener] : m_openMenuListeners)
			listener(this, _event);
	}

	bool Editor::keyPressed(const juce::KeyPress& _key)
	{
		if (!_key.getModifiers().isCtrlDown())
			return false;
		switch (_key.getKeyCode())
		{
		case 'C':
		case 'c':
			// Copy counts as handled even when there was nothing to copy, while paste passes the
			// key on when no patch came from the clipboard.
			copyCurrentPatchToClipboard();
			return true;
		case 'V':
		case 'v':
			return replaceCurrentPatchFromClipboard();
		default:
			return false;
		}
	}

	void Editor::copyCurrentPatchToClipboard() const
	{
		if (!m_patchManager)
			return;
		const auto text = m_patchManager->currentPatchToClipboardText(m_patchManager->getCurrentPart());
		if (!text.empty())
			UiServices::get().copyTextToClipboard(text);
	}

	bool Editor::replaceCurrentPatchFromClipboard() const
	{
		return m_patchManager && m_patchManager->activatePatchFromClipboard();
	}

	void Editor::setCurrentPart(const uint8_t _part)
	{
		genericUI::Editor::setCurrentPart(_part);
		if (!m_patchManager || _part >= 16)
			return;
		// The patch list follows the part only if that part has a selected patch and a search it
		// was selected from; a handle of -1 means there is none.
		const auto selection = m_patchManager->getSelection(_part);
		if (selection && !selection->patchKey.empty() && selection->searchHandle != -1)
			m_patchManager->selectPatchInUi(_part, selection->patchKey);
	}
}
