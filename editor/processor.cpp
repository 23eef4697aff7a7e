/*
 * Carries the editor's per-instance bytes between the host's saved state and the editor state, and
 * owns the settings file. m_editorStateData is the copy that lasts without an editor: loading
 * fills it, createEditor passes it to a new PluginEditorState, and saving refreshes it from a
 * living one. The editor state is made for the first window and reused by later ones.
 */
#include "editor/processor.h"

#include "editor/editorWindow.h"
#include "editor/pluginEditorState.h"
#include "editor/settings.h"

#include "plugin/controller.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/os.h"

namespace jucePluginEditorLib
{
	Processor::Processor(const BusesProperties& _busesProperties, const juce::PropertiesFile::Options& _configOptions, const Properties& _properties)
		: pluginLib::Processor(_busesProperties, _properties)
		, m_configOptions(_configOptions)
		, m_config(std::make_unique<juce::PropertiesFile>(settings::getSettingsFile(_configOptions), _configOptions))
	{
	}

	Processor::~Processor()
	{
		m_alive.reset();
		m_editorStateData.clear();
		m_config.reset();	// writes pending changes
		m_editorState.reset();
	}

	std::string Processor::getModuleFolder() const
	{
		return synthLib::getModulePath(true);
	}

	void Processor::destroyEditorState()
	{
		m_editorState.reset();
	}

	juce::AudioProcessorEditor* Processor::createEditor()
	{
		if (!hasEditor())
			return nullptr;

		if (!m_editorState)
		{
			m_editorState.reset(createEditorState());
			if (!m_editorState)
				return nullptr;
			if (!m_editorStateData.empty())
				m_editorState->setPerInstanceConfig(m_editorStateData);
		}
		return new EditorWindow(*this, *m_editorState, getConfig());
	}

	bool Processor::setLatencyBlocks(const uint32_t _blocks)
	{
		// A value that the base class refuses is not stored; an accepted one is saved at once.
		if (!pluginLib::Processor::setLatencyBlocks(_blocks))
			return false;
		getConfig().setValue(settings::g_latencyBlocks, static_cast<int>(_blocks));
		getConfig().saveIfNeeded();
		return true;
	}

	void Processor::saveChunkData(baseLib::BinaryStream& _s)
	{
		pluginLib::Processor::saveChunkData(_s);

		// Without an editor state the loaded bytes are written back unchanged, so saving a project
		// whose editor was not opened keeps them.
		if (m_editorState)
		{
			m_editorStateData.clear();
			m_editorState->getPerInstanceConfig(m_editorStateData);
		}

		if (!m_editorStateData.empty())
		{
			// The writer's scope ends before the parameter links are saved, which keeps their data
			// out of this chunk.
			baseLib::ChunkWriter cw(_s, "EDST", 1);
			_s.write(m_editorStateData);
		}
		getController().getParameterLinks().saveChunkData(_s);
	}

	void Processor::loadChunkData(baseLib::ChunkReader& _cr)
	{
		pluginLib::Processor::loadChunkData(_cr);

		_cr.add("EDST", 1, [this](baseLib::BinaryStream& _s, uint32_t)
		{
			std::vector<uint8_t> data;
			_s.read(data);
			m_editorStateData = std::move(data);
		});

		getController().getParameterLinks().loadChunkData(_cr);
	}

	bool Processor::loadCustomData(const std::vector<uint8_t>& _sourceBuffer)
	{
		// A state the chunk reader does not take is the editor's own bytes from an older format
		if (!pluginLib::Processor::loadCustomData(_sourceBuffer) && !_sourceBuffer.empty())
			m_editorStateData = _sourceBuffer;

		// An existing editor state gets the bytes now; otherwise createEditor passes them on
		// later.
		if (m_editorState)
			m_editorState->setPerInstanceConfig(m_editorStateData);
		return true;
	}
}
