#include "plugin/testPlugin/testPluginProcessor.h"

#include "plugin/testPlugin/builtinResources.h"
#include "plugin/testPlugin/delayDevice.h"
#include "plugin/controller.h"
#include "plugin/tests/support/testProcessor.h"

namespace pluginLib::testPlugin
{
	namespace
	{
		Processor::Properties properties()
		{
			Processor::Properties p;
			p.name = g_pluginName;
			p.vendor = g_vendor;
			p.isSynth = false;
			p.binaryData = builtinResources();
			return p;
		}
	}

	TestPluginProcessor::TestPluginProcessor()
		: Processor(BusesProperties()
			.withInput("Input", juce::AudioChannelSet::stereo(), true)
			.withOutput("Output", juce::AudioChannelSet::stereo(), true), properties())
	{
		getController();
	}

	TestPluginProcessor::~TestPluginProcessor() = default;

	synthLib::Device* TestPluginProcessor::createDevice()
	{
		return new DelayDevice();
	}

	Controller* TestPluginProcessor::createController()
	{
		return new test::TestController(*this, g_descriptionsFile);
	}

	void TestPluginProcessor::saveChunkData(baseLib::BinaryStream& _s)
	{
		Processor::saveChunkData(_s);
		getController().getParameterLinks().saveChunkData(_s);
	}

	void TestPluginProcessor::loadChunkData(baseLib::ChunkReader& _cr)
	{
		Processor::loadChunkData(_cr);
		getController().getParameterLinks().loadChunkData(_cr);
	}
}
