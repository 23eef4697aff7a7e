#include "plugin/tests/support/fakeMidiPorts.h"
#include "plugin/tests/support/testProcessor.h"

#include "synth/tests/support/fakeDevice.h"

#include "base/chunks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;
	using namespace std::chrono_literals;

	// Ends the process if a test hangs: every wait here must end on its own
	class Watchdog
	{
	public:
		explicit Watchdog(const std::chrono::seconds _limit) : m_thread([this, _limit]
		{
			std::unique_lock lock(m_mutex);
			if (!m_cv.wait_for(lock, _limit, [this] { return m_done; }))
			{
				std::fprintf(stderr, "watchdog: test hangs\n");
				std::abort();
			}
		}) {}
		~Watchdog()
		{
			{
				const std::lock_guard lock(m_mutex);
				m_done = true;
			}
			m_cv.notify_one();
			m_thread.join();
		}
	private:
		std::mutex m_mutex;
		std::condition_variable m_cv;
		bool m_done = false;
		std::thread m_thread;
	};

	// The audio thread, the controller's timer parsing device dumps, host automation, a MIDI input
	// port's thread and the message thread changing the MIDI output, all at once.
	TEST(ProcessorThreads, AudioTimerAutomationAndMidiPort)
	{
		const Watchdog watchdog(60s);
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;

		synthLib::test::FakeDevice* device = nullptr;
		TestProcessor processor([&] { device = new synthLib::test::FakeDevice(); return device; });
		auto shared = std::make_shared<FakeMidiPortOpener::Shared>();
		processor.getMidiPorts().setOpener(std::make_unique<FakeMidiPortOpener>(std::set<juce::String>{"in", "out-a", "out-b"}, shared));
		ASSERT_TRUE(processor.getMidiPorts().setMidiInput("in"));
		ASSERT_TRUE(processor.getMidiPorts().setMidiOutput("out-a"));
		processor.prepareToPlay(48000.0, 64);

		auto& controller = processor.getTestController();
		std::vector<Parameter*> params;
		for (uint32_t i = 1; i < 40; ++i)
		{
			if (auto* p = controller.getParameter(i, 0); p && p->getDescription().isPublic)
			{
				p->setValueFromSynth(p->getDescription().rangeMin, Parameter::Origin::PresetChange);
				params.push_back(p);
			}
		}
		ASSERT_FALSE(params.empty());

		std::vector<uint8_t> change;
		ASSERT_TRUE(controller.createMidiDataFromPacket(change, "parameterchange", {{MidiDataType::DeviceId, 0}, {MidiDataType::Page, 112}, {MidiDataType::Part, 1}, {MidiDataType::ParameterIndex, 5}, {MidiDataType::ParameterValue, 9}}, MidiPacket::ParamValues{}));

		// the device answers with a parameter change every few blocks, as a dump would
		uint32_t blocks = 0;
		device->onProcess = [&]
		{
			if (++blocks % 4 == 0)
			{
				synthLib::SMidiEvent ev(synthLib::MidiEventSource::Device);
				ev.sysex = change;
				ev.sysex[ev.sysex.size() - 2] = static_cast<uint8_t>(blocks & 0x7f);
				device->pendingMidiOut.push_back(ev);
				device->pendingMidiOut.emplace_back(synthLib::MidiEventSource::Device, 0x90, 60, 100);
			}
		};

		std::atomic<bool> stop{false};
		std::atomic<uint32_t> audioBlocks{0};
		std::thread audio([&]
		{
			Block block(64);
			while (!stop)
			{
				block.midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, static_cast<int>(audioBlocks & 0x7f)), 3);
				processor.processBlock(block.buffer, block.midi);
				block.midi.clear();
				++audioBlocks;
				std::this_thread::sleep_for(200us);
			}
		});
		std::thread automation([&]
		{
			uint32_t n = 0;
			while (!stop)
			{
				params[n % params.size()]->setValue(static_cast<float>(n % 100) / 100.0f);
				++n;
				std::this_thread::sleep_for(100us);
			}
		});
		std::thread midiPort([&]
		{
			uint8_t n = 0;
			while (!stop)
			{
				shared->lastCallback->handleIncomingMidiMessage(nullptr, juce::MidiMessage(0x90, 64, (n++ & 0x7f) | 1));
				std::this_thread::sleep_for(300us);
			}
		});

		// run a while, then on until every thread has done enough: a loaded machine may starve
		// any of them for a time, so the amounts are waited for, not expected after a fixed span
		const auto sentSomething = [&]
		{
			const std::lock_guard lock(shared->mutex);
			return !shared->sent.empty();
		};
		const auto enoughTraffic = [&]
		{
			return audioBlocks.load() > 100u && controller.parsedSysex.load() > 10u && controller.parsedControllers.load() > 100u
				&& controller.sentParameterChanges.load() > 100u && sentSomething();
		};
		const auto minimum = std::chrono::steady_clock::now() + 1500ms;
		const auto giveUp = std::chrono::steady_clock::now() + 40s;
		bool outA = false;
		while (std::chrono::steady_clock::now() < giveUp && (std::chrono::steady_clock::now() < minimum || !enoughTraffic()))
		{
			pumpMessages(20ms);
			processor.getMidiPorts().setMidiOutput(outA ? "out-a" : "out-b");
			outA = !outA;
		}
		stop = true;
		audio.join();
		automation.join();
		midiPort.join();
		pumpMessages(50ms);

		EXPECT_GT(audioBlocks.load(), 100u);
		EXPECT_GT(controller.parsedSysex.load(), 10u);
		EXPECT_GT(controller.parsedControllers.load(), 100u);
		EXPECT_GT(controller.sentParameterChanges.load(), 100u);
		for (auto* p : params)
		{
			EXPECT_FALSE(p->isValueObjectStale());
			EXPECT_EQ(static_cast<int>(p->getValueObject().getValue()), p->getUnnormalizedValue());
		}
		const std::lock_guard lock(shared->mutex);
		EXPECT_FALSE(shared->sent.empty());
	}
}

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;
	using namespace std::chrono_literals;

	// Latency changes resize the bypass lines while the audio thread bypasses
	TEST(ProcessorThreads, BypassWhileTheLatencyChanges)
	{
		const Watchdog watchdog(60s);
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		TestProcessor processor([] { return new synthLib::test::FakeDevice(); }, false);
		processor.prepareToPlay(48000.0, 4096);

		std::atomic<bool> stop{false};
		std::atomic<uint32_t> blocks{0};
		std::thread audio([&]
		{
			Block block(4096, 0.5f);
			while (!stop)
			{
				processor.processBlockBypassed(block.buffer, block.midi);
				++blocks;
			}
		});
		for (uint32_t i = 0; i < 200 || blocks < 50; ++i)
		{
			processor.setLatencyBlocks(1 + i % 8);
			std::this_thread::sleep_for(1ms);
		}
		stop = true;
		audio.join();
		EXPECT_GE(processor.getBypassBuffer().getLineSize(), 8u * 4096u + 4096u);
	}

	// The host saves and restores state on a thread of its own while the device is replaced
	TEST(ProcessorThreads, StateWhileTheDeviceIsReplaced)
	{
		const Watchdog watchdog(60s);
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		TestProcessor processor([] { return new synthLib::test::FakeDevice(); });
		processor.prepareToPlay(44100.0, 64);
		processor.getController();

		std::atomic<bool> stop{false};
		std::atomic<uint32_t> rounds{0};
		std::thread host([&]
		{
			while (!stop)
			{
				juce::MemoryBlock state, program;
				processor.getStateInformation(state);
				processor.getCurrentProgramStateInformation(program);
				processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
				processor.setCurrentProgramStateInformation(program.getData(), static_cast<int>(program.getSize()));
				++rounds;
			}
		});
		for (uint32_t i = 0; i < 100 || rounds < 100; ++i)
			ASSERT_TRUE(processor.rebootDevice());
		stop = true;
		host.join();
	}
}

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;
	using namespace std::chrono_literals;

	// Notes the thread that reads the chunks of a state, where the layers above read theirs
	class ThreadNotingProcessor : public TestProcessor
	{
	public:
		ThreadNotingProcessor() : TestProcessor([] { return new synthLib::test::FakeDevice(); }) {}
		void loadChunkData(baseLib::ChunkReader& _cr) override
		{
			TestProcessor::loadChunkData(_cr);
			const std::lock_guard lock(mutex);
			loadedOn.push_back(std::this_thread::get_id());
		}
		std::mutex mutex;
		std::vector<std::thread::id> loadedOn;
	};

	// A host's state call on its own thread runs on the message thread while that one dispatches
	// (the chunk readers of every layer and onStateLoaded then never run beside the timer), and on
	// the calling thread while no message loop runs
	TEST(ProcessorThreads, StateCallsOfAnotherThreadRunOnTheMessageThread)
	{
		const Watchdog watchdog(60s);
		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		ThreadNotingProcessor processor;
		processor.prepareToPlay(44100.0, 64);
		auto& controller = processor.getController();
		const auto messageThread = std::this_thread::get_id();

		juce::MemoryBlock state;
		processor.getStateInformation(state);

		// no message loop has run yet: the call runs where it is made
		std::thread::id hostThread;
		std::thread early([&]
		{
			hostThread = std::this_thread::get_id();
			processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
		});
		early.join();

		ASSERT_TRUE(pumpMessagesUntil([&] { return controller.isTimerTicking(); }));
		std::atomic<bool> done{false};
		juce::MemoryBlock stateFromHost;
		std::thread host([&]
		{
			processor.getStateInformation(stateFromHost);
			processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
			done = true;
		});
		ASSERT_TRUE(pumpMessagesUntil([&] { return done.load(); }));
		host.join();

		const std::lock_guard lock(processor.mutex);
		ASSERT_EQ(processor.loadedOn.size(), 2u);
		EXPECT_EQ(processor.loadedOn[0], hostThread);
		EXPECT_EQ(processor.loadedOn[1], messageThread);
		EXPECT_EQ(stateFromHost, state);
	}
}
