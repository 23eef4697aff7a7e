// Patch database speed: a name search over 100k patches, a tag change of 1000 patches with 200
// searches open, and a scan of 10k small files. Ends with one summary line per figure.
#include "patchdb/tests/support/testDB.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>

namespace pluginLib::patchDB::test
{
	namespace
	{
		double g_searchMs = 0, g_modifyMs = 0, g_scanMs = 0;

		double msSince(std::chrono::steady_clock::time_point _start)
		{
			return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _start).count();
		}

		// 100 rom banks of 1000 patches
		struct BigDb
		{
			TempFolder settings;
			TestDB db{juce::File(settings.path().string()), false};

			BigDb()
			{
				for (uint32_t b = 0; b < 100; ++b)
				{
					db.romBanks[b] = makeRomBank(b, 1000);
					db.addDataSource(romSource(b));
				}
				db.startLoaderThread();
				db.settle(std::chrono::seconds(120));
			}
		};

		BigDb& bigDb()
		{
			static BigDb db;
			return db;
		}

		void waitForSearch(TestDB& _db, SearchHandle _h)
		{
			const auto s = _db.getSearch(_h);
			while (s->state != SearchState::Completed)
				std::this_thread::yield();
		}
	}

	void NameSearch100k(benchmark::State& _state)
	{
		auto& db = bigDb().db;
		double best = 1e9;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			SearchRequest r;
			r.name = "7-99";
			const auto h = db.search(std::move(r));
			waitForSearch(db, h);
			best = std::min(best, msSince(start));
			db.cancelSearch(h);
		}
		g_searchMs = best;
	}
	BENCHMARK(NameSearch100k)->Unit(benchmark::kMillisecond)->Iterations(10);

	void ModifyTags1000With200Searches(benchmark::State& _state)
	{
		auto& db = bigDb().db;
		std::vector<SearchHandle> handles;
		for (int i = 0; i < 200; ++i)
		{
			SearchRequest r;
			r.sourceNode = db.getDataSource(romSource(static_cast<uint32_t>(i % 100)));
			if (i & 1)
				r.tags.add(TagType::Favourites, "fav");
			handles.push_back(db.search(std::move(r)));
		}
		for (const auto h : handles)
			waitForSearch(db, h);
		const auto patches = db.getPatches(db.getDataSource(romSource(3)));

		double best = 1e9;
		bool add = true;
		for (auto _ : _state)
		{
			TypedTags t;
			if (add)
				t.add(TagType::Favourites, "fav");
			else
				t.addRemoved(TagType::Favourites, "fav");
			add = !add;
			const auto start = std::chrono::steady_clock::now();
			db.modifyTags(patches, t);
			best = std::min(best, msSince(start));
		}
		g_modifyMs = best;
		for (const auto h : handles)
			db.cancelSearch(h);
	}
	BENCHMARK(ModifyTags1000With200Searches)->Unit(benchmark::kMillisecond)->Iterations(6);

	void Scan10kFiles(benchmark::State& _state)
	{
		TempFolder files;
		for (int f = 0; f < 100; ++f)
		{
			for (int i = 0; i < 100; ++i)
			{
				std::ostringstream name;
				name << 'f' << f << "/p" << i << ".syx";
				files.write(name.str(), makeToyPatch(name.str(), 1, 0, {static_cast<uint8_t>(f), static_cast<uint8_t>(i)}));
			}
		}
		double best = 1e9;
		for (auto _ : _state)
		{
			TempFolder settings;
			TestDB db(juce::File(settings.path().string()));
			db.settle();
			const auto start = std::chrono::steady_clock::now();
			db.addDataSource(folderSource(files.path().string()));
			db.settle(std::chrono::seconds(120));
			best = std::min(best, msSince(start));
		}
		g_scanMs = best;
	}
	BENCHMARK(Scan10kFiles)->Unit(benchmark::kMillisecond)->Iterations(3);
}

int main(int _argc, char** _argv)
{
	benchmark::Initialize(&_argc, _argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	using namespace pluginLib::patchDB::test;
	std::printf("patchdb name_search_100k_ms %.2f target_ms 50\n", g_searchMs);
	std::printf("patchdb modify_tags_1000_with_200_searches_ms %.2f target_ms 50\n", g_modifyMs);
	std::printf("patchdb scan_10k_files_ms %.1f target_ms 2000\n", g_scanMs);
	return 0;
}
