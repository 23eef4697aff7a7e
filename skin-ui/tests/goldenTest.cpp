/*
 * Renders a fixture skin at 100 and 150 percent and compares the pixels with stored PNG files. The
 * artwork is drawn in code and handed to the skin as in-memory PNGs, then the controls are put
 * into fixed states before rendering. The render is written to the output folder before any
 * comparison, and a difference image follows once the sizes match. With QV_UPDATE_GOLDEN=1 the
 * stored image is rewritten and the comparison skipped.
 */
#include "support/fixtures.h"

#include <cstdlib>
#include <filesystem>

namespace genericUI::test
{
	namespace
	{
		namespace fs = std::filesystem;

		// Per channel, and the share of pixels allowed to differ more
		constexpr int g_channelTolerance = 8;
		// For a 300 by 200 render this lets 300 of the 60000 pixels exceed the channel tolerance.
		constexpr double g_outlierShare = 0.005;

		juce::Image makeBackground(const int _w, const int _h)
		{
			juce::Image image(juce::Image::ARGB, _w, _h, true);
			juce::Graphics g(image);
			g.setGradientFill(juce::ColourGradient(juce::Colour(0xff202838), 0, 0, juce::Colour(0xff506070), static_cast<float>(_w), static_cast<float>(_h), false));
			g.fillAll();
			g.setColour(juce::Colour(0xff8090a0));
			// One-pixel lines at x = 0, 25 and so on up to 275 for a width of 300; hard edges like
			// these make a shifted or differently scaled background visible in the comparison.
			for (int x = 0; x < _w; x += 25)
				g.drawVerticalLine(x, 0.0f, static_cast<float>(_h));
			g.setColour(juce::Colour(0xffc0a040));
			g.fillEllipse(200, 20, 60, 60);
			return image;
		}

		juce::Image makeRoundKnobStrip(const int _size, const int _frames)
		{
			juce::Image image(juce::Image::ARGB, _size, _size * _frames, true);
			juce::Graphics g(image);
			for (int i = 0; i < _frames; ++i)
			{
				// Frames are stacked downwards, and the inset of 2 keeps each disc clear of its
				// neighbours. With size 48, frame 1 spans y 48 to 96 and its disc 50 to 94.
				const auto area = juce::Rectangle<float>(0, static_cast<float>(i * _size), static_cast<float>(_size), static_cast<float>(_size)).reduced(2);
				g.setColour(juce::Colour(0xff303030));
				g.fillEllipse(area);
				g.setColour(frameColour(i));
				// The pointer sweeps from -2.4 to 2.4 radians, with 0 pointing up because x uses
				// the sine and y the negated cosine. With 10 frames, frame 3 is at -2.4 + 4.8 * 3
				// / 9 = -0.8. At least two frames are needed, as the divisor is _frames - 1.
				const float angle = -2.4f + 4.8f * static_cast<float>(i) / static_cast<float>(_frames - 1);
				const auto c = area.getCentre();
				g.drawLine(c.x, c.y, c.x + std::sin(angle) * area.getWidth() * 0.45f, c.y - std::cos(angle) * area.getHeight() * 0.45f, 3.0f);
			}
			return image;
		}

