/*
 * Checks loading as a whole: which message a faulty skin ends with, what gets fetched and in which
 * order, and how the loaded editor answers lookups. The table from loadCases() drives the
 * parameterised test, which offers the same set of damaged files to all cases and compares the
 * complete error text. The remaining tests use a second fixture and cover image limits, file
 * names, caching, lookups by name and parameter, root settings and the enabled state. Small
 * builders at the top write the JSON objects, and pngWithHeaderSize() forges image dimensions.
 */
#include "support/fixtures.h"

#include "skin-ui/skinInput.h"
#include "skin-ui/uiObject.h"

#include <gmock/gmock.h>

namespace genericUI::test
{
	namespace
	{
		// _extra follows the other groups. It may repeat "rotary" or "spritesheet", as some cases
		// do, and these count on the later group replacing the one written here.
		std::string knob(const std::string& _name, const std::string& _extra = {})
		{
			return str(R"({"name":")", _name, R"(","rotary":{},"spritesheet":{"x":"0","y":"0","width":"40","height":"40","tileSizeX":"40","tileSizeY":"40"})", _extra, "}");
		}

		// The smallest object that loads: a type group with a size, with no texture or parameter
		// to resolve.
		std::string plain(const std::string& _name, const std::string& _extra = {})
		{
			return str(R"({"name":")", _name, R"(","component":{"x":"0","y":"0","width":"10","height":"10"})", _extra, "}");
		}

		std::string textButton(const std::string& _name)
		{
			return str(R"({"name":")", _name, R"(","textbutton":{"x":"0","y":"0","width":"10","height":"10"}})");
		}

		// One row of the table: an empty error means that the document has to load.
		struct LoadCase
		{
			const char* name;
			std::string json;
			std::string error;
		};

		// Overwrites the dimensions in the header of a real 4 x 4 PNG. Checksum and pixel data
		// stay those of the small image, so a file can claim a huge size in a few bytes.
		std::string pngWithHeaderSize(const uint32_t _w, const uint32_t _h)
		{
			const auto block = toPng(makeFlatImage(4, 4, juce::Colours::red));
			std::string bytes(static_cast<const char*>(block.getData()), block.getSize());
			// Writes big-endian, highest byte first, to the width at offset 16 and the height at
			// offset 20: 8193 is 0x2001 and becomes 00 00 20 01.
			for (int i = 0; i < 4; ++i)
			{
				bytes[16 + i] = static_cast<char>(_w >> (24 - 8 * i));
				bytes[20 + i] = static_cast<char>(_h >> (24 - 8 * i));
			}
			return bytes;
		}

