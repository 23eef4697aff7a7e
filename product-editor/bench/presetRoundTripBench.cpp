// A preset load round trip on the synthetic firmware at 48 kHz: from activatePatch on part 3 to
// the part showing the patch's name, with the message loop and the controller's timer run after
// every host block of 512 samples. Counts the blocks and the message thread's CPU time.
#include "product-editor/patchManager.h"
#include "product-editor/virusEditor.h"

#include "product/tests/support/productTestSupport.h"

#include "editor/tests/support/fakePatchManager.h"
#include "patchdb/dataSource.h"
#include "plugin/parameterBinding.h"

#include "device/device.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace juce
{
	// Declared by hand because JUCE's public headers do not offer it. With true it returns false
	// once no message is waiting, which ends the loop in block().
	bool dispatchNextMessageOnSystemQueue(bool _returnIfNoPendingMessages);
}

namespace
{
	// CPU time of the calling thread alone, so waiting and the work of other threads do not count;
	// 1 s and 500,000,000 ns give 1500.
	double threadCpuMs()
	{
		timespec ts{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
		return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
	}

	// A complete plug-in driven by hand: block() stands in for both the audio host and the message
	// loop, so nothing advances between calls. The editor refers to the binding and the processor,
	// and the binding to the processor's controller, hence the teardown from the editor backwards.
	struct Fixture
	{
		Fixture()
		{
			std::vector<virusLib::ROMFile> roms{virus::test::makeRom(virusLib::DeviceModel::VI2, "/roms/virus_ti.bin")};
			processor = std::make_unique<virus::test::TestProcessor>(std::move(roms), [](const virusLib::ROMFile* _rom)
			{
				return new virusLib::Device(*_rom, 0.0f, 48000.0f);
			});
			processor->prepareToPlay(48000.0, 512);
			binding = std::make_unique<pluginLib::ParameterBinding>(processor->getController());
			editor = std::make_unique<genericVirusUI::VirusEditor>(*binding, *processor, "VirusTI_Vosmir.json", std::string());
			pm = editor->getProductPatchManager();
			// The ROM patches arrive while blocks run. The wait ends at 256 patches or after 4000
			// blocks, about 43 s of audio, so fewer may be there afterwards; the benchmark itself
			// handles an empty list.
			for (int i = 0; i < 4000 && romPatches().size() < 256; ++i)
				block();
			editor->setPlayMode(genericVirusUI::VirusEditor::PlayModeMulti);
			editor->setPart(3);
			// About half a second of audio, so that the work started by the mode and part changes
			// runs here and not in the first measurement.
			for (int i = 0; i < 50; ++i)
				block();
		}

		~Fixture()
		{
			editor.reset();
			binding.reset();
			processor.reset();
		}

		std::vector<pluginLib::patchDB::PatchPtr> romPatches() const
		{
			std::vector<pluginLib::patchDB::PatchPtr> out;
			for (const auto& ds : pm->getDataSources())
			{
				if (ds->type != pluginLib::patchDB::SourceType::Rom)
					continue;
				const auto p = pm->getPatches(ds);
				out.insert(out.end(), p.begin(), p.end());
			}
			return out;
		}

		// one host block, then the message thread's work; returns that work's CPU time
		double block()
		{
			buffer.clear();
			juce::MidiBuffer midi;
			processor->processBlock(buffer, midi);
			// Taken after processBlock, which runs on this same thread here, so rendering the
			// audio stays out of the message thread's figure.
			const auto start = threadCpuMs();
			while (juce::dispatchNextMessageOnSystemQueue(true)) {}
			// Called directly, once per block, so the timer's work is tied to the block count and
			// not to wall-clock time.
			processor->controller().timerCallback();
			pm->uiProcess();
			return threadCpuMs() - start;
		}

		jucePluginEditorLib::test::RecordingUiServices ui;
		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<virus::test::TestProcessor> processor;
		std::unique_ptr<pluginLib::ParameterBinding> binding;
		std::unique_ptr<genericVirusUI::VirusEditor> editor;
		genericVirusUI::PatchManager* pm = nullptr;
		juce::AudioBuffer<float> buffer{2, 512};
	};

	std::unique_ptr<Fixture> g_fixture;
	int g_maxBlocks = 0;
	double g_maxCpuMs = 0;
	double g_avgBlocks = 0;
	double g_sumCpuMs = 0;
	double g_maxSendMs = 0;
	int64_t g_failures = 0;
	size_t g_patches = 0;

	void BM_PresetRoundTrip(benchmark::State& _state)
	{
		if (!g_fixture)
			g_fixture = std::make_unique<Fixture>();
		auto& f = *g_fixture;
		auto patches = f.romPatches();
		g_patches = patches.size();
		if (patches.empty())
		{
			_state.SkipWithError("no ROM patches arrived");
			return;
		}
		// Sorted so that the walk through the patches follows their program numbers and not the
		// order of the data sources.
		std::sort(patches.begin(), patches.end(), [](const auto& _a, const auto& _b) { return _a->program < _b->program; });
		size_t next = 0;
		int64_t totalBlocks = 0;
		for (auto _ : _state)
		{
			// a patch whose name differs from the part's current one
			auto patch = patches[next++ % patches.size()];
			// The wait below ends when the names match, so a patch with the name already shown
			// would count as done after 0 blocks. The search wraps around the list and relies on
			// some patch having another name.
			while (patch->getName() == f.processor->controller().getCurrentPartPresetName(3).toStdString())
				patch = patches[next++ % patches.size()];

			const auto start = threadCpuMs();
			f.pm->activatePatch(patch, 3);
			// Starts with the cost of sending; the loop then adds each block's message thread
			// time, without the rendering.
			double cpu = threadCpuMs() - start;
			g_maxSendMs = std::max(g_maxSendMs, cpu);
			int blocks = 0;
			// Gives up after 64 blocks, about 0.68 s. Reaching that number counts as a failure,
			// even if the name appears with the last block.
			while (f.processor->controller().getCurrentPartPresetName(3).toStdString() != patch->getName() && blocks < 64)
			{
				cpu += f.block();
				++blocks;
			}
			if (blocks >= 64)
				++g_failures;
			g_maxBlocks = std::max(g_maxBlocks, blocks);
			g_maxCpuMs = std::max(g_maxCpuMs, cpu);
			g_sumCpuMs += cpu;
			totalBlocks += blocks;
		}
		g_avgBlocks = static_cast<double>(totalBlocks) / static_cast<double>(_state.iterations());
		_state.counters["blocks"] = g_avgBlocks;
	}

	BENCHMARK(BM_PresetRoundTrip)->Iterations(40)->Unit(benchmark::kMillisecond);
}

int main(int _argc, char** _argv)
{
	benchmark::Initialize(&_argc, _argv);
	benchmark::RunSpecifiedBenchmarks();
	std::printf("\nPreset load round trip on part 3 (blocks of 512 at 48 kHz, painting excluded), %zu ROM patches:\n", g_patches);
	std::printf("%-48s %8d blocks (mean %.2f)  target <= 4  %s\n", "blocks until the name is shown (max)", g_maxBlocks, g_avgBlocks, g_maxBlocks <= 4 && g_failures == 0 ? "PASS" : "FAIL");
	std::printf("%-48s %8.3f ms  target <= 2 ms  %s\n", "message-thread CPU per round trip (max)", g_maxCpuMs, g_maxCpuMs <= 2.0 ? "PASS" : "FAIL");
	// The 40 is the iteration count the benchmark is registered with; the two have to change
	// together for the mean to be right.
	std::printf("%-48s %8.3f ms (of which sending at most %.3f ms)\n", "message-thread CPU per round trip (mean)", g_sumCpuMs / 40.0, g_maxSendMs);
	g_fixture.reset();
	benchmark::Shutdown();
	return 0;
}
