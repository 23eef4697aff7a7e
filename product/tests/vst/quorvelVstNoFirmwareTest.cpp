// QuorvelFX.so through our host with no firmware anywhere: a silent device, audio passed through,
// the reason in the log; and a description file beside (a copy of) the .so wins
#include "product/tests/vst/vstTestSupport.h"

#include "plugin/tests/support/builtinDescriptions.h"

#include "base/logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace
{
	using namespace virus::vstTest;

	// What the process writes to stderr while the object lives
	class StderrCapture
	{
	public:
		explicit StderrCapture(std::string _path) : m_path(std::move(_path))
		{
			// Text still buffered goes to the old target first, so the file holds only what is
			// written after the switch.
			std::fflush(stderr);
			// A second descriptor for the real stderr survives the dup2 below, which points number
			// 2 at the file; restore() needs it to switch back.
			m_saved = dup(2);
			const int fd = open(m_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
			dup2(fd, 2);
			close(fd);
		}
		~StderrCapture() { restore(); }
		std::string text()
		{
			// Ends the capture before reading: the flush in restore() puts the last buffered text
			// into the file, and later output goes to the real stderr again.
			restore();
			std::ifstream in(m_path);
			std::stringstream ss;
			ss << in.rdbuf();
			return ss.str();
		}
	private:
		void restore()
		{
			// -1 means already restored, so the destructor does nothing after text() has run.
			if (m_saved < 0)
				return;
			std::fflush(stderr);
			dup2(m_saved, 2);
			close(m_saved);
			m_saved = -1;
		}
		const std::string m_path;
		int m_saved = -1;
	};

	TEST(QuorvelVstNoFirmware, PassesAudioThroughAndLogsWhy)
	{
		const auto dir = scratchFolder("noFirmware");
		// the plug-in's log reaches stderr only when asked for
		setenv(g_logToStderrVariable, "1", 1);
		StderrCapture capture(dir + "/stderr.txt");
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		EXPECT_EQ(plugin->getEffectName(), "QuorvelFX");
		const auto out = run(*plugin, 4, 0.25f);
		// Unloaded while the capture still runs, so messages from the plug-in's teardown land in
		// the log too.
		plugin.reset();
		unsetenv(g_logToStderrVariable);
		const auto log = capture.text();
		EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float _v) { return _v == 0.25f; }));
		EXPECT_NE(log.find("Failed to create device: A Virus TI firmware (.bin) is required, but was not found."), std::string::npos) << log;
	}

	TEST(QuorvelVstNoFirmware, ADescriptionFileBesideTheObjectWins)
	{
		const auto dir = scratchFolder("besideTheObject");
		// A copy in a folder of its own keeps the changed description away from the built .so,
		// which is loaded again below.
		const auto copy = dir + "/QuorvelFX.so";
		std::filesystem::copy_file(QV_QUORVEL_PLUGIN_PATH, copy);
		auto text = pluginLib::test::builtinDescriptionsText();
		const std::string from = "\"displayName\": \"Tempo (Disabled in Plug-In)\"";
		const auto pos = text.find(from);
		// Stops here if the built-in text no longer has this name, since replace() throws on npos.
		ASSERT_NE(pos, std::string::npos);
		text.replace(pos, from.size(), "\"displayName\": \"Tempo Beside The Object\"");
		// The temporary stream closes at the end of this statement, so the file is complete before
		// the plug-in loads.
		std::ofstream(dir + "/parameterDescriptions_TI.json") << text;

		auto plugin = loadQuorvel(copy);
		ASSERT_TRUE(plugin);
		bool found = false;
		for (int i = 0; i < plugin->getNumParameters() && !found; ++i)
			found = plugin->getParameterName(i) == "Ch 1 Tempo Beside The Object";
		EXPECT_TRUE(found);

		// The counter-check: the .so at its usual place still shows the built-in name, even with
		// the copy loaded.
		auto builtin = loadQuorvel();
		ASSERT_TRUE(builtin);
		bool original = false;
		for (int i = 0; i < builtin->getNumParameters() && !original; ++i)
			original = builtin->getParameterName(i) == "Ch 1 Tempo (Disabled in Plug-In)";
		EXPECT_TRUE(original);
	}
}
