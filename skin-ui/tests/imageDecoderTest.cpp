/*
 * Pins down what the skin's image and font decoders accept. PNGs must decode to the same pixels as
 * JUCE's own reader gives, while cut-off PNGs, other image formats and unusable fonts must return
 * null. Most inputs are made in memory by the test, with a few damaged files spelled out as bytes.
 */
#include "support/fixtures.h"

#include "skin-ui/fontDecoder.h"
#include "skin-ui/imageDecoder.h"

namespace genericUI::test
{
	class ImageDecoder : public GuiTest {};

	TEST_F(ImageDecoder, ValidPngsDecodeAsJuceDecodesThem)
	{
		// The gradient runs from alpha 0x20 to 0xf0, so many levels of translucency are compared;
		// the RGB image below covers a source without alpha.
		juce::Image source(juce::Image::ARGB, 37, 23, true);
		{
			juce::Graphics g(source);
			g.setGradientFill(juce::ColourGradient(juce::Colour(0x20ff0000), 0, 0, juce::Colour(0xf00040ff), 37, 23, false));
			g.fillAll();
			g.setColour(juce::Colours::white.withAlpha(0.5f));
			g.fillEllipse(5, 5, 20, 10);
		}
		juce::Image rgb(juce::Image::RGB, 9, 7, true);
		juce::Graphics(rgb).fillAll(juce::Colour(0xff123456));

		for (const auto& image : {source, rgb, makeKnobStrip(4, 4, 10)})
		{
			const auto png = toPng(image);
			// The expected pixels come from reading the same PNG back, not from the source image,
			// so rounding of translucent colours while writing cannot cause a mismatch.
			const auto expected = juce::PNGImageFormat::loadFrom(png.getData(), png.getSize());
			const auto drawable = decodeImage(static_cast<const char*>(png.getData()), png.getSize());
			// The cast gives null both for a failed decode and for another kind of drawable, so
			// one assertion covers both.
			auto* decoded = dynamic_cast<juce::DrawableImage*>(drawable.get());
			ASSERT_NE(decoded, nullptr);
			const auto actual = decoded->getImage();
			ASSERT_EQ(actual.getWidth(), expected.getWidth());
			ASSERT_EQ(actual.getHeight(), expected.getHeight());
			for (int y = 0; y < actual.getHeight(); ++y)
				for (int x = 0; x < actual.getWidth(); ++x)
					ASSERT_EQ(actual.getPixelAt(x, y).getARGB(), expected.getPixelAt(x, y).getARGB()) << x << "," << y;
		}
	}

	TEST_F(ImageDecoder, DamagedDataGivesNothing)
	{
		const auto png = toPng(makeKnobStrip(4, 4, 10));
		const std::string bytes(static_cast<const char*>(png.getData()), png.getSize());
		// The cuts leave nothing, part of the 8-byte PNG signature, the signature alone, an
		// unfinished header chunk (it ends at byte 33) and half the file.
		for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(30), bytes.size() / 2})
			EXPECT_EQ(decodeImage(bytes.data(), cut), nullptr) << cut;
	}

	TEST_F(ImageDecoder, OtherFormatsGiveNothing)
	{
		// damaged inputs that crash or over-read JUCE's JPEG, SVG and GIF readers
		const std::vector<std::string> damaged{
			{"\xff\xd8\xff\x03\x18\x00\xff\xda\x4d\xa4\x67\x00\x00\x03\x11\x00\x4d\xa4\x4d\x0a\x16\x54\xff\xd9", 24},
			"<svg><path d=\"h\"></",
			{"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 43},
			{"\xff\xfe<\0s\0v\0g\0>\0", 12},
		};
		// Entries with zero bytes carry explicit lengths, since a plain literal would end at the
		// first zero. The sizes differ, so the one printed identifies the input.
		for (const auto& bytes : damaged)
			EXPECT_EQ(decodeImage(bytes.data(), bytes.size()), nullptr) << bytes.size();

		// whole images of the other formats too: the skin's images are PNG
		for (auto* format : std::initializer_list<juce::ImageFileFormat*>{new juce::JPEGImageFormat(), new juce::GIFImageFormat()})
		{
			// Owns the format from here on, so the continue below does not leak it.
			const std::unique_ptr<juce::ImageFileFormat> owner(format);
			juce::MemoryOutputStream out;
			if (!format->writeImageToStream(makeKnobStrip(4, 4, 10), out))
				continue;	// JUCE writes no GIF
			// Makes sure the null result below is not merely the answer to empty input.
			EXPECT_GT(out.getDataSize(), 0u);
			EXPECT_EQ(decodeImage(static_cast<const char*>(out.getData()), out.getDataSize()), nullptr) << format->getFormatName();
		}
	}

	TEST_F(ImageDecoder, FontsFreeTypeCannotUseGiveNothing)
	{
		const auto font = testFontBytes();
		ASSERT_FALSE(font.empty());
		EXPECT_NE(decodeFont(font.data(), font.size()), nullptr);
		// Twelve bytes are just the length of a TrueType file's header, with no tables behind it.
		EXPECT_EQ(decodeFont(font.data(), 12), nullptr);
		EXPECT_EQ(decodeFont("", 0), nullptr);
	}
}