		std::string fixtureJson()
		{
			// Knob1 shows its 48-pixel tiles at their own size while Knob2 stretches the same
			// tiles to 64, so both unscaled and scaled drawing are covered. Btn and BtnOn share
			// their settings apart from position; the test switches the second one on.
			return R"({"name":"Golden","root":{"x":"0","y":"0","width":"300","height":"200","scale":"1"},
				"children":[
					{"name":"Bg","image":{"x":"0","y":"0","width":"300","height":"200","texture":"bg"}},
					{"name":"Knob1","rotary":{},"s":{"x":"10","y":"10","width":"48","height":"48","texture":"knob","tileSizeX":"48","tileSizeY":"48"}},
					{"name":"Knob2","rotary":{},"s":{"x":"70","y":"10","width":"64","height":"64","texture":"knob","tileSizeX":"48","tileSizeY":"48"}},
					{"name":"Btn","button":{},"s":{"x":"150","y":"10","width":"30","height":"20","texture":"btn","tileSizeX":"30","tileSizeY":"20","normalImage":"0","normalImageOn":"1","isToggle":"1"}},
					{"name":"BtnOn","button":{},"s":{"x":"150","y":"40","width":"30","height":"20","texture":"btn","tileSizeX":"30","tileSizeY":"20","normalImage":"0","normalImageOn":"1","isToggle":"1"}},
					{"name":"Fader","rotary":{},"s":{"x":"10","y":"90","width":"120","height":"20","texture":"thumb","style":"LinearHorizontal"}},
					{"name":"Display","label":{"x":"10","y":"120","width":"200","height":"30","text":"QV 123.4","fontFile":"font","textHeight":"24","color":"40FF60","backgroundColor":"101010FF","alignH":"L","alignV":"C"}},
					{"name":"Patch","textbutton":{"x":"10","y":"160","width":"120","height":"30","text":"PATCH 7","fontFile":"font","textHeight":"18","color":"FFD080","backgroundColor":"402030"}},
					{"name":"Box","combobox":{"x":"150","y":"160","width":"140","height":"30","fontFile":"font","textHeight":"16","color":"A0C0FF"}}
				]})";
		}

		struct Comparison
		{
			int outliers = 0;
			int maxDelta = 0;
			juce::Image diff;
		};

		// Both images must have the same size, because the loops take their bounds from the first;
		// the test asserts this before calling.
		Comparison compare(const juce::Image& _a, const juce::Image& _b)
		{
			Comparison c;
			c.diff = juce::Image(juce::Image::ARGB, _a.getWidth(), _a.getHeight(), true);
			for (int y = 0; y < _a.getHeight(); ++y)
			{
				for (int x = 0; x < _a.getWidth(); ++x)
				{
					const auto p = _a.getPixelAt(x, y);
					const auto q = _b.getPixelAt(x, y);
					// A pixel's difference is that of its worst channel, alpha included, so a
					// large error in one channel is not averaged away.
					const int d = std::max({std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha())});
					c.maxDelta = std::max(c.maxDelta, d);
					if (d > g_channelTolerance)
						++c.outliers;
					// Outliers are red and smaller differences grey, brightened 16 times to be
					// visible: a difference of 8 gives 8 / 255 * 16, about 0.5, a middle grey, and
					// equal pixels are black.
					c.diff.setPixelAt(x, y, d > g_channelTolerance ? juce::Colours::red : juce::Colour::greyLevel(static_cast<float>(d) / 255.0f * 16.0f));
				}
			}
			return c;
		}

		void writePng(const fs::path& _path, const juce::Image& _image)
		{
			fs::create_directories(_path.parent_path());
			juce::File file(_path.string());
			// JUCE's FileOutputStream appends to an existing file, so without the delete a new
			// image would land behind the old one.
			file.deleteFile();
			juce::FileOutputStream out(file);
			// A failed assertion leaves this function but not the test that called it.
			ASSERT_TRUE(out.openedOk()) << _path;
			juce::PNGImageFormat().writeImageToStream(_image, out);
		}

		// The parameter is the render scale in percent and also picks the stored file, so 150 is
		// compared with editor_150.png.
		class Golden : public GuiTest, public ::testing::WithParamInterface<int> {};
	}

	TEST_P(Golden, FixtureEditorMatchesItsImage)
	{
		const int percent = GetParam();
		Skin skin(fixtureJson());
		skin.iface.addFile("bg.png", toPng(makeBackground(300, 200)));
		skin.iface.addFile("knob.png", toPng(makeRoundKnobStrip(48, 10)));
		skin.iface.addFile("btn.png", toPng(makeButtonStrip(30, 20, 2, false)));
		skin.iface.addFile("thumb.png", toPng(makeFlatImage(12, 20, juce::Colour(0xffe0e0e0))));
		skin.iface.addFile("font.ttf", testFontBytes());
		ASSERT_EQ(skin.load(), "");

		// Positions are set as shares of each slider's maximum, so they do not assume its range: a
		// quarter for Knob1, the end for Knob2, 0.6 for Fader. Changes are made without
		// notification so that listeners do not react to them.
		skin.editor->findComponentT<juce::Slider>("Knob1")->setValue(0.25 * skin.editor->findComponentT<juce::Slider>("Knob1")->getMaximum(), juce::dontSendNotification);
		skin.editor->findComponentT<juce::Slider>("Knob2")->setValue(skin.editor->findComponentT<juce::Slider>("Knob2")->getMaximum(), juce::dontSendNotification);
		skin.editor->findComponentT<juce::Slider>("Fader")->setValue(skin.editor->findComponentT<juce::Slider>("Fader")->getMaximum() * 0.6, juce::dontSendNotification);
		skin.editor->findComponentT<juce::Button>("BtnOn")->setToggleState(true, juce::dontSendNotification);
		auto* box = skin.editor->findComponentT<juce::ComboBox>("Box");
		// Item ids start at 1 because JUCE uses 0 for "nothing selected".
		box->addItem("SAW 2", 1);
		box->setSelectedId(1, juce::dontSendNotification);

		const auto image = render(*skin.editor, static_cast<float>(percent) / 100.0f);
		const fs::path golden = fs::path(QV_SKIN_GOLDEN_DIR) / ("editor_" + std::to_string(percent) + ".png");
		const fs::path output = fs::path(QV_SKIN_TEST_OUTPUT_DIR) / "golden";
		// Written before the stored image is looked at, so the render can be inspected even when
		// that image is missing or has another size.
		writePng(output / golden.filename(), image);

		// Only the exact value "1" rewrites the stored image; the skip then keeps the run from
		// counting as a passed comparison.
		if (const char* update = std::getenv("QV_UPDATE_GOLDEN"); update && std::string(update) == "1")
		{
			writePng(golden, image);
			GTEST_SKIP() << "rewrote " << golden;
		}

		ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; QV_UPDATE_GOLDEN=1 writes it";
		const auto expected = juce::ImageFileFormat::loadFrom(juce::File(golden.string()));
		// An image that could not be read has width 0 and stops here as well.
		ASSERT_EQ(expected.getWidth(), image.getWidth());
		ASSERT_EQ(expected.getHeight(), image.getHeight());

		const auto c = compare(expected, image);
		writePng(output / ("diff_" + golden.filename().string()), c.diff);
		const double share = static_cast<double>(c.outliers) / (image.getWidth() * image.getHeight());
		EXPECT_LE(share, g_outlierShare) << c.outliers << " pixels differ by more than " << g_channelTolerance << "/255 (max " << c.maxDelta << "), see " << output;
	}

	INSTANTIATE_TEST_SUITE_P(Scales, Golden, ::testing::Values(100, 150), [](const auto& _info) { return "Percent" + std::to_string(_info.param); });
}
