// The trees while a folder of 500 files (20k patches) is scanned, with 100 known tags: the loader's
// time until idle and the longest message-thread tick, once with the list showing a user bank and
// once showing the folder being scanned (which re-sorts up to 20k patches a tick). Ends with one
// summary line per figure.
#include "patch-manager-ui/tests/support/pmFixture.h"

#include "patch-manager-ui/datasourceTree.h"
#include "patch-manager-ui/groupTreeItem.h"
#include "patch-manager-ui/tree.h"

#include "editor/listModel.h"

#include "patchdb/dataSource.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;

	namespace
	{
		// 500 files of 40 patches make the 20000 patches named in the summary lines.
		constexpr int g_files = 500;
		constexpr int g_patchesPerFile = 40;
		constexpr int g_tags = 100;

		// What one scan yields. The loader's time runs from adding the folder to the last moment
		// the patch manager was seen busy, and shown is the length of the list at the end.
		struct Figures
		{
			double loaderMs = 0;
			double longestTickMs = 0;
			int ticks = 0;
			size_t shown = 0;
		};
		Figures g_userBank, g_folder;

		double msSince(const std::chrono::steady_clock::time_point _start)
		{
			return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _start).count();
		}

		// Holds what both scans share: JUCE, the skin and the folder of patch files. The patch
		// managers are built per scan in scanFolder.
		struct World
		{
			juce::ScopedJuceInitialiser_GUI gui;
			jucePluginEditorLib::test::TempHome home;
			ScriptedUiServices ui;
			dbtest::TempFolder folder;

			World()
			{
				const auto s = fixtureSkin(2000, 1000, false);
				folder.write("skin/skin.json", std::vector<uint8_t>(s.begin(), s.end()));
				static const char* const words[] = {"Pad", "Lead", "Bass", "Keys", "Brass", "Strings", "Pluck", "Arp", "Fx", "Drum"};
				uint32_t seed = 12345;
				for (int f = 0; f < g_files; ++f)
				{
					std::vector<std::vector<uint8_t>> patches;
					for (int i = 0; i < g_patchesPerFile; ++i)
					{
						// The start value is fixed and the overflow wraps, so each run writes the
						// same files.
						seed = seed * 1664525u + 1013904223u;
						// The file number is split into 7-bit halves, so all four bytes stay below
						// 128 as sysex data must: file 499 gives 115 and 3. Together with the
						// patch number they tell all patches apart.
						patches.push_back(dbtest::makeToyPatch(std::string(words[(seed >> 8) % 10]) + " " + std::to_string((seed >> 12) % 100000),
							static_cast<uint8_t>((seed >> 4) % 5), static_cast<uint8_t>((seed >> 16) & 7),
							{static_cast<uint8_t>(f & 0x7f), static_cast<uint8_t>(f >> 7), static_cast<uint8_t>(i), static_cast<uint8_t>(seed >> 20 & 0x7f)}));
					}
					folder.write("scan/file" + std::to_string(1000 + f) + ".syx", dbtest::concat(patches));
				}
			}
		};

		// A pointer instead of a static object, so that main can destroy it, and JUCE with it,
		// before the program's static teardown.
		std::unique_ptr<World> g_world;

		World& world()
		{
			if (!g_world)
				g_world = std::make_unique<World>();
			return *g_world;
		}

		// One patch manager from scratch: a user bank of 128 patches and 100 tags first, then the folder
		Figures scanFolder(const bool _showFolder)
		{
			auto& w = world();
			// The flag turns into "db0" or "db1", a database folder per variant. It is wiped first
			// so that nothing from an earlier scan is loaded.
			const auto dbDir = w.folder.path() / ("db" + std::to_string(_showFolder));
			std::filesystem::remove_all(dbDir);
			std::filesystem::create_directories(dbDir);

			// These locals are built in order of dependency and destroyed in reverse on return, so
			// the next scan starts with a fresh patch manager.
			jucePluginEditorLib::test::TestEditorProcessor processor;
			pluginLib::ParameterBinding binding(processor.getController());
			TestEditor editor(processor, binding, w.folder.file("skin/"));
			editor.create("skin.json");
			TestPatchManager pm(editor, *editor.findComponent("ContainerPatchManager"), juce::File(dbDir.string()));
			pm.stopTimer();	// the ticks are driven and timed here
			pm.start();
			pm.settle();

			const auto user = pm.addDataSource(dbtest::localStorage("Bench Bank"));
			pm.settle();
			std::vector<PatchPtr> bankPatches;
			{
				auto first = pm.loadPatchesFromFiles(std::vector<std::string>{w.folder.file("scan/file1000.syx"), w.folder.file("scan/file1001.syx"), w.folder.file("scan/file1002.syx"), w.folder.file("scan/file1003.syx")});
				// Four files give 160 patches, cut down to the 128 of the bank; the minimum keeps
				// the resize from adding null entries if fewer were loaded.
				first.resize(std::min<size_t>(first.size(), 128));
				pm.copyPatchesTo(user, first);
			}
			for (int t = 0; t < g_tags; ++t)
				pm.addTag(TagType::Tag, "tag " + std::to_string(t));
			pm.settle();
			// Selected before the folder is added, so the list shows the bank from the first tick
			// on. The other variant moves away from it later.
			pm.selectDataSource(*user);
			pm.settle();

			Figures fig;
			// Taken before the folder is added, so the cost of adding it is part of the loader's
			// time.
			const auto start = std::chrono::steady_clock::now();
			const auto folderNode = pm.addDataSource(dbtest::folderSource(w.folder.file("scan")));
			bool selected = false;
			int idleTicks = 0;
			// Ends after three idle ticks in a row, so one quiet interval between two pieces of
			// work does not cut the scan short. The limit of 120 seconds ends a scan that never
			// settles.
			while (idleTicks < 3 && msSince(start) < 120000)
			{
				// the patch manager's own timer interval
				const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(PatchManagerUi::TimerIntervalMs);
				bool busy = false;
				// Messages are handled until the next tick is due, as between two timer calls in
				// the editor. Each time the loader is seen busy its end time moves on, so the last
				// such moment remains.
				while (std::chrono::steady_clock::now() < next)
				{
					pumpMessages(1);
					if (pm.isBusy())
					{
						busy = true;
						fig.loaderMs = msSince(start);
					}
				}
				// Only the callback is timed; the messages handled above are not part of the
				// longest tick.
				const auto t0 = std::chrono::steady_clock::now();
				pm.timerCallback();
				fig.longestTickMs = std::max(fig.longestTickMs, msSince(t0));
				++fig.ticks;
				// A busy interval starts the count again: idle, idle, busy, idle, idle, idle
				// counts 1, 2, 0, 1, 2, 3 and then stops.
				idleTicks = busy ? 0 : idleTicks + 1;

				// Tried again after each tick until it succeeds, since the folder was only just
				// added and may not be selectable yet.
				if (_showFolder && !selected)
					selected = pm.selectDataSource(*folderNode);
			}
			fig.shown = pm.getListModel()->getPatches().size();
			return fig;
		}
	}

	void ScanFolderShowingUserBank(benchmark::State& _state)
	{
		for (auto _ : _state)
			g_userBank = scanFolder(false);
		_state.counters["longest_tick_ms"] = g_userBank.longestTickMs;
		_state.counters["loader_ms"] = g_userBank.loaderMs;
	}
	// One iteration, as each builds a patch manager and scans the whole folder, and a second would
	// overwrite the figures of the first.
	BENCHMARK(ScanFolderShowingUserBank)->Unit(benchmark::kMillisecond)->Iterations(1);

	void ScanFolderShowingTheFolder(benchmark::State& _state)
	{
		for (auto _ : _state)
			g_folder = scanFolder(true);
		_state.counters["longest_tick_ms"] = g_folder.longestTickMs;
		_state.counters["loader_ms"] = g_folder.loaderMs;
	}
	BENCHMARK(ScanFolderShowingTheFolder)->Unit(benchmark::kMillisecond)->Iterations(1);
}

int main(int _argc, char** _argv)
{
	using namespace jucePluginEditorLib::patchManager::test;
	benchmark::Initialize(&_argc, _argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	// Runs while main is still active: the temporary folder goes first and JUCE last. The figures
	// are plain globals and stay readable.
	g_world.reset();
	std::printf("patch-manager-ui trees_scan_500_files_20k_loader_ms %.0f ticks %d (list on a user bank)\n", g_userBank.loaderMs, g_userBank.ticks);
	std::printf("patch-manager-ui trees_scan_longest_tick_user_bank_ms %.2f target_ms 16\n", g_userBank.longestTickMs);
	// Same key as the loader line above; the text in brackets tells the two variants apart. The
	// number shown reveals whether the list really held the folder's patches.
	std::printf("patch-manager-ui trees_scan_500_files_20k_loader_ms %.0f ticks %d (list on the folder, %zu shown)\n", g_folder.loaderMs, g_folder.ticks, g_folder.shown);
	std::printf("patch-manager-ui trees_scan_longest_tick_folder_shown_ms %.2f\n", g_folder.longestTickMs);
	return 0;
}
