#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace jucePluginEditorLib::test
{
	// The whole virtual screen as ImageMagick grabs it, kept as <folder>/<name>.png and read back
	inline juce::Image screenshot(const std::string& _folder, const std::string& _name)
	{
		const auto dir = juce::File(juce::String::fromUTF8(_folder.c_str()));
		dir.createDirectory();
		const auto file = dir.getChildFile(juce::String(_name) + ".png");
		file.deleteFile();
		const auto cmd = "import -window root png:" + file.getFullPathName().toStdString();
		EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
		return juce::ImageFileFormat::loadFrom(file);
	}
}
