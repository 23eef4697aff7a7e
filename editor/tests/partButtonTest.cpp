/*
 * Tests a button that stands for one part and reacts to part drags, patch drags, dropped files and
 * clicks. The fixture builds an editor around a recording patch manager, a list of two patches,
 * and six buttons for parts 0 to 5. The tests call the drag and mouse callbacks directly and then
 * read what arrived in pm->copies, pm->selected, pm->files and ui.boxes. These records and the
 * list's selection add up within a test, so a table case has to clear them before it counts
 * entries.
 */
#include "editor/partButton.h"
#include "editor/savePatchDesc.h"
#include "editor/tests/support/partTestEditor.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "skin-ui/tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::test;
	using namespace pluginLib::patchDB;
	using patchManager::SavePatchDesc;
	using SourceDetails = juce::DragAndDropTarget::SourceDetails;

	// Counts calls of the left click hook, so that a test can tell the hook apart from the
	// ordinary JUCE click.
	class ClickCountingButton : public PartButton<juce::TextButton>
	{
	public:
		using PartButton::PartButton;
		void onLeftClick(const juce::MouseEvent&) override { ++leftClicks; }
		int leftClicks = 0;
	};

	class PartButtonTest : public ::testing::Test
	{
	protected:
		PartButtonTest()
		{
			auto owned = std::make_unique<PartPatchManager>();
			// The raw pointer has to be taken before the move, because owned is null afterwards.
			pm = owned.get();
			editor->setPatchManager(std::move(owned));
			// Makes button 0 the button of the current part. The drop table relies on this for its
			// case where the list also selects the row.
			pm->currentPart = 0;
			list = std::make_unique<TestPatchList>(*pm);
			for (uint8_t i = 0; i < 6; ++i)
			{
				buttons.push_back(std::make_unique<ClickCountingButton>(*editor));
				buttons.back()->setPart(i);
				// The frame test depends on this size: with 40 by 20 pixels the last pixel is (39,
				// 19).
				buttons.back()->setBounds(0, 0, 40, 20);
			}
			source = std::make_shared<DataSourceNode>();
			source->type = SourceType::LocalStorage;
			source->name = "User";
			patches = {makeListPatch(source, "One", 0), makeListPatch(source, "Two", 1)};
			auto search = std::make_shared<Search>();
			// Comes back as the handle of each recorded selection, which shows that the patch was
			// loaded in the context of this search.
			search->handle = 7;
			search->request.sourceNode = source;
			search->results.insert(patches.begin(), patches.end());
			list->setContent(search);
		}

		ClickCountingButton& button(const int _part) const { return *buttons[static_cast<size_t>(_part)]; }

		SourceDetails partDrag(const int _part, juce::Component* _from)
		{
			// juce::var shares ownership of the reference counted description, so it is freed with
			// the last var that holds it.
			return SourceDetails(juce::var(new SavePatchDesc(*pm, _part)), _from, {});
		}
		SourceDetails listDrag(const std::vector<PatchPtr>& _patches)
		{
			SavePatchDesc::PatchMap map;
			// The map is keyed by program, so two patches with the same program would collapse
			// into one entry and no longer test a drag of several patches.
			for (const auto& p : _patches)
				map[p->program] = p;
			return SourceDetails(juce::var(new SavePatchDesc(*pm, std::move(map))), list.get(), {});
		}

		// The order of the members matters. JUCE has to be up before the components exist, and the
		// editor needs processor, binding and home. Destruction runs backwards, so the buttons and
		// the list go before the editor they depend on.
		juce::ScopedJuceInitialiser_GUI gui;
		TempHome home;
		RecordingUiServices ui;
		TestEditorProcessor processor;
		pluginLib::ParameterBinding binding{processor.getController()};
		std::unique_ptr<ModuleEditor<Editor>> editor = makeTestEditor(processor, binding, home.path() + "/module/");
		// Not owned: the editor holds the manager, so this pointer is valid as long as the editor
		// lives.
		PartPatchManager* pm = nullptr;
		DataSourceNodePtr source;
		std::vector<PatchPtr> patches;
		std::unique_ptr<TestPatchList> list;
		std::vector<std::unique_ptr<ClickCountingButton>> buttons;
	};

	TEST_F(PartButtonTest, StartsWithoutPartAndNotDragOver)
	{
		ClickCountingButton b(*editor);
		// 255 is the value for a button that has not been given a part yet.
		EXPECT_EQ(255, b.getPart());
		EXPECT_FALSE(b.isDragOver());
	}

	TEST_F(PartButtonTest, InterestAndDropTable)
	{
		juce::Component plain;
		struct Case
		{
			const char* name;
			SourceDetails details;
			// The part whose button receives the drag, not the part it comes from.
			int button;
			bool interested;
			// Target part first, then source part: dropping part 3 on button 5 is recorded as {5,
			// 3}.
			std::vector<std::pair<uint8_t, uint8_t>> copies;
			std::vector<std::pair<uint32_t, PatchPtr>> selected;	// with the list's search handle 7
		};
		// Interest and effect are separate. Two patches, or a patch whose source component is not
		// a list, are accepted while hovering, yet the drop loads nothing. A part dragged onto its
		// own button is refused from the start.
		const std::vector<Case> cases = {
			{"OtherPart", partDrag(3, &button(3)), 5, true, {{5, 3}}, {}},
			{"OwnPart", partDrag(5, &button(5)), 5, false, {}, {}},
			{"OnePatchOntoTheCurrentPart", listDrag({patches[1]}), 0, true, {}, {{0, patches[1]}}},
			{"OnePatchOntoAnotherPart", listDrag({patches[0]}), 4, true, {}, {{4, patches[0]}}},
			{"TwoPatches", listDrag(patches), 4, true, {}, {}},
			{"NotADescription", SourceDetails(juce::var("text"), list.get(), {}), 4, false, {}, {}},
			{"PatchesNotFromAList", SourceDetails(listDrag({patches[0]}).description, &plain, {}), 4, true, {}, {}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			pm->copies.clear();
			pm->selected.clear();
			list->selection.clear();
			auto& b = button(c.button);
			EXPECT_EQ(c.interested, b.isInterestedInDragSource(c.details));
			// Called for refused drags too, so the button has to check its interest itself before
			// it turns on the drag over state.
			b.itemDragEnter(c.details);
			EXPECT_EQ(c.interested, b.isDragOver());
			// A drop has to end the drag over state whether or not it had an effect.
			b.itemDropped(c.details);
			EXPECT_FALSE(b.isDragOver());
			EXPECT_EQ(c.copies, pm->copies);
			// Has to stop the test on a mismatch, because the loop below indexes pm->selected by
			// the expected size.
			ASSERT_EQ(c.selected.size(), pm->selected.size());
			for (size_t i = 0; i < c.selected.size(); ++i)
			{
				EXPECT_EQ(c.selected[i].first, pm->selected[i].part);
				EXPECT_EQ(c.selected[i].second, pm->selected[i].patch);
				EXPECT_EQ(7, pm->selected[i].handle);
			}
		}

		// onto the current part the list selects the patch's row before it loads it
		button(0).itemDropped(listDrag({patches[1]}));
		// The selection was cleared at the start of the last table case, so the single row comes
		// from this drop.
		ASSERT_EQ(1, list->selection.size());
		EXPECT_EQ(patches[1], list->getPatch(static_cast<size_t>(list->selection[0])));

		const auto [patch, from] = ClickCountingButton::getPatchFromDragSource(listDrag({patches[0]}));
		EXPECT_EQ(patches[0], patch);
		EXPECT_EQ(list.get(), from);
		// With more than one patch there is no single one to return, so the patch half of the pair
		// is null.
		EXPECT_EQ(nullptr, ClickCountingButton::getPatchFromDragSource(listDrag(patches)).first);
	}

	TEST_F(PartButtonTest, OneFileLoadsTwoAreRefusedAFailureShowsTheMessage)
	{
		auto& b = button(2);
		EXPECT_TRUE(b.isInterestedInFileDrag({"/tmp/a.syx"}));
		EXPECT_FALSE(b.isInterestedInFileDrag({"/tmp/a.syx", "/tmp/b.syx"}));
		EXPECT_FALSE(b.isInterestedInFileDrag({}));

		b.fileDragEnter({"/tmp/a.syx"}, 1, 1);
		EXPECT_TRUE(b.isDragOver());
		b.fileDragExit({"/tmp/a.syx"});
		EXPECT_FALSE(b.isDragOver());

		// Makes the manager accept the file; with false, further down, the load fails and the
		// button has to report it.
		pm->fileHoldsOnePatch = true;
		// juce::String expects plain ASCII from a char pointer, so the umlaut has to go through
		// fromUTF8. The check below shows that the path arrives unchanged.
		b.filesDropped(juce::StringArray(juce::String::fromUTF8("/tmp/ä.syx")), 1, 1);
		ASSERT_EQ(1u, pm->files.size());
		EXPECT_EQ("/tmp/ä.syx", pm->files[0].first);
		EXPECT_EQ(2u, pm->files[0].second);
		EXPECT_TRUE(ui.boxes.empty());

		pm->fileHoldsOnePatch = false;
		b.fileDragEnter({"/tmp/b.mid"}, 1, 1);
		b.filesDropped({"/tmp/b.mid"}, 1, 1);
		// The highlight has to go even though the load failed.
		EXPECT_FALSE(b.isDragOver());
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ(UiServices::Icon::Warning, ui.boxes[0].icon);
		EXPECT_EQ(g_product, ui.boxes[0].title);
		EXPECT_EQ("Failed to load patch. Make sure that the format is supported and that the file only contains one patch.\n\n"
			"Drag files with multiple patches onto the Patch Manager instead to import them", ui.boxes[0].text);
	}

	TEST_F(PartButtonTest, WithoutPatchManagerDropsAreIgnored)
	{
		// This editor gets no patch manager. The description dropped below is still built with the
		// fixture's manager, so the drag itself is valid and only the receiving side lacks one.
		auto bare = makeTestEditor(processor, binding, home.path() + "/module/");
		ClickCountingButton b(*bare);
		b.setPart(1);
		b.filesDropped({"/tmp/a.syx"}, 1, 1);
		b.itemDropped(partDrag(3, &button(3)));
		EXPECT_TRUE(pm->copies.empty());
		EXPECT_TRUE(ui.boxes.empty());
		// and no part drag starts
		b.mouseDrag(genericUI::test::mouseEvent(b, {5.0f, 5.0f}, juce::ModifierKeys::leftButtonModifier, true));
		EXPECT_FALSE(bare->isDragAndDropActive());
	}

	TEST_F(PartButtonTest, DragOverDrawsAThreePixelGreenFrame)
	{
		auto& b = button(3);
		b.setButtonText("4");
		const auto green = juce::Colour(0xff00ff00);
		const auto before = genericUI::test::render(b);
		// Shows that the pixel is not green beforehand, so a green one later must come from the
		// drag.
		EXPECT_NE(green, before.getPixelAt(1, 1));

		// The drag has to come from another part, since the button refuses its own and would draw
		// no frame.
		b.itemDragEnter(partDrag(1, &button(1)));
		ASSERT_TRUE(b.isDragOver());
		const auto shot = genericUI::test::render(b);
		// Three pixels on a 40 by 20 button are columns 0 to 2 and 37 to 39 and rows 0 to 2 and 17
		// to 19. These points cover the four sides, including two opposite corners.
		for (const auto& p : {juce::Point<int>(0, 0), juce::Point<int>(2, 10), juce::Point<int>(39, 19), juce::Point<int>(20, 17), juce::Point<int>(37, 5)})
			EXPECT_EQ(green, shot.getPixelAt(p.x, p.y)) << p.toString();
		// The first pixels inside the left, right and top sides, which fail if the frame gets
		// thicker than three pixels.
		for (const auto& p : {juce::Point<int>(3, 10), juce::Point<int>(36, 10), juce::Point<int>(20, 3)})
			EXPECT_NE(green, shot.getPixelAt(p.x, p.y)) << p.toString();

		b.itemDragExit(partDrag(1, &button(1)));
		EXPECT_FALSE(b.isDragOver());
	}

	TEST_F(PartButtonTest, LeftClickHookOnlyOnALeftReleaseWhilePressedAndBeforeTheClick)
	{
		auto& b = button(1);
		b.setVisible(true);	// JUCE presses only visible buttons
		// Stays at -1 if onClick does not run, which differs from 0, the value for a click that
		// came before the hook.
		int clicksSeenByHook = -1;
		b.onClick = [&] { clicksSeenByHook = b.leftClicks; };
		const juce::Point<float> at{5.0f, 5.0f};

		// right button: never pressed, never a left click
		b.mouseDown(genericUI::test::mouseEvent(b, at, juce::ModifierKeys::rightButtonModifier));
		b.mouseUp(genericUI::test::mouseEvent(b, at, juce::ModifierKeys::rightButtonModifier));
		EXPECT_EQ(0, b.leftClicks);

		// released without being pressed
		b.mouseUp(genericUI::test::mouseEvent(b, at, juce::ModifierKeys::leftButtonModifier));
		EXPECT_EQ(0, b.leftClicks);

		b.mouseDown(genericUI::test::mouseEvent(b, at, juce::ModifierKeys::leftButtonModifier));
		// Without a pressed button the release below would not count, and the failure would look
		// like a missing hook.
		ASSERT_TRUE(b.isDown());
		b.mouseUp(genericUI::test::mouseEvent(b, at, juce::ModifierKeys::leftButtonModifier));
		EXPECT_EQ(1, b.leftClicks);
		EXPECT_EQ(1, clicksSeenByHook);	// the hook ran first
	}
}
