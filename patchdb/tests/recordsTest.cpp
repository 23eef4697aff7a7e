/*
 * Tests the in-memory records of the patch database without any files or threads: tags,
 * modifications, patch keys, data sources, patches and the search rule. Two helpers build sources
 * and patches by setting their fields directly, and each test then calls the methods on them. The
 * key tests matter most for stored data, because the text of a key is what ties a saved
 * modification to its patch. Text that can be written must read back to the same key, and older
 * text must keep its meaning.
 */
#include "patchdb/dataSource.h"
#include "patchdb/patch.h"
#include "patchdb/search.h"

#include <gtest/gtest.h>

namespace pluginLib::patchDB
{
	namespace
	{
		PatchHash testHash()
		{
			PatchHash h{};
			for (size_t i = 0; i < h.size(); ++i)
				h[i] = static_cast<uint8_t>(0xf0 + i);
			return h;
		}
		// The same sixteen bytes as testHash() in lower-case hex, f0 up to ff. The two have to be
		// changed together, since the key tests compare one against the other.
		const std::string g_hashText = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

		DataSourceNodePtr node(SourceType _type, const std::string& _name, uint32_t _bank = g_invalidBank)
		{
			auto n = std::make_shared<DataSourceNode>();
			n->type = _type;
			n->name = _name;
			n->bank = _bank;
			return n;
		}

		// Links both ways: the patch names its source, and the source lists the patch. Each patch
		// gets the same hash, so keys made from them differ by source and program alone.
		PatchPtr patchIn(const DataSourceNodePtr& _ds, const std::string& _name, uint32_t _program)
		{
			auto p = std::make_shared<Patch>();
			p->name = _name;
			p->program = _program;
			p->source = _ds;
			p->hash = testHash();
			_ds->patches.insert(p);
			return p;
		}
	}

	TEST(PatchDbEnums, NamesBothWays)
	{
		EXPECT_EQ("localstorage", toString(SourceType::LocalStorage));
		EXPECT_EQ("customC", toString(TagType::CustomC));
		// A value without a name gives empty text instead of failing. The other way round, unknown
		// text gives Invalid, and upper and lower case count as different.
		EXPECT_EQ("", toString(static_cast<TagType>(7)));
		EXPECT_EQ(TagType::Favourites, toTagType("favourites"));
		EXPECT_EQ(TagType::Invalid, toTagType("Favourites"));
		EXPECT_EQ(SourceType::Rom, toSourceType("rom"));
		EXPECT_EQ(SourceType::Invalid, toSourceType(""));
	}

	TEST(PatchDbTags, AddRemoveAndErase)
	{
		Tags t;
		// A tag is either added or removed, never both, and the return value says whether anything
		// changed. Adding "x" therefore returns true the first time, because it leaves the removed
		// set, and false the second time.
		EXPECT_TRUE(t.addRemoved("x"));
		EXPECT_TRUE(t.add("x"));		// moves from removed to added
		EXPECT_FALSE(t.add("x"));
		EXPECT_TRUE(t.containsAdded("x"));
		EXPECT_FALSE(t.containsRemoved("x"));
		EXPECT_TRUE(t.erase("x"));
		EXPECT_FALSE(t.erase("x"));

		TypedTags tt;
		EXPECT_TRUE(tt.add(TagType::Tag, "a"));
		EXPECT_TRUE(tt.erase(TagType::Tag, "a"));	// the last tag takes its type along
		EXPECT_TRUE(tt.get().empty());
		EXPECT_FALSE(tt.erase(TagType::Tag, "a"));

		TypedTags withEmptyType;
		withEmptyType.add(TagType::Tag, "a");
		// TypedTags::erase drops a type together with its last tag, so the const_cast is needed to
		// empty the inner set behind its back and get a type that has no tags.
		Tags& inner = const_cast<Tags&>(withEmptyType.get(TagType::Tag));
		inner.erase("a");
		EXPECT_TRUE(withEmptyType.empty());
		EXPECT_NE(withEmptyType, TypedTags());	// a type with empty sets differs from an absent one
	}

	TEST(PatchDbTags, AddAllTakesAddedOnly)
	{
		TypedTags a, b;
		b.add(TagType::Category, "Bass");
		b.addRemoved(TagType::Tag, "gone");
		// The return value reports a change, so merging the same tags again gives false. Removed
		// tags of the argument are not taken over.
		EXPECT_TRUE(a.addAll(b));
		EXPECT_FALSE(a.addAll(b));
		EXPECT_TRUE(a.containsAdded(TagType::Category, "Bass"));
		EXPECT_FALSE(a.containsRemoved(TagType::Tag, "gone"));
	}

