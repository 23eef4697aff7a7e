#include "plugin/tests/support/testProcessor.h"
#include "plugin/tools.h"

#include "base/logging.h"
#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	juce::TopLevelWindow* findWindow(const juce::String& _title)
	{
		for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
		{
			auto* w = juce::TopLevelWindow::getTopLevelWindow(i);
			if (w->getName() == _title)
				return w;
		}
		return nullptr;
	}

	// JUCE leaves X errors to the host inside a plug-in; this test is the host. Without a window
	// manager some atoms do not exist, and Xlib's default handler would end the process.
	void ignoreXErrors()
	{
		using Handler = int (*)(void*, void*);
		using SetHandler = Handler (*)(Handler);
		if (auto* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
		{
			if (auto* set = reinterpret_cast<SetHandler>(dlsym(lib, "XSetErrorHandler")))
				set([](void*, void*) { return 0; });
		}
	}

	// A missing firmware: the plug-in runs with the dummy device, logs, and about two seconds
	// later shows the box, unless it runs headless. The xvfb run of this program has a display.
	TEST(DeviceErrorBox, MissingFirmware)
	{
		// the firmware folder is made in a documents folder of our own
		const auto home = std::filesystem::temp_directory_path() / ("qvBoxTest_" + std::to_string(getpid()));
		std::filesystem::create_directories(home);
		setenv("HOME", home.c_str(), 1);
		setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

		juce::ScopedJuceInitialiser_GUI gui;
		Tools::installMessageBoxNotifier();
		std::vector<std::string> revealed;
		const auto previousReveal = Tools::setRevealFolderFunc([&](const std::string& _f) { revealed.push_back(_f); });

		const bool headless = Tools::isHeadless();
		if (!headless)
			ignoreXErrors();
		if (std::getenv("QV_EXPECT_DISPLAY"))
		{
			ASSERT_FALSE(headless) << "this run was meant to have a display";
		}

		baseLib::test::LogCapture log;
		const auto start = std::chrono::steady_clock::now();
		auto processor = std::make_unique<TestProcessor>([]() -> synthLib::Device* { throw synthLib::DeviceException(synthLib::DeviceError::FirmwareMissing); });
		const auto folder = processor->getFirmwareFolder();
		ASSERT_TRUE(flushLogHandOff());
		EXPECT_TRUE(log.contains("Failed to create device: The firmware file for this device is missing."));

		const juce::String title("Device Initialization failed");
		if (headless)
		{
			pumpMessages(std::chrono::milliseconds(2500));
			EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), 0);
		}
		else
		{
			pumpMessages(std::chrono::milliseconds(1500));
			EXPECT_EQ(findWindow(title), nullptr) << "shown too early";
			// the box is delayed by about 2 s; how much later it shows depends on the machine's load
			ASSERT_TRUE(pumpMessagesUntil([&] { return findWindow(title) != nullptr; }, std::chrono::seconds(30)));
			const auto shownAfter = std::chrono::steady_clock::now() - start;
			EXPECT_GE(shownAfter, std::chrono::milliseconds(1900));

			auto* box = dynamic_cast<juce::AlertWindow*>(findWindow(title));
			ASSERT_NE(box, nullptr);
			// the box's text is logged as it is shown
			ASSERT_TRUE(flushLogHandOff());
			EXPECT_TRUE(log.contains("The firmware file needs to be copied to\n" + folder + "\n\nThe target folder will be opened once you click OK."));

			// OK creates the firmware folder and shows it
			juce::Button* ok = nullptr;
			for (auto* c : box->getChildren())
			{
				if (auto* b = dynamic_cast<juce::Button*>(c); b && b->getButtonText() == "OK")
					ok = b;
			}
			ASSERT_NE(ok, nullptr);
			ok->triggerClick();
			ASSERT_TRUE(pumpMessagesUntil([&] { return !revealed.empty(); }));
			EXPECT_EQ(revealed.front(), folder);
			EXPECT_TRUE(std::filesystem::is_directory(folder));
		}

		processor.reset();
		Tools::setRevealFolderFunc(previousReveal);
		synthLib::setNotifyHook({});
		std::filesystem::remove_all(home);
	}

	// Unloaded with the box open: JUCE's wrapper ends any modal state (with 0) as it deletes its
	// editor, then the processor goes. The box goes with it, and its OK action (the folder and the
	// opener) does not run, as nobody clicked OK.
	TEST(DeviceErrorBox, UnloadWithTheBoxOpenRunsNoAction)
	{
		const auto home = std::filesystem::temp_directory_path() / ("qvBoxUnloadTest_" + std::to_string(getpid()));
		std::filesystem::create_directories(home);
		setenv("HOME", home.c_str(), 1);
		setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

		juce::ScopedJuceInitialiser_GUI gui;
		if (Tools::isHeadless())
		{
			std::filesystem::remove_all(home);
			GTEST_SKIP() << "no display: no box is shown";
		}
		ignoreXErrors();
		Tools::installMessageBoxNotifier();
		std::vector<std::string> revealed;
		const auto previousReveal = Tools::setRevealFolderFunc([&](const std::string& _f) { revealed.push_back(_f); });

		auto processor = std::make_unique<TestProcessor>([]() -> synthLib::Device* { throw synthLib::DeviceException(synthLib::DeviceError::FirmwareMissing); });
		const auto folder = processor->getFirmwareFolder();
		const juce::String title("Device Initialization failed");
		ASSERT_TRUE(pumpMessagesUntil([&] { return findWindow(title) != nullptr; }, std::chrono::seconds(30)));

		findWindow(title)->exitModalState(0);
		processor.reset();
		EXPECT_EQ(findWindow(title), nullptr) << "the box goes with its processor";
		pumpMessages(std::chrono::milliseconds(500));
		EXPECT_TRUE(revealed.empty());
		EXPECT_FALSE(std::filesystem::exists(folder));

		Tools::setRevealFolderFunc(previousReveal);
		synthLib::setNotifyHook({});
		std::filesystem::remove_all(home);
	}
}
