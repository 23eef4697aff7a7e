/*
 * Checks the built-in resource table from both sides: its entries against the committed name list
 * and the files on disk, and its lookups by identifier against names that exist and names that do
 * not. An identifier here is a file name with its dots turned into underscores, and that rule ties
 * the name table to the lookups. The tests share no state, and the expected bytes are read from
 * disk again for each comparison.
 */
#include "resources/resources.h"
#include "resources/resourceHash.h"

#include "support/resourceFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace virus::resources
{
	namespace
	{
		// The parameter is a copy, so it can be edited in place; "snow.png" becomes "snow_png".
		std::string identifierOf(std::string _name)
		{
			for (auto& c : _name)
			{
				if (c == '.')
					c = '_';
			}
			return _name;
		}
	}

	TEST(ResourceTable, HoldsTheCommittedNamesInTableOrder)
	{
		const auto names = test::readCommittedNames();
		// The loop below indexes the list by table position, so a wrong length has to stop the
		// test here.
		ASSERT_EQ(names.size(), 144u);
		ASSERT_EQ(getResourceCount(), 144);
		for (int i = 0; i < getResourceCount(); ++i)
		{
			EXPECT_EQ(getFileNames()[i], names[static_cast<size_t>(i)]) << "entry " << i;
			EXPECT_EQ(getIdentifiers()[i], identifierOf(names[static_cast<size_t>(i)])) << "entry " << i;
		}
		EXPECT_STREQ(getFileNames()[0], "parameterDescriptions_TI.json");
		EXPECT_STREQ(getFileNames()[143], "background.png");
	}

	TEST(ResourceTable, EveryEntryHoldsTheBytesOfItsBuiltFile)
	{
		size_t total = 0;
		for (int i = 0; i < getResourceCount(); ++i)
		{
			const std::string name = getFileNames()[i];
			const auto file = test::readBuiltFile(name);
			ASSERT_FALSE(file.empty()) << name;

			// Starts at a value that can match no file, so a lookup that leaves the size alone
			// fails.
			int size = -1;
			const auto* data = getEmbeddedResource(getIdentifiers()[i], size);
			ASSERT_NE(data, nullptr) << name;
			ASSERT_EQ(static_cast<size_t>(size), file.size()) << name;
			// The comparison reads file.size() bytes on both sides, which is why the size check
			// above ends the test on a mismatch.
			EXPECT_EQ(std::memcmp(data, file.data(), file.size()), 0) << name;
			EXPECT_STREQ(getEmbeddedResourceFileName(getIdentifiers()[i]), name.c_str());
			total += file.size();
		}
		std::printf("built-in resources: %zu bytes in %d entries\n", total, getResourceCount());
	}

	TEST(ResourceTable, TheFontIsDebiansFileUnchanged)
	{
		// Needs the font installed on the machine; without it the vector is empty and the next
		// assertion ends the test.
		std::ifstream in("/usr/share/fonts/truetype/dseg/DSEG14Classic-Regular.ttf", std::ios::binary);
		const std::vector<char> debian{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
		ASSERT_FALSE(debian.empty());
		int size = 0;
		const auto* data = getEmbeddedResource("Digital_ttf", size);
		ASSERT_NE(data, nullptr);
		ASSERT_EQ(static_cast<size_t>(size), debian.size());
		EXPECT_EQ(std::memcmp(data, debian.data(), debian.size()), 0);
	}

	TEST(ResourceTable, LookupsThatFindNothing)
	{
		// "soPw_png" has the hash of "snow_png": the identifier itself must decide
		ASSERT_EQ(hashIdentifier("soPw_png"), hashIdentifier("snow_png"));
		// Pins the hash result itself, since the two names could go on colliding under a changed
		// function.
		ASSERT_EQ(hashIdentifier("snow_png"), 691558765u);

		// A colliding name, a file name with its dot, an empty string, a name outside the table, a
		// bare prefix and an extra character must all miss.
		for (const char* id : {"soPw_png", "VirusTI_Vosmir.json", "", "parameterDescriptions_C_json", "snow", "snow_png_"})
		{
			// A nonzero start shows that a failed lookup sets the size to 0.
			int size = 123;
			EXPECT_EQ(getEmbeddedResource(id, size), nullptr) << id;
			EXPECT_EQ(size, 0) << id;
		}
		int size = 123;
		EXPECT_EQ(getEmbeddedResource(nullptr, size), nullptr);
		EXPECT_EQ(size, 0);

		EXPECT_EQ(getEmbeddedResourceFileName("soPw_png"), nullptr);
		EXPECT_EQ(getEmbeddedResourceFileName("VirusTI_Vosmir.json"), nullptr);
		EXPECT_EQ(getEmbeddedResourceFileName(nullptr), nullptr);
		EXPECT_STREQ(getEmbeddedResourceFileName("VirusTI_Vosmir_json"), "VirusTI_Vosmir.json");
	}

	TEST(ResourceTable, KnownIdentifiersGiveTheirFiles)
	{
		for (const char* name : {"parameterDescriptions_TI.json", "snow.png", "Digital.ttf", "VirusTI_Vosmir.json", "background.png"})
		{
			int size = 0;
			const auto* data = getEmbeddedResource(identifierOf(name).c_str(), size);
			ASSERT_NE(data, nullptr) << name;
			EXPECT_EQ(static_cast<size_t>(size), test::readBuiltFile(name).size()) << name;
		}
	}
}
