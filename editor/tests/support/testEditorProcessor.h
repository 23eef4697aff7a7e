#pragma once

#include "editor/pluginEditorState.h"
#include "editor/processor.h"

#include "plugin/tests/support/testProcessor.h"

#include <functional>
#include <string>
#include <vector>

namespace jucePluginEditorLib::test
{
	constexpr char g_vendor[] = "Corvenix";
	constexpr char g_product[] = "QuorvelEditorTest";

	// An editor state whose editor a test supplies (or fails to supply)
	class TestEditorState : public PluginEditorState
	{
	public:
		using EditorFactory = std::function<genericUI::Editor*(const Skin&)>;

		TestEditorState(Processor& _processor, EditorFactory _factory);

		genericUI::Editor* createEditor(const Skin& _skin) override;

		using PluginEditorState::loadSkin;

		std::vector<Skin> requestedSkins;
		EditorFactory factory;
	};

	// The editor-side processor over synth's fake device with the plug-in tests' controller
	class TestEditorProcessor : public Processor
	{
	public:
		explicit TestEditorProcessor(TestEditorState::EditorFactory _factory = {});
		~TestEditorProcessor() override;

		synthLib::Device* createDevice() override;
		pluginLib::Controller* createController() override;
		PluginEditorState* createEditorState() override;

		TestEditorState* getTestEditorState() const { return static_cast<TestEditorState*>(getEditorState()); }

		uint32_t createdEditorStates = 0;
		TestEditorState::EditorFactory editorFactory;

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
