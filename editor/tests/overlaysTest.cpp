/*
 * Checks the icon pool and the lock and link icons that are laid over bound controls. The pool
 * hands out cached images by type, scale and colour. Binding a control gives it an overlay, and
 * changes to region locks and links then show, hide, fade or move its icons. The fixture joins
 * these parts on a live editor with two sliders, and its tests read the resulting bounds, alpha
 * and pixels. Bindings have to be cleared before the overlays are destroyed, and the pool has to
 * outlive both.
 */
#include "editor/imagePool.h"
#include "editor/parameterOverlays.h"
#include "editor/tests/support/liveFixture.h"

#include "plugin/parameterLinks.h"
#include "plugin/parameterLocking.h"

#include "skin-ui/skinInput.h"

#include "imageRecipes.h"
#include "qvOverlayIcons.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;

	TEST(ImagePool, EmbeddedIconsAreTheGeneratorsDeterministicDrawings)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		for (const auto& [name, data, size] : {std::make_tuple("lock.png", overlayIcons::lock_png, overlayIcons::lock_pngSize),
			std::make_tuple("link.png", overlayIcons::link_png, overlayIcons::link_pngSize)})
		{
			SCOPED_TRACE(name);
			const auto* recipe = imageGenerator::findRecipe(name);
			ASSERT_NE(nullptr, recipe);
			// Drawn twice to show that the recipe gives the same bytes each time. Only then does
			// comparing it with the embedded file make sense.
			const auto first = imageGenerator::renderPng(*recipe);
			EXPECT_EQ(first, imageGenerator::renderPng(*recipe));
			EXPECT_EQ(first, juce::MemoryBlock(data, static_cast<size_t>(size)));
		}
		EXPECT_EQ(nullptr, imageGenerator::findRecipe("nope.png"));

		ImagePool pool;
		for (const int type : {ImagePool::Lock, ImagePool::Link})
		{
			const auto* image = pool.getImage(type);
			ASSERT_NE(nullptr, image);
			EXPECT_EQ(184, image->getWidth());
			EXPECT_EQ(184, image->getHeight());
			EXPECT_TRUE(image->hasAlphaChannel());
			EXPECT_EQ(0, image->getPixelAt(0, 0).getAlpha());
			// The same pointer comes back, so the image is cached and not decoded again.
			EXPECT_EQ(image, pool.getImage(type));
		}
		// light grey where the padlock's body is
		const auto body = pool.getImage(ImagePool::Lock)->getPixelAt(50, 130);
		EXPECT_EQ(255, body.getAlpha());
		EXPECT_GT(body.getRed(), 180);
		EXPECT_EQ(body.getRed(), body.getBlue());
		// 2 lies just past the two known types and yields null, with or without a scale.
		EXPECT_EQ(nullptr, pool.getImage(2));
		EXPECT_EQ(nullptr, pool.getImage(2, 0.5f));
	}

	TEST(ImagePool, ScaleTable)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		ImagePool pool;
		// The side is 184 times the scale, rounded: 0.2 gives 36.8 and so 37. Scales above 1 stop
		// at 184. Zero, negative and non-finite values fall back to 0.2, and 0.001 would round to
		// 0 but is held at one pixel.
		const std::pair<float, int> cases[] = {
			{0.2f, 37}, {0.25f, 46}, {0.5f, 92}, {1.0f, 184}, {3.0f, 184}, {-1.0f, 37}, {0.0f, 37}, {std::nanf(""), 37},
			{std::numeric_limits<float>::infinity(), 37}, {-std::numeric_limits<float>::infinity(), 37}, {0.001f, 1},
		};
		for (const auto& [scale, size] : cases)
		{
			SCOPED_TRACE(scale);
			const auto* image = pool.getImage(ImagePool::Lock, scale);
			ASSERT_NE(nullptr, image);
			EXPECT_EQ(size, image->getWidth());
			EXPECT_EQ(size, image->getHeight());
			EXPECT_EQ(image, pool.getImage(ImagePool::Lock, scale));
		}
		EXPECT_EQ(pool.getImage(ImagePool::Lock), pool.getImage(ImagePool::Lock, 1.0f));
		// An unusable scale shares the cached image of the fallback scale instead of adding one of
		// its own.
		EXPECT_EQ(pool.getImage(ImagePool::Lock, 0.2f), pool.getImage(ImagePool::Lock, -1.0f));

		// the scaled icon keeps the artwork: opaque grey in the body, clear in the corner
		const auto* small = pool.getImage(ImagePool::Lock, 0.2f);
		EXPECT_EQ(0, small->getPixelAt(0, 0).getAlpha());
		// The body pixel (50, 130) of the full icon lies at (10, 26) when scaled by 0.2.
		EXPECT_GT(small->getPixelAt(10, 26).getAlpha(), 200);
	}

	TEST(ImagePool, TintsPerColourAtOneScale)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		ImagePool pool;
		auto* plain = pool.getImage(ImagePool::Lock, 0.2f);
		// White means no tint and returns the plain image itself.
		EXPECT_EQ(plain, pool.getImage(ImagePool::Lock, 0.2f, ImagePool::White));
		auto* red = pool.getImage(ImagePool::Lock, 0.2f, 0xffff0000);
		auto* blue = pool.getImage(ImagePool::Lock, 0.2f, 0xff0000ff);
		ASSERT_NE(red, blue);
		EXPECT_EQ(red, pool.getImage(ImagePool::Lock, 0.2f, 0xffff0000));
		// A tint multiplies the channels: red keeps the red value and clears the other two, and an
		// opaque colour leaves the alpha as it was.
		const auto p = plain->getPixelAt(10, 26), r = red->getPixelAt(10, 26), b = blue->getPixelAt(10, 26);
		EXPECT_EQ(p.getRed(), r.getRed());
		EXPECT_EQ(0, r.getGreen());
		EXPECT_EQ(0, r.getBlue());
		EXPECT_EQ(0, b.getRed());
		EXPECT_EQ(p.getBlue(), b.getBlue());
		EXPECT_EQ(p.getAlpha(), b.getAlpha());
	}

	// "Ctl" at (100, 200) and "Ctl2" at (200, 100), both 40 x 40 sliders
	class OverlaysTest : public LiveFixture
	{
	protected:
		explicit OverlaysTest(const std::string& _rootExtra = {}, const std::string& _ctl2Props = {})
			: LiveFixture({}, _rootExtra, controls(_ctl2Props))
		{
			// Created in the constructor, so the overlays are in place before a test binds its
			// first control.
			overlays = std::make_unique<ParameterOverlays>(editor(), pool, *binding);
		}

		// Unbinding comes first, while the overlays can still respond to it. This body runs before
		// the base class is destroyed, so the editor and the binding are still there.
		~OverlaysTest() override
		{
			binding->clearBindings();
			overlays.reset();
		}

		// Starts with a comma because the text is appended to an existing list of children. The
		// properties object is left out altogether when there is nothing to put in it.
		static std::string controls(const std::string& _ctl2Props)
		{
			return genericUI::test::str(R"(,{"name":"Ctl","rotary":{"x":"100","y":"200","width":"40","height":"40"}},)",
				R"({"name":"Ctl2","rotary":{"x":"200","y":"100","width":"40","height":"40"})",
				_ctl2Props.empty() ? std::string() : genericUI::test::str(R"(,"componentProperties":{)", _ctl2Props, "}"), "}");
		}

		juce::Slider& ctl() const { return find<juce::Slider>("Ctl"); }
		juce::Slider& ctl2() const { return find<juce::Slider>("Ctl2"); }
		// Null means either that the control has no overlay or that this icon has never been
		// shown. Index 0 is the lock and 1 the link.
		juce::DrawableImage* icon(const juce::Component& _c, const int _index) const
		{
			const auto* o = overlays->getOverlay(&_c);
			return o ? o->getImage(_index) : nullptr;
		}
		bool shown(const juce::Component& _c, const int _index) const
		{
			const auto* i = icon(_c, _index);
			return i && i->isVisible();
		}

		pluginLib::ParameterLocking& locking() const { return controller().getParameterLocking(); }
		pluginLib::ParameterLinks& links() const { return controller().getParameterLinks(); }

		// Declared before the overlays, which use its images, so it is destroyed after them.
		ImagePool pool;
		std::unique_ptr<ParameterOverlays> overlays;
	};

	TEST_F(OverlaysTest, LockPlacementAndThePairWithTheLink)
	{
		binding->bind(ctl(), index("A"), 0);
		ASSERT_NE(nullptr, overlays->getOverlay(&ctl()));
		// Binding has already registered the control, and a second registration is refused.
		EXPECT_FALSE(overlays->registerComponent(&ctl()));
		EXPECT_EQ(nullptr, icon(ctl(), 0));	// created the first time it shows

		ASSERT_TRUE(locking().lockRegion(0, "r"));
		ASSERT_TRUE(shown(ctl(), 0));
		EXPECT_FALSE(shown(ctl(), 1));
		// The icon is centred on the control's top left corner: 100 - 18 = 82 and 200 - 18 = 182,
		// where 18 is half of 37 rounded down.
		EXPECT_EQ(juce::Rectangle<int>(82, 182, 37, 37), icon(ctl(), 0)->getBounds());
		EXPECT_FLOAT_EQ(1.0f, icon(ctl(), 0)->getAlpha());
		// The icon is a sibling of the control and not its child, so it is placed in the parent's
		// coordinates and can extend past the control's edge.
		EXPECT_EQ(ctl().getParentComponent(), icon(ctl(), 0)->getParentComponent());
		EXPECT_TRUE(icon(ctl(), 0)->isAlwaysOnTop());

		// part 1's A is the link's target: half strength
		binding->bind(ctl2(), index("A"), 1);
		ASSERT_TRUE(links().linkRegion("r", 0, 1, false));
		ASSERT_TRUE(shown(ctl(), 1));
		EXPECT_FLOAT_EQ(1.0f, icon(ctl(), 1)->getAlpha());
		// Two icons form a pair 74 pixels wide, centred on the same corner: the lock starts at 100
		// - 37 = 63 and the link at 63 + 37 = 100.
		EXPECT_EQ(63, icon(ctl(), 0)->getX());
		EXPECT_EQ(100, icon(ctl(), 1)->getX());
		EXPECT_EQ(182, icon(ctl(), 0)->getY());
		EXPECT_EQ(182, icon(ctl(), 1)->getY());
		ASSERT_TRUE(shown(ctl2(), 1));
		EXPECT_FALSE(shown(ctl2(), 0));
		EXPECT_EQ(128, juce::roundToInt(icon(ctl2(), 1)->getAlpha() * 255.0f));	// JUCE keeps a byte

		// both source and target: full strength
		ASSERT_TRUE(links().linkRegion("r", 2, 0, false));
		EXPECT_FLOAT_EQ(1.0f, icon(ctl(), 1)->getAlpha());

		ASSERT_TRUE(locking().unlockRegion(0, "r"));
		EXPECT_FALSE(shown(ctl(), 0));
		EXPECT_TRUE(shown(ctl(), 1));
	}

	TEST_F(OverlaysTest, UnbindHidesAndBindingAgainShowsByTheState)
	{
		binding->bind(ctl(), index("A"), 0);
		ASSERT_TRUE(locking().lockRegion(0, "r"));
		ASSERT_TRUE(shown(ctl(), 0));
		// Remembered to show further down that binding again reuses this icon instead of creating
		// another.
		auto* lock = icon(ctl(), 0);

		binding->unbind(&ctl());
		EXPECT_FALSE(shown(ctl(), 0));
		// The overlay itself survives the unbinding and only lets go of its parameter.
		EXPECT_EQ(nullptr, overlays->getOverlay(&ctl())->getParameter());
		// no listener is left on the parameter: changing its state reaches nothing
		ASSERT_TRUE(locking().unlockRegion(0, "r"));
		ASSERT_TRUE(locking().lockRegion(0, "r"));
		EXPECT_FALSE(shown(ctl(), 0));

		binding->bind(ctl(), index("A"), 0);
		EXPECT_TRUE(shown(ctl(), 0));
		EXPECT_EQ(lock, icon(ctl(), 0));

		binding->unbind(&ctl());
		binding->bind(ctl(), index("C"), 0);	// C is in no region
		EXPECT_FALSE(shown(ctl(), 0));
	}

	TEST_F(OverlaysTest, TheFirstSizeIsKeptAndAControlWithoutParentWaits)
	{
		binding->bind(ctl(), index("A"), 0);
		ASSERT_TRUE(locking().lockRegion(0, "r"));
		ASSERT_EQ(37, icon(ctl(), 0)->getWidth());
		ctl().getProperties().set("overlayScale", "0.5");
		ASSERT_TRUE(locking().unlockRegion(0, "r"));
		ASSERT_TRUE(locking().lockRegion(0, "r"));
		// A scale of 0.5 would give 92 pixels, but the size chosen when the icon was created
		// stays.
		EXPECT_EQ(37, icon(ctl(), 0)->getWidth());

		juce::Slider orphan;
		binding->bind(orphan, index("B"), 0);
		// The region is locked, yet without a parent there is nothing to add the icon to.
		EXPECT_EQ(nullptr, icon(orphan, 0));
		editor().addAndMakeVisible(orphan);
		overlays->refreshAll();
		EXPECT_TRUE(shown(orphan, 0));
		// The slider is local and dies before the fixture does, so the binding must let go of it
		// here.
		binding->unbind(&orphan);
	}

	class OverlayConfigTest : public OverlaysTest
	{
	protected:
		OverlayConfigTest() : OverlaysTest(R"(,"overlays":{"overlayPosX":"10","overlayPosY":"-4abc","overlayScale":"0.25","overlayColor":"00ff00"})",
			R"("overlayPosX":"30","overlayScale":"-1","overlayColor":"0000ff80")") {}
	};

	TEST_F(OverlayConfigTest, RootValuesAndPerControlOverrides)
	{
		binding->bind(ctl(), index("A"), 0);
		binding->bind(ctl2(), index("B"), 0);
		const auto c1 = overlays->getOverlay(&ctl())->getOverlayConfig();
		EXPECT_FLOAT_EQ(10.0f, c1.posX);
		// Only the leading number of "-4abc" is read.
		EXPECT_FLOAT_EQ(-4.0f, c1.posY);
		EXPECT_FLOAT_EQ(0.25f, c1.scale);
		EXPECT_EQ(0xff00ff00u, c1.color);
		const auto c2 = overlays->getOverlay(&ctl2())->getOverlayConfig();
		EXPECT_FLOAT_EQ(30.0f, c2.posX);
		// This control sets no vertical offset of its own, so the root's value applies.
		EXPECT_FLOAT_EQ(-4.0f, c2.posY);
		EXPECT_FLOAT_EQ(0.2f, c2.scale);	// -1 is not a scale
		// Skin colours are written as red, green, blue and optional alpha, so "0000ff80" becomes
		// alpha 0x80 in front of 0000ff. With six digits the alpha is ff.
		EXPECT_EQ(0x800000ffu, c2.color);

		ASSERT_TRUE(locking().lockRegion(0, "r"));
		// 46-pixel icons at 100 + 10 - 23 and 200 + 30 - 18
		EXPECT_EQ(juce::Rectangle<int>(87, 173, 46, 46), icon(ctl(), 0)->getBounds());
		// Vertically the sums are 200 - 4 - 23 = 173 and 100 - 4 - 18 = 78.
		EXPECT_EQ(juce::Rectangle<int>(212, 78, 37, 37), icon(ctl2(), 0)->getBounds());

		// two colours at two scales: each icon tinted by its own
		const auto green = icon(ctl(), 0)->getImage().getPixelAt(12, 32);
		EXPECT_EQ(0, green.getRed());
		EXPECT_GT(green.getGreen(), 150);
		const auto blue = icon(ctl2(), 0)->getImage().getPixelAt(10, 26);
		EXPECT_EQ(0, blue.getGreen());
		EXPECT_GT(blue.getBlue(), 150);
		// The colour's alpha of 0x80, which is 128, carries over to the pixel. The limit leaves a
		// little room above it.
		EXPECT_LT(blue.getAlpha(), 140);
	}

	TEST_F(OverlaysTest, ConfigTable)
	{
		binding->bind(ctl(), index("A"), 0);
		auto& o = *overlays->getOverlay(&ctl());
		struct Case
		{
			const char* key;
			juce::var value;
			float scale;
			uint32_t color;
		};
		const Case cases[] = {
			{"overlayScale", "0", 0.2f, 0xffffffff},
			{"overlayScale", "nan", 0.2f, 0xffffffff},
			{"overlayScale", 0.3, 0.3f, 0xffffffff},
			{"overlayColor", "12345", 0.2f, 0xffffffff},	// neither 6 nor 8 characters
			{"overlayColor", "zzzzzz", 0.2f, 0xffffffff},
			{"overlayColor", "102030", 0.2f, 0xff102030},
			{"overlayColor", "10203040", 0.2f, 0x40102030},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.value.toString());
			// Removes the property of the previous case, so whatever a case does not set is back
			// at the default of 0.2 and white.
			ctl().getProperties().clear();
			ctl().getProperties().set(c.key, c.value);
			const auto config = o.getOverlayConfig();
			EXPECT_FLOAT_EQ(c.scale, config.scale);
			EXPECT_EQ(c.color, config.color);
		}
	}

	TEST_F(OverlaysTest, HugeOffsetsSaturate)
	{
		binding->bind(ctl(), index("A"), 0);
		for (const auto* text : {"1e30", "-1e30", "3e9", "inf", "nan"})
		{
			SCOPED_TRACE(text);
			ctl().getProperties().set("overlayPosX", text);
			ctl().getProperties().set("overlayPosY", text);
			ASSERT_TRUE(locking().lockRegion(0, "r"));
			const auto b = icon(ctl(), 0)->getBounds();
			EXPECT_LE(std::abs(b.getX()), genericUI::skinInput::g_maxGeometry);
			EXPECT_LE(std::abs(b.getY()), genericUI::skinInput::g_maxGeometry);
			// Unlocked again so that the lock in the next pass places the icon with the new
			// offsets.
			ASSERT_TRUE(locking().unlockRegion(0, "r"));
		}
	}

	TEST_F(OverlaysTest, OffscreenPaintShowsBothIcons)
	{
		binding->bind(ctl(), index("A"), 0);
		ASSERT_TRUE(locking().lockRegion(0, "r"));
		ASSERT_TRUE(links().linkRegion("r", 0, 1, false));
		const auto shot = genericUI::test::render(editor());
		for (const int i : {0, 1})
		{
			SCOPED_TRACE(i);
			const auto* drawable = icon(ctl(), i);
			ASSERT_NE(nullptr, drawable);
			// the icon's most opaque pixel shows where the icon lies
			const auto& image = drawable->getImage();
			// Finds the most opaque light pixel. Requiring red above 180 leaves out dark parts of
			// the drawing, and the strict comparison keeps the first of several equal pixels.
			juce::Point<int> best;
			int bestAlpha = -1;
			for (int y = 0; y < image.getHeight(); ++y)
				for (int x = 0; x < image.getWidth(); ++x)
					if (image.getPixelAt(x, y).getAlpha() > bestAlpha && image.getPixelAt(x, y).getRed() > 180)
					{
						bestAlpha = image.getPixelAt(x, y).getAlpha();
						best = {x, y};
					}
			// The icon is drawn at its own size, so a pixel of the image is simply offset by the
			// icon's position.
			const auto at = drawable->getPosition() + best;
			const auto c = shot.getPixelAt(at.x, at.y);
			EXPECT_GT(c.getRed(), 180) << at.toString();
			EXPECT_EQ(c.getRed(), c.getBlue());
			// beside the pair nothing was drawn
			EXPECT_LT(shot.getPixelAt(drawable->getX() - 3, drawable->getY() - 3).getRed(), 40);
		}
	}
}
