/*
 * Measures how long a large skin takes to decode, to load and to repaint, using a skin generated
 * in memory. The images and the JSON are built once and held in a static object, from which each
 * FileInterface serves an Editor. The benchmarks time their loops with their own clock and leave
 * the averages in a shared map. After the runs, main reads that map by name and prints a summary,
 * so the names used on both sides must agree.
 */
#include "skin-ui/editor.h"
#include "skin-ui/imageDecoder.h"
#include "skin-ui/tests/support/fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

// A generated skin of the built-in skin's weight: 140 noisy PNGs (three full panels, strips of 128
// knob frames) and 500 controls on a 1400 x 900 root.
namespace
{
	using namespace genericUI;
	using namespace genericUI::test;

	constexpr int g_width = 1400;
	constexpr int g_height = 900;
	constexpr int g_panels = 3;
	// The 60 buttons name strip0 to strip59 directly, so there must be at least 60 strips; the
	// knobs wrap round with a modulo.
	constexpr int g_strips = 137;
	// The tile size and the root size are also written as text in the JSON below, so a change here
	// has to be made there too.
	constexpr int g_tile = 32;
	constexpr int g_frames = 128;

	// Noise keeps the PNG compression from shrinking the smooth areas to almost nothing. Only
	// pixels on every _everyNth diagonal change, and alpha is kept.
	void addNoise(juce::Image& _image, juce::Random& _random, const int _amplitude, const int _everyNth)
	{
		const juce::Image::BitmapData bitmap(_image, juce::Image::BitmapData::readWrite);
		for (int y = 0; y < bitmap.height; ++y)
		{
			for (int x = 0; x < bitmap.width; ++x)
			{
				if ((x + y) % _everyNth)
					continue;
				auto c = bitmap.getPixelColour(x, y);
				// With an amplitude of 3, nextInt(7) gives 0 to 6 and the shift is -3 to 3. The
				// limit comes before the cast, because a value outside 0 to 255 would wrap.
				const auto n = [&](const juce::uint8 _v) { return static_cast<juce::uint8>(juce::jlimit(0, 255, _v + _random.nextInt(2 * _amplitude + 1) - _amplitude)); };
				bitmap.setPixelColour(x, y, juce::Colour(n(c.getRed()), n(c.getGreen()), n(c.getBlue()), c.getAlpha()));
			}
		}
	}

	juce::Image makePanel(juce::Random& _random, const int _index)
	{
		juce::Image image(juce::Image::ARGB, g_width, g_height, true);
		{
			// The inner scope ends the Graphics object, and with it the drawing, before addNoise
			// works on the pixels.
			juce::Graphics g(image);
			g.setGradientFill(juce::ColourGradient(juce::Colour(0xff203040).withRotatedHue(0.1f * _index), 0, 0, juce::Colour(0xff607080), g_width, g_height, false));
			g.fillAll();
		}
		addNoise(image, _random, 3, 3);
		return image;
	}

	juce::Image makeStrip(juce::Random& _random, const int _index)
	{
		juce::Image image(juce::Image::ARGB, g_tile, g_tile * g_frames, true);
		{
			juce::Graphics g(image);
			for (int f = 0; f < g_frames; ++f)
			{
				// Frame f fills the rows from f * 32. Reduced by 1 the disc has a radius of 15, so
				// the pointer of length 14 ends inside it.
				const auto area = juce::Rectangle<float>(0, static_cast<float>(f * g_tile), g_tile, g_tile).reduced(1);
				g.setColour(juce::Colour(0xff404040).withRotatedHue(0.01f * _index));
				g.fillEllipse(area);
				g.setColour(juce::Colours::white);
				// The angle runs from -2.4 in frame 0 to 2.4 in frame 127, with 0 pointing up; the
				// cosine is subtracted because y grows downwards.
				const float a = -2.4f + 4.8f * static_cast<float>(f) / (g_frames - 1);
				g.drawLine(area.getCentreX(), area.getCentreY(), area.getCentreX() + std::sin(a) * 14, area.getCentreY() - std::cos(a) * 14, 2.0f);
			}
		}
		addNoise(image, _random, 6, 7);
		return image;
	}

	// The constructor does all the work: it draws and encodes the images, adds the font, then
	// writes the JSON that refers to them by name without the file ending.
	struct GeneratedSkin
	{
		std::map<std::string, std::string> files;
		size_t pngBytes = 0;
		std::string json;

