// The product editor on fixture skins: required objects, the firmware selector, play mode, names
#include "product-editor/tests/support/skinFixture.h"
#include "product-editor/tabs.h"

#include <gtest/gtest.h>

#include "synth/deviceException.h"

#include <algorithm>

namespace
{
	using namespace genericVirusUI;
	using namespace genericVirusUI::test;

	TEST(VirusEditorStatic, FirmwareItemTexts)
	{
		struct Case { const char* file; virusLib::DeviceModel model; const char* text; };
		// The directory goes before the extension does, otherwise the dot in "/a.b/rom" would cut
		// the path. Just the last dot counts, so "Ti.Os.bin" keeps "Ti.Os", and a leading dot, as
		// in ".hidden", starts a name and not an extension.
		const Case cases[] = {
			{"/roms/virus_ti.bin", virusLib::DeviceModel::VI2, "virus_ti (VI2)"},
			{"C:\\roms\\Ti.Os.bin", virusLib::DeviceModel::TI, "Ti.Os (TI)"},
			{"/a.b/rom", virusLib::DeviceModel::Ruro, "rom (Ruro)"},
			{"/roms/.hidden", virusLib::DeviceModel::VI2, ".hidden (VI2)"},
			{"mixed\\dir/file.mid", virusLib::DeviceModel::VI2, "file (VI2)"},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.file);
			EXPECT_EQ(VirusEditor::firmwareItemText(virus::test::makeRom(c.model, c.file)), c.text);
		}
	}

	TEST(VirusEditorStatic, ModelFromVersionByte)
	{
		// The values sit on both sides of the limits: 5 and 6, 7 and 8, 11 and 12. 200 shows that
		// the last range has no upper end.
		const std::pair<uint8_t, const char*> cases[] = {{0, "A"}, {5, "A"}, {6, "B"}, {7, "C"}, {8, "TI"}, {11, "TI"}, {12, "VI2"}, {200, "VI2"}};
		for (const auto& [v, m] : cases)
			EXPECT_EQ(VirusEditor::modelFromVersionByte(v), m) << int(v);
	}

	TEST(VirusEditorStatic, VersionTextHasTheMacroForms)
	{
		// "Corvenix Version 1.3.21 - Dec  6 2025 20:07"
		const juce::String t(VirusEditor::versionInfoText());
		// The version is spelled out here and in VersionLabels, so a new framework version means
		// changing both.
		ASSERT_TRUE(t.startsWith("Corvenix Version 1.3.21 - ")) << t;
		const auto rest = t.fromFirstOccurrenceOf(" - ", false, false);
		// Three letters of month, a space, two places for the day, a space, four for the year, a
		// space and five for the time make 17.
		ASSERT_EQ(rest.length(), 17) << t;
		EXPECT_TRUE(juce::StringArray({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}).contains(rest.substring(0, 3)));
		// A one-digit day is padded with a space, not a zero: in "Dec  6" index 4 is the space and
		// index 5 the 6.
		EXPECT_TRUE(rest[4] == ' ' || juce::CharacterFunctions::isDigit(rest[4]));
		EXPECT_TRUE(juce::CharacterFunctions::isDigit(rest[5]));
		EXPECT_EQ(rest[11], ' ');
		EXPECT_EQ(rest[14], ':');
	}

	class VirusEditorTest : public ::testing::Test
	{
	protected:
		EditorFixture f;
	};

	std::vector<Object> without(std::vector<Object> _o, const std::string& _name)
	{
		// Removes every object of that name; a name that does not occur leaves the list as it was.
		// The list is taken by value, so the caller's base stays intact for the next case.
		_o.erase(std::remove_if(_o.begin(), _o.end(), [&](const Object& _x) { return _x.name == _name; }), _o.end());
		return _o;
	}
	std::vector<Object> with(std::vector<Object> _o, const std::vector<Object>& _more)
	{
		// Appends without looking for equal names, which is what the Duplicate cases of the table
		// rely on.
		_o.insert(_o.end(), _more.begin(), _more.end());
		return _o;
	}
	std::vector<Object> retyped(std::vector<Object> _o, const std::string& _name, const std::string& _type)
	{
		for (auto& x : _o)
		{
			// Changes the type key alone, so the object keeps its name and place and a failure can
			// be put down to its class.
			if (x.name == _name)
				x.type = _type;
		}
		return _o;
	}

	TEST_F(VirusEditorTest, RequiredAndOptionalObjectsTable)
	{
		const auto base = requiredObjects();
		const auto toggleInsteadOfPair = with(without(without(base, "PlayModeSingle"), "PlayModeMulti"), {{"PlayModeToggle", "textbutton", {}}});
		struct Case { const char* name; std::vector<Object> objects; bool loads; };
		// The play mode needs either the complete pair or the toggle: with PlayModeSingle alone
		// the editor asks for PlayModeToggle and construction fails. A duplicate fails even for
		// names the skin could leave out, while an optional object of another class is passed over
		// and the skin still loads.
		const std::vector<Case> cases = {
			{"Complete", base, true},
			{"NoPatchName", without(base, "PatchName"), false},
			{"PatchNameNotALabel", retyped(base, "PatchName", "textbutton"), false},
			{"NoRomSelector", without(base, "RomSelector"), false},
			{"RomSelectorNotACombo", retyped(base, "RomSelector", "label"), false},
			{"NoBrowserPage", with(without(base, "page_2_browser"), {{"page_own", "component", {}}}), false},
			{"ToggleInsteadOfPair", toggleInsteadOfPair, true},
			{"OnlySingleNoToggle", without(base, "PlayModeMulti"), false},
			{"ToggleNotAButton", retyped(toggleInsteadOfPair, "PlayModeToggle", "label"), false},
			{"DuplicatePatchName", with(base, {{"PatchName", "label", {}}}), false},
			{"DuplicateLfoLed", with(base, {{"Lfo1LedOn", "component", {}}, {"Lfo1LedOn", "component", {}}}), false},
			{"DuplicateLinkEnv", with(base, {{"LinkEnv", "textbutton", {}}, {"LinkEnv", "textbutton", {}}}), false},
			{"OptionalOfWrongClass", with(base, {{"DeviceModel", "textbutton", {}}, {"VersionNumber", "component", {}}}), true},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// without the browser page the skin's own tab group shows another page
		const auto error = f.errorOf(c.objects, std::string(c.name) == "NoBrowserPage" ? R"(,"tabgroup":{"name":"Own","buttons":["TabBrowser"],"pages":["page_own"]})" : ownTabGroup());
			// An empty error means that the skin loaded, so both outcomes fit one comparison, and
			// an unexpected error is printed.
			EXPECT_EQ(error.empty(), c.loads) << error;
		}
	}

	TEST_F(VirusEditorTest, ContainerPatchManagerWinsOverThePages)
	{
		auto e = f.makeEditor(with(requiredObjects(), {{"page_presets", "component", {}}, {"ContainerPatchManager", "component", {}}}));
		EXPECT_EQ(e->getPatchManagerContainer(), e->findComponent("ContainerPatchManager"));
		// requiredObjects also brings page_2_browser, so this editor shows that page_presets is
		// preferred to it.
		auto e2 = f.makeEditor(with(requiredObjects(), {{"page_presets", "component", {}}}));
		EXPECT_EQ(e2->getPatchManagerContainer(), e2->findComponent("page_presets"));
		EXPECT_EQ(e2->getDatabaseFolder(), f.processor->getConfig().getFile().getParentDirectory());
	}

	TEST_F(VirusEditorTest, FirmwareSelectorItemsAndSelection)
	{
		auto e = f.makeEditor(requiredObjects());
		auto* box = e->getRomSelector();
		ASSERT_EQ(box->getNumItems(), 2);
		EXPECT_EQ(box->getItemText(0), "virus_ti (VI2)");
		EXPECT_EQ(box->getItemText(1), "virus_ti (Ruro)");
		// Item ids start at 1 because JUCE keeps 0 for no selection, while firmware indices start
		// at 0: id 2 below is index 1.
		EXPECT_EQ(box->getSelectedId(), 1);

		box->setSelectedId(2, juce::sendNotificationSync);
		EXPECT_EQ(f.processor->getSelectedRomIndex(), 1u);
	}

	// A firmware from which no device can be made: the selector goes back once and stays there
	TEST_F(VirusEditorTest, FailingFirmwareRevertIsNotRevertedAgain)
	{
		std::vector<virusLib::ROMFile> roms{virus::test::makeRom(virusLib::DeviceModel::VI2, "/roms/a.bin"), virus::test::makeRom(virusLib::DeviceModel::TI, "/roms/b.bin")};
		int attempts = 0;
		bool failAll = false;
		// The factory counts its calls and refuses TI, or every model once failAll is set, so
		// attempts tells how often a device was asked for.
		auto processor = std::make_unique<virus::test::TestProcessor>(roms, [&](const virusLib::ROMFile* _rom) -> synthLib::Device*
		{
			++attempts;
			if (failAll || _rom->getModel() == virusLib::DeviceModel::TI)
				throw synthLib::DeviceException(synthLib::DeviceError::Unknown, "no device");
			return new virus::test::RecordingDevice();
		});
		processor->prepareToPlay(44100.0, 512);
		{
			pluginLib::ParameterBinding binding(processor->getController());
			// The fixture just supplies the folder here; the editor runs on the local processor
			// with the failing factory.
			const auto folder = f.writeSkin("revert", skinJson(requiredObjects(), ownTabGroup()));
			VirusEditor e(binding, *processor, "skin.json", folder);
			auto* box = e.getRomSelector();

			// Starts from zero because devices may already have been made during the setup above.
			attempts = 0;
			box->setSelectedId(2, juce::sendNotificationSync);
			// The way back is posted as an asynchronous notification, so the box shows id 1 again
			// once the message loop has run.
			runMessages(50);
			EXPECT_EQ(box->getSelectedId(), 1);
			EXPECT_EQ(attempts, 1);	// TI failed; VI2 is still the processor's choice, no new device
			EXPECT_EQ(processor->getSelectedRomIndex(), 0u);

			// Now VI2 would fail too if it were asked for again, so a second attempt on the way
			// back would show up in the count.
			failAll = true;
			attempts = 0;
			box->setSelectedId(2, juce::sendNotificationSync);
			runMessages(100);
			EXPECT_EQ(attempts, 1);	// one attempt, one way back, then quiet
			EXPECT_EQ(box->getSelectedId(), 1);
		}
	}

	TEST_F(VirusEditorTest, DeviceModelLabel)
	{
		struct Case { virusLib::DeviceModel model; const char* text; };
		for (const auto& c : {Case{virusLib::DeviceModel::VI2, "VI2"}, Case{virusLib::DeviceModel::TI, "TI"}, Case{virusLib::DeviceModel::Ruro, "Ruro"}})
		{
			// Each model needs a processor of its own. ScopedJuceInitialiser_GUI counts its
			// instances, so this fixture can live beside f.
			EditorFixture g({virus::test::makeRom(c.model, "/r.bin")});
			auto e = g.makeEditor(with(requiredObjects(), {{"DeviceModel", "label", {}}}));
			EXPECT_EQ(e->findComponentT<juce::Label>("DeviceModel")->getText(), c.text);
		}
	}

	TEST_F(VirusEditorTest, VersionLabels)
	{
		auto e = f.makeEditor(with(requiredObjects(), {{"VersionInfo", "label", {}}, {"VersionNumber", "label", {}}}));
		EXPECT_EQ(e->findComponentT<juce::Label>("VersionInfo")->getText().toStdString(), VirusEditor::versionInfoText());
		EXPECT_EQ(e->findComponentT<juce::Label>("VersionNumber")->getText(), "1.3.21");
	}

	bool isArrangementRequest(const std::vector<uint8_t>& _m)
	{
		// Compares the complete message, from the SysEx start 0xf0 to the end 0xf7, so a request
		// that differs in one byte does not count.
		return _m == std::vector<uint8_t>{0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x34, 0xf7};
	}

	TEST_F(VirusEditorTest, SingleModeWhilePartFiveIsCurrentGoesToPartZeroThenRequestsTheArrangement)
	{
		auto e = f.makeEditor(with(requiredObjects(), partStrip(16)));
		e->setPlayMode(VirusEditor::PlayModeMulti);
		e->setPart(5);
		// Runs a block for what the mode and part changes sent, before the switch under test adds
		// its own messages.
		f.sentSysex();
		EXPECT_EQ(f.controller().getCurrentPart(), 5);

		e->setPlayMode(VirusEditor::PlayModeSingle);
		EXPECT_EQ(f.controller().getCurrentPart(), 0);
		EXPECT_FALSE(f.controller().isMultiMode());
		const auto sent = f.sentSysex();
		// Has to stop the test here, because back() on an empty vector is undefined. The request
		// must be the last message, after the mode change.
		ASSERT_FALSE(sent.empty());
		EXPECT_TRUE(isArrangementRequest(sent.back())) << virus::Controller::printMessage(sent.back());
		EXPECT_TRUE(e->findComponentT<juce::Button>("PlayModeSingle")->getToggleState());
		EXPECT_FALSE(e->findComponentT<juce::Button>("PlayModeMulti")->getToggleState());

		e->setPlayMode(VirusEditor::PlayModeMulti);
		e->setPart(3);
		// Choosing multi while already in multi must leave the part alone; just the single mode
		// forces part 0.
		e->setPlayMode(VirusEditor::PlayModeMulti);
		EXPECT_EQ(f.controller().getCurrentPart(), 3);
	}

	TEST_F(VirusEditorTest, PlayModeButtonsSetTheMode)
	{
		auto e = f.makeEditor(requiredObjects());
		auto* multi = e->findComponentT<juce::Button>("PlayModeMulti");
		// The state is set silently and onClick called by hand, which imitates a button that has
		// already toggled when its handler runs.
		multi->setToggleState(true, juce::dontSendNotification);
		multi->onClick();
		EXPECT_TRUE(f.controller().isMultiMode());
		auto* single = e->findComponentT<juce::Button>("PlayModeSingle");
		single->setToggleState(false, juce::dontSendNotification);
		single->onClick();
		EXPECT_TRUE(f.controller().isMultiMode());	// only a button that is on after the click
		single->setToggleState(true, juce::dontSendNotification);
		single->onClick();
		EXPECT_FALSE(f.controller().isMultiMode());
	}

	TEST_F(VirusEditorTest, RenameTable)
	{
		auto e = f.makeEditor(requiredObjects());
		auto* label = e->getPresetNameLabel();
		const auto before = f.controller().getCurrentPartPresetName(0);
		struct Case { const char* typed; juce::String name; };
		// The blank rows come first because they expect the name from before any rename. Names are
		// padded or cut to ten characters: " Pad " keeps its leading space and gains spaces up to
		// ten, "Longer than ten" ends after "Longer tha".
		const Case cases[] = {{"", before}, {"   ", before}, {" Pad ", " Pad      "}, {"Longer than ten", "Longer tha"}};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.typed);
			// The synchronous notification runs the editor's onTextChange before the checks. The
			// label must then show the stored name, not the text as typed.
			label->setText(c.typed, juce::sendNotificationSync);
			EXPECT_EQ(f.controller().getCurrentPartPresetName(0), c.name);
			EXPECT_EQ(label->getText(), f.controller().getCurrentPartPresetName(0));
		}
	}

	TEST_F(VirusEditorTest, ASkinWithoutItsOwnGetsTabsLinksAndFxPage)
	{
		// The empty root extra replaces the default ownTabGroup, so the skin has no tab group,
		// controller links or conditions and the editor supplies all three parts itself.
		auto e = f.makeEditor(with(requiredObjects(), builtinTabObjects()), "");
		ASSERT_NE(e->getTabs(), nullptr);
		EXPECT_EQ(e->getTabs()->getName(), "pages");
		EXPECT_TRUE(e->findComponent("page_osc")->isVisible());
		EXPECT_FALSE(e->findComponent("page_lfo")->isVisible());
		EXPECT_NE(e->getControllerLinks(), nullptr);
		EXPECT_NE(e->getFxPage(), nullptr);
	}

	TEST_F(VirusEditorTest, ASkinWithItsOwnGetsNone)
	{
		// One tab group, one controller link and one condition are enough: each switches off its
		// built-in counterpart, with no mixing of the two.
		const auto objects = with(requiredObjects(), {{"P1", "component", {}}, {"B1", "textbutton", {}}, {"K1", "rotary", {}}, {"K2", "rotary", {}},
			{"C", "component", R"(,"condition":{"enableOnParameter":"Play Mode","enableOnValues":"0"})"}});
		auto e = f.makeEditor(objects, R"(,"tabgroup":{"name":"T","buttons":["B1"],"pages":["P1"]},"controllerlinks":[{"source":"K1","dest":"K2","condition":"B1"}])");
		EXPECT_EQ(e->getTabs(), nullptr);
		EXPECT_EQ(e->getControllerLinks(), nullptr);
		EXPECT_EQ(e->getFxPage(), nullptr);
	}
}
