// Patch database speed: a name search over 100k patches, a tag change of 1000 patches with 200
// searches open, a scan of 10k small files, how long the UI thread waits while saves run at 100k
// patches, and patchmanagerdb.json at 50k and 100k keys. Ends with one summary line per figure.
#include "patchdb/tests/support/testDB.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <time.h>

namespace pluginLib::patchDB::test
{
	namespace
	{
		// Each benchmark leaves its figure in a global for main to print after the run; one left
		// out by a filter stays 0.
		double g_searchMs = 0, g_modifyMs = 0, g_scanMs = 0;

		double msSince(std::chrono::steady_clock::time_point _start)
		{
			return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _start).count();
		}

		// The calling thread's processor time: on a shared machine, what the work itself took.
		double threadCpuMs()
		{
			timespec t{};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
			return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
		}

		// uiWaitMs is the longest single getDataSources call during the load. rssRatio is the
		// memory growth divided by the file size, or -1 if the load failed.
		struct CacheFigures
		{
			double loadMs = 0, saveMs = 0, rssRatio = 0, uiWaitMs = 0;
			size_t fileBytes = 0;
		};
		CacheFigures g_cache10k, g_cache100k;
		double g_saveMs = 0;

		class BenchDB : public TestDB
		{
		public:
			explicit BenchDB(const juce::File& _dir, const bool _start) : TestDB(_dir, _start) {}
			using DB::loadCache;
			using DB::saveCache;
			using DB::saveJson;
			using DB::loadJson;
		};

		// 524-byte toy patches, as large as the synthesizer's single dumps
		DataList bigRomBank(const uint32_t _bank, const uint32_t _count)
		{
			DataList bank;
			for (uint32_t i = 0; i < _count; ++i)
			{
				// Bytes 1 and 2 hold the index in two 7-bit halves, so patches within a bank
				// differ while each byte stays below 0x80: index 300 gives 44 and 2, as 2 * 128 +
				// 44 = 300.
				std::vector<uint8_t> payload(503, static_cast<uint8_t>(i & 0x7f));
				payload[0] = static_cast<uint8_t>(_bank & 0x7f);
				payload[1] = static_cast<uint8_t>(i & 0x7f);
				payload[2] = static_cast<uint8_t>((i >> 7) & 0x7f);
				bank.push_back(makeToyPatch("Big " + std::to_string(_bank) + "-" + std::to_string(i), static_cast<uint8_t>(1 + i % 4), static_cast<uint8_t>(i % 8), payload));
			}
			return bank;
		}

		size_t readStatusKb(const char* _field)
		{
			std::ifstream f("/proc/self/status");
			std::string line;
			while (std::getline(f, line))
			{
				// Matches the start of the line, so _field needs its colon, as in "VmRSS:".
				// strtoull skips the padding and stops before the unit, giving kilobytes; a field
				// that is not found gives 0.
				if (line.rfind(_field, 0) == 0)
					return std::strtoull(line.c_str() + std::strlen(_field), nullptr, 10);
			}
			return 0;
		}

