#include "plugin/testPlugin/testPluginProcessor.h"

#include "plugin/testPlugin/builtinResources.h"
#include "plugin/testPlugin/delayDevice.h"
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
}
