/*
 * Tests the model behind the patch list and the description object that carries patches through
 * drags and exports. Helpers build patches, source nodes and searches by hand. A search goes into
 * the model with setContent, the model sorts and filters it into rows, and a selection is reported
 * to DbPatchManager, which records activations and status. Descriptions made for a part fetch
 * their patch from CountingDB, whose counter shows when that happens.
 */
#include "editor/listModel.h"
#include "editor/savePatchDesc.h"
#include "editor/tests/support/fakePatchManager.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"
#include "patchdb/tests/support/testDB.h"

#include "synth/midiToSysex.h"

#include <gtest/gtest.h>

namespace
{
	using namespace jucePluginEditorLib;
	using namespace jucePluginEditorLib::patchManager;
	using namespace pluginLib::patchDB;
	namespace dbtest = pluginLib::patchDB::test;

	// Counts how often the patch of a part is requested. The using declaration is needed because
	// the override would otherwise hide the other overloads of that name in the base class.
	class CountingDB : public dbtest::TestDB
	{
	public:
		explicit CountingDB(const juce::File& _dir) : TestDB(_dir, false) {}
		bool requestPatchForPart(std::vector<uint8_t>& _data, uint32_t _part) override
		{
			++requests;
			return dbtest::TestDB::requestPatchForPart(_data, _part);
		}
		using dbtest::TestDB::requestPatchForPart;
		int requests = 0;
	};

	// Connects the fake manager to a real test database and records what the model tells it. It
	// keeps only a reference, so the database has to outlive it.
	class DbPatchManager : public jucePluginEditorLib::test::FakePatchManager
	{
	public:
		explicit DbPatchManager(DB& _db) : m_db(_db) {}
		DB* getDatabase() override { return &m_db; }
		bool setSelectedPatch(uint32_t _part, const PatchPtr& _patch, SearchHandle _handle) override
		{
			// Reporting success lets the model treat the patch as loaded, while the test can still
			// count how many activations took place.
			activated.push_back({_part, _patch, _handle});
			return true;
		}
		void setListStatus(uint32_t _selected, uint32_t _total) override { status = {_selected, _total}; }

		struct Activation { uint32_t part; PatchPtr patch; SearchHandle handle; };
		std::vector<Activation> activated;
		// Starts with values no test expects, so a reported status of 0, 0 cannot be confused with
		// one that was not reported.
		std::pair<uint32_t, uint32_t> status{~0u, ~0u};

	private:
		DB& m_db;
	};

	// A model over a plain selection set: what the list box would hold
	class TestListModel : public ListModel
	{
	public:
		using ListModel::ListModel;
		juce::Colour findColour(int) const override { return juce::Colour(0xffeeeeee); }
		juce::LookAndFeel& getStyle() const override { return m_lnf; }
		void onModelChanged() override { ++modelChanges; }
		void redraw() override {}
		void ensureVisible(int _index) override { visible = _index; }
		// SparseSet keeps its values in ascending order, so this is the lowest selected row, or -1
		// without a selection.
		int getSelectedEntry() const override { return selection.isEmpty() ? -1 : selection[0]; }
		juce::SparseSet<int> getSelectedEntries() const override { return selection; }
		void deselectAll() override { selection.clear(); }
		// Notifies the model after the change, whereas deselectAll changes the set silently.
		void setSelectedEntries(const juce::SparseSet<int>& _indices) override { selection = _indices; selectedRowsChanged(-1); }
		juce::Rectangle<int> getEntryPosition(int, bool) override { return {}; }

		// Plays the part of a user's selection. The rows are collected first and reported once, so
		// {0, 2} reaches the model as one change with two rows and not as two single selections.
		void select(std::initializer_list<int> _rows)
		{
			selection.clear();
			for (auto r : _rows)
				selection.addRange({r, r + 1});
			selectedRowsChanged(-1);
		}

		std::vector<std::string> names() const
		{
			std::vector<std::string> r;
			for (const auto& p : getPatches())
				r.push_back(p->getName());
			return r;
		}

		juce::SparseSet<int> selection;
		int modelChanges = 0;
		int visible = -1;

	private:
		// Mutable because getStyle is const but has to return a reference that can be modified.
		mutable juce::LookAndFeel_V4 m_lnf;
	};

	// Hash, name and program are set independently, so a test can create duplicates by one of them
	// alone. The patch does not keep its source alive, so the caller has to hold the node for as
	// long as the source matters.
	PatchPtr makePatch(const DataSourceNodePtr& _source, const std::string& _name, uint32_t _program, uint8_t _hashByte)
	{
		auto p = std::make_shared<Patch>();
		p->name = _name;
		p->program = _program;
		p->source = _source;
		p->hash.fill(0);
		// Two patches count as equal by hash exactly when they were given the same byte here.
		p->hash[0] = _hashByte;
		// The data follows from the name, so a test can compare file contents with makeToyPatch of
		// the same name.
		p->sysex = dbtest::makeToyPatch(_name);
		return p;
	}

