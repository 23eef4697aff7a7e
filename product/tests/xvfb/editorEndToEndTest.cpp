// The product's editor end to end, under a virtual X server without a window manager: the host's
// editor command loads QuorvelFX.so (with the project's synthetic VI2 firmware in the firmware
// folder), opens the editor into a window of its own, and the shots it takes match the offscreen
// render of the built-in skin at 100 and 150 %; a click switches the page, a drag turns a knob,
// opening and closing again grows no threads, and nothing is left running after the unload.
#include "resources/resources.h"

#include "device/romFolders.h"
#include "editor/settings.h"
#include "product/tests/support/syntheticFirmwareInstall.h"
#include "plugin/tests/support/builtinDescriptions.h"
#include "skin-ui/editor.h"
#include "skin-ui/tests/support/fakeEditorInterface.h"
#include "skin-ui/tests/support/fixtures.h"
#include "base/os.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace
{
	using Clock = std::chrono::steady_clock;

	// The host program with a pipe to its stdin and one from its stdout
	class HostProcess
	{
	public:
		explicit HostProcess(const std::string& _plugin)
		{
			int in[2], out[2];
			EXPECT_EQ(pipe(in), 0);
			EXPECT_EQ(pipe(out), 0);
			posix_spawn_file_actions_t actions;
			posix_spawn_file_actions_init(&actions);
			posix_spawn_file_actions_adddup2(&actions, in[0], 0);
			posix_spawn_file_actions_adddup2(&actions, out[1], 1);
			posix_spawn_file_actions_addopen(&actions, 2, (std::string(QV_E2E_OUTPUT_DIR) + "/host.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			posix_spawn_file_actions_addclose(&actions, in[1]);
			posix_spawn_file_actions_addclose(&actions, out[0]);
			const char* argv[] = {QV_HOST_PROGRAM_PATH, "editor", "--plugin", _plugin.c_str(), nullptr};
			EXPECT_EQ(posix_spawn(&m_pid, QV_HOST_PROGRAM_PATH, &actions, nullptr, const_cast<char**>(argv), environ), 0);
			posix_spawn_file_actions_destroy(&actions);
			close(in[0]);
			close(out[1]);
			m_in = in[1];
			m_out = out[0];
		}

		~HostProcess()
		{
			finish();
			close(m_out);
		}

		// The host's exit status once it has ended (a signal that ended it counts as 128 + the
		// signal); a host that does not end by itself within the watchdog is stopped
		int finish()
		{
			if (m_in >= 0)
			{
				close(m_in);
				m_in = -1;
			}
			if (m_pid <= 0)
				return m_status;
			// a watchdog only: a sanitizer's build on a loaded machine takes its time to end
			const auto deadline = Clock::now() + std::chrono::seconds(120);
			int status = 0;
			while (waitpid(m_pid, &status, WNOHANG) == 0)
			{
				if (Clock::now() > deadline)
				{
					kill(m_pid, SIGKILL);
					waitpid(m_pid, &status, 0);
					break;
				}
				usleep(10000);
			}
			m_pid = -1;
			m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
			return m_status;
		}

		// the next line of the host, empty after the timeout; longer than the host's own paint
		// timeout, so a slow answer on a loaded machine still arrives
		std::string readLine(const std::chrono::seconds _timeout = std::chrono::seconds(120))
		{
			const auto deadline = Clock::now() + _timeout;
			for (;;)
			{
				if (const auto eol = m_buffer.find('\n'); eol != std::string::npos)
				{
					auto line = m_buffer.substr(0, eol);
					m_buffer.erase(0, eol + 1);
					if (line.rfind("ok", 0) == 0 || line.rfind("error", 0) == 0)
						return line;
					continue;	// the plug-in's own output
				}
				const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
				if (left <= 0)
					return {};
				pollfd p{m_out, POLLIN, 0};
				if (poll(&p, 1, static_cast<int>(left)) <= 0)
					return {};
				char buf[4096];
				const auto n = read(m_out, buf, sizeof(buf));
				if (n <= 0)
					return {};
				m_buffer.append(buf, static_cast<size_t>(n));
			}
		}

		std::string command(const std::string& _line)
		{
			const auto text = _line + "\n";
			EXPECT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
			return readLine();
		}

	private:
		pid_t m_pid = -1;
		int m_status = -1;
		int m_in = -1;
		int m_out = -1;
		std::string m_buffer;
	};

	juce::Image loadPng(const std::string& _file)
	{
		return juce::ImageFileFormat::loadFrom(juce::File(_file));
	}

	// pixels whose channels differ by more than 8, within the area
	double differingShare(const juce::Image& _a, const juce::Image& _b, const juce::Rectangle<int>& _area)
	{
		int differing = 0;
		int total = 0;
		for (int y = _area.getY(); y < _area.getBottom(); ++y)
		{
			for (int x = _area.getX(); x < _area.getRight(); ++x)
			{
				const auto a = _a.getPixelAt(x, y);
				const auto b = _b.getPixelAt(x, y);
				const bool differs = std::abs(a.getRed() - b.getRed()) > 8 || std::abs(a.getGreen() - b.getGreen()) > 8 || std::abs(a.getBlue() - b.getBlue()) > 8;
				differing += differs ? 1 : 0;
				++total;
			}
		}
		return total ? static_cast<double>(differing) / total : 1.0;
	}

	class EditorEndToEnd : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			// a home of its own, with the synthetic firmware where users put theirs
			char pattern[] = "/tmp/quorvelEditorE2E.XXXXXX";
			const std::string home = mkdtemp(pattern);
			setenv("HOME", home.c_str(), 1);
			setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
			virus::test::installSyntheticFirmware(virusLib::getRomFolder());
			juce::File(QV_E2E_OUTPUT_DIR).createDirectory();
			// the first start's disclaimer box would take the clicks
			{
				juce::PropertiesFile settings(jucePluginEditorLib::settings::getSettingsFile(jucePluginEditorLib::settings::createOptions("Corvenix", "Quorvel")), jucePluginEditorLib::settings::createOptions("Corvenix", "Quorvel"));
				settings.setValue(jucePluginEditorLib::settings::g_disclaimerSeen, true);
				EXPECT_TRUE(settings.save());
			}
			s_home = home;
		}

		static void TearDownTestSuite()
		{
			juce::File(juce::String::fromUTF8(s_home.c_str())).deleteRecursively();
		}

		static std::string s_home;

		// the built-in skin offscreen, on the page of that tab, at a scale
		static juce::Image offscreen(const char* _pageButton, const float _scale = 1.0f)
		{
			juce::ScopedJuceInitialiser_GUI gui;
			genericUI::test::FakeEditorInterface iface;
			for (int i = 0; i < virus::resources::getResourceCount(); ++i)
			{
				int size = 0;
				const auto* data = virus::resources::getEmbeddedResource(virus::resources::getIdentifiers()[i], size);
				iface.addFile(virus::resources::getFileNames()[i], std::string(data, static_cast<size_t>(size)));
			}
			const auto& descs = pluginLib::test::builtinDescriptions().getDescriptions();
			for (size_t i = 0; i < descs.size(); ++i)
				iface.addParameter(descs[i].name, static_cast<int>(i));
			genericUI::Editor editor(iface);
			editor.create("VirusTI_Vosmir.json");
			editor.findComponentT<juce::Button>(_pageButton)->onClick();
			return genericUI::test::render(editor, _scale);
		}

		static std::string shot(const char* _name) { return std::string(QV_E2E_OUTPUT_DIR) + "/" + _name; }
	};

	std::string EditorEndToEnd::s_home;

	// What the parameters show depends on the firmware's patch, and the product editor fills the
	// top bar and the part strip with the device's state (firmware, model, patch names, play mode):
	// the comparison with the offscreen render covers the tab row; masked areas are the LEDs and
	// the logo
	const juce::Rectangle<int> g_outsidePage[] = {{256, 76, 1024, 32}};
	const char* const g_masks = " 12 8 160 56 880 36 130 18";

	TEST_F(EditorEndToEnd, OpensPaintsSwitchesPagesTurnsKnobsAndClosesCleanly)
	{
		HostProcess host(QV_PLUGIN_PATH);
		ASSERT_EQ(host.readLine(), "ok ready");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("open"), "ok open 1280 800");	// the skin's size at 100 %
		ASSERT_EQ(host.command("wait-painted " + shot("opened.png") + g_masks).rfind("ok painted", 0), 0u);

		const auto opened = loadPng(shot("opened.png"));
		ASSERT_EQ(opened.getWidth(), 1280);
		ASSERT_EQ(opened.getHeight(), 800);
		const auto expectedMain = offscreen("TabMain");
		for (const auto& area : g_outsidePage)
			EXPECT_LE(differingShare(opened, expectedMain, area), 0.005) << area.toString();

		// a click on the OSC tab shows that page, as offscreen
		ASSERT_EQ(host.command("click 510 92"), "ok click");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("wait-painted " + shot("osc.png") + g_masks).rfind("ok painted", 0), 0u);
		const auto osc = loadPng(shot("osc.png"));
		const auto expectedOsc = offscreen("TabOsc");
		for (const auto& area : g_outsidePage)
			EXPECT_LE(differingShare(osc, expectedOsc, area), 0.005) << area.toString();
		EXPECT_GT(differingShare(osc, opened, {256, 112, 1024, 688}), 0.2);	// another page

		// a drag down on oscillator 1's semitone knob turns it: its pixels change
		const juce::Rectangle<int> knob(256 + 43, 112 + 138, 28, 28);
		ASSERT_EQ(host.command("drag 314 264 314 324"), "ok drag");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("wait-painted " + shot("dragged.png") + g_masks).rfind("ok painted", 0), 0u);
		EXPECT_GT(differingShare(loadPng(shot("dragged.png")), osc, knob), 0.02);

		ASSERT_EQ(host.command("close"), "ok close");
		const auto afterFirstClose = host.command("threads");
		ASSERT_EQ(afterFirstClose.rfind("ok threads ", 0), 0u);
		ASSERT_EQ(host.command("open"), "ok open 1280 800");
		ASSERT_EQ(host.command("wait-painted " + shot("reopened.png") + g_masks).rfind("ok painted", 0), 0u);
		ASSERT_EQ(host.command("close"), "ok close");
		// threads that are ended may be listed a little longer on a loaded machine: asked again
		// until the count is back to where it was, a leak shows as a count that stays higher
		const auto count = [](const std::string& _answer) { return std::stoi(_answer.substr(std::string("ok threads ").size())); };
		auto afterSecondClose = host.command("threads");
		ASSERT_EQ(afterSecondClose.rfind("ok threads ", 0), 0u);
		for (const auto end = Clock::now() + std::chrono::seconds(10); count(afterSecondClose) > count(afterFirstClose) && Clock::now() < end;)
		{
			usleep(50000);
			afterSecondClose = host.command("threads");
			ASSERT_EQ(afterSecondClose.rfind("ok threads ", 0), 0u);
		}
		EXPECT_LE(count(afterSecondClose), count(afterFirstClose)) << afterSecondClose << " after " << afterFirstClose;

		ASSERT_EQ(host.command("quit"), "ok quit");
		EXPECT_EQ(host.readLine(), "ok unloaded threads 1");
	}
}

