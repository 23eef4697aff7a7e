/*
 * Exercises parameter locking, parameter links and soft knobs through the controller of a
 * processor that runs on a fake device. The fixture writes a description file to disk, and the
 * processor loads it by name. A test then changes parameters and runs the message loop, so that
 * links and soft knobs can pass the change on before the values are compared. Links are also saved
 * to a chunk and read back, in part by a second processor built from the same file.
 */
#include "plugin/tests/support/descriptionFiles.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/tests/support/logCapture.h"
#include "base/os.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	// Parameters A, B, C (0 to 127) in every part; region "r" holds A and B, region "s" B and C,
	// region "t" all three.
	// The soft knob K moves whichever of nothing, A and C its selector Sel names.
	class LinksTest : public ::testing::Test
	{
	protected:
		// The file has to be complete on disk before the processor is built, because that is when
		// its name is handed over.
		LinksTest()
		{
			DescriptionFile f;
			f.defaults = R"({"min": 0, "max": 127, "toText": "n", "isPublic": true, "isDiscrete": false, "isBool": false, "isBipolar": false, "page": 112, "index": 0, "class": ""})";
			f.parameters = R"({"name": "A", "index": 0}, {"name": "B", "index": 1}, {"name": "C", "index": 2},
				{"name": "K", "index": 3, "softknobTargetSelect": "Sel", "softknobTargetList": "targets"}, {"name": "Sel", "index": 4, "max": 2, "toText": "l3"})";
			// The texts "0" to "127" make the list n long enough for the default range of 0 to
			// 127.
			std::string numbers;
			for (int i = 0; i < 128; ++i)
				numbers += (i ? ", \"" : "\"") + std::to_string(i) + "\"";
			// The position in "targets" is the selector's value: 0 names nothing, 1 names A and 2
			// names C. Its three entries match the three values of Sel.
			f.valueLists = R"("targets": ["", "A", "C"], "n": [)" + numbers + "]";
			f.regions = R"({"id": "r", "name": "R", "parameters": ["A", "B"]}, {"id": "s", "name": "S", "parameters": ["B", "C"]},
				{"id": "t", "name": "T", "parameters": ["A", "B", "C"]})";
			// The stream is a temporary, so it is flushed and closed at the end of this statement.
			std::ofstream(m_path) << f.text();
			processor = std::make_unique<TestProcessor>([] { return new synthLib::test::FakeDevice(); }, true, m_name);
		}

		~LinksTest() override
		{
			// Ends the processor while its description file and the members declared before it
			// still exist.
			processor.reset();
			std::remove(m_path.c_str());
		}

		Controller& controller() { return processor->getController(); }
		Parameter* param(const char* _name, const uint8_t _part) { return controller().getParameter(_name, _part); }
		ParameterLinks& links() { return controller().getParameterLinks(); }
		ParameterLocking& locking() { return controller().getParameterLocking(); }

		// a change as the editor makes it; the links hear of it on the message thread
		void move(Parameter* _p, const int _value, const Parameter::Origin _origin = Parameter::Origin::Ui)
		{
			// A preset change enters by the route for values that come from the synth, other
			// origins by the one for edits.
			if (_origin == Parameter::Origin::PresetChange)
				_p->setValueFromSynth(_value, _origin);
			else
				_p->setUnnormalizedValue(_value, _origin);
			// Without this the listeners would not have run yet, and the checks after a move would
			// see the old values.
			pumpMessages(std::chrono::milliseconds(30));
		}

		// The state is a set of bits, since a parameter in the middle of a chain is source and
		// target at once.
		static bool hasBit(const Parameter* _p, ParameterLinkType _t) { return (_p->getLinkState() & static_cast<uint32_t>(_t)) != 0; }

		// Declared first so that it is destroyed last: JUCE has to be up for as long as the
		// processor lives.
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		// The process id keeps test processes that run at the same time from overwriting or
		// deleting each other's file.
		const std::string m_name = "qvLinksDescriptions_" + std::to_string(getpid()) + ".json";
		const std::string m_path = synthLib::getModulePath(true) + m_name;
		std::unique_ptr<TestProcessor> processor;
	};

	TEST_F(LinksTest, LockingRegions)
	{
		// Counts the notifications per parameter. Locking "r" a second time succeeds but must not
		// notify again, so the counts stay at 1.
		std::map<Parameter*, int> changes;
		for (const char* n : {"A", "B", "C"})
			param(n, 0)->onLockedChanged.addListener([&changes](Parameter* const& _p, const bool&) { ++changes[_p]; });

		EXPECT_TRUE(locking().lockRegion(0, "r"));
		EXPECT_TRUE(locking().lockRegion(0, "r"));
		EXPECT_EQ(changes[param("A", 0)], 1);
		EXPECT_EQ(changes[param("B", 0)], 1);
		// Locks apply to one part; part 1 is untouched.
		EXPECT_FALSE(param("A", 1)->isLocked());
		EXPECT_FALSE(locking().lockRegion(0, "nope"));
		// Part numbers end at 15, so 16 is refused, and asking for its locked names gives an empty
		// set.
		EXPECT_FALSE(locking().lockRegion(16, "r"));
		EXPECT_TRUE(locking().getLockedParameterNames(16).empty());

		EXPECT_TRUE(locking().lockRegion(0, "s"));
		EXPECT_EQ(locking().getLockedParameterNames(0), (std::unordered_set<std::string>{"A", "B", "C"}));
		// B belongs to "s" too, which stays locked
		EXPECT_TRUE(locking().unlockRegion(0, "r"));
		// A is also in "t", but that region is not locked and so does not hold it.
		EXPECT_FALSE(param("A", 0)->isLocked());
		EXPECT_TRUE(param("B", 0)->isLocked());
		EXPECT_TRUE(param("C", 0)->isLocked());
		EXPECT_EQ(locking().getLockedParameters(0), (std::unordered_set<Parameter*>{param("B", 0), param("C", 0)}));
		// Unlocking a region that is not locked returns false, whereas locking one twice returned
		// true.
		EXPECT_FALSE(locking().unlockRegion(0, "r"));
		EXPECT_TRUE(locking().isRegionLocked(0, "s"));
		EXPECT_FALSE(locking().isRegionLocked(0, "r"));
	}

	TEST_F(LinksTest, RegionLinkMovesTargetsByTheSameAmount)
	{
		for (uint8_t part : {0, 1, 2})
			param("A", part)->setUnnormalizedValue(10 * (part + 1), Parameter::Origin::Ui);
		// Replaces the 30 set by the loop. With 125 this target is close enough to the top to be
		// clamped.
		param("A", 2)->setUnnormalizedValue(125, Parameter::Origin::Ui);
		pumpMessages(std::chrono::milliseconds(30));

		// The last argument says whether the target takes over the source's value at once. With
		// false, the parts keep 10, 20 and 125, and later moves are added to those.
		ASSERT_TRUE(links().linkRegion("r", 0, 1, false));
		ASSERT_TRUE(links().linkRegion("r", 0, 2, false));
		// The same region with the same two parts is not linked twice.
		EXPECT_FALSE(links().linkRegion("r", 0, 1, false));
		EXPECT_TRUE(links().isRegionLinked("r", 0, 1));
		EXPECT_TRUE(hasBit(param("A", 0), ParameterLinkType::Source));
		EXPECT_TRUE(hasBit(param("A", 1), ParameterLinkType::Target));
		EXPECT_TRUE(hasBit(param("B", 2), ParameterLinkType::Target));
		EXPECT_EQ(links().getRegionLinkState("r", 0), ParameterLinkType::Source);
		EXPECT_EQ(links().getRegionLinkState("r", 1), ParameterLinkType::Target);
		EXPECT_EQ(links().getRegionLinkState("nope", 1), ParameterLinkType::None);

		struct Step { const char* what; int source; Parameter::Origin origin; int target1; int target2; };
		// The source starts at 10. Moving to 15 adds 5: 20 becomes 25, and 125 would be 130 but
		// stops at 127. Going back takes 5 off what is there, giving 20 and 122. The patch load to
		// 40 leaves the targets alone but becomes the new starting point, so 41 adds 1 and not 31.
		const std::vector<Step> steps = {
			{"+5", 15, Parameter::Origin::Ui, 25, 127},
			{"back to 10", 10, Parameter::Origin::Ui, 20, 122},
			{"a patch load moves nothing", 40, Parameter::Origin::PresetChange, 20, 122},
			{"from the patch's value on", 41, Parameter::Origin::Ui, 21, 123},
		};
		for (const auto& s : steps)
		{
			SCOPED_TRACE(s.what);
			move(param("A", 0), s.source, s.origin);
			EXPECT_EQ(param("A", 1)->getUnnormalizedValue(), s.target1);
			EXPECT_EQ(param("A", 2)->getUnnormalizedValue(), s.target2);
		}
	}

	TEST_F(LinksTest, ClampedTargetComesBackByTheSourcesMove)
	{
		param("A", 0)->setUnnormalizedValue(120, Parameter::Origin::Ui);
		param("A", 1)->setUnnormalizedValue(125, Parameter::Origin::Ui);
		pumpMessages(std::chrono::milliseconds(30));
		ASSERT_TRUE(links().add(param("A", 0), param("A", 1), false));
		// The source moves by 6, and 125 + 6 is cut to 127.
		move(param("A", 0), 126);
		EXPECT_EQ(param("A", 1)->getUnnormalizedValue(), 127);
		move(param("A", 0), 120);
		// The way back is counted from the clamped value: 127 - 6 = 121, not the original 125. No
		// distance between source and target is remembered.
		EXPECT_EQ(param("A", 1)->getUnnormalizedValue(), 121);
	}

	TEST_F(LinksTest, AddAndRemove)
	{
		auto* a0 = param("A", 0);
		auto* a1 = param("A", 1);
		auto* a2 = param("A", 2);
		// Needs no message loop, because add copies the source's current value directly.
		a0->setUnnormalizedValue(33, Parameter::Origin::Ui);

		EXPECT_FALSE(links().add(nullptr, a1, false));
		EXPECT_FALSE(links().add(a0, nullptr, false));
		EXPECT_FALSE(links().add(a0, a0, false));
		EXPECT_TRUE(links().add(a0, a2, true));
		EXPECT_EQ(a2->getUnnormalizedValue(), 33);
		// The pair is already linked, and a different copy flag does not make it a new link.
		EXPECT_FALSE(links().add(a0, a2, false));
		// A target may have several sources. This second one matters for the removal below.
		EXPECT_TRUE(links().add(a1, a2, false));

		EXPECT_TRUE(links().remove(a0, a2));
		// That was the only link going out of a0, so its source bit goes. a2 stays a target
		// because a1 still feeds it.
		EXPECT_FALSE(hasBit(a0, ParameterLinkType::Source));
		EXPECT_TRUE(hasBit(a2, ParameterLinkType::Target));
		EXPECT_FALSE(links().remove(a0, a2));
		EXPECT_TRUE(links().remove(a1, a2));
		EXPECT_FALSE(hasBit(a2, ParameterLinkType::Target));
		EXPECT_FALSE(hasBit(a1, ParameterLinkType::Source));
	}

	TEST_F(LinksTest, LinkClosingACycleIsRefused)
	{
		auto* a0 = param("A", 0);
		auto* a1 = param("A", 1);
		auto* a2 = param("A", 2);
		ASSERT_TRUE(links().add(a0, a1, false));
		ASSERT_TRUE(links().add(a1, a2, false));
		// Refused directly, as a0 already leads to a1. The next one is refused over two steps,
		// from a0 by way of a1 to a2.
		EXPECT_FALSE(links().add(a1, a0, false));
		EXPECT_FALSE(links().add(a2, a0, false));
		// A refused link leaves no mark on the parameters.
		EXPECT_FALSE(hasBit(a0, ParameterLinkType::Target));

		ASSERT_TRUE(links().linkRegion("s", 3, 4, false));
		// every parameter of the reverse link closes a cycle: none links, the region link is kept
		EXPECT_FALSE(links().linkRegion("s", 4, 3, false));
		// A false from linkRegion therefore does not mean that the region link was dropped; this
		// has to be asked separately.
		EXPECT_TRUE(links().isRegionLinked("s", 4, 3));
		EXPECT_FALSE(hasBit(param("B", 3), ParameterLinkType::Target));
		// These are 3 to 4 and 4 to 3. Links made with add are not counted among the region links.
		EXPECT_EQ(links().getRegionLinks().size(), 2u);
		EXPECT_FALSE(links().linkRegion("s", 4, 3, false));

		// the values still settle: a move of the source reaches its targets once
		move(a0, 5);
		// Everything starts at 0. The move of 5 goes to a1 and from there to a2; a second delivery
		// would show as 10.
		EXPECT_EQ(a1->getUnnormalizedValue(), 5);
		EXPECT_EQ(a2->getUnnormalizedValue(), 5);
	}

	TEST_F(LinksTest, RegionLinksRoundTripThroughPlnk)
	{
		baseLib::BinaryStream empty;
		links().saveChunkData(empty);
		// Without links nothing is written at all, not even an empty chunk.
		EXPECT_EQ(empty.getWritePos(), 0u);

		ASSERT_TRUE(links().linkRegion("r", 0, 1, false));
		ASSERT_TRUE(links().linkRegion("s", 2, 5, false));
		baseLib::BinaryStream saved;
		links().saveChunkData(saved);
		std::vector<uint8_t> bytes;
		saved.toVector(bytes);

		// a second instance whose targets already hold their own restored values
		auto other = std::make_unique<TestProcessor>([] { return new synthLib::test::FakeDevice(); }, true, m_name);
		auto& c = other->getController();
		// The source is at 50 and the target at 7, so a link that copied its value on loading
		// would be noticed below.
		c.getParameter("A", 0)->setUnnormalizedValue(50, Parameter::Origin::Ui);
		c.getParameter("A", 1)->setUnnormalizedValue(7, Parameter::Origin::Ui);

		baseLib::BinaryStream in(bytes);
		baseLib::ChunkReader reader(in);
		c.getParameterLinks().loadChunkData(reader);
		// This is the step that reads the data, with the links taking part through the
		// loadChunkData call before it. The order of the two matters.
		ASSERT_TRUE(reader.tryRead());
		EXPECT_EQ(reader.getHandledChunkCount(), 1u);
		EXPECT_TRUE(c.getParameterLinks().isRegionLinked("r", 0, 1));
		EXPECT_TRUE(c.getParameterLinks().isRegionLinked("s", 2, 5));
		// Still its own value: restoring a link does not overwrite what the target holds.
		EXPECT_EQ(c.getParameter("A", 1)->getUnnormalizedValue(), 7);

		baseLib::BinaryStream again;
		c.getParameterLinks().saveChunkData(again);
		std::vector<uint8_t> bytesAgain;
		again.toVector(bytesAgain);
		// Saving the restored links gives the same bytes, so neither their order nor their content
		// has changed.
		EXPECT_EQ(bytesAgain, bytes);
	}

	// "t" (A, B, C) holds all of "r" (A, B): when "t" 0 -> 5 comes first, "r" 5 -> 0 links nothing.
	// Saved in set order ("t" first), both links come back from either creation order.
	TEST_F(LinksTest, OverlappingRegionLinksRoundTripInEitherOrder)
	{
		using Link = ParameterLinks::RegionLink;
		// The two links run in opposite directions between parts 0 and 5 and share A and B, so
		// whichever comes first blocks the other for those two.
		const std::vector<Link> forward{{"r", 5, 0}, {"t", 0, 5}};
		const std::vector<Link> backward{forward[1], forward[0]};
		for (const auto& order : {forward, backward})
		{
			auto first = std::make_unique<TestProcessor>([] { return new synthLib::test::FakeDevice(); }, true, m_name);
			auto& l = first->getController().getParameterLinks();
			// The results are not checked here, because linkRegion can return false for a link
			// that it nevertheless keeps.
			for (const auto& link : order)
				l.linkRegion(link.regionId, link.sourcePart, link.destPart, false);

			baseLib::BinaryStream saved;
			l.saveChunkData(saved);
			std::vector<uint8_t> bytes;
			saved.toVector(bytes);

			auto second = std::make_unique<TestProcessor>([] { return new synthLib::test::FakeDevice(); }, true, m_name);
			auto& restored = second->getController().getParameterLinks();
			baseLib::BinaryStream in(bytes);
			baseLib::ChunkReader reader(in);
			restored.loadChunkData(reader);
			ASSERT_TRUE(reader.tryRead());

			for (const auto& link : forward)
				EXPECT_TRUE(restored.isRegionLinked(link.regionId, link.sourcePart, link.destPart)) << link.regionId;
			EXPECT_EQ(restored.getRegionLinks().size(), 2u);

			// restored in set order: "t" 0 -> 5 links all three, "r" 5 -> 0 none
			for (const char* name : {"A", "B", "C"})
				EXPECT_TRUE(hasBit(second->getController().getParameter(name, 5), ParameterLinkType::Target)) << name;
			// Had "r" been restored first, A in part 0 would be a target.
			EXPECT_FALSE(hasBit(second->getController().getParameter("A", 0), ParameterLinkType::Target));

			baseLib::BinaryStream again;
			restored.saveChunkData(again);
			std::vector<uint8_t> bytesAgain;
			again.toVector(bytesAgain);
			EXPECT_EQ(bytesAgain, bytes);
		}
	}

	TEST_F(LinksTest, PlnkWithUnknownRegionOrCutShort)
	{
		baseLib::BinaryStream s;
		{
			// The inner block ends the writer's life, and with it the chunk, before the bytes are
			// taken.
			baseLib::ChunkWriter cw(s, "PLNK", 1);
			// Announces three entries. An entry is a region id followed by the source part and the
			// destination part.
			s.write(uint32_t(3));
			s.write(std::string("gone"));
			s.write(uint8_t(0));
			s.write(uint8_t(1));
			s.write(std::string("r"));
			s.write(uint8_t(0));
			s.write(uint8_t(1));
			// Stands where the length of the third id is read, and 200 characters are not there.
			s.write(uint32_t(200));	// the third entry's id runs past the end
		}
		std::vector<uint8_t> bytes;
		s.toVector(bytes);

		baseLib::test::LogCapture log;
		baseLib::BinaryStream in(bytes);
		baseLib::ChunkReader reader(in);
		links().loadChunkData(reader);
		// The read as a whole fails, yet the good entry that came before the break stays linked.
		EXPECT_FALSE(reader.tryRead());
		EXPECT_TRUE(log.contains("Skipping the stored link of unknown region gone"));
		EXPECT_TRUE(links().isRegionLinked("r", 0, 1));
		// Neither the unknown region nor the broken entry leaves a link behind.
		EXPECT_EQ(links().getRegionLinks().size(), 1u);
	}

	TEST_F(LinksTest, SoftKnobFollowsItsSelectedTarget)
	{
		auto* knob = param("K", 0);
		auto* knobSoft = controller().getSoftKnob(knob);
		ASSERT_NE(knobSoft, nullptr);
		// A knob exists once per part, and a parameter without a target selector has none.
		EXPECT_NE(controller().getSoftKnob(param("K", 1)), knobSoft);
		EXPECT_EQ(controller().getSoftKnob(param("A", 0)), nullptr);

		// Declared before the listener, which refers to it, so that the listener is gone first
		// when the test ends.
		std::vector<Parameter*> binds;
		const ParameterListener<Parameter*> bindListener(knobSoft->onBind, [&binds](Parameter* const& _p) { binds.push_back(_p); });

		// selector 0 names the empty text
		EXPECT_FALSE(knobSoft->isBound());

		param("A", 0)->setUnnormalizedValue(40, Parameter::Origin::Ui);
		param("C", 0)->setUnnormalizedValue(90, Parameter::Origin::Ui);
		move(param("Sel", 0), 1);
		ASSERT_EQ(knobSoft->getTargetParameter(), param("A", 0));
		// On binding, the knob takes over the value of its target, not the other way round.
		EXPECT_EQ(knob->getUnnormalizedValue(), 40);

		// While bound, changes go both ways: 64 from the knob to A, then 70 from A to the knob.
		move(knob, 64);
		EXPECT_EQ(param("A", 0)->getUnnormalizedValue(), 64);
		move(param("A", 0), 70);
		EXPECT_EQ(knob->getUnnormalizedValue(), 70);

		move(param("Sel", 0), 2);
		EXPECT_EQ(knobSoft->getTargetParameter(), param("C", 0));
		EXPECT_EQ(knob->getUnnormalizedValue(), 90);
		move(param("A", 0), 10);
		// A has been let go, so its move to 10 no longer reaches the knob.
		EXPECT_EQ(knob->getUnnormalizedValue(), 90);

		move(param("Sel", 0), 0);
		EXPECT_FALSE(knobSoft->isBound());
		// At least A, C and the final release were reported. The count is left open so that
		// further notifications do not fail the test.
		ASSERT_GE(binds.size(), 3u);
		// Letting go of a target is reported as a bind to null.
		EXPECT_EQ(binds.back(), nullptr);
		EXPECT_NE(std::find(binds.begin(), binds.end(), param("A", 0)), binds.end());
		EXPECT_NE(std::find(binds.begin(), binds.end(), param("C", 0)), binds.end());
	}
}
