#pragma once

#include "editor/editor.h"
#include "editor/pluginEditorState.h"
#include "editor/processor.h"

#include "plugin/tests/support/testProcessor.h"
#include "synth/tests/support/fakeDevice.h"

#include <functional>
#include <string>
#include <vector>

namespace jucePluginEditorLib::test
{
	constexpr char g_vendor[] = "Corvenix";
	constexpr char g_product[] = "QuorvelEditorTest";

	// The test plug-in's parameter descriptions: a dozen parameters of every control kind in two
	// regions, "filter" and "amp", which share "Env Amount"; "Tempo" lies in none. Pan counts from -64.
	constexpr char g_descriptionsFile[] = "editorTestDescriptions.json";
	// the same with 18 more regions "r03" to "r20" ("Region 3" ...), each holding "Tempo"
	constexpr char g_descriptions20RegionsFile[] = "editorTestDescriptions20.json";
	const std::string& testDescriptionsText();

	// The built-in fixture skins: "builtin.json" (400 x 300) and "second.json" (300 x 200), each with
	// one control per parameter, named like the parameter, a label "Title" and "knob.png" whose
	// frame i has the colour genericUI::test::frameColour(i)
	constexpr int KnobSide = 20;
	const std::vector<std::string>& testParameterNames();

	// An editor on the framework's base built from a fixture skin
	class TestEditor : public Editor
	{
	public:
		TestEditor(Processor& _processor, pluginLib::ParameterBinding& _binding, const std::string& _skinFolder, const std::string& _jsonFile);
	};

	// An editor state whose editor a test supplies (or fails to supply)
	class TestEditorState : public PluginEditorState
	{
	public:
		using EditorFactory = std::function<genericUI::Editor*(const Skin&)>;

		TestEditorState(Processor& _processor, EditorFactory _factory);

		genericUI::Editor* createEditor(const Skin& _skin) override;
		bool initAdvancedContextMenu(juce::PopupMenu& _menu, bool _enabled) override;

		using PluginEditorState::loadSkin;

		std::vector<Skin> requestedSkins;
		EditorFactory factory;
		bool offerAdvancedMenu = false;
		// without a factory: TestEditors from the fixture skins (or a skin folder's files)
		bool testEditors = false;
	};

	// The editor-side processor over synth's fake device with a test controller of the test
	// descriptions and the fixture skins as built-in resources
	class TestEditorProcessor : public Processor
	{
	public:
		explicit TestEditorProcessor(TestEditorState::EditorFactory _factory = {}, std::string _descriptionsFile = g_descriptionsFile);
		~TestEditorProcessor() override;

		synthLib::Device* createDevice() override;
		pluginLib::Controller* createController() override;
		PluginEditorState* createEditorState() override;

		std::string getModuleFolder() const override { return moduleFolder.empty() ? Processor::getModuleFolder() : moduleFolder; }

		TestEditorState* getTestEditorState() const { return static_cast<TestEditorState*>(getEditorState()); }
		// the next createEditor makes a new one, which reads the skin from the settings
		void resetEditorState() { destroyEditorState(); }

		uint32_t createdEditorStates = 0;
		uint32_t createdDevices = 0;
		synthLib::test::FakeDevice* lastDevice = nullptr;
		const std::string descriptionsFile;
		TestEditorState::EditorFactory editorFactory;
		std::string moduleFolder;	// empty: the module's own
		bool testEditors = false;	// handed to the editor states it creates

	private:
		static BusesProperties stereoBuses();
	};

	// A HOME and XDG_CONFIG_HOME of its own for the lifetime of the object
	class TempHome
	{
	public:
		TempHome();
		~TempHome();
		const std::string& path() const { return m_path; }
		std::string settingsFile() const;

	private:
		std::string m_path;
		std::string m_oldHome;
		std::string m_oldConfig;
		bool m_hadConfig = false;
	};
}