namespace
{
	// With a GUI scale of 150 % in the settings the window is the skin's size times 1.5, and it
	// shows what the offscreen render at 150 % shows
	TEST_F(EditorEndToEnd, AScaledWindowIsTheSkinTimesTheScale)
	{
		{
			const auto options = jucePluginEditorLib::settings::createOptions("Corvenix", "Quorvel");
			juce::PropertiesFile settings(jucePluginEditorLib::settings::getSettingsFile(options), options);
			settings.setValue("scale", 150.0);
			ASSERT_TRUE(settings.save());
		}
		HostProcess host(QV_PLUGIN_PATH);
		ASSERT_EQ(host.readLine(), "ok ready");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("open"), "ok open 1920 1200");
		ASSERT_EQ(host.command("wait-painted " + shot("scaled.png") + " 18 12 240 84 1320 54 195 27").rfind("ok painted", 0), 0u);
		const auto scaled = loadPng(shot("scaled.png"));
		const auto expected = offscreen("TabMain", 1.5f);
		ASSERT_EQ(expected.getWidth(), 1920);
		const juce::Rectangle<int> outside[] = {{384, 114, 1536, 48}};
		for (const auto& area : outside)
			EXPECT_LE(differingShare(scaled, expected, area), 0.005) << area.toString();
		ASSERT_EQ(host.command("close"), "ok close");
		ASSERT_EQ(host.command("quit"), "ok quit");
		const auto options = jucePluginEditorLib::settings::createOptions("Corvenix", "Quorvel");
		juce::PropertiesFile settings(jucePluginEditorLib::settings::getSettingsFile(options), options);
		settings.setValue("scale", 100.0);
		settings.save();
	}
}