	DataSourceNodePtr node(SourceType _type, const std::string& _name, uint32_t _bank = g_invalidBank)
	{
		auto n = std::make_shared<DataSourceNode>();
		n->type = _type;
		n->name = _name;
		n->bank = _bank;
		return n;
	}

	std::shared_ptr<Search> searchOf(const DataSourceNodePtr& _node, const std::vector<PatchPtr>& _patches, SearchHandle _handle = 7)
	{
		auto s = std::make_shared<Search>();
		s->handle = _handle;
		s->request.sourceNode = _node;
		// The results are a set and do not keep the order of the vector, so the order of the rows
		// has to come from the model's sorting.
		s->results.insert(_patches.begin(), _patches.end());
		return s;
	}

	class PatchListTest : public ::testing::Test
	{
	protected:
		// Each later member uses an earlier one: the database its folder, the manager the
		// database, the model the manager. Keep this order so that they are also destroyed in the
		// right sequence.
		juce::ScopedJuceInitialiser_GUI m_gui;
		dbtest::TempFolder m_folder;
		CountingDB m_db{juce::File(m_folder.path().string())};
		DbPatchManager m_pm{m_db};
		TestListModel m_model{m_pm};
	};

	TEST_F(PatchListTest, ExportFileNames)
	{
		const auto src = node(SourceType::LocalStorage, "User");
		struct Case { std::vector<std::string> names; std::string descName; std::string expected; };
		// A single patch gives its trimmed name and several give their count, unless the
		// description has a name of its own. Characters that file names may not contain become one
		// underscore each, so the six in the last case give six underscores.
		const Case cases[] = {
			{{"Lead 1  "}, "", "X - Lead 1.mid"},
			{{"a", "b", "c"}, "", "X - 3 patches.mid"},
			{{"a", "b", "c"}, "My set", "X - My set.mid"},
			{{"a", "b"}, "a/b:c", "X - a_b_c.mid"},
			{{"\\?\"<>|"}, "", "X - ______.mid"},
		};
		for (const auto& c : cases)
		{
			SavePatchDesc::PatchMap patches;
			for (size_t i = 0; i < c.names.size(); ++i)
				patches[static_cast<uint32_t>(i)] = makePatch(src, c.names[i], static_cast<uint32_t>(i), static_cast<uint8_t>(i));
			const SavePatchDesc desc(m_pm, std::move(patches), c.descName);
			EXPECT_EQ(c.expected, desc.getExportFileName("X"));
		}
	}

	TEST_F(PatchListTest, PartDescriptionAsksLazilyAndAgainWhileEmpty)
	{
		SavePatchDesc partDesc(m_pm, 3);
		EXPECT_TRUE(partDesc.hasPart());
		// Creating the description and asking whether it has a part must not cost a request yet.
		EXPECT_EQ(0, m_db.requests);
		EXPECT_TRUE(partDesc.getPatches().empty());
		// An empty answer is not kept, so this second call asks the database again and the counter
		// reaches 2.
		EXPECT_TRUE(partDesc.getPatches().empty());
		EXPECT_EQ(2, m_db.requests);

		m_db.partPatch = dbtest::makeToyPatch("Part Three");
		ASSERT_EQ(1u, partDesc.getPatches().size());
		// For a part the key is the part number, not a program.
		EXPECT_EQ(3u, partDesc.getPatches().begin()->first);
		// Once a patch has arrived it is kept: the change is not seen, and the counter stays at 3
		// through the later calls.
		m_db.partPatch = dbtest::makeToyPatch("Changed");
		EXPECT_EQ("Part Three", partDesc.getPatches().begin()->second->getName());
		EXPECT_EQ(3, m_db.requests);

		SavePatchDesc fromPatches(m_pm, SavePatchDesc::PatchMap{{0u, makePatch(node(SourceType::Rom, "R"), "P", 0, 1)}});
		EXPECT_FALSE(fromPatches.hasPart());
		fromPatches.getPatches();
		EXPECT_EQ(3, m_db.requests);
	}

