#include "editor/settings.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "skin-ui/editor.h"
#include "skin-ui/tests/support/fakeEditorInterface.h"

#include <gtest/gtest.h>

#include "plugin/tools.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;
	using Skin = PluginEditorState::Skin;

	// A file that cannot be opened gives an empty string, so a test looking for a setting in it
	// fails on its expectation and does not throw.
	std::string readFile(const std::string& _path)
	{
		std::ifstream f(_path);
		std::stringstream ss;
		ss << f.rdbuf();
		return ss.str();
	}

	std::vector<uint8_t> hostState(juce::AudioProcessor& _p)
	{
		juce::MemoryBlock mb;
		_p.getStateInformation(mb);
		const auto* b = static_cast<const uint8_t*>(mb.getData());
		return {b, b + mb.getSize()};
	}

	// The ids of the chunks of a host state, in order: behind u32 8, "DSP56300", the version and
	// the custom data's length
	std::vector<std::string> chunkIds(const std::vector<uint8_t>& _state)
	{
		std::vector<std::string> ids;
		// The lead is 4 (the u32 8) + 8 ("DSP56300") + 4 (version) + 4 (custom data length) = 20
		// bytes.
		size_t pos = 20;
		// Each chunk has a 12-byte header with the id at offset 0 and the payload length at offset
		// 8. A payload of 9 bytes moves pos on by 21. A rest shorter than a header ends the walk
		// without an entry, and a state with no custom data gives an empty list.
		while (pos + 12 <= _state.size())
		{
			ids.emplace_back(reinterpret_cast<const char*>(&_state[pos]), 4);
			uint32_t len = 0;
			// Copied byte by byte because a chunk can start at any offset, where reading through a
			// uint32_t pointer would need alignment.
			memcpy(&len, &_state[pos + 8], 4);
			pos += 12 + len;
		}
		return ids;
	}

	// The payload is a byte count followed by the bytes, so five bytes give 12 + 4 + 5 = 21 in
	// total. Pass another version to get a chunk that the processor's reader for version 1 does
	// not take.
	std::vector<uint8_t> edstChunk(const std::vector<uint8_t>& _bytes, const uint32_t _version = 1)
	{
		baseLib::BinaryStream s;
		{
			// The inner scope ends the chunk writer before the stream is copied out, so the copy
			// below holds the finished chunk.
			baseLib::ChunkWriter cw(s, "EDST", _version);
			s.write(_bytes);
		}
		std::vector<uint8_t> out;
		s.toVector(out);
		return out;
	}

	void setHostState(juce::AudioProcessor& _p, const std::vector<uint8_t>& _state)
	{
		_p.setStateInformation(_state.data(), static_cast<int>(_state.size()));
	}

	// The processor's custom data inside a host state blob: "DSP56300", version 2, the data
	void setState(juce::AudioProcessor& _p, const std::vector<uint8_t>& _custom)
	{
		baseLib::BinaryStream s;
		// Writing a string puts its u32 length, here 8, in front, and writing the vector does the
		// same for the custom bytes. The result starts with the same 20 bytes that chunkIds steps
		// over.
		s.write(std::string("DSP56300"));
		s.write<uint32_t>(2);
		s.write(_custom);
		std::vector<uint8_t> blob;
		s.toVector(blob);
		setHostState(_p, blob);
	}

	// Keeps what it is given and reports it back with its own mark appended
	class RecordingEditor : public genericUI::Editor
	{
	public:
		using genericUI::Editor::Editor;
		void setPerInstanceConfig(const std::vector<uint8_t>& _data) override { received = _data; }
		void getPerInstanceConfig(std::vector<uint8_t>& _data) override
		{
			_data = received;
			// The mark tells bytes that were asked back from a live editor from bytes the
			// processor merely kept: {1, 2} comes back as {1, 2, 0xee} after one such trip.
			_data.push_back(0xee);
		}
		std::vector<uint8_t> received;
	};

	class EditorProcessorTest : public ::testing::Test
	{
	protected:
		// Makes no window and no editor state, so a test can still change settings, skins or the
		// factory before the first skin is requested through openState.
		void SetUp() override
		{
			// The two skins differ in size and scale so that a test can tell which one is loaded:
			// 40 by 30 at 0.5 against 60 by 20 with no scale given, which counts as 1.
			skins.addFile("builtin.json", R"({"name":"Root","root":{"width":"40","height":"30","scale":"0.5"}})");
			skins.addFile("second.json", R"({"name":"Root","root":{"width":"60","height":"20"}})");
			processor = std::make_unique<TestEditorProcessor>([this](const Skin& _skin)
			{
				// The unique_ptr frees the editor if create throws on a bad skin. On success,
				// release hands ownership to the caller as a raw pointer.
				auto editor = std::make_unique<RecordingEditor>(skins);
				editor->create(_skin.jsonFilename);
				return editor.release();
			});
		}

		// createEditor has to run first, since the processor has no editor state before it. With a
		// window already open, the new one is built before reset deletes the old one, so tests
		// that need the closed condition reset the window themselves.
		TestEditorState& openState()
		{
			window.reset(processor->createEditor());
			return *processor->getTestEditorState();
		}

		// The order of the members matters: JUCE has to be up before any component exists and down
		// after the last one, the temporary home has to be in place before the processor looks for
		// its settings, and the factory lambda uses skins through this.
		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		genericUI::test::FakeEditorInterface skins;
		std::unique_ptr<TestEditorProcessor> processor;
		std::unique_ptr<juce::AudioProcessorEditor> window;

		// The window goes first because it shows an editor that belongs to the processor's state.
		// Tests that have already reset either pointer are fine, as resetting an empty one does
		// nothing.
		void TearDown() override
		{
			window.reset();
			processor.reset();
		}
	};

	TEST(SettingsTest, FileLiesInTheConfigFolder)
	{
		TempHome home;
		const auto options = settings::createOptions("Corvenix", "Quorvel");
		EXPECT_EQ(home.path() + "/.config/Corvenix_Quorvel/Corvenix_Quorvel.settings", settings::getSettingsFile(options).getFullPathName().toStdString());
		EXPECT_FALSE(options.ignoreCaseOfKeyNames);
		// A changed value may wait up to three seconds before JUCE saves it, which is why later
		// tests look at whether the file exists before and after a forced save.
		EXPECT_EQ(3000, options.millisecondsBeforeSaving);

		setenv("XDG_CONFIG_HOME", "/tmp/qvxdg", 1);
		EXPECT_EQ("/tmp/qvxdg/Corvenix_Quorvel/Corvenix_Quorvel.settings", settings::getSettingsFile(options).getFullPathName().toStdString());
		setenv("XDG_CONFIG_HOME", "relative", 1);	// not absolute: ignored
		EXPECT_EQ(home.path() + "/.config/", settings::getConfigFolder());
		// The environment belongs to the whole test process; a variable left behind would move the
		// settings folder of the tests that run after this one.
		unsetenv("XDG_CONFIG_HOME");
	}

	TEST_F(EditorProcessorTest, HasEditorAndReusesTheEditorState)
	{
		EXPECT_TRUE(processor->hasEditor());
		EXPECT_EQ(nullptr, processor->getEditorState());
		auto& state = openState();
		auto* editor = state.getUiRoot();
		ASSERT_NE(nullptr, editor);
		EXPECT_EQ(editor->getParentComponent(), window.get());
		// Closing the window detaches the editor but does not delete it. The pointer stays usable,
		// and the second opening finds the same editor in the same state, hence the count of 1.
		window.reset();
		EXPECT_EQ(nullptr, editor->getParentComponent());
		openState();
		EXPECT_EQ(1u, processor->createdEditorStates);
		EXPECT_EQ(editor, processor->getEditorState()->getUiRoot());
	}

	TEST_F(EditorProcessorTest, LatencyIsWrittenAtOnceOnlyWhenChanged)
	{
		ASSERT_EQ(1u, processor->getPlugin().getLatencyBlocks());
		// 1 is already the current value, so the call returns false and does not even create the
		// file. The change to 4 is on disk as soon as the call returns, without waiting for the
		// delayed save.
		EXPECT_FALSE(processor->setLatencyBlocks(1));
		EXPECT_FALSE(juce::File(home.settingsFile()).exists());
		EXPECT_TRUE(processor->setLatencyBlocks(4));
		const auto text = readFile(home.settingsFile());
		EXPECT_NE(std::string::npos, text.find(R"(name="latencyBlocks" val="4")")) << text;
	}

	TEST_F(EditorProcessorTest, PendingSettingsAreWrittenOnDestructionAndBooleansAreOneAndZero)
	{
		processor->getConfig().setValue(settings::g_disclaimerSeen, true);
		processor->getConfig().setValue(settings::g_allowAdvancedOptions, false);
		EXPECT_FALSE(juce::File(home.settingsFile()).exists());
		// Destroying the processor is what saves the two waiting values here. Their text form is
		// part of the file format: 1 and 0, not true and false.
		processor.reset();
		const auto text = readFile(home.settingsFile());
		EXPECT_NE(std::string::npos, text.find(R"(name="disclaimerSeen" val="1")")) << text;
		EXPECT_NE(std::string::npos, text.find(R"(name="allow_advanced_options" val="0")")) << text;
	}

	TEST_F(EditorProcessorTest, EditorStateBytesTravelWithoutAnEditor)
	{
		// Without any editor bytes there is no EDST chunk at all, not an empty one.
		EXPECT_EQ((std::vector<std::string>{"MIDI", "GAIN", "mpIO"}), chunkIds(hostState(*processor)));

		const std::vector<uint8_t> bytes{1, 2, 3, 4, 5};
		setState(*processor, edstChunk(bytes));
		EXPECT_EQ(bytes, processor->getSavedEditorState());

		// saved back unchanged, after the framework's chunks
		const auto saved = hostState(*processor);
		EXPECT_EQ((std::vector<std::string>{"MIDI", "GAIN", "mpIO", "EDST"}), chunkIds(saved));

		// and handed to the editor when it opens
		auto& state = openState();
		auto* editor = dynamic_cast<RecordingEditor*>(state.getSkinEditor());
		ASSERT_NE(nullptr, editor);
		EXPECT_EQ(bytes, editor->received);

		// loaded while the editor state exists: the editor gets them at once
		const std::vector<uint8_t> other{9, 8};
		setState(*processor, edstChunk(other));
		EXPECT_EQ(other, editor->received);

		// saving asks the editor first
		setHostState(*processor, hostState(*processor));
		// Building the argument saves {9, 8} through the open editor, which adds its mark; loading
		// that blob then hands the marked bytes back to the same editor.
		EXPECT_EQ((std::vector<uint8_t>{9, 8, 0xee}), editor->received);
	}

	TEST_F(EditorProcessorTest, RegionLinksFollowTheEditorStateAndComeBack)
	{
		setState(*processor, edstChunk({1, 2, 3}));
		auto& links = processor->getController().getParameterLinks();
		ASSERT_TRUE(links.linkRegion("filter", 0, 3, false));
		const auto saved = hostState(*processor);
		EXPECT_EQ((std::vector<std::string>{"MIDI", "GAIN", "mpIO", "EDST", "PLNK"}), chunkIds(saved));

		// Undoing the link first makes the check below meaningful: if the region were still
		// linked, it would pass even with a PLNK chunk that was ignored.
		ASSERT_TRUE(links.unlinkRegion("filter", 0, 3));
		setHostState(*processor, saved);
		EXPECT_TRUE(links.isRegionLinked("filter", 0, 3));
		// No window was opened, so no editor was asked and the bytes carry no 0xee.
		EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), processor->getSavedEditorState());
	}

	TEST_F(EditorProcessorTest, SkinChangeCarriesTheEditorsBytesToTheNewEditor)
	{
		setState(*processor, edstChunk({1, 2}));
		auto& state = openState();
		// The old editor holds {1, 2} and is asked for its bytes before it goes, so the new one
		// receives them with exactly one mark. Without that step it would get the plain {1, 2}
		// from the host state.
		state.loadSkin(state.getIncludedSkins()[1]);
		auto* editor = dynamic_cast<RecordingEditor*>(state.getSkinEditor());
		ASSERT_NE(nullptr, editor);
		EXPECT_EQ((std::vector<uint8_t>{1, 2, 0xee}), editor->received);
	}

	TEST_F(EditorProcessorTest, ExportShowsItsOutcomeAndNeverThrows)
	{
		PluginEditorState* state = nullptr;
		{
			// without an editor: nothing at all
			skins.removeFile("builtin.json");
			state = &openState();
			// Opening has already recorded boxes for the failed skin, so the count is compared
			// with its value just before the export and not with zero.
			const auto before = ui.boxes.size();
			state->exportCurrentSkin();
			EXPECT_EQ(before, ui.boxes.size());
			skins.addFile("builtin.json", R"({"name":"Root","root":{"width":"40","height":"30"}})");
			processor->getTestEditorState()->loadSkin(state->getIncludedSkins()[0]);
		}
		const auto folder = state->getSkinFolder();
		EXPECT_EQ(pluginLib::Tools::getPublicDataFolder(g_vendor, g_product) + "skins/", folder);

		state->exportCurrentSkin();
		auto shown = ui.boxes;
		EXPECT_EQ("Export finished", shown.back().title);
		EXPECT_EQ("Skin successfully exported", shown.back().text);
		EXPECT_EQ(UiServices::Icon::Info, shown.back().icon);

		// the skins folder cannot be made: its parent is a file
		std::filesystem::remove_all(folder);
		// The folder ends in a slash, so the first parent_path drops just the empty last part:
		// "/a/b/skins/" becomes "/a/b/skins", and the second call gives "/a/b".
		const auto parent = std::filesystem::path(folder).parent_path().parent_path();
		std::filesystem::remove_all(parent);
		// The temporary stream is closed at the end of the statement, leaving a plain file where a
		// directory is needed. The export then has to report the error in a box and not let it out
		// as an exception.
		std::ofstream(parent.string()) << "x";
		state->exportCurrentSkin();
		shown = ui.boxes;
		EXPECT_EQ("Export failed", shown.back().title);
		// rfind with position 0 can match at the very start or nowhere, so a result of 0 means
		// "starts with". The size check after it makes sure that a reason follows the heading.
		EXPECT_EQ(0u, shown.back().text.rfind("Failed to export skin:\n\n", 0)) << shown.back().text;
		EXPECT_GT(shown.back().text.size(), std::string("Failed to export skin:\n\n").size());
	}

	TEST_F(EditorProcessorTest, EditorStateChunkCases)
	{
		const std::vector<uint8_t> before{7, 7, 7};
		// The whole chunk is 12 + 4 + 4 = 20 bytes; cut to 18, its header still announces a
		// payload of 8 while 6 are left.
		const auto truncated = [&]
		{
			auto c = edstChunk({1, 2, 3, 4});
			c.resize(c.size() - 2);
			return c;
		}();
		struct Case
		{
			const char* name;
			std::vector<uint8_t> state;
			std::vector<uint8_t> expected;
		};
		const std::vector<Case> cases = {
			// no chunk had a reader: the base does not take it, so it is the editor's own bytes
			{"OnlyANewerVersionIsTakenWhole", edstChunk({1, 2}, 2), edstChunk({1, 2}, 2)},
			{"NotAChunkStreamIsTakenWhole", {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}},
			{"TruncatedChunkIsTakenWhole", truncated, truncated},
			{"EmptyCountEmpties", edstChunk({}), {}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// Every case starts from {7, 7, 7}, so a load that leaves the old bytes in place fails
			// its comparison, also in the case that expects an empty result.
			setState(*processor, edstChunk(before));
			ASSERT_EQ(before, processor->getSavedEditorState());
			setState(*processor, c.state);
			EXPECT_EQ(c.expected, processor->getSavedEditorState());
		}
	}

	TEST_F(EditorProcessorTest, FirstStartLoadsTheFirstIncludedSkin)
	{
		auto& state = openState();
		ASSERT_NE(nullptr, state.getUiRoot());
		EXPECT_EQ(state.getIncludedSkins().front(), state.getCurrentSkin());
		EXPECT_FLOAT_EQ(0.5f, state.getRootScale());
		auto& config = processor->getConfig();
		EXPECT_EQ("Built-in", config.getValue(settings::g_skinDisplayName));
		EXPECT_EQ("builtin.json", config.getValue(settings::g_skinFile));
		// The fallback "missing" would come back if the key were absent, so this proves that the
		// empty folder of an included skin is really stored.
		EXPECT_EQ("", config.getValue(settings::g_skinFolder, "missing"));
		EXPECT_TRUE(ui.boxes.empty());
	}

	TEST_F(EditorProcessorTest, BrokenSkinIsReportedAndReplacedByTheFirstIncludedSkin)
	{
		// The choice has to be in the settings before openState, because the skin is picked while
		// the editor state is being created.
		processor->getConfig().setValue(settings::g_skinDisplayName, "Gone");
		processor->getConfig().setValue(settings::g_skinFile, "gone.json");
		processor->getConfig().setValue(settings::g_skinFolder, "/nowhere/");
		auto& state = openState();
		ASSERT_NE(nullptr, state.getUiRoot());
		const auto shown = ui.boxes;
		// Exactly one box: the missing skin failed and the fall-back loaded. The settings then
		// name the fall-back, so the next start does not ask for gone.json again.
		ASSERT_EQ(1u, shown.size());
		EXPECT_EQ(std::string(g_product) + " - Skin load failed", shown[0].title);
		EXPECT_FALSE(shown[0].text.empty());
		EXPECT_EQ("builtin.json", processor->getConfig().getValue(settings::g_skinFile));
		EXPECT_EQ("", processor->getConfig().getValue(settings::g_skinFolder));
	}

	TEST_F(EditorProcessorTest, FailingFallbackLeavesNoEditorAndPerInstanceBytesSurvive)
	{
		// With nothing stored, the first included skin is both the first choice and the fall-back,
		// so removing this one file makes both attempts fail.
		skins.removeFile("builtin.json");
		const std::vector<uint8_t> bytes{4, 5, 6};
		setState(*processor, edstChunk(bytes));
		auto& state = openState();
		EXPECT_EQ(nullptr, state.getUiRoot());
		EXPECT_EQ(0, state.getWidth());
		EXPECT_EQ(2u, ui.boxes.size());	// the skin's and the fall-back's failure
		// a skin that failed is not the choice the next start makes
		EXPECT_EQ("", processor->getConfig().getValue(settings::g_skinFile));
		EXPECT_EQ((std::vector<std::string>{"MIDI", "GAIN", "mpIO", "EDST"}), chunkIds(hostState(*processor)));
		EXPECT_EQ(bytes, processor->getSavedEditorState());

		// a skin that loads later gets the bytes
		state.loadSkin(state.getIncludedSkins()[1]);
		auto* editor = dynamic_cast<RecordingEditor*>(state.getSkinEditor());
		ASSERT_NE(nullptr, editor);
		// No 0xee here: the failed skins left no editor to ask, so these are the bytes the
		// processor had kept since the host state was loaded.
		EXPECT_EQ(bytes, editor->received);
	}

	TEST_F(EditorProcessorTest, NonRuntimeErrorsNeverReachTheHost)
	{
		// bad_alloc does not derive from std::runtime_error, so a handler for that type alone
		// would let it through. Two requested skins show that the fall-back was still tried after
		// the first throw.
		processor->editorFactory = [](const Skin&) -> genericUI::Editor* { throw std::bad_alloc(); };
		auto& state = openState();
		EXPECT_EQ(nullptr, state.getUiRoot());
		EXPECT_EQ(2u, state.requestedSkins.size());
	}

	TEST_F(EditorProcessorTest, SkinChangeReplacesTheSeatedEditor)
	{
		auto& state = openState();
		state.loadSkin(state.getIncludedSkins()[1]);
		ASSERT_NE(nullptr, state.getUiRoot());
		EXPECT_EQ(window.get(), state.getUiRoot()->getParentComponent());
		// The same window now has the second skin's width of 60 at scale 1; the editor is
		// exchanged inside it without reopening.
		EXPECT_EQ(60, window->getWidth());
		EXPECT_FLOAT_EQ(1.0f, state.getRootScale());
		EXPECT_EQ("second.json", processor->getConfig().getValue(settings::g_skinFile));
	}
}