		// The expected texts are complete messages, so a reworded error in the editor has to be
		// changed here too.
		std::vector<LoadCase> loadCases()
		{
			// Begins with a space, which follows the object's name. Where the object has no name,
			// as in the first rows, the message therefore has two spaces in a row.
			const std::string sizeMsg = " is invalid, each side must be > 0";
			// The bound applies to side times scale: 2048 x 8 = 16384 passes, 2049 x 8 = 16392
			// fails.
			const std::string screenMsg = " is too large, each side times the scale must not exceed 16384";
			// Depth 256 is the last one allowed. It gets past the parser and then fails for want
			// of a size, while 257 already fails as JSON, so the two messages tell the stages
			// apart.
			const auto deep = [](const size_t _n) { return std::string(_n, '[') + std::string(_n, ']'); };
			// Gives a whole sibling group with its leading comma, fit for the extra argument of
			// the builders.
			const auto link = [](const std::string& _s, const std::string& _d, const std::string& _c) {
				return R"(,"controllerlinks":[{"source":")" + _s + R"(","dest":")" + _d + R"(","condition":")" + _c + R"("}])";
			};
			// _body is the inside of the tab group, so rows can leave out "name", "buttons" or
			// "pages" one by one.
			const auto tab = [](const std::string& _body) { return R"(,"tabgroup":{)" + _body + "}"; };

			// Some rows pin down a boundary rather than a fault. A missing "buttons" array fails,
			// yet two empty arrays load and define no group. A scale of 0 counts as 1, which keeps
			// a side of 16384 allowed. A template needs no valid size, unlike an object. Keys
			// written beside the type group are not read as properties, which leaves the size at
			// 0x0. In "TabTwice" the same group appears on the root and on a child, as group names
			// are shared by the whole tree.
			return {
				{"ArrayDocument", "[1,2]", "Size 0x0 for object named " + sizeMsg},
				{"EmptyDocument", "", "Size 0x0 for object named " + sizeMsg},
				{"NotJson", "{\"name\":", "Failed to load json"},
				{"TrailingCommasLoad", R"({"name":"Root","root":{"width":"40","height":"30",},"children":[)" + plain("a") + ",],}", ""},
				{"Nested256Parses", deep(256), "Size 0x0 for object named " + sizeMsg},
				{"Nested257Refused", deep(257), "Failed to load json"},
				{"Brackets200k", std::string(200000, '['), "Failed to load json"},
				{"NoTypeGroup", rootWith(R"({"name":"knob","spritesheet":{"width":"4","height":"4"}})"), "Failed to determine object type for object named knob"},
				{"NoTypeNoName", rootWith(R"({"spritesheet":{"width":"4","height":"4"}})"), "Failed to determine object type for object named "},
				{"WidthZero", rootWith(R"({"name":"k","component":{"width":"0","height":"30"}})"), "Size 0x30 for object named k" + sizeMsg},
				{"WidthNegative", rootWith(R"({"name":"k","component":{"width":"-5","height":"30"}})"), "Size -5x30 for object named k" + sizeMsg},
				{"TopLevelKeyIgnored", rootWith(R"({"name":"k","x":"1","width":"5","height":"5","component":{}})"), "Size 0x0 for object named k" + sizeMsg},
				{"RootHuge", R"({"name":"Root","root":{"width":"100000","height":"100000"}})", "Size 100000x100000 at scale 1 for object named Root" + screenMsg},
				{"RootSideTimesScaleOverTheBound", R"({"name":"Root","root":{"width":"2049","height":"100","scale":"8"}})", "Size 2049x100 at scale 8 for object named Root" + screenMsg},
				{"RootSideOverTheBound", R"({"name":"Root","root":{"width":"100","height":"16385"}})", "Size 100x16385 at scale 1 for object named Root" + screenMsg},
				{"RootSideTimesScaleAtTheBound", R"({"name":"Root","root":{"width":"2048","height":"2048","scale":"8"}})", ""},
				{"RootSideAtTheBound", R"({"name":"Root","root":{"width":"16384","height":"10"}})", ""},
				{"ScaleHuge", R"({"name":"Root","root":{"width":"100","height":"100","scale":"1e30"}})", "Scale 1e+30 for object named Root is too large, it must not exceed 8"},
				{"ScaleInfinite", R"({"name":"Root","root":{"width":"100","height":"100","scale":"inf"}})", "Scale inf for object named Root is too large, it must not exceed 8"},
				{"ScaleJustOverEight", R"({"name":"Root","root":{"width":"100","height":"100","scale":"8.01"}})", "Scale 8.01 for object named Root is too large, it must not exceed 8"},
				{"ScaleZeroCountsAsOne", R"({"name":"Root","root":{"width":"16384","height":"100","scale":"0"}})", ""},
				{"TemplateWithoutSize", rootWith(plain("a"), R"(,"templates":[{"name":"t","component":{"width":"-5"}}])"), ""},
				{"ConditionNoValues", rootWith(plain("a", R"(,"condition":{"enableOnKey":"k","enableOnValues":""})")), "Condition does not specify any values"},
				{"ConditionOnlySeparators", rootWith(plain("a", R"(,"condition":{"enableOnKey":"k","enableOnValues":",;"})")), "Condition does not specify any values"},
				{"ConditionNoKey", rootWith(plain("a", R"(,"condition":{"enableOnValues":"1"})")), "Unknown condition type, neither 'enableOnParameter' nor 'enableOnKey' specified"},
				{"ConditionUnknownParameter", rootWith(plain("a", R"(,"condition":{"enableOnParameter":"Nope","enableOnValues":"1"})")), "Parameter named Nope not found"},
				{"BindingUnknownParameter", rootWith(knob("k", R"(,"parameterAttachment":{"parameter":"Nope"})")), "Parameter named Nope not found"},
				{"UnknownSliderStyle", rootWith(knob("k", R"(,"rotary":{"style":"linearVertical"})")), "Unknown slider style type linearVertical"},
				{"TabNoName", rootWith(plain("a"), tab(R"("buttons":[],"pages":"x")")), "tab group needs to have a name"},
				{"TabNoButtons", rootWith(plain("a"), tab(R"("name":"T","pages":["a"])")), "tab group needs to define at least one button but 'buttons' array not found"},
				{"TabNoPages", rootWith(plain("a"), tab(R"("name":"T","buttons":["a"])")), "tab group needs to define at least one page but 'pages' array not found"},
				{"TabEmptyButton", rootWith(plain("a"), tab(R"("name":"T","buttons":["a",""],"pages":[""])")), "tab group button name must not be empty"},
				{"TabEmptyPage", rootWith(plain("a"), tab(R"("name":"T","buttons":["a"],"pages":[""])")), "tab group page name must not be empty"},
				{"TabCounts", rootWith(plain("a"), tab(R"("name":"T","buttons":["a","b","c"],"pages":["a","b"])")), "tab group page count must match tap group button count"},
				{"TabEmptyArrays", rootWith(plain("a"), tab(R"("name":"T","buttons":[],"pages":[])")), ""},
				{"TabTwice", rootWith(plain("p", tab(R"("name":"T","buttons":["b"],"pages":["p"])")) + "," + textButton("b"), tab(R"("name":"T","buttons":["b"],"pages":["p"])")), "tab group T is already defined"},
				{"TabButtonNotAButton", rootWith(plain("p") + "," + plain("b"), tab(R"("name":"T","buttons":["b"],"pages":["p"])")), "Object named b is not a button"},
				{"TabMissingPage", rootWith(textButton("b"), tab(R"("name":"T","buttons":["b"],"pages":["p"])")), "Failed to find component named p"},
				{"LinkEmptySource", rootWith(plain("a"), link("", "d", "c")), "source for controller link needs to have a name"},
				{"LinkEmptyDest", rootWith(plain("a"), link("s", "", "c")), "destination for controller link needs to have a name"},
				{"LinkEmptyCondition", rootWith(plain("a"), link("s", "d", "")), "condition for controller link needs to have a name"},
				{"LinkToItself", rootWith(knob("s") + "," + textButton("c"), link("s", "s", "c")), "controller link source s must not be its own destination"},
				{"LinkConditionTwice", rootWith(knob("s") + "," + knob("d") + "," + textButton("c") + "," + textButton("c"), link("s", "d", "c")), "Failed to find unique component named c, found more than one object with that name"},
				{"LinkConditionMissing", rootWith(knob("s") + "," + knob("d"), link("s", "d", "c")), "Failed to find component named c"},
				{"LinkDestNotASlider", rootWith(knob("s") + "," + plain("d") + "," + textButton("c"), link("s", "d", "c")), "Object named d is not a slider"},
				{"LinkSourceNotASlider", rootWith(plain("s") + "," + knob("d") + "," + textButton("c"), link("s", "d", "c")), "Object named s is not a slider"},
				{"TemplateNoName", rootWith(plain("a"), R"(,"templates":[{"label":{}}])"), "Every template needs to have a name"},
				{"TemplateTwice", rootWith(plain("a", R"(,"templates":[{"name":"tpl"}])") + "," + plain("b", R"(,"templates":[{"name":"tpl"}])")), "Template with name 'tpl' exists more than once"},
				{"ImageMissing", rootWith(knob("k", R"(,"spritesheet":{"width":"4","height":"4","texture":"knob_mid"})")), "Failed to find image named knob_mid.png"},
				{"FontMissing", rootWith(R"({"name":"l","label":{"width":"4","height":"4","fontFile":"Digital"}})"), "Failed to find font named Digital.ttf"},
				{"ImageUndecodable", rootWith(plain("k", R"(,"image":{"texture":"garbage"})")), "Failed to decode image named garbage.png"},
				{"ImageUndecodableAnyFirstByte", rootWith(plain("k", R"(,"image":{"texture":"garbage2"})")), "Failed to decode image named garbage2.png"},
				{"FontUndecodable", rootWith(R"({"name":"l","label":{"width":"4","height":"4","fontFile":"bad"}})"), "Failed to decode font named bad.ttf"},
				{"ImageTooWide", rootWith(plain("k", R"(,"image":{"texture":"wide"})")), "Failed to decode image named wide.png"},
				{"ImageTooManyPixels", rootWith(plain("k", R"(,"image":{"texture":"huge"})")), "Failed to decode image named huge.png"},
				{"ImageDamagedJpeg", rootWith(plain("k", R"(,"image":{"texture":"jpeg"})")), "Failed to decode image named jpeg.png"},
				{"ImageSvg", rootWith(plain("k", R"(,"image":{"texture":"svg"})")), "Failed to decode image named svg.png"},
				{"ImageGif", rootWith(plain("k", R"(,"image":{"texture":"gif"})")), "Failed to decode image named gif.png"},
			};
		}

		// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
		// LoadCase. Without it a failing case would be printed as raw bytes.
		void PrintTo(const LoadCase& _case, std::ostream* _os)
		{
			*_os << _case.name;
		}

		// GuiTest is the fixture, and WithParamInterface adds GetParam() without a second test
		// base class.
		class EditorLoad : public GuiTest, public ::testing::WithParamInterface<LoadCase> {};
	}

	TEST_P(EditorLoad, FailsWithItsMessage)
	{
		// Every case gets all the damaged files below; a skin that names none of them never asks
		// for them.
		Skin skin(GetParam().json);
		// Has "PNG" after the first byte and so reaches libpng, which has to reject the rest. The
		// next file differs in its first byte, which the format test does not look at.
		skin.iface.addFile("garbage.png", std::string("\x89PNG not really"));
		skin.iface.addFile("garbage2.png", std::string("?PNG\r\n\x1a\n not really"));
		skin.iface.addFile("bad.ttf", std::string("\0\1\0\0 not a font"));
		// One column over the side limit of 8192, with few pixels in total.
		skin.iface.addFile("wide.png", pngWithHeaderSize(8193, 4));
		// Both sides are within 8192, but 6000 x 6000 = 36000000 pixels exceeds the limit of
		// 33554432.
		skin.iface.addFile("huge.png", pngWithHeaderSize(6000, 6000));
		// inputs that crash or over-read JUCE's JPEG, SVG and GIF readers
		skin.iface.addFile("jpeg.png", std::string("\xff\xd8\xff\x03\x18\x00\xff\xda\x4d\xa4\x67\x00\x00\x03\x11\x00\x4d\xa4\x4d\x0a\x16\x54\xff\xd9", 24));
		skin.iface.addFile("svg.png", std::string("<svg><path d=\"h\"></"));
		// The length is passed because the bytes contain NULs, at which the string would otherwise
		// end.
		skin.iface.addFile("gif.png", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 43));
		EXPECT_EQ(skin.load(), GetParam().error);
	}

	// The row's name becomes part of the test name, so it has to be unique and made of letters,
	// digits or underscores.
	INSTANTIATE_TEST_SUITE_P(Cases, EditorLoad, ::testing::ValuesIn(loadCases()), [](const auto& _info) { return std::string(_info.param.name); });

	// A fixture without a parameter: TEST_F cannot use the parameterised EditorLoad.
	class EditorLoadMisc : public GuiTest {};

	TEST_F(EditorLoadMisc, ImageAtTheLimitsDecodes)
	{
		// The header limits themselves: 8192 per side and 32 MP pass, one more fails
		EXPECT_TRUE(skinInput::isImageSizeAcceptable(pngWithHeaderSize(8192, 4096).data(), 24));
		// 24 bytes are the least that contain both dimensions. 8192 x 4097 is one row, or 8192
		// pixels, over the limit.
		EXPECT_FALSE(skinInput::isImageSizeAcceptable(pngWithHeaderSize(8192, 4097).data(), 24));
		// The height has to be checked by itself, since 4 x 8193 is far below the pixel limit.
		EXPECT_FALSE(skinInput::isImageSizeAcceptable(pngWithHeaderSize(4, 8193).data(), 24));
		// Not a PNG and too short for a header: the size check lets it through, as it judges
		// nothing but PNG headers.
		EXPECT_TRUE(skinInput::isImageSizeAcceptable("GIF89a", 6));
	}

	TEST_F(EditorLoadMisc, UnsafeNamesFailBeforeAnyFetch)
	{
		// The third name passes through two readers: C++ turns it into a\\b, and JSON turns that
		// into a\b with a single backslash.
		const std::vector<std::string> names{"../knob", "a/b", "a\\\\b", ".", ".."};
		for (const auto& name : names)
		{
			// Textures and fonts take their file names from different keys, and both have to be
			// checked.
			for (const char* key : {"texture", "fontFile"})
			{
				// The group "z" names a good texture that exists. If names were checked one at a
				// time during fetching, it could be fetched before the bad name is found, and the
				// count below would show it.
				Skin skin(rootWith(plain("k", R"(,"image":{")" + std::string(key) + R"(":")" + name + R"("},"z":{"texture":"fine"})")));
				skin.iface.addFile("fine.png", toPng(makeFlatImage(2, 2, juce::Colours::red)));
				const auto error = skin.load();
				EXPECT_EQ(error.rfind("Invalid file name ", 0), 0u) << name << ": " << error;
				EXPECT_EQ(skin.iface.totalFetches(), 1) << name;	// the document only
			}
		}

		Skin skin(rootWith(""), "../skin.json");
		// The document's own name passes the same check, here before even the document is fetched.
		EXPECT_EQ(skin.load("../skin.json"), "Invalid file name ../skin.json");
		EXPECT_EQ(skin.iface.totalFetches(), 0);
	}

	TEST_F(EditorLoadMisc, MissingDocument)
	{
		// The document is registered as "skin.json", so asking for another name finds nothing.
		Skin skin(rootWith(""));
		EXPECT_EQ(skin.load("other.json"), "Failed to find file named other.json");
	}

	// Fetches are counted by the fake interface, whose order list would show a repeated name as a
	// further entry.
	TEST_F(EditorLoadMisc, EachTextureAndFontIsFetchedOnce)
	{
		std::string children;
		for (int i = 0; i < 300; ++i)
		{
			// No comma before the first object, one before each later one.
			children += i ? "," : "";
			// All 300 knobs name the same texture and the same font, so anything other than one
			// fetch of each shows up at once.
			children += knob(str("k", std::to_string(i)), R"(,"spritesheet":{"width":"4","height":"4","tileSizeX":"4","tileSizeY":"4","texture":"knob_mid"},"l":{"fontFile":"Digital"})");
		}

		Skin skin(rootWith(children, R"(,"templates":[{"name":"t","label":{"texture":"only_in_template","fontFile":"Digital"}}])"));
		skin.iface.addFile("knob_mid.png", toPng(makeKnobStrip(4, 4, 10)));
		skin.iface.addFile("only_in_template.png", toPng(makeFlatImage(3, 3, juce::Colours::blue)));
		skin.iface.addFile("Digital.ttf", testFontBytes());

		ASSERT_EQ(skin.load(), "");
		// The document comes first, then all images, then the fonts. A texture named nowhere but
		// in a template is loaded as well, so that the template can be applied later.
		EXPECT_EQ(skin.iface.fetchOrder(), (std::vector<std::string>{"skin.json", "knob_mid.png", "only_in_template.png", "Digital.ttf"}));
		ASSERT_NE(skin.editor->getImageDrawable("only_in_template"), nullptr);
		EXPECT_EQ(skin.editor->getImageDrawable("only_in_template")->getWidth(), 3);
		// Images are kept under the name the skin uses; with the extension the lookup finds
		// nothing.
		EXPECT_EQ(skin.editor->getImageDrawable("knob_mid.png"), nullptr);
		EXPECT_EQ(skin.editor->createImageDrawable("nothing"), nullptr);
		EXPECT_NE(skin.editor->getFont("Digital").getTypefacePtr(), nullptr);
		// A missing font throws, whereas a missing image gives nullptr.
		EXPECT_EQ(errorOf([&] { skin.editor->getFont("Other"); }), "Unable to find font named Other");
		EXPECT_EQ(skin.editor->findComponents("k299").size(), 1u);
	}

	TEST_F(EditorLoadMisc, LookupsByNameAndParameter)
	{
		std::string children;
		// Sixteen knobs share one name and one parameter, which loading allows; asking for a
		// unique one is what fails.
		for (int i = 0; i < 16; ++i)
		{
			children += i ? "," : "";
			children += knob("PartVolume", R"(,"parameterAttachment":{"parameter":"Volume"})");
		}
		children += ',';
		// Added last, so the first 16 bindings belong to the PartVolume knobs and can be compared
		// by index below.
		children += knob("Single", R"(,"parameterAttachment":{"parameter":"Cutoff"})");

		Skin skin(rootWith(children));
		skin.iface.addParameter("Volume", 3);
		skin.iface.addParameter("Cutoff", 4);
		ASSERT_EQ(skin.load(), "");

		const auto& all = skin.editor->findComponents("PartVolume");
		ASSERT_EQ(all.size(), 16u);
		for (size_t i = 0; i < all.size(); ++i)
			EXPECT_EQ(all[i], skin.iface.bindings()[i].control) << "creation order";

		const std::string ambiguous = "Failed to find unique component named PartVolume, found more than one object with that name";
		EXPECT_EQ(errorOf([&] { skin.editor->findComponent("PartVolume"); }), ambiguous);
		// The false argument tolerates a missing component, not an ambiguous name: two or more
		// matches throw either way.
		EXPECT_EQ(errorOf([&] { skin.editor->findComponent("PartVolume", false); }), ambiguous);
		EXPECT_EQ(skin.editor->findComponent("Nobody", false), nullptr);
		EXPECT_EQ(errorOf([&] { skin.editor->findComponent("Nobody"); }), "Failed to find component named Nobody");
		// The plural lookup reports a missing name as an empty list and does not throw.
		EXPECT_TRUE(skin.editor->findComponents("Nobody").empty());

		EXPECT_EQ(skin.editor->findComponentsByParam("Volume").size(), 16u);
		// Lookups by parameter follow the same rules as those by name, with messages of their own.
		EXPECT_EQ(errorOf([&] { skin.editor->findComponentByParam("Volume", false); }), "Failed to find unique component with parameter Volume, found more than one object with that parameter");
		EXPECT_EQ(skin.editor->findComponentByParam("Cutoff"), skin.editor->findComponent("Single"));
		EXPECT_EQ(errorOf([&] { skin.editor->findComponentByParam("Nope"); }), "Failed to find component with parameter Nope");
		EXPECT_EQ(skin.editor->findComponentByParam("Nope", false), nullptr);
	}

	TEST_F(EditorLoadMisc, RootBoundsScaleAndCounts)
	{
		// The conditions are nested, "b" inside "a", so a count of 2 needs the recursion; counting
		// direct children would give 1.
		Skin skin(R"({"name":"Root","root":{"x":"5","y":"6","width":"320","height":"200","scale":"0.75"},"children":[)" +
		          plain("a", R"(,"condition":{"enableOnKey":"deviceModel","enableOnValues":"TI"},"children":[)" + plain("b", R"(,"condition":{"enableOnKey":"k","enableOnValues":"1"})") + "]") +
		          R"(],"controllerlinks":[]})");
		// The values before loading: a scale of 1 and nothing to count.
		EXPECT_EQ(skin.editor->getScale(), 1.0f);
		EXPECT_EQ(skin.editor->getConditionCountRecursive(), 0u);
		ASSERT_EQ(skin.load(), "");
		EXPECT_EQ(skin.editor->getBounds(), juce::Rectangle<int>(5, 6, 320, 200));
		EXPECT_FLOAT_EQ(skin.editor->getScale(), 0.75f);
		EXPECT_EQ(skin.editor->getConditionCountRecursive(), 2u);
		// An empty "controllerlinks" array is accepted and adds nothing.
		EXPECT_EQ(skin.editor->getControllerLinkCountRecursive(), 0u);
		EXPECT_EQ(skin.editor->getJsonFilename(), "skin.json");
	}

	// setEnabled() has two ways of showing a disabled control, and the property "disabledAlpha"
	// chooses between them.
	TEST_F(EditorLoadMisc, SetEnabledDimsOrHides)
	{
		juce::Component dimmed, hidden;
		dimmed.setVisible(true);
		hidden.setVisible(true);
		// Set as text, the way a skin delivers it. With it the component is dimmed and disabled
		// but stays visible.
		dimmed.getProperties().set("disabledAlpha", "0.3");

		Editor::setEnabled(dimmed, false);
		EXPECT_TRUE(dimmed.isVisible());
		EXPECT_FALSE(dimmed.isEnabled());
		// JUCE stores a component's alpha in 8 bits, so 0.3 comes back rounded to a step of 1/255.
		EXPECT_NEAR(dimmed.getAlpha(), 0.3f, 1.0f / 255);
		Editor::setEnabled(dimmed, true);
		EXPECT_TRUE(dimmed.isEnabled());
		// Enabling again has to restore full opacity, not just the enabled flag.
		EXPECT_FLOAT_EQ(dimmed.getAlpha(), 1.0f);

		Editor::setEnabled(hidden, false);
		EXPECT_FALSE(hidden.isVisible());
		// Without the property the component is hidden and its enabled flag left alone, so making
		// it visible is all it takes to bring it back.
		EXPECT_TRUE(hidden.isEnabled());
		Editor::setEnabled(hidden, true);
		EXPECT_TRUE(hidden.isVisible());
	}

	TEST_F(EditorLoadMisc, NumbersAndBooleansAsValuesReadAsVarText)
	{
		// The other documents here write numbers as strings. Real JSON numbers have to work too:
		// 200.0 still gives the integer height 200. The boolean belongs to a key that no check
		// here uses and must not make the load fail.
		Skin skin(R"({"name":"Root","root":{"width":320,"height":200.0,"scale":1.5,"flag":true}})");
		ASSERT_EQ(skin.load(), "");
		EXPECT_EQ(skin.editor->getWidth(), 320);
		EXPECT_EQ(skin.editor->getHeight(), 200);
		EXPECT_FLOAT_EQ(skin.editor->getScale(), 1.5f);
	}
}
