#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>

namespace jucePluginEditorLib::settings
{
	// The keys of the per-user settings file
	constexpr char g_skinDisplayName[] = "skinDisplayName";
	constexpr char g_skinFile[] = "skinFile";
	constexpr char g_skinFolder[] = "skinFolder";
	constexpr char g_scale[] = "scale";
	constexpr char g_latencyBlocks[] = "latencyBlocks";
	constexpr char g_loadPath[] = "load_path";
	constexpr char g_savePath[] = "save_path";
	constexpr char g_disclaimerSeen[] = "disclaimerSeen";
	constexpr char g_allowAdvancedOptions[] = "allow_advanced_options";
	constexpr char g_logoAnimation[] = "logoAnimation";
	constexpr char g_patchManagerLayout[] = "pm_layout";

	// $XDG_CONFIG_HOME (or ~/.config when unset or not absolute) with a trailing separator
	std::string getConfigFolder();

	// <config folder>/<folderName>/<applicationName><filenameSuffix>: the options' own Linux
	// location would be a folder directly in the home folder.
	juce::File getSettingsFile(const juce::PropertiesFile::Options& _options);

	// Writes pending changes at once, in juce::PropertiesFile's XML form, through a temporary file
	// that replaces the file. Unlike PropertiesFile::saveIfNeeded it does not flush the file to the
	// device: that costs milliseconds under disk load, and the window writes on every resize.
	bool saveNow(juce::PropertiesFile& _file);

	// The options of one product's settings file: "<vendor>_<product>" as folder and file name
	juce::PropertiesFile::Options createOptions(const std::string& _vendor, const std::string& _productName);
}
