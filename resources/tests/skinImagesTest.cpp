/*
 * Checks the skin's PNG files against the recipes that describe them. The first test draws each
 * image again in memory and compares the bytes with the built file, the second decodes the files
 * and compares size, alpha and memory use, and the third looks at the knob strips frame by frame.
 * Which images exist comes from the resource table, filtered by file ending.
 */
#include "resources/resources.h"

#include "imageRecipes.h"
#include "support/resourceFiles.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace virus::resources
{
	namespace
	{
		// The length test comes first because size() - 4 would wrap round for a shorter name; a
		// bare ".png" does not count.
		bool isImage(const std::string& _name)
		{
			return _name.size() > 4 && _name.compare(_name.size() - 4, 4, ".png") == 0;
		}

		// Bytes that cannot be decoded give an invalid image, so callers check isValid() before
		// using it.
		juce::Image decode(const std::vector<char>& _png)
		{
			return juce::ImageFileFormat::loadFrom(_png.data(), _png.size());
		}
	}

	// The build drew every image once; drawing them again here must give the same bytes
	TEST(SkinImages, TwoRunsOfTheGeneratorGiveTheSameFiles)
	{
		int images = 0;
		const auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < getResourceCount(); ++i)
		{
			const std::string name = getFileNames()[i];
			if (!isImage(name))
				continue;
			++images;
			const auto* recipe = imageGenerator::findRecipe(name);
			ASSERT_NE(recipe, nullptr) << name;
			const auto png = imageGenerator::renderPng(*recipe);
			const auto built = test::readBuiltFile(name);
			ASSERT_EQ(png.getSize(), built.size()) << name;
			EXPECT_EQ(std::memcmp(png.getData(), built.data(), built.size()), 0) << name;
		}
		const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		// Three of the 144 table entries are not images: two JSON files and the font.
		EXPECT_EQ(images, 141);
		std::printf("drew %d images in %.2f s\n", images, seconds);
	}

	TEST(SkinImages, SizesKindsAndDecodedMemory)
	{
		size_t decoded = 0;
		for (int i = 0; i < getResourceCount(); ++i)
		{
			const std::string name = getFileNames()[i];
			if (!isImage(name))
				continue;
			const auto* recipe = imageGenerator::findRecipe(name);
			ASSERT_NE(recipe, nullptr) << name;
			const auto image = decode(test::readBuiltFile(name));
			ASSERT_TRUE(image.isValid()) << name;
			EXPECT_EQ(image.getWidth(), recipe->width) << name;
			EXPECT_EQ(image.getHeight(), recipe->height) << name;
			// panels are opaque: no alpha channel, three bytes a pixel once decoded
			const bool panel = name.rfind("panel_", 0) == 0 || name.rfind("background", 0) == 0;
			if (panel)
			{
				EXPECT_FALSE(image.hasAlphaChannel()) << name;
			}
			const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
			// The line stride includes any padding at the end of a row, so this counts the memory
			// the pixels occupy, not just width times pixel size.
			decoded += static_cast<size_t>(bits.lineStride) * static_cast<size_t>(image.getHeight());
		}
		std::printf("decoded skin images: %.1f MB\n", static_cast<double>(decoded) / 1e6);
		EXPECT_LE(decoded, 48u * 1000u * 1000u);
	}

	TEST(SkinImages, KnobStripsHave128SquareFrames)
	{
		for (const char* name : {"knob_big.png", "knob_mid.png", "knob_small.png"})
		{
			const auto image = decode(test::readBuiltFile(name));
			ASSERT_TRUE(image.isValid()) << name;
			EXPECT_EQ(image.getHeight(), image.getWidth() * 128) << name;
			// the pointer moves: the first and the last frame differ
			const int s = image.getWidth();
			// The last frame starts at row 127 * s, so row y of the first frame is compared with
			// row 127 * s + y. More than s of the s * s pixels must differ.
			int differing = 0;
			for (int y = 0; y < s; ++y)
			{
				for (int x = 0; x < s; ++x)
					differing += image.getPixelAt(x, y) != image.getPixelAt(x, 127 * s + y) ? 1 : 0;
			}
			EXPECT_GT(differing, s) << name;
		}
	}
}
