/*
 * Tests how skin documents turn into look-and-feel objects and pixels: knob frames, button tiles,
 * slider thumbs, colour and alignment texts, default style values, wheel steps and extreme
 * numbers. Most tests build a small JSON document, load it through the fixture together with
 * generated textures, then either render the editor and probe single pixels or read the style
 * object off the control. The generated strips give each frame a flat colour of its own, so one
 * probed pixel tells which frame was drawn. A black image lies under the controls, so black means
 * that nothing was painted there.
 */
#include "support/fixtures.h"

#include "skin-ui/buttonStyle.h"
#include "skin-ui/rotaryStyle.h"
#include "skin-ui/slider.h"
#include "skin-ui/uiObject.h"

namespace genericUI::test
{
	namespace
	{
		class Styles : public GuiTest
		{
		protected:
			// The returned Skin owns the editor, so callers keep it alive for as long as they use
			// components or styles found in it.
			std::unique_ptr<Skin> load(const std::string& _children)
			{
				// The background object ends with a comma, so _children must hold at least one
				// object or the JSON array is malformed.
				auto skin = std::make_unique<Skin>(rootWith(str(R"({"image":{"width":"400","height":"300","texture":"bg"}},)", _children)));
				skin->iface.addFile("bg.png", toPng(makeFlatImage(400, 300, juce::Colours::black)));
				skin->iface.addFile("knob.png", toPng(makeKnobStrip(20, 20, 10)));
				// Width and height differ so that a test can tell which of the two a thumb radius
				// came from.
				skin->iface.addFile("thumb.png", toPng(makeFlatImage(10, 6, juce::Colours::white)));
				skin->iface.addFile("stacked.png", toPng(makeButtonStrip(30, 20, 3, false)));
				skin->iface.addFile("sided.png", toPng(makeButtonStrip(30, 20, 3, true)));

				// The odd height of 139 makes half the height a rounded number, which the tile
				// layout boundary test depends on.
				juce::Image odd(juce::Image::ARGB, 213, 139, true);
				skin->iface.addFile("odd.png", toPng(odd));

				// A failed load is reported here but does not stop the test; the skin is returned
				// all the same.
				EXPECT_EQ(skin->load(), "");
				return skin;
			}

			static juce::Colour probe(const juce::Image& _image, const int _x, const int _y)
			{
				return _image.getPixelAt(_x, _y);
			}
		};

