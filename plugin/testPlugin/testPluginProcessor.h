#pragma once

#include "plugin/processor.h"

namespace pluginLib::testPlugin
{
	constexpr char g_pluginName[] = "QuorvelTestPlugin";
	constexpr char g_vendor[] = "QuorvelTestVendor";
	constexpr char g_descriptionsFile[] = "parameterDescriptions_TI.json";

	// The framework's processor over a delaying pass-through device and the test controller: a
	// plug-in that loads in a host and exercises state, parameters and latency without firmware.
	class TestPluginProcessor : public Processor
	{
	public:
		TestPluginProcessor();
		~TestPluginProcessor() override;

		synthLib::Device* createDevice() override;
		Controller* createController() override;
		bool hasEditor() const override { return false; }
		juce::AudioProcessorEditor* createEditor() override { return nullptr; }
	};
}