namespace
{
	// The product editor's own controls in the window: every tab shows a page of its own, a click
	// on the logo switches "logoAnimation" in the settings file, single mode dims the later parts
	TEST_F(EditorEndToEnd, EveryTabShowsItsPageAndTheLogoSwitchesItsAnimation)
	{
		// where the skin puts the tabs and the logo
		std::vector<juce::Point<int>> tabs;
		juce::Point<int> logo, single, multi;
		{
			juce::ScopedJuceInitialiser_GUI gui;
			genericUI::test::FakeEditorInterface iface;
			for (int i = 0; i < virus::resources::getResourceCount(); ++i)
			{
				int size = 0;
				const auto* data = virus::resources::getEmbeddedResource(virus::resources::getIdentifiers()[i], size);
				iface.addFile(virus::resources::getFileNames()[i], std::string(data, static_cast<size_t>(size)));
			}
			const auto& descs = pluginLib::test::builtinDescriptions().getDescriptions();
			for (size_t i = 0; i < descs.size(); ++i)
				iface.addParameter(descs[i].name, static_cast<int>(i));
			genericUI::Editor editor(iface);
			editor.create("VirusTI_Vosmir.json");
			for (const auto* name : {"TabMain", "TabBrowser", "TabOsc", "TabFilter", "TabLfo", "TabMatrix", "TabArp", "TabFx1", "TabFx2", "TabCommon"})
			{
				auto* b = editor.findComponent(name);
				tabs.push_back(editor.getLocalArea(b->getParentComponent(), b->getBounds()).getCentre());
			}
			for (auto [name, point] : {std::pair{"PlayModeSingle", &single}, std::pair{"PlayModeMulti", &multi}})
			{
				auto* b = editor.findComponent(name);
				*point = editor.getLocalArea(b->getParentComponent(), b->getBounds()).getCentre();
			}
			auto* l = editor.findComponent("logolight");
			logo = editor.getLocalArea(l->getParentComponent(), l->getBounds()).getCentre();
		}

		const auto options = jucePluginEditorLib::settings::createOptions("Corvenix", "Quorvel");
		const auto logoSetting = [&]
		{
			juce::PropertiesFile settings(jucePluginEditorLib::settings::getSettingsFile(options), options);
			return settings.getBoolValue("logoAnimation", true);
		};

		HostProcess host(QV_PLUGIN_PATH);
		ASSERT_EQ(host.readLine(), "ok ready");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("open"), "ok open 1280 800");
		std::vector<juce::Image> pages;
		for (size_t i = 0; i < tabs.size(); ++i)
		{
			ASSERT_EQ(host.command("click " + std::to_string(tabs[i].x) + " " + std::to_string(tabs[i].y)), "ok click");
			ASSERT_EQ(host.command("park"), "ok park");
			const auto file = shot(("page" + std::to_string(i) + ".png").c_str());
			ASSERT_EQ(host.command("wait-painted " + file + g_masks).rfind("ok painted", 0), 0u);
			pages.push_back(loadPng(file));
		}
		for (size_t i = 0; i < pages.size(); ++i)
		{
			for (size_t j = i + 1; j < pages.size(); ++j)
				EXPECT_GT(differingShare(pages[i], pages[j], {256, 112, 1024, 688}), 0.01) << i << " " << j;
		}

