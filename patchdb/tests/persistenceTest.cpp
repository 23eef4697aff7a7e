/*
 * Checks what a patch database leaves on disk and what it reads back: the main JSON file, the
 * binary cache, the files of user banks and the sidecar JSON next to patch files. A fixture opens
 * a database on a temporary folder, and most tests change it, close it by leaving a scope and open
 * a second one on the same folder. Closing writes the cache, so a test that wants the JSON files
 * read deletes the cache between the two. Changes run on a loader thread, so settle() has to come
 * between a change and a look at its result.
 */
#include "support/testDB.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/chunks.h"

namespace pluginLib::patchDB::test
{
	namespace fs = std::filesystem;

	namespace
	{
		// A file that cannot be opened gives an empty vector, because the stream iterator then
		// equals the end iterator at once. Compare sizes before indexing into the result.
		std::vector<uint8_t> readBytes(const fs::path& _p)
		{
			std::ifstream f(_p, std::ios::binary);
			return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
		}

		std::string readText(const fs::path& _p)
		{
			const auto b = readBytes(_p);
			return {b.begin(), b.end()};
		}

		// Text that does not parse gives a void var, and looking up members in that gives void
		// again, so a broken file shows up as a failed expectation further on.
		juce::var readJson(const fs::path& _p)
		{
			return juce::JSON::parse(juce::String(readText(_p)));
		}

		// Binary mode keeps the text byte for byte on each platform, which the comparisons of
		// untouched files rely on. An existing file is replaced, but the folder must already
		// exist.
		void writeText(const fs::path& _p, const std::string& _text)
		{
			std::ofstream f(_p, std::ios::binary);
			f << _text;
		}

		// Directory iteration has no defined order, so the names are sorted to make the listing
		// repeatable. Subfolders are listed by name but not entered.
		std::vector<std::string> folderListing(const fs::path& _dir)
		{
			std::vector<std::string> names;
			for (const auto& e : fs::directory_iterator(_dir))
				names.push_back(e.path().filename().string());
			std::sort(names.begin(), names.end());
			return names;
		}

		// A file seam whose write-access test fails for one file name.
		class DenyWrite : public FileOps
		{
		public:
			explicit DenyWrite(std::string _name) : m_name(std::move(_name)) {}
			// Compares the bare file name, so the folder does not matter. Other files still get
			// the real test of the base class.
			bool hasWriteAccess(const juce::File& _file) override { return _file.getFileName().toStdString() != m_name && FileOps::hasWriteAccess(_file); }
		private:
			std::string m_name;
		};

		// The using declarations make these DB members public, so a test can save or swap the file
		// operations at a chosen moment instead of waiting for a close.
		class SeamDB : public TestDB
		{
		public:
			using TestDB::TestDB;
			using DB::saveJson;
			using DB::setFileOps;
			using DB::saveCache;
			using DB::loadCache;
		};
	}

	class PatchDbFiles : public testing::Test
	{
	protected:
		// Returns a database that has finished loading. With _withRoms false no ROM data is
		// supplied, so whatever the database then contains came from the files in m_dir.
		std::unique_ptr<SeamDB> open(bool _withRoms = true)
		{
			auto db = std::make_unique<SeamDB>(juce::File(m_dir.path().string()), false);
			if (_withRoms)
			{
				// Filled before the loader thread starts, so no other thread can be reading the
				// banks while they are assigned.
				db->romBanks[0] = makeRomBank(0, 4);
				db->romBanks[1] = makeRomBank(1, 3);
			}
			db->startLoaderThread();
			if (_withRoms)
			{
				db->addDataSource(romSource(0));
				db->addDataSource(romSource(1));
			}
			EXPECT_TRUE(db->settle());
			return db;
		}

		fs::path file(const std::string& _name) const { return m_dir.path() / _name; }

		// Hands back the node that the database holds for this source, or null if the source was
		// refused, which UserBankNamesThatCannotWork uses as its check.
		DataSourceNodePtr addAndSettle(SeamDB& _db, const DataSource& _ds)
		{
			_db.addDataSource(_ds);
			EXPECT_TRUE(_db.settle());
			return _db.getDataSource(_ds);
		}

