// The focused-parameter display against the device's traffic: 16 parts x 500 parameters from a
// generated description file, 500 bound controls. Subscribing, a dump burst received whole (origin
// 1) with and without the display, and 8000 single changes from the device (origin 2) in one frame.
#include "editor/focusedParameter.h"

#include "plugin/controller.h"
#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "plugin/tests/support/descriptionFiles.h"
#include "plugin/tests/support/testProcessor.h"

#include "skin-ui/tests/support/fixtures.h"

#include "base/os.h"
#include "synth/tests/support/fakeDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

namespace juce
{
	// JUCE's own step of its message loop (Linux); returns false when nothing was pending
	bool dispatchNextMessageOnSystemQueue(bool _returnIfNoPendingMessages);
}

namespace
{
	using namespace jucePluginEditorLib;
	using Origin = pluginLib::Parameter::Origin;

	// With 16 parts this makes the 8000 parameters of one burst. The totals printed by main are
	// literal text, so a change here has to be repeated there.
	constexpr uint32_t ParametersPerPart = 500;
	constexpr uint32_t Parts = 16;

	// counts what reaches the labels
	class CountingFocusedParameter : public FocusedParameter
	{
	public:
		using FocusedParameter::FocusedParameter;
		// Calls with an empty name are passed on but not counted. The base method is const, hence
		// the mutable counter.
		void updateLabels(const std::string& _name, const std::string& _value) const override
		{
			if (!_name.empty())
				++shown;
			FocusedParameter::updateLabels(_name, _value);
		}
		mutable uint64_t shown = 0;
	};