	TEST(PatchDbModifications, RemovingAndAddingBackAnOwnTag)
	{
		auto p = std::make_shared<Patch>();
		p->tags.add(TagType::Category, "Bass");
		p->setModifications(std::make_shared<PatchModifications>());

		TypedTags remove;
		remove.addRemoved(TagType::Category, "Bass");
		// "Bass" belongs to the patch itself and cannot be deleted there, so the modification
		// records it as removed, and getTags() combines the two.
		EXPECT_TRUE(p->modifications->modifyTags(remove));
		EXPECT_TRUE(p->modifications->tags.containsRemoved(TagType::Category, "Bass"));
		EXPECT_TRUE(p->getTags().containsRemoved(TagType::Category, "Bass"));
		EXPECT_FALSE(p->getTags().containsAdded(TagType::Category, "Bass"));

		TypedTags add;
		add.add(TagType::Category, "Bass");
		// Adding the tag back cancels the recorded removal instead of storing an addition, because
		// the patch already has the tag. The modifications end up empty, with nothing left to
		// save.
		EXPECT_TRUE(p->modifications->modifyTags(add));
		EXPECT_TRUE(p->modifications->tags.empty());
		EXPECT_TRUE(p->getTags().containsAdded(TagType::Category, "Bass"));
		EXPECT_FALSE(p->modifications->modifyTags(add));	// nothing to record
	}

	TEST(PatchDbModifications, JsonForms)
	{
		auto p = std::make_shared<Patch>();
		p->name = "Own";
		PatchModifications m;
		// The link to the patch is what lets toJson() see that the name equals the patch's own and
		// leave it out.
		m.patch = p;
		m.name = "Own";
		m.tags.add(TagType::Tag, "a");
		m.tags.addRemoved(TagType::Favourites, "b");
		const auto json = juce::JSON::toString(juce::var(m.toJson().get()), true);
		EXPECT_FALSE(json.contains("\"name\""));	// the patch's own name is not stored
		EXPECT_TRUE(json.contains("\"tag\": {\"added\": [\"a\"]}"));
		EXPECT_TRUE(json.contains("\"favourites\": {\"removed\": [\"b\"]}"));

		m.name = "Mine";
		PatchModifications back;
		// Kept in a variable because getDynamicObject() returns a plain pointer into it, which
		// must stay valid during fromJson().
		const auto parsed = juce::JSON::parse(juce::JSON::toString(juce::var(m.toJson().get())));
		ASSERT_TRUE(back.fromJson(*parsed.getDynamicObject()));
		EXPECT_EQ("Mine", back.name);
		EXPECT_EQ(m.tags, back.tags);

		// unknown types, empty tags and values of the wrong kind are skipped; both lists: removed wins
		TypedTags t;
		// Only "tag" survives, with "y" removed and "5" added from the number 5. The empty text is
		// dropped here, whereas the tag list of the main file keeps it. The parsed var is a
		// temporary that lives to the end of this statement, long enough for the pointer taken
		// from it.
		t.fromJson(*juce::JSON::parse(R"({"nope":{"added":["x"]},"tag":{"added":["", "y", 5],"removed":["y"]},"category":7})").getDynamicObject());
		EXPECT_TRUE(t.containsRemoved(TagType::Tag, "y"));
		EXPECT_TRUE(t.containsAdded(TagType::Tag, "5"));
		EXPECT_EQ(1u, t.get().size());
	}

	TEST(PatchDbKeys, TextForms)
	{
		const auto ds = node(SourceType::File, "a.syx");
		auto p = patchIn(ds, "P", 5);
		const PatchKey key(*p);
		// Fields without a value are left out: no bank here, and no program further down. Passing
		// false drops the source part and leaves the program and hash.
		EXPECT_EQ("type|file|name|a.syx|prog|5|hash|" + g_hashText, key.toString(true));
		EXPECT_EQ("prog|5|hash|" + g_hashText, key.toString(false));
		p->program = g_invalidProgram;
		EXPECT_EQ("type|file|name|a.syx|hash|" + g_hashText, PatchKey(*p).toString());
		PatchKey noSource = key;
		noSource.source.reset();
		// Without a source the whole key has no text, even though program and hash are set, so
		// such a key cannot be stored.
		EXPECT_EQ("", noSource.toString());
		EXPECT_EQ("type|rom|name|ROM A|bank|3", node(SourceType::Rom, "ROM A", 3)->toString());
	}

