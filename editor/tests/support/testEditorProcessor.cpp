#include "editor/tests/support/testEditorProcessor.h"

#include "editor/settings.h"

#include "plugin/tests/support/builtinDescriptions.h"
#include "synth/tests/support/fakeDevice.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace jucePluginEditorLib::test
{
	namespace
	{
		const char* const g_fileNames[] = {pluginLib::test::g_descriptionsFile};
		const char* const g_resourceNames[] = {"parameterDescriptions_TI_json"};

		pluginLib::Processor::Properties properties()
		{
			pluginLib::Processor::Properties p;
			p.name = g_product;
			p.vendor = g_vendor;
			p.binaryData.count = 1;
			p.binaryData.originalFileNames = g_fileNames;
			p.binaryData.namedResourceList = g_resourceNames;
			p.binaryData.getNamedResourceFunc = [](const char* _name, int& _size) -> const char*
			{
				if (std::string(_name) != g_resourceNames[0])
					return nullptr;
				const auto& text = pluginLib::test::builtinDescriptionsText();
				_size = static_cast<int>(text.size());
				return text.data();
			};
			return p;
		}
	}

	TestEditorState::TestEditorState(Processor& _processor, EditorFactory _factory)
		: PluginEditorState(_processor, _processor.getController(), {Skin{"Built-in", "builtin.json", ""}, Skin{"Second", "second.json", ""}})
		, factory(std::move(_factory))
	{
	}

	genericUI::Editor* TestEditorState::createEditor(const Skin& _skin)
	{
		requestedSkins.push_back(_skin);
		if (!factory)
			throw std::runtime_error("no editor for " + _skin.jsonFilename);
		return factory(_skin);
	}

	juce::AudioProcessor::BusesProperties TestEditorProcessor::stereoBuses()
	{
		return BusesProperties()
			.withInput("Input", juce::AudioChannelSet::stereo(), true)
			.withOutput("Output", juce::AudioChannelSet::stereo(), true);
	}

	TestEditorProcessor::TestEditorProcessor(TestEditorState::EditorFactory _factory)
		: Processor(stereoBuses(), settings::createOptions(g_vendor, g_product), properties())
		, editorFactory(std::move(_factory))
	{
	}

	TestEditorProcessor::~TestEditorProcessor()
	{
		destroyEditorState();
	}

	synthLib::Device* TestEditorProcessor::createDevice()
	{
		return new synthLib::test::FakeDevice();
	}

	pluginLib::Controller* TestEditorProcessor::createController()
	{
		return new pluginLib::test::TestController(*this, pluginLib::test::g_descriptionsFile, 16);
	}

	PluginEditorState* TestEditorProcessor::createEditorState()
	{
		++createdEditorStates;
		auto* state = new TestEditorState(*this, editorFactory);
		state->loadDefaultSkin();
		return state;
	}

	TempHome::TempHome()
	{
		std::random_device rd;
		m_path = (std::filesystem::temp_directory_path() / ("qvEditorHome" + std::to_string(rd()))).string();
		std::filesystem::create_directories(m_path);
		if (const char* h = std::getenv("HOME"))
			m_oldHome = h;
		if (const char* c = std::getenv("XDG_CONFIG_HOME"))
		{
			m_hadConfig = true;
			m_oldConfig = c;
		}
		setenv("HOME", m_path.c_str(), 1);
		unsetenv("XDG_CONFIG_HOME");
	}

	TempHome::~TempHome()
	{
		setenv("HOME", m_oldHome.c_str(), 1);
		if (m_hadConfig)
			setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
		std::error_code ec;
		std::filesystem::remove_all(m_path, ec);
	}

	std::string TempHome::settingsFile() const
	{
		return m_path + "/.config/" + g_vendor + "_" + g_product + "/" + g_vendor + "_" + g_product + ".settings";
	}
}
