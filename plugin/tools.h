#pragma once

#include <functional>
#include <string>

namespace pluginLib::Tools
{
	// No display, or the plug-in runs inside JUCE's VST3 or LV2 helper programs.
	bool isHeadless();
	// The headless rule on its own: the executable's path and whether a display exists
	bool isHeadless(bool _hasDisplay, const std::string& _executablePath);

	// <documents>/<vendor>/<product>/ with a trailing separator
	std::string getPublicDataFolder(const std::string& _vendor, const std::string& _productName);

	// Shows a folder in the system's file browser; tests replace it. Returns the previous one.
	using RevealFolderFunc = std::function<void(const std::string& _folder)>;
	RevealFolderFunc setRevealFolderFunc(RevealFolderFunc _func);
	void revealFolder(const std::string& _folder);

	// Shows notifications as JUCE's asynchronous warning box, or only logs when headless.
	void installMessageBoxNotifier();
}