		// Looks at getName(), which includes a rename: once "c" has become "c renamed" it is found
		// under the new name alone. The first match wins, and no match gives null.
		static PatchPtr named(SeamDB& _db, const DataSourceNodePtr& _ds, const std::string& _name)
		{
			for (const auto& p : _db.getPatches(_ds))
			{
				if (p->getName() == _name)
					return p;
			}
			return {};
		}

		// user bank with toy patches, created through copy as the UI does
		DataSourceNodePtr makeBank(SeamDB& _db, const std::string& _name, const std::vector<std::string>& _patches)
		{
			auto ds = addAndSettle(_db, localStorage(_name));
			// This source is never added to the database. It has to differ from the target bank,
			// since Patch::createCopy gives no copy for a target equal to the patch's own source.
			auto scratch = std::make_shared<DataSourceNode>(localStorage("scratch"));
			std::vector<PatchPtr> list;
			for (size_t i = 0; i < _patches.size(); ++i)
			{
				// The three bytes vary with the index and the length of the bank name: "c" in "My
				// Bank/1" is built with 2, 9, 9. Patches of one bank therefore get different data.
				auto p = _db.initializePatch(makeToyPatch(_patches[i], 1, 0, {static_cast<uint8_t>(i), static_cast<uint8_t>(_name.size()), 9}));
				p->source = scratch;
				list.push_back(p);
			}
			_db.copyPatchesTo(ds, list);
			EXPECT_TRUE(_db.settle());
			return ds;
		}

		// The database's own files live in m_dir, while m_files holds patch files and sidecars
		// from outside. Keeping them apart lets a test wipe the database without losing the
		// sources it refers to.
		TempFolder m_dir;
		TempFolder m_files;
	};

	TEST_F(PatchDbFiles, EmptyDatabaseWritesFourMembersAndAnEightyByteCache)
	{
		{
			auto db = open(false);
			ASSERT_TRUE(db->saveJson());
			const auto text = readText(file("patchmanagerdb.json"));
			EXPECT_NE(std::string::npos, text.find("\r\n"));
			EXPECT_NE(0xef, static_cast<uint8_t>(text[0]));	// no byte-order mark
			const auto json = readJson(file("patchmanagerdb.json"));
			auto* obj = json.getDynamicObject();
			ASSERT_TRUE(obj);
			const auto& props = obj->getProperties();
			ASSERT_EQ(4, props.size());
			// JUCE keeps properties in the order they were parsed, so checking by index also pins
			// the order of the members in the file.
			EXPECT_EQ("datasources", props.getName(0).toString());
			EXPECT_EQ("tags", props.getName(1).toString());
			EXPECT_EQ("tagColors", props.getName(2).toString());
			EXPECT_EQ("patches", props.getName(3).toString());
			EXPECT_TRUE(json["datasources"].isArray());
			EXPECT_EQ(0, json["datasources"].size());
		}
		// Read after the scope has closed the database, because it is the close that writes the
		// cache.
		const auto cache = readBytes(file("patchmanagerdb.cache"));
		ASSERT_EQ(80u, cache.size());
		// Bytes 8 and 9 are the low half of the root chunk's little-endian size: 80 bytes less a
		// 12-byte header is 68. Going by the layout in CacheLinkCyclesAreRefused, that is 20 for
		// the source chunk with its two zero counts and 16 for each of the three others.
		EXPECT_EQ(68u, cache[8] | cache[9] << 8);
		auto db = open(false);
		EXPECT_TRUE(db->getDataSources().empty());
	}

	TEST_F(PatchDbFiles, ModificationsOfRomPatchesGoIntoTheMainFile)
	{
		auto db = open();
		ASSERT_TRUE(db->renamePatch(named(*db, db->getDataSource(romSource(0)), "Rom 0-1"), "Mine"));
		ASSERT_TRUE(db->settle());
		const auto json = readJson(file("patchmanagerdb.json"));
		const auto& patches = json["patches"].getDynamicObject()->getProperties();
		ASSERT_EQ(1, patches.size());
		// The comparison stops before the hash, which depends on the patch data. Only the one
		// changed patch is listed, not the whole bank.
		EXPECT_TRUE(patches.getName(0).toString().startsWith("type|rom|name|Bank 0|bank|0|prog|1|hash|"));
		EXPECT_EQ("Mine", patches.getValueAt(0)["name"].toString());
	}