	TEST(PatchDbKeys, Parsing)
	{
		// The last member says whether the hash of testHash() is expected; false stands for a hash
		// of zeros. hasSource is false only for text with an odd number of pieces, which is
		// refused as a whole.
		struct Row { std::string text; bool hasSource; SourceType type; std::string name; uint32_t bank; uint32_t program; bool hash; };
		// In the plain form the rows behave as if hash, prog and bank were taken from the end,
		// once each, with the rest being the name: "x|prog|5|prog|3" gives the name "x|prog|5" and
		// program 3. That is why "My|bank|2.syx" loses its tail. The form with "name%" avoids this
		// by escaping: "50%25%7c%" becomes "50%|%", where lower-case hex is accepted and a lone
		// percent sign stays as it is.
		const Row rows[] = {
			{"type|file|name|a.syx|prog|5|hash|" + g_hashText, true, SourceType::File, "a.syx", g_invalidBank, 5, true},
			{"prog|5|hash|" + g_hashText, true, SourceType::Invalid, "", g_invalidBank, 5, true},
			{"prog|5", true, SourceType::Invalid, "", g_invalidBank, 5, false},
			{"type|file|name", false, SourceType::Invalid, "", g_invalidBank, g_invalidProgram, false},		// odd pieces
			{"", true, SourceType::Invalid, "", g_invalidBank, g_invalidProgram, false},
			{"hash|abc", true, SourceType::Invalid, "", g_invalidBank, g_invalidProgram, false},				// bad hash
			{"hash|" + g_hashText + "00", true, SourceType::Invalid, "", g_invalidBank, g_invalidProgram, false},
			{"prog|99999999999|hash|" + g_hashText, true, SourceType::Invalid, "", g_invalidBank, 0xffffffff, true},	// past 32 bits, no throw
			{"prog|12abc", true, SourceType::Invalid, "", g_invalidBank, 12, false},
			{"prog|x", true, SourceType::Invalid, "", g_invalidBank, 0, false},
			{"foo|bar|type|rom|name|R|bank|2|prog|1", true, SourceType::Rom, "R", 2, 1, false},				// unknown pairs ignored
			{"type|localstorage|name|My|Bank|prog|3|hash|" + g_hashText, true, SourceType::LocalStorage, "My|Bank", g_invalidBank, 3, true},
			{"type|file|name|a|b|c|hash|" + g_hashText, true, SourceType::File, "a|b|c", g_invalidBank, g_invalidProgram, true},
			{"type|file|name|x|prog|5|prog|3|hash|" + g_hashText, true, SourceType::File, "x|prog|5", g_invalidBank, 3, true},
			// landed keys read as they always did, escapes and the escaped form's field name in them included
			{"type|file|name|100%7C.syx|hash|" + g_hashText, true, SourceType::File, "100%7C.syx", g_invalidBank, g_invalidProgram, true},
			{"type|file|name|a|name%|b%7C|hash|" + g_hashText, true, SourceType::File, "a|name%|b%7C", g_invalidBank, g_invalidProgram, true},
			{"type|file|name|/home/u/My|bank|2.syx|prog|1|hash|" + g_hashText, true, SourceType::File, "/home/u/My", 2, 1, true},
			// the escaped form: only as the second pair of a data source's key
			{"type|file|name%|/home/u/My%7Cbank%7C2.syx|prog|1|hash|" + g_hashText, true, SourceType::File, "/home/u/My|bank|2.syx", g_invalidBank, 1, true},
			{"type|rom|name%|50%25%7c%|bank|2", true, SourceType::Rom, "50%|%", 2, g_invalidProgram, false},
			{"prog|1|name%|a%7Cb", true, SourceType::Invalid, "", g_invalidBank, 1, false},
			{"type|file|name|x|name%|a%7Cb", true, SourceType::File, "x|name%|a%7Cb", g_invalidBank, g_invalidProgram, false},
		};
		for (const auto& r : rows)
		{
			SCOPED_TRACE(r.text);
			// Bad numbers must not throw: "12abc" gives 12, "x" gives 0, and 99999999999 is held
			// at 0xffffffff instead of wrapping round.
			const auto key = PatchKey::fromString(r.text);
			ASSERT_EQ(r.hasSource, key.source != nullptr);
			EXPECT_EQ(r.program, key.program);
			// A hash of the wrong length, 3 or 34 digits in these rows, leaves zeros and does not
			// spoil the other fields.
			EXPECT_EQ(r.hash ? testHash() : PatchHash{}, key.hash);
			if (!key.source)
				continue;
			EXPECT_EQ(r.type, key.source->type);
			EXPECT_EQ(r.name, key.source->name);
			EXPECT_EQ(r.bank, key.source->bank);
		}
	}

