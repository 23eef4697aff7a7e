// The context menu of a bound control: locks per part, copy and paste through the clipboard JSON,
// links between parts.
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "plugin/controller.h"
#include "plugin/parameter.h"

#include <gtest/gtest.h>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;
	using Lines = std::vector<std::string>;

	// Opens the window of one processor and drives the menus of its controls through the recorder.
	// Menu contents are compared as text lines, where "---" is a separator and a trailing " >"
	// marks a submenu.
	class ContextMenuTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			processor.testEditors = true;
			window.reset(processor.createEditor());
			editor = processor.getEditorState()->getEditor();
			ASSERT_NE(nullptr, editor);
		}

		void TearDown() override { window.reset(); }

		juce::MouseEvent rightClick(juce::Component* _c) const
		{
			const auto now = juce::Time::getCurrentTime();
			const auto mods = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
			return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {1.0f, 1.0f}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, _c, _c, now, {1.0f, 1.0f}, now, 1, false);
		}

		// the menu of the control named like the parameter; none when the call answers false
		std::optional<juce::PopupMenu> menuOf(const std::string& _control)
		{
			// Emptied first, so that the count below covers this call alone: exactly one menu on
			// success, none on refusal.
			ui.menus.clear();
			const auto e = rightClick(editor->findComponent(_control));
			if (!editor->openContextMenuForParameter(&e))
			{
				EXPECT_TRUE(ui.menus.empty());
				return {};
			}
			EXPECT_EQ(1u, ui.menus.size());
			return ui.menus.back();
		}

		Lines snapshot(const std::string& _control)
		{
			const auto m = menuOf(_control);
			// The placeholder line makes a missing menu fail the comparison with readable text
			// instead of dereferencing an empty optional.
			return m ? snapshotOf(*m) : Lines{"no menu"};
		}

		// Opens a new menu on each call, since its entries change with the clipboard, the locks
		// and the current part. A failed assertion leaves only this helper, and the test goes on.
		void run(const std::string& _control, const std::vector<std::string>& _path)
		{
			const auto m = menuOf(_control);
			ASSERT_TRUE(m);
			ASSERT_TRUE(runEntry(*m, _path)) << _path.back();
		}

		pluginLib::Parameter& param(const std::string& _name, const uint8_t _part = 0)
		{
			// Dereferenced unchecked: the name must be one of the test plug-in's parameters. Parts
			// count from 0.
			return *processor.getController().getParameter(_name, _part);
		}

		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		TestEditorProcessor processor;
		std::unique_ptr<juce::AudioProcessorEditor> window;
		// Borrowed from the processor's editor state. Loading another skin would replace the
		// editor and leave this pointer stale.
		Editor* editor = nullptr;
	};

	TEST_F(ContextMenuTest, DeclinesNullEventsUnboundControlsAndParametersInNoRegion)
	{
		EXPECT_FALSE(editor->openContextMenuForParameter(nullptr));
		EXPECT_FALSE(menuOf("Title"));	// a label: not bound
		EXPECT_FALSE(menuOf("Tempo"));	// bound, in no region
		// Never added to the editor, so no binding can name it.
		juce::Component loose;
		const auto e = rightClick(&loose);
		EXPECT_FALSE(editor->openContextMenuForParameter(&e));
	}

	TEST_F(ContextMenuTest, AParameterInTwoRegionsListsBothInIdOrder)
	{
		const auto m = menuOf("Env Amount");
		ASSERT_TRUE(m);
		// The order follows the ids, "amp" before "filter", and each kind of entry lists both
		// regions before the next separator.
		EXPECT_EQ((Lines{"Lock region 'Amplifier'", "Lock region 'Filter'", "---", "Copy region 'Amplifier'", "Copy region 'Filter'", "---", "Parameter Links >"}), snapshotOf(*m));
		const auto links = findEntry(*m, {"Parameter Links"});
		EXPECT_EQ((Lines{"Region 'Amplifier' >", "Region 'Filter' >"}), snapshotOf(*links->subMenu));

		Lines parts;
		// The menu counts parts from 1 and leaves out the current one: with part 0 current, the
		// entries run from 2 to 16, fifteen in all.
		for (int j = 2; j <= 16; ++j)
			parts.push_back("Link Part " + std::to_string(j));
		EXPECT_EQ(parts, snapshotOf(*findEntry(*m, {"Parameter Links", "Region 'Filter'"})->subMenu));
	}

	TEST_F(ContextMenuTest, CopyThenPasteRegionAndValue)
	{
		// Two different values, so that a mix-up between the parameters would show after the
		// paste.
		param("Cutoff").setValueNotifyingHost(40, pluginLib::Parameter::Origin::Ui);
		param("Resonance").setValueNotifyingHost(41, pluginLib::Parameter::Origin::Ui);
		run("Cutoff", {"Copy region 'Filter'"});
		EXPECT_EQ(1, ui.copies);

		// Entries carry the display name, "Cutoff (shown)", while controls and parameters are
		// looked up by the plain name "Cutoff".
		EXPECT_EQ((Lines{"Lock region 'Filter'", "---", "Copy region 'Filter'", "---", "Paste region 'Filter'", "---",
			"Paste value '40' for parameter 'Cutoff (shown)'", "---", "Parameter Links >"}), snapshot("Cutoff"));
		// the combo box shows the text of the copied value
		EXPECT_EQ((Lines{"Lock region 'Filter'", "---", "Copy region 'Filter'", "---", "Paste region 'Filter'", "---",
			"Paste value 'Low' for parameter 'Filter Mode (shown)'", "---", "Parameter Links >"}), snapshot("Filter Mode"));
		// the amplifier's group holds only "Env Amount" of its eight: no paste of that region
		EXPECT_EQ((Lines{"Lock region 'Amplifier'", "Lock region 'Filter'", "---", "Copy region 'Amplifier'", "Copy region 'Filter'", "---",
			"Paste region 'Filter'", "---", "Paste value '0' for parameter 'Env Amount (shown)'", "---", "Parameter Links >"}), snapshot("Env Amount"));

		// Moves both values away from the copied ones and sets another origin, so the checks below
		// can only pass if the paste wrote 40 and 41 itself and marked the change as Ui.
		param("Cutoff").setValueNotifyingHost(5, pluginLib::Parameter::Origin::HostAutomation);
		param("Resonance").setValueNotifyingHost(6, pluginLib::Parameter::Origin::HostAutomation);
		// Opened on Resonance though the copy was made on Cutoff: a region paste does not depend
		// on which of its controls was clicked.
		run("Resonance", {"Paste region 'Filter'"});
		EXPECT_EQ(40, param("Cutoff").getUnnormalizedValue());
		EXPECT_EQ(41, param("Resonance").getUnnormalizedValue());
		EXPECT_EQ(pluginLib::Parameter::Origin::Ui, param("Cutoff").getChangeOrigin());

		param("Cutoff").setValueNotifyingHost(7, pluginLib::Parameter::Origin::HostAutomation);
		run("Cutoff", {"Paste value '40' for parameter 'Cutoff (shown)'"});
		EXPECT_EQ(40, param("Cutoff").getUnnormalizedValue());
		EXPECT_EQ(41, param("Resonance").getUnnormalizedValue());	// only the one value
	}

	TEST_F(ContextMenuTest, PasteValueOfAParameterWithANegativeMinimum)
	{
		param("Pan").setValueNotifyingHost(10, pluginLib::Parameter::Origin::Ui);
		run("Pan", {"Copy region 'Amplifier'"});
		// Leaves 10 only in the clipboard, so finding it in the parameter again proves the paste.
		param("Pan").setValueNotifyingHost(-30, pluginLib::Parameter::Origin::HostAutomation);

		const auto m = menuOf("Pan");
		ASSERT_TRUE(m);
		// the text list counts from the minimum: the entry of 10 is "10", not the 11th text
		ASSERT_TRUE(findEntry(*m, {"Paste value '10' for parameter 'Pan (shown)'"}));
		ASSERT_TRUE(runEntry(*m, {"Paste region 'Amplifier'"}));
		EXPECT_EQ(10, param("Pan").getUnnormalizedValue());
		EXPECT_EQ(pluginLib::Parameter::Origin::Ui, param("Pan").getChangeOrigin());
	}

	TEST_F(ContextMenuTest, AGroupLackingAParameterOffersOnlyTheValue)
	{
		param("Cutoff").setValueNotifyingHost(12, pluginLib::Parameter::Origin::Ui);
		// The group is named "filter" but holds two of the region's parameters. That is too few
		// for a region paste, yet Cutoff is among them, so its value is still offered.
		ASSERT_TRUE(editor->copyParametersToClipboard({"Cutoff", "Resonance"}, "filter"));
		EXPECT_EQ((Lines{"Lock region 'Filter'", "---", "Copy region 'Filter'", "---", "Paste value '12' for parameter 'Cutoff (shown)'", "---", "Parameter Links >"}), snapshot("Cutoff"));

		// another plug-in's text or no JSON at all: no paste entries
		for (const std::string& text : {std::string("not json"), std::string(R"({"plugin":"Other","pluginVersionNumber":20000,"formatVersion":1,"parameters":{"Cutoff":1}})")})
		{
			// Replaces the clipboard text directly, past the copy functions, to stand for text
			// that came from elsewhere.
			ui.clipboard = text;
			EXPECT_EQ((Lines{"Lock region 'Filter'", "---", "Copy region 'Filter'", "---", "Parameter Links >"}), snapshot("Cutoff"));
		}

		// An empty list and an unknown region have nothing to copy and are refused.
		EXPECT_FALSE(editor->copyParametersToClipboard({}, "filter"));
		EXPECT_FALSE(editor->copyRegionToClipboard("nope"));
		EXPECT_FALSE(editor->setParameters({{"No Such", 1}}));
		// One known name is enough for success: the unknown one is skipped and Volume still gets
		// its 3.
		EXPECT_TRUE(editor->setParameters({{"No Such", 1}, {"Volume", 3}}));
		EXPECT_EQ(3, param("Volume").getUnnormalizedValue());
	}

	TEST_F(ContextMenuTest, LinksToOtherPartsToggle)
	{
		auto& links = processor.getController().getParameterLinks();
		run("Cutoff", {"Parameter Links", "Region 'Filter'", "Link Part 3"});
		// The menu counts parts from 1 and the links from 0, so "Link Part 3" on part 0 links 0 to
		// 2.
		EXPECT_TRUE(links.isRegionLinked("filter", 0, 2));
		EXPECT_TRUE(findEntry(*menuOf("Cutoff"), {"Parameter Links", "Region 'Filter'", "Link Part 3"})->ticked);

		// part 3 follows part 1
		param("Cutoff").setValueNotifyingHost(70, pluginLib::Parameter::Origin::Ui);
		// Messages are pumped until the linked part has the value, as the change need not arrive
		// within the call that caused it.
		EXPECT_TRUE(pluginLib::test::pumpMessagesUntil([&] { return param("Cutoff", 2).getUnnormalizedValue() == 70; }));

		// The entry keeps its text when the link exists and only gains a tick, so the same path
		// removes the link.
		run("Cutoff", {"Parameter Links", "Region 'Filter'", "Link Part 3"});
		EXPECT_FALSE(links.isRegionLinked("filter", 0, 2));
	}

	TEST_F(ContextMenuTest, LocksArePerPart)
	{
		auto& binding = processor.getEditorState()->getParameterBinding();
		// The menu acts on the binding's current part, so the lock must land on part 2 and on no
		// fixed part.
		binding.setPart(2);
		run("Cutoff", {"Lock region 'Filter'"});
		EXPECT_TRUE(processor.getController().getParameterLocking().isRegionLocked(2, "filter"));
		EXPECT_EQ("Unlock region 'Filter'", snapshot("Cutoff")[0]);

		// Back on part 0 the same control offers to lock again, which shows that the lock of part
		// 2 did not spread.
		binding.setPart(0);
		EXPECT_EQ("Lock region 'Filter'", snapshot("Cutoff")[0]);
		binding.setPart(2);
		run("Cutoff", {"Unlock region 'Filter'"});
		EXPECT_FALSE(processor.getController().getParameterLocking().isRegionLocked(2, "filter"));
	}
}
