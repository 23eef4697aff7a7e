// The images of the built-in skin "TI Vosmir": a dark panel, knob strips of 128 frames, two-tile
// buttons (off above on), the part strip and the page panels. Where the skin puts its sections comes
// from skinLayout.h, which resources/makeSkin.py writes together with the skin. Texts are drawn in
// the skin's own font (Debian's DSEG14, the file the build embeds as Digital.ttf), never in a font of
// the machine. The only per-pixel noise is the small "snow" tile; large areas repeat it.
#include "skinImages.h"

#include "skinLayout.h"

#include <array>
#include <cmath>
#include <utility>

namespace imageGenerator
{
	namespace
	{
		namespace layout = skinLayout;

		// The palette shared by the painters below, as opaque ARGB values. Where something should
		// show through, the painter lowers the alpha itself with withAlpha.
		const juce::Colour g_base(0xff15171b);
		const juce::Colour g_bar(0xff1d2026);
		const juce::Colour g_strip(0xff181b20);
		const juce::Colour g_panel(0xff1b1e23);
		const juce::Colour g_section(0xff252930);
		const juce::Colour g_sectionEdge(0xff373d47);
		const juce::Colour g_slot(0xff20242a);
		const juce::Colour g_accent(0xff4da3ff);
		const juce::Colour g_text(0xffd2d6dc);
		const juce::Colour g_dimText(0xff8a919b);

		// The tile size is also the size of the snow.png recipe, so drawSnow fills that image
		// exactly.
		constexpr int g_snowW = 256;
		constexpr int g_snowH = 40;

		const juce::Font& digitalFont()
		{
			// Loaded on first use and then shared, so the font file is read once, and only if some
			// text is drawn.
			static const juce::Font font = []
			{
				juce::MemoryBlock data;
				juce::File(QV_DIGITAL_FONT).loadFileAsData(data);
				return juce::Font(juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize()));
			}();
			return font;
		}

		void drawText(juce::Graphics& _g, const juce::String& _text, const juce::Rectangle<float>& _area, const float _height, const juce::Colour _colour)
		{
			_g.setColour(_colour);
			// withHeight returns a copy, so the shared font keeps its own size.
			_g.setFont(digitalFont().withHeight(_height));
			_g.drawText(_text, _area, juce::Justification::centred, false);
		}

		// a fixed noise pattern: the same pixels on every run
		juce::Image renderSnow()
		{
			// Left uncleared, because the loops below write every pixel.
			juce::Image image(juce::Image::RGB, g_snowW, g_snowH, false, juce::SoftwareImageType());
			// The fixed seed gives the same number sequence each time. The pattern also depends on
			// the order of the loops: swapping x and y would put the same values in other places.
			juce::Random random(0x5eed);
			for (int y = 0; y < g_snowH; ++y)
			{
				for (int x = 0; x < g_snowW; ++x)
				{
					// nextInt(22) yields 0 to 21, so v runs from 16 to 37. Green and blue reach at
					// most 43 and 45, which keeps the noise dark, slightly cool and far from
					// overflowing a byte.
					const auto v = static_cast<uint8_t>(16 + random.nextInt(22));
					image.setPixelAt(x, y, juce::Colour(static_cast<uint8_t>(v), static_cast<uint8_t>(v + 6), static_cast<uint8_t>(v + 8)));
				}
			}
			return image;
		}

		const juce::Image& snowTile()
		{
			// Rendered once; the grain fills and snow.png use the same pixels.
			static const juce::Image image = renderSnow();
			return image;
		}

		void fillWithGrain(juce::Graphics& _g, const juce::Rectangle<float>& _area, const juce::Colour _colour)
		{
			_g.setColour(_colour);
			_g.fillRect(_area);
			// The tile starts at the image's origin and not at the area's corner, so neighbouring
			// areas in one image share a continuous pattern. At 10 % opacity it only roughens the
			// flat colour laid down first.
			_g.setTiledImageFill(snowTile(), 0, 0, 0.10f);
			_g.fillRect(_area);
		}

