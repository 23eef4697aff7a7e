#pragma once

#include "product/virusProcessor.h"

// The product, QuorvelFX: an effect with a stereo input and output that plays the VI2 and Ruro
// firmware of a TI firmware file.
class QuorvelProcessor : public virus::VirusProcessor
{
public:
	static constexpr char PluginName[] = "QuorvelFX";
	static constexpr char Vendor[] = "Veltrane";

	QuorvelProcessor();
	~QuorvelProcessor() override;

	jucePluginEditorLib::PluginEditorState* createEditorState() override;

	// the product's editor state follows; until then hosts get none
	bool hasEditor() const override { return false; }
	juce::AudioProcessorEditor* createEditor() override { return nullptr; }

	static Properties createProperties();
	static BusesProperties createBuses();
	static juce::PropertiesFile::Options createConfigOptions();

protected:
	// For tests: everything but the firmware search, with the given list
	struct NoSearch {};
	QuorvelProcessor(NoSearch);
};
