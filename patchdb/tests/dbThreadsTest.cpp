#include "support/testDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace pluginLib::patchDB::test
{
	namespace
	{
		size_t threadCount()
		{
			size_t n = 0;
			for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
				++n;
			return n;
		}

		void writeTree(const TempFolder& _dir, size_t _folders, size_t _filesPerFolder, size_t _patchesPerFile)
		{
			uint32_t serial = 0;
			for (size_t f = 0; f < _folders; ++f)
			{
				for (size_t i = 0; i < _filesPerFolder; ++i)
				{
					DataList messages;
					for (size_t p = 0; p < _patchesPerFile; ++p, ++serial)
						messages.push_back(makeToyPatch(std::string("P").append(std::to_string(serial)), static_cast<uint8_t>(serial % 5), static_cast<uint8_t>(serial % 8),
							{static_cast<uint8_t>(serial & 0x7f), static_cast<uint8_t>((serial >> 7) & 0x7f), static_cast<uint8_t>(serial >> 14)}));
					std::ostringstream name;
					name << 'f' << f << "/file" << i << ".syx";
					_dir.write(name.str(), concat(messages));
				}
			}
		}
	}

	// The UI thread works on patches while the loader fills the database; afterwards every
	// search holds exactly what a fresh search finds.
	TEST(PatchDbThreads, UiWorksWhileTheLoaderAddsATree)
	{
		TempFolder settings, files;
		writeTree(files, 5, 10, 20);
		TestDB db(juce::File(settings.path().string()));
		const auto ls = db.addDataSource(localStorage("Mine"));

		std::vector<SearchHandle> searches;
		for (const char* name : {"p1", "p2", "renamed", ""})
		{
			SearchRequest r;
			r.name = name;
			searches.push_back(db.search(std::move(r)));
		}
		{
			SearchRequest r;
			r.tags.add(TagType::Favourites, "fav");
			searches.push_back(db.search(std::move(r)));
		}

		db.addDataSource(folderSource(files.path().string()));

		std::mt19937 rng(1234);
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		size_t rounds = 0;
		while (rounds < 300 && std::chrono::steady_clock::now() < end)
		{
			++rounds;
			db.uiProcess();
			const auto sources = db.getDataSources();
			if (sources.empty())
				continue;
			const auto& ds = sources[rng() % sources.size()];
			const auto patches = db.getPatches(ds);
			if (!patches.empty())
			{
				const auto& p = patches[rng() % patches.size()];
				switch (rng() % 5)
				{
				case 0: db.renamePatch(p, "renamed " + std::to_string(rng() % 100)); break;
				case 1: { TypedTags t; t.add(TagType::Favourites, "fav"); db.modifyTags({p}, t); break; }
				case 2: { TypedTags t; t.addRemoved(TagType::Favourites, "fav"); db.modifyTags({p}, t); break; }
				case 3: db.copyPatchesTo(ls, {p}); break;
				case 4: db.getPatchColor(p, {}); break;
				}
			}
			const auto lsPatches = db.getPatches(ls);
			if (lsPatches.size() > 3)
			{
				db.movePatchesTo(0, {lsPatches[rng() % lsPatches.size()]});
				if (rng() % 4 == 0)
					db.removePatches(ls, {lsPatches[rng() % lsPatches.size()]});
			}
			for (const auto h : searches)
			{
				if (const auto s = db.getSearch(h))
					s->getResultSize();
			}
		}
		ASSERT_TRUE(db.settle(std::chrono::seconds(60)));

		std::set<PatchPtr> seen;
		for (const auto& ds : db.getDataSources())
		{
			for (const auto& p : db.getPatches(ds))
			{
				EXPECT_TRUE(seen.insert(p).second) << "in two sources";
				EXPECT_EQ(ds, p->source.lock());
			}
		}
		EXPECT_GE(seen.size(), 1000u);

		for (const auto h : searches)
		{
			const auto s = db.getSearch(h);
			ASSERT_TRUE(s);
			SearchRequest fresh = s->request;
			const auto again = db.search(std::move(fresh));
			ASSERT_TRUE(db.settle());
			const auto a = s->getResults();
			const auto b = db.getSearch(again)->getResults();
			EXPECT_EQ(std::set<PatchPtr>(a.begin(), a.end()), std::set<PatchPtr>(b.begin(), b.end())) << "search " << h;
		}
	}

	// Closing the plug-in during a large scan must not wait for the scan.
	TEST(PatchDbThreads, StoppingDuringAScanReturnsQuickly)
	{
		TempFolder settings, files;
		writeTree(files, 100, 100, 1);
		std::thread([] {}).join();	// a runtime's helper thread (the thread sanitizer's) starts with the first one
		const auto before = threadCount();

		auto db = std::make_unique<TestDB>(juce::File(settings.path().string()));
		db->addDataSource(folderSource(files.path().string()));
		for (int i = 0; i < 100; ++i)
			db->search({});
		TempFolder late;
		late.write("a.syx", makeToyPatch("Late"));
		db->addDataSource(folderSource(late.path().string()));
		const auto saves = db->getJsonSaveCount();

		db->stopLoaderThread();
		// what was scanned when the stop came is all there is: a stop that waited for the scan
		// would have loaded every patch (checked by count, not by wall time, which a loaded
		// machine stretches)
		size_t loaded = 0;
		for (const auto& ds : db->getDataSources())
			loaded += db->getPatches(ds).size();
		EXPECT_LT(loaded, 100u * 100u);

		// the folder added last is still registered and saved, though nothing was scanned
		EXPECT_TRUE(db->getDataSource(folderSource(late.path().string())));
		EXPECT_GT(db->getJsonSaveCount(), saves);
		db.reset();
		EXPECT_EQ(before, threadCount());
	}
}