		// Builds and saves a database in one instance, then times the load in a second one while
		// another thread keeps asking it for its data sources. Whole banks of 1000 are made, so
		// _patches should be a multiple of 1000.
		CacheFigures measureCache(const uint32_t _patches)
		{
			CacheFigures fig;
			TempFolder dir;
			const uint32_t banks = _patches / 1000;
			{
				BenchDB db(juce::File(dir.path().string()), false);
				for (uint32_t b = 0; b < banks; ++b)
				{
					// The bank has to be in place before the loader thread starts, since that
					// thread reads it.
					db.romBanks[b] = bigRomBank(b, 1000);
					db.addDataSource(romSource(b));
				}
				db.startLoaderThread();
				db.settle(std::chrono::seconds(300));
				// With the loader stopped, saveCache runs on this thread with no loader work
				// beside it.
				db.stopLoaderThread();
				const auto start = std::chrono::steady_clock::now();
				db.saveCache();
				fig.saveMs = msSince(start);
			}
			fig.fileBytes = static_cast<size_t>(std::filesystem::file_size(dir.path() / "patchmanagerdb.cache"));

			BenchDB db(juce::File(dir.path().string()), false);
			std::atomic<bool> done{false};
			std::atomic<double> longestWait{0};
			// Plays the UI: it calls without pause, so a lock held by loadCache shows up as one
			// long call. This thread alone writes longestWait, so the separate compare and store
			// cannot lose an update.
			std::thread ui([&]
			{
				while (!done)
				{
					const auto start = std::chrono::steady_clock::now();
					db.getDataSources();
					const auto w = msSince(start);
					if (w > longestWait)
						longestWait = w;
				}
			});

			{
				// Writing 5 to clear_refs makes Linux reset the peak resident size to the current
				// one. The inner scope closes the stream, so the reset is done before the first
				// reading; without it VmHWM could still show the peak of building the database
				// above.
				std::ofstream clear("/proc/self/clear_refs");
				clear << "5";
			}
			const auto rssBefore = readStatusKb("VmRSS:");
			const auto start = std::chrono::steady_clock::now();
			const bool ok = db.loadCache();
			fig.loadMs = msSince(start);
			const auto hwm = readStatusKb("VmHWM:");
			// Ends the polling thread before its result is read and before db, which it uses by
			// reference, goes away.
			done = true;
			ui.join();
			fig.uiWaitMs = longestWait;
			// Peak minus starting size, in kilobytes, over the file's bytes: growth of 150000 kB
			// for a file of 61440000 bytes gives 2.5. Subtracting the start leaves out memory held
			// by earlier benchmarks.
			fig.rssRatio = ok ? static_cast<double>(hwm - rssBefore) * 1024.0 / static_cast<double>(fig.fileBytes) : -1;
			return fig;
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

		// Built on first use and shared by the benchmarks that call it. They fetch it ahead of
		// their timed loops, so loading 100k patches is not part of their figures, and whatever
		// one leaves behind is there for the next.
		BigDb& bigDb()
		{
			static BigDb db;
			return db;
		}

		// Yields instead of sleeping, because callers time this wait and a sleep would add its own
		// length to the figure.
		void waitForSearch(TestDB& _db, SearchHandle _h)
		{
			const auto s = _db.getSearch(_h);
			while (s->state != SearchState::Completed)
				std::this_thread::yield();
		}
	}

	struct UiWaitFigures
	{
		double p99Ms = 0, maxMs = 0, medianMs = 0;
		size_t patches = 0, operations = 0;
		uint32_t saves = 0;
	};
	UiWaitFigures g_uiWait, g_uiWaitNoSaves;

	struct JsonFigures
	{
		double loadMs = 0, saveMs = 0, loadCpuMs = 0, saveCpuMs = 0;
		size_t keys = 0, fileBytes = 0;
	};
	JsonFigures g_json50k, g_json100k;

