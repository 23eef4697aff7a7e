// The built-in skin's browser page with the product patch manager and four factory banks, at GUI
// scale 100 %: the tree labels with their counts and every ten-character factory name show in
// full, grid names do not overlap and the status line fits one line. Checked as text extents in
// the views' own fonts against their bounds; renders of both layouts land in build/test-artifacts/.
#include "product-editor/tests/support/skinFixture.h"

#include "product-editor/patchManager.h"

#include "editor/listModel.h"
#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/search.h"
#include "patch-manager-ui/status.h"
#include "patch-manager-ui/tree.h"
#include "patch-manager-ui/treeItem.h"
#include "patch-manager-ui/types.h"

#include "editor/tests/support/fakePatchManager.h"
#include "patchdb/dataSource.h"
#include "plugin/tests/support/testProcessor.h"
#include "skin-ui/uiObjectStyle.h"
#include "skin-ui/textStyles.h"

#include "device/synthetic/syntheticFirmware.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace
{
	using namespace genericVirusUI;
	using namespace genericVirusUI::test;
	namespace syn = virusLib::synthetic;
	namespace pmui = jucePluginEditorLib::patchManager;

	std::vector<uint8_t> romDump(const uint32_t _bankIndex, const uint32_t _program)
	{
		static const auto file = syn::buildPresetFile(0x40000, virusLib::DeviceModel::TI, "Syn TI");
		const auto position = (_bankIndex - virus::Controller::FirstRomBank + 1) * 128 + _program;
		syn::Preset single{};
		std::copy_n(file.begin() + static_cast<ptrdiff_t>(position * 512), 512, single.begin());
		return syn::singleDumpTI(static_cast<uint8_t>(_bankIndex + 1), static_cast<uint8_t>(_program), single);
	}

	float textWidth(const juce::Font& _font, const std::string& _text)
	{
		return _font.getStringWidthFloat(juce::String::fromUTF8(_text.c_str()));
	}

	void save(const juce::Image& _image, const std::string& _name)
	{
		const auto dir = juce::File(QV_PRODUCT_EDITOR_TEST_OUTPUT_DIR);
		dir.createDirectory();
		const auto file = dir.getChildFile(juce::String(_name));
		file.deleteFile();
		juce::FileOutputStream out(file);
		ASSERT_TRUE(out.openedOk());
		ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(_image, out));
	}

	class BrowserPage : public ::testing::Test
	{
	protected:
		BrowserPage()
		{
			const auto folder = fixture.processor->getConfig().getFile().getParentDirectory();
			for (const auto* name : {"patchmanagerdb.json", "patchmanagerdb.cache"})
				folder.getChildFile(name).deleteFile();
			fixture.processor->getConfig().setValue("pm_layout", 0);
			editor = std::make_unique<VirusEditor>(*fixture.binding, *fixture.processor, "VirusTI_Vosmir.json", std::string());
			pm = editor->getProductPatchManager();
		}

		~BrowserPage() override { editor.reset(); }

		bool settle() const
		{
			const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
			for (int round = 0; round < 4; ++round)
			{
				while (pm->isBusy())
				{
					if (std::chrono::steady_clock::now() > end)
						return false;
					runMessages(20);
				}
				runMessages(50);
			}
			return true;
		}

		juce::Image render() const
		{
			for (int i = 0; i < 5; ++i)
				runMessages(20);
			return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
		}

		// the list's and the grid's font, from the skin's template as the views paint it
		static juce::Font rowFont(const pmui::ListModel& _view)
		{
			const auto* style = dynamic_cast<const genericUI::UiObjectStyle*>(&_view.getStyle());
			EXPECT_NE(nullptr, style);
			const auto font = style ? style->getFont() : std::optional<juce::Font>();
			EXPECT_TRUE(font.has_value());
			return font ? *font : juce::Font();
		}

		jucePluginEditorLib::test::RecordingUiServices ui;
		EditorFixture fixture;
		std::unique_ptr<VirusEditor> editor;
		PatchManager* pm = nullptr;
	};

	// Every open item of the tree: its label in the tree's font (bold at the top level) ends
	// inside the tree
	void expectTreeLabelsFit(pmui::Tree& _tree, const char* _name)
	{
		SCOPED_TRACE(_name);
		const auto* style = dynamic_cast<const genericUI::TreeViewStyle*>(&_tree.getLookAndFeel());
		ASSERT_NE(nullptr, style);
		const auto base = style->getFont();
		ASSERT_TRUE(base.has_value());
		const int treeWidth = _tree.getViewport()->getMaximumVisibleWidth();
		int checked = 0;
		std::function<void(juce::TreeViewItem&)> walk = [&](juce::TreeViewItem& _item)
		{
			if (auto* item = dynamic_cast<pmui::TreeItem*>(&_item); item && !item->getText().empty())
			{
				auto font = *base;
				font.setBold(_item.getParentItem() == _tree.getRootItem());
				const auto area = _item.getItemPosition(false);
				EXPECT_LE(static_cast<float>(area.getX()) + textWidth(font, item->getText()), static_cast<float>(treeWidth)) << item->getText() << " from x " << area.getX();
				EXPECT_LE(font.getHeight(), static_cast<float>(_item.getItemHeight())) << item->getText();
				++checked;
			}
			if (_item.isOpen())
			{
				for (int i = 0; i < _item.getNumSubItems(); ++i)
					walk(*_item.getSubItem(i));
			}
		};
		walk(*_tree.getRootItem());
		EXPECT_GT(checked, 2);
	}

	// Where the pixels of a component's own snapshot within an area differ from its background colour
	juce::Rectangle<int> inkBounds(juce::Component& _c, const juce::Rectangle<int>& _area, const juce::Colour _background)
	{
		const auto image = _c.createComponentSnapshot(_c.getLocalBounds(), true, 1.0f);
		juce::Rectangle<int> ink;
		for (int y = _area.getY(); y < _area.getBottom(); ++y)
		{
			for (int x = _area.getX(); x < _area.getRight(); ++x)
			{
				const auto p = image.getPixelAt(x, y);
				if (std::abs(p.getRed() - _background.getRed()) + std::abs(p.getGreen() - _background.getGreen()) + std::abs(p.getBlue() - _background.getBlue()) > 48)
					ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({x, y, 1, 1});
			}
		}
		return ink;
	}

	// An empty search field shows its placeholder in the template's font: the field's font is the
	// template's, and the text painted inside the outline is no taller than that font and ends
	// inside the field. The text typed is in the same font.
	void expectPlaceholderInTemplateFont(juce::TextEditor& _search)
	{
		SCOPED_TRACE(_search.getTextToShowWhenEmpty());
		ASSERT_EQ("Search...", _search.getTextToShowWhenEmpty());
		ASSERT_TRUE(_search.isEmpty());
		const auto* style = dynamic_cast<const genericUI::UiObjectStyle*>(&_search.getLookAndFeel());
		ASSERT_NE(nullptr, style);
		const auto font = style->getFont();
		ASSERT_TRUE(font.has_value());
		EXPECT_FLOAT_EQ(font->getHeight(), _search.getFont().getHeight());
		EXPECT_EQ(font->getTypefacePtr(), _search.getFont().getTypefacePtr());

		const auto inside = _search.getLocalBounds().reduced(2);
		const auto ink = inkBounds(_search, inside, _search.findColour(juce::TextEditor::backgroundColourId));
		ASSERT_FALSE(ink.isEmpty()) << "no placeholder painted";
		EXPECT_LE(static_cast<float>(ink.getHeight()), font->getHeight()) << ink.toString();
		EXPECT_LT(ink.getRight(), inside.getRight()) << ink.toString();
		EXPECT_LE(textWidth(*font, "Search..."), static_cast<float>(_search.getWidth() - _search.getLeftIndent() - 2));

		// the same text typed covers the same pixels
		_search.setText("Search...", false);
		const auto typed = inkBounds(_search, inside, _search.findColour(juce::TextEditor::backgroundColourId));
		_search.clear();
		EXPECT_NEAR(typed.getHeight(), ink.getHeight(), 1) << typed.toString() << " typed, placeholder " << ink.toString();
		EXPECT_NEAR(typed.getWidth(), ink.getWidth(), 2) << typed.toString() << " typed, placeholder " << ink.toString();
	}

	TEST_F(BrowserPage, TreesListGridAndStatusReadInFull)
	{
		ASSERT_NE(nullptr, pm);
		for (uint32_t bank = virus::Controller::FirstRomBank; bank < virus::Controller::FirstRomBank + 4; ++bank)
		{
			for (uint32_t p = 0; p < 128; ++p)
				fixture.controller().parseSysexMessage(romDump(bank, p), synthLib::MidiEventSource::Device);
		}
		ASSERT_TRUE(settle());
		editor->findComponentT<juce::Button>("TabBrowser")->onClick();

		// a factory bank in the list, its tree group open
		pluginLib::patchDB::DataSourceNodePtr bank;
		for (const auto& ds : pm->getDataSources())
		{
			if (ds->type == pluginLib::patchDB::SourceType::Rom && pm->getPatches(ds).size() == 128)
				bank = ds;
		}
		ASSERT_NE(nullptr, bank);
		ASSERT_TRUE(pm->selectDataSource(*bank));
		ASSERT_TRUE(settle());
		auto& ds = pm->getDataSourceTree();
		for (int i = 0; i < ds.getRootItem()->getNumSubItems(); ++i)
			ds.getRootItem()->getSubItem(i)->setOpen(true);
		ASSERT_TRUE(settle());

		expectTreeLabelsFit(ds, "data sources");
		expectTreeLabelsFit(pm->getTagTree(), "tags");

		// the list: every name of the bank (ten characters) in the room after the colour dot
		auto& list = pm->getList();
		const auto patches = pm->getPatches(bank);
		ASSERT_EQ(128u, patches.size());
		const auto listFont = rowFont(list);
		const int rowWidth = list.getVisibleRowWidth();
		EXPECT_LE(listFont.getHeight(), static_cast<float>(list.getRowHeight()));
		for (const auto& p : patches)
		{
			ASSERT_EQ(10u, p->getName().size()) << p->getName();
			EXPECT_LE(20.0f + textWidth(listFont, p->getName()), static_cast<float>(rowWidth)) << p->getName();
		}

		// the search fields: "Search..." painted when empty in the template's font, as the text typed
		for (auto* search : std::initializer_list<juce::TextEditor*>{&pm->getSearchList(), &pm->getSearchTreeDS(), &pm->getSearchTreeTags()})
			expectPlaceholderInTemplateFont(*search);

		// the status line on one line
		pm->getListModel()->setSelectedPatches(std::set<pluginLib::patchDB::PatchPtr>{patches[3]});
		runMessages(20);
		auto& status = pm->getStatus();
		ASSERT_FALSE(status.getText().isEmpty());
		const auto statusFont = status.getLookAndFeel().getLabelFont(status);	// what the label paints with
		const auto border = status.getBorderSize();
		EXPECT_LE(statusFont.getStringWidthFloat(status.getText()), static_cast<float>(status.getWidth() - border.getLeftAndRight())) << status.getText();
		EXPECT_LE(statusFont.getHeight() * 2.0f, static_cast<float>(status.getHeight() - border.getTopAndBottom()) + statusFont.getHeight()) << "one line";
		save(render(), "browser_list.png");

		// the grid: a cell holds its name's height, and the name ends inside the cell
		pm->setLayout(pmui::LayoutType::Grid);
		ASSERT_TRUE(settle());
		auto& grid = pm->getGrid();
		const auto gridFont = rowFont(grid);
		EXPECT_EQ(32, grid.getRowCount());
		EXPECT_LE(gridFont.getHeight(), grid.getItemHeight());
		for (const auto& p : patches)
			EXPECT_LE(20.0f + textWidth(gridFont, p->getName()), grid.getItemWidth()) << p->getName();
		save(render(), "browser_grid.png");
		pm->setLayout(pmui::LayoutType::List);
	}
}
