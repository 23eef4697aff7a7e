/*
 * Drives the data-source tree, the tag tree and the patch list of a complete patch manager through
 * clicks, filters, drops and menu entries, and checks node texts, counts and the resulting
 * database content. Menus are recorded instead of shown: snapshotOf turns one into text lines and
 * runEntry triggers an entry by its path, while answers for boxes and choosers are scripted before
 * the entry runs. Changes to the database reach the trees in UI ticks, so tests settle before
 * reading them. The trees own their nodes, so a node reference ends with the removal of its source
 * or tag.
 */
#include "patch-manager-ui/tests/support/pmFixture.h"

#include "patch-manager-ui/datasourceTree.h"
#include "patch-manager-ui/grid.h"
#include "patch-manager-ui/groupTreeItem.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/listContextMenu.h"
#include "patch-manager-ui/tagsTree.h"

#include "editor/savePatchDesc.h"
#include "editor/tests/support/fakePatchManager.h"

#include "patchdb/dataSource.h"

#include "skin-ui/tests/support/fixtures.h"

#include <filesystem>
#include <thread>

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;
	using jucePluginEditorLib::test::snapshotOf;
	using jucePluginEditorLib::test::runEntry;
	using Lines = std::vector<std::string>;

	namespace
	{
		// The drop calls carry no modifiers of their own, so shift is set in JUCE's global state.
		// The destructor clears all modifiers instead of restoring earlier ones, so these objects
		// must not be nested, and their scope should end before a drop without shift.
		struct ShiftHeld
		{
			ShiftHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier); }
			~ShiftHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
		};

		// Types the text into the open name editor and presses Return
		void finishEdit(Editable& _e, const std::string& _text)
		{
			ASSERT_NE(nullptr, _e.getEditLabel());
			auto* editor = _e.getEditLabel()->getCurrentTextEditor();
			ASSERT_NE(nullptr, editor);
			editor->setText(juce::String::fromUTF8(_text.c_str()));
			// false means the editor's content is not discarded, so the label takes over the text
			// as it would on Return. The pump afterwards runs whatever closing the editor has
			// posted.
			_e.getEditLabel()->hideEditor(false);
			pumpMessages(5);
		}

		// Collects the direct children in display order, without descending further. Texts include
		// the count, as in "Bass (1)", so expectations check order and counts at once.
		Lines texts(const juce::TreeViewItem& _item)
		{
			Lines t;
			for (int i = 0; i < _item.getNumSubItems(); ++i)
			{
				if (const auto* ti = dynamic_cast<const TreeItem*>(_item.getSubItem(i)))
					t.push_back(ti->getText());
			}
			return t;
		}
	}

	class TreesTest : public PmFixture
	{
	protected:
		void SetUp() override
		{
			PmFixture::SetUp();
			createPatchManager();
			// The list menu leaves out tag types without a name, so entries such as "Add to Tag"
			// depend on these names.
			pm->setTagTypeName(TagType::Category, "Category");
			pm->setTagTypeName(TagType::Tag, "Tag");
			pm->setTagTypeName(TagType::Favourites, "Favourite");
			addFixtureData();
			settle();
		}

		// These four helpers dereference the lookup result at once, so the group, source or tag
		// must have a node. A test that expects a node to be gone asks getItem or getTagItem and
		// compares with nullptr.
		GroupTreeItem& dsGroup(const GroupType _type) const { return dynamic_cast<GroupTreeItem&>(*pm->getDataSourceTree().getGroupItem(_type)); }
		GroupTreeItem& tagGroup(const GroupType _type) const { return dynamic_cast<GroupTreeItem&>(*pm->getTagTree().getGroupItem(_type)); }
		DatasourceTreeItem& dsNode(const DataSourceNodePtr& _ds) const { return dynamic_cast<DatasourceTreeItem&>(*pm->getDataSourceTree().getItem(*_ds)); }
		TagTreeItem& tagNode(const GroupType _type, const std::string& _tag) const { return *tagGroup(_type).getTagItem(_tag); }

		// Builds the payload a drag from the list would carry, with the patches keyed 0 to n-1 in
		// the order given. The var holds the description by reference count, so nothing has to
		// delete it.
		juce::var describe(const std::vector<PatchPtr>& _patches) const
		{
			SavePatchDesc::PatchMap map;
			for (size_t i = 0; i < _patches.size(); ++i)
				map.insert({static_cast<uint32_t>(i), _patches[i]});
			return juce::var(new SavePatchDesc(*pm, std::move(map)));
		}
		juce::DragAndDropTarget::SourceDetails drag(const std::vector<PatchPtr>& _patches) const
		{
			return juce::DragAndDropTarget::SourceDetails(describe(_patches), nullptr, {5, 5});
		}
		juce::MouseEvent rightClick() const
		{
			// The event names the data-source tree even when a tag node or a group is clicked;
			// what matters to these tests are the modifiers that ask for a popup menu.
			return genericUI::test::mouseEvent(pm->getDataSourceTree(), {5.0f, 5.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier));
		}
		// The placeholder line turns an absent menu into a failed comparison; calling back() on an
		// empty vector would be undefined.
		Lines lastMenu() const { return ui.menus.empty() ? Lines{"no menu"} : snapshotOf(ui.menus.back()); }
	};

	TEST_F(TreesTest, GroupTypesAndTheirSearches)
	{
		struct Case { GroupType type; bool searches; SourceType source; TagType anyOf; };
		for (const auto& c : std::vector<Case>{
			{GroupType::DataSources, true, SourceType::File, TagType::Invalid},
			{GroupType::LocalStorage, true, SourceType::LocalStorage, TagType::Invalid},
			{GroupType::Factory, true, SourceType::Rom, TagType::Invalid},
			{GroupType::Categories, true, SourceType::Invalid, TagType::Category},
			{GroupType::Tags, true, SourceType::Invalid, TagType::Tag},
			{GroupType::Favourites, true, SourceType::Invalid, TagType::Favourites},
			{GroupType::CustomC, true, SourceType::Invalid, TagType::CustomC},
			{GroupType::Invalid, false, SourceType::Invalid, TagType::Invalid}})
		{
			// A fresh request for each case, so a condition set by one group type cannot pass for
			// the next. Source groups must set the source type alone and tag groups one tag type
			// alone; the invalid type sets neither and returns false.
			SearchRequest r;
			EXPECT_EQ(c.searches, GroupTreeItem::addGroupCondition(r, c.type)) << toString(c.type);
			EXPECT_EQ(c.source, r.sourceType) << toString(c.type);
			EXPECT_EQ(c.anyOf == TagType::Invalid ? 0u : 1u, r.anyTagOfType.size()) << toString(c.type);
			if (c.anyOf != TagType::Invalid)
			{
				EXPECT_EQ(1u, r.anyTagOfType.count(c.anyOf));
			}
		}
		GroupTreeItem invalid(*pm, GroupType::Invalid, "Invalid");
		EXPECT_FALSE(invalid.hasSearch());
		EXPECT_EQ("Invalid", invalid.getText()) << "no count";
		// The group searches for patches whose source is a file. The folder's two files hold 2
		// patches each, which gives 4, and the two rom banks give 8 + 3 = 11.
		EXPECT_EQ("Data Sources (4)", dsGroup(GroupType::DataSources).getText()) << "every patch loaded from a file, folders included";
		EXPECT_EQ("Factory (11)", dsGroup(GroupType::Factory).getText());
	}

	TEST_F(TreesTest, Titles)
	{
		struct Case { SourceType type; DataSourceOrigin origin; std::string name; std::string title; };
		// For a user-added file or folder the title keeps the root and the last name and puts ".."
		// in place of what lies between: "/a/b" becomes "/../b". With nothing to leave out, as in
		// "/Presets" or "D:\Presets", the path stays whole. A scanned file shows its base name,
		// since its folder is the parent node. Rom and local storage names are not treated as
		// paths, so "My/Bank" keeps its slash.
		for (const auto& c : std::vector<Case>{
			{SourceType::File, DataSourceOrigin::User, "/home/me/Presets/bank.syx", "/../bank.syx"},
			{SourceType::File, DataSourceOrigin::User, "D:\\Users\\me\\Presets\\bank.syx", "D:\\..\\bank.syx"},
			{SourceType::Folder, DataSourceOrigin::User, "D:\\Presets", "D:\\Presets"},
			{SourceType::Folder, DataSourceOrigin::User, "/a/b", "/../b"},
			{SourceType::Folder, DataSourceOrigin::User, "/Presets", "/Presets"},
			{SourceType::Folder, DataSourceOrigin::User, "//x", "//x"},
			{SourceType::File, DataSourceOrigin::Scan, "/home/me/Presets/bank.syx", "bank.syx"},
			{SourceType::File, DataSourceOrigin::Scan, "bank.syx", "bank.syx"},
			{SourceType::Rom, DataSourceOrigin::Product, "Rom Bank A", "Rom Bank A"},
			{SourceType::LocalStorage, DataSourceOrigin::User, "My/Bank", "My/Bank"},
			{SourceType::Invalid, DataSourceOrigin::User, "x", ""},
			{static_cast<SourceType>(5), DataSourceOrigin::User, "x", ""},
			{static_cast<SourceType>(6), DataSourceOrigin::User, "x", "invalid"}})
		{
			DataSource ds;
			ds.type = c.type;
			ds.origin = c.origin;
			ds.name = c.name;
			EXPECT_EQ(c.title, getDataSourceNodeTitle(ds)) << c.name;
		}
	}

	TEST_F(TreesTest, DataSourceTreeShowsGroupsAndSortsSiblings)
	{
		auto& tree = pm->getDataSourceTree();
		EXPECT_EQ((Lines{"Favourites (0)", "User (4)", "Factory (11)", "Data Sources (4)"}), texts(*tree.getRootItem()));
		EXPECT_EQ((Lines{"Bank 0 (8)", "Bank 1 (3)"}), texts(dsGroup(GroupType::Factory)));
		EXPECT_EQ((Lines{"User Bank (4)"}), texts(dsGroup(GroupType::LocalStorage)));

		auto& folderItem = dsNode(folderNode);
		EXPECT_EQ(&dsGroup(GroupType::DataSources), folderItem.getParentItem());
		EXPECT_EQ((Lines{"a.syx (2)", "b.syx (2)"}), texts(folderItem)) << "scanned files below their folder, by their base name";
		EXPECT_TRUE(folderItem.mightContainSubItems());
		EXPECT_EQ(juce::String(folderNode->name), folderItem.getTooltip());
		EXPECT_EQ(juce::String(), dsNode(rom0).getTooltip());

		// a user-added file sorts after the folder, whatever its text
		folder->write("aaa.syx", dbtest::makeToyPatch("Single", 1));
		const auto file = pm->addDataSource(dbtest::fileSource(folder->file("aaa.syx")));
		settle();
		// Read again after settling because the new file adds a sibling. The order checked here is
		// by type, with the text deciding only between sources of one type.
		const auto groupTexts = texts(dsGroup(GroupType::DataSources));
		ASSERT_EQ(2u, groupTexts.size());
		EXPECT_EQ(folderItem.getText(), groupTexts[0]);
		EXPECT_EQ(getDataSourceNodeTitle(*file) + " (1)", groupTexts[1]);
		// A negative result puts the first node before the second. Together with the sibling order
		// above this gives rom, folder, file, local storage.
		EXPECT_LT(folderItem.compareElements(&dsNode(rom0), &folderItem), 0) << "rom before folder";
		EXPECT_LT(folderItem.compareElements(&dsNode(file), &dsNode(user)), 0) << "file before localstorage";
		EXPECT_LT(folderItem.compareElements(&dsNode(rom0), &dsNode(rom1)), 0) << "one type by text";

		// removal follows within one update
		pm->removeDataSource(*folderNode);
		settle();
		// The update has deleted the folder's node, so folderItem must not be used from here on.
		EXPECT_EQ(nullptr, tree.getItem(*folderNode));
		EXPECT_EQ(1u, dsGroup(GroupType::DataSources).getDataSourceItems().size()) << "the folder's files went with it";
	}

	TEST_F(TreesTest, FilterHidesFoldersLiftsFilesAndMatchesCounts)
	{
		auto& tree = pm->getDataSourceTree();
		auto& group = dsGroup(GroupType::DataSources);
		// A filter change rearranges the nodes at once, so the texts can be read without settling.
		tree.setFilter("b.syx");
		EXPECT_EQ((Lines{"b.syx (2)"}), texts(group)) << "folder hidden, the matching file lifted under the group";
		// The hidden folder node has left its parent but is still found by its source. The tree
		// keeps it, which is how clearing the filter can bring it back with its files below it.
		EXPECT_EQ(nullptr, dsNode(folderNode).getParentItem());
		// The filter compares with the text shown, so "(8)" matches "Bank 0 (8)" and nothing in
		// the other group.
		tree.setFilter("(8)");
		EXPECT_EQ((Lines{"Bank 0 (8)"}), texts(dsGroup(GroupType::Factory))) << "digits match counts";
		EXPECT_TRUE(texts(group).empty());
		tree.setFilter("");
		EXPECT_EQ((Lines{dsNode(folderNode).getText()}), texts(group));
		EXPECT_EQ((Lines{"a.syx (2)", "b.syx (2)"}), texts(dsNode(folderNode))) << "files back below their folder";

		auto& tags = pm->getTagTree();
		tags.setFilter("lead");
		const auto cats = texts(tagGroup(GroupType::Categories));
		// rfind with position 0 tests for a prefix, because the count follows the name in the
		// text.
		EXPECT_NE(cats.end(), std::find_if(cats.begin(), cats.end(), [](const std::string& _t) { return _t.rfind("Uncategorized", 0) == 0; })) << "untouched by the filter";
		EXPECT_EQ(2u, cats.size()) << "Lead and Uncategorized";
	}

	TEST_F(TreesTest, TagTreeCountsFollowTheDataSourceSelectionAndTagsCombine)
	{
		auto& cats = tagGroup(GroupType::Categories);
		EXPECT_TRUE(tagGroup(GroupType::Tags).isOpen()) << "a tag group opens on its first tag";
		EXPECT_FALSE(cats.isOpen()) << "not the categories: Uncategorized was there before the first tag";
		const auto catTexts = texts(cats);
		EXPECT_TRUE(std::is_sorted(catTexts.begin(), catTexts.end())) << "sorted with Uncategorized among them";
		// The tag items are the real tags; Uncategorized is a child of the group but not one of
		// them. A set is compared because the order was checked above.
		EXPECT_EQ((std::set<std::string>{"Bass", "Keys", "Lead", "Pad"}), [&] { std::set<std::string> s; for (const auto& [t, i] : cats.getTagItems()) s.insert(t); return s; }());

		// rom 1 holds three patches: categories 1, 2, 3 (Bass, Lead, Pad)
		dsNode(rom1).setSelected(true, true);
		settle();
		// With a data source selected, the tag counts cover that source only. Keys stays in the
		// tree with 0 although no patch of rom bank 1 has it.
		EXPECT_EQ("Bass (1)", tagNode(GroupType::Categories, "Bass").getText());
		EXPECT_EQ("Keys (0)", tagNode(GroupType::Categories, "Keys").getText());
		EXPECT_EQ("Uncategorized (0)", dynamic_cast<TagsTree&>(pm->getTagTree()).getUncategorized().getText());

		// rom 0, patches 0..7: categories 1 + i % 4, tag bits i % 8; "Lead" (i = 1, 5) and "warm" (bit 0: i = 1, 3, 5, 7)
		dsNode(rom0).setSelected(true, true);
		settle();
		auto& lead = tagNode(GroupType::Categories, "Lead");
		auto& warm = tagNode(GroupType::Tags, "warm");
		EXPECT_EQ("Lead (2)", lead.getText());
		EXPECT_EQ("warm (4)", warm.getText());
		lead.setSelected(true, true);
		// The second argument false leaves Lead selected, so both tags apply. Lead has patches 1
		// and 5, warm has 1, 3, 5 and 7, and the patches in both are 1 and 5.
		warm.setSelected(true, false);
		settle();
		const auto& shown = pm->getListModel()->getPatches();
		EXPECT_EQ(2u, shown.size()) << "the patches carrying both";
		for (const auto& p : shown)
		{
			EXPECT_TRUE(p->getTags(TagType::Category).containsAdded("Lead"));
			EXPECT_TRUE(p->getTags(TagType::Tag).containsAdded("warm"));
		}
	}

	TEST_F(TreesTest, ListMenuBySelectionAndSource)
	{
		auto* list = pm->getListModel();
		auto& view = dynamic_cast<juce::Component&>(*list);
		pm->selectDataSource(*rom0);
		settle();
		// With nothing selected the entries that act on patches are left out, and exporting is
		// offered for the whole list only.
		list->setSelectedEntries({});
		EXPECT_EQ((Lines{"Export all... >", "---", "Hide duplicates (by hash)", "Hide duplicates (by name)", "---", "Layout >"}), snapshotOf(createListContextMenu(*list, view, *pm)));

		// The end of a range is exclusive: {0, 1} is row 0 alone, and {0, 2} further down is rows
		// 0 and 1.
		juce::SparseSet<int> one; one.addRange({0, 1});
		list->setSelectedEntries(one);
		const auto rom = snapshotOf(createListContextMenu(*list, view, *pm));
		// Only the first six lines are compared in full. The tag entries after them depend on the
		// tags of the selected patch and are looked up one by one.
		EXPECT_EQ((Lines{"Export selected... >", "Export all... >", "---", "Rename...", "Locate", "---"}), Lines(rom.begin(), rom.begin() + 6)) << "a rom bank: neither remove nor delete";
		EXPECT_NE(rom.end(), std::find(rom.begin(), rom.end(), "Remove from Category >"));
		EXPECT_NE(rom.end(), std::find(rom.begin(), rom.end(), "Add to Tag >"));
		EXPECT_EQ(rom.end(), std::find(rom.begin(), rom.end(), "Add to Favourite >")) << "no known favourites";

		juce::SparseSet<int> two; two.addRange({0, 2});
		list->setSelectedEntries(two);
		const auto twoLines = snapshotOf(createListContextMenu(*list, view, *pm));
		// Rename and Locate work on a single patch, so a selection of two must not offer them.
		EXPECT_EQ(twoLines.end(), std::find(twoLines.begin(), twoLines.end(), "Rename..."));
		EXPECT_EQ(twoLines.end(), std::find(twoLines.begin(), twoLines.end(), "Locate"));

		// a nameless tag type is never listed
		pm->setTagTypeName(TagType::Tag, "");
		const auto nameless = snapshotOf(createListContextMenu(*list, view, *pm));
		EXPECT_EQ(nameless.end(), std::find(nameless.begin(), nameless.end(), "Add to  >"));
		EXPECT_EQ(nameless.end(), std::find_if(nameless.begin(), nameless.end(), [](const std::string& _l) { return _l.find("Tag") != std::string::npos; }));
		pm->setTagTypeName(TagType::Tag, "Tag");

		// the user bank offers deletion, asked first
		pm->selectDataSource(*user);
		settle();
		list->setSelectedEntries(one);
		const auto menu = createListContextMenu(*list, view, *pm);
		const auto userLines = snapshotOf(menu);
		EXPECT_NE(userLines.end(), std::find(userLines.begin(), userLines.end(), "Delete selected"));
		// Box answers are button indices: 1 is No and 0 is Yes. The same menu is run twice, which
		// shows that declining leaves the entry usable.
		ui.boxAnswers = {1};
		ASSERT_TRUE(runEntry(menu, {"Delete selected"}));
		settle();
		EXPECT_EQ("Confirmation needed", ui.boxes.back().title);
		EXPECT_EQ(4u, pm->getPatches(user).size()) << "No keeps the bank";
		ui.boxAnswers = {0};
		ASSERT_TRUE(runEntry(menu, {"Delete selected"}));
		settle();
		EXPECT_EQ(3u, pm->getPatches(user).size());

		// under a tag selection: "Remove selected" drops the tag from the selected patches
		auto& lead = tagNode(GroupType::Categories, "Lead");
		lead.setSelected(true, true);
		settle();
		ASSERT_TRUE(list->hasTagFilters());
		list->setSelectedEntries(one);
		// Kept as a shared pointer because the patch drops out of the filtered list once it has
		// lost the tag, so it could not be looked up there afterwards.
		const auto patch = *list->getSelectedPatches().begin();
		const auto tagMenu = createListContextMenu(*list, view, *pm);
		const auto tagLines = snapshotOf(tagMenu);
		EXPECT_NE(tagLines.end(), std::find(tagLines.begin(), tagLines.end(), "Remove selected"));
		EXPECT_EQ(tagLines.end(), std::find(tagLines.begin(), tagLines.end(), "Delete selected"));
		ASSERT_TRUE(runEntry(tagMenu, {"Remove selected"}));
		settle();
		EXPECT_FALSE(patch->getTags(TagType::Category).containsAdded("Lead"));
	}

	TEST_F(TreesTest, ListMenuActionsHideLayoutRenameLocateTags)
	{
		auto* list = pm->getListModel();
		auto& view = dynamic_cast<juce::Component&>(*list);
		pm->selectDataSource(*rom0);
		settle();
		juce::SparseSet<int> one; one.addRange({2, 3});
		list->setSelectedEntries(one);
		// Selection and row count are stored before the toggling, to be compared once the
		// duplicates are shown again.
		const auto selected = list->getSelectedPatches();
		const auto rows = list->getPatches().size();

		// The entry is a toggle, and the menu is built anew each time so that it reflects the
		// current setting. Two runs switch hiding on and off again.
		for (int i = 0; i < 2; ++i)
			ASSERT_TRUE(runEntry(createListContextMenu(*list, view, *pm), {"Hide duplicates (by hash)"}));
		EXPECT_FALSE(list->getHideDuplicatesByHash());
		EXPECT_EQ(rows, list->getPatches().size());
		EXPECT_EQ(selected, list->getSelectedPatches()) << "hiding twice restores content and selection";
		// The lambda runs the entry once, builds a second menu and picks the line with "by name"
		// from it. The tick mark "[x]" appears only in the new menu, since a menu shows the state
		// at the time it was built.
		EXPECT_EQ((Lines{"[x] Hide duplicates (by name)"}), [&] { runEntry(createListContextMenu(*list, view, *pm), {"Hide duplicates (by name)"}); auto l = snapshotOf(createListContextMenu(*list, view, *pm)); return Lines{*std::find_if(l.begin(), l.end(), [](const std::string& _s) { return _s.find("by name") != std::string::npos; })}; }());

		ASSERT_TRUE(runEntry(createListContextMenu(*list, view, *pm), {"Layout", "Grid"}));
		EXPECT_EQ(LayoutType::Grid, pm->getLayout());
		ASSERT_TRUE(runEntry(createListContextMenu(*list, view, *pm), {"Layout", "List + Info"}));
		EXPECT_EQ(LayoutType::List, pm->getLayout());

		// tags: add one, then remove it
		const auto patch = *selected.begin();
		ASSERT_TRUE(runEntry(createListContextMenu(*list, view, *pm), {"Add to Tag", "fx"}));
		settle();
		EXPECT_TRUE(patch->getTags(TagType::Tag).containsAdded("fx"));
		// The submenu for removing lists tags the patch carries, so this needs a menu built after
		// the tag was added and settled.
		ASSERT_TRUE(runEntry(createListContextMenu(*list, view, *pm), {"Remove from Tag", "fx"}));
		settle();
		EXPECT_FALSE(patch->getTags(TagType::Tag).containsAdded("fx"));

		// locate selects the patch's source in the data-source tree
		list->setSelectedPatches(std::set<PatchPtr>{patch});
		// The menu is built while the rom patch is selected, and then the tree selection moves to
		// the user bank. Finding rom0 selected at the end therefore proves that Locate moved it.
		const auto locateMenu = createListContextMenu(*list, view, *pm);
		dsNode(user).setSelected(true, true);
		ASSERT_TRUE(runEntry(locateMenu, {"Locate"}));
		EXPECT_TRUE(dsNode(rom0).isSelected());

		// a menu answered after its view is gone does nothing
		auto menu = createListContextMenu(*list, view, *pm);
		// This destroys the list and the view, so both references end here. The entry still exists
		// and runEntry returns true, but its action has to notice that its view is gone.
		pm.reset();
		EXPECT_TRUE(runEntry(menu, {"Layout", "Grid"}));
	}

	TEST_F(TreesTest, DataSourceMenusPerType)
	{
		auto& ds = pm->getDataSourceTree();
		dsNode(rom0).itemClicked(rightClick());
		EXPECT_EQ((Lines{"Refresh"}), lastMenu());
		dsNode(folderNode).itemClicked(rightClick());
		EXPECT_EQ((Lines{"Refresh", "Remove", "Reveal in File Browser"}), lastMenu());
		dsNode(user).itemClicked(rightClick());
		EXPECT_EQ((Lines{"Refresh", "Remove", "Reveal in File Browser", "Delete", "Rename...", "Export... >"}), lastMenu());

		// The paste entry depends on the clipboard: the same node had no such entry a moment ago,
		// and gets one once the clipboard holds a patch in text form.
		ui.clipboard = pm->toClipboardText(findPatch("Folder Pad"));
		dsNode(user).itemClicked(rightClick());
		// A copy of the recorded menu, since later clicks add others behind it. It stays usable
		// below because the user bank's node lives until the final Delete.
		const auto withClip = ui.menus.back();
		EXPECT_EQ((Lines{"Refresh", "Remove", "Reveal in File Browser", "Delete", "Rename...", "Export... >", "---", "Paste from Clipboard"}), snapshotOf(withClip));
		ASSERT_TRUE(runEntry(withClip, {"Paste from Clipboard"}));
		settle();
		EXPECT_EQ(5u, pm->getPatches(user).size());

		ASSERT_TRUE(runEntry(withClip, {"Reveal in File Browser"}));
		// A user bank reveals the file it is stored in, while a folder source reveals its own
		// path.
		EXPECT_EQ(pm->getLocalStorageFile(*user).getFullPathName().toStdString(), ui.revealed.back());
		dsNode(folderNode).itemClicked(rightClick());
		ASSERT_TRUE(runEntry(ui.menus.back(), {"Reveal in File Browser"}));
		EXPECT_EQ(folderNode->name, ui.revealed.back());

		ui.boxAnswers = {1};
		ASSERT_TRUE(runEntry(withClip, {"Delete"}));
		settle();
		EXPECT_EQ("Are you sure that you want to delete your user bank named 'User Bank'?", ui.boxes.back().text);
		EXPECT_NE(nullptr, ds.getItem(*user)) << "No keeps the bank";

		// a menu answered after a data-source update deleted its node does nothing
		dsNode(rom1).itemClicked(rightClick());
		// The menu outlives its node: removing rom1 deletes the node during settle(), and the
		// entry is run after that. It must then neither reach the node nor bring the source back,
		// so the number of sources has to stay the same.
		const auto stale = ui.menus.back();
		pm->removeDataSource(*rom1);
		settle();
		ASSERT_EQ(nullptr, ds.getItem(*rom1));
		const auto refreshes = pm->getDataSources().size();
		EXPECT_TRUE(runEntry(stale, {"Refresh"}));
		settle();
		EXPECT_EQ(refreshes, pm->getDataSources().size());

		ui.boxAnswers = {0};
		ASSERT_TRUE(runEntry(withClip, {"Delete"}));
		settle();
		EXPECT_EQ(nullptr, ds.getItem(*user));
		dsNode(folderNode).itemClicked(rightClick());
		ASSERT_TRUE(runEntry(ui.menus.back(), {"Remove"}));
		settle();
		EXPECT_EQ(nullptr, ds.getItem(*folderNode)) << "removed without asking";
	}

	TEST_F(TreesTest, TagAndGroupMenus)
	{
		auto& bass = tagNode(GroupType::Categories, "Bass");
		bass.itemClicked(rightClick());
		// A tag node builds its menu for the selected tags, so a right click alone, without a
		// selection, opens nothing.
		EXPECT_TRUE(ui.menus.empty()) << "no node selected";
		bass.setSelected(true, true);
		bass.itemClicked(rightClick());
		EXPECT_EQ((Lines{"Set Color..."}), lastMenu());

		pm->setTagColor(TagType::Category, "Bass", 0xff00ff00);
		// A tag added by hand is on no patch, so its count is 0. That is the condition for
		// "Remove"; Bass, which has patches, does not offer it.
		pm->addTag(TagType::Category, "Unused");
		settle();
		auto& unused = tagNode(GroupType::Categories, "Unused");
		unused.setSelected(true, true);
		unused.itemClicked(rightClick());
		EXPECT_EQ((Lines{"Remove", "Set Color..."}), lastMenu()) << "Remove at count 0";
		bass.setSelected(true, true);
		bass.itemClicked(rightClick());
		const auto coloured = ui.menus.back();
		EXPECT_EQ((Lines{"Set Color...", "Clear Color"}), snapshotOf(coloured));
		ASSERT_TRUE(runEntry(coloured, {"Clear Color"}));
		// A colour of 0 stands for no colour.
		EXPECT_EQ(0u, pm->getTagColor(TagType::Category, "Bass"));

		// the colour call-out sits in the patch manager; a change is stored for its tag
		ASSERT_TRUE(runEntry(coloured, {"Set Color..."}));
		auto* callOut = pm->getColorCallOut();
		ASSERT_NE(nullptr, callOut);
		auto* selector = dynamic_cast<juce::ColourSelector*>(callOut->getChildComponent(0));
		ASSERT_NE(nullptr, selector);
		EXPECT_EQ(400, selector->getWidth());
		// The selector announces a new colour through a posted change message, so the queue has to
		// run before the tag's colour is stored.
		selector->setCurrentColour(juce::Colour(0xff123456));
		pumpMessages(50);
		EXPECT_EQ(0xff123456u, pm->getTagColor(TagType::Category, "Bass"));

		unused.setSelected(true, true);
		unused.itemClicked(rightClick());
		ASSERT_TRUE(runEntry(ui.menus.back(), {"Remove"}));
		settle();
		EXPECT_EQ(nullptr, tagGroup(GroupType::Categories).getTagItem("Unused"));

		// groups
		ui.menus.clear();
		dsGroup(GroupType::Factory).itemClicked(rightClick());
		EXPECT_TRUE(ui.menus.empty()) << "Factory has no menu";
		dsGroup(GroupType::DataSources).itemClicked(rightClick());
		EXPECT_EQ((Lines{"Add folders...", "Add files..."}), lastMenu());
		dsGroup(GroupType::LocalStorage).itemClicked(rightClick());
		EXPECT_EQ((Lines{"Create..."}), lastMenu());
		tagGroup(GroupType::Tags).itemClicked(rightClick());
		EXPECT_EQ((Lines{"Add..."}), lastMenu());
	}

	TEST_F(TreesTest, GroupMenuActionsThroughTheChooserAndTheNameEditor)
	{
		// "Add folders..." adds every chosen folder and scans it
		std::filesystem::create_directories(folder->path() / "more");
		folder->write("more/c.syx", dbtest::makeToyPatch("More", 2));
		dsGroup(GroupType::DataSources).itemClicked(rightClick());
		// The answer must be in place before the entry runs, because the scripted chooser takes it
		// from here.
		ui.chooserAnswers = {juce::File(folder->file("more"))};
		ASSERT_TRUE(runEntry(ui.menus.back(), {"Add folders..."}));
		ASSERT_FALSE(ui.choosers.empty());
		EXPECT_EQ("Select Folders", ui.choosers.back().title);
		EXPECT_TRUE(ui.choosers.back().directories);
		EXPECT_TRUE(ui.choosers.back().multiple);
		settle();
		auto node = pm->getDataSource(dbtest::folderSource(folder->file("more")));
		ASSERT_NE(nullptr, node);
		EXPECT_EQ(DataSourceOrigin::User, node->origin);

		// "Create..." and "Add...": the name editor, unchanged or empty does nothing
		auto& userGroup = dsGroup(GroupType::LocalStorage);
		// The count is taken first, since the fixture already has its own user bank.
		const auto banks = pm->getLocalStorageDataSources().size();
		// The name editor opens with "Enter name..." as its text, so finishing with just that
		// counts as no input, the same as an empty text.
		for (const std::string text : {"Enter name...", ""})
		{
			userGroup.itemClicked(rightClick());
			ASSERT_TRUE(runEntry(ui.menus.back(), {"Create..."}));
			ASSERT_TRUE(userGroup.isEditing());
			finishEdit(userGroup, text);
			settle();
			EXPECT_EQ(banks, pm->getLocalStorageDataSources().size()) << "'" << text << "'";
		}
		userGroup.itemClicked(rightClick());
		ASSERT_TRUE(runEntry(ui.menus.back(), {"Create..."}));
		finishEdit(userGroup, "New Bank");
		settle();
		EXPECT_EQ(banks + 1, pm->getLocalStorageDataSources().size());

		auto& tags = tagGroup(GroupType::Tags);
		for (const std::string text : {"Enter name...", ""})
		{
			tags.itemClicked(rightClick());
			ASSERT_TRUE(runEntry(ui.menus.back(), {"Add..."}));
			finishEdit(tags, text);
			settle();
			// The fixture patches bring three tags of this type with them, so 3 means that nothing
			// was added.
			EXPECT_EQ(3u, tags.getTagItems().size());
		}
		tags.itemClicked(rightClick());
		ASSERT_TRUE(runEntry(ui.menus.back(), {"Add..."}));
		finishEdit(tags, "dark");
		settle();
		EXPECT_NE(nullptr, tags.getTagItem("dark"));
	}

	TEST_F(TreesTest, PatchDropsOnTagsFavouritesAndUserBanks)
	{
		const auto pad = findPatch("Folder Pad");
		const auto bass = findPatch("Folder Bass");
		auto& warm = tagNode(GroupType::Tags, "warm");
		EXPECT_TRUE(warm.isInterestedInDragSource(drag({pad})));
		// A drop without shift adds the tag to every dragged patch. Two are dropped so that the
		// removal below can be checked against one that must keep it.
		warm.itemDropped(drag({pad, bass}), 0);
		settle();
		EXPECT_TRUE(pad->getTags(TagType::Tag).containsAdded("warm"));
		{
			// Shift turns the drop into a removal. It is released again before settle(), so the
			// drop has to read the modifier at the moment it happens.
			ShiftHeld shift;
			warm.itemDropped(drag({pad}), 0);
		}
		settle();
		EXPECT_FALSE(pad->getTags(TagType::Tag).containsAdded("warm"));
		EXPECT_TRUE(bass->getTags(TagType::Tag).containsAdded("warm"));

		// an empty "Favourites" takes any drag and creates its tag
		auto& fav = dsGroup(GroupType::Favourites);
		EXPECT_TRUE(fav.isInterestedInDragSource(drag({pad})));
		fav.itemDropped(drag({pad}), 0);
		settle();
		// The group had no tag to drop on, so the drop makes one with the group's own name and
		// gives it to the patch.
		EXPECT_TRUE(pad->getTags(TagType::Favourites).containsAdded("Favourites"));
		ASSERT_NE(nullptr, fav.getTagItem("Favourites"));
		EXPECT_EQ("Favourites (1)", fav.getTagItem("Favourites")->getText());

		// a user bank: a copy, with shift the delete question
		auto& bank = dsNode(user);
		EXPECT_TRUE(bank.isInterestedInDragSource(drag({pad})));
		// Rom banks cannot be changed, so their nodes refuse patches before any drop can take
		// place.
		EXPECT_FALSE(dsNode(rom0).isInterestedInDragSource(drag({pad})));
		bank.itemDropped(drag({pad}), 0);
		settle();
		const auto after = pm->getPatches(user);
		EXPECT_EQ(5u, after.size());
		{
			ShiftHeld shift;
			ui.boxAnswers = {0};
			// The first two of the bank's five patches are dropped on it with shift held. The
			// scripted answer 0 confirms the question, and 5 - 2 leaves 3.
			bank.itemDropped(drag({after.begin(), after.begin() + 2}), 0);
		}
		settle();
		EXPECT_EQ("Delete selected patches from bank?", ui.boxes.back().text);
		EXPECT_EQ(3u, pm->getPatches(user).size());
	}

	TEST_F(TreesTest, FileDropsAndSourceDrags)
	{
		auto& sources = dsGroup(GroupType::DataSources);
		const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("x.syx").getFullPathName();
		EXPECT_FALSE(sources.isInterestedInFileDrag({temp})) << "the temporary folder is refused";
		EXPECT_FALSE(sources.isInterestedInFileDrag({}));
		EXPECT_FALSE(dsGroup(GroupType::Factory).isInterestedInFileDrag({"/x.syx"}));

		// a folder dropped on "Data Sources" is added as a folder and scanned
		folder->write("dropped/d.syx", dbtest::concat({dbtest::makeToyPatch("Drop One", 1), dbtest::makeToyPatch("Drop Two", 2)}));
		const auto droppedPath = juce::String(folder->file("dropped"));
		// The test's own folder may itself lie in the temporary directory, where interest is
		// refused, so either outcome passes. The drop below is called directly and does not depend
		// on this check.
		EXPECT_TRUE(sources.isInterestedInFileDrag({droppedPath}) || droppedPath.startsWith(juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName()));
		sources.filesDropped({droppedPath}, 0);
		settle();
		const auto dropped = pm->getDataSource(dbtest::folderSource(folder->file("dropped")));
		ASSERT_NE(nullptr, dropped);
		EXPECT_EQ(SourceType::Folder, dropped->type);
		EXPECT_EQ("Drop One", findPatch("Drop One")->getName());

		// on "User": a bank per file holding its patches, none for a file without patches
		folder->write("two.syx", dbtest::concat({dbtest::makeToyPatch("Two A", 1), dbtest::makeToyPatch("Two B", 2)}));
		folder->write("none.syx", std::vector<uint8_t>{1, 2, 3});
		const auto banks = pm->getLocalStorageDataSources().size();
		// One of the two files has only three bytes and no patch, so a single new bank is
		// expected. It is named after its file, extension included.
		dsGroup(GroupType::LocalStorage).filesDropped({juce::String(folder->file("two.syx")), juce::String(folder->file("none.syx"))}, 0);
		settle();
		ASSERT_EQ(banks + 1, pm->getLocalStorageDataSources().size());
		const auto bank = pm->getDataSource(dbtest::localStorage("two.syx"));
		ASSERT_NE(nullptr, bank);
		EXPECT_EQ(2u, pm->getPatches(bank).size());

		// a source node's drag carries its patches keyed 0..n-1 in program order
		const auto desc = dsNode(rom0).getDragSourceDescription();
		const auto* spd = SavePatchDesc::fromVar(desc);
		ASSERT_NE(nullptr, spd);
		ASSERT_EQ(8u, spd->getPatches().size());
		uint32_t key = 0;
		uint32_t lastProgram = 0;
		for (const auto& [k, p] : spd->getPatches())
		{
			// The map is walked in key order, so comparing with a counter shows that the keys are
			// 0 to 7 without gaps. The programs must not fall along the way.
			EXPECT_EQ(key++, k);
			EXPECT_LE(lastProgram, p->program);
			lastProgram = p->program;
		}
		auto empty = pm->addDataSource(dbtest::localStorage("Empty"));
		settle();
		// An empty bank returns a void description, which JUCE takes as nothing to drag.
		EXPECT_TRUE(dsNode(empty).getDragSourceDescription().isVoid()) << "nothing to drag";
	}

	TEST_F(TreesTest, FolderScanFeedsTheTreesWhileTicking)
	{
		for (int f = 0; f < 30; ++f)
		{
			// Numbers from 10 to 39 keep the names at two digits. Each of the 30 files holds one
			// patch of category 1 and one of category 2, hence 60 patches in total and 30 for
			// Bass.
			const auto n = std::to_string(10 + f);
			folder->write(std::string("scan/f").append(n).append(".syx"), dbtest::concat({dbtest::makeToyPatch(std::string("S").append(n).append("a"), 1, 1), dbtest::makeToyPatch(std::string("S").append(n).append("b"), 2, 2)}));
		}
		const auto scan = pm->addDataSource(dbtest::folderSource(folder->file("scan")));
		// the list and the tag tree follow the folder while the loader fills it
		bool selected = false;
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (std::chrono::steady_clock::now() < end)
		{
			// The UI tick is called by hand in place of the timer, so the trees are updated while
			// the loader is still adding files.
			pm->timerCallback();
			// The folder's node does not exist before an update has created it, so the selection
			// is tried on every pass until it succeeds.
			if (!selected)
				selected = pm->selectDataSource(*scan);
			// The order of the conditions matters: dsNode dereferences the node, which is known to
			// exist only once selected is true. An idle loader is not enough either, as the last
			// results may still wait for a tick, so the text must show 60 too.
			if (!pm->isBusy() && selected && dsNode(scan).getText() == dsNode(scan).getTitle() + " (60)")
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		settle();
		EXPECT_EQ(dsNode(scan).getTitle() + " (60)", dsNode(scan).getText());
		EXPECT_EQ(30, dsNode(scan).getNumSubItems());
		EXPECT_EQ(60u, pm->getListModel()->getPatches().size());
		EXPECT_EQ("Bass (30)", tagNode(GroupType::Categories, "Bass").getText()) << "tag counts restricted to the folder";
	}

	TEST_F(TreesTest, DestroyedWithMenuCallOutAndPostsPending)
	{
		auto& bass = tagNode(GroupType::Categories, "Bass");
		bass.setSelected(true, true);
		bass.itemClicked(rightClick());
		const auto tagMenu = ui.menus.back();
		ASSERT_TRUE(runEntry(tagMenu, {"Set Color..."}));
		ASSERT_NE(nullptr, pm->getColorCallOut());
		// Turns null when the call-out is deleted, so it can be checked after the manager is gone.
		juce::Component::SafePointer<juce::CallOutBox> callOut(pm->getColorCallOut());
		dsNode(user).itemClicked(rightClick());
		const auto userMenu = ui.menus.back();
		// The delete question stays open and unanswered, and the file chooser below is held back
		// the same way. Both get their answers after the manager has been destroyed.
		ui.deferBoxes = true;
		ASSERT_TRUE(runEntry(userMenu, {"Delete"}));
		dsGroup(GroupType::DataSources).itemClicked(rightClick());
		const auto groupMenu = ui.menus.back();
		ui.deferChoosers = true;
		ASSERT_TRUE(runEntry(groupMenu, {"Add files..."}));
		pm->addDataSource(dbtest::localStorage("Posted"));
		// No settle() follows, so the new bank and the refresh are still under way when the
		// manager is destroyed.
		pm->refreshDataSource(rom0);

		pm.reset();
		pumpMessages(50);
		EXPECT_EQ(nullptr, callOut.getComponent()) << "the call-out goes with the patch manager";
		// The three menus belong to nodes that no longer exist. Each entry is still found, hence
		// true, but its action must do nothing.
		EXPECT_TRUE(runEntry(tagMenu, {"Set Color..."}));
		EXPECT_TRUE(runEntry(userMenu, {"Refresh"}));
		EXPECT_TRUE(runEntry(groupMenu, {"Add folders..."}));
		// Answers the held boxes until none is left. Their callbacks, and that of the chooser,
		// arrive without a manager and must end quietly; the last pump runs anything they post.
		while (ui.answerBox(0)) {}
		ui.answerChooser(juce::File(folder->file("presets/a.syx")));
		pumpMessages(50);
	}
}
