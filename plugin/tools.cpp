/*
 * Answers whether a window can be shown, builds the user data path, and carries folder and
 * notification requests to the desktop. The reveal function is one global that setRevealFolderFunc
 * exchanges under a mutex and revealFolder calls. A notification handled off the message thread is
 * posted to it, and the headless check runs inside the posted work, just before the box would
 * open.
 */
#include "plugin/tools.h"

#include "plugin/messageBoxes.h"

#include "base/os.h"
#include "base/reveal.h"
#include "synth/notifier.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <mutex>

namespace pluginLib::Tools
{
	namespace
	{
		std::mutex g_revealMutex;
		RevealFolderFunc g_revealFolder = [](const std::string& _folder)
		{
			// never through JUCE's revealToUser: it hands the quoted path to /bin/sh
			if (!isHeadless())
				baseLib::revealInFileBrowser(_folder);
		};

		std::string getExecutablePath()
		{
			std::error_code err;
			return std::filesystem::read_symlink("/proc/self/exe", err).string();
		}

		bool hasDisplay()
		{
			return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
		}
	}

	bool isHeadless(const bool _hasDisplay, const std::string& _executablePath)
	{
		if (!_hasDisplay)
			return true;
		return _executablePath.find("juce_vst3_helper") != std::string::npos || _executablePath.find("juce_lv2_helper") != std::string::npos;
	}

	bool isHeadless()
	{
		return isHeadless(hasDisplay(), getExecutablePath());
	}

	std::string getPublicDataFolder(const std::string& _vendor, const std::string& _productName)
	{
		return synthLib::validatePath(synthLib::validatePath(synthLib::getDocumentsFolder()) + _vendor + "/" + _productName + "/");
	}

	RevealFolderFunc setRevealFolderFunc(RevealFolderFunc _func)
	{
		const std::lock_guard lock(g_revealMutex);
		// After the swap _func holds the previous function, so a test can hand it back later to
		// restore it.
		std::swap(g_revealFolder, _func);
		return _func;
	}

	void revealFolder(const std::string& _folder)
	{
		// Copied under the lock and called after its release: std::mutex is not recursive, so a
		// function that calls setRevealFolderFunc itself would otherwise deadlock.
		RevealFolderFunc func;
		{
			const std::lock_guard lock(g_revealMutex);
			func = g_revealFolder;
		}
		if (func)
			func(_folder);
	}

	void installMessageBoxNotifier()
	{
		synthLib::setNotifyHook([](const synthLib::Notification& _n)
		{
			// Holds the notification by value, since callAsync may run this after the hook has
			// returned and _n is gone.
			auto show = [_n]
			{
				if (isHeadless())
					return;
				messageBoxes::Options options;
				options.icon = _n.level == synthLib::NotifyLevel::Info ? messageBoxes::Icon::Info : messageBoxes::Icon::Warning;
				options.title = _n.title;
				options.text = _n.text;
				options.owner = _n.owner;
				messageBoxes::show(options, [onClosed = _n.onClosed](const int _button)
				{
					if (_button == 0 && onClosed)
						onClosed();
				});
			};
			if (juce::MessageManager::existsAndIsCurrentThread())
				show();
			else
				juce::MessageManager::callAsync(show);
		});
	}
}