		// _size sets the control's size only. The tile stays 20 x 20, so any other _size makes the
		// style scale the frame.
		std::string knobAt(const std::string& _name, const int _x, const int _size)
		{
			return str(R"({"name":")", _name, R"(","rotary":{},"s":{"x":")", std::to_string(_x), R"(","y":"0","width":")", std::to_string(_size), R"(","height":")", std::to_string(_size),
			           R"(","texture":"knob","tileSizeX":"20","tileSizeY":"20"}})");
		}
	}

	TEST_F(Styles, KnobShowsTheFrameOfItsPosition)
	{
		// A covers x 0 to 20 at the tile's own size. B covers x 40 to 80 at twice that size, which
		// leaves a gap of bare background between them.
		auto skin = load(str(knobAt("A", 0, 20), ",", knobAt("B", 40, 40)));
		auto* a = skin->editor->findComponentT<juce::Slider>("A");
		auto* b = skin->editor->findComponentT<juce::Slider>("B");
		a->setRange(0.0, 1.0);
		b->setRange(0.0, 1.0);

		// position -> frame: 4.5 goes to the even neighbour
		for (const auto& [pos, frame] : std::vector<std::pair<double, int>>{{0.0, 0}, {1.0, 9}, {0.5, 4}, {0.5 / 9.0 * 3.0, 2}, {7.5 / 9.0, 8}})
		{
			// Ten frames span nine steps, so the frame is the position times 9, rounded half to
			// even: 0.5 gives 4.5 and frame 4, 1.5 gives frame 2, 7.5 gives frame 8.
			a->setValue(pos, juce::dontSendNotification);
			b->setValue(pos, juce::dontSendNotification);
			for (const float scale : {1.0f, 2.0f})
			{
				const auto image = render(*skin->editor, scale);
				// Probe points are written in unscaled editor coordinates and converted to pixels
				// of the rendered image.
				const auto s = [&](const int _v) { return juce::roundToInt(static_cast<float>(_v) * scale); };
				EXPECT_EQ(frameIndexOf(probe(image, s(10), s(10))), frame) << pos << " x" << scale;
				// Points near the edges catch a frame that is shifted or cut off: a wrong offset
				// would show a neighbouring frame or the background there, while the centre could
				// still look right.
				EXPECT_EQ(frameIndexOf(probe(image, s(1), s(18))), frame) << "tile corner " << pos << " x" << scale;
				EXPECT_EQ(frameIndexOf(probe(image, s(78), s(38))), frame) << "scaled knob " << pos << " x" << scale;
				EXPECT_EQ(probe(image, s(25), s(10)), juce::Colours::black) << "outside the knob";
			}
		}
		a->setEnabled(false);
		// The value changes after disabling, so frame 9 proves that the disabled knob was painted
		// afresh with its new position.
		a->setValue(1.0, juce::dontSendNotification);
		EXPECT_EQ(frameIndexOf(probe(render(*skin->editor), 10, 10)), 9) << "a disabled knob still draws";

		EXPECT_EQ(RotaryStyle::frameIndex(10, 0.5f), 4);
		// With no frames there is no valid index, so the result is -1 even at the end position.
		EXPECT_EQ(RotaryStyle::frameIndex(0, 1.0f), -1);
	}

	TEST_F(Styles, KnobWithoutTileSizeDrawsNothing)
	{
		// A tile width of 0 allows no frame to be cut out. Loading must still succeed, and the
		// background must show through where the knob lies.
		auto skin = load(R"({"name":"K","rotary":{},"s":{"width":"20","height":"20","texture":"knob","tileSizeX":"0","tileSizeY":"20"}})");
		const auto image = render(*skin->editor);
		EXPECT_EQ(probe(image, 10, 10), juce::Colours::black);
	}

	TEST_F(Styles, ButtonTilesStackedOrSideBySide)
	{
		// _extra goes in after the tile size and must start with a comma. A key repeated there has
		// to override the earlier one, which the NoTile button uses to set its tile width to 0.
		const auto button = [](const std::string& _name, const std::string& _texture, const std::string& _x, const std::string& _w, const std::string& _extra) {
			return str(R"({"name":")", _name, R"(","button":{},"s":{"x":")", _x, R"(","y":"0","width":")", _w, R"(","height":"20","texture":")", _texture, R"(","tileSizeX":"30","tileSizeY":"20")", _extra, "}}");
		};
		// The four buttons sit side by side without overlapping: x 0 to 30, 40 to 70, 80 to 140
		// and 150 to 180. Wide is twice as wide as its tile, so it also covers stretching.
		auto skin = load(str(
			button("Stacked", "stacked", "0", "30", R"(,"normalImage":"1","overImage":"2","downImage":"2","normalImageOn":"0")"), ",",
			button("Sided", "sided", "40", "30", R"(,"normalImage":"2","downImage":"0","overImageOn":"0")"), ",",
			button("Wide", "stacked", "80", "60", R"(,"normalImage":"2")"), ",",
			button("NoTile", "stacked", "150", "30", R"(,"tileSizeX":"0","normalImage":"1")")));

		for (const float scale : {1.0f, 2.0f})
		{
			const auto image = render(*skin->editor, scale);
			const auto at = [&](const int _x, const int _y) { return frameIndexOf(probe(image, juce::roundToInt(_x * scale), juce::roundToInt(_y * scale))); };
			EXPECT_EQ(at(15, 10), 1) << "stacked tile 1, x" << scale;
			EXPECT_EQ(at(55, 10), 2) << "side-by-side tile 2, x" << scale;
			EXPECT_EQ(at(85, 10), 2) << "tile 2 stretched to twice its width, x" << scale;
			EXPECT_EQ(at(135, 10), 2) << "right half of the stretched tile, x" << scale;
			EXPECT_EQ(probe(image, juce::roundToInt(160 * scale), 10), juce::Colours::black) << "no tile size, no image";
		}

		// The slots, as far as these checks show, run normal, over, down, one that Stacked leaves
		// unset, normal-on, over-on.
		const auto& stacked = dynamic_cast<ButtonStyle&>(skin->editor->findComponent("Stacked")->getLookAndFeel());
		const auto& images = stacked.getImages();
		EXPECT_EQ(images[4], skin->editor->getImageDrawable("stacked")) << "tile 0 unscaled is the texture itself";
		EXPECT_EQ(images[1], images[2]) << "one index, one copy";
		EXPECT_EQ(images[3], nullptr);
		// Four slots are filled from three different tiles, but tile 0 reuses the texture's own
		// drawable, so only tiles 1 and 2 need a copy.
		EXPECT_EQ(stacked.getTileCopyCount(), 2u);
		// A tile is brought into view by moving the whole texture: tile 1 of a stack with 20 pixel
		// tiles moves up by 1 * 20.
		EXPECT_EQ(images[0]->getTransform(), juce::AffineTransform::translation(0, -20));

		const auto& sided = dynamic_cast<ButtonStyle&>(skin->editor->findComponent("Sided")->getLookAndFeel());
		// Side by side the offset runs along x instead: tile 2 of width 30 moves left by 60.
		EXPECT_EQ(sided.getImages()[0]->getTransform(), juce::AffineTransform::translation(-60, 0));
		// The down image and the over-on image both name tile 0, so the two slots must hold the
		// same drawable.
		EXPECT_EQ(sided.getImages()[2], sided.getImages()[5]);

		const auto& wide = dynamic_cast<ButtonStyle&>(skin->editor->findComponent("Wide")->getLookAndFeel());
		// The shift comes first, in texture pixels, and the scale second: 60 / 30 gives 2 across,
		// 20 / 20 gives 1 down. In the reverse order the shift would have to be scaled as well.
		EXPECT_EQ(wide.getImages()[0]->getTransform(), juce::AffineTransform::translation(0, -40).scaled(2.0f, 1.0f));

		const auto& noTile = dynamic_cast<ButtonStyle&>(skin->editor->findComponent("NoTile")->getLookAndFeel());
		for (auto* i : noTile.getImages())
			EXPECT_EQ(i, nullptr);
	}

	TEST_F(Styles, TileLayoutBoundaryOfHalfTheTextureHeight)
	{
		// 139 / 2 is 69: tiles 69 high are stacked, 70 high lie side by side
		for (const auto& [tileY, transform] : std::vector<std::pair<int, juce::AffineTransform>>{{69, juce::AffineTransform::translation(0, -69)}, {70, juce::AffineTransform::translation(-213, 0)}})
		{
			// The button is exactly as large as its tile, so no scale enters the transform and the
			// direction of the shift alone tells which layout was chosen.
			auto skin = load(str(R"({"name":"B","button":{},"s":{"width":"213","height":")", std::to_string(tileY), R"(","texture":"odd","tileSizeX":"213","tileSizeY":")", std::to_string(tileY), R"(","normalImage":"1"}})"));
			const auto& style = dynamic_cast<ButtonStyle&>(skin->editor->findComponent("B")->getLookAndFeel());
			EXPECT_EQ(style.getImages()[0]->getTransform(), transform) << tileY;
		}
	}

	TEST_F(Styles, LinearSliderThumbFromTheTexture)
	{
		// Off has the same size and style as H, so the thumb position computed for H also holds
		// for Off once its x of 150 is added.
		auto skin = load(str(
			R"({"name":"H","rotary":{},"s":{"x":"0","y":"0","width":"100","height":"20","texture":"thumb","style":"LinearHorizontal"}},)",
			R"({"name":"V","rotary":{},"s":{"x":"120","y":"0","width":"20","height":"100","texture":"thumb","style":"LinearVertical"}},)",
			R"({"name":"Off","rotary":{},"s":{"x":"150","y":"0","width":"100","height":"20","texture":"thumb","style":"LinearHorizontal"}})"));

		auto* h = skin->editor->findComponentT<juce::Slider>("H");
		auto* v = skin->editor->findComponentT<juce::Slider>("V");
		auto* off = skin->editor->findComponentT<juce::Slider>("Off");
		EXPECT_EQ(h->getSliderStyle(), juce::Slider::LinearHorizontal);
		EXPECT_EQ(v->getSliderStyle(), juce::Slider::LinearVertical);
		for (auto* s : {h, v, off})
		{
			s->setRange(0.0, 1.0);
			s->setValue(0.5, juce::dontSendNotification);
		}
		off->setEnabled(false);

		auto& style = dynamic_cast<RotaryStyle&>(h->getLookAndFeel());
		// The radius is half the thumb's extent along the direction of travel: 10 / 2 = 5 for the
		// horizontal slider, 6 / 2 = 3 for the vertical one.
		EXPECT_EQ(style.getSliderThumbRadius(*h), 5);
		EXPECT_EQ(dynamic_cast<RotaryStyle&>(v->getLookAndFeel()).getSliderThumbRadius(*v), 3);

		for (const float scale : {1.0f, 2.0f})
		{
			const auto image = render(*skin->editor, scale);
			const auto at = [&](const int _x, const int _y) { return probe(image, juce::roundToInt(_x * scale), juce::roundToInt(_y * scale)); };
			// The position is local to the slider. H starts at x 0 and V at y 0, so it can be used
			// as an editor coordinate without an offset.
			const int hx = juce::roundToInt(h->getPositionOfValue(0.5));
			// At y 2 the thumb must already be visible, so it sits at the top edge: centred in a
			// height of 20, a thumb 6 high would only start at y 7.
			EXPECT_EQ(at(hx, 2), juce::Colours::white) << scale;
			// Eight pixels from the centre is outside the thumb, which reaches 5 to each side, so
			// a track would show here if one were drawn.
			EXPECT_EQ(at(hx - 8, 2), juce::Colours::black) << "no track, x" << scale;
			const int vy = juce::roundToInt(v->getPositionOfValue(0.5));
			EXPECT_EQ(at(125, vy), juce::Colours::white) << scale;
			EXPECT_EQ(at(150 + hx, 2), juce::Colours::black) << "a disabled fader draws nothing, x" << scale;
		}

		// Without a texture the radius follows JUCE's rule
		juce::Slider plain(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
		// For a horizontal slider the rule takes half the height, here 10 / 2 = 5.
		plain.setSize(100, 10);
		RotaryStyle bare(*skin->editor);
		EXPECT_EQ(bare.getSliderThumbRadius(plain), 5);
	}

	TEST_F(Styles, ColourTexts)
	{
		// Texts hold RRGGBB or RRGGBBAA while argb has alpha first, so FF000080 becomes
		// 0x80ff0000. Six digits mean fully opaque.
		struct Case { const char* text; bool parsed; juce::uint32 argb; };
		for (const auto& c : {Case{"FF000080", true, 0x80ff0000}, Case{"FF0000", true, 0xffff0000}, Case{"ff00aA", true, 0xffff00aa},
		                      Case{"F00", false, 0x12345678}, Case{"", false, 0x12345678}, Case{"FF0000800", false, 0x12345678},
		                      Case{"GG0000", false, 0x12345678}, Case{"FF00 0", false, 0x12345678}})
		{
			// The starting colour doubles as the expected result of the rejected texts: a wrong
			// length or a character that is no hex digit must leave the colour as it was.
			juce::Colour colour(0x12345678);
			EXPECT_EQ(UiObjectStyle::parseColor(colour, c.text), c.parsed) << c.text;
			EXPECT_EQ(colour.getARGB(), c.argb) << c.text;
		}
	}

	TEST_F(Styles, AlignmentFromFirstLetters)
	{
		using J = juce::Justification;
		// Only the first letter counts, in either case. The two axes are read independently and
		// their flags combined, and an unknown or empty text adds nothing, so x with C yields
		// vertical centring alone.
		struct Case { const char* h; const char* v; int flags; };
		for (const auto& c : {Case{"L", "", J::left}, Case{"R", "", J::right}, Case{"right", "", J::right}, Case{"r", "", J::right},
		                      Case{"center", "", J::horizontallyCentred}, Case{"x", "C", J::verticallyCentred}, Case{"", "b", J::bottom},
		                      Case{"L", "Top", J::left | J::top}, Case{"", "", 0}, Case{"?", "?", 0}})
		{
			UiObject object(juce::JSON::parse(str(R"({"label":{"alignH":")", c.h, R"(","alignV":")", c.v, R"("}})")), true);
			Skin skin(rootWith(""));
			UiObjectStyle style(*skin.editor);
			// The style is applied directly to an editor that has created no document, so the
			// flags come from this object alone.
			style.apply(*skin.editor, object);
			EXPECT_EQ(style.getAlignFlags(), c.flags) << c.h << "/" << c.v;
		}
	}

	TEST_F(Styles, DefaultsAndTexts)
	{
		auto skin = load(str(
			R"({"name":"L","label":{"width":"10","height":"10"}},)",
			R"({"name":"T","textbutton":{"width":"10","height":"10","backgroundColor":"00FF0080"}},)",
			R"({"name":"C","combobox":{"width":"10","height":"10","offsetL":"4","color":"0000FF"}})"));

		auto* label = skin->editor->findComponentT<juce::Label>("L");
		label->setText("kept", juce::dontSendNotification);
		skin->editor->getTemplate("x");
		// Applying an object without a text key to a label that already shows one must not clear
		// it.
		UiObject noText(juce::JSON::parse(R"({"name":"L","label":{}})"), true);
		noText.apply(*skin->editor, *label);
		EXPECT_EQ(label->getText(), "kept");

		auto* text = skin->editor->findComponentT<juce::TextButton>("T");
		EXPECT_EQ(text->getButtonText(), "");
		const auto& style = dynamic_cast<UiObjectStyle&>(text->getLookAndFeel());
		// From here on the values are the defaults, as the document gives none of these keys for
		// the button. An outline colour of 0 is fully transparent.
		EXPECT_EQ(style.getColor(), juce::Colour(0xffffffff));
		EXPECT_EQ(style.getOffsetL(), 1);
		EXPECT_EQ(style.getOffsetR(), -30);
		EXPECT_EQ(style.getOffsetB(), -2);
		EXPECT_EQ(style.getHitOffsetL(), 0);
		EXPECT_EQ(style.getOutlineColor().getARGB(), 0u);

		const auto image = render(*skin->editor);
		// Green 255 at alpha 0x80 over black leaves 255 * 128 / 255 = 128. The tolerance of 1
		// allows for rounding in the blend.
		EXPECT_NEAR(image.getPixelAt(5, 5).getGreen(), 0x80, 1) << "half-transparent green filled over the black background";

		auto* box = skin->editor->findComponentT<juce::ComboBox>("C");
		EXPECT_EQ(box->findColour(juce::ComboBox::textColourId), juce::Colours::blue);
		// An offset given in the document replaces the default of 1 seen above.
		EXPECT_EQ(dynamic_cast<UiObjectStyle&>(box->getLookAndFeel()).getOffsetL(), 4);
	}

	TEST_F(Styles, CtrlWheelStepsByTheIntervalAtLeastOne)
	{
		Slider slider;
		slider.setSize(40, 40);
		const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
		juce::MouseWheelDetails up{};
		up.deltaY = 0.5f;
		juce::MouseWheelDetails down{};
		down.deltaY = -0.5f;
		juce::MouseWheelDetails sideways{};
		// The horizontal part is the larger one, so it decides, and with its sign turned: -0.7
		// across counts as a step up.
		sideways.deltaX = -0.7f;
		sideways.deltaY = 0.1f;

		struct Case { double interval; double start; juce::MouseWheelDetails wheel; double expected; };
		// The step is the larger of the interval and 1, whatever the size of the wheel movement:
		// an interval of 0.01 still moves 10 to 11, an interval of 5 moves it to 15. At 127 the
		// range stops the step.
		for (const auto& c : {Case{1.0, 10.0, up, 11.0}, Case{1.0, 10.0, down, 9.0}, Case{0.01, 10.0, up, 11.0}, Case{5.0, 10.0, up, 15.0},
		                      Case{1.0, 10.0, sideways, 11.0}, Case{1.0, 127.0, up, 127.0}})
		{
			slider.setRange(0.0, 127.0, c.interval);
			slider.setValue(c.start, juce::dontSendNotification);
			slider.mouseWheelMove(mouseEvent(slider, {5, 5}, ctrl), c.wheel);
			EXPECT_DOUBLE_EQ(slider.getValue(), c.expected) << c.interval;
		}

		auto reversed = up;
		reversed.isReversed = true;
		// The range and the interval of 1 from the last case still apply, so the reversed wheel
		// turns the step up into 10 - 1 = 9.
		slider.setValue(10.0, juce::dontSendNotification);
		slider.mouseWheelMove(mouseEvent(slider, {5, 5}, ctrl), reversed);
		EXPECT_DOUBLE_EQ(slider.getValue(), 9.0);

		slider.setEnabled(false);
		slider.mouseWheelMove(mouseEvent(slider, {5, 5}, ctrl), up);
		EXPECT_DOUBLE_EQ(slider.getValue(), 9.0) << "a disabled slider keeps its value";
	}
}

