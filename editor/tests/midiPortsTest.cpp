/*
 * Checks how the MIDI port boxes and menus list devices, open them and report failures, without
 * touching real hardware. A scripted device list supplies the entries, and a fake opener accepts a
 * fixed set of identifiers, so opening anything else fails. A choice in a box or menu travels to
 * the processor's ports and on to the opener. The tests then read the result from the port
 * identifiers, the box selection, the recorded message boxes and the opener's shared counters. The
 * skin must be loaded before the editor's MIDI class is built on its boxes.
 */
#include "editor/midiPorts.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "plugin/midiPorts.h"
#include "plugin/tests/support/fakeMidiPorts.h"

#include "skin-ui/tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;

	juce::MidiDeviceInfo device(const char* _name, const char* _id)
	{
		return juce::MidiDeviceInfo(_name, _id);
	}

	// Puts itself in place as the device list on construction and restores the previous one on
	// destruction. Several instances must therefore be destroyed in reverse order, or a dead list
	// would be put back.
	class ScriptedDevices : public MidiDeviceList
	{
	public:
		ScriptedDevices() : m_previous(install(this)) {}
		~ScriptedDevices() override { install(m_previous); }
		juce::Array<juce::MidiDeviceInfo> getInputs() const override { return inputs; }
		juce::Array<juce::MidiDeviceInfo> getOutputs() const override { return outputs; }

		juce::Array<juce::MidiDeviceInfo> inputs;
		juce::Array<juce::MidiDeviceInfo> outputs;

	private:
		// Declared after the two arrays, so they are already constructed when its initialiser
		// installs this object.
		const MidiDeviceList* m_previous;
	};

	// A copy of one menu entry with its action and children, so that tests can index entries and
	// run them without showing a menu.
	struct MenuItem
	{
		std::string text;
		bool ticked;
		bool enabled;
		std::function<void()> action;
		std::vector<MenuItem> sub;
	};

	// Copies a menu recursively. An entry without a submenu gets an empty list, and an empty
	// device name is kept as an empty text.
	std::vector<MenuItem> items(const juce::PopupMenu& _menu)
	{
		std::vector<MenuItem> out;
		for (juce::PopupMenu::MenuItemIterator it(_menu); it.next();)
		{
			const auto& i = it.getItem();
			out.push_back({i.text.toStdString(), i.isTicked, i.isEnabled, i.action, i.subMenu ? items(*i.subMenu) : std::vector<MenuItem>{}});
		}
		return out;
	}

	// Devices "In A" (a), an unnamed one (x), "In B" (b), "Busy" (busy, cannot be opened) and
	// "B again" (b once more); outputs "Out A" (oa) and "Busy" (busy)
	class MidiPortsTest : public ::testing::Test
	{
	protected:
		MidiPortsTest()
		{
			devices.inputs = {device("In A", "a"), device("", "x"), device("In B", "b"), device("Busy", "busy"), device("B again", "b")};
			devices.outputs = {device("Out A", "oa"), device("Busy", "busy")};
			// "busy" is missing from the accepted identifiers, which is what makes that device
			// fail to open. The ports own the opener, and the counters stay readable through the
			// shared pointer.
			ports().setOpener(std::make_unique<pluginLib::test::FakeMidiPortOpener>(std::set<juce::String>{"a", "b", "x", "oa"}, shared));
			EXPECT_EQ("", skin.load());
		}

		pluginLib::MidiPorts& ports() { return processor.getMidiPorts(); }
		juce::ComboBox& in() const { return *skin.editor->findComponentT<juce::ComboBox>("MidiIn"); }
		juce::ComboBox& out() const { return *skin.editor->findComponentT<juce::ComboBox>("MidiOut"); }

		// Pairs each item's id with its text, so that gaps in the ids become visible.
		static std::vector<std::pair<int, std::string>> entries(const juce::ComboBox& _box)
		{
			std::vector<std::pair<int, std::string>> e;
			for (int i = 0; i < _box.getNumItems(); ++i)
				e.emplace_back(_box.getItemId(i), _box.getItemText(i).toStdString());
			return e;
		}

		// Takes the position in the box, not the item id. The synchronous notification makes the
		// handler finish before the call returns, so the result can be checked on the next line.
		static void choose(juce::ComboBox& _box, const int _position)
		{
			_box.setSelectedItemIndex(_position, juce::sendNotificationSync);
		}

		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		ScriptedDevices devices;
		std::shared_ptr<pluginLib::test::FakeMidiPortOpener::Shared> shared = std::make_shared<pluginLib::test::FakeMidiPortOpener::Shared>();
		TestEditorProcessor processor;
		genericUI::test::Skin skin{genericUI::test::rootWith(R"({"name":"MidiIn","combobox":{"x":"0","y":"0","width":"100","height":"20"}},
			{"name":"MidiOut","combobox":{"x":"0","y":"30","width":"100","height":"20"}})")};
	};

	TEST_F(MidiPortsTest, BoxEntriesSkipUnnamedDevicesAndSelectTheLastMatch)
	{
		{
			// The inner scope destroys this object before a second one is built on the same boxes.
			MidiPorts midi(*skin.editor, processor);
			// An item's id is the device's index in the list plus 2, with 1 reserved for none. The
			// unnamed device at index 1 uses up id 3 without being shown, so "In B" at index 2 has
			// id 4.
			const std::vector<std::pair<int, std::string>> expected{{1, "<none>"}, {2, "In A"}, {4, "In B"}, {5, "Busy"}, {6, "B again"}};
			EXPECT_EQ(expected, entries(in()));
			EXPECT_EQ(1, in().getSelectedId());
			EXPECT_EQ((std::vector<std::pair<int, std::string>>{{1, "<none>"}, {2, "Out A"}, {3, "Busy"}}), entries(out()));
			EXPECT_EQ(1, out().getSelectedId());
		}

		ASSERT_TRUE(ports().setMidiInput("b"));
		ASSERT_TRUE(ports().setMidiOutput("oa"));
		MidiPorts midi(*skin.editor, processor);
		// Identifier "b" occurs at index 2 and index 4. The later one wins, giving 4 + 2 = 6.
		EXPECT_EQ(6, in().getSelectedId());
		EXPECT_EQ(2, out().getSelectedId());
		EXPECT_TRUE(ui.boxes.empty());
	}

	TEST_F(MidiPortsTest, ChoosingOpensFailingFallsBackToNoneWithTheMessage)
	{
		MidiPorts midi(*skin.editor, processor);

		choose(in(), 2);	// "In B"
		EXPECT_EQ("b", ports().getInputId());
		EXPECT_EQ(4, in().getSelectedId());
		EXPECT_EQ(1, shared->startedInputs.load());

		choose(in(), 3);	// "Busy"
		// The port that was open before is not kept: after the failure no input is open at all.
		EXPECT_EQ("", ports().getInputId());
		EXPECT_EQ(nullptr, ports().getMidiInput());
		EXPECT_EQ(1, in().getSelectedId());
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ(UiServices::Icon::Warning, ui.boxes[0].icon);
		EXPECT_EQ(g_product, ui.boxes[0].title);
		EXPECT_EQ("Failed to open Midi Input.\n\nMake sure that the device is not already in use by another program.", ui.boxes[0].text);

		choose(out(), 1);
		EXPECT_EQ("oa", ports().getOutputId());
		choose(out(), 2);
		EXPECT_EQ("", ports().getOutputId());
		EXPECT_EQ(1, out().getSelectedId());
		ASSERT_EQ(2u, ui.boxes.size());
		EXPECT_EQ("Failed to open Midi Output.\n\nMake sure that the device is not already in use by another program.", ui.boxes[1].text);
	}

	TEST_F(MidiPortsTest, NoneStopsTheOpenPortOfEitherBoxWithoutAMessage)
	{
		MidiPorts midi(*skin.editor, processor);
		choose(in(), 1);
		choose(out(), 1);
		ASSERT_EQ("a", ports().getInputId());
		ASSERT_EQ("oa", ports().getOutputId());

		choose(in(), 0);
		choose(out(), 0);
		EXPECT_EQ("", ports().getInputId());
		EXPECT_EQ("", ports().getOutputId());
		// The opener's own counters show that the ports were really closed and not merely
		// forgotten.
		EXPECT_EQ(0, shared->openInputs.load());
		EXPECT_EQ(0, shared->openOutputs.load());
		EXPECT_EQ(1, in().getSelectedId());
		EXPECT_TRUE(ui.boxes.empty());
	}

	TEST_F(MidiPortsTest, ListChangingBetweenFillAndChoiceOpensTheNamedDevice)
	{
		MidiPorts midi(*skin.editor, processor);
		// The chosen item has id 2, so it stood for index 0 when the box was filled. In the new
		// list index 0 is "In B", and looking the index up again would open the wrong device.
		devices.inputs = {device("In B", "b"), device("In A", "a")};
		choose(in(), 1);	// "In A" as the box was filled
		EXPECT_EQ("a", ports().getInputId());
	}

	TEST_F(MidiPortsTest, MissingOrWrongTypedBoxesAreNotHandled)
	{
		// Here "MidiIn" is a label and "MidiOut" does not exist, which covers both ways of finding
		// no usable box.
		genericUI::test::Skin other(genericUI::test::rootWith(R"({"name":"MidiIn","label":{"x":"0","y":"0","width":"100","height":"20"}})"));
		ASSERT_EQ("", other.load());
		MidiPorts midi(*other.editor, processor);
		EXPECT_EQ(nullptr, midi.getMidiInBox());
		EXPECT_EQ(nullptr, midi.getMidiOutBox());
		midi.updateMidiInput(1);	// no box: nothing to crash on, the entry list is empty
		EXPECT_EQ("", ports().getInputId());
	}

	TEST_F(MidiPortsTest, MenusTickTheOpenPortListEmptyNamesAndStopOnNone)
	{
		juce::PopupMenu menu;
		MidiPorts::createMidiInputMenu(menu, ports());
		auto list = items(menu);
		// None plus all five devices. Unlike the box, the menu keeps the unnamed one, so an
		// entry's position is the device's index plus 1.
		ASSERT_EQ(6u, list.size());
		EXPECT_EQ("<none>", list[0].text);
		EXPECT_TRUE(list[0].ticked);
		EXPECT_EQ("", list[2].text);
		for (const auto& i : list)
			EXPECT_TRUE(i.enabled);

		list[3].action();	// "In B"
		EXPECT_EQ("b", ports().getInputId());

		// Ticks are set when a menu is built, so the open port shows only in a new one.
		juce::PopupMenu again;
		MidiPorts::createMidiInputMenu(again, ports());
		list = items(again);
		EXPECT_FALSE(list[0].ticked);
		EXPECT_TRUE(list[3].ticked);
		EXPECT_TRUE(list[5].ticked);	// the same identifier
		EXPECT_FALSE(list[1].ticked);

		list[4].action();	// "Busy"
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ("Failed to open Midi Input.\n\nMake sure that the device is not already in use by another program.", ui.boxes[0].text);
		EXPECT_EQ("", ports().getInputId());

		list[1].action();
		EXPECT_EQ("a", ports().getInputId());
		list[0].action();	// "<none>" stops the port and says nothing
		EXPECT_EQ("", ports().getInputId());
		EXPECT_EQ(1u, ui.boxes.size());
	}

	TEST_F(MidiPortsTest, PortsMenuHoldsInputAndOutputSubmenus)
	{
		ASSERT_TRUE(ports().setMidiOutput("oa"));
		juce::PopupMenu menu;
		MidiPorts::createMidiPortsMenu(menu, ports());
		const auto list = items(menu);
		ASSERT_EQ(1u, list.size());
		EXPECT_EQ("MIDI Ports", list[0].text);
		ASSERT_EQ(2u, list[0].sub.size());
		EXPECT_EQ("Input", list[0].sub[0].text);
		EXPECT_EQ("Output", list[0].sub[1].text);
		const auto& outputs = list[0].sub[1].sub;
		ASSERT_EQ(3u, outputs.size());
		EXPECT_TRUE(outputs[1].ticked);
		// "Busy" is chosen while "oa" is open: the message appears and the open port is lost as
		// well.
		outputs[2].action();
		EXPECT_EQ("Failed to open Midi Output.\n\nMake sure that the device is not already in use by another program.", ui.boxes.at(0).text);
		EXPECT_EQ("", ports().getOutputId());
		outputs[0].action();
		EXPECT_EQ(1u, ui.boxes.size());
	}
}