	// 100 user files of 900 patches and 10 user banks of 1000: 100k patches, every one with a
	// sidecar. The UI thread changes patches every 5 ms; each change posts a save, so saves run
	// back to back on the loader while the calls are timed.
	void UiWaitWhileSaving100k(benchmark::State& _state)
	{
		TempFolder dir, files;
		for (int f = 0; f < 100; ++f)
		{
			DataList patches;
			// The first byte is 0 to 99 for files and 100 to 109 for the banks below, and the
			// other two hold the index, so no two of the 100k payloads are equal. Index 899
			// becomes 3 and 7.
			for (int i = 0; i < 900; ++i)
				patches.push_back(makeToyPatch("F" + std::to_string(f) + "-" + std::to_string(i), 1, 0, {static_cast<uint8_t>(f), static_cast<uint8_t>(i & 0x7f), static_cast<uint8_t>(i >> 7)}));
			files.write("f" + std::to_string(f) + ".syx", concat(patches));
		}
		for (int b = 0; b < 10; ++b)
		{
			DataList patches;
			for (int i = 0; i < 1000; ++i)
				patches.push_back(makeToyPatch("B" + std::to_string(b) + "-" + std::to_string(i), 2, 0, {static_cast<uint8_t>(100 + b), static_cast<uint8_t>(i & 0x7f), static_cast<uint8_t>(i >> 7)}));
			dir.write("Bank_" + std::to_string(b) + ".syx", concat(patches));
		}

		BenchDB db(juce::File(dir.path().string()), true);
		db.settle();
		for (int f = 0; f < 100; ++f)
			db.addDataSource(fileSource(files.file("f" + std::to_string(f) + ".syx")));
		std::vector<DataSourceNodePtr> banks;
		for (int b = 0; b < 10; ++b)
			banks.push_back(db.addDataSource(localStorage("Bank " + std::to_string(b))));
		db.settle(std::chrono::seconds(300));

		std::vector<PatchPtr> filePatches, bankPatches;
		for (const auto& ds : db.getDataSources())
		{
			// Kept apart because the operations below differ: file patches are just renamed, while
			// bank patches are also tagged and moved.
			auto& list = ds->type == SourceType::LocalStorage ? bankPatches : filePatches;
			const auto p = db.getPatches(ds);
			list.insert(list.end(), p.begin(), p.end());
		}
		const auto total = filePatches.size() + bankPatches.size();

		// the same calls twice: while the loader is held, so that no save runs (what the machine's
		// load alone costs them), then with every save they post running
		auto run = [&](UiWaitFigures& _fig, const bool _saves)
		{
			std::promise<void> release;
			// Occupies the loader with a job that blocks until release is set, so saves posted
			// meanwhile queue up behind it.
			if (!_saves)
				db.runOnLoaderThread([f = release.get_future().share()] { f.wait(); });
			std::vector<double> waits;
			const auto savesBefore = db.getJsonSaveCount();
			for (uint32_t i = 0; i < 300; ++i)
			{
				// Both factors are primes that do not divide the list sizes, so the picks jump
				// through the lists without repeating within 300 rounds. With 90000 file patches,
				// round 5 takes index 39595.
				const auto& fp = filePatches[(i * 7919) % filePatches.size()];
				const auto& bp = bankPatches[(i * 104729) % bankPatches.size()];
				TypedTags fav;
				fav.add(TagType::Favourites, "fav" + std::to_string(i % 4));
				// Names and tag colours differ between the two runs, so the second run does not
				// set a value that the first already left there.
				const auto name = std::string(_saves ? "Mine " : "Held ") + std::to_string(i);
				const auto start = std::chrono::steady_clock::now();
				switch (i % 5)
				{
				case 0: db.renamePatch(fp, name); break;
				case 1: db.modifyTags({bp}, fav); break;
				case 2: db.setTagColor(TagType::Favourites, "fav" + std::to_string(i % 4), (_saves ? 0xff000000u : 0xfe000000u) + i); break;
				case 3: db.movePatchesTo(i % 900, {bp}); break;
				default: db.renamePatch(bp, name); break;
				}
				// Taken before uiProcess and the sleep, so a wait covers the database call alone.
				waits.push_back(msSince(start));
				db.uiProcess();
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
			// Read before the release, so saves that were queued while the loader was held do not
			// count. The settle below then lets them finish, and they cannot spill into the next
			// run.
			_fig.saves = db.getJsonSaveCount() - savesBefore;
			if (!_saves)
				release.set_value();
			db.settle(std::chrono::seconds(300));

			// Sorted so that percentiles are plain indices: of 300 waits the median is at index
			// 150 and the 99th percentile at 297, which leaves two longer ones above it.
			std::sort(waits.begin(), waits.end());
			_fig.operations = waits.size();
			_fig.patches = total;
			_fig.medianMs = waits[waits.size() / 2];
			_fig.p99Ms = waits[std::min(waits.size() - 1, (waits.size() * 99) / 100)];
			_fig.maxMs = waits.back();
		};
		for (auto _ : _state)
		{
			run(g_uiWaitNoSaves, false);
			run(g_uiWait, true);
		}
	}
	BENCHMARK(UiWaitWhileSaving100k)->Unit(benchmark::kMillisecond)->Iterations(1);

	// One rename per patch of _banks rom banks of 1000: that many keys in patchmanagerdb.json.
	JsonFigures measureJson(const uint32_t _banks)
	{
		JsonFigures fig;
		TempFolder dir;
		{
			BenchDB db(juce::File(dir.path().string()), false);
			for (uint32_t b = 0; b < _banks; ++b)
			{
				db.romBanks[b] = makeRomBank(b, 1000);
				db.addDataSource(romSource(b));
			}
			db.startLoaderThread();
			db.settle(std::chrono::seconds(300));
			// Stopped before the renames, so that the loader runs no save of its own beside the
			// timed ones.
			db.stopLoaderThread();
			for (const auto& ds : db.getDataSources())
			{
				for (const auto& p : db.getPatches(ds))
					db.renamePatch(p, p->name + " mine");
			}
			// the best of three: the machine is shared, a figure of a single run says little
			fig.saveMs = fig.saveCpuMs = 1e9;
			for (int i = 0; i < 3; ++i)
			{
				const auto start = std::chrono::steady_clock::now();
				const auto cpu = threadCpuMs();
				db.saveJson();
				fig.saveMs = std::min(fig.saveMs, msSince(start));
				fig.saveCpuMs = std::min(fig.saveCpuMs, threadCpuMs() - cpu);
			}
		}
		const auto json = dir.path() / "patchmanagerdb.json";
		fig.fileBytes = static_cast<size_t>(std::filesystem::file_size(json));
		// Without the cache file, the databases created below have the json to start from. The
		// loop removes it again after each load for the same reason.
		std::filesystem::remove(dir.path() / "patchmanagerdb.cache");

		// Starts far above any real time, so the first load replaces it. Three loads follow, each
		// into a new database, since a second load into the same one would not start empty.
		fig.loadMs = fig.loadCpuMs = 1e9;
		auto load = [&](BenchDB& _db)
		{
			const auto start = std::chrono::steady_clock::now();
			const auto cpu = threadCpuMs();
			_db.loadJson();
			fig.loadMs = std::min(fig.loadMs, msSince(start));
			fig.loadCpuMs = std::min(fig.loadCpuMs, threadCpuMs() - cpu);
		};
		for (int i = 0; i < 2; ++i)
		{
			BenchDB db(juce::File(dir.path().string()), false);
			load(db);
			std::filesystem::remove(dir.path() / "patchmanagerdb.cache");
		}
		// The third database outlives its load, because the keys are counted in it.
		BenchDB db(juce::File(dir.path().string()), false);
		load(db);

		// counted from what was read: the figure is for the keys it claims
		for (uint32_t b = 0; b < _banks; ++b)
		{
			// The same banks as in the saving database, so each stored rename finds its patch
			// again.
			db.romBanks[b] = makeRomBank(b, 1000);
			db.addDataSource(romSource(b));
		}
		db.startLoaderThread();
		db.settle(std::chrono::seconds(300));
		for (const auto& ds : db.getDataSources())
		{
			// A rename leaves p->name alone and shows in getName(). With 50 banks the count is
			// 50000 if every rename came back, and lower by one for each that was lost.
			for (const auto& p : db.getPatches(ds))
				fig.keys += p->getName() == p->name + " mine" ? 1 : 0;
		}
		return fig;
	}

	// a first measurement also pays for growing the program's heap, and the machine is shared: the
	// two sizes measured in turn, twice, the better figure of each kept
	void Json50kAnd100kKeys(benchmark::State& _state)
	{
		// Takes each time's minimum on its own, so load and save may stem from different rounds.
		// The key count also keeps the lower value, so a loss in either round shows; the file size
		// stays that of the first.
		auto keepBetter = [](JsonFigures& _best, const JsonFigures& _f, const bool _first)
		{
			if (_first)
			{
				_best = _f;
				return;
			}
			_best.loadMs = std::min(_best.loadMs, _f.loadMs);
			_best.saveMs = std::min(_best.saveMs, _f.saveMs);
			_best.loadCpuMs = std::min(_best.loadCpuMs, _f.loadCpuMs);
			_best.saveCpuMs = std::min(_best.saveCpuMs, _f.saveCpuMs);
			_best.keys = std::min(_best.keys, _f.keys);
		};
		for (auto _ : _state)
		{
			for (int round = 0; round < 2; ++round)
			{
				keepBetter(g_json50k, measureJson(50), round == 0);
				keepBetter(g_json100k, measureJson(100), round == 0);
			}
		}
	}
	BENCHMARK(Json50kAnd100kKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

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
			// Measured from building the request to the completed result. The cancel comes after
			// the measurement and keeps finished searches from piling up over the iterations.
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
			// Searches i and i + 100 share a bank and, as 100 is even, the tag condition too. Bank
			// 3, changed below, belongs to searches 3 and 103, which both ask for "fav", so their
			// results change with the tag.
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
			// Alternates so that every iteration makes a real change; repeating the add would find
			// the tag already there. Six iterations end on a removal.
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
				// Spreads the files over 100 folders of 100, so the scan has to descend. They are
				// written once, outside the timed loop.
				std::ostringstream name;
				name << 'f' << f << "/p" << i << ".syx";
				files.write(name.str(), makeToyPatch(name.str(), 1, 0, {static_cast<uint8_t>(f), static_cast<uint8_t>(i)}));
			}
		}
		double best = 1e9;
		for (auto _ : _state)
		{
			// New settings and a new database per iteration, so no scan profits from an earlier
			// one. The settle ahead of the clock keeps start-up work out of the figure.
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

	void Cache10k(benchmark::State& _state)
	{
		for (auto _ : _state)
			g_cache10k = measureCache(10000);
	}
	BENCHMARK(Cache10k)->Unit(benchmark::kMillisecond)->Iterations(1);

	void Cache100k(benchmark::State& _state)
	{
		for (auto _ : _state)
			g_cache100k = measureCache(100000);
	}
	BENCHMARK(Cache100k)->Unit(benchmark::kMillisecond)->Iterations(1);

	// 20 user banks of 128 patches and a folder of 1000 scanned files, saved once
	void SaveBanksAndScannedFiles(benchmark::State& _state)
	{
		TempFolder dir, files;
		for (int i = 0; i < 1000; ++i)
		{
			std::ostringstream name;
			name << "f" << i / 100 << "/p" << i << ".syx";
			files.write(name.str(), makeToyPatch(name.str(), 1, 0, {static_cast<uint8_t>(i & 0x7f), static_cast<uint8_t>(i >> 7)}));
		}
		BenchDB db(juce::File(dir.path().string()), false);
		db.romBanks[0] = bigRomBank(0, 128);
		db.addDataSource(romSource(0));
		db.startLoaderThread();
		db.addDataSource(folderSource(files.path().string()));
		for (int b = 0; b < 20; ++b)
			db.addDataSource(localStorage("Bank " + std::to_string(b)));
		// The rom bank must be loaded before its patches are fetched, or there would be nothing to
		// copy. The copies then make 20 * 128 = 2560 bank patches.
		db.settle(std::chrono::seconds(120));
		const auto rom = db.getPatches(db.getDataSource(romSource(0)));
		for (int b = 0; b < 20; ++b)
			db.copyPatchesTo(db.getDataSource(localStorage("Bank " + std::to_string(b))), rom);
		// Waits for the loader to finish the work from the copies, so that it does not run into
		// the timed saves.
		db.settle(std::chrono::seconds(120));

		double best = 1e9;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			db.saveJson();
			best = std::min(best, msSince(start));
		}
		g_saveMs = best;
	}
	BENCHMARK(SaveBanksAndScannedFiles)->Unit(benchmark::kMillisecond)->Iterations(5);
}

