// The test plug-in's skins bound through the editor state: windows that close and reopen, skin
// changes with and without a window, and user skins that fail to load.
#include "editor/editorWindow.h"
#include "editor/settings.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "plugin/controller.h"
#include "plugin/parameter.h"
#include "plugin/tools.h"

#include "skin-ui/tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;
	using Bound = pluginLib::ParameterBinding::BoundParameter;

	void writeFile(const std::string& _path, const std::string& _bytes)
	{
		std::filesystem::create_directories(std::filesystem::path(_path).parent_path());
		std::ofstream(_path, std::ios::binary) << _bytes;
	}

	class EditorBindingTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			processor.testEditors = true;
		}

		void TearDown() override
		{
			window.reset();
		}

		PluginEditorState& open()
		{
			window.reset(processor.createEditor());
			return *processor.getEditorState();
		}

		pluginLib::Parameter& param(const std::string& _name, const uint8_t _part = 0)
		{
			auto* p = processor.getController().getParameter(_name, _part);
			EXPECT_NE(nullptr, p) << _name;
			return *p;
		}

		// every record names a control of the state's current editor and the parameter it shows
		void expectAllBound(PluginEditorState& _state)
		{
			auto* editor = _state.getUiRoot();
			ASSERT_NE(nullptr, editor);
			const auto& bindings = _state.getParameterBinding().getBindings();
			EXPECT_EQ(testParameterNames().size(), bindings.size());
			for (const auto& b : bindings)
			{
				EXPECT_TRUE(editor->isParentOf(b.component));
				EXPECT_EQ(b.param, processor.getController().getParameter(b.paramIndex, 0));
				EXPECT_EQ(pluginLib::ParameterBinding::CurrentPart, b.part);
			}
		}

		juce::Slider* slider(PluginEditorState& _state, const std::string& _name)
		{
			return _state.getEditor()->findComponentT<juce::Slider>(_name);
		}

		// changes every parameter in part 0, so that every listener a binding left runs
		void touchAllParameters(const int _value)
		{
			for (const auto& name : testParameterNames())
				param(name).setValueNotifyingHost(_value, pluginLib::Parameter::Origin::Ui);
		}

		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		TestEditorProcessor processor;
		std::unique_ptr<juce::AudioProcessorEditor> window;
	};

	TEST_F(EditorBindingTest, ControlsFollowTheirParametersOnlyWhileAWindowIsOpen)
	{
		auto& state = open();
		expectAllBound(state);
		auto* cutoff = slider(state, "Cutoff");
		ASSERT_NE(nullptr, cutoff);
		param("Cutoff").setValueNotifyingHost(40, pluginLib::Parameter::Origin::Ui);
		EXPECT_DOUBLE_EQ(40.0, cutoff->getValue());
		// the editor base gives every bound control its lock and link overlay
		const auto* overlay = state.getEditor()->getParameterOverlays().getOverlay(cutoff);
		ASSERT_NE(nullptr, overlay);

		const auto before = state.getParameterBinding().getBindings();
		window.reset();
		EXPECT_TRUE(state.getParameterBinding().getBindings().empty());
		EXPECT_EQ(before.size(), state.getDisabledBindings().size());
		param("Cutoff").setValueNotifyingHost(90, pluginLib::Parameter::Origin::Ui);
		EXPECT_NE(90.0, cutoff->getValue());	// detached: a value source of its own

		// the reopened window binds the same controls to the same parameters and parts
		open();
		expectAllBound(state);
		EXPECT_TRUE(state.getDisabledBindings().empty());
		const auto& after = state.getParameterBinding().getBindings();
		ASSERT_EQ(before.size(), after.size());
		for (size_t i = 0; i < before.size(); ++i)
		{
			EXPECT_EQ(before[i].component, after[i].component);
			EXPECT_EQ(before[i].paramIndex, after[i].paramIndex);
			EXPECT_EQ(before[i].part, after[i].part);
		}
		EXPECT_DOUBLE_EQ(90.0, cutoff->getValue());
		touchAllParameters(1);
	}

	TEST_F(EditorBindingTest, SkinChangeWithoutAWindowDropsTheRecordsOfTheOldEditor)
	{
		auto& state = open();
		window.reset();
		ASSERT_FALSE(state.getDisabledBindings().empty());

		// an async menu choice after the host closed the window
		static_cast<TestEditorState&>(state).loadSkin(state.getIncludedSkins()[1]);
		EXPECT_TRUE(state.getDisabledBindings().empty());

		open();
		expectAllBound(state);
		EXPECT_EQ(300, state.getWidth());
		touchAllParameters(2);
		EXPECT_DOUBLE_EQ(2.0, slider(state, "Volume")->getValue());

		window.reset();
		open();
		expectAllBound(state);
	}

	TEST_F(EditorBindingTest, SkinChangeWithTheWindowOpenRebindsTheNewEditor)
	{
		auto& state = open();
		static_cast<TestEditorState&>(state).loadSkin(state.getIncludedSkins()[1]);
		expectAllBound(state);
		EXPECT_EQ(state.getUiRoot(), window->getChildComponent(0));
		touchAllParameters(3);
		EXPECT_DOUBLE_EQ(3.0, slider(state, "Attack")->getValue());
	}

	TEST_F(EditorBindingTest, BrokenUserSkinsFallBackToTheFirstIncludedSkin)
	{
		const std::string root = R"({"name":"Root","root":{"x":"0","y":"0","width":"100","height":"100"},"children":[)";
		// a bound combo box first, so that the failure comes after a binding was made
		const std::string combo = R"({"name":"Filter Mode","combobox":{"x":"0","y":"0","width":"20","height":"20"},"p":{"parameter":"Filter Mode"}},)";
		const auto image = [](const std::string& _texture)
		{
			return R"({"name":"Img","image":{"x":"0","y":"0","width":"10","height":"10","texture":")" + _texture + R"("}})";
		};

		struct Case
		{
			const char* name;
			std::string json;
			std::string expectedText;	// empty: any text
			bool overTheCap = false;
		};
		const std::vector<Case> cases = {
			{"MissingImage", root + combo + image("nowhere") + "]}", "Failed to find file named nowhere.png"},
			{"BadJson", "{\"name\":", ""},
			{"TextureOutsideTheFolder", root + combo + image("../x") + "]}", "Invalid file name ../x"},
			{"OverTheCap", "", "Failed to find file named skin.json", true},
			// beyond what a screen shows: the host's painting would die on it at every start
			{"HugeRoot", R"({"name":"Root","root":{"x":"0","y":"0","width":"100000","height":"100000"}})", "Size 100000x100000 at scale 1 for object named Root is too large, each side times the scale must not exceed 16384"},
			{"HugeScale", R"({"name":"Root","root":{"x":"0","y":"0","width":"100","height":"100","scale":"1e30"}})", "Scale 1e+30 for object named Root is too large, it must not exceed 8"},
			// a damaged JPEG under a PNG name: JUCE's JPEG reader would end the process
			{"JpegTexture", root + combo + image("jpeg") + "]}", "Failed to decode image named jpeg.png"},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			window.reset();
			ui.boxes.clear();

			const auto skinsFolder = pluginLib::Tools::getPublicDataFolder(g_vendor, g_product) + "skins/";
			const auto folder = skinsFolder + c.name + "/";
			if (c.overTheCap)
			{
				std::filesystem::create_directories(folder);
				std::ofstream f(folder + "skin.json", std::ios::binary);
				f.seekp(static_cast<std::streamoff>(Editor::MaxSkinFileSize));
				f.put('x');
			}
			else
			{
				writeFile(folder + "skin.json", c.json);
			}
			writeFile(skinsFolder + "x.png", "outside the skin folder");
			writeFile(folder + "jpeg.png", std::string("\xff\xd8\xff\x03\x18\x00\xff\xda\x4d\xa4\x67\x00\x00\x03\x11\x00\x4d\xa4\x4d\x0a\x16\x54\xff\xd9", 24));

			auto& config = processor.getConfig();
			config.setValue(settings::g_skinDisplayName, c.name);
			config.setValue(settings::g_skinFile, "skin.json");
			config.setValue(settings::g_skinFolder, juce::String(folder));

			// a fresh editor state reads the settings
			processor.resetEditorState();
			auto& state = open();
			ASSERT_NE(nullptr, state.getUiRoot());
			EXPECT_EQ(state.getIncludedSkins()[0], state.getCurrentSkin());
			EXPECT_EQ("builtin.json", config.getValue(settings::g_skinFile));
			EXPECT_EQ("", config.getValue(settings::g_skinFolder));

			ASSERT_EQ(1u, ui.boxes.size());
			EXPECT_EQ(std::string(g_product) + " - Skin load failed", ui.boxes[0].title);
			EXPECT_EQ(UiServices::Icon::Warning, ui.boxes[0].icon);
			if (!c.expectedText.empty())
				EXPECT_EQ(c.expectedText, ui.boxes[0].text);
			else
				EXPECT_FALSE(ui.boxes[0].text.empty());

			expectAllBound(state);
			// no parameter keeps a listener of the failed editor's controls
			touchAllParameters(1);
			touchAllParameters(2);
		}
	}
}