namespace genericUI::test
{
	TEST_F(Styles, NumbersAtTheIntRangePaintWithoutOverflow)
	{
		// JUCE rasterises in 24.8 fixed point: what a skin places and scales must stay well inside
		for (const auto* object : {
			 R"({"name":"T","textbutton":{"x":"70","y":"0","width":"202147483648","height":"10","text":"A"}})",
			 R"({"name":"L","label":{"x":"-99999999999","y":"0","width":"99999999999","height":"99999999999","text":"A","textHeight":"2147483647"}})",
			 R"({"name":"K","rotary":{},"s":{"width":"65536","height":"65536","texture":"knob","tileSizeX":"1","tileSizeY":"1"}})",
			 R"({"name":"K","rotary":{},"s":{"width":"20","height":"20","texture":"knob","tileSizeX":"2147483647","tileSizeY":"1"}})",
			 R"({"name":"B","button":{},"s":{"width":"65536","height":"65536","texture":"stacked","tileSizeX":"1","tileSizeY":"1","normalImage":"2147483647"}})",
			 R"({"name":"F","rotary":{},"s":{"x":"-65536","width":"99999999","height":"20","texture":"thumb","style":"LinearHorizontal"}})"})
		{
			// Each object must load without an error although its numbers reach or exceed the int
			// range; load() checks that.
			auto skin = load(object);
			for (const float scale : {1.0f, 3.0f})
				render(*skin->editor, scale);
		}
		// No pixel is checked. The test passes when every document has been painted at both scales
		// without a crash.
		SUCCEED();
	}
}
