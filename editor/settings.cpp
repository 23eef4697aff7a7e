/*
 * Decides where a product's settings live on disk and writes them there on demand. createOptions
 * derives the names from vendor and product, getSettingsFile turns them into a path under the
 * config folder, and saveNow writes out a PropertiesFile that the caller owns.
 */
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
		// A suffix without its dot gets one, so "settings" and ".settings" give the same file
		// name.
		if (_options.filenameSuffix.isNotEmpty() && !_options.filenameSuffix.startsWithChar('.'))
			name = _options.applicationName + "." + _options.filenameSuffix;
		return folder.getChildFile(name);
	}

	bool saveNow(juce::PropertiesFile& _file)
	{
		// Held until the flag is cleared at the end: a value set by another thread in between
		// would otherwise be marked as saved without being in the file.
		const juce::ScopedLock sl(_file.getLock());
		if (!_file.needsToBeSaved())
			return true;

		const auto target = _file.getFile();
		if (target == juce::File() || target.isDirectory() || !target.getParentDirectory().createDirectory())
			return false;

		juce::XmlElement doc("PROPERTIES");
		const auto& props = _file.getAllProperties();
		for (int i = 0; i < props.size(); ++i)
		{
			auto* e = doc.createNewChildElement("VALUE");
			e->setAttribute("name", props.getAllKeys()[i]);
			// as the file itself does: a value that is XML is kept as such
			if (auto child = juce::parseXML(props.getAllValues()[i]))
				e->addChildElement(child.release());
			else
				e->setAttribute("val", props.getAllValues()[i]);
		}

		juce::TemporaryFile temp(target);
		{
			// The inner scope closes the stream before the temporary file takes the target's
			// place.
			juce::FileOutputStream out(temp.getFile());
			if (!out.openedOk())
				return false;
			doc.writeTo(out, {});
			if (out.getStatus().failed())
				return false;
		}
		if (!temp.overwriteTargetFileWithTemporary())
			return false;
		// Cleared only after the swap, so a failed save stays pending and a later call tries
		// again.
		_file.setNeedsToBeSaved(false);
		return true;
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