	TEST(PatchDbKeys, NamesWithSeparatorsRoundTrip)
	{
		// Each name contains a separator, many of them placed so that part of the name looks like
		// a field. "%7C|%25" shows that percent signs need escaping as well, or the literal "%7C"
		// would come back as a separator.
		const std::string names[] = {"a|b", "|lead", "trail|", "x||y", "prog|1", "hash|", "|", "/home/u/My|bank|2.syx", "Pads|prog|1",
			"a|hash|" + g_hashText, "100%|", "%7C|%25", "|name|x", "name%|", "type|rom|name|R"};
		for (const auto& name : names)
		{
			// With and without bank and program, so the name is followed by a different field, or
			// by none but the hash, in each combination.
			for (const uint32_t bank : {g_invalidBank, 4u})
			{
				for (const uint32_t program : {g_invalidProgram, 7u})
				{
					SCOPED_TRACE(name + " bank " + std::to_string(bank) + " program " + std::to_string(program));
					const auto ds = node(SourceType::LocalStorage, name, bank);
					const auto p = patchIn(ds, "P", program);
					const auto text = PatchKey(*p).toString();
					const auto back = PatchKey::fromString(text);
					ASSERT_TRUE(back.source);
					EXPECT_EQ(name, back.source->name);
					EXPECT_EQ(bank, back.source->bank);
					EXPECT_EQ(program, back.program);
					EXPECT_EQ(testHash(), back.hash);
					// The parsed key has a source object of its own, so this match works by
					// comparing values and not pointers.
					EXPECT_TRUE(p->matches(back));
					// Writing the parsed key again must give the same text, otherwise an entry
					// would change its key from one save to the next.
					EXPECT_EQ(text, PatchKey(back).toString());
				}
			}
		}
	}

	TEST(PatchDbKeys, NamesWithoutSeparatorsKeepTheirText)
	{
		// Names without a separator stay in the plain form even when they contain percent signs:
		// "%7C" is written as it stands and, under "name", is not decoded. Escaping them would
		// change keys that are already stored.
		for (const std::string name : {"a.syx", "100%.syx", "%7C", "name%", ""})
		{
			SCOPED_TRACE(name);
			const auto ds = node(SourceType::File, name, 2);
			EXPECT_EQ("type|file|name|" + name + "|bank|2|prog|3|hash|" + g_hashText, PatchKey(*patchIn(ds, "P", 3)).toString());
		}
	}

	TEST(PatchDbKeys, GivenSourceReceivesTheFields)
	{
		const auto ds = node(SourceType::File, "given");
		// The text has no source part, so the key takes the given node itself, not a copy, and the
		// node's name is left alone.
		const auto key = PatchKey::fromString("prog|2|hash|" + g_hashText, ds);
		EXPECT_EQ(ds, key.source);
		EXPECT_EQ("given", ds->name);
	}

	TEST(PatchDbOrdering, KeysAndSources)
	{
		PatchKey a, b;
		a.program = 1;
		b.program = 2;
		b.source = node(SourceType::Rom, "x");
		EXPECT_TRUE(a < b);
		b.program = 1;
		EXPECT_TRUE(a < b);	// no data source first
		EXPECT_FALSE(b < a);

		// The bank is compared before the name, and as a number: 2 comes before 10 although "z"
		// follows "a". A source without a bank sorts after those that have one, and the type
		// outranks the name.
		EXPECT_TRUE(*node(SourceType::Rom, "z", 2) < *node(SourceType::Rom, "a", 10));
		EXPECT_TRUE(*node(SourceType::File, "f", 3) < *node(SourceType::File, "f"));
		EXPECT_TRUE(*node(SourceType::Rom, "z") < *node(SourceType::File, "a"));
	}