		void drawSection(juce::Graphics& _g, const juce::Rectangle<float>& _box)
		{
			_g.setColour(g_section);
			_g.fillRoundedRectangle(_box, 5.0f);
			_g.setColour(g_sectionEdge);
			// Moving the box in by half a pixel puts the one pixel outline on whole pixels and
			// keeps it inside the box.
			_g.drawRoundedRectangle(_box.reduced(0.5f), 5.0f, 1.0f);
		}

		juce::Rectangle<float> toRect(const layout::Box& _b, const float _dx = 0.0f, const float _dy = 0.0f)
		{
			return {static_cast<float>(_b.x) + _dx, static_cast<float>(_b.y) + _dy, static_cast<float>(_b.w), static_cast<float>(_b.h)};
		}

		// ---- plain images

		void drawSnow(juce::Graphics& _g, float, float)
		{
			_g.drawImageAt(snowTile(), 0, 0);
		}

		// Paints nothing, so dummy.png keeps the single transparent pixel that a cleared image
		// starts with.
		void drawDummy(juce::Graphics&, float, float)
		{
		}

		void drawBackground(juce::Graphics& _g, const float _w, const float _h)
		{
			// The order matters, as each fill covers what lies below it: first the base over
			// everything, then the top bar, then the strip and page areas.
			fillWithGrain(_g, {0, 0, _w, _h}, g_base);
			_g.setGradientFill(juce::ColourGradient(g_bar.brighter(0.15f), 0, 0, g_bar, 0, 72, false));
			_g.fillRect(0.0f, 0.0f, _w, 72.0f);
			_g.setColour(g_accent.withAlpha(0.6f));
			// Row 71 is the last row of the 72 pixel bar, so the accent line closes the bar
			// without making it taller.
			_g.fillRect(0.0f, 71.0f, _w, 1.0f);
			fillWithGrain(_g, toRect(layout::Strip), g_strip);
			fillWithGrain(_g, toRect(layout::Page), g_panel);
		}

		void drawPartStrip(juce::Graphics& _g, const float _w, const float _h, const int _activeParts)
		{
			fillWithGrain(_g, {0, 0, _w, _h}, g_strip);
			// All 16 rows are drawn whatever the count; rows from _activeParts on are only dimmed.
			// With 4 active parts, rows 0 to 3 are bright and 4 to 15 dark.
			for (int i = 0; i < 16; ++i)
			{
				const auto y = static_cast<float>(layout::RowY0 + i * layout::RowHeight);
				// Two pixels less than the row pitch, which leaves a gap between neighbouring
				// rows.
				const juce::Rectangle<float> row(2.0f, y, _w - 4.0f, static_cast<float>(layout::RowHeight - 2));
				_g.setColour(i < _activeParts ? g_section : g_section.darker(0.6f));
				_g.fillRoundedRectangle(row, 4.0f);
				_g.setColour(g_sectionEdge.withAlpha(i < _activeParts ? 1.0f : 0.4f));
				_g.drawRoundedRectangle(row.reduced(0.5f), 4.0f, 1.0f);
			}
		}

		void drawChannels16(juce::Graphics& _g, const float _w, const float _h) { drawPartStrip(_g, _w, _h, 16); }
		void drawChannels4(juce::Graphics& _g, const float _w, const float _h) { drawPartStrip(_g, _w, _h, 4); }
		// Only the first row stays bright. Both disable images use this painter, so they look the
		// same.
		void drawChannelsDisable(juce::Graphics& _g, const float _w, const float _h) { drawPartStrip(_g, _w, _h, 1); }