		GeneratedSkin()
		{
			// The fixed seed gives the same noise on each run, so timings from different runs
			// decode the same pictures.
			juce::Random random(20261226);
			const auto addPng = [&](const std::string& _name, const juce::Image& _image) {
				const auto block = toPng(_image);
				files[_name + ".png"] = std::string(static_cast<const char*>(block.getData()), block.getSize());
				pngBytes += block.getSize();
			};
			for (int p = 0; p < g_panels; ++p)
				addPng("panel" + std::to_string(p), makePanel(random, p));
			for (int s = 0; s < g_strips; ++s)
				addPng("strip" + std::to_string(s), makeStrip(random, s));
			files["font.ttf"] = testFontBytes();

			std::string children;
			const auto add = [&](const std::string& _object) {
				if (!children.empty())
					children += ",\n";
				children += _object;
			};
			// Places item _i in a grid, filled row by row. Item 137 with 25 columns and a step of
			// 54 is in column 12, row 5, which gives x 668 and y 290. The text ends after the
			// closing quote of y, so the caller goes on with a comma.
			const auto at = [](const int _i, const int _columns, const int _step) {
				return str(R"("x":")", std::to_string(20 + (_i % _columns) * _step), R"(","y":")", std::to_string(20 + (_i / _columns) * _step), "\"");
			};

			add(R"({"name":"Panel","image":{"x":"0","y":"0","width":"1400","height":"900","texture":"panel0"}})");
			for (int p = 1; p < g_panels; ++p)
				add(str(R"({"name":"Page)", std::to_string(p), R"(","image":{"x":"0","y":"0","width":"1400","height":"900","texture":"panel)", std::to_string(p), R"("}})"));
			for (int i = 0; i < 400; ++i)
				add(str(R"({"name":"Knob)", std::to_string(i), R"(","rotary":{},"s":{)", at(i, 25, 54), R"(,"width":"32","height":"32","texture":"strip)", std::to_string(i % g_strips), R"(","tileSizeX":"32","tileSizeY":"32"}})"));
			for (int i = 0; i < 60; ++i)
				add(str(R"({"name":"Button)", std::to_string(i), R"(","button":{},"s":{)", at(i + 425, 25, 54), R"(,"width":"32","height":"32","texture":"strip)", std::to_string(i), R"(","tileSizeX":"32","tileSizeY":"32","normalImage":"0","normalImageOn":"5","isToggle":"1"}})"));
			for (int i = 0; i < 40; ++i)
				add(str(R"({"name":"Label)", std::to_string(i), R"(","label":{)", at(i, 10, 130).replace(1, 1, "x"), R"(,"y":"860","width":"120","height":"24","text":"VALUE )", std::to_string(i), R"(","fontFile":"font","textHeight":"18","color":"60FF80"}})"));