	TEST_F(PatchDbFiles, UserBankFilesAndProgramOrder)
	{
		{
			auto db = open();
			const auto bank = makeBank(*db, "My Bank/1", {"a", "b", "c"});
			// The programs are set directly on the patches, to 3, 0 and 7, and the rename that
			// follows causes the save. The bank file then holds b, a, c without gaps, so reading
			// it back numbers them 0, 1, 2.
			auto patches = db->getPatches(bank);
			for (const auto& p : patches)
				p->program = p->getName() == "a" ? 3 : p->getName() == "b" ? 0 : 7;
			ASSERT_TRUE(db->renamePatch(named(*db, bank, "c"), "c renamed"));
			ASSERT_TRUE(db->settle());
			// The space and the slash of the bank name both become underscores in the file name.
			EXPECT_TRUE(fs::exists(file("My_Bank_1.syx")));
			EXPECT_TRUE(fs::exists(file("My_Bank_1.syx.json")));
			const auto bytes = readBytes(file("My_Bank_1.syx"));
			// A toy patch is 24 bytes with the first letter of its name at offset 2, so the three
			// letters sit at 2, 26 and 50.
			ASSERT_EQ(3u * 24u, bytes.size());
			EXPECT_EQ('b', bytes[2]);
			EXPECT_EQ('a', bytes[24 + 2]);
			EXPECT_EQ('c', bytes[48 + 2]);
		}
		// Without this the second open could take the bank from the cache, and the order in the
		// .syx file would go untested.
		fs::remove(file("patchmanagerdb.cache"));
		auto db = open();
		const auto bank = db->getDataSource(localStorage("My Bank/1"));
		ASSERT_TRUE(bank);
		EXPECT_EQ((std::vector<std::string>{"b:0", "a:1", "c:2"}), byProgram(*db, bank));
		// the rename was stored under program 7 and does not match program 2 any more
		EXPECT_EQ(nullptr, named(*db, bank, "c renamed"));
	}

	TEST_F(PatchDbFiles, ReadingTheMainFile)
	{
		const std::string hash = "00112233445566778899aabbccddeeff";
		// Mixes good and bad entries to show that a bad one is passed over by itself and does not
		// cost the rest of the file. Type names are case-sensitive, so "Folder" counts as invalid,
		// and the number 5 in the tag list becomes the text "5".
		writeText(file("patchmanagerdb.json"), R"({
			"datasources": [{"type": "Folder", "name": "/x"}, {"type": "localstorage", "name": ""}, {"type": "localstorage", "name": "Kept"}],
			"tags": {"category": ["b", "a", "", 5], "nonsense": ["x"], "tag": "wrong"},
			"tagColors": {"tag": {"opaque": 4294901760, "zero": 0, "neg": -1, "big": 4294967296, "ok": 12}, "category": 3},
			"patches": {"prog|1|hash|)" + hash + R"(": {"name": "short key"}}
		})");
		// Has to exist before open(), as the messages are logged while the database loads.
		const baseLib::test::LogCapture log;
		auto db = open(false);
		EXPECT_TRUE(log.contains("Unexpected data source type invalid with name '/x'"));
		EXPECT_TRUE(log.contains("Unexpected data source type localstorage with name ''"));
		EXPECT_TRUE(log.contains("Unexpected empty tags for tag type tag"));
		EXPECT_TRUE(log.contains("Unexpected empty tags for tag type category"));
		EXPECT_TRUE(log.contains("Failed to parse patch key from string prog|1|hash|" + hash));
		EXPECT_TRUE(db->getDataSource(localStorage("Kept")));

