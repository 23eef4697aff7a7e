#pragma once

#include "patch-manager-ui/patchManagerUi.h"
#include "patch-manager-ui/treeItem.h"

#include "editor/editor.h"
#include "plugin/parameterBinding.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "patchdb/tests/support/testDB.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace jucePluginEditorLib::patchManager::test
{
	namespace dbtest = pluginLib::patchDB::test;
	using pluginLib::patchDB::PatchPtr;

	// Runs the message queue's pending messages (async calls, timers) for about _ms milliseconds
	void pumpMessages(int _ms);

	// The fixture skin: a root of _w x _h holding "ContainerPatchManager", with or without the pm_* templates
	std::string fixtureSkin(int _w, int _h, bool _withTemplates);

	// Boxes recorded, boxes and choosers answered from a script
	using ScriptedUiServices = jucePluginEditorLib::test::RecordingUiServices;

	// The editor base over a skin folder of the test's own, which is also the processor's module folder
	class TestEditor : public jucePluginEditorLib::Editor
	{
	public:
		TestEditor(jucePluginEditorLib::test::TestEditorProcessor& _p, pluginLib::ParameterBinding& _binding, const std::string& _folder)
			: Editor((_p.moduleFolder = _folder, _p), _binding, _folder) {}
	};

	// A tree node with a search of its own, standing in for the data-source and tag nodes
	class TestNode : public TreeItem
	{
	public:
		TestNode(PatchManagerUi& _pm, const std::string& _title, NodeKind _kind, pluginLib::patchDB::DataSourceNodePtr _ds = {})
			: TreeItem(_pm, _title), m_kind(_kind), m_ds(std::move(_ds)) {}
		NodeKind getNodeKind() const override { return m_kind; }
		pluginLib::patchDB::DataSourceNodePtr getDataSource() const override { return m_ds; }
		bool beginEdit() override { ++editRequests; return editable; }

		int editRequests = 0;
		bool editable = false;

	private:
		NodeKind m_kind;
		pluginLib::patchDB::DataSourceNodePtr m_ds;
	};

	// The product side in the toy patch format of the database tests, with a recording activatePatch
	class TestPatchManager : public PatchManagerUi
	{
	public:
		TestPatchManager(jucePluginEditorLib::Editor& _editor, juce::Component& _root, const juce::File& _dir);
		~TestPatchManager() override;

		uint8_t getCurrentPart() const override { return currentPart; }
		bool activatePatch(const PatchPtr& _patch, uint32_t _part) override;
		bool activatePatchInCurrentPart(const PatchPtr& _patch) override { return activatePatch(_patch, currentPart); }

		bool requestPatchForPart(std::vector<uint8_t>& _data, uint32_t _part) override;
		bool loadRomData(pluginLib::patchDB::DataList& _results, uint32_t _bank, uint32_t _program) override;
		PatchPtr initializePatch(std::vector<uint8_t>&& _sysex) override;
		std::vector<uint8_t> applyModifications(const PatchPtr& _patch) override;

		void start() { startLoaderThread(); }
		// Waits (bounded) until the loader is idle, then runs UI ticks until nothing more is posted
		bool settle();

		using PatchManagerUi::getPartCount;
		using DB::runOnUiThread;

		uint8_t currentPart = 0;
		bool acceptActivation = true;
		std::vector<std::pair<uint32_t, std::string>> activations;
		std::map<uint32_t, pluginLib::patchDB::DataList> romBanks;
		std::map<uint32_t, std::vector<uint8_t>> partPatches;
		int partRequests = 0;
	};

	// A window-less patch manager in the fixture skin over fixture data: two rom banks (8 and 3
	// patches), a user bank of 4, a folder of two files with 2 patches each; tags from the toy format
	class PmFixture : public ::testing::Test
	{
	protected:
		void SetUp() override;
		void TearDown() override;

		void createPatchManager(bool _withTemplates = true, int _w = 2000, int _h = 1000);
		void addFixtureData();
		// A data-source node in the data-source tree with its search, as the data-source tree will have
		TreeItem* addSourceNode(const pluginLib::patchDB::DataSource& _ds);
		TestNode* addTagNode(pluginLib::patchDB::TagType _type, const std::string& _tag);
		void settle() { ASSERT_TRUE(pm->settle()); }
		// A patch of any data source by name
		PatchPtr findPatch(const std::string& _name) const;

		juce::ScopedJuceInitialiser_GUI m_gui;
		jucePluginEditorLib::test::TempHome home;
		ScriptedUiServices ui;
		std::unique_ptr<dbtest::TempFolder> folder;
		std::unique_ptr<jucePluginEditorLib::test::TestEditorProcessor> processor;
		std::unique_ptr<pluginLib::ParameterBinding> binding;
		std::unique_ptr<TestEditor> editor;
		juce::Component* container = nullptr;
		std::unique_ptr<TestPatchManager> pm;

		pluginLib::patchDB::DataSourceNodePtr rom0, rom1, user, folderNode;
	};
}
