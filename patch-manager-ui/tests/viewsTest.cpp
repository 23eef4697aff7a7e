/*
 * Tests the patch manager's widgets by feeding them made-up mouse, key and drag input and checking
 * selections, texts, drop results and written files. ViewsTest extends PmFixture: its SetUp
 * creates a patch manager, loads the fixture data and opens one tree node on a rom bank of 8
 * patches and one on a user bank of 4, whose searches the grid and list tests display. Changes to
 * the database and posted messages take effect later, so tests call settle() or pumpMessages()
 * before checking them. Message boxes, file choosers and the clipboard go through the ui object: a
 * test queues answers there and then reads back what was asked.
 */
#include "support/pmFixture.h"

#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/info.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/listItem.h"
#include "patch-manager-ui/search.h"
#include "patch-manager-ui/status.h"
#include "patch-manager-ui/tree.h"

#include "editor/savePatchDesc.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"

#include "skin-ui/tests/support/fixtures.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include "synth/midiToSysex.h"
#include "plugin/tests/support/builtinDescriptions.h"
#include "plugin/tests/support/testProcessor.h"

#include <fstream>

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;
	using genericUI::test::mouseEvent;

	// Gives a bank as "name:program" strings in local storage order, so that one vector comparison
	// checks names, program numbers and patch count together. A bank with just the patch Saved at
	// program 0 gives {"Saved:0"}.
	std::vector<std::string> byProgramOf(PatchManagerUi& _pm, const DataSourceNodePtr& _ds)
	{
		auto patches = _pm.getPatches(_ds);
		ListModel::sortPatches(patches, SourceType::LocalStorage);
		std::vector<std::string> r;
		for (const auto& p : patches)
			r.push_back(p->getName() + ":" + std::to_string(p->program));
		return r;
	}

	class ViewsTest : public PmFixture
	{
	protected:
		// The order matters: the patch manager must exist before data is added, and the sources
		// before tree nodes are made for them. The closing settle() lets the node searches finish,
		// because the tests hand their search handles straight to the grid or list.
		void SetUp() override
		{
			PmFixture::SetUp();
			createPatchManager(false);
			addFixtureData();
			romNode = addSourceNode(*rom0);
			userNode = addSourceNode(*user);
			settle();
		}

		// the grid alone, sized, showing a search of _count rom patches
		Grid& gridWith(const int _height)
		{
			// Makes the grid the active view and fills it with the rom bank's search, ready for
			// index and pixel checks.
			pm->setLayout(LayoutType::Grid);
			auto& grid = pm->getGrid();
			grid.setSize(600, _height);
			// A fixed thickness keeps the row arithmetic the same everywhere, since the scroll
			// bar's height is taken off the space for rows.
			grid.getViewport().setScrollBarThickness(8);
			grid.setContent(romNode->getSearchHandle());
			// The size was set before the scroll bar thickness, so the layout is worked out once
			// more with both values in place.
			grid.resized();
			return grid;
		}

		// Builds the drag information for a drop target. The x position is fixed at 5 because the
		// drop zones under test depend on y alone.
		juce::DragAndDropTarget::SourceDetails details(juce::Component* _source, const juce::var& _desc, int _y) const
		{
			return juce::DragAndDropTarget::SourceDetails(_desc, _source, {5, _y});
		}

		// Both nodes are set in SetUp and used for their search handles; the tests do not delete
		// them.
		TreeItem* romNode = nullptr;
		TreeItem* userNode = nullptr;
	};

	// Checks how the grid turns its height into rows, columns and cell rectangles, down to a
	// height of zero.
	TEST_F(ViewsTest, GridGeometry)
	{
		auto& grid = gridWith(481);
		// Height 481 less the 8 pixel scroll bar leaves 473; 32 rows of 14.75 take 472 of it.
		EXPECT_FLOAT_EQ(14.75f, grid.getItemHeight());
		EXPECT_EQ(32, grid.getRowsPerColumn());
		EXPECT_EQ(1, grid.getColumnCount()) << "8 rom patches";

		// 128 entries fill four columns, 560 pixels wide
		std::vector<PatchPtr> many;
		for (uint32_t i = 0; i < 128; ++i)
		{
			// The index goes into both the name and the data, so no two of these patches are
			// alike.
			auto p = pm->initializePatch(dbtest::makeToyPatch((juce::String("G") + juce::String(i)).toStdString(), 0, 0, {static_cast<uint8_t>(i), 1}));
			p->program = i;
			p->source = rom0;
			many.push_back(p);
		}
		// The search is put together by hand and given directly to the grid, so the 128 patches
		// need not be in the database.
		auto s = std::make_shared<pluginLib::patchDB::Search>();
		s->handle = 999;
		s->request.sourceNode = rom0;
		s->results.insert(many.begin(), many.end());
		grid.setContent(s);
		EXPECT_EQ(4, grid.getColumnCount());
		EXPECT_EQ(560, grid.getItemContainer().getWidth());
		// Entries run down a column first. With 32 rows, entry 33 is column 1, row 1, so x is 140
		// and y is 14.75 cut to 14.
		EXPECT_EQ(juce::Rectangle<int>(140, 14, 140, 14), grid.getCellBounds(33));
		// The reverse lookup: 150 / 140 gives column 1, 20 / 14.75 gives row 1, and 1 * 32 + 1 is
		// 33.
		EXPECT_EQ(33, grid.getEntryAt({150, 20}));
		EXPECT_LE(grid.getComponentCount(), 128u);

		// lower than one cell: still one row per column, no division by zero
		grid.setSize(600, 5);
		grid.resized();
		EXPECT_GT(grid.getItemHeight(), 0.0f);
		EXPECT_EQ(1, grid.getRowsPerColumn());
		EXPECT_EQ(128, grid.getColumnCount());
		// Moves the selection while there is a single row per column, where the row arithmetic has
		// its smallest divisor.
		grid.moveSelection(0, 1, false);
		// At height zero the grid must still keep a positive item height, also when the model
		// reports a change in that state.
		grid.setSize(600, 0);
		grid.resized();
		grid.onModelChanged();
		EXPECT_GT(grid.getItemHeight(), 0.0f);
	}

	// Checks cursor movement over 100 entries in columns of 32, which leaves the last column with
	// just the entries 96 to 99.
	TEST_F(ViewsTest, GridMoveSelection)
	{
		auto& grid = gridWith(481);
		std::vector<PatchPtr> many;
		for (uint32_t i = 0; i < 100; ++i)
		{
			auto p = pm->initializePatch(dbtest::makeToyPatch((juce::String("M") + juce::String(i)).toStdString(), 0, 0, {static_cast<uint8_t>(i), 2}));
			p->program = i;
			p->source = rom0;
			many.push_back(p);
		}
		auto s = std::make_shared<pluginLib::patchDB::Search>();
		s->handle = 998;
		s->request.sourceNode = rom0;
		s->results.insert(many.begin(), many.end());
		grid.setContent(s);
		ASSERT_EQ(32, grid.getRowsPerColumn());
		ASSERT_EQ(4, grid.getColumnCount());

		// A vertical step moves the index by 1 and so runs on into the next column; a horizontal
		// step moves it by 32. From 5 one column right is 37, while from 70 it would be 102 and is
		// cut to 99.
		struct Case { int anchor; int dx; int dy; int expected; };
		const Case cases[] = {
			{-1, 0, 1, 0},		// no anchor yet
			{31, 0, 1, 32},		// bottom of a column: top of the next
			{32, 0, -1, 31},	// top of a column: bottom of the previous
			{0, 0, -1, 0},		// first cell stays
			{0, -1, 0, 0},
			{5, 1, 0, 37},
			{70, 1, 0, 99},		// beyond the last entry: the last
			{99, 0, 1, 99},		// last column: stays on the last patch
			{95, 0, 1, 96},
		};
		for (const auto& c : cases)
		{
			// Each case starts from a fresh anchor, so no selection carries over from the case
			// before; -1 stands for no selection at all.
			if (c.anchor >= 0)
				grid.selectItem(c.anchor, true);
			else
				grid.deselectAll();
			grid.moveSelection(c.dx, c.dy, false);
			EXPECT_EQ(c.expected, grid.getLastSelectedItem()) << c.anchor << " " << c.dx << "," << c.dy;
			EXPECT_EQ(1u, grid.getSelectedItems().size());
		}

		grid.selectItem(10, true);
		grid.moveSelection(0, 1, true);
		grid.moveSelection(0, 1, true);
		// With the last argument true the selection grows from the anchor 10 instead of moving.
		EXPECT_EQ(std::set<int>({10, 11, 12}), grid.getSelectedItems());
		// Shift and right go from 12 one column on to 44. The entries from 10 to 44 are then
		// selected, which makes 35.
		EXPECT_TRUE(grid.keyPressed(juce::KeyPress(juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
		EXPECT_EQ(44, grid.getLastSelectedItem());
		EXPECT_EQ(35u, grid.getSelectedItems().size());
		// A key the grid has no use for is reported as not handled.
		EXPECT_FALSE(grid.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
	}

	// Checks plain, shift and ctrl clicks on the 8 rom patches, and that the status text follows
	// each change of the selection.
	TEST_F(ViewsTest, GridMouseRulesAndStatus)
	{
		auto& grid = gridWith(481);
		auto& c = grid.getItemContainer();
		// A click is a press and a release at the centre of the same cell, sent to the item
		// container in the coordinates that getCellBounds() returns.
		auto click = [&](int _index, juce::ModifierKeys _mods)
		{
			const auto pos = grid.getCellBounds(_index).getCentre().toFloat();
			c.mouseDown(mouseEvent(c, pos, _mods));
			c.mouseUp(mouseEvent(c, pos, _mods));
		};
		const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);

		click(1, left);
		EXPECT_EQ(std::set<int>({1}), grid.getSelectedItems());
		// A plain click also activates the patch, and the newest activation is last in the list.
		EXPECT_EQ("Rom 0-1", pm->activations.back().second);
		// Shift selects the range from the earlier click on 1 up to 4.
		click(4, left.withFlags(juce::ModifierKeys::shiftModifier));
		EXPECT_EQ(std::set<int>({1, 2, 3, 4}), grid.getSelectedItems());
		EXPECT_EQ("8 Patches, 4 selected", pm->getStatus().getText());
		click(6, left.withFlags(juce::ModifierKeys::ctrlModifier));
		EXPECT_EQ(5u, grid.getSelectedItems().size());
		// Ctrl toggles one entry: 6 was added to 1 to 4, and now 3 is taken out, leaving 1, 2, 4
		// and 6.
		click(3, left.withFlags(juce::ModifierKeys::ctrlModifier));
		EXPECT_EQ(std::set<int>({1, 2, 4, 6}), grid.getSelectedItems());
		EXPECT_EQ("8 Patches, 4 selected", pm->getStatus().getText()) << "the counts follow a ctrl-deselect";
		click(2, left);
		EXPECT_EQ(std::set<int>({2}), grid.getSelectedItems());
		EXPECT_EQ("8 Patches, 1 selected", pm->getStatus().getText());

		// a press on one cell and a release on another is no click
		c.mouseDown(mouseEvent(c, grid.getCellBounds(5).getCentre().toFloat(), left));
		c.mouseUp(mouseEvent(c, grid.getCellBounds(6).getCentre().toFloat(), left));
		EXPECT_EQ(std::set<int>({2}), grid.getSelectedItems());
	}

	// Checks which drop action a row offers, depending on where the drag comes from and how far
	// down the row it is.
	TEST_F(ViewsTest, ListItemDropZones)
	{
		pm->getList().setContent(userNode->getSearchHandle());
		ListItem item(pm->getList(), 1);
		item.setSize(100, 18);

		const juce::var partDesc(new SavePatchDesc(*pm, 2));
		// A drag description for row 0 alone; the sparse set's range leaves out its end, so {0, 1}
		// holds just 0.
		const auto fromList = pm->getList().getDragSourceDescription([] { juce::SparseSet<int> s; s.addRange({0, 1}); return s; }());

		// The row is 18 pixels high. A drag within the same list can just reorder, so the row
		// splits in halves at 9. A part can also replace the patch, so the row splits in thirds:
		// above up to 5, replace from 6 to 11, below from 12.
		struct Case { bool sameList; int y; int expected; };
		const Case cases[] = {
			{true, 3, ListItem::InsertAbove}, {true, 8, ListItem::InsertAbove}, {true, 9, ListItem::InsertBelow}, {true, 17, ListItem::InsertBelow},
			{false, 5, ListItem::InsertAbove}, {false, 6, ListItem::Replace}, {false, 11, ListItem::Replace}, {false, 12, ListItem::InsertBelow},
		};
		for (const auto& c : cases)
		{
			const auto d = c.sameList ? details(&pm->getList(), fromList, c.y) : details(nullptr, partDesc, c.y);
			EXPECT_TRUE(item.isInterestedInDragSource(d));
			item.itemDragMove(d);
			EXPECT_EQ(c.expected, item.getDragType()) << c.sameList << " y " << c.y;
		}
		item.itemDragExit(details(nullptr, partDesc, 0));
		EXPECT_EQ(ListItem::None, item.getDragType());

		// with a name filter a part always replaces
		pm->getList().setFilter("rom");
		// At y 1 this drag would count as an insert above if no filter were set.
		item.itemDragMove(details(nullptr, partDesc, 1));
		EXPECT_EQ(ListItem::Replace, item.getDragType());
		pm->getList().setFilter("");

		EXPECT_FALSE(item.isInterestedInDragSource(details(nullptr, juce::var("text"), 1)));

		// a rom bank accepts nothing
		pm->getList().setContent(romNode->getSearchHandle());
		EXPECT_FALSE(item.isInterestedInDragSource(details(nullptr, partDesc, 5)));
		EXPECT_FALSE(item.isInterestedInDragSource(details(&pm->getList(), fromList, 5)));
	}

	// Carries the drops through to the user bank: replacing after a question, copying from a part,
	// and dropping after the drag has left.
	TEST_F(ViewsTest, DropOutcomes)
	{
		auto& list = pm->getList();
		list.setContent(userNode->getSearchHandle());
		ASSERT_EQ(4, list.getNumRows());
		// Reads the names from the list on each call, so the same lambda shows the state before
		// and after a drop.
		const auto names = [&] { std::vector<std::string> r; for (const auto& p : list.getPatches()) r.push_back(p->getName()); return r; };
		const auto original = names();

		pm->partPatches[2] = dbtest::makeToyPatch("From Part", 0, 0, {5, 5, 5});
		const juce::var partDesc(new SavePatchDesc(*pm, 2));

		// replace, answered No then Yes
		ListItem item(list, 1);
		item.setSize(100, 18);
		// The answer is the index of the button pressed: 1 is No and 0 is Yes. The drag move has
		// to come first in each round, because it sets the drag type that the drop acts on.
		for (const auto answer : {1, 0})
		{
			ui.boxAnswers.push_back(answer);
			item.itemDragMove(details(nullptr, partDesc, 9));
			ASSERT_EQ(ListItem::Replace, item.getDragType());
			item.itemDropped(details(nullptr, partDesc, 9));
			settle();
		}
		ASSERT_EQ(2u, ui.boxes.size());
		EXPECT_EQ("Replace Patch", ui.boxes[0].title);
		// Parts count from 0 in the code and from 1 in the text, so part 2 is shown as part 3.
		EXPECT_EQ("Do you want to replace the existing patch '" + original[1] + "' with contents of part 3?", ui.boxes[0].text);
		EXPECT_EQ(std::vector<std::string>({"Yes", "No"}), ui.boxes[0].buttons);
		EXPECT_EQ(UiServices::Icon::Question, ui.boxes[0].icon);
		auto now = names();
		EXPECT_EQ("From Part", now[1]);
		EXPECT_EQ(original[0], now[0]);

		// copy above row 0: the part then shows the copy
		item.setRow(0);
		item.itemDragMove(details(nullptr, partDesc, 1));
		ASSERT_EQ(ListItem::InsertAbove, item.getDragType());
		item.itemDropped(details(nullptr, partDesc, 1));
		// The insert and the part's switch to the new copy take several steps, so database work
		// and messages are each given their turn before the checks.
		settle();
		pumpMessages(50);
		settle();
		now = names();
		ASSERT_EQ(5u, now.size());
		EXPECT_EQ("From Part", now[0]);
		// The part now refers to the stored copy in the user bank, at program 0 because it went in
		// above the first row.
		EXPECT_EQ(SourceType::LocalStorage, pm->getState().getPatch(2).source->type);
		EXPECT_EQ(0u, pm->getState().getPatch(2).program);

		// moving the first row below the third within the bank
		const auto moved = now[0];
		juce::SparseSet<int> rows;
		rows.addRange({0, 1});
		const auto fromList = list.getDragSourceDescription(rows);
		item.setRow(2);
		item.itemDragMove(details(&list, fromList, 15));
		ASSERT_EQ(ListItem::InsertBelow, item.getDragType());
		item.itemDropped(details(&list, fromList, 15));
		settle();
		EXPECT_EQ(moved, names()[2]);

		// a drop after the drag left does nothing
		item.itemDragExit(details(&list, fromList, 0));
		const auto before = names();
		item.itemDropped(details(&list, fromList, 15));
		settle();
		EXPECT_EQ(before, names());
	}

	// Checks that callbacks which outlive their objects do no harm: a message box answered late
	// and menu actions run late, both after the patch manager has been destroyed.
	TEST_F(ViewsTest, DeferredAnswersAndMenuActionsAfterThePatchManagerIsGone)
	{
		pm->getList().setContent(userNode->getSearchHandle());
		pm->partPatches[2] = dbtest::makeToyPatch("Late", 0, 0, {6, 6});
		// With this set, a box stays pending until the test answers it, so objects can be
		// destroyed in between.
		ui.deferBoxes = true;
		{
			// The list item lives just inside this block and is gone before its question is
			// answered.
			ListItem item(pm->getList(), 1);
			item.setSize(100, 18);
			const juce::var partDesc(new SavePatchDesc(*pm, 2));
			item.itemDragMove(juce::DragAndDropTarget::SourceDetails(partDesc, nullptr, {5, 9}));
			item.itemDropped(juce::DragAndDropTarget::SourceDetails(partDesc, nullptr, {5, 9}));
		}
		ASSERT_EQ(1u, ui.pendingBoxes.size());

		juce::PopupMenu menu;
		ASSERT_GT(pm->createSaveMenuEntries(menu, 2), 0);
		// The actions are copied out of the menu, so that they can be run later without it.
		std::vector<std::function<void()>> actions;
		for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
		{
			if (it.getItem().action)
				actions.push_back(it.getItem().action);
		}

		pm.reset();
		// the box is answered and the menu item picked after the patch manager went away
		while (ui.answerBox(0)) {}
		for (auto& a : actions)
			a();
		pumpMessages(10);
		// Reaching this line without a crash is the result; there is no other state left to
		// compare.
		SUCCEED();
	}

	// Scanning hides the counts, a total of zero gives an empty text, and the selected part
	// appears just when something is selected. One Status object runs through all cases, so the
	// last one also shows that the counts come back after scanning ends.
	TEST_F(ViewsTest, StatusTexts)
	{
		Status s;
		struct Case { bool scanning; uint32_t selected; uint32_t total; const char* text; };
		const Case cases[] = {
			{false, 0, 128, "128 Patches"}, {false, 1, 128, "128 Patches, 1 selected"}, {false, 0, 1, "1 Patches"},
			{false, 0, 0, ""}, {true, 3, 9, "Scanning..."}, {false, 3, 9, "9 Patches, 3 selected"},
		};
		for (const auto& c : cases)
		{
			s.setScanning(c.scanning);
			s.setListStatus(c.selected, c.total);
			EXPECT_EQ(juce::String(c.text), s.getText());
		}
	}

	// Checks that a search field reports its text in lower case and stays silent when that form
	// has not changed: PAD after Pad gives no second report.
	TEST_F(ViewsTest, SearchFieldsReportLowerCaseChangesOnly)
	{
		struct Recording : Search
		{
			void onTextChanged(const std::string& _t) override { reports.push_back(_t); }
			std::vector<std::string> reports;
		} s;
		for (const auto* t : {"Pad", "PAD", "pads"})
		{
			s.setText(t, true);
			// Lets the change notification of this text arrive before the next text replaces it.
			pumpMessages(5);
		}
		EXPECT_EQ(std::vector<std::string>({"pad", "pads"}), s.reports);

		pm->getList().setContent(romNode->getSearchHandle());
		pm->getSearchList().setText("ROM 0-1", true);
		pumpMessages(5);
		EXPECT_EQ(1, pm->getList().getNumRows());
		pm->setLayout(LayoutType::Grid);
		EXPECT_EQ("rom 0-1", pm->getGrid().getFilter()) << "the grid takes over the field's text";
	}

	// Checks the source texts and then the info panel for a patch that is set, renamed and
	// cleared.
	TEST_F(ViewsTest, InfoTexts)
	{
		// For a file just the part after the last slash or backslash is shown; a folder keeps its
		// whole path, and an invalid source gives an empty text, as a null pointer does below.
		struct Case { SourceType type; const char* name; const char* text; };
		const Case cases[] = {
			{SourceType::File, "/home/u/presets/a.syx", "a.syx"}, {SourceType::File, "C:\\p\\b.mid", "b.mid"}, {SourceType::File, "plain.syx", "plain.syx"},
			{SourceType::Rom, "Rom A", "Rom A"}, {SourceType::Folder, "/x/y", "/x/y"}, {SourceType::LocalStorage, "User", "User"}, {SourceType::Invalid, "n", ""},
		};
		for (const auto& c : cases)
		{
			DataSource ds;
			ds.type = c.type;
			ds.name = c.name;
			EXPECT_EQ(c.text, Info::getDatasourceText(&ds));
		}
		EXPECT_EQ("", Info::getDatasourceText(nullptr));

		auto& info = pm->getInfo();
		const auto one = findPatch("Folder Pad");
		info.setPatch(one);
		EXPECT_EQ("a.syx", info.getSourceLabel().getText());
		EXPECT_EQ("Pad", info.getCategoriesLabel().getText());
		EXPECT_EQ("warm", info.getTagsLabel().getText());
		const auto oneLine = info.getNameLabel().getHeight();
		// The rename is not followed by another setPatch(); the panel has to pick up the change of
		// the shown patch by itself. The second line of text must also make the name label taller.
		ASSERT_TRUE(pm->renamePatch(one, "Two\nLines"));
		settle();
		EXPECT_EQ("Two\nLines", info.getNameLabel().getText());
		EXPECT_GT(info.getNameLabel().getHeight(), oneLine);
		info.clear();
		EXPECT_EQ("", info.getNameLabel().getText());
		// The child at index 1 is the caption above the source text, which clear() has to leave
		// alone.
		auto* caption = dynamic_cast<juce::Label*>(info.getContent().getChildComponent(1));
		ASSERT_NE(nullptr, caption);
		EXPECT_EQ("Source", caption->getText()) << "captions stay";
		EXPECT_EQ(pluginLib::patchDB::InvalidSearchHandle, info.getSearchHandle());
	}

	// Goes through the ways an in-place edit can end. Just a committed and changed text reaches
	// the callback; Escape, unchanged text and lost focus end the edit without a call.
	TEST_F(ViewsTest, InPlaceEdit)
	{
		// Declared before the Editable, so it is destroyed after it and outlasts any label placed
		// in it.
		juce::Component parent;
		parent.setSize(200, 100);
		Editable e;
		std::vector<std::string> calls;
		auto begin = [&] { return e.beginEdit(&parent, {0, 0, 100, 20}, "Old", [&](bool _ok, const std::string& _t) { EXPECT_TRUE(_ok); calls.push_back(_t); }); };

		ASSERT_TRUE(begin());
		// While one edit is open a second is refused and its callback is not kept, so "dropped"
		// must not turn up in calls.
		EXPECT_FALSE(e.beginEdit(&parent, {}, "x", [&](bool, const std::string&) { calls.push_back("dropped"); }));
		auto* editor = e.getEditLabel()->getCurrentTextEditor();
		ASSERT_NE(nullptr, editor);
		editor->setText("Typed");
		editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
		pumpMessages(5);
		EXPECT_FALSE(e.isEditing());
		EXPECT_TRUE(calls.empty());

		// Return is the label's hideEditor(false), losing the focus its hideEditor(true)
		ASSERT_TRUE(begin());
		e.getEditLabel()->hideEditor(false);
		pumpMessages(5);
		EXPECT_TRUE(calls.empty()) << "unchanged text";

		ASSERT_TRUE(begin());
		e.getEditLabel()->getCurrentTextEditor()->setText("Lost", false);
		e.getEditLabel()->hideEditor(true);
		pumpMessages(5);
		EXPECT_TRUE(calls.empty()) << "focus lost";

		ASSERT_TRUE(begin());
		e.getEditLabel()->getCurrentTextEditor()->setText("New", false);
		e.getEditLabel()->hideEditor(false);
		// The callback has already run inside hideEditor(), before any message is pumped; the end
		// of the edit and the label's removal are checked after the pump.
		EXPECT_EQ(std::vector<std::string>({"New"}), calls);
		pumpMessages(5);
		EXPECT_FALSE(e.isEditing());
		EXPECT_EQ(0, parent.getNumChildComponents());
		pumpMessages(10);
	}

	// Checks the count shown after a node's name, the sort order, and when F2 asks a node for an
	// edit.
	TEST_F(ViewsTest, TreeItemTextsOrderAndF2)
	{
		TestNode a(*pm, "Alpha", NodeKind::Other);
		EXPECT_EQ("Alpha", a.getText());
		// A negative count means that the number is not known yet and is shown as a question mark,
		// while zero is a real result.
		a.setCount(-2);
		EXPECT_EQ("Alpha (?)", a.getText());
		a.setCount(0);
		EXPECT_EQ("Alpha (0)", a.getText());
		a.setCount(12);
		TestNode b(*pm, "Alpha", NodeKind::Other);
		b.setCount(3);
		// The comparison uses the whole shown text, so '1' sorts before '3' although 12 is the
		// larger count.
		EXPECT_LT(a.compareElements(&a, &b), 0) << "'Alpha (12)' before 'Alpha (3)' byte-wise, count included";
		EXPECT_GT(a.compareElements(&b, &a), 0);

		// a node shows " (?)" until its search is reported changed
		auto* node = addTagNode(TagType::Category, "Bass");
		EXPECT_EQ("Bass (?)", node->getText());
		settle();
		EXPECT_EQ("Bass (" + std::to_string(pm->getSearch(node->getSearchHandle())->getResultSize()) + ")", node->getText());

		auto& tree = pm->getTagTree();
		const auto f2 = juce::KeyPress(juce::KeyPress::F2Key);
		EXPECT_EQ(0, node->editRequests);
		tree.keyPressed(f2);
		EXPECT_EQ(0, node->editRequests) << "nothing selected";
		node->setSelected(true, true);
		EXPECT_FALSE(tree.keyPressed(f2)) << "a kind without an editable name";
		EXPECT_EQ(1, node->editRequests);
		tree.setMultiSelectEnabled(true);
		auto* other = addTagNode(TagType::Category, "Lead");
		// Passing false keeps the first node selected, which gives F2 two selected nodes and so no
		// single one to edit.
		other->setSelected(true, false);
		tree.keyPressed(f2);
		EXPECT_EQ(1, node->editRequests) << "two selected nodes";
	}

	// Checks two tree item rules: a second click takes the selection away, and a file drop passes
	// on just the patches found in the file.
	TEST_F(ViewsTest, SecondClickDeselectsInMultiSelectTreesAndEmptyFileDropsDoNothing)
	{
		auto& tree = pm->getTagTree();
		tree.setMultiSelectEnabled(true);
		auto* node = addTagNode(TagType::Category, "Keys");
		node->setDeselectonSecondClick(true);
		const auto click = genericUI::test::mouseEvent(tree, {5, 5}, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));

		node->setSelected(true, false);
		// The item is already selected when its first click is reported, so this call must not
		// count as the second click.
		node->itemClicked(click);	// the click that selected it
		EXPECT_TRUE(node->isSelected());
		node->itemClicked(click);	// a second click on the selected node
		EXPECT_FALSE(node->isSelected());
		// a re-selection right after the click's deselection is undone asynchronously
		node->setSelected(true, false);
		// The deferred deselection runs here, after the item was selected again.
		pumpMessages(10);
		EXPECT_FALSE(node->isSelected());

		// Adds up how many patches filesDropped() hands on to patchesDropped().
		struct Counting : TestNode
		{
			using TestNode::TestNode;
			void patchesDropped(const std::vector<PatchPtr>& _p) override { drops += static_cast<int>(_p.size()); }
			int drops = 0;
		};
		auto* target = new Counting(*pm, "Target", NodeKind::Other);
		// The parent item takes ownership of the raw pointer, so the test does not delete it.
		tree.getRootTreeItem().addSubItem(target);
		folder->write("empty.syx", {1, 2, 3});
		target->filesDropped(juce::StringArray(juce::String(folder->file("empty.syx"))), 0);
		EXPECT_EQ(0, target->drops);
		target->filesDropped(juce::StringArray(juce::String(folder->file("presets/a.syx"))), 0);
		EXPECT_EQ(2, target->drops);
	}

	// The callback takes the tag type and tag from the selector's properties; without a tag it
	// stores no colour. With one, 0x80123456 is stored as 0xff123456.
	TEST_F(ViewsTest, ColourSelectorsWithoutTagAreIgnored)
	{
		juce::ColourSelector selector;
		selector.setCurrentColour(juce::Colour(0x80123456));
		selector.getProperties().set("tagType", static_cast<int>(TagType::Category));
		pm->changeListenerCallback(&selector);
		EXPECT_EQ(0u, pm->getTagColor(TagType::Category, ""));

		selector.getProperties().set("tag", "Pad");
		pm->changeListenerCallback(&selector);
		EXPECT_EQ(0xff123456u, pm->getTagColor(TagType::Category, "Pad")) << "opaque without an alpha channel";
	}

	// The six tag groups convert both ways. Source types do not, since File and Folder share the
	// group DataSources, and groups without a tag type give Invalid.
	TEST_F(ViewsTest, GroupTypeConversions)
	{
		struct Case { TagType tag; GroupType group; };
		const Case cases[] = {
			{TagType::Category, GroupType::Categories}, {TagType::Tag, GroupType::Tags}, {TagType::Favourites, GroupType::Favourites},
			{TagType::CustomA, GroupType::CustomA}, {TagType::CustomB, GroupType::CustomB}, {TagType::CustomC, GroupType::CustomC},
		};
		for (const auto& c : cases)
		{
			EXPECT_EQ(c.group, toGroupType(c.tag));
			EXPECT_EQ(c.tag, toTagType(c.group));
		}
		EXPECT_EQ(GroupType::Invalid, toGroupType(TagType::Invalid));
		for (const auto g : {GroupType::Invalid, GroupType::DataSources, GroupType::LocalStorage, GroupType::Factory})
			EXPECT_EQ(TagType::Invalid, toTagType(g));
		EXPECT_EQ(GroupType::Factory, toGroupType(SourceType::Rom));
		EXPECT_EQ(GroupType::DataSources, toGroupType(SourceType::File));
		EXPECT_EQ(GroupType::DataSources, toGroupType(SourceType::Folder));
		EXPECT_EQ(GroupType::LocalStorage, toGroupType(SourceType::LocalStorage));
		EXPECT_EQ("User", toString(GroupType::LocalStorage));
		EXPECT_EQ("Data Sources", toString(GroupType::DataSources));
		EXPECT_EQ("Category", pm->getTagTypeName(TagType::Category));
		// With an empty name there is nothing to head the group with, so adding it is refused.
		pm->setTagTypeName(TagType::Category, "");
		EXPECT_EQ("", pm->getTagTypeName(TagType::Category));
		EXPECT_FALSE(pm->addGroupTreeItemForTagType(TagType::Category)) << "no name";
	}

	// ---- saving, export, files, clipboard

	TEST_F(ViewsTest, SaveMenuEntries)
	{
		// Lists the menu texts in order, with "-" for a separator.
		const auto entries = [](juce::PopupMenu& _m)
		{
			std::vector<std::string> r;
			for (juce::PopupMenu::MenuItemIterator it(_m); it.next();)
				r.push_back(it.getItem().isSeparator ? std::string("-") : it.getItem().text.toStdString());
			return r;
		};

		pm->partPatches[0] = dbtest::makeToyPatch("Saved", 0, 0, {4, 4});
		juce::PopupMenu one;
		// With the only user bank removed, the menu can offer nothing but creating a new one.
		pm->removeDataSource(*user);
		settle();
		EXPECT_EQ(1, pm->createSaveMenuEntries(one, 0));
		EXPECT_EQ(std::vector<std::string>({"Create new user bank and add patch"}), entries(one));
		for (juce::PopupMenu::MenuItemIterator it(one); it.next();)
			it.getItem().action();
		settle();
		pumpMessages(50);
		settle();
		// A copy taken while there is one bank, so banks.begin() still means User Bank after
		// Second Bank is added.
		const auto banks = pm->getLocalStorageDataSources();
		ASSERT_EQ(1u, banks.size());
		EXPECT_EQ("User Bank", (*banks.begin())->name);
		EXPECT_EQ(std::vector<std::string>({"Saved:0"}), byProgramOf(*pm, *banks.begin()));
		EXPECT_EQ(SourceType::LocalStorage, pm->getState().getPatch(0).source->type) << "the part shows the copy";

		pm->addDataSource(dbtest::localStorage("Second Bank"));
		settle();
		juce::PopupMenu three;
		// The return value leaves out separators: one overwrite and two add entries make 3, while
		// the menu holds 4 items.
		EXPECT_EQ(3, pm->createSaveMenuEntries(three, 0));
		const auto e3 = entries(three);
		ASSERT_EQ(4u, e3.size());
		EXPECT_EQ("Overwrite patch 'Saved' in user bank 'User Bank'", e3[0]);
		EXPECT_EQ("-", e3[1]);
		// The add entries are counted rather than looked up by position, which leaves the order of
		// the banks open.
		EXPECT_EQ(1, std::count(e3.begin(), e3.end(), "Add patch to user bank 'User Bank'"));
		EXPECT_EQ(1, std::count(e3.begin(), e3.end(), "Add patch to user bank 'Second Bank'"));

		// Without a stored patch behind the part there is nothing to overwrite, so that entry and
		// its separator go away.
		pm->getState().clear(0);
		juce::PopupMenu two;
		EXPECT_EQ(2, pm->createSaveMenuEntries(two, 0));
		EXPECT_EQ(2u, entries(two).size());

		// overwrite replaces in place
		pm->getState().setSelectedPatch(0, PatchKey(*pm->getPatches(*banks.begin())[0]), 0);
		pm->partPatches[0] = dbtest::makeToyPatch("Overwritten", 0, 0, {4, 4, 4});
		juce::PopupMenu again;
		pm->createSaveMenuEntries(again, 0);
		juce::PopupMenu::MenuItemIterator it(again);
		ASSERT_TRUE(it.next());
		it.getItem().action();
		settle();
		EXPECT_EQ(std::vector<std::string>({"Overwritten:0"}), byProgramOf(*pm, *banks.begin()));
	}

	// Checks the limit for the export question, the file format choice and the message for a
	// failed write.
	TEST_F(ViewsTest, ExportAsksAbove128AndTheExtensionDecides)
	{
		std::vector<PatchPtr> patches;
		// Repeats the 8 rom patches to reach 129, one more than can be exported without a
		// question.
		for (int i = 0; i < 129; ++i)
			patches.push_back(pm->getPatches(rom0)[static_cast<size_t>(i % 8)]);

		ui.chooserAnswers.push_back(juce::File(folder->file("out")));
		EXPECT_TRUE(pm->exportPresets(std::vector<PatchPtr>(patches.begin(), patches.begin() + 128), FileType::Syx));
		EXPECT_TRUE(ui.boxes.empty());
		// The chosen name had no extension, so the one for the file type was added.
		EXPECT_TRUE(juce::File(folder->file("out.syx")).existsAsFile());

		// Button 1 is Cancel. The chooser count stays at 1 from the first export, as the question
		// comes before the file choice.
		ui.boxAnswers = {1};
		EXPECT_TRUE(pm->exportPresets(std::vector<PatchPtr>(patches), FileType::Syx));
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ("Patch Manager", ui.boxes[0].title);
		EXPECT_EQ(std::vector<std::string>({"OK", "Cancel"}), ui.boxes[0].buttons);
		EXPECT_EQ(1u, ui.choosers.size()) << "cancel exports nothing";

		// .syx chosen with type mid writes raw SysEx; the sort is by program
		ui.boxAnswers = {0};
		ui.chooserAnswers.push_back(juce::File(folder->file("named.syx")));
		// The patches go in as 2, 0, 1, and the first message written must still be the bank's
		// first.
		pm->exportPresets(std::vector<PatchPtr>{pm->getPatches(rom1)[2], pm->getPatches(rom1)[0], pm->getPatches(rom1)[1]}, FileType::Mid);
		std::ifstream f(folder->file("named.syx"), std::ios::binary);
		const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(f)), {});
		synthLib::SysexMessages msgs;
		synthLib::splitMultipleSysex(msgs, raw, false);
		ASSERT_EQ(3u, msgs.size());
		EXPECT_EQ(dbtest::makeRomBank(1, 3)[0], msgs[0]);


		// nothing writable: one "Save failed" box
		pm->writePresetsToFile(juce::File("/proc/no/such/dir/x.syx"), {pm->getPatches(rom1)[0]}, FileType::Syx);
		// The box from the cancelled export is still recorded, so the new one is found at the end.
		ASSERT_FALSE(ui.boxes.empty());
		EXPECT_EQ("Save failed", ui.boxes.back().title);
		EXPECT_EQ("Failed to write data to /proc/no/such/dir/x.syx", ui.boxes.back().text);
	}

	// Checks the way from a patch to clipboard text and back, and loading patches from files.
	TEST_F(ViewsTest, ClipboardAndFiles)
	{
		const auto patch = pm->getPatches(rom1)[0];
		const auto text = pm->toClipboardText(patch);
		EXPECT_NE(std::string::npos, text.find("\"sysex\""));
		EXPECT_TRUE(pm->toClipboardText(nullptr).empty());
		const auto back = pm->getPatchesFromString(text);
		ASSERT_EQ(1u, back.size());
		EXPECT_EQ(patch->getName(), back[0]->getName());

		ui.clipboard = text;
		EXPECT_TRUE(pm->activatePatchFromClipboard());
		EXPECT_EQ(patch->getName(), pm->activations.back().second);
		EXPECT_TRUE(pm->getPatchesFromString("not json").empty());

		// two patches on the clipboard: nothing is sent
		auto two = juce::JSON::parse(juce::String(text));
		auto* obj = two.getDynamicObject();
		ASSERT_NE(nullptr, obj);
		auto sysex = obj->getProperty("sysex").toString();
		// Doubling the property's text puts two messages into one clipboard entry, which then
		// parses as two patches.
		obj->setProperty("sysex", sysex + sysex);
		ui.clipboard = juce::JSON::toString(two).toStdString();
		const auto count = pm->activations.size();
		EXPECT_EQ(2u, pm->getPatchesFromClipboard().size());
		EXPECT_FALSE(pm->activatePatchFromClipboard());
		EXPECT_EQ(count, pm->activations.size());

		const auto path = folder->file("presets/a.syx");
		// The missing file is skipped. The two patches of a.syx come before the two of b.syx, so
		// the files' order is kept.
		const auto loaded = pm->loadPatchesFromFiles(std::vector<std::string>{path, folder->file("missing.syx"), folder->file("presets/b.syx")});
		ASSERT_EQ(4u, loaded.size());
		EXPECT_EQ("Folder Pad", loaded[0]->getName());
		EXPECT_EQ("Zebra Keys", loaded[3]->getName());

		// Part 16 is out of range here, as parts count from 0.
		EXPECT_FALSE(pm->activatePatchFromFile(path, 16));
		EXPECT_FALSE(pm->activatePatchFromFile(folder->file("missing.syx"), 0));
		// Unlike the clipboard, a file with several patches is accepted, and its first patch is
		// used.
		ASSERT_TRUE(pm->activatePatchFromFile(path, 3));
		EXPECT_EQ("Folder Pad", pm->activations.back().second);
	}

	// Repeats the part check with a processor that has 4 parts, where 3 is the last valid index
	// and 4 is refused.
	TEST_F(ViewsTest, ActivateFromFileHonoursThePartCount)
	{
		struct FourParts : jucePluginEditorLib::test::TestEditorProcessor
		{
			// The editor state is destroyed here while this class is still whole, before the base
			// class destructor runs.
			~FourParts() override { destroyEditorState(); }
			pluginLib::Controller* createController() override { return new pluginLib::test::TestController(*this, pluginLib::test::g_descriptionsFile, 4); }
		};
		// The old objects are taken down from the patch manager inwards, so that none of them is
		// left using the processor when it is replaced.
		pm.reset();
		editor.reset();
		binding.reset();
		processor = std::make_unique<FourParts>();
		createPatchManager(false);
		pm->start();
		EXPECT_EQ(4u, pm->getPartCount());
		folder->write("one.syx", dbtest::makeToyPatch("One"));
		EXPECT_FALSE(pm->activatePatchFromFile(folder->file("one.syx"), 4));
		EXPECT_TRUE(pm->activatePatchFromFile(folder->file("one.syx"), 3));
	}
}
