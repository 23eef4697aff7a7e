// The product patch manager's hooks: a single dump made into a patch, a firmware update of
// 8,000,000 bytes parsed into its stored singles, and hostile 8 MB preset files (program-file
// markers without a chunk behind them) through the same import.
#include "product-editor/patchCodec.h"

#include "product/tests/support/productTestSupport.h"

#include "device/synthetic/syntheticFirmware.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
	namespace syn = virusLib::synthetic;

	// Input data shared by the benchmarks, built once and outside every timed section. The codec
	// is constructed with the processor's controller, so the processor is declared before it and
	// destroyed after it; the JUCE initialiser encloses both.
	struct Fixture
	{
		Fixture() : processor(virus::test::makeRecordingProcessor()), codec(processor->controller())
		{
			const auto file = syn::buildPresetFile(0x40000, virusLib::DeviceModel::TI, "Bench");
			syn::Preset p{};
			// Presets are 512 bytes each, so this takes the sixth one of the file.
			std::copy_n(file.begin() + 5 * 512, 512, p.begin());
			dump = syn::singleDumpTI(3, 5, p);

			// 15 sections of 512 packets of 512 bytes, stored singles from 65536 on
			std::vector<uint8_t> image(0x3C0000, 0);
			// The bound admits only whole records of 256 bytes: (3,932,160 - 65,536) / 256 gives
			// 15,104 of them. The count is kept in records, and main compares the imported singles
			// with it.
			for (uint32_t i = 0; 65536 + 256 * (i + 1) <= image.size(); ++i)
			{
				auto single = syn::makeSingle(syn::presetName("Upd", i), 12, i);
				single[3] = static_cast<uint8_t>(i % 128);
				std::copy(single.begin(), single.begin() + 256, image.begin() + 65536 + 256 * i);
				++records;
			}
			update = syn::buildMidiRomFile(image, 0, 8000000);
			// Only ever lengthens: a shorter file is padded with zeros to 8,000,000 bytes, a
			// longer one keeps its size.
			update.resize(std::max<size_t>(update.size(), 8000000), 0);
		}

		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<virus::test::TestProcessor> processor;
		genericVirusUI::PatchCodec codec;
		std::vector<uint8_t> dump;
		std::vector<uint8_t> update;
		size_t records = 0;
	};

	std::unique_ptr<Fixture> g_fixture;
	double g_initUs = 0;
	double g_updateMs = 0;
	size_t g_updateSingles = 0;

	// The largest file the patch database reads, of one repeated unit behind a byte that keeps the
	// raw single bank reader from taking it
	std::vector<uint8_t> hostileFile(const std::string& _unit)
	{
		constexpr size_t size = 8 * 1024 * 1024;
		std::vector<uint8_t> data{0x00};
		data.reserve(size);
		// Adds whole units only, so the file ends just below the limit: 8,388,605 bytes for a unit
		// of 4 and 8,388,601 for a unit of 8.
		while (data.size() + _unit.size() <= size)
			data.insert(data.end(), _unit.begin(), _unit.end());
		return data;
	}

	struct Hostile
	{
		const char* name;
		std::string unit;
		double ms = 0;
	};
	// BM_ParseHostileFile picks its entry by index, so the order matters to the Arg values it is
	// registered with.
	std::vector<Hostile> g_hostile{{"\"CcnK\" markers only", "CcnK"}, {"\"CcnK\" \"FBCh\" pairs", "CcnKFBCh"}};

	Fixture& fixture()
	{
		if (!g_fixture)
			g_fixture = std::make_unique<Fixture>();
		return *g_fixture;
	}

	void BM_InitializePatch(benchmark::State& _state)
	{
		auto& f = fixture();
		double total = 0;
		for (auto _ : _state)
		{
			const auto start = std::chrono::steady_clock::now();
			auto patch = f.codec.initializePatch(f.dump);
			// The clock is read while the patch still exists, so destroying it is not part of the
			// time.
			total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
			// Makes the result count as used, so the compiler cannot drop the work that produced
			// it.
			benchmark::DoNotOptimize(patch);
		}
		g_initUs = total / static_cast<double>(_state.iterations());
		_state.counters["us"] = g_initUs;
	}

	void BM_ParseFirmwareUpdate(benchmark::State& _state)
	{
		auto& f = fixture();
		double total = 0;
		for (auto _ : _state)
		{
			// A fresh list for each pass, so that its size is the number of singles from one
			// import and not a running sum.
			pluginLib::patchDB::DataList out;
			const auto start = std::chrono::steady_clock::now();
			genericVirusUI::PatchCodec::parseFileData(out, f.update);
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
			g_updateSingles = out.size();
		}
		g_updateMs = total / static_cast<double>(_state.iterations());
		_state.counters["ms"] = g_updateMs;
	}

	void BM_ParseHostileFile(benchmark::State& _state)
	{
		auto& h = g_hostile[static_cast<size_t>(_state.range(0))];
		// Built once per run, before the loop, so filling 8 MB does not count towards the parse
		// time.
		const auto data = hostileFile(h.unit);
		double total = 0;
		for (auto _ : _state)
		{
			pluginLib::patchDB::DataList out;
			const auto start = std::chrono::steady_clock::now();
			genericVirusUI::PatchCodec::parseFileData(out, data);
			total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
			benchmark::DoNotOptimize(out);
		}
		h.ms = total / static_cast<double>(_state.iterations());
		_state.counters["ms"] = h.ms;
	}

	BENCHMARK(BM_InitializePatch)->Iterations(5000);
	// One Arg per entry of g_hostile. An entry added there needs its own Arg here, or its time
	// stays 0 and main prints that.
	BENCHMARK(BM_ParseHostileFile)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ParseFirmwareUpdate)->Iterations(5)->Unit(benchmark::kMillisecond);
}

int main(int _argc, char** _argv)
{
	benchmark::Initialize(&_argc, _argv);
	benchmark::RunSpecifiedBenchmarks();
	// Also builds the fixture when a command-line filter has skipped the benchmarks that use it,
	// since the table needs its sizes. The reference ends with the reset below.
	const auto& f = fixture();
	std::printf("\nProduct patch manager hooks:\n");
	std::printf("%-48s %8.3f us  target <= 50 us  %s\n", "initializePatch of a 524-byte single", g_initUs, g_initUs <= 50.0 ? "PASS" : "FAIL");
	std::printf("%-48s %8.3f ms  target <= 200 ms  %s\n", "firmware update parsed", g_updateMs, g_updateMs <= 200.0 ? "PASS" : "FAIL");
	// Passes only if the import finds exactly as many singles as the fixture stored, so that a
	// fast parse which loses records does not look like a success.
	std::printf("%-48s %8zu bytes, %zu singles of %zu records  %s\n", "firmware update", f.update.size(), g_updateSingles, f.records, g_updateSingles == f.records && f.update.size() >= 8000000 ? "PASS" : "FAIL");
	for (const auto& h : g_hostile)
	{
		const std::string name = std::string("hostile 8 MB file, ") + h.name;
		std::printf("%-48s %8.3f ms  target < 100 ms  %s\n", name.c_str(), h.ms, h.ms < 100.0 ? "PASS" : "FAIL");
	}
	g_fixture.reset();
	benchmark::Shutdown();
	return 0;
}