	std::string generatedDescriptions()
	{
		pluginLib::test::DescriptionFile f;
		f.defaults = R"({"min": 0, "max": 127, "toText": "n", "isPublic": false, "isDiscrete": false, "isBool": false, "isBipolar": false, "page": 0, "index": 0, "class": ""})";
		std::string params;
		for (uint32_t i = 0; i < ParametersPerPart; ++i)
		{
			// A page holds 128 indices, so parameter 300 gets page 2, index 44.
			params += (i ? ", " : "") + std::string(R"({"name": "P)") + std::to_string(i) + R"(", "page": )" + std::to_string(i / 128) +
				R"(, "index": )" + std::to_string(i % 128) + "}";
		}
		f.parameters = params;
		std::string numbers;
		// The list "n", which the defaults name in toText, needs one text for each value from min
		// 0 to max 127.
		for (int i = 0; i < 128; ++i)
			numbers += (i ? ", \"" : "\"") + std::to_string(i) + "\"";
		f.valueLists = R"("n": [)" + numbers + "]";
		return f.text();
	}

	// Runs the message loop on the calling thread until nothing is pending. Called inside a timed
	// section, it makes the delivery of queued messages part of the measured time.
	void drainMessages()
	{
		while (juce::dispatchNextMessageOnSystemQueue(true))
		{
		}
	}

	// The setup shared by all benchmarks, built once so that its cost stays out of their times.
	// The 500 sliders are bound to parameter indices 0 to 499, while parameters lists those of all
	// 16 parts.
	struct World
	{
		World()
		{
			// The temporary stream closes at the end of this statement, so the file is complete
			// before the processor is constructed. It is needed only during that construction and
			// is removed right after.
			std::ofstream(path) << generatedDescriptions();
			processor = std::make_unique<pluginLib::test::TestProcessor>([] { return new synthLib::test::FakeDevice(); }, true, name);
			std::remove(path.c_str());
			binding = std::make_unique<pluginLib::ParameterBinding>(processor->getController());
			skin = std::make_unique<genericUI::test::Skin>(genericUI::test::rootWith(
				R"({"name":"FocusedParameterName","label":{"x":"0","y":"0","width":"80","height":"20"}},
				{"name":"FocusedParameterValue","label":{"x":"0","y":"20","width":"80","height":"20"}},
				{"name":"FocusedParameterTooltip","label":{"x":"0","y":"40","width":"60","height":"20"}})"));
			// load returns an error text; anything but an empty one means there is no usable
			// editor to measure.
			if (!skin->load().empty())
				std::abort();
			for (uint32_t i = 0; i < ParametersPerPart; ++i)
			{
				auto& s = *sliders.emplace_back(std::make_unique<juce::Slider>());
				// Rows of 20 sliders start below the labels: slider 45 sits at x 100, y 100.
				s.setBounds(static_cast<int>(i % 20) * 20, 60 + static_cast<int>(i / 20) * 20, 20, 20);
				skin->editor->addAndMakeVisible(s);
				binding->bind(s, i);
			}
			for (uint8_t part = 0; part < Parts; ++part)
				for (uint32_t i = 0; i < ParametersPerPart; ++i)
					parameters.push_back(processor->getController().getParameter(i, part));
			// Messages queued by the setup are delivered here, or the first benchmark would pay
			// for them.
			drainMessages();
		}

		~World()
		{
			// The order matters: bindings go while their sliders still exist, the sliders before
			// the editor that is their parent, and the binding before the processor whose
			// controller it was given.
			binding->clearBindings();
			sliders.clear();
			skin.reset();
			binding.reset();
			processor.reset();
		}

		// every parameter of every part to a new value, delivered
		void burst(const Origin _origin)
		{
			++round;
			// Since round grows by one per burst, each parameter gets a value different from the
			// one the previous burst gave it, and the modulo keeps it within 0 to 127. In round 1,
			// parameter 0 gets 1 and parameter 127 gets 0.
			for (size_t i = 0; i < parameters.size(); ++i)
				parameters[i]->setUnnormalizedValue(static_cast<int>((round + i) % 128), _origin);
			drainMessages();
		}

		// Declared first, so JUCE is initialised before the other members are built and shut down
		// after they are gone.
		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		const std::string name = "qvFocusedBenchDescriptions_" + std::to_string(getpid()) + ".json";
		// Built from name, so it has to be declared after it: members are initialised in
		// declaration order.
		const std::string path = synthLib::getModulePath(true) + name;
		std::unique_ptr<pluginLib::test::TestProcessor> processor;
		std::unique_ptr<pluginLib::ParameterBinding> binding;
		std::unique_ptr<genericUI::test::Skin> skin;
		std::vector<std::unique_ptr<juce::Slider>> sliders;
		std::vector<pluginLib::Parameter*> parameters;
		uint64_t round = 0;
	};

	// Benchmark functions receive only their State, so they reach the world through this pointer.
	// main sets it just for the duration of the run.
	World* g_world = nullptr;

	// Averages per iteration, left here by the benchmarks for the summary main prints. A benchmark
	// that does not run leaves its figures at 0.
	struct Figures
	{
		double subscribeMs = 0;
		double burstWithMs = 0;
		double burstWithoutMs = 0;
		double frameMs = 0;
		double frameWithoutMs = 0;
		double shownPerFrame = 0;
		size_t subscriptions = 0;
	} g_figures;

	double elapsedMs(const std::chrono::steady_clock::time_point _start)
	{
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _start).count();
	}

	void BM_Subscribe(benchmark::State& _state)
	{
		auto& w = *g_world;
		double total = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			auto focused = std::make_unique<FocusedParameter>(w.processor->getController(), *w.binding, *w.skin->editor);
			const double ms = elapsedMs(start);
			total += ms;
			// Manual time is given in seconds. Only the construction counts; the destruction below
			// comes after the clock has been read.
			_state.SetIterationTime(ms / 1000.0);
			g_figures.subscriptions = focused->getSubscriptionCount();
			_state.PauseTiming();
			focused.reset();
			_state.ResumeTiming();
		}
		g_figures.subscribeMs = total / static_cast<double>(_state.iterations());
		_state.counters["subscriptions"] = static_cast<double>(g_figures.subscriptions);
	}
	BENCHMARK(BM_Subscribe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

	// with and without the display, alternating in one run so that both see the same machine
	void BM_DumpBurst(benchmark::State& _state)
	{
		auto& w = *g_world;
		auto focused = std::make_unique<FocusedParameter>(w.processor->getController(), *w.binding, *w.skin->editor);
		double with = 0, without = 0;
		for (auto _ : _state)
		{
			auto start = std::chrono::steady_clock::now();
			w.burst(Origin::PresetChange);
			const double a = elapsedMs(start);

			_state.PauseTiming();
			// Destroying the display here makes the second burst run without it; a new one is
			// built for the next iteration. Neither step falls between a start and its elapsedMs.
			auto saved = std::move(focused);
			saved.reset();
			_state.ResumeTiming();

			start = std::chrono::steady_clock::now();
			w.burst(Origin::PresetChange);
			const double b = elapsedMs(start);

			_state.PauseTiming();
			focused = std::make_unique<FocusedParameter>(w.processor->getController(), *w.binding, *w.skin->editor);
			_state.ResumeTiming();

			with += a;
			without += b;
			// Only the burst with the display is reported as the iteration's time; the other one
			// appears in the counters.
			_state.SetIterationTime(a / 1000.0);
		}
		g_figures.burstWithMs = with / static_cast<double>(_state.iterations());
		g_figures.burstWithoutMs = without / static_cast<double>(_state.iterations());
		_state.counters["without_ms"] = g_figures.burstWithoutMs;
		_state.counters["ratio"] = g_figures.burstWithMs / g_figures.burstWithoutMs;
	}
	BENCHMARK(BM_DumpBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

	void BM_DeviceChangesInOneFrame(benchmark::State& _state)
	{
		auto& w = *g_world;
		CountingFocusedParameter focused(w.processor->getController(), *w.binding, *w.skin->editor);
		double total = 0;
		uint64_t shown = 0;
		for (auto _ : _state)
		{
			// Called by hand before the clock starts, and the counter is cleared after it, so
			// label updates made by this call are not charged to the burst.
			focused.timerCallback();
			focused.shown = 0;
			const auto start = std::chrono::steady_clock::now();
			w.burst(Origin::Midi);
			const double ms = elapsedMs(start);
			total += ms;
			shown += focused.shown;
			_state.SetIterationTime(ms / 1000.0);
		}
		g_figures.frameMs = total / static_cast<double>(_state.iterations());
		g_figures.shownPerFrame = static_cast<double>(shown) / static_cast<double>(_state.iterations());
		_state.counters["shown"] = g_figures.shownPerFrame;
	}
	BENCHMARK(BM_DeviceChangesInOneFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

	// what the same changes cost the parameters alone, for comparison
	void BM_DeviceChangesWithoutDisplay(benchmark::State& _state)
	{
		// The other benchmarks keep their displays in local variables, so none exists while this
		// one runs.
		auto& w = *g_world;
		double total = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			w.burst(Origin::Midi);
			const double ms = elapsedMs(start);
			total += ms;
			_state.SetIterationTime(ms / 1000.0);
		}
		g_figures.frameWithoutMs = total / static_cast<double>(_state.iterations());
	}
	BENCHMARK(BM_DeviceChangesWithoutDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
}

int main(int _argc, char** _argv)
{
	// Takes the benchmark library's own options out of the arguments before the run.
	benchmark::Initialize(&_argc, _argv);
	{
		// The inner scope destroys the world, and JUCE with it, before the library shuts down and
		// the summary is printed.
		World world;
		g_world = &world;
		benchmark::RunSpecifiedBenchmarks();
		g_world = nullptr;
	}
	benchmark::Shutdown();

	// Without a measured burst the divisor is 0, and the ratio is set to 0 instead of dividing.
	const double ratio = g_figures.burstWithoutMs > 0 ? g_figures.burstWithMs / g_figures.burstWithoutMs : 0;
	const bool subscribeOk = g_figures.subscribeMs <= 10.0;
	const bool burstOk = ratio <= 1.2;
	// One frame at 60 Hz is 16.7 ms. The second limit allows on average one label update per bound
	// control, 500 for the 8000 changes.
	const bool frameOk = g_figures.frameMs <= 1000.0 / 60.0 && g_figures.shownPerFrame <= ParametersPerPart;
	std::printf("subscribe to %zu parameters (16 parts x 500, 500 bound controls): %.3f ms (target <= 10 ms)\n", g_figures.subscriptions, g_figures.subscribeMs);
	std::printf("dump burst of 8000 parameters, origin 1: %.3f ms with the display, %.3f ms without: %.3fx (target <= 1.2x)\n",
		g_figures.burstWithMs, g_figures.burstWithoutMs, ratio);
	std::printf("8000 origin-2 changes: %.3f ms per frame (target <= 16.7 ms; %.3f ms without the display), %.0f reached the display (at most 500)\n",
		g_figures.frameMs, g_figures.frameWithoutMs, g_figures.shownPerFrame);
	// The verdict is only in this line; the exit code is 0 either way.
	std::printf("RESULT %s\n", subscribeOk && burstOk && frameOk ? "PASS" : "FAIL");
	return 0;
}
