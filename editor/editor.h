#pragma once

#include "editor/patchManager.h"

#include "skin-ui/editor.h"
#include "skin-ui/editorInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace baseLib
{
	class BinaryStream;
	class ChunkReader;
}

namespace pluginLib
{
	class Parameter;
	class ParameterBinding;
}

namespace jucePluginEditorLib
{
	class Processor;

	// Preset file types; the values are stored nowhere but keep their order
	enum class FileType
	{
		Syx = 0,
		Mid = 1,
	};

	// The base of the product's editor: joins the skin system to the plug-in (files, parameters),
	// owns the patch manager and the editor's per-instance state ("pmDt"), the preset files, the
	// drag-out of patches and the parameter context menu.
	class Editor : public genericUI::Editor, public genericUI::EditorInterface
	{
	public:
		using OpenMenuListener = std::function<void(Editor*, const juce::MouseEvent*)>;
		using FileCallback = std::function<void(const juce::File&)>;

		// Skin files above this size count as missing: reading them whole could exhaust memory
		static constexpr size_t MaxSkinFileSize = 64u * 1024u * 1024u;

		Editor(Processor& _processor, pluginLib::ParameterBinding& _binding, std::string _skinFolder);
		~Editor() override;

		bool keyPressed(const juce::KeyPress& _key) override;
		void setCurrentPart(uint8_t _part) override;
		void setPerInstanceConfig(const std::vector<uint8_t>& _data) override;
		void getPerInstanceConfig(std::vector<uint8_t>& _data) override;

		virtual void saveChunkData(baseLib::BinaryStream& _s);
		virtual void loadChunkData(baseLib::ChunkReader& _cr);
		virtual void openMenu(const juce::MouseEvent* _event);
		virtual bool openContextMenuForParameter(const juce::MouseEvent* _event);

		// genericUI::EditorInterface
		const char* getResourceByFilename(const std::string& _name, uint32_t& _dataSize) override;
		int getParameterIndexByName(const std::string& _name) override;
		juce::Value* getParameterValue(uint32_t _index, uint8_t _part) override;
		bool bindParameter(juce::ComboBox& _target, int _parameterIndex) override;
		bool bindParameter(juce::Button& _target, int _parameterIndex) override;
		bool bindParameter(juce::Slider& _target, int _parameterIndex) override;

		void setPatchManager(std::unique_ptr<patchManager::PatchManager> _patchManager);
		patchManager::PatchManager* getPatchManager() const { return m_patchManager.get(); }

		void copyCurrentPatchToClipboard() const;
		bool replaceCurrentPatchFromClipboard() const;

		// the parameter context menu's operations
		bool copyRegionToClipboard(const std::string& _regionId) const;
		bool copyParametersToClipboard(const std::vector<std::string>& _params, const std::string& _regionId) const;
		bool setParameters(const std::map<std::string, int>& _values) const;

		// preset files
		void loadPreset(const FileCallback& _callback);
		// The callback gets the chosen file once an existing file may be overwritten. Given the type
		// the caller writes, the file's final name (createValidFilename) is settled first and it is
		// that file which is asked about and handed on.
		void savePreset(const FileCallback& _callback, std::optional<FileType> _type = std::nullopt);
		static bool writePresetFile(FileType _type, const std::string& _path, const std::vector<std::vector<uint8_t>>& _messages);
		static std::string createValidFilename(FileType& _type, const juce::String& _name);

		bool shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& _details, juce::StringArray& _files, bool& _canMoveFiles) override;
		// The private folder that files dragged out of this editor are written into, made on first use
		const std::string& getDragFolder();

		void showDisclaimer() const;

		size_t addOpenMenuListener(OpenMenuListener _listener);

		Processor& getProcessor() const { return m_processor; }
		pluginLib::ParameterBinding& getParameterBinding() const { return m_binding; }
		const std::string& getSkinFolder() const { return m_skinFolder; }
		const std::vector<uint8_t>& getPatchManagerState() const { return m_patchManagerState; }
		const juce::FileChooser* getFileChooser() const { return m_fileChooser.get(); }

		// The processor's module folder
		std::string getModuleFolder() const;
		// The folder that skin files are read from, for a skin folder as the skin record holds it
		std::string resolveSkinFolder() const;

		// The text a parameter shows for a value; the number itself when it has no texts
		static std::string getValueText(const pluginLib::Parameter& _param, int _value);

	private:
		void launchChooser(bool _save, const std::string& _title, const std::string& _patterns, std::function<void(const juce::File&)> _onChosen);
		void removeDragFiles();

		std::map<size_t, OpenMenuListener> m_openMenuListeners;
		Processor& m_processor;
		pluginLib::ParameterBinding& m_binding;
		const std::string m_skinFolder;
		std::map<std::string, std::vector<char>> m_fileCache;
		std::unique_ptr<juce::FileChooser> m_fileChooser;
		std::unique_ptr<patchManager::PatchManager> m_patchManager;
		std::vector<uint8_t> m_patchManagerState;
		std::string m_dragFolder;	// created with mode 0700, removed with the editor
		std::vector<juce::File> m_dragFiles;
	};
}