			json = str(R"({"name":"Bench","root":{"x":"0","y":"0","width":"1400","height":"900"},"tabgroup":{"name":"Pages","buttons":["Button0","Button1"],"pages":["Page1","Page2"]},"children":[)", children, "]}");
			files["bench.json"] = json;
		}
	};

	// Built on the first call and shared from then on; main makes that call so that no benchmark
	// pays for it.
	const GeneratedSkin& generated()
	{
		static const GeneratedSkin skin;
		return skin;
	}

	class FileInterface : public FakeEditorInterface
	{
	public:
		FileInterface()
		{
			for (const auto& [name, bytes] : generated().files)
				addFile(name, bytes);
		}
	};

	// Average milliseconds by benchmark name, filled by record and read by main.
	std::map<std::string, double> g_ms;

	// The library may call a benchmark several times while it looks for an iteration count; each
	// call overwrites the entry, so the last one counts.
	void record(const std::string& _name, benchmark::State& _state, const double _totalMs)
	{
		const double ms = _totalMs / static_cast<double>(_state.iterations());
		g_ms[_name] = ms;
		_state.counters["ms"] = ms;
	}

	void BM_DecodePngs(benchmark::State& _state)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		double total = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			for (const auto& [name, bytes] : generated().files)
			{
				// Skips the font and the JSON, which are in the same map.
				if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
					benchmark::DoNotOptimize(decodeImage(bytes.data(), bytes.size()));
			}
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		}
		record("decode", _state, total);
		_state.counters["png_mb"] = static_cast<double>(generated().pngBytes) / 1e6;
	}

	void BM_Create(benchmark::State& _state)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		FileInterface iface;
		double total = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			auto editor = std::make_unique<Editor>(iface);
			editor->create("bench.json");
			// The clock stops before the editor is destroyed, and the library's timer is paused
			// for that too, so both figures cover construction and loading only.
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
			_state.PauseTiming();
			editor.reset();
			_state.ResumeTiming();
		}
		record("create", _state, total);
	}

	// The member order matters: JUCE is initialised before the editor exists and shut down after
	// it is gone, and the interface outlives the editor that refers to it.
	struct LoadedEditor
	{
		juce::ScopedJuceInitialiser_GUI gui;
		FileInterface iface;
		Editor editor{iface};
		LoadedEditor() { editor.create("bench.json"); }
	};

	void BM_KnobRepaint(benchmark::State& _state)
	{
		LoadedEditor loaded;
		const float scale = static_cast<float>(_state.range(0)) / 100.0f;
		auto* knob = loaded.editor.findComponentT<juce::Slider>("Knob137");
		// The bounds are relative to the knob's parent but used as editor coordinates, so the
		// parent has to start at the editor's origin. At 150 percent, a knob at 668, 290 of size
		// 32 gives an area at 1002, 435 of size 48.
		const auto area = knob->getBoundsInParent().toFloat() * scale;
		const auto pixels = area.getSmallestIntegerContainer();
		juce::Image image(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true, juce::SoftwareImageType());

		double total = 0;
		int step = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			// Each pass sets another value, from 0 to 1 of the range in 127 steps, so the knob
			// does not show the same frame twice running.
			knob->setValue(knob->getMinimum() + (knob->getMaximum() - knob->getMinimum()) * ((++step % 128) / 127.0), juce::dontSendNotification);
			juce::Graphics g(image);
			// Scales first, then shifts by whole pixels, so the knob's corner lands at the corner
			// of the small image.
			g.addTransform(juce::AffineTransform::scale(scale).translated(static_cast<float>(-pixels.getX()), static_cast<float>(-pixels.getY())));
			// The whole editor paints, so what lies behind the knob is part of the cost, while the
			// small image clips the rest.
			loaded.editor.paintEntireComponent(g, false);
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		}
		record("knob" + std::to_string(_state.range(0)), _state, total);
	}

	void BM_FullRepaint(benchmark::State& _state)
	{
		LoadedEditor loaded;
		const float scale = static_cast<float>(_state.range(0)) / 100.0f;
		// At 150 percent the image is 2100 x 1350.
		juce::Image image(juce::Image::ARGB, juce::roundToInt(g_width * scale), juce::roundToInt(g_height * scale), true, juce::SoftwareImageType());

		double total = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			juce::Graphics g(image);
			g.addTransform(juce::AffineTransform::scale(scale));
			loaded.editor.paintEntireComponent(g, false);
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		}
		record("full" + std::to_string(_state.range(0)), _state, total);
	}
}

BENCHMARK(BM_DecodePngs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Create)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The arguments are percentages and become part of the recorded names, such as "knob150", which
// main looks up.
BENCHMARK(BM_KnobRepaint)->Arg(100)->Arg(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

int main(int _argc, char** _argv)
{
	// The skin is generated once, before any timing
	generated();

	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	// Gives 0.0 for a benchmark that did not run, for example because a command line filter left
	// it out.
	const auto ms = [](const char* _name) { return g_ms.count(_name) ? g_ms[_name] : 0.0; };
	// The 500 is fixed text for 400 knobs, 60 buttons and 40 labels, so it has to follow the loops
	// that add them.
	std::printf("skin png_mb %.1f images %d controls 500\n", static_cast<double>(generated().pngBytes) / 1e6, g_panels + g_strips);
	// The targets are only printed; missing one does not change the exit code.
	std::printf("skin create_ms %.1f decode_ms %.1f create_vs_decode %.2f (target <= 1.5)\n", ms("create"), ms("decode"), ms("decode") > 0 ? ms("create") / ms("decode") : 0.0);
	std::printf("skin knob_repaint_ms 100%% %.3f 150%% %.3f (target <= 0.5)\n", ms("knob100"), ms("knob150"));
	std::printf("skin full_repaint_ms 100%% %.1f (target <= 33) 150%% %.1f\n", ms("full100"), ms("full150"));
	return 0;
}
