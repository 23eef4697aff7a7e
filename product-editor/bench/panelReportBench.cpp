// Front-panel reports applied by the product editor from the built-in skin: one report with
// changing levels (three LFO LEDs, the logo, the parts' activity flags), and one identical to the
// last, which must change no LED (no opacity change, so nothing repaints).
#include "product-editor/leds.h"
#include "product-editor/virusEditor.h"

#include "product/tests/support/productTestSupport.h"

#include "editor/pluginEditorState.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
	using namespace virus::test;

	// The editor and the targets are plain pointers, usable only until the destructor resets the
	// state; the processor goes after it. The JUCE initialiser is declared first and therefore
	// destroyed last, when nothing here needs JUCE any more.
	struct Fixture
	{
		Fixture()
		{
			processor = makeRecordingProcessor();
			state.reset(processor->createEditorState());
			editor = dynamic_cast<genericVirusUI::VirusEditor*>(state->getEditor());
			// A null target is tolerated: alphaChanges reads it as a constant opacity of 0.
			for (const auto* name : {"Lfo1LedOn", "Lfo2LedOn", "Lfo3LedOn", "logolight"})
				targets.push_back(editor->findComponent(name, false));
		}
		~Fixture()
		{
			state.reset();
			processor.reset();
		}

		// opacity changes of the LED targets since the last call
		int alphaChanges()
		{
			int n = 0;
			for (size_t i = 0; i < targets.size(); ++i)
			{
				const float a = targets[i] ? targets[i]->getAlpha() : 0.0f;
				// No opacity is -1, so the first call counts every target as changed. Both
				// benchmarks therefore call alphaChanges once before their loop to set the
				// baseline.
				if (i >= alphas.size())
					alphas.push_back(-1.0f);
				n += a != alphas[i] ? 1 : 0;
				alphas[i] = a;
			}
			return n;
		}

		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<TestProcessor> processor;
		std::unique_ptr<jucePluginEditorLib::PluginEditorState> state;
		genericVirusUI::VirusEditor* editor = nullptr;
		std::vector<juce::Component*> targets;
		std::vector<float> alphas;
	};

	std::unique_ptr<Fixture> g_fixture;
	// Results outlive the benchmark functions here, because main prints its table after they have
	// run.
	double g_changingUs = 0;
	double g_sameUs = 0;
	int64_t g_changingAlpha = 0;
	int64_t g_sameAlpha = 0;
	int64_t g_reports = 0;

	Fixture& fixture()
	{
		// Built on first use, so JUCE starts inside main and not during static initialisation;
		// main resets it before returning for the same reason.
		if (!g_fixture)
			g_fixture = std::make_unique<Fixture>();
		return *g_fixture;
	}

	void BM_ChangingReport(benchmark::State& _state)
	{
		auto& f = fixture();
		auto& c = f.processor->getVirusController();
		virusLib::FrontpanelState s;
		f.alphaChanges();
		double total = 0;
		int i = 0;
		for (auto _ : _state)
		{
			++i;
			// The steps of 3, 4 and 5 make each LFO's level move at its own pace. The remainder
			// lies in 0 to 96, so the level stays within 0 to 1: report 1 gives 3/96, 4/96 and
			// 5/96, and report 33 wraps the first LFO to 2/96.
			for (size_t l = 0; l < 3; ++l)
				s.m_lfoLevels[l] = static_cast<float>((i * (3 + static_cast<int>(l))) % 97) / 96.0f;
			s.m_logoLevel = static_cast<float>(i % 50) / 49.0f;
			s.m_midiEventReceived[static_cast<size_t>(i % 16)] = (i & 1) != 0;
			// Only the controller call is timed; comparing the opacities happens after the clock
			// is read.
			const auto start = std::chrono::steady_clock::now();
			c.evFrontpanelState(s);
			total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
			g_changingAlpha += f.alphaChanges();
		}
		g_changingUs = total / static_cast<double>(_state.iterations());
		_state.counters["us"] = g_changingUs;
	}

	void BM_SameReport(benchmark::State& _state)
	{
		auto& f = fixture();
		auto& c = f.processor->getVirusController();
		virusLib::FrontpanelState s;
		s.m_lfoLevels = {0.25f, 0.5f, 0.75f};
		s.m_logoLevel = 0.3f;
		// Applied once before the loop, so that even the first timed report repeats the one before
		// it. The alphaChanges call after it absorbs the changes this one causes.
		c.evFrontpanelState(s);
		f.alphaChanges();
		double total = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			c.evFrontpanelState(s);
			total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
			g_sameAlpha += f.alphaChanges();
			++g_reports;
		}
		g_sameUs = total / static_cast<double>(_state.iterations());
		_state.counters["us"] = g_sameUs;
	}

	// A fixed count keeps the library from choosing its own, so the totals printed by main cover a
	// known number of reports.
	BENCHMARK(BM_ChangingReport)->Iterations(20000);
	BENCHMARK(BM_SameReport)->Iterations(20000);
}

int main(int _argc, char** _argv)
{
	benchmark::Initialize(&_argc, _argv);
	benchmark::RunSpecifiedBenchmarks();
	std::printf("\nFront-panel reports on the editor from the built-in skin:\n");
	// The verdicts are text only: main returns 0 whether a line says PASS or FAIL.
	std::printf("%-48s %8.3f us  target <= 20 us  %s\n", "one changing report applied", g_changingUs, g_changingUs <= 20.0 ? "PASS" : "FAIL");
	std::printf("%-48s %8.3f us  target <= 20 us  %s\n", "one unchanged report applied", g_sameUs, g_sameUs <= 20.0 ? "PASS" : "FAIL");
	std::printf("%-48s %8lld (of %lld reports)  target 0  %s\n", "LED opacity changes (repaints) when unchanged", static_cast<long long>(g_sameAlpha), static_cast<long long>(g_reports), g_sameAlpha == 0 ? "PASS" : "FAIL");
	std::printf("%-48s %8lld\n", "LED opacity changes when changing", static_cast<long long>(g_changingAlpha));
	g_fixture.reset();
	benchmark::Shutdown();
	return 0;
}
