/*
 * Holds writeJsonDocument and parseJsonDocument to JUCE's own JSON code, which serves as the
 * reference. Both functions keep the members of "patches" in a list apart from the root, so the
 * tests convert between the two shapes: asJuceObject merges the list into the root before JUCE
 * writes it, and expectSameAsJuce takes it out of what JUCE parsed. Fixed documents and seeded
 * mutations of them go through that same read comparison.
 */
#include "patchdb/jsonDocument.h"

#include "base/fuzzMutator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <iostream>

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
			// The Ptr holds a reference until the returned var has its own; the object is freed
			// with the last of them.
			juce::DynamicObject::Ptr o = new juce::DynamicObject();
			for (const auto& [name, value] : _members)
				o->setProperty(juce::String::fromUTF8(name), value);
			return juce::var(o.get());
		}

		// The quotes in the second tag need escaping, and the empty category object checks how an
		// object without members is laid out.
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
			// Works on a clone, because the caller passes the same root to writeJsonDocument
			// afterwards and it must not have gained the patches.
			auto copy = _root.getDynamicObject()->clone();
			juce::DynamicObject::Ptr patches = new juce::DynamicObject();
			for (const auto& [key, value] : _patches)
				patches->setProperty(juce::String::fromUTF8(key.c_str()), value);
			// Set last, so JUCE writes it after the root's other members. The texts are compared
			// whole, so writeJsonDocument has to put it there too.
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
			// The colour is cast to 64 bits because 0xff00ff00 is 4278255360, more than a signed
			// 32-bit integer can hold.
			return object({{"datasources", sources}, {"tags", object({{"tag", tags}})}, {"tagColors", object({{"tag", object({{"bass", static_cast<juce::int64>(0xff00ff00u)}})}})}});
		}
	}

	TEST(PatchDbJsonDocument, WritesWhatJuceWrites)
	{
		// Keys and values carry backslashes, quotes, non-ASCII letters, a newline and a tab, so
		// escaping is checked in names as well as in values.
		const JsonMembers patches{
			{"type|rom|name|Bank 0|bank|0|prog|1|hash|00112233445566778899aabbccddeeff", modifications("Mine")},
			{"type|file|name|C:\\b\xc3\xa4nke\\\"q\".syx|hash|0f", modifications("\xe2\x82\xac uro\n\t")},
			{"prog|3|hash|ff", object({{"tags", object({})}})},
		};
		struct Case { const char* what; juce::var root; JsonMembers patches; };
		// The cases without patches still expect an empty "patches" object in the text, which is
		// why hasPatches must be true for them too.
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
			// The sizes must match before the loop indexes both lists.
			ASSERT_EQ(c.patches.size(), doc.patches.size());
			for (size_t i = 0; i < doc.patches.size(); ++i)
			{
				EXPECT_EQ(c.patches[i].first, doc.patches[i].name);
				// Values are compared as JSON text, which covers everything nested in them and the
				// order of their members.
				EXPECT_EQ(juce::JSON::toString(c.patches[i].second), juce::JSON::toString(doc.patches[i].get()));
			}
		}
	}

	namespace
	{
		// Bytes that are no UTF-8 as U+FFFD, which JUCE's strings can read safely.
		std::vector<uint8_t> validUtf8(const std::vector<uint8_t>& _bytes)
		{
			std::vector<uint8_t> r;
			for (size_t i = 0; i < _bytes.size();)
			{
				const auto c = _bytes[i];
				// The lead byte gives the sequence length: 0xc3 means 2, 0xe2 means 3, 0xf0 means
				// 4. Continuation bytes, 0xc0, 0xc1 and anything above 0xf4 give 0 and are
				// refused.
				const size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
				bool ok = n > 0 && i + n <= _bytes.size();
				for (size_t k = 1; ok && k < n; ++k)
					ok = (_bytes[i + k] & 0xc0) == 0x80;
				if (ok && n > 1)
				{
					const auto s = std::string(_bytes.begin() + static_cast<ptrdiff_t>(i), _bytes.begin() + static_cast<ptrdiff_t>(i + n));
					const auto cp = juce::String::fromUTF8(s.data(), static_cast<int>(s.size()))[0];
					// A well-formed pattern can still be invalid: e0 9f bf encodes 0x7ff, which
					// needs only two bytes, ed a0 80 is the surrogate 0xd800, and f4 90 80 80 lies
					// above 0x10ffff.
					const auto minimum = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
					ok = cp >= minimum && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
				}
				// A bad sequence moves on by one byte only, so what follows is examined afresh. ed
				// a0 80 therefore becomes three replacement characters, since neither a0 nor 80
				// can start a sequence.
				if (ok)
					r.insert(r.end(), _bytes.begin() + static_cast<ptrdiff_t>(i), _bytes.begin() + static_cast<ptrdiff_t>(i + n)), i += n;
				else
					r.insert(r.end(), {0xef, 0xbf, 0xbd}), ++i;
			}
			return r;
		}

		// The reader's result against JUCE's own parse of the same bytes.
		void expectSameAsJuce(const std::vector<uint8_t>& _input)
		{
			JsonDocument doc;
			// The reader gets the raw bytes and JUCE the repaired ones, so the results agree only
			// if the reader replaces bad bytes in the same way.
			const bool reads = parseJsonDocument(_input, doc);
			const auto _bytes = validUtf8(_input);
			auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(_bytes.data()), static_cast<int>(_bytes.size()));
			// JUCE reads past the end of a text that ends in '-' and spaces; a digit after them is
			// within it and changes nothing else
			if (text.trimEnd().endsWithChar('-'))
				text += "1";
			juce::var expected;
			// Only an object at the top counts as read; an array or a blank text has no dynamic
			// object and must be refused.
			const bool juceReads = juce::JSON::parse(text, expected).wasOk() && expected.getDynamicObject();
			// documents nested deeper than JUCE's stack allows are refused before parsing
			const auto nesting = std::count(_bytes.begin(), _bytes.end(), '{') + std::count(_bytes.begin(), _bytes.end(), '[');
			// The count includes closed brackets and those inside strings, so it is an upper limit
			// on the depth. Above 64 the reader may refuse what JUCE accepts, but what it does
			// read JUCE must read too.
			if (nesting <= 64)
				ASSERT_EQ(juceReads, reads);
			if (!reads)
				return;
			ASSERT_TRUE(juceReads);
			// Null when "patches" is missing or is no object. A value such as "none" then stays in
			// the root and is compared there.
			auto* patches = expected["patches"].getDynamicObject();
			ASSERT_EQ(patches != nullptr, doc.hasPatches);
			JsonMembers expectedMembers;
			if (patches)
			{
				// Names and values are copied out first, because replacing the member below can
				// free the object that patches points to.
				for (const auto& p : patches->getProperties())
					expectedMembers.emplace_back(p.name.toString().toStdString(), p.value);
				// An empty object takes the place of the patches, so doc.root must also keep an
				// empty "patches" in the same position.
				expected.getDynamicObject()->setProperty("patches", juce::var(new juce::DynamicObject()));
			}
			ASSERT_EQ(expectedMembers.size(), doc.patches.size());
			for (size_t i = 0; i < expectedMembers.size(); ++i)
			{
				EXPECT_EQ(expectedMembers[i].first, doc.patches[i].name);
				EXPECT_EQ(juce::JSON::toString(expectedMembers[i].second), juce::JSON::toString(doc.patches[i].get()));
			}
			EXPECT_EQ(juce::JSON::toString(expected), juce::JSON::toString(doc.root));
		}

		std::vector<uint8_t> bytesOfText(const char* _text)
		{
			const std::string t(_text);
			return {t.begin(), t.end()};
		}

		// Repeated keys, a second "patches" of another kind, single quotes, a trailing comma,
		// numbers like 01 and - 5, words after the end, broken UTF-8 and a cut-off text. No
		// expected result is listed, as JUCE's answer decides. They are also the starting points
		// for the mutations.
		const char* const g_documents[] = {
			R"({"patches": {"a": {"name": "x"}, "b": 1, "a": {"name": "y"}}, "tags": {}})",
			R"({"patches": {"a": 1}, "patches": {"b": 2}})",
			R"({"patches": {"a": 1}, "patches": [1, 2]})",
			R"({"patches": [1], "patches": {"c": 3}})",
			R"({"patches": {"\u00e4\u20ac\/\"": {"name": "\ud83c\udfb9"}}})",
			R"({"patches": {"k": {"name": 'single'}},})",
			R"({"patches": {"k": 01, "l": - 5, "m": 1.5e3, "n": true, "o": null, "p": -0.25E-2}} trailing words)",
			"{\"patches\": {\"tab\tin\": 1, \"\xc3\xa4\": 2}}",
			"{\"patches\": {\"bad \xc3\": 1, \"\xed\xa0\x80\": 2, \"\xf4\x90\x80\x80\": 3}}",
			"{\"patches\": {\"nul\\u0000\": 1}}",
			R"({"patches": {"": 1}})",
			R"({"patches": {"a": {"": 1}}})",
			R"({"patches": {"a": 1)",
			R"([{"patches": {}}])",
			R"(   )",
			R"({})",
			R"({"patches": "none", "x": {"y": [1, {"z": false}]}})",
			R"({"datasources": [{"type": "file", "name": "/a"}], "tags": {"tag": ["a", "b"]}, "tagColors": {"tag": {"a": 4294901760}},
				"patches": {"type|rom|name|Bank 0|bank|0|prog|1|hash|00112233445566778899aabbccddeeff": {"tags": {"tag": {"added": ["a"], "removed": ["b"]}}, "name": "n"}}})",
		};
	}

	// Whatever JUCE's parser reads reads the same, strict text or not; what it refuses is refused.
	TEST(PatchDbJsonDocument, ReadsWhatJuceReads)
	{
		for (const auto* text : g_documents)
		{
			SCOPED_TRACE(text);
			expectSameAsJuce(bytesOfText(text));
		}
	}

	// Mutated documents read as JUCE reads them (QV_FUZZ_SEED replays a run, QV_FUZZ_SECONDS sets its time).
	TEST(PatchDbJsonDocument, MutatedDocumentsReadAsJuceReadsThem)
	{
		const auto seed = baseLib::fuzz::fuzzSeed(20261227);
		std::cout << "fuzz entry JsonDocument seed " << seed << " (QV_FUZZ_SEED replays it)" << std::endl;
		uint64_t state = seed;
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(baseLib::fuzz::fuzzSeconds(1.5));
		size_t runs = 0;
		// Stops at the first failure, because an assertion inside expectSameAsJuce leaves only
		// that function and the loop would otherwise run on.
		while (std::chrono::steady_clock::now() < end && !testing::Test::HasFailure())
		{
			auto input = bytesOfText(g_documents[baseLib::fuzz::nextRandom(state) % std::size(g_documents)]);
			const auto rounds = 1 + baseLib::fuzz::nextRandom(state) % 4;
			for (uint64_t r = 0; r < rounds; ++r)
				baseLib::fuzz::mutate(input, {}, state);
			// The input is traced in hex, since mutated bytes may not print. Together with the
			// seed this is enough to reproduce a failure.
			SCOPED_TRACE(juce::String::toHexString(input.data(), static_cast<int>(input.size())).toStdString());
			expectSameAsJuce(input);
			++runs;
		}
		std::cout << "fuzz entry JsonDocument: " << runs << " inputs" << std::endl;
	}
}
