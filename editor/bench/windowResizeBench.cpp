// One host resize of the editor window with its immediate settings write, against the 2 ms target.
#include "editor/editorWindow.h"
#include "editor/settings.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "skin-ui/editor.h"
#include "skin-ui/tests/support/fakeEditorInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;

	juce::ScopedJuceInitialiser_GUI gui;
	// Declared before the processor and the state, so it outlives both.
	TempHome home;
	RecordingUiServices ui;
	genericUI::test::FakeEditorInterface skins;
	skins.addFile("builtin.json", R"({"name":"Root","root":{"width":"1000","height":"800"}})");
	TestEditorProcessor processor;
	// The editor is handed over as a raw pointer, so ownership passes to the caller of this
	// function.
	TestEditorState state(processor, [&](const PluginEditorState::Skin& _skin)
	{
		auto editor = std::make_unique<genericUI::Editor>(skins);
		editor->create(_skin.jsonFilename);
		return editor.release();
	});
	state.loadDefaultSkin();
	auto window = std::make_unique<EditorWindow>(processor, state, processor.getConfig());

	constexpr int Runs = 200;
	std::vector<double> ms;
	ms.reserve(Runs);
	for (int i = 0; i < Runs; ++i)
	{
		// Widths run from 1000 to 1490 in steps of 10 and start over, so each call differs in size
		// from the one before. The height keeps the skin's 5:4 shape: 1010 gives 808.
		const int w = 1000 + (i % 50) * 10;
		const auto start = std::chrono::steady_clock::now();
		window->setSize(w, w * 4 / 5);
		ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
	}
	std::sort(ms.begin(), ms.end());
	// With 200 sorted runs these are the entries at index 100 and 190.
	const double median = ms[ms.size() / 2];
	const double p95 = ms[ms.size() * 95 / 100];
	// The window goes first, so the runs below time the settings alone.
	window.reset();

	// the same settings change written by the settings file itself, which flushes it to the device
	auto& config = processor.getConfig();
	const auto medianOf = [&](const auto& _save)
	{
		std::vector<double> t;
		for (int i = 0; i < Runs; ++i)
		{
			const auto start = std::chrono::steady_clock::now();
			// Values go from 100.0 to 199.5 in steps of 0.5, so each save has a changed value to
			// write, also when the second series starts again at 100.0.
			config.setValue(settings::g_scale, 100.0 + i * 0.5);
			_save();
			t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
		}
		std::sort(t.begin(), t.end());
		return t[t.size() / 2];
	};
	const double juceSave = medianOf([&] { config.saveIfNeeded(); });
	const double ownSave = medianOf([&] { settings::saveNow(config); });

	std::printf("settings write alone: PropertiesFile::saveIfNeeded %.3f ms, saveNow %.3f ms (ratio %.1f)\n", juceSave, ownSave, ownSave > 0.0 ? juceSave / ownSave : 0.0);
	std::printf("resize with settings write: median %.3f ms, p95 %.3f ms (target <= 2 ms)\n", median, p95);
	// Only the median decides; the 95th percentile is printed for information.
	std::printf("RESULT %s\n", median <= 2.0 ? "PASS" : "FAIL");
	return 0;
}
