#pragma once

#include "plugin/processor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace jucePluginEditorLib
{
	class PluginEditorState;

	// The processor as the editor side needs it: the per-user settings file, the long-lived editor
	// state and the editor's per-instance bytes in the host state ("EDST").
	class Processor : public pluginLib::Processor
	{
	public:
		Processor(const BusesProperties& _busesProperties, const juce::PropertiesFile::Options& _configOptions, const Properties& _properties);
		~Processor() override;

		juce::AudioProcessorEditor* createEditor() override;
		bool hasEditor() const override { return true; }

		bool setLatencyBlocks(uint32_t _blocks) override;
		void saveChunkData(baseLib::BinaryStream& _s) override;
		bool loadCustomData(const std::vector<uint8_t>& _sourceBuffer) override;
		void loadChunkData(baseLib::ChunkReader& _cr) override;

		virtual PluginEditorState* createEditorState() = 0;

		// The folder of the plug-in module: skins beside it, skin folders relative to it, the
		// choosers' first folder. Tests redirect it.
		virtual std::string getModuleFolder() const;

		juce::PropertiesFile& getConfig() { return *m_config; }
		PluginEditorState* getEditorState() const { return m_editorState.get(); }
		const std::vector<uint8_t>& getSavedEditorState() const { return m_editorStateData; }
		// Expires when the processor is destroyed: asynchronous callbacks test it first
		std::weak_ptr<int> getLiveness() const { return m_alive; }

	protected:
		// The product's destructor deletes its editor state before its controller goes
		void destroyEditorState();

	private:
		std::unique_ptr<PluginEditorState> m_editorState;
		const juce::PropertiesFile::Options m_configOptions;
		std::unique_ptr<juce::PropertiesFile> m_config;
		std::vector<uint8_t> m_editorStateData;
		std::shared_ptr<int> m_alive = std::make_shared<int>(0);
	};
}