		// Paints square frames stacked from top to bottom, each as wide as the image. The height
		// is ignored because it follows from the width: the recipe must be KnobFrames times as
		// high as it is wide.
		void drawKnobStrip(juce::Graphics& _g, const float _w, float)
		{
			const float s = _w;
			// The margin keeps strokes out of the neighbouring frames: the ring has radius r - 1
			// and a 2.5 pixel stroke, so its outer edge ends 1.25 pixels inside the frame.
			const float r = s * 0.5f - 1.5f;
			constexpr float start = -2.35619449f;	// -135 degrees
			constexpr float range = 4.71238898f;	// 270 degrees
			for (int i = 0; i < layout::KnobFrames; ++i)
			{
				const float cx = s * 0.5f;
				const float cy = s * 0.5f + static_cast<float>(i) * s;
				// Dividing by the frame count minus one lets the last frame reach the end of the
				// range. With 128 frames, frame 0 is at -135 degrees and frame 127 at +135; frames
				// 63 and 64 lie about one degree either side of straight up.
				const float pos = static_cast<float>(i) / static_cast<float>(layout::KnobFrames - 1);
				const float angle = start + range * pos;

				juce::Path track;
				track.addCentredArc(cx, cy, r - 1.0f, r - 1.0f, 0.0f, start, start + range, true);
				_g.setColour(juce::Colour(0xff0c0d10));
				_g.strokePath(track, juce::PathStrokeType(2.5f));
				// Frame 0 has an arc of no length, so the accent is left out and only the dark
				// track shows.
				if (i > 0)
				{
					juce::Path arc;
					arc.addCentredArc(cx, cy, r - 1.0f, r - 1.0f, 0.0f, start, angle, true);
					_g.setColour(g_accent);
					_g.strokePath(arc, juce::PathStrokeType(2.5f));
				}
				// Smaller than the ring, so that a narrow gap separates the cap from the track.
				const float body = r - 4.0f;
				_g.setGradientFill(juce::ColourGradient(juce::Colour(0xff484e58), cx, cy - body, juce::Colour(0xff23262c), cx, cy + body, false));
				_g.fillEllipse(cx - body, cy - body, body * 2.0f, body * 2.0f);
				_g.setColour(juce::Colour(0xff101114));
				_g.drawEllipse(cx - body, cy - body, body * 2.0f, body * 2.0f, 1.0f);
				// Angle 0 points up and grows clockwise. As y runs downwards, the cosine is
				// subtracted: at -135 degrees the tip lies to the lower left.
				const juce::Point<float> tip(cx + std::sin(angle) * (body - 1.5f), cy - std::cos(angle) * (body - 1.5f));
				const juce::Point<float> root(cx + std::sin(angle) * body * 0.25f, cy - std::cos(angle) * body * 0.25f);
				_g.setColour(juce::Colour(0xffeef1f4));
				// The pointer grows with the knob but never gets thinner than 1.5 pixels, a limit
				// that applies to knobs below 30 pixels.
				_g.drawLine({root, tip}, std::max(1.5f, s / 20.0f));
			}
		}

		// two tiles, off above on
		void drawTiles(juce::Graphics& _g, const float _w, const float _h, const juce::String& _text, const float _textHeight, const float _corner)
		{
			// The recipe's height covers both states, so a 36 by 72 image holds two 36 by 36
			// tiles, and on = 1 selects the lower one.
			const float th = _h * 0.5f;
			for (int on = 0; on < 2; ++on)
			{
				const juce::Rectangle<float> tile(0.0f, static_cast<float>(on) * th, _w, th);
				// One pixel stays free around each face, which separates the two states by two
				// pixels at the seam.
				const auto face = tile.reduced(1.0f);
				_g.setColour(on ? g_accent.darker(0.35f) : juce::Colour(0xff2c3038));
				_g.fillRoundedRectangle(face, _corner);
				_g.setColour(on ? g_accent : g_sectionEdge.brighter(0.2f));
				_g.drawRoundedRectangle(face.reduced(0.5f), _corner, 1.0f);
				if (_text.isNotEmpty())
					drawText(_g, _text, face, _textHeight, on ? juce::Colours::white : g_text);
			}
		}

