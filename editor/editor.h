#pragma once

#include "editor/patchManager.h"

#include "skin-ui/editor.h"
#include "skin-ui/editorInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace baseLib
{
	class BinaryStream;
	class ChunkReader;
}

namespace jucePluginEditorLib
{
	class Processor;

	// The base of the product's editor: joins the skin system to the plug-in (files, parameters),
	// owns the patch manager and the editor's per-instance state ("pmDt").
	class Editor : public genericUI::Editor, public genericUI::EditorInterface
	{
	public:
		using OpenMenuListener = std::function<void(Editor*, const juce::MouseEvent*)>;

		// Skin files above this size count as missing: reading them whole could exhaust memory
		static constexpr size_t MaxSkinFileSize = 64u * 1024u * 1024u;

		Editor(Processor& _processor, std::string _skinFolder);
		~Editor() override;

		bool keyPressed(const juce::KeyPress& _key) override;
		void setCurrentPart(uint8_t _part) override;
		void setPerInstanceConfig(const std::vector<uint8_t>& _data) override;
		void getPerInstanceConfig(std::vector<uint8_t>& _data) override;

		virtual void saveChunkData(baseLib::BinaryStream& _s);
		virtual void loadChunkData(baseLib::ChunkReader& _cr);
		virtual void openMenu(const juce::MouseEvent* _event);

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

		size_t addOpenMenuListener(OpenMenuListener _listener);

		Processor& getProcessor() const { return m_processor; }
		const std::string& getSkinFolder() const { return m_skinFolder; }
		const std::vector<uint8_t>& getPatchManagerState() const { return m_patchManagerState; }

		// The folder where the skin folder is resolved: the plug-in module's (tests redirect it)
		virtual std::string getModuleFolder() const;
		// The folder that skin files are read from, for a skin folder as the skin record holds it
		std::string resolveSkinFolder() const;

	private:
		std::map<size_t, OpenMenuListener> m_openMenuListeners;
		Processor& m_processor;
		const std::string m_skinFolder;
		std::map<std::string, std::vector<char>> m_fileCache;
		std::unique_ptr<patchManager::PatchManager> m_patchManager;
		std::vector<uint8_t> m_patchManagerState;
	};
}