		// single mode (the firmware's start) dims parts 2 to 16 of the strip; multi mode shows them
		const juce::Rectangle<int> laterParts(0, 160, 256, 620);
		ASSERT_EQ(host.command("click " + std::to_string(multi.x) + " " + std::to_string(multi.y)), "ok click");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("wait-painted " + shot("multi.png") + g_masks).rfind("ok painted", 0), 0u);
		ASSERT_EQ(host.command("click " + std::to_string(single.x) + " " + std::to_string(single.y)), "ok click");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("wait-painted " + shot("single.png") + g_masks).rfind("ok painted", 0), 0u);
		const auto multiShot = loadPng(shot("multi.png"));
		const auto singleShot = loadPng(shot("single.png"));
		EXPECT_GT(differingShare(multiShot, singleShot, laterParts), 0.02);
		const auto brightness = [](const juce::Image& _img, const juce::Rectangle<int>& _area)
		{
			double sum = 0;
			for (int y = _area.getY(); y < _area.getBottom(); ++y)
				for (int x = _area.getX(); x < _area.getRight(); ++x)
					sum += _img.getPixelAt(x, y).getBrightness();
			return sum / _area.getWidth() / _area.getHeight();
		};
		EXPECT_LT(brightness(singleShot, laterParts), brightness(multiShot, laterParts));

		const bool before = logoSetting();
		ASSERT_EQ(host.command("click " + std::to_string(logo.x) + " " + std::to_string(logo.y)), "ok click");
		ASSERT_EQ(host.command("park"), "ok park");
		EXPECT_EQ(logoSetting(), !before);
		ASSERT_EQ(host.command("click " + std::to_string(logo.x) + " " + std::to_string(logo.y)), "ok click");
		ASSERT_EQ(host.command("park"), "ok park");
		EXPECT_EQ(logoSetting(), before);

		ASSERT_EQ(host.command("close"), "ok close");
		ASSERT_EQ(host.command("quit"), "ok quit");
	}
}