	TEST(PatchDbDataSource, MovePatchesToExamples)
	{
		// Each expected text lists name and program in turn, so "A0D1B2C3E4" means A at 0, D at 1
		// and so on.
		struct Row { std::vector<char> moved; uint32_t position; std::string expected; };
		const Row rows[] = {
			{{'D', 'B'}, 1, "A0D1B2C3E4"},
			{{'A'}, 5, "B0C1D2E3A4"},
			{{'E'}, 0, "E0A1B2C3D4"},
			{{'B', 'A'}, 99, "C0D1E2B3A4"},
		};
		for (const auto& r : rows)
		{
			const auto ds = node(SourceType::LocalStorage, "ls");
			std::map<char, PatchPtr> p;
			for (char c = 'A'; c <= 'E'; ++c)
				p[c] = patchIn(ds, std::string(1, c), static_cast<uint32_t>((c - 'A') * 10));	// gaps are closed first
			std::vector<PatchPtr> moved;
			for (const char c : r.moved)
				moved.push_back(p[c]);
			// For D and B moved to 1, the programs 0, 10, 20, 30, 40 first become 0 to 4, then D
			// and B are taken out and put in after A. They keep the order in which they were
			// passed, not their old one. Positions past the end, such as 99, mean the end.
			ASSERT_TRUE(ds->movePatchesTo(r.position, moved));
			std::string result;
			for (const auto& patch : ds->getPatchesByProgram())
				result += patch->name + std::to_string(patch->program);
			EXPECT_EQ(r.expected, result);
		}

		const auto ds = node(SourceType::LocalStorage, "ls");
		patchIn(ds, "A", 4);
		const auto other = patchIn(node(SourceType::LocalStorage, "other"), "X", 0);
		// X belongs to another source, so there is nothing to move and the call returns false.
		EXPECT_FALSE(ds->movePatchesTo(0, {other}));
		EXPECT_EQ(0u, (*ds->patches.begin())->program);	// renumbered even so
	}

	TEST(PatchDbDataSource, ProgramNumbers)
	{
		const auto ds = node(SourceType::LocalStorage, "ls");
		// An empty source has no highest program, so callers have to expect g_invalidProgram here.
		EXPECT_EQ(g_invalidProgram, ds->getMaxProgramNumber());
		const auto a = patchIn(ds, "a", 3);
		const auto b = patchIn(ds, "b", 8);
		EXPECT_EQ(std::make_pair(3u, 8u), ds->getProgramNumberRange());
		// Opens a gap of two from program 5 onwards, which pushes b from 8 to 10.
		ds->makeSpace(5, 2);
		EXPECT_EQ(10u, b->program);
		// Closes the gaps while keeping the order, so 3 and 10 become 0 and 1. The second call
		// finds nothing to change and returns false.
		EXPECT_TRUE(ds->renumberPrograms());
		EXPECT_FALSE(ds->renumberPrograms());
		EXPECT_EQ(0u, a->program);
		EXPECT_EQ(1u, b->program);
	}

	TEST(PatchDbDataSource, TreeLinks)
	{
		const auto parent = node(SourceType::Folder, "p");
		auto child = node(SourceType::File, "c");
		child->setParent(parent);
		ASSERT_EQ(1u, parent->getChildren().size());
		EXPECT_TRUE(child->isChildOf(parent.get()));
		EXPECT_FALSE(parent->isChildOf(child.get()));

		// Clears the link on both sides: the child no longer has a parent, and the parent's list
		// is empty.
		parent->removeAllChildren();
		EXPECT_FALSE(child->hasParent());
		EXPECT_TRUE(parent->getChildren().empty());

		{
			// The parent does not keep its children alive. This local pointer is the only owner,
			// so the node dies at the closing brace and leaves an expired entry in the parent's
			// list.
			auto gone = node(SourceType::File, "g");
			gone->setParent(parent);
		}
		// the expired entry is passed over and stays until the children are removed
		child->setParent(parent);
		child->setParent({});
		EXPECT_EQ(1u, parent->getChildren().size());
		parent->removeAllChildren();
		EXPECT_TRUE(parent->getChildren().empty());
	}