	TEST_F(PatchListTest, WritesPatchesAsMidiFileAndRefusesEmptyData)
	{
		const auto src = node(SourceType::LocalStorage, "User");
		const auto file = juce::File(m_folder.file("out.mid"));
		// Program 5 is listed before program 1 on purpose. The file has to hold them by ascending
		// key, so "First" is read back first.
		SavePatchDesc desc(m_pm, SavePatchDesc::PatchMap{{5u, makePatch(src, "Second", 5, 2)}, {1u, makePatch(src, "First", 1, 1)}});
		ASSERT_TRUE(desc.writePatchesToFile(file));

		synthLib::SysexMessages read;
		ASSERT_TRUE(synthLib::getSysexFromFile(read, file.getFullPathName().toStdString()));
		ASSERT_EQ(2u, read.size());
		EXPECT_EQ(dbtest::makeToyPatch("First"), read[0]);
		EXPECT_EQ(dbtest::makeToyPatch("Second"), read[1]);

		auto empty = makePatch(src, "", 0, 3);
		empty->sysex.clear();
		SavePatchDesc bad(m_pm, SavePatchDesc::PatchMap{{0u, empty}});
		// the toy applyModifications keeps empty data empty
		EXPECT_FALSE(bad.writePatchesToFile(juce::File(m_folder.file("bad.mid"))));
		// A refused write must not leave an empty file behind.
		EXPECT_FALSE(juce::File(m_folder.file("bad.mid")).exists());
		// The database has no patch for a part here, so the description stays empty and there is
		// nothing to write.
		EXPECT_FALSE(SavePatchDesc(m_pm, 2).writePatchesToFile(file));
	}

	TEST_F(PatchListTest, DragSourcesWithoutDescriptionGiveNoPatches)
	{
		EXPECT_TRUE(SavePatchDesc::getPatchesFromVar(juce::var("text")).empty());
		// An object that is not a patch description has to be told apart by its type; checking for
		// an object alone would not be enough.
		EXPECT_TRUE(SavePatchDesc::getPatchesFromVar(juce::var(new juce::DynamicObject())).empty());
		EXPECT_TRUE(SavePatchDesc::getPatchesFromVar(juce::var()).empty());
	}

	TEST_F(PatchListTest, SortRulesBySourceType)
	{
		const auto a = node(SourceType::File, "a.syx");
		const auto b = node(SourceType::File, "b.syx");
		std::vector<PatchPtr> patches{
			makePatch(b, "Alpha", 0, 1), makePatch(a, "Zeta", 1, 2), makePatch(a, "Beta", 2, 3), makePatch(b, "alpha", 3, 4)};

		struct Case { SourceType type; std::vector<std::string> expected; };
		// A folder sorts by source name and then patch name, so both patches of a.syx come before
		// those of b.syx. Rom and local storage go by program, 0 to 3. The last case goes by name
		// with case, which puts "alpha" behind "Zeta".
		const Case cases[] = {
			{SourceType::Folder, {"Beta", "Zeta", "Alpha", "alpha"}},
			{SourceType::Rom, {"Alpha", "Zeta", "Beta", "alpha"}},
			{SourceType::LocalStorage, {"Alpha", "Zeta", "Beta", "alpha"}},
			{SourceType::Invalid, {"Alpha", "Beta", "Zeta", "alpha"}},
		};
		for (const auto& c : cases)
		{
			// sortPatches works in place, so each case needs a fresh copy to start from the same
			// order.
			auto p = patches;
			ListModel::sortPatches(p, c.type);
			std::vector<std::string> names;
			for (const auto& x : p)
				names.push_back(x->getName());
			EXPECT_EQ(c.expected, names) << static_cast<int>(c.type);
		}

		// a patch whose data source is gone sorts first in a folder and has no key
		std::vector<PatchPtr> withGone{makePatch(a, "Keep", 0, 1)};
		{
			// The only strong reference to this node ends with the block, which leaves the patch
			// without a source.
			const auto gone = node(SourceType::File, "gone.syx");
			withGone.push_back(makePatch(gone, "Orphan", 0, 2));
		}
		ListModel::sortPatches(withGone, SourceType::Folder);
		EXPECT_EQ("Orphan", withGone[0]->getName());
		EXPECT_FALSE(ListModel::keyOf(*withGone[0]));
	}

