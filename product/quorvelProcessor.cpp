/*
 * Builds the plug-in's processor from static descriptions of its buses, settings file and
 * properties, then gives it the firmware images that the ROM loader finds. The public constructor
 * delegates to the NoSearch one, so the base class is complete before the search runs.
 */
#include "product/quorvelProcessor.h"

#include "product/quorvelEditorState.h"
#include "product/resources.h"

#include "editor/settings.h"

#include "device/romLoader.h"

QuorvelProcessor::QuorvelProcessor() : QuorvelProcessor(NoSearch{})
{
	std::vector<virusLib::RomLoader::RefusedFile> refused;
	auto roms = virusLib::RomLoader::findROMs({}, virusLib::DeviceModel::VI2, refused);
	auto ruro = virusLib::RomLoader::findROMs({}, virusLib::DeviceModel::Ruro, refused);
	// VI2 images stay ahead of Ruro ones in the joined list.
	roms.insert(roms.end(), std::make_move_iterator(ruro.begin()), std::make_move_iterator(ruro.end()));
	// Has to come before postConstruct, which is handed the list by move and may leave it empty.
	setRefusedFiles(refused, roms);
	postConstruct(std::move(roms));
}

QuorvelProcessor::QuorvelProcessor(NoSearch)
	: VirusProcessor(createBuses(), createConfigOptions(), createProperties())
{
}

QuorvelProcessor::~QuorvelProcessor()
{
	// Runs while this object is still a whole QuorvelProcessor, because the state was built with
	// references to it and its controller.
	destroyEditorState();
}

jucePluginEditorLib::PluginEditorState* QuorvelProcessor::createEditorState()
{
	return new QuorvelEditorState(*this, getController());
}

pluginLib::Processor::Properties QuorvelProcessor::createProperties()
{
	Properties p;
	p.name = PluginName;
	p.vendor = Vendor;
	p.isSynth = false;
	p.acceptsMidi = true;
	p.producesMidi = true;
	p.isMidiEffect = false;
	p.lv2Uri = "urn:veltrane:quorvelfx";
	p.binaryData = virus::getBuiltinResources();
	return p;
}

juce::AudioProcessor::BusesProperties QuorvelProcessor::createBuses()
{
	return BusesProperties()
		.withInput("Input", juce::AudioChannelSet::stereo(), true)
		.withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

juce::PropertiesFile::Options QuorvelProcessor::createConfigOptions()
{
	auto options = jucePluginEditorLib::settings::createOptions("Corvenix", "Quorvel");
	options.osxLibrarySubFolder = "Application Support/Corvenix_Quorvel";
	return options;
}
