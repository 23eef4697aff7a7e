#include "patchdb/jsonDocument.h"

#include <gtest/gtest.h>

namespace pluginLib::patchDB::test
{
	namespace
	{
		std::vector<uint8_t> bytesOf(const std::string& _text)
		{
			return {_text.begin(), _text.end()};
		}

		juce::var object(std::initializer_list<std::pair<const char*, juce::var>> _members)
		{
			juce::DynamicObject::Ptr o = new juce::DynamicObject();
			for (const auto& [name, value] : _members)
				o->setProperty(juce::String::fromUTF8(name), value);
			return juce::var(o.get());
		}

		juce::var modifications(const juce::String& _name)
		{
			juce::Array<juce::var> added;
			added.add("warm");
			added.add("fx \"live\"");
			return object({{"tags", object({{"tag", object({{"added", added}})}, {"category", object({})}})}, {"name", _name}});
		}

		// The same document as JUCE holds it.
		juce::var asJuceObject(const juce::var& _root, const JsonMembers& _patches)
		{
			auto copy = _root.getDynamicObject()->clone();
			juce::DynamicObject::Ptr patches = new juce::DynamicObject();
			for (const auto& [key, value] : _patches)
				patches->setProperty(juce::String::fromUTF8(key.c_str()), value);
			copy->setProperty("patches", juce::var(patches.get()));
			return juce::var(copy.get());
		}

		juce::var sampleRoot()
		{
			juce::Array<juce::var> sources;
			sources.add(object({{"type", "file"}, {"name", "/home/u/b\xc3\xa4nke/a.syx"}}));
			sources.add(object({{"type", "localstorage"}, {"name", "My Bank/1"}}));
			juce::Array<juce::var> tags;
			tags.add("bass");
			tags.add("\xf0\x9f\x8e\xb9 keys");
			return object({{"datasources", sources}, {"tags", object({{"tag", tags}})}, {"tagColors", object({{"tag", object({{"bass", static_cast<juce::int64>(0xff00ff00u)}})}})}});
		}
	}

	TEST(PatchDbJsonDocument, WritesWhatJuceWrites)
	{
		const JsonMembers patches{
			{"type|rom|name|Bank 0|bank|0|prog|1|hash|00112233445566778899aabbccddeeff", modifications("Mine")},
			{"type|file|name|C:\\b\xc3\xa4nke\\\"q\".syx|hash|0f", modifications("\xe2\x82\xac uro\n\t")},
			{"prog|3|hash|ff", object({{"tags", object({})}})},
		};
		struct Case { const char* what; juce::var root; JsonMembers patches; };
		const Case cases[] = {
			{"full", sampleRoot(), patches},
			{"no patches", sampleRoot(), {}},
			{"sidecar", object({}), patches},
			{"empty sidecar", object({}), {}},
			{"empty members", object({{"datasources", juce::Array<juce::var>()}, {"tags", object({})}, {"tagColors", object({})}}), {}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.what);
			const auto expected = juce::JSON::toString(asJuceObject(c.root, c.patches));
			EXPECT_EQ(expected, writeJsonDocument(c.root, c.patches));

			const auto text = writeJsonDocument(c.root, c.patches).toStdString();
			JsonDocument doc;
			ASSERT_TRUE(parseJsonDocument(bytesOf(text), doc));
			EXPECT_TRUE(doc.hasPatches);
			ASSERT_EQ(c.patches.size(), doc.patches.size());
			for (size_t i = 0; i < doc.patches.size(); ++i)
			{
				EXPECT_EQ(c.patches[i].first, doc.patches[i].first);
				EXPECT_EQ(juce::JSON::toString(c.patches[i].second), juce::JSON::toString(doc.patches[i].second));
			}
		}
	}

	// Whatever JUCE's parser reads reads the same, strict text or not; what it refuses is refused.
	TEST(PatchDbJsonDocument, ReadsWhatJuceReads)
	{
		const char* const texts[] = {
			R"({"patches": {"a": {"name": "x"}, "b": 1, "a": {"name": "y"}}, "tags": {}})",
			R"({"patches": {"a": 1}, "patches": {"b": 2}})",
			R"({"patches": {"a": 1}, "patches": [1, 2]})",
			R"({"patches": [1], "patches": {"c": 3}})",
			R"({"patches": {"\u00e4\u20ac\/\"": {"name": "\ud83c\udfb9"}}})",
			R"({"patches": {"k": {"name": 'single'}},})",
			R"({"patches": {"k": 01, "l": - 5, "m": 1.5e3, "n": true, "o": null}} trailing words)",
			"{\"patches\": {\"tab\tin\": 1, \"\xc3\xa4\": 2}}",
			"{\"patches\": {\"bad \xc3\": 1}}",
			"{\"patches\": {\"nul\\u0000\": 1}}",
			R"({"patches": {"": 1}})",
			R"({"patches": {"a": {"": 1}}})",
			R"({"patches": {"a": 1)",
			R"([{"patches": {}}])",
			R"(   )",
			R"({})",
			R"({"patches": "none", "x": {"y": [1, {"z": false}]}})",
		};
		for (const auto* text : texts)
		{
			SCOPED_TRACE(text);
			juce::var expected;
			const bool juceReads = juce::JSON::parse(juce::String::fromUTF8(text), expected).wasOk() && expected.getDynamicObject();
			JsonDocument doc;
			ASSERT_EQ(juceReads, parseJsonDocument(bytesOf(text), doc));
			if (!juceReads)
				continue;
			auto* patches = expected["patches"].getDynamicObject();
			ASSERT_EQ(patches != nullptr, doc.hasPatches);
			JsonMembers expectedMembers;
			if (patches)
			{
				for (const auto& p : patches->getProperties())
					expectedMembers.emplace_back(p.name.toString().toStdString(), p.value);
				expected.getDynamicObject()->setProperty("patches", juce::var(new juce::DynamicObject()));
			}
			ASSERT_EQ(expectedMembers.size(), doc.patches.size());
			for (size_t i = 0; i < expectedMembers.size(); ++i)
			{
				EXPECT_EQ(expectedMembers[i].first, doc.patches[i].first);
				EXPECT_EQ(juce::JSON::toString(expectedMembers[i].second), juce::JSON::toString(doc.patches[i].second));
			}
			EXPECT_EQ(juce::JSON::toString(expected), juce::JSON::toString(doc.root));
		}
	}
}
