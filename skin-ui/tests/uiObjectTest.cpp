/*
 * Checks how skin JSON turns into object properties and how the skinInput helpers treat odd input.
 * The object tests parse a literal and query the result directly, so no editor or control is
 * created. The helper tests mostly run tables of input and expected result.
 */
#include "support/fixtures.h"

#include "skin-ui/skinInput.h"
#include "skin-ui/uiObject.h"

#include <cfloat>
#include <climits>
#include <cstring>

namespace genericUI::test
{
	// The key x occurs in three groups. parameterAttachment sorts before rotary and spritesheet,
	// so its 20 wins although spritesheet stands first in the JSON.
	TEST(UiObject, PropertiesComeFromTheGroupWhoseNameSortsFirst)
	{
		const UiObject object(juce::JSON::parse(R"({"name":"n","spritesheet":{"x":"10","texture":"t"},"parameterAttachment":{"x":"20"},"rotary":{"x":"30","style":""}})"), false);
		EXPECT_EQ(object.getName(), "n");
		EXPECT_EQ(object.getPropertyInt("x"), 20);
		EXPECT_EQ(object.getProperty("texture"), "t");
		EXPECT_EQ(object.getProperty("style", "Rotary"), "") << "an empty value is a value";
		EXPECT_EQ(object.getProperty("none", "dflt"), "dflt");
		EXPECT_EQ(object.getPropertyInt("style", 7), 7) << "an empty text gives the default";
		EXPECT_TRUE(object.hasComponent("rotary"));
		EXPECT_FALSE(object.hasComponent("label"));
	}

	TEST(UiObject, IntegersReadAsStrtolDoesSaturated)
	{
		struct Case { const char* text; int value; };
		// Parsing stops at the first character that does not fit a decimal integer: 1e5 gives 1
		// and 0x10 gives 0.
		for (const auto& c : {Case{"69.5", 69}, Case{"abc", 0}, Case{"  -12x", -12}, Case{"+7", 7}, Case{"0x10", 0}, Case{"2147483647", INT_MAX},
		                      Case{"2147483648", INT_MAX}, Case{"-99999999999999999999", INT_MIN}, Case{"1e5", 1}})
			EXPECT_EQ(skinInput::parseInt(c.text), c.value) << c.text;

		EXPECT_FLOAT_EQ(skinInput::parseFloat("1.25x"), 1.25f);
		EXPECT_FLOAT_EQ(skinInput::parseFloat("1e300"), FLT_MAX);
		EXPECT_EQ(skinInput::saturatingAdd(INT_MAX, 5), INT_MAX);
		EXPECT_EQ(skinInput::saturatingAdd(INT_MIN, -5), INT_MIN);
	}

	TEST(UiObject, PlainFileNames)
	{
		for (const char* ok : {"knob", "knob_mid.png", "a..b", ".hidden", "..x"})
			EXPECT_TRUE(skinInput::isPlainFileName(ok)) << ok;
		// The explicit length 3 keeps the embedded null; built from the bare literal the string
		// would be just a, a plain name.
		for (const auto& bad : std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", "/abs", std::string("a\0b", 3)})
			EXPECT_FALSE(skinInput::isPlainFileName(bad)) << bad;
	}

	TEST(UiObject, JsonNestingOutsideStrings)
	{
		struct Case { const char* text; size_t depth; };
		// Brackets inside single or double quotes do not count, an escaped quote keeps the string
		// open, and closing brackets at depth zero do not push it lower, so ]]][[ gives 2.
		for (const auto& c : {Case{"{}", 1}, Case{"[[1],[2,[3]]]", 3}, Case{R"({"a":"[[[[","b":'{{{'})", 1}, Case{R"(["\"[[[\\"])", 1}, Case{"]]][[", 2}, Case{"", 0}})
			EXPECT_EQ(skinInput::jsonNestingDepth(c.text, std::strlen(c.text)), c.depth) << c.text;
		const std::string deep(100000, '[');
		EXPECT_EQ(skinInput::jsonNestingDepth(deep.data(), deep.size()), skinInput::g_maxJsonDepth + 1) << "the scan stops past the limit";
	}

	TEST(UiObject, StructureKeysOfTheWrongTypeAreIgnored)
	{
		// children and controllerlinks hold objects where arrays are expected, and label holds
		// text where a group is expected.
		const UiObject object(juce::JSON::parse(R"({"name":7,"children":{"a":1},"templates":"x","controllerlinks":{},"label":"text","g":{"n":1.5,"b":true,"s":"s"}})"), false);
		EXPECT_EQ(object.getName(), "7");
		EXPECT_TRUE(object.getChildren().empty());
		EXPECT_TRUE(object.getTemplates().empty());
		EXPECT_FALSE(object.hasComponent("label"));
		EXPECT_EQ(object.getProperty("n"), "1.5");
		EXPECT_EQ(object.getProperty("b"), "1");
		EXPECT_EQ(object.getControllerLinkCountRecursive(), 0u);
	}

	TEST(UiObject, CollectsVariantsFromChildrenAndTemplates)
	{
		// The empty texture adds nothing, and c is found through a child of a template.
		const UiObject object(juce::JSON::parse(R"({"g":{"texture":"root"},"children":[{"g":{"texture":"b"}},{"g":{"texture":""},"templates":[{"g":{"texture":"a"},"children":[{"g":{"texture":"c"}}]}]}]})"), false);
		std::set<std::string> names;
		object.collectVariants(names, "texture");
		EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c", "root"}));
	}
}
