/*
 * Builds a complete plugin processor for editor tests without files from a real product. One
 * parameter table feeds the descriptions, both skins and the list of names, so these agree with
 * each other. The generated texts and the knob image sit in a map made on first use, and the
 * processor's properties serve them as if they were embedded binary data. The processor creates
 * the fake device, the test controller and the editor state, and counts devices and states. A
 * temporary home directory keeps settings away from the user's own.
 */
#include "editor/tests/support/testEditorProcessor.h"

#include "editor/settings.h"

#include "skin-ui/tests/support/fixtures.h"
#include "synth/tests/support/fakeDevice.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

namespace jucePluginEditorLib::test
{
	namespace
	{
		struct TestParameter
		{
			const char* name;
			const char* kind;	// the skin object's type
			// Pasted straight after the index value, so a text that isn't empty must begin with a
			// comma.
			const char* extra;	// description keys beyond the defaults
		};

		// A row's position is also its parameter index and its place in the skin grid, so
		// inserting a row shifts the ones after it. The names used in the regions of
		// buildDescriptions must exist here.
		const TestParameter g_parameters[] = {
			{"Cutoff", "rotary", ""},
			{"Resonance", "rotary", ""},
			{"Env Amount", "rotary", ""},
			{"Filter Mode", "combobox", R"(, "max": 2, "toText": "modes", "isDiscrete": true)"},
			{"Attack", "rotary", ""},
			{"Decay", "rotary", ""},
			{"Sustain", "rotary", ""},
			{"Release", "rotary", ""},
			{"Volume", "rotary", ""},
			{"Pan", "rotary", R"(, "min": -64, "max": 63, "toText": "pan", "isBipolar": true)"},
			{"Sync", "button", R"(, "max": 1, "toText": "onoff", "isBool": true)"},
			{"Tempo", "rotary", ""},
		};

		// Used for "pan" with -64 and 128, it yields "-64" to "63", one text for each value in
		// that parameter's range.
		std::string numberList(const int _first, const int _count)
		{
			std::string s = "[";
			for (int i = 0; i < _count; ++i)
				s += (i ? ",\"" : "\"") + std::to_string(_first + i) + "\"";
			return s + "]";
		}

		std::string buildDescriptions(const int _regionCount = 2)
		{
			std::string extraRegions;
			// Two regions are written out by hand below, so numbering goes on from 3: a count of
			// 20 adds "r03" to "r20", and the default of 2 adds none.
			for (int i = 3; i <= _regionCount; ++i)
			{
				char id[8];
				std::snprintf(id, sizeof(id), "r%02d", i);
				extraRegions += std::string(R"(, {"id": ")") + id + R"(", "name": "Region )" + std::to_string(i) + R"(", "parameters": ["Tempo"]})";
			}
			std::string params;
			int index = 0;
			for (const auto& p : g_parameters)
			{
				if (index)
					params += ",";
				params += std::string("{\"name\": \"") + p.name + "\", \"displayName\": \"" + p.name + " (shown)\", \"index\": " + std::to_string(index++) + p.extra + "}";
			}
			return std::string(R"({
				"parameterdescriptiondefaults": {"min": 0, "max": 127, "toText": "num", "isPublic": true, "isDiscrete": false,
					"isBool": false, "isBipolar": false, "page": 112, "index": 0, "class": ""},
				"parameterdescriptions": [)") + params + R"(],
				"valuelists": {"num": )" + numberList(0, 128) + R"(, "pan": )" + numberList(-64, 128) + R"(,
					"modes": ["Low", "Band", "High"], "onoff": ["Off", "On"]},
				"regions": [
					{"id": "filter", "name": "Filter", "parameters": ["Cutoff", "Resonance", "Env Amount", "Filter Mode"]},
					{"id": "amp", "name": "Amplifier", "parameters": ["Env Amount", "Attack", "Decay", "Sustain", "Release", "Volume", "Pan", "Sync"]})" + extraRegions + R"(
				]
			})";
		}