namespace
{
	// A drag on the knob of the synthetic program's page-A gain ("Filter1 Resonance", page A
	// parameter 42: pair 0's output is the input times value / 64) reaches the host as automation
	// and the output as that factor
	TEST_F(EditorEndToEnd, DraggingTheGainKnobAutomatesTheHostAndScalesTheOutput)
	{
		// the page that shows the knob, and where it is
		juce::Point<int> tab, knob;
		{
			juce::ScopedJuceInitialiser_GUI gui;
			genericUI::test::FakeEditorInterface iface;
			for (int i = 0; i < virus::resources::getResourceCount(); ++i)
			{
				int size = 0;
				const auto* data = virus::resources::getEmbeddedResource(virus::resources::getIdentifiers()[i], size);
				iface.addFile(virus::resources::getFileNames()[i], std::string(data, static_cast<size_t>(size)));
			}
			const auto& descs = pluginLib::test::builtinDescriptions().getDescriptions();
			for (size_t i = 0; i < descs.size(); ++i)
				iface.addParameter(descs[i].name, static_cast<int>(i));
			genericUI::Editor editor(iface);
			editor.create("VirusTI_Vosmir.json");
			auto* k = editor.findComponent("Filter1 Resonance");
			ASSERT_NE(k, nullptr);
			// visible up to the editor: offscreen, nothing is on a desktop to be showing
			const auto shown = [&]
			{
				for (const juce::Component* c = k; c && c != &editor; c = c->getParentComponent())
				{
					if (!c->isVisible())
						return false;
				}
				return true;
			};
			for (const auto* name : {"TabMain", "TabOsc", "TabFilter", "TabLfo", "TabMatrix", "TabArp", "TabFx1", "TabFx2", "TabCommon"})
			{
				auto* b = editor.findComponentT<juce::Button>(name);
				b->onClick();
				if (shown())
				{
					tab = editor.getLocalArea(b->getParentComponent(), b->getBounds()).getCentre();
					knob = editor.getLocalArea(k->getParentComponent(), k->getBounds()).getCentre();
					break;
				}
			}
			ASSERT_NE(knob, juce::Point<int>()) << "no page shows the knob";
		}

		HostProcess host(QV_PLUGIN_PATH);
		ASSERT_EQ(host.readLine(), "ok ready");
		const auto found = host.command("find-param Ch 1 Filter 1 Resonance");
		ASSERT_EQ(found.rfind("ok find-param ", 0), 0u) << found;
		const auto index = found.substr(14);
		const auto value = [&]
		{
			const auto answer = host.command("param " + index);
			EXPECT_EQ(answer.rfind("ok param ", 0), 0u) << answer;
			return static_cast<int>(std::lround(std::stof(answer.substr(9)) * 127.0f));
		};
		// pair 0's share of the first output: the difference that two input levels make
		const auto share = [&]
		{
			EXPECT_EQ(host.command("input 0.5"), "ok input");
			const auto high = host.command("level");
			EXPECT_EQ(host.command("input 0.25"), "ok input");
			const auto low = host.command("level");
			EXPECT_EQ(high.rfind("ok level ", 0), 0u) << high;
			EXPECT_EQ(low.rfind("ok level ", 0), 0u) << low;
			return std::stof(high.substr(9)) - std::stof(low.substr(9));
		};

		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("open"), "ok open 1280 800");
		ASSERT_EQ(host.command("wait-painted " + shot("gainPage.png") + g_masks).rfind("ok painted", 0), 0u);
		ASSERT_EQ(host.command("click " + std::to_string(tab.x) + " " + std::to_string(tab.y)), "ok click");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("wait-painted " + shot("gainPage.png") + g_masks).rfind("ok painted", 0), 0u);
		EXPECT_EQ(host.command("automation " + index), "ok automation 0 0.000000");

		const int before = value();
		const float shareBefore = share();
		// up raises it (a low start leaves room above)
		ASSERT_EQ(host.command("drag " + std::to_string(knob.x) + " " + std::to_string(knob.y) + " " + std::to_string(knob.x) + " " + std::to_string(knob.y - 40)), "ok drag");
		ASSERT_EQ(host.command("park"), "ok park");
		const int after = value();
		EXPECT_GE(after - before, 10) << "a drag of 40 pixels turns it well up";
		const auto automation = host.command("automation " + index);
		ASSERT_EQ(automation.rfind("ok automation ", 0), 0u) << automation;
		std::istringstream in(automation.substr(14));
		int count = 0;
		float last = -1.0f;
		in >> count >> last;
		EXPECT_GT(count, 0);
		EXPECT_NEAR(last * 127.0f, static_cast<float>(after), 0.5f);

		const float shareAfter = share();
		EXPECT_NEAR(shareAfter - shareBefore, 0.25f * static_cast<float>(after - before) / 64.0f, 0.003f) << before << " -> " << after;

		ASSERT_EQ(host.command("close"), "ok close");
		ASSERT_EQ(host.command("quit"), "ok quit");
	}
}