	TEST_F(PatchListTest, FilterAndDuplicateRules)
	{
		const auto src = node(SourceType::LocalStorage, "User");
		// "Warm PAD" and "Cold Pad" share hash 1 under different names, while the two "Bass" share
		// a name under different hashes. This keeps the two duplicate rules apart.
		m_model.setContent(searchOf(src, {
			makePatch(src, "Warm PAD", 0, 1), makePatch(src, "Cold Pad", 1, 1), makePatch(src, "Bass", 2, 2),
			makePatch(src, "bass", 3, 3), makePatch(src, "Bass", 4, 4)}));
		EXPECT_EQ(5, m_model.getNumRows());
		EXPECT_EQ(std::make_pair(0u, 5u), m_pm.status);

		struct Case { std::string filter; bool byHash; bool byName; std::vector<std::string> expected; };
		// The name is lowered before the comparison but the filter is not, so callers have to pass
		// lower case: "pad" finds two patches and "PAD" none. Duplicate names are compared with
		// case, so "bass" stays next to "Bass".
		const Case cases[] = {
			{"pad", false, false, {"Warm PAD", "Cold Pad"}},
			{"PAD", false, false, {}},
			{"", true, false, {"Warm PAD", "Bass", "bass", "Bass"}},
			{"cold", true, false, {}},	// the hidden duplicate claimed the hash first
			{"", false, true, {"Warm PAD", "Cold Pad", "Bass", "bass"}},
			{"", false, false, {"Warm PAD", "Cold Pad", "Bass", "bass", "Bass"}},
		};
		for (const auto& c : cases)
		{
			// Filters the same content again, so rows hidden by one case have to be back in a
			// later one.
			m_model.setFilter(c.filter, c.byHash, c.byName);
			EXPECT_EQ(c.expected, m_model.names()) << c.filter << c.byHash << c.byName;
		}
	}

	TEST_F(PatchListTest, SelectionIsCarriedByKeyAndActivatesOnlyOne)
	{
		const auto src = node(SourceType::Rom, "Rom A", 0);
		m_model.setContent(searchOf(src, {makePatch(src, "P0", 0, 1), makePatch(src, "P1", 1, 2), makePatch(src, "P2", 2, 3)}));

		m_model.select({1});
		ASSERT_EQ(1u, m_pm.activated.size());
		EXPECT_EQ("P1", m_pm.activated[0].patch->getName());
		EXPECT_EQ(7u, m_pm.activated[0].handle);
		m_model.select({0, 2});
		// Two rows are ambiguous, so nothing is loaded and the count stays at 1; only the status
		// changes.
		EXPECT_EQ(1u, m_pm.activated.size());
		EXPECT_EQ(std::make_pair(2u, 3u), m_pm.status);
		m_model.select({2});
		EXPECT_EQ(2u, m_pm.activated.size());

		// new records with the same keys, one more in front: the selection follows by key, silently
		m_model.setContent(searchOf(src, {makePatch(src, "New", 0, 9), makePatch(src, "P0", 0, 1), makePatch(src, "P1", 1, 2), makePatch(src, "P2 renamed", 2, 3)}));
		// Refreshing the content must not load the patch again, which would overwrite edits in the
		// part.
		EXPECT_EQ(2u, m_pm.activated.size());
		ASSERT_EQ(1u, m_model.getSelectedPatches().size());
		EXPECT_EQ("P2 renamed", (*m_model.getSelectedPatches().begin())->getName());
		// The selected patch moved from row 2 to row 3, and the model has to scroll to its new
		// place.
		EXPECT_EQ(3, m_model.visible);

		m_model.setContent(searchOf(src, {}));
		EXPECT_EQ(0, m_model.getNumRows());
		EXPECT_TRUE(m_model.getSelectedPatches().empty());
		EXPECT_EQ(std::make_pair(0u, 0u), m_pm.status);
	}

	TEST_F(PatchListTest, DragDescriptionKeysRows)
	{
		const auto src = node(SourceType::LocalStorage, "User");
		std::vector<PatchPtr> patches;
		for (uint32_t i = 0; i < 10; ++i)
			patches.push_back(makePatch(src, (juce::String("P") + juce::String(i)).toStdString(), i, static_cast<uint8_t>(i)));
		m_model.setContent(searchOf(src, patches));

		// A void description means that there is nothing to drag.
		EXPECT_TRUE(m_model.getDragSourceDescription({}).isVoid());
		juce::SparseSet<int> rows;
		rows.addRange({3, 4});
		rows.addRange({7, 8});
		// Row 42 is beyond the ten rows, as can happen with an outdated selection, and has to be
		// skipped without an entry.
		rows.addRange({42, 43});
		const auto var = m_model.getDragSourceDescription(rows);
		const auto* desc = SavePatchDesc::fromVar(var);
		ASSERT_NE(nullptr, desc);
		EXPECT_EQ(-1, desc->getPart());
		ASSERT_EQ(2u, desc->getPatches().size());
		// Row and program are the same number for these patches, so key 3 stands for both.
		EXPECT_EQ("P3", desc->getPatches().at(3)->getName());
		EXPECT_EQ("P7", desc->getPatches().at(7)->getName());
	}
}
