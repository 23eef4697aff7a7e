/*
 * Implements in-memory MIDI ports that report to one Shared block instead of touching hardware.
 * The opener hands the same block to each port it makes; ports count themselves in and out of it,
 * and outputs append the raw bytes they are given. Because ports hold it by shared_ptr, a test can
 * still read it after they are gone.
 */
#include "plugin/tests/support/fakeMidiPorts.h"

namespace pluginLib::test
{
	namespace
	{
		class FakeInput : public MidiInputPort
		{
		public:
			FakeInput(juce::String _id, std::shared_ptr<FakeMidiPortOpener::Shared> _shared) : m_id(std::move(_id)), m_shared(std::move(_shared)) { ++m_shared->openInputs; }
			~FakeInput() override { stop(); --m_shared->openInputs; }
			juce::String getIdentifier() const override { return m_id; }
			void start() override { if (!m_started) { m_started = true; ++m_shared->startedInputs; } }
			// The flag makes repeated calls harmless: the destructor stops too, and without it a
			// port stopped earlier would lower startedInputs twice.
			void stop() override { if (m_started) { m_started = false; --m_shared->startedInputs; } }
		private:
			juce::String m_id;
			std::shared_ptr<FakeMidiPortOpener::Shared> m_shared;
			bool m_started = false;
		};

		class FakeOutput : public MidiOutputPort
		{
		public:
			FakeOutput(juce::String _id, std::shared_ptr<FakeMidiPortOpener::Shared> _shared) : m_id(std::move(_id)), m_shared(std::move(_shared)) { ++m_shared->openOutputs; }
			~FakeOutput() override { --m_shared->openOutputs; m_dead = true; }
			juce::String getIdentifier() const override { return m_id; }
			void sendMessageNow(const juce::MidiMessage& _message) override
			{
				// a send through a destroyed output would show here (and under the sanitizers)
				if (m_dead)
					std::abort();
				const auto* d = _message.getRawData();
				// Senders may be on different threads, and a reader of sent has to take the same
				// mutex.
				const std::lock_guard lock(m_shared->mutex);
				m_shared->sent.emplace_back(d, d + _message.getRawDataSize());
			}
			void startBackgroundThread() override { m_thread = true; }
			void stopBackgroundThread() override { m_thread = false; }
			bool isBackgroundThreadRunning() const override { return m_thread; }
		private:
			juce::String m_id;
			std::shared_ptr<FakeMidiPortOpener::Shared> m_shared;
			bool m_thread = false;
			std::atomic<bool> m_dead{false};
		};
	}

	std::unique_ptr<MidiInputPort> FakeMidiPortOpener::openInput(const juce::String& _identifier, juce::MidiInputCallback& _callback)
	{
		// An unknown name yields null and leaves the counters and lastCallback as they were.
		if (!m_known.count(_identifier))
			return nullptr;
		m_shared->lastCallback = &_callback;
		return std::make_unique<FakeInput>(_identifier, m_shared);
	}

	std::unique_ptr<MidiOutputPort> FakeMidiPortOpener::openOutput(const juce::String& _identifier)
	{
		if (!m_known.count(_identifier))
			return nullptr;
		return std::make_unique<FakeOutput>(_identifier, m_shared);
	}
}