namespace
{
	const auto g_settingsOptions = [] { return jucePluginEditorLib::settings::createOptions("Corvenix", "Quorvel"); };

	void setSetting(const char* _key, const juce::var& _value)
	{
		const auto options = g_settingsOptions();
		juce::PropertiesFile settings(jucePluginEditorLib::settings::getSettingsFile(options), options);
		settings.setValue(_key, _value);
		ASSERT_TRUE(settings.save());
	}

	// The host's own output of its last run, for a failure's message
	std::string hostLog()
	{
		const auto file = std::string(QV_E2E_OUTPUT_DIR) + "/host.log";
		std::ifstream in(file);
		std::vector<std::string> lines;
		for (std::string line; std::getline(in, line);)
			lines.push_back(line);
		constexpr size_t Last = 40;
		std::string text = file + ", its last lines:\n";
		for (size_t i = lines.size() > Last ? lines.size() - Last : 0; i < lines.size(); ++i)
			text += lines[i] + "\n";
		return text;
	}

	// Polls the host's top-level window titles until one holds the text; false after the watchdog
	bool waitForTitle(HostProcess& _host, const std::string& _text, std::string& _titles)
	{
		for (const auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end;)
		{
			_titles = _host.command("titles");
			if (_titles.rfind("ok titles", 0) != 0)
				return false;
			if (_titles.find(_text) != std::string::npos)
				return true;
			usleep(100000);
		}
		return false;
	}

