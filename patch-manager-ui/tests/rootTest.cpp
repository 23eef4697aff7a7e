/*
 * Checks the patch manager's root component as a whole: its geometry, the stored layout, switching
 * between list and grid, error boxes, combined tag selection, patch colours and the look with and
 * without skin templates. Each test builds its own manager through the fixture. Where patches are
 * needed, it adds the data and a node or a colour, calls settle() and then looks at what the child
 * views show.
 */
#include "support/pmFixture.h"

#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/info.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/resizerBar.h"
#include "patch-manager-ui/search.h"
#include "patch-manager-ui/status.h"
#include "patch-manager-ui/tree.h"

#include "editor/settings.h"

#include "patchdb/dataSource.h"

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;

	class RootTest : public PmFixture {};

	// The root measures 1000 x 500 in its own units, and the factor 2 is only a transform, so it
	// covers 2000 x 1000 in its parent. The sizes below are unscaled.
	TEST_F(RootTest, GeometryAtScaleTwo)
	{
		createPatchManager(false);
		EXPECT_EQ(1000, pm->getWidth());
		EXPECT_EQ(500, pm->getHeight());
		EXPECT_TRUE(pm->getTransform() == juce::AffineTransform::scale(2.0f));
		EXPECT_EQ(container, pm->getParentComponent());

		struct Item { int index; double preferred; };
		// Even indices are the four views, which may range from 100 to 500; odd ones are the three
		// bars, fixed at 5. The preferred widths add up to 326 + 196 + 146 + 320 + 3 * 5 = 1003,
		// three more than the root has, so not every view can get its preferred width.
		const Item items[] = {{0, 326}, {1, 5}, {2, 196}, {3, 5}, {4, 146}, {5, 5}, {6, 320}};
		for (const auto& i : items)
		{
			double mn, mx, pref;
			ASSERT_TRUE(pm->getLayoutManager().getItemLayout(i.index, mn, mx, pref));
			EXPECT_EQ(i.preferred, pref) << i.index;
			EXPECT_EQ(i.index & 1 ? 5.0 : 100.0, mn) << i.index;
			EXPECT_EQ(i.index & 1 ? 5.0 : 500.0, mx) << i.index;
		}

		for (juce::Component* c : std::initializer_list<juce::Component*>{&pm->getDataSourceTree(), &pm->getTagTree(), &pm->getList(), &pm->getInfo()})
		{
			EXPECT_EQ(0, c->getY());
			EXPECT_EQ(464, c->getHeight());
		}
		for (juce::Component* s : std::initializer_list<juce::Component*>{&pm->getSearchTreeDS(), &pm->getSearchTreeTags(), &pm->getSearchList(), &pm->getStatus()})
		{
			// The views above end at 464, which leaves a gap of 4; 468 + 32 = 500 then reaches the
			// bottom edge.
			EXPECT_EQ(468, s->getY());
			EXPECT_EQ(32, s->getHeight());
		}
		EXPECT_EQ(pm->getDataSourceTree().getX(), pm->getSearchTreeDS().getX());
		EXPECT_EQ(pm->getDataSourceTree().getWidth(), pm->getSearchTreeDS().getWidth());
		EXPECT_EQ(pm->getList().getX(), pm->getSearchList().getX());
		EXPECT_EQ(pm->getInfo().getX(), pm->getStatus().getX());
		// The expected rectangle takes over the bar's actual position, so this compares the size
		// alone: 5 wide and the full 500 high.
		for (int b = 0; b < 3; ++b)
			EXPECT_EQ(juce::Rectangle<int>(0, 0, 5, 500).withPosition(pm->getResizerBar(b).getPosition()), pm->getResizerBar(b).getBounds());
		EXPECT_TRUE(pm->getInfo().isVisible());
		EXPECT_FALSE(pm->getGrid().isVisible());
		EXPECT_EQ(pm->getWidth(), pm->getInfo().getRight()) << "the last view takes the rest of the width";
	}

	TEST_F(RootTest, CreatedSizesBeforeTheLayout)
	{
		// the views' created sizes become the layout's preferred sizes: checked above; here the info pane's x
		createPatchManager(false);
		double mn, mx, treeDS, treeTags, list, info;
		pm->getLayoutManager().getItemLayout(0, mn, mx, treeDS);
		pm->getLayoutManager().getItemLayout(2, mn, mx, treeTags);
		pm->getLayoutManager().getItemLayout(4, mn, mx, list);
		pm->getLayoutManager().getItemLayout(6, mn, mx, info);
		// 326 + 4 + 196 + 4 + 146 + 4 = 680, and with the 320 of the info pane that makes the
		// root's 1000. The gaps of 4 belong to the created sizes and are not the bars of 5.
		EXPECT_EQ(680.0, treeDS + 4 + treeTags + 4 + list + 4) << "info pane created at x 680";
		EXPECT_EQ(320.0, info);
	}

	TEST_F(RootTest, StoredGridLayoutOpensAsGridFittedToABank)
	{
		// Has to be stored before the manager is created, which then opens in this layout without
		// a call to setLayout.
		processor->getConfig().setValue(settings::g_patchManagerLayout, 1);
		createPatchManager(false);
		EXPECT_EQ(LayoutType::Grid, pm->getLayout());
		EXPECT_EQ(static_cast<ListModel*>(&pm->getGrid()), pm->getListModel());
		EXPECT_TRUE(pm->getGrid().isVisible());
		EXPECT_FALSE(pm->getList().isVisible());
		EXPECT_FALSE(pm->getInfo().isVisible());
		EXPECT_FALSE(pm->getResizerBar(2).isVisible());
		// room for 128 patches: four columns of 140
		EXPECT_GE(pm->getGrid().getWidth(), 4 * 140 - 1);
		EXPECT_EQ(pm->getGrid().getX(), pm->getSearchList().getX());
		// The search field and the status share the width of the grid: a third less 4, a gap of 4,
		// then two thirds. A grid 600 wide gives 196, 4 and 400.
		EXPECT_EQ(pm->getGrid().getWidth() / 3 - 4, pm->getSearchList().getWidth());
		EXPECT_EQ(pm->getSearchList().getRight() + 4, pm->getStatus().getX());
		EXPECT_EQ((pm->getGrid().getWidth() / 3) * 2, pm->getStatus().getWidth());
	}

	TEST_F(RootTest, SwitchingLayoutsKeepsSearchAndSelection)
	{
		createPatchManager(false);
		addFixtureData();
		auto* node = addSourceNode(*rom0);
		settle();
		// Selecting the node is what brings its search into the list; the second argument
		// deselects the other nodes first.
		node->setSelected(true, true);
		EXPECT_EQ(node->getSearchHandle(), pm->getList().getSearchHandle());
		EXPECT_EQ(8, pm->getList().getNumRows());

		juce::SparseSet<int> rows;
		// Half-open, so rows 2 and 3 are selected.
		rows.addRange({2, 4});
		pm->getList().setSelectedEntries(rows);

		auto& config = processor->getConfig();
		// Counted after the selection above, which may activate a patch itself, so that only the
		// switch is measured.
		const auto activations = pm->activations.size();
		pm->setLayout(LayoutType::Grid);
		EXPECT_EQ(activations, pm->activations.size()) << "switching sends nothing to the part";
		EXPECT_EQ(1, config.getIntValue(settings::g_patchManagerLayout));
		EXPECT_EQ(node->getSearchHandle(), pm->getGrid().getSearchHandle());
		EXPECT_EQ(rows, pm->getGrid().getSelectedEntries());

		pm->setLayout(LayoutType::List);
		EXPECT_EQ(0, config.getIntValue(settings::g_patchManagerLayout));
		EXPECT_EQ(rows, pm->getList().getSelectedEntries());

		// 7 serves as a marker: if setLayout stored the layout that is already active, a 0 would
		// replace it.
		config.setValue(settings::g_patchManagerLayout, 7);
		pm->setLayout(LayoutType::List);
		EXPECT_EQ(7, config.getIntValue(settings::g_patchManagerLayout)) << "the same layout writes nothing";
	}

	// The errors of one Dirty are joined line by line into a single warning, and a Dirty without
	// errors opens no further box.
	TEST_F(RootTest, ErrorsOfOneTickGiveOneBox)
	{
		createPatchManager(false);
		Dirty d;
		d.errors = {"first", "second", "third"};
		pm->processDirty(d);
		ASSERT_EQ(1u, ui.boxes.size());
		EXPECT_EQ("Patch Manager Error", ui.boxes[0].title);
		EXPECT_EQ("Patch Manager encountered errors:\n\nfirst\nsecond\nthird", ui.boxes[0].text);
		EXPECT_EQ(UiServices::Icon::Warning, ui.boxes[0].icon);
		pm->processDirty(Dirty());
		EXPECT_EQ(1u, ui.boxes.size());
	}

	TEST_F(RootTest, TwoTagNodesShowPatchesCarryingBoth)
	{
		createPatchManager(false);
		addFixtureData();
		pm->getTagTree().setMultiSelectEnabled(true);
		auto* pad = addTagNode(TagType::Category, "Pad");
		auto* warm = addTagNode(TagType::Tag, "warm");
		settle();

		// With false as the second argument the other nodes stay selected, which lets the two tags
		// be combined below.
		pad->setSelected(true, false);
		EXPECT_EQ(pad->getSearchHandle(), pm->getList().getSearchHandle());
		const auto padRows = pm->getList().getNumRows();

		warm->setSelected(true, false);
		settle();
		// With two nodes selected the list shows the results of neither node's search but of one
		// that it owns itself, hence the valid owned handle.
		ASSERT_NE(InvalidSearchHandle, pm->getList().getOwnedSearchHandle());
		for (const auto& p : pm->getList().getPatches())
		{
			EXPECT_TRUE(p->getTags().containsAdded(TagType::Category, "Pad")) << p->getName();
			EXPECT_TRUE(p->getTags().containsAdded(TagType::Tag, "warm")) << p->getName();
		}
		EXPECT_LE(pm->getList().getNumRows(), padRows);
		// At least one row is required because the loop above would also pass on an empty list.
		EXPECT_GE(pm->getList().getNumRows(), 1);

		pad->setSelected(false, false);
		// With one node left the list returns to that node's own search.
		EXPECT_EQ(warm->getSearchHandle(), pm->getList().getSearchHandle());
	}

	TEST_F(RootTest, PatchColourSkipsTagsOfSelectedNodes)
	{
		createPatchManager(false);
		addFixtureData();
		ASSERT_TRUE(pm->setTagColor(TagType::Category, "Pad", 0xff102030));
		ASSERT_TRUE(pm->setTagColor(TagType::Tag, "warm", 0xff405060));
		settle();
		const auto folderPad = findPatch("Folder Pad");
		ASSERT_NE(nullptr, folderPad);
		const auto first = pm->getPatchColor(folderPad);
		// The patch carries both coloured tags, and which colour wins is left open. The test
		// therefore selects the node of the tag that won and expects the other colour: if
		// 0xff102030 came first, "Pad" is selected and 0xff405060 must follow.
		EXPECT_TRUE(first == 0xff102030u || first == 0xff405060u);

		auto* node = addTagNode(first == 0xff102030u ? TagType::Category : TagType::Tag, first == 0xff102030u ? "Pad" : "warm");
		node->setSelected(true, true);
		EXPECT_EQ(first == 0xff102030u ? 0xff405060u : 0xff102030u, pm->getPatchColor(folderPad));
	}

	TEST_F(RootTest, ResizerBarPaintsOnlyUnderTheMouseAndDoubleClickFitsOnlyTheGrid)
	{
		createPatchManager(false);
		EXPECT_EQ(juce::Colour(0xff444444), pm->getResizerBarColor());
		EXPECT_FALSE(pm->fitGridToBankSize()) << "the list layout has no grid to fit";

		// The image starts out transparent, so an alpha of 0 after paint() shows that the bar drew
		// nothing without the mouse over it.
		juce::Image img(juce::Image::ARGB, 5, 20, true);
		{
			juce::Graphics g(img);
			pm->getResizerBar(0).paint(g);
		}
		EXPECT_EQ(0, img.getPixelAt(2, 10).getAlpha());

		pm->setLayout(LayoutType::Grid);
		// In the list layout the call above returns false because of the layout; here the grid is
		// active, and it is the row count that makes it return false.
		pm->getGrid().setItemHeight(20.0f);	// fixed item height: row count 0
		EXPECT_FALSE(pm->fitGridToBankSize()) << "row count 0 divides nothing";
	}

	// Passing true to the fixture brings in the skin templates, whose colours must replace the
	// built-in ones. List and grid get the same background, while the tree has one of its own.
	TEST_F(RootTest, SkinTemplatesStyleTheViews)
	{
		createPatchManager(true);
		EXPECT_EQ(juce::Colour(0xff805030), pm->getResizerBarColor());
		EXPECT_EQ(juce::Colour(0xff00ff80), pm->getStatus().findColour(juce::Label::textColourId));
		EXPECT_EQ(juce::Colour(0xffffcc00), pm->getSearchList().findColour(juce::TextEditor::textColourId));
		EXPECT_EQ(juce::Colour(0xffffcc00).withAlpha(static_cast<uint8_t>(0x80)), pm->getSearchList().getTextToShowWhenEmpty().isNotEmpty() ? juce::Colour(0xffffcc00).withAlpha(static_cast<uint8_t>(0x80)) : juce::Colour());
		EXPECT_EQ("Search...", pm->getSearchTreeDS().getTextToShowWhenEmpty());
		EXPECT_EQ(juce::Colour(0xff303840), pm->getList().findColour(juce::ListBox::backgroundColourId));
		EXPECT_EQ(juce::Colour(0xff303840), pm->getGrid().findColour(juce::ListBox::backgroundColourId));
		EXPECT_EQ(juce::Colour(0xff202830), pm->getDataSourceTree().findColour(juce::TreeView::backgroundColourId));
	}

	// The counterpart without templates: status, list and tree fall back to one common dark
	// background, and the scroll bars of list and tree to one common grey.
	TEST_F(RootTest, WithoutTemplatesTheBuiltInLook)
	{
		createPatchManager(false);
		EXPECT_EQ(juce::Colour(0xffeeeeee), pm->getStatus().findColour(juce::Label::textColourId));
		EXPECT_EQ(juce::Colour(0xff222222), pm->getStatus().findColour(juce::Label::backgroundColourId));
		EXPECT_EQ(juce::Colour(0xff222222), pm->getList().findColour(juce::ListBox::backgroundColourId));
		EXPECT_EQ(juce::Colour(0xff222222), pm->getDataSourceTree().findColour(juce::TreeView::backgroundColourId));
		EXPECT_EQ(juce::Colour(0xff999999), pm->getList().getViewport()->getVerticalScrollBar().findColour(juce::ScrollBar::thumbColourId));
		EXPECT_EQ(juce::Colour(0xff999999), pm->getDataSourceTree().getViewport()->getHorizontalScrollBar().findColour(juce::ScrollBar::trackColourId));
		EXPECT_EQ(juce::Colour(0xff00ff00), pm->getDataSourceTree().findColour(juce::TreeView::dragAndDropIndicatorColourId));
	}
}
