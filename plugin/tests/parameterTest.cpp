/*
 * Checks how a parameter carries values between the device, the host, a bound juce::Value and its
 * derived parameters, and when that leads to a send. The fixture builds a processor around a fake
 * device, takes parameters from its controller, changes them through one entry point and compares
 * the controller's count of sent changes. Because value notifications and delayed sends arrive
 * through the JUCE message loop, the tests pump it, once to let a change through and often again
 * to show that no second send follows. Most tests first give the parameter a value from the synth,
 * since the first value a parameter gets is stored but not sent.
 */
#include "plugin/tests/support/testProcessor.h"

#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;
	using Origin = Parameter::Origin;

	// What the host hears of one parameter
	struct HostListener : juce::AudioProcessorParameter::Listener
	{
		void parameterValueChanged(int, float _v) override { values.push_back(_v); }
		void parameterGestureChanged(int, bool _starting) override { gestures.push_back(_starting); }
		std::vector<float> values;
		std::vector<bool> gestures;
	};

	// Members are built in declaration order and destroyed in reverse: the JUCE initialiser comes
	// first so that the message loop outlives the processor, and the controller reference comes
	// after the processor it is taken from.
	class ParameterTest : public ::testing::Test
	{
	protected:
		ParameterTest() : processor([] { return new synthLib::test::FakeDevice(); }), controller(processor.getTestController()) {}

		Parameter& param(const std::string& _name, uint8_t _part = 0) const
		{
			auto* p = controller.getParameter(_name, _part);
			EXPECT_NE(p, nullptr) << _name;
			return *p;
		}

		// Atomic, as a change made on a host thread raises the count on that thread.
		uint32_t sent() const { return controller.sentParameterChanges.load(); }

		// a pair of part-specific descriptions of one address, as the built-in file has them
		std::pair<Parameter*, Parameter*> derivedPair(const uint8_t _part) const
		{
			// The index runs until the controller returns null, which marks the end of the part's
			// parameters. The pair is then two null pointers, so callers assert on the first
			// before using either.
			for (uint32_t i = 0;; ++i)
			{
				auto* p = controller.getParameter(i, _part);
				if (!p)
					return {};
				// Unique id 0 picks the first description of an address, the one whose parameter
				// ID carries no suffix; its partner is taken from the derived set.
				if (p->getUniqueId() == 0 && !p->getDerivedParameters().empty() && p->getDescription().isPublic)
					return {p, *p->getDerivedParameters().begin()};
			}
		}

		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		TestProcessor processor;
		TestController& controller;
	};

	TEST_F(ParameterTest, IdsAndNames)
	{
		auto& p = param("Portamento Time");
		// The ID is page, part and index, so part 0 gives "112_0_5". Names count channels from 1,
		// so part 15 reads "Ch 16".
		EXPECT_EQ(p.getParameterID(), juce::String("112_0_5"));
		EXPECT_EQ(p.getName(100), juce::String("Ch 1 Portamento Time"));
		EXPECT_EQ(param("Portamento Time", 15).getName(100), juce::String("Ch 16 Portamento Time"));

		Description d;
		d.page = 112;
		d.index = 17;
		EXPECT_EQ(Parameter::createParameterId(d, 3, 0), juce::String("112_3_17"));
		// A unique id other than 0 is appended, which keeps two descriptions of one address apart
		// for the host.
		EXPECT_EQ(Parameter::createParameterId(d, 3, 1), juce::String("112_3_17_1"));

		const auto [a, b] = derivedPair(2);
		ASSERT_NE(a, nullptr);
		EXPECT_EQ(b->getUniqueId(), 1);
		EXPECT_TRUE(b->getParameterID().endsWith("_1"));
		// A change of this parameter also moves its derived one, which is what JUCE's meta flag
		// tells a host.
		EXPECT_TRUE(a->isMetaParameter());
	}

	TEST_F(ParameterTest, SharedParameterIsOneObjectInTheGlobalGroup)
	{
		auto& shared = param("Analog Input/Input Source");
		for (uint8_t part = 1; part < 16; ++part)
			EXPECT_EQ(&param("Analog Input/Input Source", part), &shared);

		// Without recursion this yields the direct children: sixteen channel groups, then the
		// global one at index 16.
		const auto& groups = processor.getParameterTree().getSubgroups(false);
		ASSERT_EQ(groups.size(), 17);
		EXPECT_EQ(groups[16]->getID(), juce::String("global"));
		EXPECT_EQ(groups[0]->getID(), juce::String("ch1"));
		EXPECT_EQ(groups[15]->getID(), juce::String("ch16"));

		// Sixteen parts resolve to this object, yet the host may see it once only, so its nodes
		// are counted instead of merely looked for.
		int inGlobal = 0;
		for (const auto* node : *groups[16])
			inGlobal += node->getParameter() == &shared;
		EXPECT_EQ(inGlobal, 1);

		auto& own = param("Portamento Time", 7);
		int inCh8 = 0;
		for (const auto* node : *groups[7])
			inCh8 += node->getParameter() == &own;
		EXPECT_EQ(inCh8, 1);
	}

	TEST_F(ParameterTest, NothingIsSentBeforeTheFirstValue)
	{
		auto& p = param("Portamento Time");
		EXPECT_EQ(p.getUnnormalizedValue(), 0);	// the range minimum, not the default
		EXPECT_EQ(p.getLastValue(), -1);

		// With the last value still at -1 there is nothing to compare against, so 10 is stored and
		// not sent. The step to 11 is the first real change and goes out.
		p.setUnnormalizedValueNotifyingHost(10.0f);
		EXPECT_EQ(sent(), 0u);
		EXPECT_EQ(p.getLastValue(), 10);
		p.setUnnormalizedValueNotifyingHost(11.0f);
		EXPECT_EQ(sent(), 1u);
		pumpMessages(std::chrono::milliseconds(30));
		// valueChanged finds nothing new
		EXPECT_EQ(sent(), 1u);
	}

	TEST_F(ParameterTest, BoundControlSendsOnce)
	{
		auto& p = param("Portamento Time");
		p.setValueFromSynth(20, Origin::PresetChange);
		// A juce::Value tells its listeners through the message loop, so the count stays 0 until
		// messages are pumped.
		p.getValueObject().setValue(30);
		EXPECT_EQ(sent(), 0u);
		ASSERT_TRUE(pumpMessagesUntil([&] { return sent() == 1; }));
		EXPECT_EQ(p.getUnnormalizedValue(), 30);
		pumpMessages(std::chrono::milliseconds(30));
		EXPECT_EQ(sent(), 1u);
	}

	TEST_F(ParameterTest, DeviceReportsAreNeverSentBack)
	{
		auto& p = param("Portamento Time");
		HostListener host;
		p.addListener(&host);

		// Both counts are running totals over the whole table, not per case. After 41 from MIDI
		// the host has heard one value and two gesture calls, and the later rows must leave those
		// totals alone.
		struct Case { int value; Origin origin; size_t hostValues; size_t gestures; };
		const std::vector<Case> cases = {
			{40, Origin::PresetChange, 0, 0},
			{41, Origin::Midi, 1, 2},
			{41, Origin::Midi, 1, 2},	// the same value does nothing
			{500, Origin::PresetChange, 1, 2},	// clamped to 127
		};
		for (const auto& c : cases)
		{
			p.setValueFromSynth(c.value, c.origin);
			EXPECT_EQ(host.values.size(), c.hostValues);
			EXPECT_EQ(host.gestures.size(), c.gestures);
		}
		EXPECT_EQ(p.getUnnormalizedValue(), 127);
		// A MIDI change is wrapped for the host in one gesture, begin then end; the preset changes
		// add none.
		EXPECT_EQ(host.gestures, (std::vector<bool>{true, false}));
		pumpMessages(std::chrono::milliseconds(30));
		EXPECT_EQ(sent(), 0u);
		EXPECT_EQ(p.getValueObject().getValue(), juce::var(127.0));
		// The listener lives on this stack frame while the parameter lives in the fixture, so it
		// has to be detached before the test returns.
		p.removeListener(&host);
	}

	TEST_F(ParameterTest, DerivedParametersFollowWithoutSending)
	{
		const auto [a, b] = derivedPair(0);
		ASSERT_NE(a, nullptr);
		a->setValueFromSynth(1, Origin::PresetChange);
		// The derived parameter takes the raw value, limited to its own range, which may be
		// narrower than that of its partner.
		EXPECT_EQ(b->getUnnormalizedValue(), std::clamp(1, b->getDescription().rangeMin, b->getDescription().rangeMax));

		// the same value from the device still reaches the derived one
		b->setUnnormalizedValue(b->getDescription().rangeMin, Origin::Derived);
		a->setValueFromSynth(1, Origin::PresetChange);

		const int next = a->getDescription().rangeMax;
		a->setUnnormalizedValueNotifyingHost(static_cast<float>(next));
		// Both parameters stand for one address, so one message covers them. The derived one is
		// marked with Origin::Derived and must not add its own, even after its notification has
		// been pumped.
		EXPECT_EQ(sent(), 1u);
		EXPECT_EQ(b->getUnnormalizedValue(), std::min(next, b->getDescription().rangeMax));
		EXPECT_EQ(b->getChangeOrigin(), Origin::Derived);
		pumpMessages(std::chrono::milliseconds(30));
		EXPECT_EQ(sent(), 1u);
	}

	// Joining two existing groups makes one group (the device has one value per address)
	TEST_F(ParameterTest, DerivedGroupsStayClosed)
	{
		Description d;
		d.rangeMax = 127;
		std::vector<std::unique_ptr<Parameter>> ps;
		// Four parameters share one description and part and differ only in their unique id, 0 to
		// 3.
		for (int i = 0; i < 4; ++i)
			ps.push_back(std::make_unique<Parameter>(controller, d, 0, i, [](uint8_t, bool) { return juce::String("x"); }));
		ps[0]->addDerivedParameter(ps[1].get());
		ps[2]->addDerivedParameter(ps[3].get());
		// Links {0,1} with {2,3} through their inner members. Each of the four must then list the
		// three others, including pairs that were never joined directly, such as 0 and 3.
		ps[1]->addDerivedParameter(ps[2].get());
		// Adding a parameter to itself must change nothing; otherwise its set would hold four
		// entries.
		ps[0]->addDerivedParameter(ps[0].get());
		for (auto& p : ps)
			EXPECT_EQ(p->getDerivedParameters().size(), 3u);
	}

	TEST_F(ParameterTest, HostValueIsSnappedAndSentOnce)
	{
		auto& p = param("Portamento Time");
		p.setValueFromSynth(0, Origin::PresetChange);
		// Half of the range is 63.5, which rounds to 64. The parameter then reports 64/127, about
		// 0.504, and not the 0.5 the host passed in.
		p.setValue(0.5f);
		EXPECT_EQ(p.getUnnormalizedValue(), 64);
		EXPECT_EQ(sent(), 1u);
		pumpMessages(std::chrono::milliseconds(30));
		EXPECT_EQ(sent(), 1u);
		EXPECT_NEAR(p.getValue(), 64.0f / 127.0f, 1e-6);
	}

	TEST_F(ParameterTest, ChangesOffTheMessageThreadLeaveTheValueObjectToIt)
	{
		auto& p = param("Portamento Time");
		p.setValueFromSynth(5, Origin::PresetChange);
		ASSERT_EQ(p.getValueObject().getValue(), juce::var(5.0));
		// Delivers what the first value left pending, so that the calls counted further down come
		// from the host's change alone.
		pumpMessages(std::chrono::milliseconds(30));

		// Joining at once means the message loop has not run since the change, so the state
		// checked next is the one the host thread left behind.
		std::thread host([&] { p.setValue(1.0f); });
		host.join();

		// sent at once on the host's thread, read back at once, but the juce::Value is untouched
		EXPECT_EQ(sent(), 1u);
		EXPECT_EQ(p.getUnnormalizedValue(), 127);
		EXPECT_EQ(p.getValue(), 1.0f);
		EXPECT_TRUE(p.isValueObjectStale());
		EXPECT_EQ(p.getValueObject().getValue(), juce::var(5.0));

		int listenerCalls = 0;
		// Registered after the host's call, so the single call it counts comes from the message
		// loop catching up. That catch-up must not send the value a second time.
		const ParameterListener<Parameter*> l(p.onValueChanged, [&](Parameter*) { ++listenerCalls; });
		ASSERT_TRUE(pumpMessagesUntil([&] { return p.getValueObject().getValue() == juce::var(127.0); }));
		ASSERT_TRUE(pumpMessagesUntil([&] { return listenerCalls == 1; }));
		pumpMessages(std::chrono::milliseconds(30));
		EXPECT_EQ(sent(), 1u);
		EXPECT_FALSE(p.isValueObjectStale());
	}

	TEST_F(ParameterTest, TextsWithNegativeRange)
	{
		auto list = std::make_shared<ValueList>();
		// 128 texts for -64 to 63: a text's index is the value minus rangeMin, so "-64" sits at 0
		// and "63" at 127. The lookup map is built once the list is complete.
		for (int i = -64; i <= 63; ++i)
			list->texts.push_back(std::to_string(i));
		list->buildTextToValueMap();
		Description d;
		d.rangeMin = -64;
		d.rangeMax = 63;
		d.isDiscrete = true;
		d.valueList = list;
		const Parameter p(controller, d, 0, 0, [](uint8_t, bool) { return juce::String("x"); });

		EXPECT_EQ(p.getText(0.0f, 10), juce::String("-64"));
		EXPECT_EQ(p.getText(1.0f, 10), juce::String("63"));
		EXPECT_EQ(p.getValueForText("-64"), 0.0f);
		// An unknown text gives 0.0, the same result as the text of the lowest value.
		EXPECT_EQ(p.getValueForText("unknown"), 0.0f);

		// A description without a value list has no texts to index, so the answer is an empty
		// string.
		Description empty;
		empty.rangeMax = 3;
		const Parameter noTexts(controller, empty, 0, 0, [](uint8_t, bool) { return juce::String("x"); });
		EXPECT_EQ(noTexts.getText(0.5f, 10), juce::String());
	}

	TEST_F(ParameterTest, RateLimitSendsOnlyTheNewestValue)
	{
		auto& p = param("Portamento Time");
		p.setValueFromSynth(0, Origin::PresetChange);
		p.setRateLimit(100);
		// taken before the first send, so the measured gap is never longer than the real one
		const auto firstSend = std::chrono::steady_clock::now();
		// The first change after the limit is set goes out at once and opens the window. The
		// values 2, 3 and 4 fall inside it and together cause one delayed send.
		p.setUnnormalizedValue(1, Origin::Ui);
		ASSERT_EQ(sent(), 1u);

		// No message loop runs between the changes, so however slow the machine, all three fall
		// inside the limit's window
		for (int v = 2; v <= 4; ++v)
			p.setUnnormalizedValue(v, Origin::Ui);
		EXPECT_EQ(sent(), 1u);
		ASSERT_TRUE(pumpMessagesUntil([&] { return sent() == 2; }, std::chrono::seconds(30)));
		EXPECT_GE(std::chrono::steady_clock::now() - firstSend, std::chrono::milliseconds(100));
		// Waits more than two windows, long enough for a leftover send of 2 or 3 to show up.
		pumpMessages(std::chrono::milliseconds(250));
		EXPECT_EQ(sent(), 2u);
	}

	TEST_F(ParameterTest, DelayedSendOfADestroyedParameterDoesNothing)
	{
		Description d;
		d.rangeMax = 127;
		// Owned by the test and not by the controller, so it can be destroyed while its send is
		// still waiting.
		auto p = std::make_unique<Parameter>(controller, d, 0, 0, [](uint8_t, bool) { return juce::String("x"); });
		p->setValueFromSynth(0, Origin::PresetChange);
		p->setRateLimit(50);
		p->setUnnormalizedValue(1, Origin::Ui);
		p->setUnnormalizedValue(2, Origin::Ui);	// delayed
		const auto before = sent();
		p.reset();
		// Three times the limit, so the delayed send would have come due by now.
		pumpMessages(std::chrono::milliseconds(150));
		EXPECT_EQ(sent(), before);
	}

	TEST_F(ParameterTest, LocksLinksAndListeners)
	{
		auto& p = param("Portamento Time");
		std::vector<bool> locks;
		std::vector<uint32_t> links;
		// Not const, unlike the link listener, because it is reset below to show that a detached
		// listener hears nothing more.
		ParameterListener<Parameter*, bool> lockListener(p.onLockedChanged, [&](Parameter*, bool _l) { locks.push_back(_l); });
		const ParameterListener<Parameter*, ParameterLinkType> linkListener(p.onLinkStateChanged, [&](Parameter*, ParameterLinkType _t) { links.push_back(static_cast<uint32_t>(_t)); });

		p.setLocked(true);
		p.setLocked(true);
		p.setLocked(false);
		// The repeated setLocked(true) is no change and calls nobody, so three calls give two
		// entries.
		EXPECT_EQ(locks, (std::vector<bool>{true, false}));

		p.setLinkState(ParameterLinkType::Source);
		p.setLinkState(ParameterLinkType::Target);
		p.setLinkState(ParameterLinkType::Target);
		p.clearLinkState(ParameterLinkType::Source);
		// Link types combine as bits: Source gives 1, adding Target gives 3, the repeated Target
		// is silent, and clearing Source leaves 2.
		EXPECT_EQ(links, (std::vector<uint32_t>{1, 3, 2}));

		lockListener.reset();
		p.setLocked(true);
		EXPECT_EQ(locks.size(), 2u);

		ListenerList<int> list;
		std::vector<int> order;
		const auto id0 = list.addListener([&](int _v) { order.push_back(_v); });
		const auto id1 = list.addListener([&](int _v) { order.push_back(_v * 10); });
		EXPECT_EQ(id0, 0u);
		EXPECT_EQ(id1, 1u);
		// Listeners run in the order they were added, so 2 yields 2 and then 20.
		list(2);
		EXPECT_EQ(order, (std::vector<int>{2, 20}));
	}

	TEST(ParameterOrigin, FromMidiSource)
	{
		// Two numbers, 1 and 4, map to Midi; 5 shows that a number without a mapping falls back to
		// Unknown.
		const std::vector<std::pair<uint32_t, Origin>> cases = {{0, Origin::Unknown}, {1, Origin::Midi}, {2, Origin::Ui}, {3, Origin::HostAutomation}, {4, Origin::Midi}, {5, Origin::Unknown}};
		for (const auto& [source, origin] : cases)
			EXPECT_EQ(Parameter::originFromSource(source), origin) << source;
	}
}

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;

	// The processor destroys the controller before its parameters: a value notification still
	// pending then, or a late host call, must not reach the controller.
	TEST(ParameterLifetime, PendingNotificationAfterTheControllerIsGone)
	{
		// Declared outside the inner block so that the message loop outlives the processor. The
		// shared fixture can't do this, as its processor lives until the test ends.
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		{
			TestProcessor processor([] { return new synthLib::test::FakeDevice(); });
			auto* p = processor.getController().getParameter("Portamento Time", 0);
			p->setValueFromSynth(3, Parameter::Origin::PresetChange);
			p->getValueObject().setValue(9);	// notification pending
		}
		// Delivers whatever is still queued after the processor has gone. There is no value to
		// compare: getting through this call without touching destroyed objects is the result.
		pumpMessages(std::chrono::milliseconds(30));
	}
}
