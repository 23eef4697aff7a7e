// The patch manager in a real window under a virtual X server (ctest runs this through xvfb-run):
// screenshots of both layouts and a real mouse drag inside the window.
#include "editor/tests/xvfb/screenshot.h"
#include "patch-manager-ui/tests/support/pmFixture.h"

#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/info.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/listItem.h"
#include "patch-manager-ui/tree.h"
#include "patch-manager-ui/groupTreeItem.h"
#include "patch-manager-ui/tagsTree.h"

#include "patchdb/dataSource.h"

#include "plugin/tools.h"

#include <X11/Xlib.h>
// X11 names a macro None, which the list item's drop states use
#undef None

#include <chrono>
#include <cstdlib>
#include <functional>
// last: Xlib defines macros that clash with names above
#include "editor/tests/xvfb/x11Atoms.h"

#ifndef QV_PM_TEST_OUTPUT_DIR
#define QV_PM_TEST_OUTPUT_DIR "."
#endif

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;

	namespace
	{
		// Initialised before main runs, so ahead of every SetUp, which then asserts the stored
		// result.
		const bool g_atomsInterned = jucePluginEditorLib::test::internWindowManagerAtoms();

		juce::Image screenshot(const std::string& _name)
		{
			return jucePluginEditorLib::test::screenshot(QV_PM_TEST_OUTPUT_DIR, _name);
		}

		// Pumps the message loop until the condition holds; the watchdog is generous, as a loaded
		// machine may start xdotool or repaint late
		bool pumpUntil(const std::function<bool()>& _condition, const std::chrono::seconds _watchdog = std::chrono::seconds(30))
		{
			const auto end = std::chrono::steady_clock::now() + _watchdog;
			// The condition is tested before the clock, so one that already holds returns without
			// pumping, and a slow one can overrun the deadline by a single call.
			while (!_condition())
			{
				if (std::chrono::steady_clock::now() > end)
					return false;
				pumpMessages(20);
			}
			return true;
		}

		// xdotool in the background, so that the message loop runs while it acts; the marker file
		// appears once it is done
		void xdotool(const std::string& _actions, const juce::File& _done)
		{
			// A marker left by an earlier run would end the wait at once, before the mouse has
			// moved.
			_done.deleteFile();
			// The semicolon creates the marker even when xdotool fails, so the marker means
			// finished, not succeeded. The trailing ampersand lets the shell return at once, so
			// the zero checked below only tells that the command was launched.
			const auto cmd = "(xdotool " + _actions + "; touch '" + _done.getFullPathName().toStdString() + "') >/dev/null 2>&1 &";
			ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
		}

		juce::File xdotoolMarker(const char* _name)
		{
			const auto dir = juce::File(QV_PM_TEST_OUTPUT_DIR);
			dir.createDirectory();
			return dir.getChildFile(_name);
		}

		// Press at _from and move in steps to _to (shift held throughout when asked); the button
		// stays down until releaseDrag, so the test looks at the drag for as long as it needs
		void startDrag(const juce::Point<int> _from, const juce::Point<int> _to, const bool _shift = false)
		{
			std::string actions;
			if (_shift)
				actions += " keydown shift";
			actions += " mousemove " + std::to_string(_from.x) + " " + std::to_string(_from.y) + " sleep 0.2 mousedown 1 sleep 0.2";
			// Four steps, multiplied before dividing to keep the integer precision: from x 100 to
			// 200 they go to 137, 150, 175 and 200. The 12 extra pixels in the first step give a
			// purely vertical drag some sideways travel too.
			for (int i = 1; i <= 4; ++i)
				actions += " mousemove " + std::to_string(_from.x + (_to.x - _from.x) * i / 4 + (i == 1 ? 12 : 0)) + " " + std::to_string(_from.y + (_to.y - _from.y) * i / 4) + " sleep 0.15";
			actions += " mousemove " + std::to_string(_to.x) + " " + std::to_string(_to.y);
			const auto done = xdotoolMarker("xdotool_moved");
			xdotool(actions, done);
			EXPECT_TRUE(pumpUntil([&] { return done.existsAsFile(); })) << "xdotool did not finish the moves";
		}

		void releaseDrag(const bool _shift = false)
		{
			const auto done = xdotoolMarker("xdotool_released");
			xdotool(std::string(" mouseup 1") + (_shift ? " keyup shift" : ""), done);
			EXPECT_TRUE(pumpUntil([&] { return done.existsAsFile(); })) << "xdotool did not release";
		}

		// Compares each channel on its own and ignores alpha. The channels are promoted to int
		// before subtracting, so a negative difference does not wrap.
		bool near(const juce::Colour _a, const juce::Colour _b, int _tolerance = 6)
		{
			return std::abs(_a.getRed() - _b.getRed()) <= _tolerance && std::abs(_a.getGreen() - _b.getGreen()) <= _tolerance && std::abs(_a.getBlue() - _b.getBlue()) <= _tolerance;
		}

		// The plug-in window as far as drags are concerned: a drag container around the editor
		class Host : public juce::Component, public juce::DragAndDropContainer
		{
		};
	}

	// Puts the fixture's editor into a desktop window at the screen origin, so that component
	// positions can serve both as xdotool targets and as pixel positions in a screenshot. The
	// window only borrows the editor, which has to leave it before the base fixture is torn down.
	class PatchManagerXvfbTest : public PmFixture
	{
	protected:
		void SetUp() override
		{
			ASSERT_FALSE(pluginLib::Tools::isHeadless()) << "these tests need a display (run them through ctest, which starts Xvfb)";
			ASSERT_TRUE(g_atomsInterned);
			PmFixture::SetUp();
			createPatchManager(false, 1200, 800);
			addFixtureData();
			// The nodes need the patch manager and its data, so they come after both; the tests
			// select them through these raw pointers to fill the list or grid.
			romNode = addSourceNode(*rom0);
			userNode = addSourceNode(*user);
			settle();

			host.setSize(1200, 800);
			host.addAndMakeVisible(*editor);
			editor->setBounds(0, 0, 1200, 800);
			host.setTopLeftPosition(0, 0);
			// No style flags, so there is no title bar to shift the content away from the origin.
			host.addToDesktop(0);
			host.setVisible(true);
			// Gives the window time to be mapped and painted before a test takes pixels or sends
			// mouse events.
			pumpMessages(400);
		}

		void TearDown() override
		{
			// a refused drop's image glides back on a desktop window of its own: ended now, while the
			// display is open, not when JUCE shuts down after the display is gone
			juce::Desktop::getInstance().getAnimator().cancelAllAnimations(false);
			host.removeFromDesktop();
			host.removeChildComponent(editor.get());
			PmFixture::TearDown();
		}

		// The result is used as an index into the screenshot without scaling, which relies on one
		// logical unit being one screen pixel.
		juce::Point<int> screen(juce::Component& _c, juce::Point<int> _local) const
		{
			return _c.localPointToGlobal(_local);
		}

		Host host;
		TreeItem* romNode = nullptr;
		TreeItem* userNode = nullptr;
	};

	TEST_F(PatchManagerXvfbTest, ListAndGridScreenshots)
	{
		auto& list = pm->getList();
		userNode->setSelected(true, true);
		ASSERT_EQ(4, list.getNumRows());
		juce::SparseSet<int> rows;
		// The range is half open, so this selects row 1 alone.
		rows.addRange({1, 2});
		list.setSelectedEntries(rows);
		pumpMessages(300);

		const auto shot = screenshot("pm_list");
		ASSERT_TRUE(shot.isValid());
		// With rows 18 high, the four patches end at y 72; y 108 lies below them and shows the
		// bare list background.
		const auto bg = screen(list, {60, 18 * 6});
		// y 27 is the middle of row 1, which spans 18 to 36; x 4 keeps close to the left edge.
		const auto sel = screen(list, {4, 18 + 9});
		EXPECT_TRUE(near(juce::Colour(0xff222222), shot.getPixelAt(bg.x, bg.y))) << shot.getPixelAt(bg.x, bg.y).toDisplayString(true);
		EXPECT_TRUE(near(juce::Colour(0xff4e4e4e), shot.getPixelAt(sel.x, sel.y))) << shot.getPixelAt(sel.x, sel.y).toDisplayString(true);
		const auto black = screen(*pm, {pm->getDataSourceTree().getRight() + 2, 100});
		EXPECT_TRUE(near(juce::Colour(0xff000000), shot.getPixelAt(black.x, black.y))) << "the bars show the root's black";

		pm->setLayout(LayoutType::Grid);
		auto& grid = pm->getGrid();
		romNode->setSelected(true, true);
		ASSERT_EQ(8, grid.getNumRows());
		grid.selectItem(2, true);
		pumpMessages(300);
		const auto gshot = screenshot("pm_grid");
		ASSERT_TRUE(gshot.isValid());
		const auto cell2 = grid.getCellBounds(2);
		const auto selCell = screen(grid, {cell2.getX() + 3, cell2.getCentreY()});
		// Eight cells leave the right side of the grid unfilled, so this point must show the
		// background.
		const auto empty = screen(grid, {grid.getWidth() - 20, grid.getHeight() / 2});
		EXPECT_TRUE(near(juce::Colour(0xff4e4e4e), gshot.getPixelAt(selCell.x, selCell.y))) << gshot.getPixelAt(selCell.x, selCell.y).toDisplayString(true);
		EXPECT_TRUE(near(juce::Colour(0xff222222), gshot.getPixelAt(empty.x, empty.y))) << gshot.getPixelAt(empty.x, empty.y).toDisplayString(true);
		EXPECT_FALSE(pm->getInfo().isShowing());
	}

	TEST_F(PatchManagerXvfbTest, RealDragMovesGridCellsWithinTheUserBank)
	{
		pm->setLayout(LayoutType::Grid);
		auto& grid = pm->getGrid();
		userNode->setSelected(true, true);
		ASSERT_EQ(4, grid.getNumRows());
		// The lambda is called on the spot: the names are copied now and stay as they were when
		// the drop reorders the grid.
		const auto before = [&] { std::vector<std::string> r; for (const auto& p : grid.getPatches()) r.push_back(p->getName()); return r; }();
		juce::SparseSet<int> sel;
		// Half open again: cells 0 and 1 are dragged together.
		sel.addRange({0, 2});
		grid.setSelectedEntries(sel);
		pumpMessages(200);

		// from cell 0 to the lower half of cell 3: the whole selection goes below it
		const auto from = screen(grid, grid.getCellBounds(0).getCentre());
		const auto c3 = grid.getCellBounds(3);
		// Three quarters down the cell, so a cell 20 high is hit at 15, well inside the half that
		// means insert below.
		const auto to = screen(grid, {c3.getCentreX(), c3.getY() + (c3.getHeight() * 3) / 4});
		startDrag(from, to);
		auto* item3 = dynamic_cast<ListItem*>(grid.getItem(3)->getContent());
		ASSERT_NE(nullptr, item3);
		EXPECT_TRUE(pumpUntil([&] { return item3->getDragType() == ListItem::InsertBelow; })) << "the insert bar shows mid-drag";
		const auto bar = screen(grid, {c3.getX() + 30, c3.getBottom() - 2});
		juce::Image mid;
		// The drop state can change before the repaint reaches the screen, so new shots are taken
		// until the bar is visible. The last one stays in mid for the checks that follow, also
		// when the wait times out.
		pumpUntil([&] { mid = screenshot("pm_grid_drag"); return mid.isValid() && near(juce::Colour(0xff00ff00), mid.getPixelAt(bar.x, bar.y), 40); });
		ASSERT_TRUE(mid.isValid());
		EXPECT_TRUE(near(juce::Colour(0xff00ff00), mid.getPixelAt(bar.x, bar.y), 40)) << mid.getPixelAt(bar.x, bar.y).toDisplayString(true);

		releaseDrag();
		const auto order = [&] { std::vector<std::string> r; for (const auto& p : grid.getPatches()) r.push_back(p->getName()); return r; };
		// Patches A B C D become C D A B, as the dragged pair keeps its own order behind the
		// former last cell.
		const std::vector<std::string> expected({before[2], before[3], before[0], before[1]});
		// The result is ignored on purpose: after a timeout the comparisons below still run and
		// show the order that was actually reached.
		pumpUntil([&] { return item3->getDragType() == ListItem::None && pm->settle() && order() == expected; });
		settle();
		pumpMessages(200);
		std::vector<std::string> after;
		for (const auto& p : grid.getPatches())
			after.push_back(p->getName());
		EXPECT_EQ(std::vector<std::string>({before[2], before[3], before[0], before[1]}), after);
		EXPECT_EQ(ListItem::None, item3->getDragType());
	}

	// Guards that the grid creates components for the visible cells only, however many patches the
	// search holds.
	TEST_F(PatchManagerXvfbTest, GridComponentsStayBoundedWhileScrolling100k)
	{
		pm->setLayout(LayoutType::Grid);
		auto& grid = pm->getGrid();
		auto s = std::make_shared<Search>();
		s->handle = 4242;
		s->request.sourceNode = rom0;
		for (uint32_t i = 0; i < 100000; ++i)
		{
			auto p = std::make_shared<Patch>();
			// Starting at 100000 gives each name six digits, so sorting by text matches the
			// numeric order.
			p->name = (juce::String("P") + juce::String(100000 + i)).toStdString();
			p->program = i;
			p->source = rom0;
			// Spreads the index over three bytes so that no two patches share a hash: 99999 is
			// 0x01869f and gives 9f, 86, 01.
			p->hash[0] = static_cast<uint8_t>(i);
			p->hash[1] = static_cast<uint8_t>(i >> 8);
			p->hash[2] = static_cast<uint8_t>(i >> 16);
			s->results.insert(p);
		}
		grid.setContent(s);
		size_t most = 0;
		// Eleven stops from 0 to 370000. Each jump is far wider than the 1200 pixel window, so no
		// cell stays in view from one stop to the next.
		for (int x = 0; x < 400000; x += 37000)
		{
			grid.getViewport().setViewPosition(x, 0);
			pumpMessages(20);
			most = std::max(most, grid.getComponentCount());
		}
		// the visible range covers the partly shown columns at both edges and one more
		const auto perScreen = static_cast<size_t>((grid.getWidth() / 140 + 3) * grid.getRowsPerColumn());
		// A grid 1000 wide allows 1000 / 140 + 3 = 10 columns, times the rows in each.
		EXPECT_LE(most, perScreen);
		// An empty grid would meet the upper bound trivially.
		EXPECT_GT(most, 0u);
	}

	namespace
	{
		// Whether any pixel of the screen area is near the colour
		bool anyNear(const juce::Image& _shot, const juce::Rectangle<int>& _area, const juce::Colour _c)
		{
			for (int y = _area.getY(); y < _area.getBottom(); ++y)
			{
				for (int x = _area.getX(); x < _area.getRight(); ++x)
				{
					if (near(_c, _shot.getPixelAt(x, y), 40))
						return true;
				}
			}
			return false;
		}
	}

	TEST_F(PatchManagerXvfbTest, RealDragsOfListRowsOntoATagNodeWithAndWithoutShift)
	{
		auto& list = pm->getList();
		userNode->setSelected(true, true);
		settle();
		ASSERT_EQ(4, list.getNumRows());
		auto& tagTree = pm->getTagTree();
		auto& tags = dynamic_cast<GroupTreeItem&>(*tagTree.getGroupItem(GroupType::Tags));
		auto* fx = tags.getTagItem("fx");
		ASSERT_NE(nullptr, fx);
		// The drop target has to be a visible row, which a closed group would not provide.
		ASSERT_TRUE(tags.isOpen());
		pm->setTagColor(TagType::Tag, "warm", 0xffff8000);
		settle();
		pumpMessages(300);
		EXPECT_EQ("fx (0)", fx->getText()) << "no patch of the user bank carries fx";

		const auto trees = screenshot("pm_trees");
		ASSERT_TRUE(trees.isValid());
		const auto warmRow = tagTree.localAreaToGlobal(tags.getTagItem("warm")->getItemPosition(true));
		EXPECT_TRUE(anyNear(trees, warmRow, juce::Colour(0xffff8000))) << "the coloured tag is drawn in its colour";

		// Holding the patch itself keeps the tag checks on the dragged one, whatever the list
		// shows after the drop.
		const auto patch = list.getPatch(0);
		const auto from = screen(list, {40, 9});
		const auto fxRow = tagTree.localAreaToGlobal(fx->getItemPosition(true));
		// Aims left of the centre: in a row 200 wide the drop lands 50 from its left edge.
		const auto to = fxRow.getCentre().translated(-fxRow.getWidth() / 4, 0);

		auto* dragContainer = juce::DragAndDropContainer::findParentDragContainerFor(&list);
		ASSERT_NE(nullptr, dragContainer);
		// The order matters: the plain drop adds fx to the patch, and the shift drop then takes it
		// away again, so the count goes from 0 to 1 and back to 0.
		for (const bool shift : {false, true})
		{
			list.selectRow(0);
			pumpMessages(100);
			startDrag(from, to, shift);
			EXPECT_TRUE(pumpUntil([&] { return dragContainer->isDragAndDropActive(); })) << "the rows are dragged";
			const auto area = fxRow.expanded(2);
			const juce::Colour wanted(shift ? 0xffff0000 : 0xff00ff00);
			juce::Image mid;
			pumpUntil([&] { mid = screenshot(shift ? "pm_tag_drop_shift" : "pm_tag_drop"); return mid.isValid() && anyNear(mid, area, wanted); });
			ASSERT_TRUE(mid.isValid());
			EXPECT_TRUE(anyNear(mid, area, wanted)) << (shift ? "red with shift" : "green");
			// Checked in the same shot, so a bar in the other mode's colour cannot pass.
			EXPECT_FALSE(anyNear(mid, area, juce::Colour(shift ? 0xff00ff00 : 0xffff0000)));
			releaseDrag(shift);
			EXPECT_TRUE(pumpUntil([&] { return !dragContainer->isDragAndDropActive(); })) << "the drop ends the drag";
			if (!shift)
				pumpUntil([&] { return patch->getTags(TagType::Tag).containsAdded("fx"); });
			settle();
			// Called directly, so the new count does not depend on when the real timer fires.
			pm->timerCallback();
			EXPECT_EQ(!shift, patch->getTags(TagType::Tag).containsAdded("fx"));
			EXPECT_EQ(shift ? "fx (0)" : "fx (1)", fx->getText()) << "the count follows by the next tick";
		}
	}
}