		std::set<std::string> tags;
		db->getTags(TagType::Category, tags);
		EXPECT_EQ((std::set<std::string>{"", "5", "a", "b"}), tags);
		// The set still holds the four category tags here, yet ends up as just "x": getTags
		// replaces the contents instead of adding to them. The unknown type "nonsense" has its
		// tags kept under Invalid.
		db->getTags(TagType::Invalid, tags);
		EXPECT_EQ((std::set<std::string>{"x"}), tags);
		// 4294901760 is 0xffff0000, which fits 32 bits unsigned but not signed, so the value must
		// pass through a 64-bit integer. 4294967296 is one past the range and is dropped, as are
		// zero and negative values; a tag without a colour reads as 0.
		EXPECT_EQ(0xffff0000u, db->getTagColor(TagType::Tag, "opaque"));
		EXPECT_EQ(12u, db->getTagColor(TagType::Tag, "ok"));
		// (JUCE's parser refuses an empty member name, so that case never reaches us)
		for (const char* skipped : {"zero", "neg", "big"})
			EXPECT_EQ(0u, db->getTagColor(TagType::Tag, skipped)) << skipped;

		ASSERT_TRUE(db->saveJson());
		const auto json = readJson(file("patchmanagerdb.json"));
		EXPECT_TRUE(json["tags"].hasProperty("invalid"));
		// Must be written as the positive number. Going through a signed 32-bit value would give
		// -65536, which the reader drops as negative.
		EXPECT_EQ(4294901760ll, static_cast<juce::int64>(json["tagColors"]["tag"]["opaque"]));
		// kept in memory, but a key without a data source has no text form to be written under
		EXPECT_EQ(0, json["patches"].getDynamicObject()->getProperties().size());
	}

	TEST_F(PatchDbFiles, ReadOnlyMainFileReportsAndStillDeletesTheCache)
	{
		{
			auto db = open();
		}
		ASSERT_TRUE(fs::exists(file("patchmanagerdb.cache")));
		auto db = open();
		// Swapped in after the load has settled, so only the save below meets the refused file.
		db->setFileOps(std::make_unique<DenyWrite>("patchmanagerdb.json"));
		EXPECT_FALSE(db->saveJson());
		// Errors become visible in merged.errors through uiProcess(), so it has to run before they
		// are checked.
		db->uiProcess();
		ASSERT_FALSE(db->merged.errors.empty());
		EXPECT_EQ("No write access to file:\n" + file("patchmanagerdb.json").string(), db->merged.errors.back());
		// The cache goes even though the save failed, so the next start reads the JSON files.
		EXPECT_FALSE(fs::exists(file("patchmanagerdb.cache")));
	}

	TEST_F(PatchDbFiles, RestartsKeepTheUsersWork)
	{
		// Runs the same story twice, since the cache and the JSON files are separate ways back and
		// must give the same result.
		for (const bool viaCache : {true, false})
		{
			SCOPED_TRACE(viaCache ? "from the cache" : "from the json files");
			// Both folders are emptied so that the second round cannot find anything left by the
			// first.
			for (const auto* dir : {&m_dir, &m_files})
			{
				fs::remove_all(dir->path());
				fs::create_directories(dir->path());
			}
			m_files.write("ext.syx", concat({makeToyPatch("Ext A", 2), makeToyPatch("Ext B", 0, 0, {5})}));
			{
				auto db = open();
				const auto rom = db->getDataSource(romSource(0));
				ASSERT_TRUE(db->renamePatch(named(*db, rom, "Rom 0-0"), "Renamed"));
				TypedTags fav;
				fav.add(TagType::Favourites, "fav");
				fav.addRemoved(TagType::Category, "Lead");
				ASSERT_TRUE(db->modifyTags({named(*db, rom, "Rom 0-1")}, fav));
				db->addTag(TagType::CustomA, "custom");
				db->setTagColor(TagType::Favourites, "fav", 0x00ff00);
				const auto ext = addAndSettle(*db, fileSource(m_files.file("ext.syx")));
				ASSERT_TRUE(db->renamePatch(named(*db, ext, "Ext B"), "Ext B mine"));

				const auto bank = makeBank(*db, "Bank", {"p0", "p1", "p2", "p3"});
				ASSERT_TRUE(db->renamePatch(named(*db, bank, "p3"), "p3 renamed"));
				db->removePatches(bank, {named(*db, bank, "p1")});
				ASSERT_TRUE(db->settle());
				// Removing p1 leaves p0, p2, p3, and moving p2 to the front gives p2, p0, p3 with
				// programs 0, 1, 2. The renamed p3 thereby changes its number, so its stored key
				// has to follow or the rename would not match when read from JSON.
				ASSERT_TRUE(db->movePatchesTo(0, {named(*db, bank, "p2")}));
				db->renameDataSource(bank, "Bank Two");
				ASSERT_TRUE(db->settle());
			}
			if (!viaCache)
				fs::remove(file("patchmanagerdb.cache"));

			auto db = open();
			const auto rom = db->getDataSource(romSource(0));
			EXPECT_TRUE(named(*db, rom, "Renamed"));
			const auto p1 = named(*db, rom, "Rom 0-1");
			ASSERT_TRUE(p1);
			EXPECT_TRUE(p1->getTags().containsAdded(TagType::Favourites, "fav"));
			EXPECT_TRUE(p1->getTags().containsRemoved(TagType::Category, "Lead"));
			std::set<std::string> tags;
			db->getTags(TagType::CustomA, tags);
			EXPECT_EQ(1u, tags.count("custom"));
			EXPECT_EQ(0x00ff00u, db->getTagColor(TagType::Favourites, "fav"));
			const auto ext = db->getDataSource(fileSource(m_files.file("ext.syx")));
			ASSERT_TRUE(ext);
			EXPECT_TRUE(named(*db, ext, "Ext B mine"));

			EXPECT_FALSE(db->getDataSource(localStorage("Bank")));
			const auto bank = db->getDataSource(localStorage("Bank Two"));
			ASSERT_TRUE(bank);
			EXPECT_EQ((std::vector<std::string>{"p2:0", "p0:1", "p3 renamed:2"}), byProgram(*db, bank));
			// Renaming the bank must take its files along. A leftover Bank.syx would be found by a
			// later bank of the old name.
			EXPECT_FALSE(fs::exists(file("Bank.syx")));
			EXPECT_FALSE(fs::exists(file("Bank.syx.json")));
		}
	}

	TEST_F(PatchDbFiles, ForeignAndUnreadableSidecarsStayUntouched)
	{
		m_files.write("user.syx", makeToyPatch("User"));
		m_files.write("bad.syx", makeToyPatch("Bad", 0, 0, {3}));
		const std::string foreign = R"({"my": "own notes"})";
		const std::string unreadable = R"({"patches": {"odd|key|x": {"name": "x"}}})";
		// The sidecars are written before the sources are added, so the database meets them as
		// existing files. The first is valid JSON without a "patches" member; the second has a key
		// of three pieces, which cannot be split into pairs.
		writeText(m_files.file("user.syx.json"), foreign);
		writeText(m_files.file("bad.syx.json"), unreadable);
		{
			auto db = open();
			for (const char* name : {"user.syx", "bad.syx"})
			{
				const auto ds = addAndSettle(*db, fileSource(m_files.file(name)));
				ASSERT_TRUE(ds);
				ASSERT_TRUE(db->renamePatch(db->getPatches(ds).front(), std::string(name) + " renamed"));
			}
			ASSERT_TRUE(db->settle());
		}
		EXPECT_EQ(foreign, readText(m_files.file("user.syx.json")));
		EXPECT_EQ(unreadable, readText(m_files.file("bad.syx.json")));
		// With the cache gone the renames can only come from JSON, and as both sidecars are
		// unchanged, that means the main file.
		fs::remove(file("patchmanagerdb.cache"));
		auto db = open();
		for (const char* name : {"user.syx", "bad.syx"})
		{
			const auto ds = db->getDataSource(fileSource(m_files.file(name)));
			ASSERT_TRUE(ds);
			EXPECT_EQ(std::string(name) + " renamed", db->getPatches(ds).front()->getName());
		}
	}

	// A path holding "|bank|2" or "|prog|1": the main file's key of a rename in that file (its own
	// sidecar is foreign here) must give the whole path back, not a shorter one with a bank
	TEST_F(PatchDbFiles, FileNamesHoldingKeyFieldsKeepTheirRenames)
	{
		const std::string names[] = {"My|bank|2.syx", "Pads|prog|1"};
		for (const bool viaCache : {true, false})
		{
			SCOPED_TRACE(viaCache ? "from the cache" : "from the json files");
			// Only the database folder is wiped. The patch files and sidecars in m_files are
			// written again with the same content.
			fs::remove_all(m_dir.path());
			fs::create_directories(m_dir.path());
			{
				auto db = open();
				for (const auto& name : names)
				{
					m_files.write(name, makeToyPatch(name));
					writeText(m_files.file(name + ".json"), R"({"my": "own notes"})");
					const auto ds = addAndSettle(*db, fileSource(m_files.file(name)));
					ASSERT_TRUE(ds);
					ASSERT_TRUE(db->renamePatch(db->getPatches(ds).front(), name + " renamed"));
				}
				ASSERT_TRUE(db->settle());
			}
			if (!viaCache)
				fs::remove(file("patchmanagerdb.cache"));

			auto db = open();
			for (const auto& name : names)
			{
				SCOPED_TRACE(name);
				const auto ds = db->getDataSource(fileSource(m_files.file(name)));
				ASSERT_TRUE(ds);
				ASSERT_EQ(1u, db->getPatches(ds).size());
				EXPECT_EQ(name + " renamed", db->getPatches(ds).front()->getName());
			}
		}
	}

	TEST_F(PatchDbFiles, DeletedBanksAreRenamedAndANewOneStartsEmpty)
	{
		auto db = open();
		// Two rounds show that the second deletion takes the next free number and does not
		// overwrite the file set aside by the first.
		for (int round = 0; round < 2; ++round)
		{
			const auto bank = makeBank(*db, "User Bank", {"x", "y"});
			ASSERT_EQ(2u, db->getPatches(bank).size());
			db->removeDataSource(*bank, true);
			ASSERT_TRUE(db->settle());
		}
		// Same name, so the same file name: the bank can only be empty because User_Bank.syx was
		// moved out of the way.
		const auto bank = addAndSettle(*db, localStorage("User Bank"));
		ASSERT_TRUE(bank);
		EXPECT_TRUE(db->getPatches(bank).empty());
		const auto files = folderListing(m_dir.path());
		EXPECT_EQ(1, std::count(files.begin(), files.end(), "User_Bank.syx.removed-1"));
		EXPECT_EQ(1, std::count(files.begin(), files.end(), "User_Bank.syx.removed-2"));
	}

	TEST_F(PatchDbFiles, UserBankNamesThatCannotWork)
	{
		auto db = open();
		addAndSettle(*db, localStorage("A B"));
		EXPECT_FALSE(addAndSettle(*db, localStorage("A/B")));	// the same file
		EXPECT_FALSE(addAndSettle(*db, localStorage("")));
		db->uiProcess();
		// Only the two refused additions report an error. The first message names the bank that
		// already owns the file, A_B.syx.
		ASSERT_EQ(2u, db->merged.errors.size());
		EXPECT_NE(std::string::npos, db->merged.errors[0].find("belongs to the user bank 'A B'"));

		// a rename within one file name keeps the file
		const auto bank = makeBank(*db, "C D", {"p"});
		// "C D" and "C_D" both map to C_D.syx, so the bank collides with nothing but itself and
		// the rename is allowed.
		db->renameDataSource(bank, "C_D");
		ASSERT_TRUE(db->settle());
		EXPECT_EQ("C_D", bank->name);
		EXPECT_TRUE(fs::exists(file("C_D.syx")));
		db->renameDataSource(bank, "A-B");	// taken by another bank's file
		ASSERT_TRUE(db->settle());
		EXPECT_EQ("C_D", bank->name);
	}

	TEST_F(PatchDbFiles, TruncatedMainFileLoadsEmptyAndIsKeptAside)
	{
		{
			auto db = open();
			makeBank(*db, "Bank", {"a"});
			db->addTag(TagType::Tag, "t");
		}
		const auto full = readText(file("patchmanagerdb.json"));
		// Tries about a hundred lengths from 0 up to, but not including, the full size. The lower
		// bound of 1 keeps the loop moving for files under 97 bytes. Length 0 matters too: an
		// empty main file counts as corrupt, not as a fresh start.
		for (size_t len = 0; len < full.size(); len += std::max<size_t>(1, full.size() / 97))
		{
			SCOPED_TRACE(len);
			// Clears the cache, which would bring the tag back, and the copies set aside by
			// earlier lengths, which would spoil the count of exactly one.
			for (const auto& e : fs::directory_iterator(m_dir.path()))
				fs::remove_all(e.path());
			writeText(file("patchmanagerdb.json"), full.substr(0, len));
			auto db = open(false);
			std::set<std::string> tags;
			db->getTags(TagType::Tag, tags);
			EXPECT_TRUE(tags.empty());
			ASSERT_TRUE(db->saveJson());
			const auto files = folderListing(m_dir.path());
			EXPECT_EQ(1, std::count_if(files.begin(), files.end(), [](const std::string& _f) { return _f.find("patchmanagerdb.json.corrupt-") == 0; }));
		}
	}

	TEST_F(PatchDbFiles, UnreadableUserBankIsKeptAsideAndNeverDeleted)
	{
		writeText(file("patchmanagerdb.json"), R"({"datasources": [{"type": "localstorage", "name": "Broken"}]})");
		writeText(file("Broken.syx"), "not sysex at all");
		auto db = open(false);
		ASSERT_TRUE(db->getDataSource(localStorage("Broken")));
		ASSERT_TRUE(db->saveJson());
		// Original and copy both exist after the save: the bank file is copied aside, and saving a
		// bank that could not be read must not overwrite it with an empty one.
		EXPECT_EQ("not sysex at all", readText(file("Broken.syx")));
		const auto files = folderListing(m_dir.path());
		EXPECT_EQ(1, std::count_if(files.begin(), files.end(), [](const std::string& _f) { return _f.find("Broken.syx.corrupt-") == 0; }));
		db->uiProcess();
		EXPECT_FALSE(db->merged.errors.empty());
	}

	TEST_F(PatchDbFiles, DeepJsonIsRefusedBeforeParsing)
	{
		// A recursive parser would go one call deeper for each bracket and run out of stack.
		// Getting past open() at all is the main result here.
		std::string deep(200000, '[');
		writeText(file("patchmanagerdb.json"), deep);
		m_files.write("a.syx", makeToyPatch("A"));
		writeText(m_files.file("a.syx.json"), "{\"patches\":" + std::string(100000, '[') + "}");
		auto db = open(false);
		const auto ds = addAndSettle(*db, fileSource(m_files.file("a.syx")));
		ASSERT_TRUE(ds);
		// A refused sidecar costs only its modifications; the patch in the .syx file still loads.
		EXPECT_EQ(1u, db->getPatches(ds).size());
	}

	TEST_F(PatchDbFiles, CacheRoundTripEqualsTheJsonPath)
	{
		// Turns the database into lines of text, sources with their parents and patches with their
		// programs, so that one vector comparison covers the tree, the names and the order.
		auto describe = [](SeamDB& _db)
		{
			std::vector<std::string> lines;
			for (const auto& ds : _db.getDataSources())
			{
				lines.push_back(ds->toString() + " parent " + (ds->hasParent() ? ds->getParent()->name : "-"));
				for (const auto& p : byProgram(_db, ds))
					lines.push_back("  " + p);
			}
			return lines;
		};

		m_files.write("sub/deeper/a.syx", makeToyPatch("A"));
		m_files.write("sub/b.syx", makeToyPatch("B", 0, 0, {2}));
		std::vector<std::string> before;
		{
			auto db = open();
			addAndSettle(*db, folderSource(m_files.path().string()));
			makeBank(*db, "Bank", {"x", "y"});
			before = describe(*db);
		}
		{
			// Opened without ROM banks, so the ROM sources and their patches must come out of the
			// cache too.
			auto fromCache = open(false);
			EXPECT_EQ(before, describe(*fromCache));
		}
		fs::remove(file("patchmanagerdb.cache"));
		// The JSON files do not hold the ROM patches, so this path needs the ROM banks supplied
		// again to reach the same state.
		auto fromJson = open();
		EXPECT_EQ(before, describe(*fromJson));
	}

	TEST_F(PatchDbFiles, DamagedCachesFallBackToTheJsonFiles)
	{
		{
			auto db = open();
			makeBank(*db, "Bank", {"x", "y"});
		}
		const auto cache = readBytes(file("patchmanagerdb.cache"));
		// An empty database already makes 80 bytes, so a larger file proves that there is content
		// to damage.
		ASSERT_GT(cache.size(), 80u);

		auto check = [&](const std::vector<uint8_t>& _bytes)
		{
			{
				// The inner scope closes the stream, so the bytes are on disk before open() reads
				// them.
				std::ofstream f(file("patchmanagerdb.cache"), std::ios::binary);
				f.write(reinterpret_cast<const char*>(_bytes.data()), static_cast<std::streamsize>(_bytes.size()));
			}
			auto db = open();
			const auto bank = db->getDataSource(localStorage("Bank"));
			ASSERT_TRUE(bank);
			EXPECT_EQ(2u, db->getPatches(bank).size());
		};

		// Steps of 7 share no factor with 4, so the cuts fall at each offset within a 4-byte
		// field.
		for (size_t len = 0; len < cache.size(); len += 7)
		{
			SCOPED_TRACE(len);
			check({cache.begin(), cache.begin() + static_cast<ptrdiff_t>(len)});
		}

		auto version1 = cache;
		// Byte 4 follows the four-letter chunk id and is the low byte of the version. The current
		// root version is 2, so this makes an older cache out of otherwise intact data.
		version1[4] = 1;
		check(version1);
	}

	TEST_F(PatchDbFiles, CacheLinkCyclesAreRefused)
	{
		// two folders, each the other's parent
		baseLib::BinaryStream s;
		{
			baseLib::ChunkWriter root(s, "Pmpm", 2);
			{
				baseLib::ChunkWriter ds(s, "PmDs", 1);
				s.write<uint32_t>(2);
				for (const std::string name : {"/a", "/b"})
				{
					baseLib::ChunkWriter d(s, "DatS", 1);
					s.write<uint8_t>(2);
					s.write<uint8_t>(1);
					s.write(name);
					s.write<uint32_t>(0xffffffff);
					s.write<uint32_t>(0);
				}
				// Two links, each a pair of indexes into the sources written above: 0 with 1, then
				// 1 with 0, which closes the circle.
				s.write<uint32_t>(2);
				s.write<uint32_t>(0); s.write<uint32_t>(1);
				s.write<uint32_t>(1); s.write<uint32_t>(0);
			}
			// The other chunks are present with a count of zero, so the links are the one thing
			// wrong with this cache.
			for (const char* id : {"PmTs", "PmTC", "PMds"})
			{
				baseLib::ChunkWriter c(s, id, 1);
				s.write<uint32_t>(0);
			}
		}
		std::vector<uint8_t> bytes;
		s.toVector(bytes);
		{
			std::ofstream f(file("patchmanagerdb.cache"), std::ios::binary);
			f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		}
		const baseLib::test::LogCapture log;
		auto db = open(false);
		// Neither folder may remain, so a refused cache leaves no half-loaded sources behind.
		EXPECT_TRUE(db->getDataSources().empty());
		EXPECT_TRUE(log.contains("Failed to read patch manager cache, data source links out of range or cyclic"));
	}

	TEST_F(PatchDbFiles, ACloseWithOnlySavesQueuedWritesTheCache)
	{
		{
			auto db = open();
			std::promise<void> release;
			// A shared_future can be copied, so the job holds its own handle and does not depend
			// on this local variable.
			auto released = release.get_future().share();
			db->runOnLoaderThread([released] { released.wait(); });
			db->addTag(TagType::Tag, "late");	// its save waits behind the blocked job
			std::thread([&] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); release.set_value(); }).detach();
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		EXPECT_TRUE(fs::exists(file("patchmanagerdb.cache")));
		auto db = open(false);
		std::set<std::string> tags;
		db->getTags(TagType::Tag, tags);
		EXPECT_EQ(1u, tags.count("late"));
	}
}