int main(int _argc, char** _argv)
{
	benchmark::Initialize(&_argc, _argv);
	// Fills the globals printed below. Targets are printed beside the figures but not checked: the
	// exit code is 0 even when one is missed.
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	using namespace pluginLib::patchDB::test;
	std::printf("patchdb name_search_100k_ms %.2f target_ms 50\n", g_searchMs);
	std::printf("patchdb modify_tags_1000_with_200_searches_ms %.2f target_ms 50\n", g_modifyMs);
	std::printf("patchdb scan_10k_files_ms %.1f target_ms 2000\n", g_scanMs);
	for (const auto& [name, f] : {std::pair<const char*, CacheFigures>{"10k", g_cache10k}, {"100k", g_cache100k}})
	{
		std::printf("patchdb cache_%s file_mb %.1f load_ms %.1f save_ms %.1f rss_growth_x_file %.2f ui_longest_wait_ms %.2f\n",
			name, static_cast<double>(f.fileBytes) / 1e6, f.loadMs, f.saveMs, f.rssRatio, f.uiWaitMs);
	}
	std::printf("patchdb cache targets: load_100k_ms 400 save_100k_ms 500 rss_growth_x_file 3.5 ui_longest_wait_ms 16\n");
	std::printf("patchdb save_20_banks_and_1000_files_ms %.1f target_ms 100\n", g_saveMs);
	std::printf("patchdb ui_wait_p99_ms %.2f max_ms %.2f patches %zu\n", g_uiWait.p99Ms, g_uiWait.maxMs, g_uiWait.patches);
	std::printf("patchdb ui_wait median_ms %.3f operations %zu saves_during %u targets: p99_ms 5 max_ms 20\n", g_uiWait.medianMs, g_uiWait.operations, g_uiWait.saves);
	std::printf("patchdb ui_wait_without_saves p99_ms %.2f max_ms %.2f median_ms %.3f saves_during %u (the same calls while the loader is held)\n",
		g_uiWaitNoSaves.p99Ms, g_uiWaitNoSaves.maxMs, g_uiWaitNoSaves.medianMs, g_uiWaitNoSaves.saves);
	for (const auto& [name, f] : {std::pair<const char*, JsonFigures>{"50k", g_json50k}, {"100k", g_json100k}})
	{
		std::printf("patchdb json_%s keys_read_back %zu file_mb %.1f load_ms %.1f save_ms %.1f load_cpu_ms %.1f save_cpu_ms %.1f\n",
			name, f.keys, static_cast<double>(f.fileBytes) / 1e6, f.loadMs, f.saveMs, f.loadCpuMs, f.saveCpuMs);
	}
	// Twice the keys should take about twice the time: 900 ms against 400 ms gives 2.25, within
	// the target of 2.5. A zero divisor, as when the benchmark was filtered out, gives 0.
	auto ratio = [](const double _a, const double _b) { return _b > 0 ? _a / _b : 0.0; };
	std::printf("patchdb json_100k_vs_50k load_ratio %.2f save_ratio %.2f load_cpu_ratio %.2f save_cpu_ratio %.2f targets: load_100k_ms 1000 save_100k_ms 1000 ratio 2.5\n",
		ratio(g_json100k.loadMs, g_json50k.loadMs), ratio(g_json100k.saveMs, g_json50k.saveMs),
		ratio(g_json100k.loadCpuMs, g_json50k.loadCpuMs), ratio(g_json100k.saveCpuMs, g_json50k.saveCpuMs));
	return 0;
}
