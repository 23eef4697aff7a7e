/*
 * Sets up the test processor with a factory for the delay device, fixed properties and the
 * built-in resources, and extends the saved state with the parameter links.
 */
#include "plugin/testPlugin/testPluginProcessor.h"

#include "plugin/controller.h"
#include "plugin/testPlugin/builtinResources.h"
#include "plugin/testPlugin/delayDevice.h"

namespace pluginLib::testPlugin
{
	namespace
	{
		Processor::Properties properties()
		{
			Processor::Properties p;
			p.name = g_pluginName;
			p.vendor = g_vendor;
			// An effect rather than an instrument; the MIDI flags keep their defaults, so it still
			// accepts and produces MIDI.
			p.isSynth = false;
			p.binaryData = builtinResources();
			return p;
		}
	}

	TestPluginProcessor::TestPluginProcessor()
		: TestProcessor([] { return new DelayDevice(); }, properties(), g_descriptionsFile)
	{
	}

	TestPluginProcessor::~TestPluginProcessor() = default;

	void TestPluginProcessor::saveChunkData(baseLib::BinaryStream& _s)
	{
		TestProcessor::saveChunkData(_s);
		getController().getParameterLinks().saveChunkData(_s);
	}

	void TestPluginProcessor::loadChunkData(baseLib::ChunkReader& _cr)
	{
		TestProcessor::loadChunkData(_cr);
		getController().getParameterLinks().loadChunkData(_cr);
	}
}