	// GUI Scale 150 % chosen from the main menu (the skin's menu button, then the keyboard): the
	// plug-in asks the host for the new size, the host's window follows, and what it shows is the
	// offscreen render at 150 %
	TEST_F(EditorEndToEnd, AGuiScaleFromTheMenuResizesTheHostsWindow)
	{
		setSetting("scale", 100.0);
		HostProcess host(QV_PLUGIN_PATH);
		ASSERT_EQ(host.readLine(), "ok ready");
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("open"), "ok open 1280 800");
		ASSERT_EQ(host.command("wait-painted " + shot("menuScale100.png") + g_masks).rfind("ok painted", 0), 0u);
		EXPECT_EQ(host.command("size"), "ok size 1280 800");

		// the skin's "Menu" button, then by keys "GUI Skin", "GUI Scale", into its submenu at
		// "50%" and down past 65, 75, 85, 100 and 125 to "150%"
		// keys reach a menu only once it is on the screen, which takes its time on a loaded machine
		const auto toplevels = [&] { return std::stoi(host.command("toplevels").substr(std::string("ok toplevels ").size())); };
		const auto waitForToplevels = [&](const int _count)
		{
			for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end; usleep(100000))
			{
				if (toplevels() >= _count)
					return true;
			}
			return false;
		};
		const int before = toplevels();
		ASSERT_EQ(host.command("click 844 20"), "ok click");
		// the pointer away from the menu, whose items it would otherwise open as it hovers
		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_TRUE(waitForToplevels(before + 1)) << "the main menu";
		ASSERT_EQ(host.command("key Down Down Right"), "ok key");
		ASSERT_TRUE(waitForToplevels(before + 2)) << "the GUI Scale submenu";
		ASSERT_EQ(host.command("key Down Down Down Down Down Down Return"), "ok key");
		std::string size;
		for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && size != "ok size 1920 1200"; usleep(100000))
			size = host.command("size");
		ASSERT_EQ(size, "ok size 1920 1200");

		ASSERT_EQ(host.command("park"), "ok park");
		ASSERT_EQ(host.command("wait-painted " + shot("menuScale150.png") + " 18 12 240 84 1320 54 195 27").rfind("ok painted", 0), 0u);
		const auto scaled = loadPng(shot("menuScale150.png"));
		ASSERT_EQ(scaled.getWidth(), 1920);
		ASSERT_EQ(scaled.getHeight(), 1200);
		const auto expected = offscreen("TabMain", 1.5f);
		// the tab row, and the whole editor's right and bottom edges: nothing cropped
		for (const auto& area : {juce::Rectangle<int>{384, 114, 1536, 48}})
			EXPECT_LE(differingShare(scaled, expected, area), 0.005) << area.toString();
		ASSERT_EQ(host.command("close"), "ok close");
		ASSERT_EQ(host.command("quit"), "ok quit");
		setSetting("scale", 100.0);
	}

	// Unloading while a box is open: the usage disclaimer, the "Skin load failed" box and the
	// "Device Initialization failed" box. Each goes with its owner: the host ends normally, leaves
	// nothing running, and the firmware box's OK action (creating the firmware folder and opening
	// it) does not run, as nobody clicked OK.
	TEST_F(EditorEndToEnd, UnloadingWithABoxOpenEndsCleanlyAndRunsNoBoxAction)
	{
		constexpr int Rounds = 10;
		const std::string home = getenv("HOME");
		const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";

		// a desktop opener of our own, which notes that it was started
		char pattern[] = "/tmp/quorvelBoxUnload.XXXXXX";
		const std::string scratch = mkdtemp(pattern);
		const auto bin = scratch + "/bin";
		synthLib::createDirectory(bin + "/");
		const auto opened = scratch + "/opener-started";
		{
			std::ofstream opener(bin + "/xdg-open");
			opener << "#!/bin/sh\necho \"$@\" >> '" << opened << "'\n";
		}
		ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
		setenv("PATH", (bin + ":" + path).c_str(), 1);

		struct Kind
		{
			const char* name;
			const char* title;
			bool firmware;
			bool disclaimerSeen;
			const char* skinFile;
		};
		const Kind kinds[] = {
			{"disclaimer", "Quorvel", true, false, ""},
			{"skinLoadFailed", "Skin load failed", true, true, "gone.json"},
			{"deviceInitializationFailed", "Device Initialization failed", false, true, ""},
		};

		for (int round = 0; round < Rounds; ++round)
		{
			for (const auto& kind : kinds)
			{
				SCOPED_TRACE(std::string(kind.name) + " round " + std::to_string(round));
				// without a firmware: a home of its own, where the firmware folder does not exist
				const auto runHome = kind.firmware ? home : scratch + "/home";
				setenv("HOME", runHome.c_str(), 1);
				setenv("XDG_CONFIG_HOME", (runHome + "/.config").c_str(), 1);
				setSetting(jucePluginEditorLib::settings::g_disclaimerSeen, kind.disclaimerSeen);
				setSetting(jucePluginEditorLib::settings::g_skinDisplayName, *kind.skinFile ? "Gone" : "");
				setSetting(jucePluginEditorLib::settings::g_skinFile, kind.skinFile);
				setSetting(jucePluginEditorLib::settings::g_skinFolder, *kind.skinFile ? "/nowhere/" : "");

				int status = -1;
				{
					HostProcess host(QV_PLUGIN_PATH);
					ASSERT_EQ(host.readLine(), "ok ready") << hostLog();
					ASSERT_EQ(host.command("open").rfind("ok open", 0), 0u) << hostLog();
					std::string titles;
					ASSERT_TRUE(waitForTitle(host, kind.title, titles)) << titles << "\n" << hostLog();
					ASSERT_EQ(host.command("quit"), "ok quit") << hostLog();
					EXPECT_EQ(host.readLine(), "ok unloaded threads 1") << hostLog();
					status = host.finish();
				}
				EXPECT_EQ(status, 0) << hostLog();
				if (!kind.firmware)
				{
					const auto romFolder = virusLib::getRomFolder();
					EXPECT_FALSE(juce::File(juce::String::fromUTF8(romFolder.c_str())).exists()) << romFolder;
				}
				if (HasFailure())
					break;
			}
			if (HasFailure())
				break;
		}
		// the opener is started detached: a start that came late would still have written
		usleep(500000);
		EXPECT_FALSE(juce::File(opened).exists()) << juce::File(opened).loadFileAsString();

		setenv("HOME", home.c_str(), 1);
		setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
		setenv("PATH", path.c_str(), 1);
		setSetting(jucePluginEditorLib::settings::g_disclaimerSeen, true);
		setSetting(jucePluginEditorLib::settings::g_skinFile, "");
		juce::File(juce::String::fromUTF8(scratch.c_str())).deleteRecursively();
	}
}