		void drawToggle(juce::Graphics& _g, const float _w, const float _h)
		{
			const float th = _h * 0.5f;
			for (int on = 0; on < 2; ++on)
			{
				const juce::Rectangle<float> tile(0.0f, static_cast<float>(on) * th, _w, th);
				const auto face = tile.reduced(1.0f);
				_g.setColour(juce::Colour(0xff0f1013));
				_g.fillRoundedRectangle(face, th * 0.45f);
				// The face is th - 2 high, so this diameter leaves 2 pixels above and below the
				// dot. For a 20 pixel tile the face is 18 and the dot 14.
				const float d = th - 6.0f;
				// The dot sits 3 pixels from the left edge when off and 3 pixels from the right
				// edge when on.
				const float x = on ? face.getRight() - d - 3.0f : face.getX() + 3.0f;
				_g.setColour(on ? g_accent : juce::Colour(0xff6a717c));
				_g.fillEllipse(x, face.getY() + 2.0f, d, d);
			}
		}

		// A recipe stores a plain function pointer, which cannot carry a number along. The number
		// is therefore a template argument, and each label gets a function of its own.
		template<int N> void drawChannelButton(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, juce::String(N), 14.0f, 4.0f); }
		template<int N> void drawArpButton(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, juce::String(N), 10.0f, 3.0f); }

		// Must keep the order of g_tabNames, because addTabs uses one index for both: index 7
		// pairs "FX 1" with mainbutton_fx1.png.
		constexpr std::array<const char*, 10> g_tabTitles{"MAIN", "BROWSER", "OSC", "FILTER", "LFO", "MATRIX", "ARP", "FX 1", "FX 2", "COMMON"};
		template<int N> void drawTab(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, g_tabTitles[N], 12.0f, 3.0f); }

		void drawLoad(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, "LOAD", 11.0f, 3.0f); }
		void drawSave(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, "SAVE", 11.0f, 3.0f); }
		void drawMenu(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, "MENU", 11.0f, 3.0f); }
		void drawSingle(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, "SINGLE", 9.0f, 3.0f); }
		void drawMulti(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, "MULTI", 9.0f, 3.0f); }
		void drawMonoPoly(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, "POLY", 9.0f, 3.0f); }
		void drawPlus(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, "+", 10.0f, 3.0f); }
		void drawSub(juce::Graphics& _g, const float _w, const float _h) { drawTiles(_g, _w, _h, "-", 10.0f, 3.0f); }

		void drawDisable(juce::Graphics& _g, const float _w, const float _h, const juce::Colour _colour)
		{
			const float th = _h * 0.5f;
			for (int on = 0; on < 2; ++on)
			{
				const auto face = juce::Rectangle<float>(0.0f, static_cast<float>(on) * th, _w, th).reduced(3.0f);
				// Both tiles show the same cross; the off state is only fainter.
				_g.setColour(_colour.withAlpha(on ? 1.0f : 0.45f));
				_g.drawLine(face.getX(), face.getY(), face.getRight(), face.getBottom(), 2.0f);
				_g.drawLine(face.getRight(), face.getY(), face.getX(), face.getBottom(), 2.0f);
			}
		}
		void drawDisableDark(juce::Graphics& _g, const float _w, const float _h) { drawDisable(_g, _w, _h, g_dimText); }
		void drawDisableWhite(juce::Graphics& _g, const float _w, const float _h) { drawDisable(_g, _w, _h, juce::Colours::white); }

		// The direction is the same in both tiles and only the colour tells the state. Previous
		// points up and next points down.
		void drawArrow(juce::Graphics& _g, const float _w, const float _h, const bool _up)
		{
			const float th = _h * 0.5f;
			for (int on = 0; on < 2; ++on)
			{
				const auto face = juce::Rectangle<float>(0.0f, static_cast<float>(on) * th, _w, th).reduced(2.0f);
				juce::Path p;
				if (_up)
					p.addTriangle(face.getCentreX(), face.getY(), face.getRight(), face.getBottom(), face.getX(), face.getBottom());
				else
					p.addTriangle(face.getX(), face.getY(), face.getRight(), face.getY(), face.getCentreX(), face.getBottom());
				_g.setColour(on ? g_accent : g_text);
				_g.fillPath(p);
			}
		}
		void drawPrev(juce::Graphics& _g, const float _w, const float _h) { drawArrow(_g, _w, _h, true); }
		void drawNext(juce::Graphics& _g, const float _w, const float _h) { drawArrow(_g, _w, _h, false); }

		void drawLed(juce::Graphics& _g, const float _w, const float _h, const juce::Colour _colour)
		{
			const juce::Rectangle<float> area(0, 0, _w, _h);
			// A radial gradient from the centre to the top edge, fading to full transparency,
			// which forms the glow around the light.
			_g.setGradientFill(juce::ColourGradient(_colour.brighter(0.8f), _w * 0.5f, _h * 0.5f, _colour.withAlpha(0.0f), _w * 0.5f, 0.0f, true));
			_g.fillEllipse(area);
			_g.setColour(_colour);
			// The solid core loses 28 % of the width on each side, so a 14 pixel light has a core
			// of about 6 pixels.
			_g.fillEllipse(area.reduced(_w * 0.28f));
		}
		void drawLedOn(juce::Graphics& _g, const float _w, const float _h) { drawLed(_g, _w, _h, juce::Colour(0xffff4a3d)); }
		void drawPartActivity(juce::Graphics& _g, const float _w, const float _h) { drawLed(_g, _w, _h, juce::Colour(0xff45e07a)); }

		void drawSliderKnob(juce::Graphics& _g, const float _w, const float _h)
		{
			_g.setColour(juce::Colour(0xff3a3f48));
			_g.fillRoundedRectangle(0.5f, 0.5f, _w - 1.0f, _h - 1.0f, 2.0f);
			_g.setColour(g_accent);
			// A two pixel mark across the middle of the handle: rows 11 and 12 when it is 24 high.
			_g.fillRect(1.0f, _h * 0.5f - 1.0f, _w - 2.0f, 2.0f);
		}

		void drawLogo(juce::Graphics& _g, const float _w, const float _h)
		{
			const juce::Rectangle<float> plate(0, 0, _w, _h);
			_g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2a2f37), 0, 0, juce::Colour(0xff17191d), 0, _h, false));
			_g.fillRoundedRectangle(plate.reduced(1.0f), 6.0f);
			_g.setColour(g_sectionEdge);
			_g.drawRoundedRectangle(plate.reduced(1.5f), 6.0f, 1.0f);
			drawText(_g, "QUORVEL", plate.reduced(8.0f, 10.0f), 22.0f, juce::Colour(0xff6f7783));
		}

		void drawLogoLight(juce::Graphics& _g, const float _w, const float _h)
		{
			const juce::Rectangle<float> plate(0, 0, _w, _h);
			// Same text, area and height as in drawLogo, and both recipes have the same size. Laid
			// over logo.png, the bright letters fall exactly on the dim ones, so change the two
			// together.
			drawText(_g, "QUORVEL", plate.reduced(8.0f, 10.0f), 22.0f, juce::Colour(0xffff5a4a));
		}

		// ---- panels from the skin's layout

		template<size_t I> void drawPagePanel(juce::Graphics& _g, const float _w, const float _h)
		{
			const auto& panel = layout::Panels[I];
			fillWithGrain(_g, {0, 0, _w, _h}, g_panel);
			// Sections come first and slots second, since a slot drawn earlier would be covered by
			// its section. Only the first boxCount and slotCount entries of the arrays are read.
			for (int b = 0; b < panel.boxCount; ++b)
				drawSection(_g, toRect(panel.boxes[b]));
			for (int s = 0; s < panel.slotCount; ++s)
			{
				_g.setColour(g_slot);
				_g.fillRoundedRectangle(toRect(panel.slots[s]), 4.0f);
			}
		}

		// a sub-panel fills its slot; each has its own tint so that the mode in use shows at a glance
		template<size_t I> void drawSubPanel(juce::Graphics& _g, const float _w, const float _h)
		{
			const juce::String name(layout::SubPanels[I].name);
			const bool off = name.containsIgnoreCase("_off");
			// The hash is signed, so it is made unsigned before the remainder; otherwise a
			// negative hash would give a negative hue. A hash of -1 becomes 4294967295, whose
			// remainder is 255, a hue of about 0.71. The tint depends on the name alone: renaming
			// a sub-panel recolours it, and two names can share a hue.
			const auto hue = static_cast<float>(static_cast<uint32_t>(name.hashCode()) % 360u) / 360.0f;
			const auto tint = off ? g_slot : juce::Colour::fromHSV(hue, 0.25f, 0.17f, 1.0f);
			// Fills the corners outside the rounded shape with the section colour, so they blend
			// into the section around the slot instead of staying transparent.
			_g.fillAll(g_section);
			_g.setColour(tint);
			_g.fillRoundedRectangle(juce::Rectangle<float>(0, 0, _w, _h).reduced(0.5f), 4.0f);
			_g.setColour(off ? g_sectionEdge : tint.brighter(0.5f));
			_g.drawRoundedRectangle(juce::Rectangle<float>(0, 0, _w, _h).reduced(1.0f), 4.0f, 1.0f);
			if (off)
				drawText(_g, "OFF", juce::Rectangle<float>(0, 0, _w, _h), 12.0f, g_dimText);
		}

		// The painters take their panel index as a template argument, so a run-time loop could not
		// name them. The index sequence expands to one push_back per entry of layout::Panels, in
		// table order, and a panel added to the layout gets its recipe without a change here.
		template<size_t... I> void addPages(std::vector<ImageRecipe>& _r, std::index_sequence<I...>)
		{
			(_r.push_back({layout::Panels[I].name, layout::Panels[I].w, layout::Panels[I].h, &drawPagePanel<I>, true}), ...);
		}
		template<size_t... I> void addSubPanels(std::vector<ImageRecipe>& _r, std::index_sequence<I...>)
		{
			(_r.push_back({layout::SubPanels[I].name, layout::SubPanels[I].w, layout::SubPanels[I].h, &drawSubPanel<I>, true}), ...);
		}

		// Indexes start at 0 and labels at 1: entry 0 is button_channel_1.png and is painted by
		// drawChannelButton<1>.
		constexpr std::array<const char*, 16> g_channelNames{"button_channel_1.png", "button_channel_2.png", "button_channel_3.png", "button_channel_4.png",
			"button_channel_5.png", "button_channel_6.png", "button_channel_7.png", "button_channel_8.png", "button_channel_9.png", "button_channel_10.png",
			"button_channel_11.png", "button_channel_12.png", "button_channel_13.png", "button_channel_14.png", "button_channel_15.png", "button_channel_16.png"};
		template<size_t... I> void addChannels(std::vector<ImageRecipe>& _r, std::index_sequence<I...>)
		{
			(_r.push_back({g_channelNames[I], 36, 72, &drawChannelButton<static_cast<int>(I) + 1>, false}), ...);
		}

		// Builds the 32 file names at compile time. The table is static, which the recipes rely
		// on: they keep only the pointer from data(), not a copy of the text.
		constexpr auto g_arpNames = []
		{
			// The braces zero every character, and that supplies the terminator which the code
			// below never writes. The longest name, button_arp_32.png, has 17 characters, so 20
			// leave room for it.
			std::array<std::array<char, 20>, 32> names{};
			for (size_t i = 0; i < names.size(); ++i)
			{
				const char prefix[] = "button_arp_";
				size_t p = 0;
				for (; prefix[p]; ++p)
					names[i][p] = prefix[p];
				const auto n = i + 1;
				// The tens digit is written only from 10 on, so 7 gives button_arp_7.png and 32
				// gives button_arp_32.png. This works for numbers up to 99.
				if (n >= 10)
					names[i][p++] = static_cast<char>('0' + n / 10);
				names[i][p++] = static_cast<char>('0' + n % 10);
				for (const char c : {'.', 'p', 'n', 'g'})
					names[i][p++] = c;
			}
			return names;
		}();
		template<size_t... I> void addArps(std::vector<ImageRecipe>& _r, std::index_sequence<I...>)
		{
			(_r.push_back({g_arpNames[I].data(), 28, 40, &drawArpButton<static_cast<int>(I) + 1>, false}), ...);
		}

		// Same order as g_tabTitles; a new tab needs an entry at the same place in both tables.
		constexpr std::array<const char*, 10> g_tabNames{"mainbutton_main.png", "mainbutton_browser.png", "mainbutton_osc.png", "mainbutton_filter.png",
			"mainbutton_lfo.png", "mainbutton_matrix.png", "mainbutton_arp.png", "mainbutton_fx1.png", "mainbutton_fx2.png", "mainbutton_common.png"};
		template<size_t... I> void addTabs(std::vector<ImageRecipe>& _r, std::index_sequence<I...>)
		{
			(_r.push_back({g_tabNames[I], 100, 64, &drawTab<static_cast<int>(I)>, false}), ...);
		}
	}

	// Appends to the caller's list and leaves existing entries alone. Fixed images are listed
	// directly, while the numbered buttons, tabs and layout panels come from the helpers above.
	void addSkinRecipes(std::vector<ImageRecipe>& _recipes)
	{
		// Knob sizes are the side of one frame; the recipes below multiply the height by the frame
		// count, as drawKnobStrip expects.
		const int big = layout::KnobBig, mid = layout::KnobMid, small = layout::KnobSmall, frames = layout::KnobFrames;
		_recipes.insert(_recipes.end(), {
			{"background.png", layout::Width, layout::Height, &drawBackground, true},
			{"background_channels_16.png", layout::Strip.w, layout::Strip.h, &drawChannels16, true},
			{"background_channels_4.png", layout::Strip.w, layout::Strip.h, &drawChannels4, true},
			{"background_channels_disable_16.png", layout::Strip.w, layout::Strip.h, &drawChannelsDisable, true},
			{"background_channels_disable_4.png", layout::Strip.w, layout::Strip.h, &drawChannelsDisable, true},
			{"knob_big.png", big, big * frames, &drawKnobStrip, false},
			{"knob_mid.png", mid, mid * frames, &drawKnobStrip, false},
			{"knob_small.png", small, small * frames, &drawKnobStrip, false},
			{"button_1.png", layout::ToggleW, layout::ToggleH * 2, &drawToggle, false},
			{"button_load.png", 56, 48, &drawLoad, false},
			{"button_save.png", 56, 48, &drawSave, false},
			{"button_menu.png", 56, 48, &drawMenu, false},
			{"button_single.png", 56, 48, &drawSingle, false},
			{"button_multi.png", 56, 48, &drawMulti, false},
			{"button_mono_poly.png", 56, 48, &drawMonoPoly, false},
			{"button_next.png", 14, 28, &drawNext, false},
			{"button_prev.png", 14, 28, &drawPrev, false},
			{"button_plus.png", 24, 32, &drawPlus, false},
			{"button_sub.png", 24, 32, &drawSub, false},
			{"button_disable.png", 24, 32, &drawDisableDark, false},
			{"button_disable_white.png", 24, 32, &drawDisableWhite, false},
			{"led_on.png", 14, 14, &drawLedOn, false},
			{"part_activity.png", 8, 8, &drawPartActivity, false},
			{"logo.png", 160, 56, &drawLogo, false},
			{"logo_light.png", 160, 56, &drawLogoLight, false},
			{"slider_knob.png", 12, 24, &drawSliderKnob, false},
			{"snow.png", g_snowW, g_snowH, &drawSnow, true},
			{"dummy.png", 1, 1, &drawDummy, false},
		});
		// The counts come from the tables themselves, so a longer table brings more recipes
		// without a number to adjust here.
		addChannels(_recipes, std::make_index_sequence<g_channelNames.size()>());
		addArps(_recipes, std::make_index_sequence<g_arpNames.size()>());
		addTabs(_recipes, std::make_index_sequence<g_tabNames.size()>());
		addPages(_recipes, std::make_index_sequence<std::size(layout::Panels)>());
		addSubPanels(_recipes, std::make_index_sequence<std::size(layout::SubPanels)>());
	}
}
