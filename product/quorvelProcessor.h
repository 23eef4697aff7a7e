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

	// the editor state, made when the host first opens the editor
	jucePluginEditorLib::PluginEditorState* createEditorState() override;

	static Properties createProperties();
	static BusesProperties createBuses();
	static juce::PropertiesFile::Options createConfigOptions();

protected:
	// For tests: everything but the firmware search, with the given list
	struct NoSearch {};
	QuorvelProcessor(NoSearch);
};