		std::string buildSkin(const int _w, const int _h, const int _columns)
		{
			std::string children = R"({"name":"Title","label":{"x":"0","y":"0","width":"100","height":"20"}})";
			int i = 0;
			for (const auto& p : g_parameters)
			{
				// Fills the grid row by row. With 6 columns, entry 7 ("Release") lands in column
				// 1, row 1: x is 10 + (KnobSide + 10) and y is 30 + (KnobSide + 10). The 30 leaves
				// room for the title label, which is 20 high.
				const int x = 10 + (i % _columns) * (KnobSide + 10);
				const int y = 30 + (i / _columns) * (KnobSide + 10);
				++i;
				const auto bounds = R"("x":")" + std::to_string(x) + R"(","y":")" + std::to_string(y) + R"(","width":")" + std::to_string(KnobSide) + R"(","height":")" + std::to_string(KnobSide) + "\"";
				// Copied to a std::string so that the comparisons below look at the text and not
				// at pointers.
				const std::string kind = p.kind;
				children += ",";
				// A rotary carries its bounds in the style object "s", while the other two kinds
				// carry them in their own object.
				if (kind == "rotary")
					children += std::string(R"({"name":")") + p.name + R"(","rotary":{},"s":{)" + bounds + R"(,"texture":"knob","tileSizeX":"20","tileSizeY":"20"},"parameterAttachment":{"parameter":")" + p.name + R"("}})";
				else if (kind == "combobox")
					children += std::string(R"({"name":")") + p.name + R"(","combobox":{)" + bounds + R"(},"p":{"parameter":")" + p.name + R"("}})";
				else
					children += std::string(R"({"name":")") + p.name + R"(","button":{)" + bounds + R"(},"s":{"texture":"knob","tileSizeX":"20","tileSizeY":"20"},"p":{"parameter":")" + p.name + R"("}})";
			}
			return R"({"name":"Root","root":{"x":"0","y":"0","width":")" + std::to_string(_w) + R"(","height":")" + std::to_string(_h) + R"("},"children":[)" + children + "]}";
		}

		// file name to bytes, made once
		const std::map<std::string, std::string>& resources()
		{
			// The map is never changed after this, so the data pointers handed out by the resource
			// function stay valid until the program ends.
			static const std::map<std::string, std::string> s_resources = []
			{
				std::map<std::string, std::string> r;
				r[g_descriptionsFile] = buildDescriptions();
				r[g_descriptions20RegionsFile] = buildDescriptions(20);
				r["builtin.json"] = buildSkin(400, 300, 6);
				r["second.json"] = buildSkin(300, 200, 4);
				const auto png = genericUI::test::toPng(genericUI::test::makeKnobStrip(KnobSide, KnobSide, 10));
				// Built with an explicit size, since PNG data holds zero bytes that would cut a C
				// string short.
				r["knob.png"] = std::string(static_cast<const char*>(png.getData()), png.getSize());
				return r;
			}();
			return s_resources;
		}

		// Has to name the same files as the map in resources(); a new resource needs an entry in
		// both.
		const char* const g_fileNames[] = {g_descriptionsFile, g_descriptions20RegionsFile, "builtin.json", "second.json", "knob.png"};

		pluginLib::Processor::Properties properties()
		{
			pluginLib::Processor::Properties p;
			p.name = g_product;
			p.vendor = g_vendor;
			p.binaryData.count = static_cast<int>(std::size(g_fileNames));
			// The same array serves as file names and resource names, so a file is looked up under
			// its own name.
			p.binaryData.originalFileNames = g_fileNames;
			p.binaryData.namedResourceList = g_fileNames;
			p.binaryData.getNamedResourceFunc = [](const char* _name, int& _size) -> const char*
			{
				const auto& r = resources();
				const auto it = r.find(_name);
				// For an unknown name _size is left untouched, so the null result is what tells
				// the caller.
				if (it == r.end())
					return nullptr;
				_size = static_cast<int>(it->second.size());
				return it->second.data();
			};
			return p;
		}
	}

	const std::string& testDescriptionsText()
	{
		return resources().at(g_descriptionsFile);
	}

	const std::vector<std::string>& testParameterNames()
	{
		static const std::vector<std::string> s_names = []
		{
			std::vector<std::string> n;
			for (const auto& p : g_parameters)
				n.emplace_back(p.name);
			return n;
		}();
		return s_names;
	}

	TestEditor::TestEditor(Processor& _processor, pluginLib::ParameterBinding& _binding, const std::string& _skinFolder, const std::string& _jsonFile)
		: Editor(_processor, _binding, _skinFolder)
	{
		create(_jsonFile);
	}

	TestEditorState::TestEditorState(Processor& _processor, EditorFactory _factory)
		: PluginEditorState(_processor, _processor.getController(), {Skin{"Built-in", "builtin.json", ""}, Skin{"Second", "second.json", ""}})
		, factory(std::move(_factory))
	{
	}

	genericUI::Editor* TestEditorState::createEditor(const Skin& _skin)
	{
		// Logged before an editor is made, so a request that ends in an exception can still be
		// checked.
		requestedSkins.push_back(_skin);
		// A factory given by the test takes precedence over testEditors. With neither, the throw
		// below stands for a skin that fails to load.
		if (!factory && testEditors)
			return new TestEditor(getProcessor(), getParameterBinding(), _skin.folder, _skin.jsonFilename);
		if (!factory)
			throw std::runtime_error("no editor for " + _skin.jsonFilename);
		return factory(_skin);
	}

	bool TestEditorState::initAdvancedContextMenu(juce::PopupMenu& _menu, bool _enabled)
	{
		// The result tells whether an item was added, so the menu stays unchanged when false is
		// returned.
		if (!offerAdvancedMenu)
			return false;
		_menu.addItem("Test Advanced", true, _enabled, [] {});
		return true;
	}

	juce::AudioProcessor::BusesProperties TestEditorProcessor::stereoBuses()
	{
		return BusesProperties()
			.withInput("Input", juce::AudioChannelSet::stereo(), true)
			.withOutput("Output", juce::AudioChannelSet::stereo(), true);
	}

	TestEditorProcessor::TestEditorProcessor(TestEditorState::EditorFactory _factory, std::string _descriptionsFile)
		: Processor(stereoBuses(), settings::createOptions(g_vendor, g_product), properties())
		, descriptionsFile(std::move(_descriptionsFile))
		, editorFactory(std::move(_factory))
	{
	}

	TestEditorProcessor::~TestEditorProcessor()
	{
		// Done here, while the members and overrides of this class still exist; by the time the
		// base destructor runs they are gone. The state also holds a reference to this processor.
		destroyEditorState();
	}

	synthLib::Device* TestEditorProcessor::createDevice()
	{
		++createdDevices;
		// The same object is returned to the caller and kept as a plain pointer for tests. Nothing
		// here deletes it, so lastDevice must not be used once the device has been destroyed.
		lastDevice = new synthLib::test::FakeDevice();
		return lastDevice;
	}

	pluginLib::Controller* TestEditorProcessor::createController()
	{
		return new pluginLib::test::TestController(*this, descriptionsFile, 16);
	}

	PluginEditorState* TestEditorProcessor::createEditorState()
	{
		++createdEditorStates;
		auto* state = new TestEditorState(*this, editorFactory);
		// createEditor reads this flag, so it is set before a skin is loaded. Loading also waits
		// until the state is fully constructed, because createEditor is virtual and uses the
		// factory member.
		state->testEditors = testEditors;
		state->loadDefaultSkin();
		return state;
	}

	TempHome::TempHome()
	{
		std::random_device rd;
		// The random number keeps the directories of separate test runs apart.
		m_path = (std::filesystem::temp_directory_path() / ("qvEditorHome" + std::to_string(rd()))).string();
		std::filesystem::create_directories(m_path);
		// The values are copied into strings before the environment changes, as the pointers from
		// getenv may not survive setenv.
		if (const char* h = std::getenv("HOME"))
			m_oldHome = h;
		if (const char* c = std::getenv("XDG_CONFIG_HOME"))
		{
			// Tells a variable that was set but empty from one that was not set, so that the
			// destructor can leave the latter unset.
			m_hadConfig = true;
			m_oldConfig = c;
		}
		setenv("HOME", m_path.c_str(), 1);
		// With XDG_CONFIG_HOME gone, the XDG convention falls back to .config below HOME, which is
		// the place settingsFile names.
		unsetenv("XDG_CONFIG_HOME");
	}

	TempHome::~TempHome()
	{
		setenv("HOME", m_oldHome.c_str(), 1);
		if (m_hadConfig)
			setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
		std::error_code ec;
		// The overload with an error code reports a failed removal there instead of throwing out
		// of the destructor.
		std::filesystem::remove_all(m_path, ec);
	}

	std::string TempHome::settingsFile() const
	{
		return m_path + "/.config/" + g_vendor + "_" + g_product + "/" + g_vendor + "_" + g_product + ".settings";
	}
}
