// Runs from a folder of its own: the description file it writes beside the program is the one the
// controller takes, and no other test program sees it.
#include "product/tests/support/productTestSupport.h"

#include "plugin/tests/support/builtinDescriptions.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/logging.h"
#include "base/os.h"
#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace
{
	using namespace virus;
	using namespace virus::test;
	using Source = synthLib::MidiEventSource;

	// The built-in file without the "Play Mode" entry, and with "Clock Tempo" renamed so that it
	// is plain which file was read
	std::string descriptionsWithoutPlayMode()
	{
		std::string text;
		std::istringstream in(pluginLib::test::builtinDescriptionsText());
		std::string line;
		while (std::getline(in, line))
		{
			if (line.find("\"name\": \"Play Mode\"") != std::string::npos)
				continue;
			const std::string tempoName = "Tempo (Disabled in Plug-In)";
			if (const auto pos = line.find(tempoName); pos != std::string::npos)
				line.replace(pos, tempoName.size(), "Tempo From The File Beside");
			text += line + "\n";
		}
		return text;
	}

	class DescriptionsBesideModule : public ::testing::Test
	{
	protected:
		DescriptionsBesideModule() : m_path(synthLib::getModulePath(true) + "parameterDescriptions_TI.json")
		{
			std::ofstream(m_path) << descriptionsWithoutPlayMode();
		}
		~DescriptionsBesideModule() override { std::remove(m_path.c_str()); }

		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		const std::string m_path;
	};

	TEST_F(DescriptionsBesideModule, TheFileWinsAndAMissingPlayModeMeansSingleMode)
	{
		baseLib::test::LogCapture log;
		auto p = makeRecordingProcessor();
		auto& c = p->controller();
		ASSERT_EQ(c.getParameter("Play Mode", 0), nullptr);
		auto* tempo = c.getParameter("Clock Tempo", 0);
		ASSERT_NE(tempo, nullptr);
		EXPECT_TRUE(tempo->getName(100).contains("Tempo From The File Beside"));
		EXPECT_TRUE(notifications.get().empty());

		EXPECT_FALSE(c.isMultiMode());
		// edit buffers of single mode are applied, those of multi mode stored only
		EXPECT_TRUE(c.parseSysexMessage(singleDump(c, 0, 0x40, "SingleMode"), Source::Device));
		EXPECT_TRUE(c.parseSysexMessage(singleDump(c, 0, 0, "MultiPart0"), Source::Device));
		EXPECT_EQ(c.getCurrentPartPresetName(0), "SingleMode");
		EXPECT_TRUE(c.activatePatch(singleDump(c, 1, 1, "Patch     ")));

		ASSERT_TRUE(flushLogHandOff());
		const auto lines = log.lines();
		EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& _l) { return _l.find("no \"Play Mode\" parameter") != std::string::npos; }), 1);
		EXPECT_TRUE(log.contains("Using parameter descriptions from " + m_path));
	}
}
