// The product's editor state: the built-in skin on first start, the editor it makes, and the
// product's menu entries with and without a device.
#include "product/quorvelEditorState.h"
#include "product/tests/support/productTestSupport.h"

#include "editor/editor.h"
#include "plugin/tests/support/testProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
	using namespace virus;
	using namespace virus::test;

	// A device with the clock and rates of the menu's cases
	class MenuDevice : public RecordingDevice
	{
	public:
		// A refusal leaves the percent untouched, which lets a test tell a refused choice from an
		// accepted one.
		bool setDspClockPercent(const uint32_t _percent) override
		{
			if (!accepts)
				return false;
			percent = _percent;
			return true;
		}
		uint32_t getDspClockPercent() const override { return percent; }
		uint64_t getDspClockHz() const override { return clockHz; }
		std::vector<float> getSupportedSamplerates() const override { return rates; }
		std::vector<float> getPreferredSamplerates() const override { return preferred; }

		bool accepts = true;
		uint32_t percent = 100;
		uint64_t clockHz = 144000000;
		// Contains the two preferred rates as well. The menu has to sort these into its official
		// group and list the other four separately.
		std::vector<float> rates{32000.0f, 44100.0f, 48000.0f, 64000.0f, 88200.0f, 96000.0f};
		std::vector<float> preferred{44100.0f, 48000.0f};
	};

	// A flat copy of one menu entry for easy comparison. The action is copied and can be called at
	// any time while its targets live, but subMenu is borrowed from the menu that was read and
	// must not be used after that menu is gone.
	struct Item
	{
		std::string text;
		bool enabled;
		bool ticked;
		bool header;
		bool separator;
		std::function<void()> action;
		const juce::PopupMenu* subMenu;
	};

	std::vector<Item> itemsOf(const juce::PopupMenu& _menu)
	{
		std::vector<Item> items;
		// Walks the top level of the menu and does not go down into sub-menus; those are reached
		// through the pointer kept in each item.
		for (juce::PopupMenu::MenuItemIterator it(_menu); it.next();)
		{
			const auto& i = it.getItem();
			items.push_back({i.text.toStdString(), i.isEnabled, i.isTicked, i.isSectionHeader, i.isSeparator, i.action, i.subMenu.get()});
		}
		return items;
	}

	// Gives null when no entry has the title, and also when the first entry with that title has no
	// sub-menu. The result belongs to _menu.
	const juce::PopupMenu* subMenu(const juce::PopupMenu& _menu, const std::string& _title)
	{
		for (const auto& i : itemsOf(_menu))
		{
			if (i.text == _title)
				return i.subMenu;
		}
		return nullptr;
	}

	std::vector<std::string> ticked(const juce::PopupMenu& _menu)
	{
		std::vector<std::string> t;
		for (const auto& i : itemsOf(_menu))
		{
			if (i.ticked)
				t.push_back(i.text);
		}
		return t;
	}

	class EditorState : public ::testing::Test
	{
	protected:
		// Sets up the chain that the tests work on: ROM list and factory first, then the
		// processor, then the editor state made by it. Without a device, both the list and the
		// factory stay empty. _accepts decides whether the device agrees to a new clock.
		void create(const bool _withDevice, const bool _accepts = true)
		{
			std::vector<virusLib::ROMFile> roms;
			TestProcessor::DeviceFactory factory;
			if (_withDevice)
			{
				roms.push_back(makeRom(virusLib::DeviceModel::VI2, "/roms/virus_ti.bin"));
				factory = [this, _accepts](const virusLib::ROMFile*)
				{
					// The fixture keeps a plain pointer to look at the device and never deletes
					// it. It is null until the factory has been called.
					device = new MenuDevice();
					device->accepts = _accepts;
					return device;
				};
			}
			processor = std::make_unique<TestProcessor>(std::move(roms), factory);
			processor->prepareToPlay(44100.0, 512);
			state.reset(processor->createEditorState());
			ASSERT_NE(state, nullptr);
		}

		~EditorState() override
		{
			// The state works on the processor, so it has to go first. The explicit order keeps
			// this true even if the members below are rearranged.
			state.reset();
			processor.reset();
		}

		// Builds a new menu on each call. Ticks are set while a menu is built, so a test calls
		// this again to see the effect of a choice.
		juce::PopupMenu advanced(const bool _enabled)
		{
			juce::PopupMenu m;
			EXPECT_TRUE(state->initAdvancedContextMenu(m, _enabled));
			return m;
		}

		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		MenuDevice* device = nullptr;
		std::unique_ptr<TestProcessor> processor;
		std::unique_ptr<jucePluginEditorLib::PluginEditorState> state;
	};

	TEST_F(EditorState, FirstStartOpensTheBuiltinSkinInAPlainEditor)
	{
		create(true);
		EXPECT_TRUE(processor->hasEditor());
		EXPECT_NE(dynamic_cast<QuorvelEditorState*>(state.get()), nullptr);
		ASSERT_EQ(state->getIncludedSkins().size(), 1u);
		const jucePluginEditorLib::PluginEditorState::Skin builtin{"TI Vosmir", "VirusTI_Vosmir.json", ""};
		// With nothing chosen before, the list of included skins, the current skin and the one
		// read from the settings all have to agree on the same entry.
		EXPECT_EQ(state->getIncludedSkins()[0], builtin);
		EXPECT_EQ(state->getCurrentSkin(), builtin);
		EXPECT_EQ(state->readSkinFromConfig(), builtin);
		auto* editor = dynamic_cast<jucePluginEditorLib::Editor*>(state->getEditor());
		ASSERT_NE(editor, nullptr);
		EXPECT_EQ(state->getWidth(), 1280);
		EXPECT_EQ(state->getHeight(), 800);
		EXPECT_FLOAT_EQ(state->getRootScale(), 1.0f);
		EXPECT_FALSE(editor->findComponentsByParam("Cutoff").empty());
		EXPECT_TRUE(notifications.get().empty());
	}

	// Counts differences on every second pixel of every second row, a quarter of the picture, to
	// keep the slow pixel reads down. The size is taken from _a, so both images should be equally
	// large.
	int differingPixels(const juce::Image& _a, const juce::Image& _b)
	{
		int n = 0;
		for (int y = 0; y < _a.getHeight(); y += 2)
		{
			for (int x = 0; x < _a.getWidth(); x += 2)
				n += _a.getPixelAt(x, y) != _b.getPixelAt(x, y) ? 1 : 0;
		}
		return n;
	}

	// The built-in skin exported into the skins folder loads back from there as a user skin, with the
	// same picture; a changed file in that folder shows, so the folder is really read
	TEST_F(EditorState, AnExportedSkinLoadsBackAsAUserSkin)
	{
		create(true);
		auto* builtin = state->getEditor();
		ASSERT_NE(builtin, nullptr);
		const auto skins = state->getSkinFolder();
		const juce::File exported(skins + "Vosmir");
		// Clears what an interrupted earlier run may have left, so that the files checked below
		// come from this export.
		exported.deleteRecursively();
		ASSERT_EQ(builtin->exportToFolder(skins), "");
		ASSERT_TRUE(exported.getChildFile("VirusTI_Vosmir.json").existsAsFile());
		ASSERT_TRUE(exported.getChildFile("Digital.ttf").existsAsFile());

		// The folder is put directly in front of file names, hence the slash at its end.
		const jucePluginEditorLib::PluginEditorState::Skin user{"Vosmir", "VirusTI_Vosmir.json", skins + "Vosmir/"};
		// Draws at scale 1 whatever the display uses, so that pictures of different editors can be
		// compared pixel by pixel.
		const auto snapshot = [](juce::Component& _c) { return _c.createComponentSnapshot(_c.getLocalBounds(), true, 1.0f); };
		const auto original = snapshot(*builtin);
		{
			// The block ends this editor's life before the picture file is replaced below.
			std::unique_ptr<genericUI::Editor> reloaded(state->createEditor(user));
			ASSERT_NE(reloaded, nullptr);
			EXPECT_EQ(differingPixels(original, snapshot(*reloaded)), 0);
		}

		// A plain red picture takes the place of one exported panel. It differs clearly from the
		// panel's real image, so an editor that reads the folder cannot look the same as before.
		juce::Image filled(juce::Image::RGB, 1024, 688, true);
		filled.clear(filled.getBounds(), juce::Colours::red);
		juce::MemoryOutputStream png;
		ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(filled, png));
		ASSERT_TRUE(exported.getChildFile("panel_1_easy_edit.png").replaceWithData(png.getData(), png.getDataSize()));
		{
			std::unique_ptr<genericUI::Editor> changed(state->createEditor(user));
			// Each counted sample stands for a block of 2 by 2 pixels, so more than 1000 of them
			// mean a changed area of roughly 4000 pixels.
			EXPECT_GT(differingPixels(original, snapshot(*changed)), 1000);
		}
		// Not reached when an ASSERT above fails, which is why the folder is also deleted at the
		// start.
		exported.deleteRecursively();
	}

	TEST_F(EditorState, OutputGainTicksTheExactFactorAndSetsIt)
	{
		create(true);
		juce::PopupMenu main;
		state->initContextMenu(main);
		const auto mainItems = itemsOf(main);
		// the built-in skin's editor has a logo LED: its switch follows the gain menu, ticked at first
		ASSERT_EQ(mainItems.size(), 2u);
		EXPECT_EQ(mainItems[1].text, "Enable Logo Animation");
		EXPECT_TRUE(mainItems[1].ticked);
		const auto* gain = subMenu(main, "Output Gain");
		ASSERT_NE(gain, nullptr);
		const auto items = itemsOf(*gain);
		const std::vector<std::string> labels{"-12 dB", "-6 dB", "0 dB (default)", "+6 dB", "+12 dB"};
		ASSERT_EQ(items.size(), labels.size());
		for (size_t i = 0; i < items.size(); ++i)
		{
			EXPECT_EQ(items[i].text, labels[i]);
			EXPECT_TRUE(items[i].enabled);
		}
		EXPECT_EQ(ticked(*gain), std::vector<std::string>{"0 dB (default)"});

		// Entry 3 is "+6 dB", which is stored as the plain factor 2.0 and not as a decibel value.
		items[3].action();
		EXPECT_EQ(processor->getOutputGain(), 2.0f);

		processor->setOutputGain(0.7f);	// as a stored state may bring it
		juce::PopupMenu again;
		state->initContextMenu(again);
		// 0.7 equals none of the factors on offer. No entry may be ticked then, not even the
		// nearest one.
		EXPECT_TRUE(ticked(*subMenu(again, "Output Gain")).empty());
	}

	TEST_F(EditorState, DspClockLabelsTicksAndChoices)
	{
		create(true);
		ASSERT_NE(device, nullptr);
		const auto menu = advanced(true);
		const auto* clock = subMenu(menu, "DSP Clock");
		ASSERT_NE(clock, nullptr);
		// Each label is the percentage of the device's 144 MHz, for example 75% of 144 = 108 MHz.
		const std::vector<std::string> labels{"50% (72 MHz)", "75% (108 MHz)", "100% (144 MHz) (Default)", "125% (180 MHz)", "150% (216 MHz)", "200% (288 MHz)"};
		const auto items = itemsOf(*clock);
		ASSERT_EQ(items.size(), labels.size());
		for (size_t i = 0; i < items.size(); ++i)
		{
			EXPECT_EQ(items[i].text, labels[i]);
			EXPECT_TRUE(items[i].enabled);
		}
		EXPECT_EQ(ticked(*clock), std::vector<std::string>{labels[2]});

		// Entry 4 is 150%. The device has to receive the value and the processor has to remember
		// it.
		items[4].action();
		EXPECT_EQ(device->percent, 150u);
		EXPECT_EQ(processor->getDspClockPercent(), 150u);
		// The temporary menu lives until the end of this full expression, so the borrowed sub-menu
		// is still valid while ticked reads it.
		EXPECT_EQ(ticked(*subMenu(advanced(true), "DSP Clock")), std::vector<std::string>{labels[4]});

		// 64 bits: a 3 GHz clock at 200 % does not wrap
		EXPECT_EQ(VirusEditorState::clockLabel(200, 3000000000ull), "200% (6000 MHz)");
		// The result is cut off and not rounded: 75% of 99999999 Hz is just under 75 MHz and shows
		// as 74.
		EXPECT_EQ(VirusEditorState::clockLabel(75, 99999999ull), "75% (74 MHz)");
	}

	TEST_F(EditorState, ARefusedClockLeavesTheStoredPercent)
	{
		create(true, false);
		const auto menu = advanced(true);
		const auto* clock = subMenu(menu, "DSP Clock");
		ASSERT_NE(clock, nullptr);
		// Chooses 200% on a device that refuses. The processor must not remember a percent that
		// the device did not take.
		itemsOf(*clock)[5].action();
		EXPECT_EQ(device->percent, 100u);
		EXPECT_EQ(processor->getDspClockPercent(), 100u);
	}

	TEST_F(EditorState, DeviceSamplerateGroupsOfficialAndUndocumentedRates)
	{
		create(true);
		const auto menu = advanced(true);
		const auto* rates = subMenu(menu, "Device Samplerate");
		ASSERT_NE(rates, nullptr);
		const auto items = itemsOf(*rates);
		std::vector<std::string> texts;
		// Separators have no text of their own, so they are written as "-" to make their position
		// part of the comparison.
		for (const auto& i : items)
			texts.push_back(i.separator ? "-" : i.text);
		EXPECT_EQ(texts, (std::vector<std::string>{"Automatic (Match with host)", "-", "Official, used automatically", "44100 Hz", "48000 Hz",
			"-", "Undocumented, use with care", "32000 Hz", "64000 Hz", "88200 Hz", "96000 Hz"}));
		EXPECT_TRUE(items[1].separator);
		EXPECT_TRUE(items[2].header);
		EXPECT_EQ(ticked(*rates), std::vector<std::string>{"Automatic (Match with host)"});

		items[4].action();	// 48000 Hz
		EXPECT_EQ(processor->getPreferredDeviceSamplerate(), 48000.0f);

		// The stored rate need not match exactly to be ticked: 44100.4 still marks the 44100 Hz
		// entry.
		processor->setPreferredDeviceSamplerate(44100.4f);
		EXPECT_EQ(ticked(*subMenu(advanced(true), "Device Samplerate")), std::vector<std::string>{"44100 Hz"});

		// The automatic choice is stored as a rate of 0.
		items[0].action();
		EXPECT_EQ(processor->getPreferredDeviceSamplerate(), 0.0f);
	}

	TEST_F(EditorState, AdvancedOptionsOffDisableTheChoicesButAutomatic)
	{
		create(true);
		const auto menu = advanced(false);
		for (const auto& i : itemsOf(*subMenu(menu, "DSP Clock")))
			EXPECT_FALSE(i.enabled) << i.text;
		for (const auto& i : itemsOf(*subMenu(menu, "Device Samplerate")))
		{
			if (i.separator || i.header)
				continue;
			// Automatic has to stay available, so that a user with the advanced options off can
			// still leave a fixed rate chosen earlier.
			EXPECT_EQ(i.enabled, i.text == "Automatic (Match with host)") << i.text;
		}
	}

	TEST_F(EditorState, WithoutADeviceTheClockShowsZeroAndNothingChanges)
	{
		create(false);
		// Either no device at all or one that is not valid will do; the menu has to treat both as
		// missing.
		ASSERT_FALSE(processor->getDevice() && processor->getDevice()->isValid());
		const auto menu = advanced(true);
		// The rates come from the device, so without one the sub-menu is left out altogether,
		// while the clock menu stays with its fixed percentages.
		EXPECT_EQ(subMenu(menu, "Device Samplerate"), nullptr);
		const auto* clock = subMenu(menu, "DSP Clock");
		ASSERT_NE(clock, nullptr);
		const auto items = itemsOf(*clock);
		ASSERT_EQ(items.size(), 6u);
		EXPECT_EQ(items[0].text, "50% (0 MHz)");
		EXPECT_EQ(items[2].text, "100% (0 MHz) (Default)");
		const auto before = processor->getDspClockPercent();
		// The entry can still be called without a device. It must do nothing then, so the stored
		// percent is compared with the one read just before.
		items[5].action();
		EXPECT_EQ(processor->getDspClockPercent(), before);
		// the editor opens all the same
		EXPECT_NE(state->getEditor(), nullptr);
	}
}
