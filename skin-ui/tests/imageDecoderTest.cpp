#include "support/fixtures.h"

#include "skin-ui/fontDecoder.h"
#include "skin-ui/imageDecoder.h"

namespace genericUI::test
{
	class ImageDecoder : public GuiTest {};

	TEST_F(ImageDecoder, ValidPngsDecodeAsJuceDecodesThem)
	{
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
			const auto expected = juce::PNGImageFormat::loadFrom(png.getData(), png.getSize());
			const auto drawable = decodeImage(static_cast<const char*>(png.getData()), png.getSize());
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
		for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(30), bytes.size() / 2})
			EXPECT_EQ(decodeImage(bytes.data(), cut), nullptr) << cut;
	}

	TEST_F(ImageDecoder, FontsFreeTypeCannotUseGiveNothing)
	{
		const auto font = testFontBytes();
		ASSERT_FALSE(font.empty());
		EXPECT_NE(decodeFont(font.data(), font.size()), nullptr);
		EXPECT_EQ(decodeFont(font.data(), 12), nullptr);
		EXPECT_EQ(decodeFont("", 0), nullptr);
	}
}
