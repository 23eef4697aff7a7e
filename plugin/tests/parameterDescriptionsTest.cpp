/*
 * Loads small JSON texts into ParameterDescriptions and compares the error text and the resulting
 * tables with exact expectations. Helpers swap one section of a DescriptionFile and leave its
 * other sections as they are, so a case states just the piece it is about. Two tables drive the
 * loader's failures: problems that are collected while loading goes on, and fatal ones that leave
 * the tables empty. Single tests then read back derived defaults, page folding, value lists,
 * regions and the controller map. A third table pins down how comments are cut from the text
 * before it reaches the JSON parser.
 */
#include "plugin/parameterDescriptions.h"

#include "plugin/tests/support/descriptionFiles.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <cctype>

namespace
{
	using namespace pluginLib;
	using test::DescriptionFile;

	// One row of the table of collected errors. The loader appends a line per problem and goes on,
	// so a row can expect several lines, in the order in which they are found.
	struct ErrorCase
	{
		// Becomes the last part of the test's name, so it must be unique within the table and hold
		// letters, digits or underscores.
		const char* name;
		DescriptionFile file;
		// Empty means that the file must load without a complaint, as in BoolAsInt, where 1 and 0
		// pass for bools.
		std::string errors;		// the whole error text
	};

	// Takes the elements of the parameter array without the brackets around them. Keys that an
	// element leaves out come from the file's defaults, which give a range of 0 to 2 and the list
	// l3, as the expected messages show.
	DescriptionFile params(std::string _parameters)
	{
		DescriptionFile f;
		f.parameters = std::move(_parameters);
		return f;
	}

	// Takes members of the value list object without the outer braces. The lists l3 and l4 stay
	// available beside them, since cases that set their own lists still rely on l3.
	DescriptionFile lists(std::string _lists)
	{
		DescriptionFile f;
		f.valueLists = std::move(_lists);
		return f;
	}

	// Declares P and Q so that packet items have names that resolve. X and Y in the rows are then
	// missing on purpose.
	DescriptionFile packets(std::string _packets)
	{
		DescriptionFile f;
		f.parameters = R"({"name": "P"}, {"name": "Q", "index": 1})";
		f.packets = std::move(_packets);
		return f;
	}

	DescriptionFile regions(std::string _regions)
	{
		DescriptionFile f;
		f.parameters = R"({"name": "P"}, {"name": "Q", "index": 1})";
		f.regions = std::move(_regions);
		return f;
	}

	// Leaves the parameters alone: the file's own ones include P at position 0, which the
	// controller entries target.
	DescriptionFile controllers(std::string _controllers)
	{
		DescriptionFile f;
		f.controllers = std::move(_controllers);
		return f;
	}

	// Wraps the items as one packet called p, the name quoted in the messages. The index in a
	// message counts from 0 within these items.
	std::string withPackets(const std::string& _items)
	{
		return R"("p": [)" + _items + "]";
	}

