#include "editor/settings.h"

#include "base/os.h"

#include <cstdlib>

namespace jucePluginEditorLib::settings
{
	std::string getConfigFolder()
	{
		const char* xdg = std::getenv("XDG_CONFIG_HOME");
		if (xdg && xdg[0] == '/')
			return synthLib::validatePath(xdg);
		return synthLib::validatePath(synthLib::getHomeFolder()) + ".config/";
	}

	juce::File getSettingsFile(const juce::PropertiesFile::Options& _options)
	{
		const auto folder = juce::File(juce::String::fromUTF8(getConfigFolder().c_str())).getChildFile(_options.folderName);
		auto name = _options.applicationName + _options.filenameSuffix;
		if (_options.filenameSuffix.isNotEmpty() && !_options.filenameSuffix.startsWithChar('.'))
			name = _options.applicationName + "." + _options.filenameSuffix;
		return folder.getChildFile(name);
	}

	juce::PropertiesFile::Options createOptions(const std::string& _vendor, const std::string& _productName)
	{
		juce::PropertiesFile::Options options;
		const auto name = juce::String::fromUTF8((_vendor + "_" + _productName).c_str());
		options.applicationName = name;
		options.folderName = name;
		options.filenameSuffix = ".settings";
		options.commonToAllUsers = false;
		options.ignoreCaseOfKeyNames = false;
		options.doNotSave = false;
		options.millisecondsBeforeSaving = 3000;
		options.storageFormat = juce::PropertiesFile::storeAsXML;
		options.processLock = nullptr;
		return options;
	}
}
