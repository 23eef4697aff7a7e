/*
 * Exercises the state that holds a patch key and a search handle per part: selecting, stepping,
 * copying, the per-instance byte form and the restore after loading. SetUp gives rom bank 1 and
 * the user bank a tree node with a search, and the tests pass those search handles on when they
 * select. Selections go through the manager, whose test version records activations, so a test can
 * compare the stored state with what went to the device. Loading and searching finish in the
 * background, so settle() has to run before their results are read.
 */
#include "support/pmFixture.h"

#include "patch-manager-ui/info.h"
#include "patch-manager-ui/list.h"
#include "patch-manager-ui/tree.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"

#include "base/binaryStream.h"
#include "base/fuzzMutator.h"

#include <iostream>

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;

	class StateTest : public PmFixture
	{
	protected:
		void SetUp() override
		{
			PmFixture::SetUp();
			createPatchManager(false);
			addFixtureData();
			// rom1 and user are filled by addFixtureData, so the nodes can only be made after it.
			// Bank 0 gets no node here; a test that needs one adds it.
			romNode = addSourceNode(*rom1);
			userNode = addSourceNode(*user);
			settle();
		}

		// Sorts with the list model's own rule for this source type, so an index into the result
		// can stand for a position in the search. For a rom bank, index 2 is the patch with
		// program 2.
		std::vector<PatchPtr> sorted(const DataSourceNodePtr& _ds) const
		{
			auto patches = pm->getPatches(_ds);
			ListModel::sortPatches(patches, _ds->type);
			return patches;
		}

		// Lays out marker, version, count and then the keys. The count is written as given and not
		// taken from _keys, so a case can announce 16 entries and supply five.
		static std::vector<uint8_t> bytes(const std::vector<std::string>& _keys, uint32_t _count, uint32_t _marker = 1, uint32_t _version = 1)
		{
			baseLib::BinaryStream s;
			s.write<uint32_t>(_marker);
			s.write<uint32_t>(_version);
			s.write<uint32_t>(_count);
			for (const auto& k : _keys)
				s.write(k);
			std::vector<uint8_t> out;
			s.toVector(out);
			return out;
		}

		TreeItem* romNode = nullptr;
		TreeItem* userNode = nullptr;
	};

	TEST_F(StateTest, SelectPatchWrapsThroughTheSearch)
	{
		const auto rom = sorted(rom1);
		ASSERT_EQ(3u, rom.size());
		pm->getList().setContent(romNode->getSearchHandle());
		ASSERT_TRUE(pm->setSelectedPatch(0, rom[0], romNode->getSearchHandle()));

		struct Step { int offset; size_t expected; };
		// Every step starts where the last one ended, beginning at index 0 of 3: -1 wraps to 2, -1
		// gives 1, +1 gives 2, +1 wraps to 0, +1 gives 1, and +3 goes full circle back to 1.
		const Step steps[] = {{-1, 2}, {-1, 1}, {1, 2}, {1, 0}, {1, 1}, {3, 1}};
		for (const auto& s : steps)
		{
			ASSERT_TRUE(pm->selectPatch(0, s.offset)) << s.offset;
			EXPECT_TRUE(rom[s.expected]->matches(pm->getState().getPatch(0))) << s.offset;
			EXPECT_EQ(rom[s.expected]->getName(), pm->activations.back().second);
		}
		// Parts run from 0 to 15, so 16 is the first one out of range.
		EXPECT_FALSE(pm->selectPatch(16, 1));
		// the view follows for the current part
		ASSERT_EQ(1u, pm->getList().getSelectedPatches().size());

		// a search that is gone: nothing to step to
		romNode->cancelSearch();
		EXPECT_FALSE(pm->selectPatch(0, 1));
	}

	TEST_F(StateTest, OnePatchSearchAndRefusedActivationChangeNothing)
	{
		SearchRequest r;
		r.name = "rom 1-0";
		const auto handle = pm->search(std::move(r));
		settle();
		ASSERT_EQ(1u, pm->getSearch(handle)->getResultSize());
		const auto patch = *pm->getSearch(handle)->getResults().begin();
		ASSERT_TRUE(pm->setSelectedPatch(0, patch, handle));
		const auto before = pm->activations.size();
		// With a single result the step wraps onto the patch already selected, (0 + 1) % 1 = 0.
		// That has to count as no change, or the device would get the same patch again.
		EXPECT_FALSE(pm->selectPatch(0, 1));
		EXPECT_EQ(before, pm->activations.size());

		pm->acceptActivation = false;
		// The refused patch differs from the one in part 0, so a state written before the
		// activation was accepted would show up in the check below.
		const auto other = sorted(rom0)[3];
		EXPECT_FALSE(pm->setSelectedPatch(0, other, romNode->getSearchHandle()));
		EXPECT_TRUE(patch->matches(pm->getState().getPatch(0)));
	}

	TEST_F(StateTest, CopyPartAndSelectionByProgram)
	{
		const auto requests = pm->partRequests;
		// The request counter is compared to show that copying a part onto itself ends before the
		// part's data is asked for.
		EXPECT_FALSE(pm->copyPart(3, 3));
		EXPECT_EQ(requests, pm->partRequests);

		const auto rom = sorted(rom1);
		ASSERT_TRUE(pm->setSelectedPatch(2, rom[1], romNode->getSearchHandle()));
		// The target comes first and the source second: part 5 takes over the patch of part 2
		// together with its search handle, so stepping in part 5 can go on in the same search.
		ASSERT_TRUE(pm->copyPart(5, 2));
		EXPECT_EQ(5u, pm->activations.back().first);
		EXPECT_TRUE(rom[1]->matches(pm->getState().getPatch(5)));
		EXPECT_EQ(romNode->getSearchHandle(), pm->getState().getSearchHandle(5));

		romNode->setSelected(false, true);
		// rom1 holds programs 0 to 2, so 77 finds nothing and part 0, which never had a selection,
		// stays invalid. The node was deselected above so that its selection can only come from
		// this call.
		EXPECT_FALSE(pm->setSelectedPatchByProgram(0, *rom1, 77));
		EXPECT_TRUE(romNode->isSelected()) << "the data source is revealed all the same";
		EXPECT_FALSE(pm->getState().isValid(0));
		ASSERT_TRUE(pm->setSelectedPatchByProgram(0, *rom1, 2));
		EXPECT_TRUE(rom[2]->matches(pm->getState().getPatch(0)));
	}

	TEST_F(StateTest, SelectPatchInUiForOtherPartsTouchesNoView)
	{
		std::vector<uint32_t> notified;
		pm->addSelectedPatchListener([&](uint32_t _part, const PatchKey&) { notified.push_back(_part); });
		const auto user0 = sorted(user)[0];
		userNode->setSelected(false, true);
		pm->getList().setContent(romNode->getSearchHandle());

		// Part 4 is not the current part, which is 0. Its state changes and listeners hear of it,
		// but the tree and the list stay as they are. The handle comes from the user bank's node
		// although the list shows the rom bank.
		ASSERT_TRUE(pm->selectPatchInUi(4, PatchKey(*user0)));
		EXPECT_FALSE(userNode->isSelected());
		EXPECT_TRUE(pm->getList().getSelectedPatches().empty());
		EXPECT_EQ(userNode->getSearchHandle(), pm->getState().getSearchHandle(4));

		ASSERT_TRUE(pm->selectPatchInUi(0, PatchKey(*user0)));
		EXPECT_TRUE(userNode->isSelected());
		EXPECT_EQ(std::vector<uint32_t>({4, 0}), notified);
		EXPECT_FALSE(pm->selectPatchInUi(0, PatchKey()));
	}

	// A part switch (or a synced selection) shows that part's patch in the info pane without
	// sending it to the device again; another part's selection leaves the pane alone
	TEST_F(StateTest, SelectPatchInUiShowsTheCurrentPartsPatchInTheInfoPane)
	{
		const auto users = sorted(user);
		const auto roms = sorted(rom1);
		ASSERT_TRUE(pm->setSelectedPatch(0, users[0], userNode->getSearchHandle()));
		ASSERT_TRUE(pm->setSelectedPatch(2, roms[1], romNode->getSearchHandle()));
		ASSERT_EQ(juce::String(users[0]->getName()), pm->getInfo().getNameLabel().getText());
		const auto activations = pm->activations;

		// This sets a plain member and notifies nobody; the pane changes through the
		// selectPatchInUi call that follows.
		pm->currentPart = 2;
		ASSERT_TRUE(pm->selectPatchInUi(2, pm->getState().getPatch(2)));
		EXPECT_EQ(juce::String(roms[1]->getName()), pm->getInfo().getNameLabel().getText());
		EXPECT_EQ(roms[1], pm->getInfo().getPatch());

		ASSERT_TRUE(pm->selectPatchInUi(5, PatchKey(*users[1])));
		EXPECT_EQ(roms[1], pm->getInfo().getPatch()) << "another part leaves the pane alone";

		// the key's text form, as the editor hands it over on a part switch
		pm->currentPart = 0;
		ASSERT_TRUE(pm->selectPatchInUi(uint8_t{0}, pm->getState().getPatch(0).toString(true)));
		EXPECT_EQ(users[0], pm->getInfo().getPatch());
		EXPECT_EQ(activations, pm->activations) << "nothing goes to the device";
	}

	TEST_F(StateTest, PerInstanceBytesRoundTripAndDamage)
	{
		// Writing and reading are not symmetric: getPerInstanceConfig yields version, count and
		// keys, while setPerInstanceConfig expects the marker before them. With nothing selected
		// the keys are 16 empty strings, which must read back as no selection.
		std::vector<uint8_t> written;
		pm->getPerInstanceConfig(written);
		// the editor puts the format marker in front
		baseLib::BinaryStream marked;
		marked.write<uint32_t>(1);
		marked.writeBytes(written.data(), written.size());
		std::vector<uint8_t> withMarker;
		marked.toVector(withMarker);
		EXPECT_EQ(bytes(std::vector<std::string>(16), 16), withMarker);
		pm->setPerInstanceConfig(withMarker);
		for (uint32_t p = 0; p < 16; ++p)
			EXPECT_FALSE(State::isValid(pm->getState().getPatch(p)));

		const auto user1 = sorted(user)[1];
		const auto key = PatchKey(*user1).toString(true);

		struct Case { const char* name; std::vector<uint8_t> data; int keysSet; };
		auto truncated = bytes({key, key, key, key, key, key}, 16);
		// A wrong marker or version rejects the whole block. Otherwise the keys read before the
		// data ends are kept, so cutting three bytes off the sixth key still leaves five. Keys
		// beyond the 16 parts are ignored, which is why 18 keys set 16.
		const Case cases[] = {
			{"empty", {}, 0},
			{"no parts", bytes({}, 0), 0},
			{"marker 2", bytes({key}, 1, 2), 0},
			{"version 2", bytes({key}, 1, 1, 2), 0},
			{"five of sixteen", bytes({key, key, key, key, key}, 16), 5},
			{"sixth cut short", std::vector<uint8_t>(truncated.begin(), truncated.end() - 3), 5},
			{"three bytes", {1, 0, 0}, 0},
			{"eighteen keys", bytes(std::vector<std::string>(18, key), 18), 16},
		};
		for (const auto& c : cases)
		{
			// Keys left over from the case before could otherwise be counted again, such as the
			// five of "sixth cut short" under "three bytes".
			for (uint32_t p = 0; p < 16; ++p)
				pm->getState().clear(p);
			EXPECT_NO_THROW(pm->setPerInstanceConfig(c.data)) << c.name;
			int set = 0;
			for (uint32_t p = 0; p < 16; ++p)
				set += State::isValid(pm->getState().getPatch(p)) ? 1 : 0;
			EXPECT_EQ(c.keysSet, set) << c.name;
		}

		// a number wider than 32 bits reads as "none", never through a throwing conversion
		const std::string wide = "type|localstorage|name|User Bank|prog|99999999999999999999|hash|" + hashToString(user1->hash);
		EXPECT_NO_THROW(pm->setPerInstanceConfig(bytes({wide}, 1)));
		EXPECT_EQ(0xffffffffu, pm->getState().getPatch(0).program);
	}

	TEST_F(StateTest, PerInstanceBytesFuzz)
	{
		const auto key = PatchKey(*sorted(user)[1]).toString(true);
		// The seed is printed before the first run and repeated in a failure message, so the
		// sequence of inputs that failed can be identified.
		const auto seed = baseLib::fuzz::fuzzSeed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
		std::cout << "per-instance fuzz: QV_FUZZ_SEED=" << seed << std::endl;
		uint64_t rng = seed;
		const auto base = bytes({key, key, "", key}, 16);
		// Byte offsets in the layout of bytes(): marker at 0, version at 4, count at 8, and the
		// start of the first key at 12.
		const std::vector<size_t> hotspots{0, 4, 8, 12};
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(baseLib::fuzz::fuzzSeconds(1.0) * 1000));
		size_t runs = 0;
		while (std::chrono::steady_clock::now() < end && runs < 20000)
		{
			// Each run damages a fresh copy, so changes do not pile up and the input stays close
			// to the valid form.
			auto data = base;
			baseLib::fuzz::mutate(data, hotspots, rng);
			ASSERT_NO_THROW(pm->setPerInstanceConfig(data)) << "QV_FUZZ_SEED=" << seed;
			++runs;
		}
		EXPECT_GT(runs, 10u);
	}

	TEST_F(StateTest, LoadFinishedRestoresSelectionsAndFindsPlayedPatches)
	{
		// part 0: a stored key without a search; part 1: a key of a bank that is gone;
		// part 2: nothing stored, but it plays a patch equal to the second user-bank patch
		const auto user1 = sorted(user)[1];
		auto gone = PatchKey(*user1);
		// The key keeps its name and hash but points to a node that was never added to the
		// database, as if the bank had been deleted since.
		gone.source = std::make_shared<DataSourceNode>(dbtest::localStorage("Gone"));
		pm->getState().setSelectedPatch(0, PatchKey(*user1), InvalidSearchHandle);
		pm->getState().setSelectedPatch(1, gone, InvalidSearchHandle);
		// These are the bytes the part reports when asked for its patch. The user bank patch is a
		// copy from rom bank 0, so both sources hold the same content.
		pm->partPatches[2] = user1->sysex;
		addSourceNode(*rom0);
		settle();

		pm->onLoadFinished();
		settle();

		EXPECT_EQ(userNode->getSearchHandle(), pm->getState().getSearchHandle(0));
		EXPECT_FALSE(State::isValid(pm->getState().getPatch(1))) << "cleared";
		// equal content in the rom bank and the user bank: the lower source type (rom) wins
		ASSERT_TRUE(State::isValid(pm->getState().getPatch(2)));
		EXPECT_EQ(SourceType::Rom, pm->getState().getPatch(2).source->type);
		EXPECT_TRUE(pm->getState().isValid(2));
	}

	TEST_F(StateTest, UpdateStateAsyncSelectsNothingForUnknownPatches)
	{
		auto p = pm->initializePatch(dbtest::makeToyPatch("Nowhere", 0, 0, {7, 7, 7}));
		pm->updateStateAsync(3, p);
		settle();
		EXPECT_FALSE(State::isValid(pm->getState().getPatch(3)));
		// A null patch and a patch without a name are both valid arguments and must end without a
		// selection.
		pm->updateStateAsync(3, nullptr);
		auto unnamed = pm->initializePatch(dbtest::makeToyPatch("", 0, 0, {1}));
		pm->updateStateAsync(3, unnamed);
		settle();
		EXPECT_FALSE(State::isValid(pm->getState().getPatch(3)));
	}

	TEST_F(StateTest, InfoPaneFollowsTheCurrentPartsPatch)
	{
		const auto user0 = sorted(user)[0];
		ASSERT_TRUE(pm->setSelectedPatch(0, user0, userNode->getSearchHandle()));
		EXPECT_EQ(juce::String(user0->getName()), pm->getInfo().getNameLabel().getText());
		EXPECT_EQ("User Bank", pm->getInfo().getSourceLabel().getText());

		ASSERT_TRUE(pm->renamePatch(user0, "Renamed"));
		// The pane learns of the new name through an update that is handled in the UI tick, so it
		// is read after settling.
		settle();
		EXPECT_EQ("Renamed", pm->getInfo().getNameLabel().getText());

		ASSERT_TRUE(pm->setSelectedPatch(1, sorted(rom1)[0], romNode->getSearchHandle()));
		EXPECT_EQ("Renamed", pm->getInfo().getNameLabel().getText()) << "another part leaves the pane alone";
	}
}
