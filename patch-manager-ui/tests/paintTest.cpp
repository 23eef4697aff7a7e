/*
 * Paints rows, drop markers and the grid into images and checks single pixels of them. The fixture
 * creates a patch manager with the built-in look, fills it with data and adds a node for the user
 * source; the tests then give that node's search to the list or the grid. Blended colours are
 * compared with a small tolerance, plain backgrounds with none.
 */
#include "support/pmFixture.h"

#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/listItem.h"

#include "editor/savePatchDesc.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"

#include "skin-ui/tests/support/fixtures.h"

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;

	// Compares red, green and blue one by one and ignores alpha, so transparent black counts as
	// black.
	bool near(const juce::Colour _a, const juce::Colour _b, const int _tolerance = 3)
	{
		return std::abs(_a.getRed() - _b.getRed()) <= _tolerance && std::abs(_a.getGreen() - _b.getGreen()) <= _tolerance && std::abs(_a.getBlue() - _b.getBlue()) <= _tolerance;
	}

	class PaintTest : public PmFixture
	{
	protected:
		void SetUp() override
		{
			PmFixture::SetUp();
			useTestFont();
			createPatchManager(false);
			addFixtureData();
			userNode = addSourceNode(*user);
			settle();
		}

		// The row painted as the list paints it: its background, then the entry
		juce::Image paintRow(ListModel& _model, int _row, bool _selected, int _w = 146, int _h = 18, int _imageW = 0)
		{
			// An image wider than the row makes ink beyond the row's width visible to the test
			// instead of cutting it off at the image edge.
			juce::Image img(juce::Image::ARGB, _imageW ? _imageW : _w, _h, true);
			juce::Graphics g(img);
			g.fillAll(_model.findColour(juce::ListBox::backgroundColourId));
			_model.paintListBoxItem(_row, g, _w, _h, _selected);
			return img;
		}

		static void useTestFont()
		{
			// never the machine's default fonts: the Debian DejaVu font the set-up script installs
			juce::File ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
			juce::MemoryBlock data;
			// If the file cannot be read, the default typeface stays as it is and nothing fails
			// here.
			if (ttf.loadFileAsData(data))
				juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface(juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize()));
		}

		// Counts the columns from _x0 up to, but not including, _x1 that hold at least one pixel
		// more than 8 away from the background in some channel. The break makes a column count
		// once.
		static int inkColumns(const juce::Image& _img, int _x0, int _x1, juce::Colour _bg)
		{
			int n = 0;
			for (int x = _x0; x < _x1; ++x)
			{
				for (int y = 0; y < _img.getHeight(); ++y)
				{
					if (!near(_img.getPixelAt(x, y), _bg, 8))
					{
						++n;
						break;
					}
				}
			}
			return n;
		}

		TreeItem* userNode = nullptr;
	};

	TEST_F(PaintTest, SelectedRowTagDotAndEllipsis)
	{
		auto& list = pm->getList();
		list.setContent(userNode->getSearchHandle());
		const auto bg = juce::Colour(0xff222222);

		const auto plain = paintRow(list, 0, false);
		EXPECT_TRUE(near(bg, plain.getPixelAt(2, 2), 0));
		const auto selected = paintRow(list, 0, true);
		// White at alpha 0x33 covers a fifth: 0x22 is 34, and 34 + (255 - 34) * 0.2 is about 78,
		// the 0x4e of the next check.
		EXPECT_TRUE(near(bg.overlaidWith(juce::Colour(0x33ffffff)), selected.getPixelAt(2, 2))) << selected.getPixelAt(2, 2).toDisplayString(true);
		EXPECT_TRUE(near(juce::Colour(0xff4e4e4e), selected.getPixelAt(2, 2)));

		// no coloured tag: no dot; a coloured category: the dot in its colour
		EXPECT_TRUE(near(bg, plain.getPixelAt(10, 9), 0));
		const auto patch = list.getPatch(0);
		// Relies on the first patch having an added category, since begin() of an empty set must
		// not be dereferenced.
		const auto category = *patch->getTags().get(TagType::Category).getAdded().begin();
		ASSERT_TRUE(pm->setTagColor(TagType::Category, category, 0xff20c040));
		const auto dotted = paintRow(list, 0, false);
		EXPECT_TRUE(near(juce::Colour(0xff20c040), dotted.getPixelAt(10, 9))) << dotted.getPixelAt(10, 9).toDisplayString(true);
		EXPECT_TRUE(near(bg, dotted.getPixelAt(3, 9), 0));

		// a long name is cut with an ellipsis inside its text area (x 20, width - 4)
		ASSERT_TRUE(pm->renamePatch(patch, "An Extremely Long Patch Name That Does Not Fit"));
		settle();
		const auto longRow = paintRow(list, 0, false, 100, 18, 200);
		// The text area starts at x 20 and is 100 - 4 = 96 wide, so it ends at 116. That is past
		// the row's own width of 100, hence the image of 200.
		EXPECT_EQ(0, inkColumns(longRow, 117, 200, bg)) << "nothing beyond the text area";
		EXPECT_GT(inkColumns(longRow, 100, 116, bg), 0) << "the ellipsis ends the text";
		EXPECT_GT(inkColumns(longRow, 20, 60, bg), 10);

		// nothing for rows beyond the entries
		const auto beyond = paintRow(list, 99, true);
		// Only the background is there, although the row was painted as selected.
		EXPECT_TRUE(near(bg, beyond.getPixelAt(2, 2), 0));
	}

	TEST_F(PaintTest, ListItemDropBars)
	{
		auto& list = pm->getList();
		list.setContent(userNode->getSearchHandle());
		ListItem item(list, 0);
		item.setSize(100, 18);
		const juce::var partDesc(new SavePatchDesc(*pm, 2));

		struct Case { int y; bool top; bool bottom; bool sides; };
		// The item is 18 high: y 1 is near the top edge and gives the top bar, y 16 the bottom
		// bar, and y 9 in the middle a frame on all four sides.
		const Case cases[] = {{1, true, false, false}, {16, false, true, false}, {9, true, true, true}};
		for (const auto& c : cases)
		{
			item.itemDragMove(juce::DragAndDropTarget::SourceDetails(partDesc, nullptr, {5, c.y}));
			const auto img = genericUI::test::render(item);
			const auto green = juce::Colour(0xff00ff00);
			EXPECT_EQ(c.top, img.getPixelAt(50, 1) == green) << c.y;
			EXPECT_EQ(c.top, img.getPixelAt(50, 2) == green) << c.y;
			EXPECT_EQ(c.bottom, img.getPixelAt(50, 16) == green) << c.y;
			EXPECT_EQ(c.sides, img.getPixelAt(1, 9) == green) << c.y;
			EXPECT_EQ(c.sides, img.getPixelAt(98, 9) == green) << c.y;
			EXPECT_EQ(0, img.getPixelAt(50, 5).getAlpha()) << "3 pixels wide only";
			EXPECT_EQ(0, img.getPixelAt(50, 9).getAlpha());
		}
	}

	TEST_F(PaintTest, FullGridPaintsItsCells)
	{
		pm->setLayout(LayoutType::Grid);
		auto& grid = pm->getGrid();
		grid.setBounds(0, 0, 600, 481);
		grid.setContent(userNode->getSearchHandle());
		juce::SparseSet<int> rows;
		// The range is half-open, so {1, 2} selects entry 1 alone, the cell checked below.
		rows.addRange({1, 2});
		grid.setSelectedEntries(rows);
		const auto img = genericUI::test::render(grid);
		EXPECT_TRUE(near(juce::Colour(0xff222222), img.getPixelAt(300, 300), 0));
		const auto cell1 = grid.getCellBounds(1);
		EXPECT_TRUE(near(juce::Colour(0xff4e4e4e), img.getPixelAt(cell1.getX() + 2, cell1.getY() + 2))) << img.getPixelAt(cell1.getX() + 2, cell1.getY() + 2).toDisplayString(true);
		EXPECT_EQ(4u, grid.getVisibleItemCount());
	}
}
