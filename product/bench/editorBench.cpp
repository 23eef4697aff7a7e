// The editor from the built-in skin, made through the processor's editor state: opening it (skin
// build, with the PNG decode time of the same run), full page repaints at 100 % and 150 % (open and
// tab switch), one knob's area, and 30 moving knobs with the LEDs, against a 60 Hz frame.
#include "product/tests/support/productTestSupport.h"
#include "resources/resources.h"

#include "editor/editor.h"
#include "editor/pluginEditorState.h"
#include "plugin/tests/support/testProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
	using namespace virus::test;

	// One frame at 60 Hz, about 16.67 ms, the unit of the "frames" counter: 8 ms is 0.48 of a
	// frame.
	constexpr double FrameMs = 1000.0 / 60.0;

	// The processor and open editor that the repaint benchmarks share, so that they do not each
	// build a skin. gui stands first among the members: JUCE is up before the processor is made
	// and is shut down after it.
	struct Fixture
	{
		Fixture()
		{
			processor = makeRecordingProcessor();
			state.reset(processor->createEditorState());
			editor = state->getEditor();
		}
		~Fixture()
		{
			// The editor works on the processor, so its state has to go first.
			state.reset();
			processor.reset();
		}

		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<TestProcessor> processor;
		std::unique_ptr<jucePluginEditorLib::PluginEditorState> state;
		genericUI::Editor* editor = nullptr;
	};

	std::unique_ptr<Fixture> g_fixture;

	Fixture& fixture()
	{
		// Made on the first call, so inside main and not during static initialisation.
		if (!g_fixture)
			g_fixture = std::make_unique<Fixture>();
		return *g_fixture;
	}

	std::map<std::string, double> g_results;	// ms per iteration, by name

	// Takes the sum of a benchmark's own clock readings, so work in its loop outside those
	// readings does not count. A total of 2000 ms over 5 iterations is stored as 400 ms, which is
	// 24 frames. A second run under the same name replaces the first.
	void record(benchmark::State& _state, const std::string& _name, const double _totalMs)
	{
		const double ms = _totalMs / static_cast<double>(_state.iterations());
		g_results[_name] = ms;
		_state.counters["ms"] = ms;
		_state.counters["frames"] = ms / FrameMs;
	}

	// paints the area of the editor (in its own coordinates) at a scale, as a repaint would
	double paintArea(genericUI::Editor& _editor, juce::Image& _target, const float _scale, const juce::Rectangle<int>& _area)
	{
		const auto start = std::chrono::steady_clock::now();
		juce::Graphics g(_target);
		g.addTransform(juce::AffineTransform::scale(_scale));
		// Set after the scale, so the clip is in editor coordinates: an area of 100 by 100 at 1.5
		// covers 150 by 150 pixels. Without it one knob would cost a whole page.
		g.reduceClipRegion(_area);
		_editor.paintEntireComponent(g, false);
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	}

	void showPage(genericUI::Editor& _editor, const char* _button)
	{
		// Calls the handler directly, so the page has changed on return without a mouse event. An
		// absent button, or one without a handler, leaves the page as it is.
		if (auto* b = _editor.findComponentT<juce::Button>(_button, false); b && b->onClick)
			b->onClick();
	}

	void BM_Open(benchmark::State& _state)
	{
		// The first call opens the shared editor, before the clock starts, so the opens timed
		// below are not the first in the process.
		auto& f = fixture();
		double total = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			// Goes at the end of the iteration, after the time is taken, so tearing the editor
			// down is not part of the total.
			std::unique_ptr<jucePluginEditorLib::PluginEditorState> s(f.processor->createEditorState());
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
			benchmark::DoNotOptimize(s->getEditor());
		}
		record(_state, "open", total);

		// the share of PNG decoding in it: every image of the table, decoded once
		double decode = 0;
		const auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < virus::resources::getResourceCount(); ++i)
		{
			const std::string name = virus::resources::getFileNames()[i];
			// The length is tested first because size() - 4 would wrap around for a shorter name.
			if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0)
				continue;
			int size = 0;
			const auto* data = virus::resources::getEmbeddedResource(virus::resources::getIdentifiers()[i], size);
			benchmark::DoNotOptimize(juce::Drawable::createFromImageData(data, static_cast<size_t>(size)));
		}
		decode = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		g_results["decode"] = decode;
		_state.counters["pngDecodeMs"] = decode;
	}

	template<int Percent> void BM_FullRepaint(benchmark::State& _state)
	{
		auto& e = *fixture().editor;
		const float scale = static_cast<float>(Percent) / 100.0f;
		juce::Image target(juce::Image::ARGB, juce::roundToInt(1280 * scale), juce::roundToInt(800 * scale), false, juce::SoftwareImageType());
		const char* tabs[] = {"TabMain", "TabOsc", "TabFilter", "TabLfo", "TabMatrix", "TabArp", "TabFx1", "TabFx2", "TabCommon"};
		double total = 0;
		size_t i = 0;
		for (auto _ : _state)
		{
			// Stands outside the clock, so the handler's own time is left out. The 18 iterations
			// registered below show each of the nine tabs twice.
			showPage(e, tabs[i++ % std::size(tabs)]);	// a tab switch repaints the whole editor
			total += paintArea(e, target, scale, e.getLocalBounds());
		}
		record(_state, "full" + std::to_string(Percent), total);
		showPage(e, "TabMain");
	}

	void BM_OneKnob150(benchmark::State& _state)
	{
		auto& e = *fixture().editor;
		showPage(e, "TabFilter");
		auto* knob = dynamic_cast<juce::Slider*>(e.findComponentsByParam("Cutoff").front());
		// getBounds is relative to the knob's parent, while paintArea wants the editor's
		// coordinates.
		const auto area = e.getLocalArea(knob->getParentComponent(), knob->getBounds());
		juce::Image target(juce::Image::ARGB, 1920, 1200, false, juce::SoftwareImageType());
		double total = 0;
		int v = 0;
		for (auto _ : _state)
		{
			// 7 and 128 share no factor, so the value differs from the one before it on each pass:
			// 0, 7, 14 and on to 126, then 5. No notification is sent, which keeps listeners out
			// of the way.
			knob->setValue((v++ * 7) % 128, juce::dontSendNotification);
			total += paintArea(e, target, 1.5f, area);
		}
		record(_state, "knob150", total);
	}

	void BM_ThirtyKnobsAndLeds150(benchmark::State& _state)
	{
		auto& e = *fixture().editor;
		showPage(e, "TabLfo");
		std::vector<juce::Slider*> knobs;
		std::function<void(juce::Component&)> collect = [&](juce::Component& _c)
		{
			for (auto* child : _c.getChildren())
			{
				// A hidden child ends its branch: controls on a hidden page may still carry their
				// own visible flag.
				if (!child->isVisible())
					continue;
				if (auto* s = dynamic_cast<juce::Slider*>(child); s && knobs.size() < 30)
					knobs.push_back(s);
				collect(*child);
			}
		};
		collect(e);
		std::vector<juce::Component*> leds;
		for (const char* n : {"Lfo1LedOn", "Lfo2LedOn", "Lfo3LedOn", "logolight"})
			leds.push_back(e.findComponent(n, false));
		juce::Image target(juce::Image::ARGB, 1920, 1200, false, juce::SoftwareImageType());
		double total = 0;
		int v = 0;
		for (auto _ : _state)
		{
			++v;
			double ms = 0;
			for (auto* k : knobs)
			{
				k->setValue((v * 5 + static_cast<int>(reinterpret_cast<uintptr_t>(k) >> 4)) % 128, juce::dontSendNotification);
				// The knobs are painted one by one, each with its own clip, and their times added
				// up as the cost of one frame's movement.
				ms += paintArea(e, target, 1.5f, e.getLocalArea(k->getParentComponent(), k->getBounds()));
			}
			for (auto* l : leds)
			{
				// findComponent was told that the name is not required, so a skin without this LED
				// leaves a null here.
				if (!l)
					continue;
				l->setAlpha(static_cast<float>(v % 10) / 10.0f);
				ms += paintArea(e, target, 1.5f, e.getLocalArea(l->getParentComponent(), l->getBounds()));
			}
			total += ms;
		}
		_state.counters["knobs"] = static_cast<double>(knobs.size());
		record(_state, "knobs30", total);
	}

	BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(5);
	BENCHMARK(BM_FullRepaint<100>)->Unit(benchmark::kMillisecond)->Iterations(18);
	BENCHMARK(BM_FullRepaint<150>)->Unit(benchmark::kMillisecond)->Iterations(18);
	BENCHMARK(BM_OneKnob150)->Unit(benchmark::kMicrosecond)->Iterations(200);
	BENCHMARK(BM_ThirtyKnobsAndLeds150)->Unit(benchmark::kMillisecond)->Iterations(30);

	void line(const char* _what, const double _ms, const double _target)
	{
		// A missed target shows in this text alone; main returns 0 either way.
		std::printf("%-44s %8.3f ms  target <= %6.1f ms  ratio to 16.7 ms: %.2f  %s\n", _what, _ms, _target, _ms / FrameMs, _ms <= _target ? "PASS" : "FAIL");
	}
}

int main(int _argc, char** _argv)
{
	benchmark::Initialize(&_argc, _argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	std::printf("\nEditor from the built-in skin (software renderer, one thread):\n");
	line("open to the end of the skin build", g_results["open"], 400.0);
	std::printf("%-44s %8.3f ms  (part of the open above)\n", "  of which PNG decode of all 141 images", g_results["decode"]);
	line("full page repaint at 100 % (tab switch)", g_results["full100"], 33.0);
	line("full page repaint at 150 % (tab switch)", g_results["full150"], 120.0);
	line("one knob area at 150 %", g_results["knob150"], 0.5);
	line("30 moving knobs plus LEDs at 150 %", g_results["knobs30"], 8.0);
	// Taken down here, while main still runs, so JUCE is not left to static destruction.
	g_fixture.reset();
	return 0;
}
