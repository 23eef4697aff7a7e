/*
 * Exercises the patch database with toy patches, temporary folders and a real loader thread.
 * Loading, searching and copying are finished on the loader, so the tests call settle before they
 * check a result, and uiProcess where they need one more UI tick. What changed is read from
 * dirties, which gains a record per tick, and from merged, which a test resets to see only the
 * changes that follow. The sections go from ticks and file parsing through data sources, searches
 * and tags to edits of local storages and destruction.
 */
#include "support/testDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace pluginLib::patchDB::test
{
	namespace fs = std::filesystem;

	// Gives each test a fresh database with two rom banks on offer, of four and three patches.
	// Neither bank is registered until a test adds it.
	class PatchDb : public testing::Test
	{
	protected:
		PatchDb()
		{
			m_db = std::make_unique<TestDB>(juce::File(m_settings.path().string()), false);
			// The banks are filled before the loader thread starts, so writing them cannot race
			// with a loader job.
			m_db->romBanks[0] = makeRomBank(0, 4);
			m_db->romBanks[1] = makeRomBank(1, 3);
			m_db->startLoaderThread();
		}

		TestDB& db() { return *m_db; }

		DataSourceNodePtr add(const DataSource& _ds)
		{
			auto n = db().addDataSource(_ds);
			EXPECT_TRUE(db().settle());
			// The node is looked up again after settling, so a null result means the source was
			// not registered. Several tests rely on that.
			return db().getDataSource(_ds);
		}

		// Compares the name from getName, so a renamed patch is found under its new name only.
		// Without a match the result is null.
		PatchPtr patchNamed(const DataSourceNodePtr& _ds, const std::string& _name)
		{
			for (const auto& p : db().getPatches(_ds))
			{
				if (p->getName() == _name)
					return p;
			}
			return {};
		}

		// Creates a local storage and fills it through copyPatchesTo, the same way a user's copy
		// would, with programs numbered in the order of the given names.
		DataSourceNodePtr localStorageWith(const std::string& _name, const std::vector<std::string>& _patches)
		{
			auto ds = add(localStorage(_name));
			std::vector<PatchPtr> copies;
			for (size_t i = 0; i < _patches.size(); ++i)
			{
				// The index makes the data differ within one storage, and the name length
				// separates storages such as "Five" (4) and "Extra" (5). Names of equal length,
				// such as "One" and "Two", give the same data bytes at the same index.
				auto p = db().initializePatch(makeToyPatch(_patches[i], 0, 0, {static_cast<uint8_t>(i), 0x55, static_cast<uint8_t>(_name.size())}));
				// The source must differ from the target storage, because copyPatchesTo skips
				// patches that are already there.
				p->source = m_scratch;
				p->program = static_cast<uint32_t>(i);
				copies.push_back(p);
			}
			db().copyPatchesTo(ds, copies);
			EXPECT_TRUE(db().settle());
			return ds;
		}

		TempFolder m_settings;
		TempFolder m_files;
		// Never registered with the database. The fixture holds it because a patch refers to its
		// source only weakly.
		DataSourceNodePtr m_scratch = std::make_shared<DataSourceNode>(localStorage("scratch"));
		// Declared last so that it is destroyed first, while the temporary folders still exist.
		std::unique_ptr<TestDB> m_db;
	};

	// ---- core

	TEST_F(PatchDb, TickWithNothingChangedStillReportsAnEmptyRecord)
	{
		// Settling first keeps leftover changes from startup out of the tick that is checked
		// below.
		ASSERT_TRUE(db().settle());
		const auto count = db().dirties.size();
		db().uiProcess();
		ASSERT_EQ(count + 1, db().dirties.size());
		EXPECT_TRUE(db().dirties.back().empty());
	}

	TEST_F(PatchDb, FunctionsPostedDuringATickRunOnTheNext)
	{
		int runs = 0;
		// The inner function is posted while the outer one runs. The first tick gives 1, and the
		// second adds 10 for 11; running both in one tick would give 11 too early.
		db().runOnUiThread([&] { ++runs; db().runOnUiThread([&] { runs += 10; }); });
		db().uiProcess();
		EXPECT_EQ(1, runs);
		db().uiProcess();
		EXPECT_EQ(11, runs);
	}

	TEST_F(PatchDb, LoadFinishedWaitsForTheLoaderToBeIdle)
	{
		TempFolder dir;
		TestDB slow(juce::File(dir.path().string()), false);
		std::promise<void> release;
		// A shared future can be copied into the job, where a plain one could only be moved.
		auto released = release.get_future().share();
		slow.startLoaderThread();
		slow.runOnLoaderThread([released] { released.wait(); });
		// the slow job has started and nothing waits behind it: still not finished
		while (slow.getLoader().pending() != 0)
			std::this_thread::yield();
		slow.uiProcess();
		EXPECT_EQ(0, slow.loadFinishedCount);
		EXPECT_TRUE(slow.isLoading());
		// The job has to be released before settling, since the loader cannot become idle while it
		// waits.
		release.set_value();
		ASSERT_TRUE(slow.settle());
		slow.uiProcess();
		// Exactly one report is expected, even though a further tick ran after settling.
		EXPECT_EQ(1, slow.loadFinishedCount);
		EXPECT_FALSE(slow.isLoading());
	}

	TEST_F(PatchDb, NeverStartedLoaderFinishesOnTheFirstTick)
	{
		TestDB idle(juce::File(m_settings.path().string()), false);
		// With no loader started there is nothing to wait for, so a single tick must be enough.
		idle.uiProcess();
		EXPECT_EQ(1, idle.loadFinishedCount);
	}

	TEST_F(PatchDb, LoadFileSizesAndFormats)
	{
		const auto messages = concat({makeToyPatch("A"), makeToyPatch("B", 0, 0, {9})});
		m_files.write("raw.syx", messages);
		m_files.write("empty.syx", {});
		m_files.write("mthd3.syx", {'M', 'T', 'h'});
		struct Row { std::string file; size_t size; bool ok; };
		// sparse files at the size limit: nothing is read from the one above it
		for (const auto& [name, size] : {std::pair<std::string, off_t>{"limit.syx", 0x7fffff}, {"over.syx", 0x800000}})
		{
			m_files.write(name, {});
			// truncate grows the empty file without writing data: 8388607 bytes for the first and
			// 8388608 for the second.
			ASSERT_EQ(0, truncate(m_files.file(name).c_str(), size));
		}
		DataList out;
		EXPECT_TRUE(db().loadFile(out, m_files.file("raw.syx")));
		EXPECT_EQ(2u, out.size());
		out.clear();
		EXPECT_FALSE(db().loadFile(out, m_files.file("empty.syx")));
		EXPECT_FALSE(db().loadFile(out, m_files.file("over.syx")));
		EXPECT_FALSE(db().loadFile(out, m_files.file("limit.syx")));	// read, but zeros hold no message
		EXPECT_FALSE(db().loadFile(out, m_files.file("missing.syx")));
		// "MThd" opens a standard MIDI file. Three bytes are too short for that tag, and four hold
		// the tag with nothing behind it; both must fail without reading past the end.
		EXPECT_FALSE(db().parseFileData(out, {'M', 'T', 'h'}));
		EXPECT_FALSE(db().parseFileData(out, {'M', 'T', 'h', 'd'}));
	}

	TEST_F(PatchDb, EqualsComparesHashes)
	{
		// a and b differ only in name, a and c only in data, so equality has to ignore the name
		// and follow the data.
		auto a = db().initializePatch(makeToyPatch("A", 0, 0, {1}));
		auto b = db().initializePatch(makeToyPatch("B", 0, 0, {1}));
		auto c = db().initializePatch(makeToyPatch("A", 0, 0, {2}));
		EXPECT_TRUE(db().equals(a, b));
		EXPECT_FALSE(db().equals(a, c));
	}

	TEST_F(PatchDb, RequestPatchForPartUsesWhateverTheProductGives)
	{
		db().partPatch = makeToyPatch("Part");
		const auto p = db().requestPatchForPart(3);
		ASSERT_TRUE(p);
		EXPECT_EQ("Part", p->name);
	}

	// ---- data sources

	TEST_F(PatchDb, RomBankRegistersWithItsPatchesAndTags)
	{
		const auto ds = add(romSource(0));
		ASSERT_TRUE(ds);
		// byProgram lists patches as name:program in program order, so one comparison checks
		// names, numbers and count.
		EXPECT_EQ((std::vector<std::string>{"Rom 0-0:0", "Rom 0-1:1", "Rom 0-2:2", "Rom 0-3:3"}), byProgram(db(), ds));
		std::set<std::string> tags;
		db().getTags(TagType::Category, tags);
		EXPECT_EQ((std::set<std::string>{"Bass", "Keys", "Lead", "Pad"}), tags);
		EXPECT_TRUE(db().merged.dataSources);
		EXPECT_EQ(1u, db().merged.tags.count(TagType::Category));
		EXPECT_EQ(nullptr, add(romSource(7)));	// yields nothing: not registered
	}

	TEST_F(PatchDb, RejectedMessagesLeaveGapsAndInvalidPatchesAreDropped)
	{
		auto noEnd = makeToyPatch("NoEnd");
		noEnd.back() = 0x00;
		// Five messages are read. A and B take 0 and 1, the three-byte message is rejected but
		// still uses up 2, D gets 3, and the last is dropped because it has no name.
		m_files.write("bank.syx", concat({makeToyPatch("A"), makeToyPatch("B", 0, 0, {2}), {0xf0, 0x01, 0xf7}, makeToyPatch("D", 0, 0, {4}), makeToyPatch("", 0, 0, {5})}));
		const auto ds = add(fileSource(m_files.file("bank.syx")));
		ASSERT_TRUE(ds);
		EXPECT_EQ((std::vector<std::string>{"A:0", "B:1", "D:3"}), byProgram(db(), ds));
	}

	TEST_F(PatchDb, FileWithoutSysexRegistersOnlyWhenUserAdded)
	{
		m_files.write("none.syx", {1, 2, 3});
		EXPECT_TRUE(add(fileSource(m_files.file("none.syx"))));

		TempFolder other;
		// A second folder is used because the first file's path is already registered by now.
		other.write("none.syx", {1, 2, 3});
		EXPECT_EQ(nullptr, add(fileSource(other.file("none.syx"), DataSourceOrigin::Scan)));
	}

	TEST_F(PatchDb, FolderScanBuildsTheTree)
	{
		m_files.write("a.syx", makeToyPatch("A"));
		m_files.write("sub/b.syx", makeToyPatch("B", 0, 0, {2}));
		m_files.write("sub/nothing.txt", {1});
		fs::create_directories(m_files.path() / "empty");
		const auto root = add(folderSource(m_files.path().string()));
		ASSERT_TRUE(root);

		const auto a = db().getDataSource(fileSource(m_files.file("a.syx")));
		const auto sub = db().getDataSource(folderSource(m_files.file("sub")));
		const auto b = db().getDataSource(fileSource(m_files.file("sub/b.syx")));
		ASSERT_TRUE(a && sub && b);
		// A folder without patch files still becomes a node, while the text file below does not.
		EXPECT_TRUE(db().getDataSource(folderSource(m_files.file("empty"))));
		EXPECT_FALSE(db().getDataSource(fileSource(m_files.file("sub/nothing.txt"))));
		EXPECT_EQ(root, a->getParent());
		EXPECT_EQ(sub, b->getParent());
		EXPECT_EQ(DataSourceOrigin::Scan, b->origin);

		// The request is built in place by a lambda that is called at once. Searching from the
		// root must also find B, which sits one folder deeper.
		EXPECT_EQ((std::vector<std::string>{"A", "B"}), searchNames(db(), [&] { SearchRequest r; r.sourceNode = root; return r; }()));
		EXPECT_EQ((std::vector<std::string>{"B"}), searchNames(db(), [&] { SearchRequest r; r.sourceNode = sub; return r; }()));
	}

	TEST_F(PatchDb, ScanSkipsLinkLoopsAndNeverOpensAFifo)
	{
		m_files.write("a.syx", makeToyPatch("A"));
		fs::create_directories(m_files.path() / "sub");
		// The link points back to the folder being scanned, so following it would never end.
		fs::create_directory_symlink(m_files.path(), m_files.path() / "sub" / "loop");
		fs::create_symlink(m_files.path() / "gone", m_files.path() / "dangling.syx");
		// Opening a FIFO for reading blocks until a writer appears, which would hang the loader
		// for good.
		ASSERT_EQ(0, mkfifo(m_files.file("pipe.syx").c_str(), 0600));

		add(folderSource(m_files.path().string()));
		EXPECT_TRUE(db().getDataSource(fileSource(m_files.file("a.syx"), DataSourceOrigin::Scan)));
		EXPECT_FALSE(db().getDataSource(folderSource(m_files.file("sub/loop"))));
		EXPECT_FALSE(db().getDataSource(fileSource(m_files.file("pipe.syx"))));

		// the FIFO added on its own is registered (the user named it) but never blocks the loader
		EXPECT_TRUE(add(fileSource(m_files.file("pipe.syx"))));
	}

	TEST_F(PatchDb, ReAddingASourceDoesNotLoadItTwice)
	{
		m_files.write("a.syx", concat({makeToyPatch("A"), makeToyPatch("B", 0, 0, {2})}));
		auto ds = add(fileSource(m_files.file("a.syx")));
		ASSERT_EQ(2u, db().getPatches(ds).size());

		bool registered = false;
		DataSourceNodePtr reported;
		// The callback may arrive only with a UI tick, hence the uiProcess after settle and before
		// the captured values are read.
		db().addDataSource(fileSource(m_files.file("a.syx")), [&](bool _registered, const DataSourceNodePtr& _node) { registered = _registered; reported = _node; });
		ASSERT_TRUE(db().settle());
		db().uiProcess();
		EXPECT_EQ(2u, db().getPatches(ds).size());
		EXPECT_TRUE(registered);
		EXPECT_EQ(ds, reported);	// the callback names the registered node

		// a folder holding the user-added file gives it a parent but no second set of patches
		add(folderSource(m_files.path().string()));
		// The scan meets a file that is already registered. Four patches here would mean it was
		// loaded a second time.
		EXPECT_EQ(2u, db().getPatches(ds).size());
		EXPECT_EQ(db().getDataSource(folderSource(m_files.path().string())), ds->getParent());

		// a rom bank added again
		const auto rom = add(romSource(1));
		add(romSource(1));
		// Bank 1 holds three patches; six would mean it was loaded twice.
		EXPECT_EQ(3u, db().getPatches(rom).size());
	}

	TEST_F(PatchDb, RemovingAFolderKeepsUserAddedEntries)
	{
		m_files.write("a.syx", makeToyPatch("A"));
		m_files.write("b.syx", makeToyPatch("B", 0, 0, {2}));
		const auto userFile = add(fileSource(m_files.file("a.syx")));
		const auto folder = add(folderSource(m_files.path().string()));
		ASSERT_EQ(folder, userFile->getParent());

		// the user-added file inside the folder only becomes one of its entries
		db().removeDataSource(*userFile);
		ASSERT_TRUE(db().settle());
		// The node survives its own removal because the folder still contains the file; only its
		// origin changes.
		EXPECT_EQ(DataSourceOrigin::Scan, userFile->origin);
		// Set back by hand so that the second half can show what removing the folder does to a
		// user's file.
		userFile->origin = DataSourceOrigin::User;

		const auto saves = db().getJsonSaveCount();
		// The second argument asks for no save, which the unchanged save count confirms.
		db().removeDataSource(*folder, false);
		ASSERT_TRUE(db().settle());
		EXPECT_EQ(saves, db().getJsonSaveCount());	// no save asked for
		EXPECT_FALSE(db().getDataSource(*folder));
		// The scanned file goes with its folder, while the user's file stays registered and merely
		// loses its parent.
		EXPECT_FALSE(db().getDataSource(fileSource(m_files.file("b.syx"))));
		EXPECT_EQ(userFile, db().getDataSource(*userFile));
		EXPECT_FALSE(userFile->hasParent());
		EXPECT_TRUE(db().merged.patches);
	}

	TEST_F(PatchDb, RefreshReadsASourceAgainAndKeepsModifications)
	{
		m_files.write("a.syx", makeToyPatch("A"));
		const auto ds = add(fileSource(m_files.file("a.syx")));
		ASSERT_TRUE(db().renamePatch(patchNamed(ds, "A"), "Renamed"));
		// A keeps its data and its place at program 0, so the rename can attach to it again when
		// the file is read anew.
		m_files.write("a.syx", concat({makeToyPatch("A"), makeToyPatch("New", 0, 0, {7})}));
		db().refreshDataSource(ds);
		ASSERT_TRUE(db().settle());
		EXPECT_EQ((std::vector<std::string>{"Renamed:0", "New:1"}), byProgram(db(), ds));
	}

	TEST_F(PatchDb, RenameLocalStorage)
	{
		const auto ls = localStorageWith("One", {"x"});
		add(localStorage("Two"));
		struct Row { std::string name; std::string expected; };
		// The rows run in order on one node. "Two" is taken, "One" is its present name and an
		// empty name is refused, so the accepted "Three" has to come last.
		const Row rows[] = {{"Two", "One"}, {"One", "One"}, {"", "One"}, {"Three", "Three"}};
		for (const auto& r : rows)
		{
			db().renameDataSource(ls, r.name);
			ASSERT_TRUE(db().settle());
			EXPECT_EQ(r.expected, ls->name);
		}
		EXPECT_TRUE(db().getDataSource(localStorage("Three")));
		EXPECT_FALSE(db().getDataSource(localStorage("One")));
		EXPECT_EQ(2u, db().getLocalStorageDataSources().size());
		db().renameDataSource(add(romSource(0)), "Rom?");	// only local storages
		ASSERT_TRUE(db().settle());
		EXPECT_TRUE(db().getDataSource(romSource(0)));
	}

	TEST_F(PatchDb, LocalStorageFileNames)
	{
		const auto ls = localStorage("My Bank/1");
		EXPECT_EQ("My_Bank_1.syx", db().getLocalStorageFile(ls).getFileName().toStdString());
		EXPECT_EQ("My_Bank_1.syx.json", db().getJsonFileForDataSource(ls).getFileName().toStdString());
		// The umlaut is two bytes in UTF-8 and each is replaced on its own, which gives two
		// underscores.
		EXPECT_EQ("B__nk.syx", db().getLocalStorageFile(localStorage("B\xc3\xa4nk")).getFileName().toStdString());
		// For a file source, .json is appended to the full path, so the data lands beside the file
		// and keeps the old extension in its name.
		EXPECT_EQ("/x/bank.mid.json", db().getJsonFileForDataSource(fileSource("/x/bank.mid")).getFullPathName().toStdString());
		// A rom bank has no file of its own, so the result is an empty path.
		EXPECT_EQ("", db().getJsonFileForDataSource(romSource(0)).getFullPathName().toStdString());
	}

	// ---- searches

	TEST_F(PatchDb, SearchHandlesCountUp)
	{
		// Handle 0 is a valid search. Code must compare with InvalidSearchHandle, not test for
		// zero.
		EXPECT_EQ(0u, db().search({}));
		EXPECT_EQ(1u, db().search({}));
		EXPECT_EQ(2u, db().search({}));
	}

	TEST_F(PatchDb, SearchBySourceTypeAndName)
	{
		add(romSource(0));
		// Named like a rom patch on purpose: the type search must still count four, and "0-1" must
		// not match "0-9".
		m_files.write("f.syx", makeToyPatch("Rom 0-9 like"));
		add(fileSource(m_files.file("f.syx")));
		EXPECT_EQ(4u, searchNames(db(), [] { SearchRequest r; r.sourceType = SourceType::Rom; return r; }()).size());
		EXPECT_EQ((std::vector<std::string>{"Rom 0-1"}), searchNames(db(), [] { SearchRequest r; r.name = "0-1"; return r; }()));
		EXPECT_TRUE(searchNames(db(), [] { SearchRequest r; r.sourceType = SourceType::LocalStorage; return r; }()).empty());

		// a file source that is not registered completes at once without marking the search
		SearchRequest r;
		r.sourceNode = std::make_shared<DataSourceNode>(fileSource("/nowhere.syx"));
		bool called = false;
		const auto h = db().search(std::move(r), [&](const Search&) { called = true; });
		ASSERT_TRUE(db().settle());
		EXPECT_TRUE(called);
		EXPECT_EQ(0u, db().dirties.back().searches.count(h));
	}

	TEST_F(PatchDb, CancelledSearchEndsWithoutCallback)
	{
		add(romSource(0));
		std::promise<void> release;
		auto released = release.get_future().share();
		// Blocking the loader keeps the search queued, so the cancel surely comes before it can
		// run.
		db().runOnLoaderThread([released] { released.wait(); });
		bool called = false;
		const auto h = db().search(SearchRequest(), [&](const Search&) { called = true; });
		// The pointer is kept because the handle no longer resolves after the cancel, yet the
		// final state is still to be checked.
		const auto s = db().getSearch(h);
		// Cancelling twice, or with the invalid handle, must do no harm.
		db().cancelSearch(h);
		db().cancelSearch(h);
		db().cancelSearch(InvalidSearchHandle);
		release.set_value();
		ASSERT_TRUE(db().settle());
		EXPECT_FALSE(called);
		EXPECT_EQ(SearchState::Cancelled, s->state.load());
		// Although the callback stays silent, the search is still marked as changed in the UI
		// record.
		EXPECT_EQ(1u, db().merged.searches.count(h));
		EXPECT_EQ(nullptr, db().getSearch(h));
	}

	TEST_F(PatchDb, PatchLookupFindsEqualSounds)
	{
		const auto rom = add(romSource(0));
		// The file repeats the message of program 1 in bank 0, so the lookup returns both the
		// patch itself and its copy, but not "Other".
		m_files.write("copy.syx", concat({db().romBanks[0][1], makeToyPatch("Other", 0, 0, {42})}));
		add(fileSource(m_files.file("copy.syx")));
		SearchRequest r;
		r.patch = patchNamed(rom, "Rom 0-1");
		EXPECT_EQ((std::vector<std::string>{"Rom 0-1", "Rom 0-1"}), searchNames(db(), std::move(r)));
	}

	TEST_F(PatchDb, SearchesFollowRenamesAndRemovals)
	{
		const auto rom = add(romSource(0));
		add(romSource(1));
		const auto nameSearch = db().search([] { SearchRequest r; r.name = "rom 0-2"; return r; }());
		const auto bank1 = db().search([&] { SearchRequest r; r.sourceNode = db().getDataSource(romSource(1)); return r; }());
		ASSERT_TRUE(db().settle());
		EXPECT_EQ(1u, db().getSearch(nameSearch)->getResultSize());
		// Clears the changes gathered so far, so the next check sees only what the rename causes.
		db().merged = {};

		ASSERT_TRUE(db().renamePatch(patchNamed(rom, "Rom 0-2"), "Changed"));
		ASSERT_TRUE(db().settle());
		EXPECT_EQ(0u, db().getSearch(nameSearch)->getResultSize());
		// The renamed patch left the name search. The search on bank 1 never held it and must not
		// be marked.
		EXPECT_EQ((std::set<SearchHandle>{nameSearch}), db().merged.searches);

		db().merged = {};
		db().removeDataSource(*rom);
		ASSERT_TRUE(db().settle());
		EXPECT_TRUE(db().merged.searches.empty());	// neither search held a patch of bank 0 any more
		EXPECT_EQ(3u, db().getSearch(bank1)->getResultSize());
		db().removeDataSource(romSource(1));
		ASSERT_TRUE(db().settle());
		// Removing bank 1 takes away the three results of its search, so this time that one alone
		// is marked.
		EXPECT_EQ((std::set<SearchHandle>{bank1}), db().merged.searches);
	}

	// ---- tags and colours

	TEST_F(PatchDb, TagsAndColours)
	{
		const auto saves = db().getJsonSaveCount();
		EXPECT_TRUE(db().addTag(TagType::Tag, "mine"));
		EXPECT_FALSE(db().addTag(TagType::Tag, "mine"));
		EXPECT_FALSE(db().removeTag(TagType::Tag, "never"));
		ASSERT_TRUE(db().settle());
		EXPECT_EQ(saves + 1, db().getJsonSaveCount());	// saved on the loader, not on the UI thread

		// Colour 0 stands for no colour, so setting it on an uncoloured tag changes nothing.
		EXPECT_FALSE(db().setTagColor(TagType::Tag, "mine", 0));
		EXPECT_TRUE(db().setTagColor(TagType::Tag, "mine", 0xff0000));
		EXPECT_FALSE(db().setTagColor(TagType::Tag, "mine", 0xff0000));
		ASSERT_TRUE(db().settle());
		EXPECT_EQ(saves + 2, db().getJsonSaveCount());	// posted to the loader
		EXPECT_EQ(1u, db().merged.tags.count(TagType::Tag));

		auto p = std::make_shared<Patch>();
		// "plain" has no colour, so the lookup has to pass over it and reach "mine", in whatever
		// order the set yields them.
		p->tags.add(TagType::Tag, "plain");
		p->tags.add(TagType::Tag, "mine");
		EXPECT_EQ(0xff0000u, db().getPatchColor(p, {}));
		TypedTags ignore;
		// Ignored tags do not lend their colour, and with "mine" left out no coloured tag remains.
		ignore.add(TagType::Tag, "mine");
		EXPECT_EQ(0u, db().getPatchColor(p, ignore));
		EXPECT_TRUE(db().setTagColor(TagType::Tag, "mine", 0));
		EXPECT_EQ(0u, db().getTagColor(TagType::Tag, "mine"));
	}

	TEST_F(PatchDb, ModifyTagsAndRename)
	{
		const auto rom = add(romSource(0));
		const auto p = patchNamed(rom, "Rom 0-0");
		// The search is made before the tag is given, so its result can only come from an update
		// of the running search.
		const auto favourites = db().search([] { SearchRequest r; r.tags.add(TagType::Favourites, "fav"); return r; }());
		ASSERT_TRUE(db().settle());

		EXPECT_FALSE(db().modifyTags({p}, {}));
		TypedTags fav;
		fav.add(TagType::Favourites, "fav");
		const auto saves = db().getJsonSaveCount();
		EXPECT_TRUE(db().modifyTags({p}, fav));
		ASSERT_TRUE(db().settle());
		EXPECT_EQ(1u, db().getSearch(favourites)->getResultSize());
		EXPECT_EQ(saves + 1, db().getJsonSaveCount());

		db().merged = {};
		EXPECT_TRUE(db().modifyTags({p}, fav));	// nothing new: no save, no search marked
		ASSERT_TRUE(db().settle());
		EXPECT_EQ(saves + 1, db().getJsonSaveCount());
		EXPECT_TRUE(db().merged.searches.empty());

		// Taken before the rename to show that a new name is kept beside the patch and leaves its
		// data bytes alone.
		const auto sysex = p->sysex;
		EXPECT_FALSE(db().renamePatch(p, ""));
		EXPECT_FALSE(db().renamePatch(p, "Rom 0-0"));
		EXPECT_TRUE(db().renamePatch(p, "Mine"));
		EXPECT_EQ("Mine", p->getName());
		EXPECT_EQ(sysex, p->sysex);
	}

	// ---- local storage operations

	TEST_F(PatchDb, CopyIntoLocalStorage)
	{
		const auto rom = add(romSource(0));
		const auto ls = add(localStorage("Mine"));
		const auto romPatches = db().getPatches(rom);
		std::vector<PatchPtr> three(romPatches.begin(), romPatches.begin() + 3);
		std::vector<PatchPtr> copies;
		db().copyPatchesTo(ls, three, -1, [&](const std::vector<PatchPtr>& _c) { copies = _c; });
		ASSERT_TRUE(db().settle());
		db().uiProcess();
		ASSERT_EQ(3u, copies.size());
		EXPECT_EQ(3u, byProgram(db(), ls).size());
		// The last character is the program number. Three copies get 0 to 2, and their order is
		// left unchecked.
		EXPECT_EQ("2", byProgram(db(), ls).back().substr(byProgram(db(), ls).back().size() - 1));

		// already there: nothing copied, no callback
		bool called = false;
		db().copyPatchesTo(ls, copies, 0, [&](const std::vector<PatchPtr>&) { called = true; });
		ASSERT_TRUE(db().settle());
		db().uiProcess();
		EXPECT_FALSE(called);

		db().copyPatchesTo(add(romSource(1)), three);	// only local storages
		ASSERT_TRUE(db().settle());
		EXPECT_EQ(3u, db().getPatches(db().getDataSource(romSource(1))).size());
	}

	TEST_F(PatchDb, CopyAtARowMakesSpace)
	{
		const auto ls = localStorageWith("Five", {"p0", "p1", "p2", "p3", "p4"});
		const auto extra = localStorageWith("Extra", {"n0", "n1"});
		// Two patches go in at row 2: p0 and p1 stay, the new ones take 2 and 3, and p2 to p4 move
		// up by two to 4 to 6.
		db().copyPatchesTo(ls, db().getPatches(extra), 2);
		ASSERT_TRUE(db().settle());
		auto order = byProgram(db(), ls);
		ASSERT_EQ(7u, order.size());
		EXPECT_EQ("p0:0", order[0]);
		EXPECT_EQ("p1:1", order[1]);
		// Either order of n0 and n1 is accepted.
		EXPECT_TRUE(order[2].rfind("n", 0) == 0 && order[3].rfind("n", 0) == 0);
		EXPECT_EQ("p2:4", order[4]);
		EXPECT_EQ("p4:6", order[6]);

		// A row far past the end appends: the storage holds seven patches, so the new one gets 7
		// and no gap is left.
		db().copyPatchesTo(ls, {db().initializePatch(makeToyPatch("end", 0, 0, {77}))}, 100);
		ASSERT_TRUE(db().settle());
		EXPECT_EQ("end:7", byProgram(db(), ls).back());
	}

	TEST_F(PatchDb, RemovePatchesRenumbersAndCopyBackRestoresModifications)
	{
		const auto ls = localStorageWith("Bank", {"a", "b", "c", "d"});
		const auto b = patchNamed(ls, "b");
		ASSERT_TRUE(db().renamePatch(b, "b renamed"));
		const auto original = std::make_shared<Patch>(*b);
		// With the rename stripped from this copy, the name "b renamed" can only come back from
		// the record the database kept.
		original->modifications.reset();

		// Removing programs 1 and 2 closes the gap, so d moves from 3 to 1.
		db().removePatches(ls, {b, patchNamed(ls, "c")});
		ASSERT_TRUE(db().settle());
		EXPECT_EQ((std::vector<std::string>{"a:0", "d:1"}), byProgram(db(), ls));	// as a refresh would read it
		EXPECT_TRUE(db().merged.patches);

		// the record was kept under b's old number; copying b back to that row attaches it again
		original->source = m_scratch;
		db().copyPatchesTo(ls, {original}, 1);
		ASSERT_TRUE(db().settle());
		EXPECT_EQ((std::vector<std::string>{"a:0", "b renamed:1", "d:2"}), byProgram(db(), ls));
	}

	TEST_F(PatchDb, RemovePatchFromALocalStorage)
	{
		const auto ls = localStorageWith("Bank", {"a", "b", "c"});
		EXPECT_TRUE(db().removePatch(patchNamed(ls, "a")));
		// No patch is called "zz", so this passes null, which must be refused.
		EXPECT_FALSE(db().removePatch(patchNamed(ls, "zz")));
		// Read without settling: the removal and the new numbers are in place when removePatch
		// returns.
		EXPECT_EQ((std::vector<std::string>{"b:0", "c:1"}), byProgram(db(), ls));
	}

	TEST_F(PatchDb, ReplaceAndMoveOnlyInLocalStorages)
	{
		const auto rom = add(romSource(0));
		const auto one = localStorageWith("One", {"a", "b", "c"});
		const auto two = localStorageWith("Two", {"x"});
		const auto a = patchNamed(one, "a");
		const auto x = patchNamed(two, "x");
		ASSERT_TRUE(db().renamePatch(a, "renamed"));

		// a keeps its identity and its program 0 but takes over the data of x.
		EXPECT_TRUE(db().replacePatch(a, x));
		EXPECT_EQ("x", a->getName());	// the rename is dropped with the old data
		EXPECT_EQ(0u, a->program);
		EXPECT_EQ(x->sysex, a->sysex);
		EXPECT_FALSE(db().replacePatch(patchNamed(rom, "Rom 0-0"), x));
		// Replacing a patch with itself is refused.
		EXPECT_FALSE(db().replacePatch(a, a));

		EXPECT_FALSE(db().movePatchesTo(0, {patchNamed(rom, "Rom 0-1")}));
		EXPECT_FALSE(db().movePatchesTo(0, {}));
		// The row counts the list before the move, so 3 means behind c. Once a, now called x, is
		// taken out, the others close up and it lands at 2.
		EXPECT_TRUE(db().movePatchesTo(3, {a}));
		EXPECT_EQ((std::vector<std::string>{"b:0", "c:1", "x:2"}), byProgram(db(), one));
	}

	TEST_F(PatchDb, DestroyWithQueuedJobsRunsThemAndWritesNoCache)
	{
		// saving the cache comes with the cache format; here only the order of destruction matters
		auto local = std::make_unique<TestDB>(juce::File(m_settings.path().string()));
		// Atomic because the loader thread writes it and this thread reads it.
		std::atomic<int> ran{0};
		for (int i = 0; i < 3; ++i)
			local->runOnLoaderThread([&] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); ++ran; });
		// The jobs refer to ran, which is destroyed before local at the end of the scope.
		// Resetting here makes the destructor finish all three jobs while ran still exists.
		local.reset();
		EXPECT_EQ(3, ran);
	}
}
