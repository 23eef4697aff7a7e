// Patch view speed over 100k patches: one keystroke in the search field, showing a folder search
// sorted by file then name, and painting a full grid. Ends with one summary line per figure.
#include "patch-manager-ui/tests/support/pmFixture.h"

#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/list.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"

#include "skin-ui/tests/support/fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;

	namespace
	{
		// Written by the benchmarks and printed by main after they have run. A benchmark left out
		// by a command line filter leaves its figure at 0.
		double g_filterMs = 0, g_contentMs = 0, g_paintMs = 0;
		size_t g_gridComponents = 0;

		double msSince(const std::chrono::steady_clock::time_point _start)
		{
			return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _start).count();
		}

		// The patch manager in the fixture skin and a folder search of 100k patches in 100 files
		struct World
		{
			// Declared first, so JUCE is up before the other members are built and shuts down
			// after they are gone.
			juce::ScopedJuceInitialiser_GUI gui;
			jucePluginEditorLib::test::TempHome home;
			ScriptedUiServices ui;
			dbtest::TempFolder folder;
			std::unique_ptr<jucePluginEditorLib::test::TestEditorProcessor> processor = std::make_unique<jucePluginEditorLib::test::TestEditorProcessor>();
			std::unique_ptr<pluginLib::ParameterBinding> binding;
			std::unique_ptr<TestEditor> editor;
			std::unique_ptr<TestPatchManager> pm;
			std::vector<DataSourceNodePtr> files;
			std::shared_ptr<Search> search;

			// The order follows the dependencies: the skin must be on disk before the editor loads
			// it, the binding needs the processor's controller, and the patch manager sits in a
			// component that exists only once the editor has created the skin.
			World()
			{
				const auto s = fixtureSkin(2000, 1000, false);
				folder.write("skin/skin.json", std::vector<uint8_t>(s.begin(), s.end()));
				binding = std::make_unique<pluginLib::ParameterBinding>(processor->getController());
				editor = std::make_unique<TestEditor>(*processor, *binding, folder.file("skin/"));
				editor->create("skin.json");
				std::filesystem::create_directories(folder.path() / "db");
				pm = std::make_unique<TestPatchManager>(*editor, *editor->findComponent("ContainerPatchManager"), juce::File(folder.file("db")));

				// The nodes and the search results are filled in by hand, so loading and scanning
				// play no part in the figures.
				auto root = std::make_shared<DataSourceNode>(dbtest::folderSource("/bench"));
				static const char* const words[] = {"Pad", "Lead", "Bass", "Keys", "Brass", "Strings", "Pluck", "Arp", "Fx", "Drum"};
				search = std::make_shared<Search>();
				search->handle = 4711;
				search->request.sourceNode = root;
				uint32_t seed = 12345;
				for (int f = 0; f < 100; ++f)
				{
					auto file = std::make_shared<DataSourceNode>(dbtest::fileSource("/bench/file" + std::to_string(1000 + f) + ".syx"));
					files.push_back(file);
					for (uint32_t i = 0; i < 1000; ++i)
					{
						// Unsigned overflow wraps by definition and the start value is fixed, so
						// each run sorts and filters the same names.
						seed = seed * 1664525u + 1013904223u;
						auto p = std::make_shared<Patch>();
						p->name = std::string(words[(seed >> 8) % 10]) + " " + std::to_string((seed >> 12) % 100000);
						p->program = i;
						p->source = file;
						p->hash[0] = static_cast<uint8_t>(seed);
						p->hash[1] = static_cast<uint8_t>(seed >> 8);
						// Bytes 2 to 4 hold the file number and the two halves of the program
						// number, so no two patches share a hash: program 999 is stored as 231 and
						// 3.
						p->hash[2] = static_cast<uint8_t>(f);
						p->hash[3] = static_cast<uint8_t>(i);
						p->hash[4] = static_cast<uint8_t>(i >> 8);
						search->results.insert(p);
					}
				}
			}

			// The patch manager goes first, while the search and its nodes still exist, then the
			// editor it was built on, then the binding, and last the processor whose controller
			// the binding uses.
			~World()
			{
				pm.reset();
				editor.reset();
				binding.reset();
				processor.reset();
			}
		};

		// Built on first use and shared by the benchmarks, so what one of them sets, such as the
		// layout, is still set for the next. It lives until the program exits.
		World& world()
		{
			static World w;
			return w;
		}
	}

	void SetContent100k(benchmark::State& _state)
	{
		auto& w = world();
		auto& list = w.pm->getList();
		double total = 0;
		int n = 0;
		for (auto _ : _state)
		{
			// Timed by hand next to the library's own timing, because main needs the mean for its
			// summary line.
			const auto start = std::chrono::steady_clock::now();
			list.setContent(w.search);
			total += msSince(start);
			++n;
		}
		g_contentMs = total / n;
		// 100 files of 1000 patches each. A shorter list would make the time look better than it
		// is, so the run is marked as failed.
		if (list.getNumRows() != 100000)
			_state.SkipWithError("not all patches shown");
	}
	BENCHMARK(SetContent100k)->Unit(benchmark::kMillisecond)->Iterations(10);

	void SetFilterPerKeystroke100k(benchmark::State& _state)
	{
		auto& w = world();
		auto& list = w.pm->getList();
		// Set before the clock starts: the figure covers filtering, not sorting the folder.
		list.setContent(w.search);
		// Typing up to "pad 1" and deleting again times both a narrowing and a widening filter.
		static const char* const typing[] = {"p", "pa", "pad", "pad ", "pad 1", "pad ", "pad", "pa", "p", ""};
		double worst = 0, total = 0;
		int n = 0;
		for (auto _ : _state)
		{
			for (const auto* t : typing)
			{
				const auto start = std::chrono::steady_clock::now();
				list.setFilter(t);
				const auto ms = msSince(start);
				total += ms;
				worst = std::max(worst, ms);
				++n;
			}
		}
		// The mean over 5 iterations of 10 keystrokes, 50 calls in all. The slowest one appears
		// only as a counter in the benchmark's own output.
		g_filterMs = total / n;
		_state.counters["worst_ms"] = worst;
	}
	BENCHMARK(SetFilterPerKeystroke100k)->Unit(benchmark::kMillisecond)->Iterations(5);

	void PaintFullGrid(benchmark::State& _state)
	{
		auto& w = world();
		w.pm->setLayout(LayoutType::Grid);
		auto& grid = w.pm->getGrid();
		grid.setBounds(0, 0, 900, 481);
		grid.setContent(w.search);
		juce::SparseSet<int> rows;
		// The end is exclusive: rows 3 to 39 are selected, so selected cells are painted as well.
		rows.addRange({3, 40});
		grid.setSelectedEntries(rows);
		juce::Image image(juce::Image::ARGB, grid.getWidth(), grid.getHeight(), true);
		double total = 0;
		int n = 0;
		for (auto _ : _state)
		{
			// scroll a little each time, as the user does
			grid.getViewport().setViewPosition((n * 140) % 20000, 0);
			// The clock starts after the scroll, so handing out cells for the new position is not
			// counted, only painting them.
			const auto start = std::chrono::steady_clock::now();
			{
				// The inner scope ends the graphics context before the time is taken, so work done
				// on its destruction counts too.
				juce::Graphics g(image);
				grid.paintEntireComponent(g, false);
			}
			total += msSince(start);
			++n;
		}
		g_paintMs = total / n;
		g_gridComponents = grid.getComponentCount();
	}
	BENCHMARK(PaintFullGrid)->Unit(benchmark::kMillisecond)->Iterations(50);
}

// A main of its own, as the summary lines have to follow the benchmarks. The targets are printed
// for comparison and do not affect the exit code.
int main(int _argc, char** _argv)
{
	benchmark::Initialize(&_argc, _argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	using namespace jucePluginEditorLib::patchManager::test;
	std::printf("patch-manager-ui set_filter_per_keystroke_100k_ms %.2f target_ms 8\n", g_filterMs);
	std::printf("patch-manager-ui set_content_folder_100k_sorted_ms %.1f target_ms 100\n", g_contentMs);
	std::printf("patch-manager-ui paint_full_grid_ms %.2f target_ms 8 grid_components %zu\n", g_paintMs, g_gridComponents);
	return 0;
}