	TEST(PatchDbPatch, MatchesAndCopies)
	{
		const auto ds = node(SourceType::File, "a.syx");
		const auto p = patchIn(ds, "P", 4);
		EXPECT_TRUE(p->matches(PatchKey(*p)));
		PatchKey other(*p);
		other.program = 5;
		EXPECT_FALSE(p->matches(other));
		PatchKey noSource(*p);
		noSource.source.reset();
		EXPECT_FALSE(p->matches(noSource));

		// A separate node with the same type and name counts as the same source, so no copy is
		// made and the result is null.
		EXPECT_EQ(nullptr, p->createCopy(node(SourceType::File, "a.syx")).first);	// equal source

		p->setModifications(std::make_shared<PatchModifications>());
		p->modifications->name = "Renamed";
		const auto target = node(SourceType::LocalStorage, "ls");
		// The copy gets a modifications object of its own that points back to the copy, so later
		// changes to one patch do not reach the other. The target source has already taken the
		// copy into its patches.
		const auto [copy, mods] = p->createCopy(target);
		ASSERT_TRUE(copy && mods);
		EXPECT_NE(p->modifications, mods);
		EXPECT_EQ(copy, mods->patch.lock());
		EXPECT_EQ("Renamed", copy->getName());
		EXPECT_EQ(1u, target->patches.count(copy));
	}

	TEST(PatchDbSearchRequest, MatchRule)
	{
		const auto folder = node(SourceType::Folder, "/f");
		const auto file = node(SourceType::File, "/f/a.syx");
		file->setParent(folder);
		const auto rom = node(SourceType::Rom, "rom", 0);

		const auto warmPad = patchIn(file, "Warm PAD", 0);
		warmPad->tags.add(TagType::Category, "Pad");
		const auto romBass = patchIn(rom, "Bass", 0);
		romBass->tags.add(TagType::Category, "Bass");
		romBass->setModifications(std::make_shared<PatchModifications>());
		TypedTags removeBass;
		removeBass.addRemoved(TagType::Category, "Bass");
		// The patch still carries "Bass" itself, but the modification takes it away, so a search
		// for that tag must not find it.
		romBass->modifications->modifyTags(removeBass);

		auto req = [](auto _set) { SearchRequest r; _set(r); return r; };
		struct Row { const char* what; SearchRequest request; bool pad; bool bass; };
		// The patch name is lowered before comparing but the search text is not, so callers have
		// to pass it in lower case: "pad" finds "Warm PAD" and "Pad" does not. A source node also
		// matches patches of sources below it. For the two rules on a whole tag type, a removed
		// tag counts as present, which is why romBass passes "any category" and fails "no
		// category".
		const Row rows[] = {
			{"empty", SearchRequest(), true, true},
			{"lower name", req([](SearchRequest& r) { r.name = "pad"; }), true, false},
			{"name not lowered", req([](SearchRequest& r) { r.name = "Pad"; }), false, false},
			{"folder node", req([&](SearchRequest& r) { r.sourceNode = folder; }), true, false},
			{"file node", req([&](SearchRequest& r) { r.sourceNode = file; }), true, false},
			{"source type rom", req([](SearchRequest& r) { r.sourceType = SourceType::Rom; }), false, true},
			{"tag added", req([](SearchRequest& r) { r.tags.add(TagType::Category, "Pad"); }), true, false},
			{"tag excluded", req([](SearchRequest& r) { r.tags.addRemoved(TagType::Category, "Pad"); }), false, true},
			{"removed own tag", req([](SearchRequest& r) { r.tags.add(TagType::Category, "Bass"); }), false, false},
			{"any category", req([](SearchRequest& r) { r.anyTagOfType.insert(TagType::Category); }), true, true},
			{"no category", req([](SearchRequest& r) { r.noTagOfType.insert(TagType::Category); }), false, false},
			{"no favourites", req([](SearchRequest& r) { r.noTagOfType.insert(TagType::Favourites); }), true, true},
		};
		for (const auto& r : rows)
		{
			SCOPED_TRACE(r.what);
			EXPECT_EQ(r.pad, r.request.match(*warmPad));
			EXPECT_EQ(r.bass, r.request.match(*romBass));
		}

		// Made without patchIn(), so it has no source. A condition on the source then fails, while
		// a search by name still works.
		const auto orphan = std::make_shared<Patch>();
		orphan->name = "pad";
		EXPECT_FALSE(req([](SearchRequest& r) { r.sourceType = SourceType::File; }).match(*orphan));
		EXPECT_TRUE(req([](SearchRequest& r) { r.name = "pad"; }).match(*orphan));

		// A source type alone does not make a request valid, whereas a name does, although match()
		// itself accepts both.
		EXPECT_FALSE(req([](SearchRequest& r) { r.sourceType = SourceType::Rom; }).isValid());
		EXPECT_TRUE(req([](SearchRequest& r) { r.name = "x"; }).isValid());
	}
}
