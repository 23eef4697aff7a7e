#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

namespace pluginLib::patchDB
{
	// Members of one JSON object, in their order, as text keys. The database's "patches" objects
	// hold one member per patch key: a juce::DynamicObject of 100k members takes quadratic time to
	// fill (each set searches all members), so they are kept outside of JUCE's objects.
	using JsonMembers = std::vector<std::pair<std::string, juce::var>>;

	// A database file: a JSON object, its "patches" member apart when that is an object.
	struct JsonDocument
	{
		struct Member
		{
			std::string name;
			juce::var value;
			std::string_view text;		// when set, the value's text, read only when asked for

			// Values are read one at a time as they are used: 100k of them held at once as JUCE's
			// objects cost more in memory traffic than in reading.
			juce::var get() const;
		};

		juce::var root;					// the object; a "patches" object in it is empty
		bool hasPatches = false;		// "patches" is an object
		std::vector<Member> patches;	// its members, each name once, in the order JUCE's parser gives
		std::vector<uint8_t> bytes;		// the text the members' values are read from

		JsonDocument() = default;
		JsonDocument(const JsonDocument&) = delete;
		JsonDocument& operator=(const JsonDocument&) = delete;
		JsonDocument(JsonDocument&&) = default;
		JsonDocument& operator=(JsonDocument&&) = default;
	};

	// Reads what juce::JSON::parse reads, with the same result: an object, the last of equal names
	// winning in the place of the first. Documents that JUCE's parser refuses are refused. Bytes
	// that are no UTF-8 read as U+FFFD (JUCE itself would read past the end of the text).
	bool parseJsonDocument(std::vector<uint8_t> _bytes, JsonDocument& _document);

	// The text juce::JSON::toString gives for the object _root with a "patches" object of _patches
	// appended as its last member.
	juce::String writeJsonDocument(const juce::var& _root, const JsonMembers& _patches);
	// The same text into a stream, without a copy of it.
	void writeJsonDocument(juce::MemoryOutputStream& _out, const juce::var& _root, const JsonMembers& _patches);
}