	// Some rows need arithmetic. PacketByteNumberIsHex: the JSON number 240 is read as hex digits,
	// 0x240 = 576, which exceeds 255. ListKeyTwice: "1" and " 1" both parse to 1.
	// SoftKnobListSize: S runs from 0 to 3, four values against three texts in l3, and then the
	// texts a, b and c are looked up as parameter names too. ValueListShortFullRange spans more
	// values than a 32-bit int can count and must still be reported. PacketFirstErrorStops expects
	// one line, as a malformed item ends its packet, while PacketParameterMissing reports both
	// unknown names.
	const ErrorCase g_errorCases[] =
	{
		// parameters
		{"NotAnObject", params("5"), "Parameter desc 0 has no properties defined\n"},
		{"NoProperties", params(R"({"name": "P"}, {})"), "Parameter desc 1 has no properties defined\n"},
		{"NoName", params(R"({"displayName": "P"})"), "Parameter desc 0 doesn't have a name\n"},
		{"MissingRequired", [] { auto f = params(R"({"name": "P", "min": 0, "max": 2, "toText": "l3", "isPublic": true, "isDiscrete": false,
			"isBool": false, "isBipolar": false, "index": 0, "class": ""})"); f.defaults = "{}"; return f; }(),
			"Property page not found for parameter description P and no default provided\nProperty page of parameter desc P is not of type int \n"},
		{"NullIsNotAnInt", params(R"({"name": "P", "page": null})"), "Property page of parameter desc P is not of type int \n"},
		{"NoDefaults", [] { auto f = params(R"({"name": "P", "min": 0, "max": 2, "toText": "l3", "isPublic": true, "isDiscrete": false,
			"isBool": false, "isBipolar": false, "page": 1, "index": 0, "class": ""})"); f.defaults = "5"; return f; }(), ""},
		{"MinNotInt", params(R"({"name": "P", "min": "1"})"), "Property min of parameter desc P is not of type int \n"},
		{"MaxBelowMin", params(R"({"name": "P", "min": 5, "max": 2})"), "P: max value must be larger than min value but min is 5, max is 2\n"},
		{"DefaultOutsideRange", params(R"({"name": "P", "default": 7})"), "P: default value must be within parameter range 0 to 2 but default value is specified as 7\n"},
		{"ValueListMissing", params(R"({"name": "P", "toText": "nope"})"), "P: Value list nope not found\n"},
		{"ValueListShort", params(R"({"name": "P", "max": 5})"), "P: value list l3 contains only 3 entries but parameter range is 0-5\n"},
		{"ValueListShortFullRange", params(R"({"name": "P", "min": -2147483647, "max": 2147483647})"),
			"P: value list l3 contains only 3 entries but parameter range is -2147483647-2147483647\n"},
		{"ToTextNotString", params(R"({"name": "P", "toText": 5})"), "Property toText of parameter desc P is not of type string\nP: Value list 5 not found\n"},
		{"BoolNotBool", params(R"({"name": "P", "isPublic": "yes"})"), "Property isPublic of parameter desc P is not of type bool \n"},
		{"BoolAsInt", params(R"({"name": "P", "isPublic": 1, "isBool": 0})"), ""},
		{"ClassTrailingBar", params(R"({"name": "P", "class": "Global|"})"), "Class  is unknown\n"},
		{"ClassCase", params(R"({"name": "P", "class": "global|NonPartSensitive"})"), "Class global is unknown\n"},
		{"DuplicateName", params(R"({"name": "P"}, {"name": "P", "index": 1})"), "Parameter named P is already defined\n"},
		{"SoftKnobSelectMissing", params(R"({"name": "P", "softknobTargetSelect": "S", "softknobTargetList": "l3"})"), "P: soft knob target parameter S not found\n"},
		{"SoftKnobListUnset", params(R"({"name": "S"}, {"name": "P", "softknobTargetSelect": "S"})"), "P: soft knob target list not specified\n"},
		{"SoftKnobListMissing", params(R"({"name": "S"}, {"name": "P", "softknobTargetSelect": "S", "softknobTargetList": "x"})"), "P: soft knob target list 'x' not found\n"},
		{"SoftKnobListSize", params(R"({"name": "S", "max": 3, "toText": "l4"}, {"name": "P", "softknobTargetSelect": "S", "softknobTargetList": "l3"})"),
			"P: soft knob target list l3 has 3 entries but target select parameter S has a range of 4\n"
			"P - S: soft knob source parameter a not found\nP - S: soft knob source parameter b not found\nP - S: soft knob source parameter c not found\n"},
		{"SoftKnobTargetsExist", [] { auto f = params(R"({"name": "S"}, {"name": "P", "softknobTargetSelect": "S", "softknobTargetList": "t"})"); f.valueLists = R"("t": ["", "S", "P"])"; return f; }(), ""},

		// value lists
		{"ListEmptyArray", lists(R"("e": [])"), "Failed to parse value list e: value list e is not a valid array of strings\n"},
		{"ListNeither", lists(R"("x": 5)"), "Failed to parse value list x: value list x neither contains an array of strings nor a map of values => strings\n"},
		{"ListNegativeKey", lists(R"("n": {"0": "a", "-1": "b"})"), "Failed to parse value list n: Invalid parameter index '-1 in value list 'n', values must be >= 0\n"},
		{"ListKeyTwice", lists(R"("d": {"1": "a", " 1": "b"})"), "Failed to parse value list d: Parameter index ' 1 in value list 'd has been specified twice\n"},
		{"ListKeyTooLarge", lists(R"("h": {"65536": "a"})"), "Failed to parse value list h: Invalid parameter index '65536 in value list 'h', values must be <= 65535\n"},
		{"ListKeyHuge", lists(R"("g": {"2000000000": "a"})"), "Failed to parse value list g: Invalid parameter index '2000000000 in value list 'g', values must be <= 65535\n"},
		{"ListKeyBeyond64Bits", lists(R"("g": {"99999999999999999999999": "a"})"), "Failed to parse value list g: Invalid parameter index '99999999999999999999999 in value list 'g', values must be <= 65535\n"},
		{"ListLargestKey", lists(R"("k": {"65535": "a"})"), ""},

		// packets
		{"PacketNotArray", packets(R"("p": 5)"), "midi packet p is empty\n"},
		{"PacketEmptyArray", packets(R"("p": [])"), ""},
		{"PacketUnknownType", packets(withPackets(R"({"type": "word"})")), "Unknown midi packet data type 'word', midi packet p, index 0\n"},
		{"PacketItemNotObject", packets(withPackets(R"({"type": "null"}, 7)")), "Unknown midi packet data type '', midi packet p, index 1\n"},
		{"PacketByteWithoutValue", packets(withPackets(R"({"type": "byte"})")), "no value specified for type byte, midi packet p, index 0\n"},
		{"PacketByteNumberIsHex", packets(withPackets(R"({"type": "byte", "value": 240})")), "Midi byte must be in range 0-255\n"},
		{"PacketByteTooLarge", packets(withPackets(R"({"type": "byte", "value": "0x1ff"})")), "Midi byte must be in range 0-255\n"},
		{"PacketByteNegative", packets(withPackets(R"({"type": "byte", "value": "-1"})")), "Midi byte must be in range 0-255\n"},
		{"PacketParamWithoutName", packets(withPackets(R"({"type": "byte", "value": "f0"}, {"type": "param"})")), "no parameter name specified for type param, midi packet p, index 1\n"},
		{"PacketMask", packets(withPackets(R"({"type": "param", "name": "P", "mask": "100"})")), "mask needs to be between 00 and ff but got 100\n"},
		{"PacketShift", packets(withPackets(R"({"type": "param", "name": "P", "shift": 8})")), "right shift value needs to be between 0 and 7 but got 8\n"},
		{"PacketShiftText", packets(withPackets(R"({"type": "param", "name": "P", "shift": "9"})")), "right shift value needs to be between 0 and 7 but got 9\n"},
		{"PacketShiftL", packets(withPackets(R"({"type": "param", "name": "P", "shiftL": -1})")), "left shift value needs to be between 0 and 7 but got -1\n"},
		{"PacketPart", packets(withPackets(R"({"type": "param", "name": "P", "part": 16})")), "part needs to be between 0 and 15 but got 16\n"},
		{"PacketChecksumInvalid", packets(withPackets(R"({"type": "checksum", "first": 3, "last": 2})")), "specified checksum range 3-2 is not valid, midi packet p, index 0\n"},
		{"PacketChecksumNegative", packets(withPackets(R"({"type": "checksum", "first": -1, "last": 2})")), "specified checksum range -1-2 is not valid, midi packet p, index 0\n"},
		{"PacketChecksumOutOfRange", packets(withPackets(R"({"type": "null"}, {"type": "null"}, {"type": "checksum", "first": 0, "last": 2})")), "specified checksum range 0-2 is out of range 0-3\n"},
		{"PacketParameterMissing", packets(withPackets(R"({"type": "param", "name": "X"}, {"type": "param", "name": "P"}, {"type": "param", "name": "Y"})")),
			"specified parameter X does not exist\nspecified parameter Y does not exist\n"},
		{"PacketFirstErrorStops", packets(withPackets(R"({"type": "byte"}, {"type": "word"})")), "no value specified for type byte, midi packet p, index 0\n"},

		// regions
		{"RegionNoId", regions(R"({"name": "R", "parameters": ["P"]})"), "region needs to have an id\n"},
		{"RegionTwice", regions(R"({"id": "r", "name": "R", "parameters": ["P"]}, {"id": "r", "name": "R", "parameters": ["Q"]})"), "region with id 'r' already exists\n"},
		{"RegionNoName", regions(R"({"id": "r", "parameters": ["P"]})"), "region with id r needs to have a name\n"},
		{"RegionEmpty", regions(R"({"id": "r", "name": "R"})"), "region with id r needs to at least one parameter or region\n"},
		{"RegionEmptyParameter", regions(R"({"id": "r", "name": "R", "parameters": ["P", ""]})"), "Empty parameter name in parameter list for region r\n"},
		{"RegionUnknownParameter", regions(R"({"id": "r", "name": "R", "parameters": ["Z", ""]})"), "Parameter with name 'Z' not found for region r\n"},
		{"RegionParameterTwice", regions(R"({"id": "r", "name": "R", "parameters": ["P", "Q", "P"]})"), "Parameter with name 'P' has been specified more than once for region r\n"},
		{"RegionEmptyRegion", regions(R"({"id": "r", "name": "R", "regions": [""]})"), "Empty region specified in region 'r'\n"},
		{"RegionLaterRegion", regions(R"({"id": "r", "name": "R", "regions": ["s"]}, {"id": "s", "name": "S", "parameters": ["P"]})"), "Region with id 's' not found for region 'r'\n"},

		// controller map
		{"ControllerNeither", controllers(R"({"param": "P"})"), "Controller needs to define control change (cc) or poly pressure (pp) parameter\n"},
		{"ControllerCcRange", controllers(R"({"cc": 200, "param": "P"})"), "Controller needs to be in range 0-127, param P\n"},
		{"ControllerPpRange", controllers(R"({"pp": "128", "param": "P"})"), "Poly Pressure parameter needs to be in range 0-127, param P\n"},
		{"ControllerNoParam", controllers(R"({"cc": 7})"), "Target parameter name 'param' must not be empty\n"},
		{"ControllerUnknownParam", controllers(R"({"cc": 7, "param": "Z"})"), "Parameter with name Z not found\n"},
	};

	// Adds no state; it exists to give the suite its parameter type.
	class LoaderErrors : public testing::TestWithParam<ErrorCase> {};

	TEST_P(LoaderErrors, ErrorText)
	{
		// Must exist before the descriptions are built, because the constructor does the parsing
		// and the logging.
		baseLib::test::LogCapture log;
		const ParameterDescriptions d(GetParam().file.text());
		// Compares the whole text, so an extra, missing or reordered line fails as well.
		EXPECT_EQ(GetParam().errors, d.getErrors());
		// the error text is also logged, in one line
		EXPECT_EQ(!GetParam().errors.empty(), log.contains("ParameterDescription parsing issues:\n" + GetParam().errors));
	}

	// Names the tests after their rows instead of numbering them, so a failure tells which row it
	// was.
	INSTANTIATE_TEST_SUITE_P(Table, LoaderErrors, testing::ValuesIn(g_errorCases), [](const auto& _info) { return std::string(_info.param.name); });

	// One row for input that the loader gives up on. Such a load reports a single message, without
	// the line break that ends a collected error.
	struct FatalCase
	{
		const char* name;
		std::string json;
		// A trailing space marks a mere beginning, after which the JSON parser's own wording
		// follows. Without it this is the complete message. It must not be empty, since the test
		// reads its last character.
		std::string errorStart;
	};

	// SlashesInString is valid JSON, but comments are cut first and without regard to strings:
	// everything from the two slashes on goes, the closing quote and brackets included, and the
	// parser then meets an unfinished string. TopLevelArray and DescriptionsNotArray parse well
	// but have the wrong shape, and get the same message as an empty text. NoValueLists has a
	// parameter, so it gets past that check and fails at the next one.
	const FatalCase g_fatalCases[] =
	{
		{"NotJson", R"({"parameterdescriptions": [}, "valuelists": {}})", "Failed to parse JSON: "},
		{"SlashesInString", "{\"parameterdescriptions\": [],\n\"valuelists\": {\"a\": [\"http://x\"]}}", "Failed to parse JSON: "},
		{"Empty", "", "Parameter descriptions are empty"},
		{"TopLevelArray", R"([{"parameterdescriptions": []}])", "Parameter descriptions are empty"},
		{"NoDescriptions", R"({"valuelists": {"l": ["a"]}})", "Parameter descriptions are empty"},
		{"DescriptionsNotArray", R"({"parameterdescriptions": {}, "valuelists": {}})", "Parameter descriptions are empty"},
		{"NoValueLists", R"({"parameterdescriptions": [{"name": "P"}]})", "value lists are not defined"},
	};

	class LoaderFatal : public testing::TestWithParam<FatalCase> {};

	TEST_P(LoaderFatal, OneMessageAndEmptyTables)
	{
		baseLib::test::LogCapture log;
		const auto& c = GetParam();
		const ParameterDescriptions d(c.json);
		// Searching backwards from position 0 can match at position 0 alone, which makes this a
		// test for the beginning of the text.
		EXPECT_EQ(0u, d.getErrors().rfind(c.errorStart, 0)) << d.getErrors();
		if (c.errorStart.back() != ' ')
		{
			EXPECT_EQ(c.errorStart, d.getErrors());
		}
		// In the NoValueLists row the file does hold a parameter, so this also shows that nothing
		// is kept from a load that failed later.
		EXPECT_TRUE(d.getDescriptions().empty());
		EXPECT_TRUE(d.getValueLists().empty());
		EXPECT_TRUE(d.getMidiPackets().empty());
		EXPECT_TRUE(d.getRegions().empty());
		// Fatal errors are left to getErrors, unlike the collected ones, which are logged too.
		EXPECT_TRUE(log.lines().empty());
	}

	INSTANTIATE_TEST_SUITE_P(Table, LoaderFatal, testing::ValuesIn(g_fatalCases), [](const auto& _info) { return std::string(_info.param.name); });

	// Does not look at the errors; a test that needs a clean load checks getErrors itself.
	ParameterDescriptions load(const DescriptionFile& _file)
	{
		return ParameterDescriptions(_file.text());
	}

	TEST(ParameterDescriptions, EmptyFileLoadsWithoutErrors)
	{
		// The least that passes the fatal checks: both keys are present and have the right type,
		// but hold nothing.
		const ParameterDescriptions d(R"({"parameterdescriptions": [], "valuelists": {}})");
		EXPECT_EQ("", d.getErrors());
		EXPECT_TRUE(d.getDescriptions().empty());
		EXPECT_TRUE(d.getControllerMap().empty());
	}

	TEST(ParameterDescriptions, ReadsEveryKey)
	{
		// P sets its keys explicitly, so that a key the loader ignored would show up as a value
		// taken from the defaults. Its index of 7 stays below 128, which keeps page 110 as
		// written.
		const auto d = load(params(R"({"name": "P", "displayName": "Pee", "min": 1, "max": 3, "default": 2, "toText": "l4",
			"isPublic": false, "isDiscrete": true, "isBool": true, "isBipolar": true, "step": 2, "page": 110, "index": 7,
			"class": "Global|MultiOrSingle|NonPartSensitive"}, {"name": "Q", "displayName": ""})"));
		ASSERT_EQ("", d.getErrors());
		ASSERT_EQ(2u, d.getDescriptions().size());
		const auto& p = d.getDescriptions()[0];
		EXPECT_EQ("Pee", p.displayName);
		EXPECT_EQ(1, p.rangeMin);
		EXPECT_EQ(3, p.rangeMax);
		EXPECT_EQ(2, p.defaultValue);
		EXPECT_EQ("l4", p.toText);
		// The list named by toText has been resolved to a pointer. Value 3 picks the fourth text
		// of l4.
		EXPECT_EQ("d", p.valueList->valueToText(3));
		EXPECT_FALSE(p.isPublic);
		EXPECT_TRUE(p.isDiscrete && p.isBool && p.isBipolar);
		EXPECT_EQ(2, p.step);
		EXPECT_EQ(110, p.page);
		EXPECT_EQ(7, p.index);
		// The three class names joined by bars set one bit apiece, and together they fill the
		// lowest three bits: 1 + 2 + 4 = 7.
		EXPECT_EQ(7u, p.classFlags);
		EXPECT_EQ("Q", d.getDescriptions()[1].displayName);	// an empty display name falls back to the name
		// This is the position in the table, not the value of the "index" key.
		EXPECT_EQ(1u, d.getIndexByName("Q"));
		// A miss tests as false, which keeps it apart from a valid position 0.
		EXPECT_FALSE(d.getIndexByName("Z"));
	}

	// a value list "w" of 128 texts
	DescriptionFile withWideList(DescriptionFile _file)
	{
		std::string texts;
		// Yields "0", "1" and so on up to "127". 128 texts are enough for a full 0 to 127 range,
		// which l3 and l4 would fail with a "contains only" error.
		for (int i = 0; i < 128; ++i)
			texts += (i ? ", \"" : "\"") + std::to_string(i) + "\"";
		// Replaces the file's extra lists; parameters that name no list can still use l3.
		_file.valueLists = R"("w": [)" + texts + "]";
		return _file;
	}

	TEST(ParameterDescriptions, DerivedDefaults)
	{
		// a real number counts as no default
		const auto d = load(withWideList(params(R"({"name": "A", "min": 1, "default": 2.0}, {"name": "B", "max": 127, "toText": "w", "isBipolar": true, "default": 64.0},
			{"name": "C", "min": -64, "max": 63, "toText": "w", "isBipolar": true}, {"name": "D", "min": 0, "max": 1, "isBipolar": true},
			{"name": "E", "min": 1, "max": 2, "isBipolar": true}, {"name": "F", "default": 2147483647},
			{"name": "G", "min": 2147483646, "max": 2147483647, "toText": "w", "isBipolar": true})")));
		// No complaint even about F, whose default lies far above its range of 0 to 2: a default
		// that counts as absent is not checked against the range. G passes with a huge maximum
		// because the list length is compared with the number of values in the range, here two.
		EXPECT_EQ("", d.getErrors());
		const auto& descs = d.getDescriptions();
		ASSERT_EQ(7u, descs.size());
		// Without a usable default, a parameter that is not bipolar starts at its minimum.
		EXPECT_EQ(1, descs[0].defaultValue);
		// A bipolar one starts at the middle of its range: 0 to 127 gives 63.5, and the tie goes
		// to the even 64. The 64.0 in the file plays no part in this.
		EXPECT_EQ(64, descs[1].defaultValue);
		// The middle of -64 to 63 is -0.5, which ties to 0.
		EXPECT_EQ(0, descs[2].defaultValue);
		EXPECT_EQ(0, descs[3].defaultValue);		// 0.5 ties to even
		EXPECT_EQ(2, descs[4].defaultValue);		// 1.5 ties to even
		EXPECT_EQ(0, descs[5].defaultValue);		// the "no default" number itself
		EXPECT_EQ(2147483647, descs[6].defaultValue);	// the centre rounds above the range in single precision
	}

	TEST(ParameterDescriptions, NumberBeyond64Bits)
	{
		// the JSON reader wraps such a number into a 64-bit one, which is no int
		const auto d = load(params(R"({"name": "P", "max": 99999999999999999999999})"));
		// Only the beginning is compared, since the value left over from such a number may cause
		// further messages.
		EXPECT_EQ(0u, d.getErrors().find("Property max of parameter desc P is not of type int \n")) << d.getErrors();
	}

	TEST(ParameterDescriptions, DroppedParameterMovesTheLaterOnesUp)
	{
		// A reversed range is an error that removes the parameter, whereas loading continues with
		// the next one.
		const auto d = load(params(R"({"name": "A"}, {"name": "B", "min": 5, "max": 2}, {"name": "C"})"));
		EXPECT_EQ("B: max value must be larger than min value but min is 5, max is 2\n", d.getErrors());
		ASSERT_EQ(2u, d.getDescriptions().size());
		EXPECT_EQ("C", d.getDescriptions()[1].name);
		// Lookups follow the shortened table, so C is found at 1 although it was third in the
		// file.
		EXPECT_EQ(1u, d.getIndexByName("C"));
	}

	TEST(ParameterDescriptions, DuplicateNameStaysButIsNotFound)
	{
		// Both entries stay in the table, and the name leads to the first. Their indices 1 and 2
		// tell them apart.
		const auto d = load(params(R"({"name": "A", "index": 1}, {"name": "A", "index": 2})"));
		ASSERT_EQ(2u, d.getDescriptions().size());
		EXPECT_EQ(2, d.getDescriptions()[1].index);
		EXPECT_EQ(0u, d.getIndexByName("A"));
	}

	TEST(ParameterDescriptions, IndexFoldsIntoPage)
	{
		// Each full 128 in the index moves on by one page. For A, 130 = 128 + 2 gives page 113 and
		// index 2. For B, 383 = 2 * 128 + 127 gives page 112 and index 127.
		const auto d = load(params(R"({"name": "A", "page": 112, "index": 130}, {"name": "B", "page": 110, "index": 383}, {"name": "C", "page": 1, "index": -1})"));
		const auto& descs = d.getDescriptions();
		EXPECT_EQ(113, descs[0].page);
		EXPECT_EQ(2, descs[0].index);
		EXPECT_EQ(112, descs[1].page);
		EXPECT_EQ(127, descs[1].index);
		EXPECT_EQ(1, descs[2].page);
		EXPECT_EQ(255, descs[2].index);		// negative indices are not folded, only cut to a byte
	}

	TEST(ParameterDescriptions, ValueListObject)
	{
		// An object maps values to texts. The text table runs up to the largest key, so keys 2 and
		// 0 make three entries with an empty one at the gap. The order of the keys in the file is
		// kept separately, as 2, 0.
		const auto d = load(lists(R"("o": {"2": "a", "0": "b"}, "z": {"abc": "x"}, "e": {}, "dup": ["x", "y", "x"])"));
		ASSERT_EQ("", d.getErrors());
		const auto* o = d.getValueList("o");
		ASSERT_TRUE(o);
		EXPECT_EQ((std::vector<std::string>{"b", "", "a"}), o->texts);
		EXPECT_EQ((std::vector<uint32_t>{2, 0}), o->order);
		EXPECT_EQ("a", o->orderToText(0));
		// Two keys give two order positions, so position 2 is past the end and has no text.
		EXPECT_EQ("", o->orderToText(2));
		EXPECT_EQ(2, o->orderToValue(0));
		// The smallest int stands for "no such position". It is written as a subtraction because
		// 2147483648 itself does not fit an int.
		EXPECT_EQ(-2147483647 - 1, o->orderToValue(2));
		// The gap at value 1 holds an empty text and is found like any other.
		EXPECT_EQ(1u, o->textToValue(""));
		// An unknown text gives 0 as well, so the result alone does not tell a miss from the first
		// value.
		EXPECT_EQ(0u, o->textToValue("unknown"));
		EXPECT_EQ("a", o->valueToText(100));	// past the end: the last text

		EXPECT_EQ("x", d.getValueList("z")->valueToText(0));	// a key that is no number counts as 0
		// An empty object is accepted, while an empty array is an error in the table above. Such a
		// list has no last text to fall back on and answers with an empty one.
		EXPECT_EQ("", d.getValueList("e")->valueToText(3));
		EXPECT_EQ(0u, d.getValueList("dup")->textToValue("x"));	// the lowest value keeps a repeated text
		EXPECT_FALSE(d.getValueList("none"));
	}

	TEST(ParameterDescriptions, Regions)
	{
		// A region can take in regions defined before it. b gets Q and, through a, P; c gets P
		// from a and both from b, which makes two different parameters.
		const auto d = load(regions(R"({"id": "a", "name": "A", "parameters": ["P"]}, {"id": "b", "name": "B", "parameters": ["Q"], "regions": ["a"]},
			{"id": "c", "name": "C", "regions": ["a", "b"]})"));
		ASSERT_EQ("", d.getErrors());
		const auto& r = d.getRegions();
		ASSERT_EQ(3u, r.size());
		EXPECT_EQ("B", r.at("b").getName());
		EXPECT_EQ(2u, r.at("b").getParams().size());
		EXPECT_EQ(2u, r.at("c").getParams().size());	// overlaps join without a message
		EXPECT_TRUE(r.at("c").containsParameter("Q"));
		// Regions point into the table of descriptions instead of holding copies, so the pointers
		// are good only as long as that table.
		EXPECT_EQ(&d.getDescriptions()[1], r.at("c").getParams().at("Q"));
	}

	TEST(ParameterDescriptions, ControllerMap)
	{
		// An empty "pp" counts as not given, and numbers may be written as text. The first entry
		// thus maps cc 7 alone, the second cc 7 and poly pressure 60.
		const auto d = load(controllers(R"({"cc": 7, "pp": "", "param": "P"}, {"cc": "7", "pp": 60, "param": "P"})"));
		ASSERT_EQ("", d.getErrors());
		const auto& map = d.getControllerMap();
		// The channel in 0xb3 does not matter. Both entries map cc 7 to P at position 0, and the
		// repeated target is kept.
		EXPECT_EQ((std::vector<uint32_t>{0, 0}), map.getParameters(synthLib::SMidiEvent(synthLib::MidiEventSource::Host, 0xb3, 7, 1)));
		EXPECT_EQ((std::vector<uint32_t>{0}), map.getParameters(synthLib::SMidiEvent(synthLib::MidiEventSource::Host, 0xa0, 60, 1)));
		// Controllers and poly pressure are looked up separately: 7 is known as a controller but
		// not as a pressure note.
		EXPECT_TRUE(map.getParameters(synthLib::SMidiEvent(synthLib::MidiEventSource::Host, 0xa0, 7, 1)).empty());
		// The reverse direction goes from parameter position to controller numbers, and repeats
		// the 7 in the same way.
		EXPECT_EQ((std::vector<uint8_t>{7, 7}), map.getControlChanges(0xb0, 0));
		EXPECT_TRUE(map.getControlChanges(0xb0, 1).empty());
	}

	// One row: the text before and after the comments are cut out.
	struct CommentCase
	{
		const char* name;
		std::string text;
		std::string expected;
	};

	const CommentCase g_commentCases[] =
	{
		{"LineJoinsNext", "1// c\n2", "12"},
		{"LineAtEnd", "a // b", "a "},
		{"SlashesInString", "\"http://x\",\n1", "\"http:1"},
		{"Block", "a/* b */c", "ac"},
		{"BlockUnclosed", "a/* b", "a"},
		{"BlockClosesItself", "a/*/b", "ab"},
		{"LineInsideBlockTakesEndMarker", "a/* b // c */ d\ne */ f", "a f"},
		{"BlockBetweenSlashes", "a/ /* x */ /b\nc", "a/  /b\nc"},
		{"LineCommentClosesUp", "a//* x\n*/b", "a*/b"},
		{"LineBeforeBlock", "/*x*//y\nz", ""},	// the line comment takes the end marker
		{"LineCutsUnclosedBlock", "/*x*/\n/*y*//z", "\n"},
		{"TripleSlash", "a///b\nc", "ac"},
	};

	class Comments : public testing::TestWithParam<CommentCase> {};

	TEST_P(Comments, Removed)
	{
		EXPECT_EQ(GetParam().expected, ParameterDescriptions::removeComments(GetParam().text));
	}

	INSTANTIATE_TEST_SUITE_P(Table, Comments, testing::ValuesIn(g_commentCases), [](const auto& _info) { return std::string(_info.param.name); });

	TEST(ParameterDescriptions, CommentJoinsNumberLines)
	{
		// Removing the comment with its line break joins 1 and 2 to the number 12. The wide list
		// is needed because 0 to 12 takes 13 texts.
		const auto d = load(withWideList(params("{\"name\": \"P\", \"max\": 1// the max\n2, \"toText\": \"w\"}")));
		ASSERT_EQ(1u, d.getDescriptions().size());
		EXPECT_EQ(12, d.getDescriptions()[0].rangeMax);
	}

	TEST(ParameterDescriptions, RemoveCommentOnce)
	{
		std::string text = "a<b>c<d>";
		// Works in place, takes the first match together with its markers, and reports whether it
		// cut anything. The second pair stays for another call.
		EXPECT_TRUE(ParameterDescriptions::removeComment(text, "<", ">"));
		EXPECT_EQ("ac<d>", text);
		EXPECT_FALSE(ParameterDescriptions::removeComment(text, "[", "]"));
	}

	TEST(ParameterDescriptions, BuildDate)
	{
		const auto date = getBuildDate();
		// Three letters of month, two places for the day, four for the year and five for the time,
		// with three spaces, make 17. This has to stop the test on failure, since the next checks
		// index into the text.
		ASSERT_EQ(17u, date.size()) << date;	// "Oct 29 2024 15:48"
		EXPECT_EQ(':', date[14]);
		// Position 7 is the first digit of the year. The cast is needed because isdigit is
		// undefined for negative char values.
		EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[7])));
	}
}
