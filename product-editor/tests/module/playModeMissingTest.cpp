// Runs from a folder of its own: beside it a description file without "Play Mode", which the
// controller takes instead of the built-in one. The play-mode buttons then log and change nothing.
#include "product-editor/tests/support/skinFixture.h"

#include "plugin/tests/support/builtinDescriptions.h"

#include "base/os.h"
#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
	using namespace genericVirusUI;
	using namespace genericVirusUI::test;

	std::string descriptionsWithoutPlayMode()
	{
		std::string text;
		std::istringstream in(pluginLib::test::builtinDescriptionsText());
		std::string line;
		while (std::getline(in, line))
		{
			if (line.find("\"name\": \"Play Mode\"") == std::string::npos)
				text += line + "\n";
		}
		return text;
	}

	struct DescriptionFile
	{
		DescriptionFile() : path(synthLib::getModulePath(true) + "parameterDescriptions_TI.json") { std::ofstream(path) << descriptionsWithoutPlayMode(); }
		~DescriptionFile() { std::remove(path.c_str()); }
		const std::string path;
	};

	TEST(PlayModeMissing, SetPlayModeLogsAndDoesNothing)
	{
		DescriptionFile file;
		EditorFixture f;
		ASSERT_EQ(f.controller().getParameter("Play Mode", 0), nullptr);
		auto e = f.makeEditor(requiredObjects());
		f.sentSysex();
		const auto part = f.controller().getCurrentPart();

		baseLib::test::LogCapture log;
		e->setPlayMode(VirusEditor::PlayModeMulti);
		e->setPlayMode(VirusEditor::PlayModeSingle);
		EXPECT_TRUE(log.contains("No parameter \"Play Mode\""));
		EXPECT_TRUE(f.sentSysex().empty());	// no parameter change, no arrangement request
		EXPECT_EQ(f.controller().getCurrentPart(), part);
	}
}
