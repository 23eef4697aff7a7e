/*
 * Feeds randomly damaged description files to the loader and checks the tables that come out, then
 * compares two ways of removing comments. The first test mutates a small file that uses many
 * features, or now and then the built-in one, loads the result and walks its tables. The second
 * builds short texts from comment characters and expects the fast removal to agree with a slow
 * reference. Both draw from a seeded generator and stop when their budget is used up.
 */
#include "plugin/parameterDescriptions.h"

#include "plugin/tests/support/builtinDescriptions.h"
#include "plugin/tests/support/descriptionFiles.h"
#include "plugin/tests/support/fuzzSeed.h"

#include "base/logging.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
	using namespace pluginLib;
	using test::FuzzBudget;

	void dropLog(const std::string&) {}

	// Silences the log for as long as it lives. The destructor also runs when a test returns
	// early, so the sink never stays replaced.
	struct QuietLog
	{
		QuietLog() { setLogSink(&dropLog); }
		~QuietLog() { setLogSink(nullptr); }
	};

	// Pieces that steer mutations into the loader's edge cases: numbers beyond every integer type,
	// real numbers, comment markers, structure
	const char* const g_tokens[] =
	{
		"2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "99999999999999999999", "-99999999999999999999",
		"1e300", "-1e300", "0.5", "-0.0", "65535", "65536", "2000000000", "-1", "0", "255", "256", "\"\"", "\"0x\"", "\"-0x80\"",
		"//", "/*", "*/", "\n", "{", "}", "[", "]", ",", ":", "\"", "'", "null", "true", "false", "\"|\"", "\"Global|\"",
		"{\"type\": \"param\", \"name\": \"P\", \"mask\": 255}", "{\"type\": \"checksum\", \"first\": 0, \"last\": 99}",
		"{\"id\": \"r\", \"name\": \"r\", \"regions\": [\"r\"]}", "\"min\"", "\"max\"", "\"default\"", "\"index\"", "\"page\"",
	};

	// Applies one to four random edits to its own copy of the text.
	std::string mutate(std::string _text, std::mt19937& _rng)
	{
		const int count = 1 + static_cast<int>(_rng() % 4);
		for (int m = 0; m < count; ++m)
		{
			// The position may equal the length, so text can also be added at the very end. Cases
			// that read a character at pos check for that first.
			const size_t pos = _text.empty() ? 0 : _rng() % (_text.size() + 1);
			switch (_rng() % 6)
			{
			case 0:
				if (pos < _text.size())
					_text[pos] = static_cast<char>(_rng());
				break;
			case 1:
				_text.insert(pos, g_tokens[_rng() % std::size(g_tokens)]);
				break;
			case 2:
				// Removes up to 15 characters; erase stops by itself at the end of the text.
				_text.erase(pos, _rng() % 16);
				break;
			case 3:
				if (pos < _text.size())
					_text.insert(pos, _text.substr(pos, _rng() % 64));
				break;
			case 4:
				{
					// replace a number
					const auto digit = _text.find_first_of("0123456789", pos);
					if (digit != std::string::npos)
					{
						// Is npos when the digits reach the end of the text. The length computed
						// below is then huge, and replace cuts it to what is left.
						const auto end = _text.find_first_not_of("0123456789", digit);
						// The first 18 tokens are the plain numbers, so a number is replaced by a
						// number. A token added among them has to be counted here.
						_text.replace(digit, end - digit, g_tokens[_rng() % 18]);
					}
				}
				break;
			default:
				_text.resize(pos);
				break;
			}
		}
		return _text;
	}

	// What must hold for any loaded tables
	void checkTables(const ParameterDescriptions& _d)
	{
		const auto& descs = _d.getDescriptions();
		for (uint32_t i = 0; i < descs.size(); ++i)
		{
			// The index found need not be i, because a mutation can give two descriptions the same
			// name. It only has to exist and be in range.
			const auto index = _d.getIndexByName(descs[i].name);
			ASSERT_TRUE(index);
			ASSERT_LT(*index, descs.size());
			EXPECT_LE(descs[i].rangeMin, descs[i].rangeMax);
			(void)descs[i].valueList->valueToText(static_cast<uint32_t>(descs[i].defaultValue));
		}
		for (const auto& [id, region] : _d.getRegions())
		{
			for (const auto& [name, desc] : region.getParams())
			{
				// Regions hold plain pointers into the description vector, so each must lie
				// between its first and last element.
				ASSERT_GE(desc, descs.data());
				ASSERT_LT(desc, descs.data() + descs.size());
			}
		}
		for (const auto& [name, list] : _d.getValueLists())
		{
			// Goes one past the last position on purpose: orderToText has to cope with that as
			// well.
			for (uint32_t p = 0; p <= list->order.size(); ++p)
				(void)list->orderToText(p);
		}
	}

	TEST(DescriptionsFuzz, MutatedFiles)
	{
		const QuietLog quiet;
		std::mt19937 rng(test::fuzzSeed("Descriptions", 20261226));

		// Small enough that most mutations hit something of meaning. It has a soft knob with its
		// target list, a value list with gaps, one parameter split over two packet bytes, a region
		// inside another, and controllers.
		test::DescriptionFile small;
		small.parameters = R"({"name": "P", "index": 130}, {"name": "S", "max": 127, "toText": "m", "isBipolar": true},
			{"name": "K", "softknobTargetSelect": "S", "softknobTargetList": "t"})";
		small.valueLists = R"("m": {"2": "a", "0": "b", "127": "c"}, "t": ["", "P", "K"])";
		small.packets = R"("p": [{"type": "byte", "value": "f0"}, {"type": "deviceid"}, {"type": "param", "name": "P", "mask": "7f"},
			{"type": "param", "name": "P", "mask": "80", "shiftL": 7, "part": 3}, {"type": "checksum", "first": 0, "last": 2, "init": 5}, {"type": "byte", "value": "f7"}])";
		small.regions = R"({"id": "a", "name": "A", "parameters": ["P", "S"]}, {"id": "b", "name": "B", "regions": ["a"], "parameters": ["K"]})";
		small.controllers = R"({"cc": 7, "param": "P"}, {"pp": "60", "param": "S"})";
		const std::string smallText = small.text();
		const std::string& builtin = test::builtinDescriptionsText();

		FuzzBudget budget(4000, std::chrono::milliseconds(2500));
		while (budget.next())
		{
			// mostly the small file; now and then the whole built-in one
			const bool whole = budget.iterations() % 40 == 0;
			const auto text = mutate(whole ? builtin : smallText, rng);
			const ParameterDescriptions d(text);
			checkTables(d);
			if (HasFatalFailure())
			{
				// The input is shortened, as the built-in file may be long. Stopping here keeps
				// the report to the first bad file.
				ADD_FAILURE() << "input: " << text.substr(0, 2000);
				return;
			}
		}
		std::cout << budget.iterations() << " files" << std::endl;
	}

	// The one-walk comment removal against the plain reading of the rule: remove the first comment
	// from the start, line comments first, again and again
	std::string removeCommentsSlowly(std::string _text)
	{
		// The second call runs only if no line comment was found, and each round starts again with
		// line comments. The loop ends once neither kind is left.
		while (ParameterDescriptions::removeComment(_text, "//", "\n") || ParameterDescriptions::removeComment(_text, "/*", "*/"))
		{
		}
		return _text;
	}

	TEST(DescriptionsFuzz, CommentRemovalMatchesTheRule)
	{
		std::mt19937 rng(test::fuzzSeed("Comment removal", 20261227));
		// Half of the eight entries are slashes and stars, so comment markers come up often even
		// in texts of at most 23 characters.
		const char alphabet[] = {'/', '/', '*', '*', '\n', 'a', '"', ' '};
		FuzzBudget budget(200000, std::chrono::milliseconds(1500));
		while (budget.next())
		{
			std::string text(rng() % 24, ' ');
			for (auto& c : text)
				c = alphabet[rng() % std::size(alphabet)];
			ASSERT_EQ(removeCommentsSlowly(text), ParameterDescriptions::removeComments(text)) << "text: " << text;
		}
	}
}
