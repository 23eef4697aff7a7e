/*
 * Declares an opener that stands in for real MIDI devices, plus the state a test shares with it to
 * inspect traffic and drive input by hand.
 */
#pragma once

#include "plugin/midiPorts.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace pluginLib::test
{
	// Ports by name from a fixed list, recording what goes through them
	class FakeMidiPortOpener : public MidiPortOpener
	{
	public:
		struct Shared
		{
			// Guards sent only; the counters are atomic.
			std::mutex mutex;
			std::vector<std::vector<uint8_t>> sent;
			std::atomic<int> openInputs{0};
			std::atomic<int> openOutputs{0};
			std::atomic<int> startedInputs{0};
			// Set by each successful openInput and kept after that port closes.
			juce::MidiInputCallback* lastCallback = nullptr;
		};

		explicit FakeMidiPortOpener(std::set<juce::String> _known, std::shared_ptr<Shared> _shared) : m_known(std::move(_known)), m_shared(std::move(_shared)) {}

		std::unique_ptr<MidiInputPort> openInput(const juce::String& _identifier, juce::MidiInputCallback& _callback) override;
		std::unique_ptr<MidiOutputPort> openOutput(const juce::String& _identifier) override;

	private:
		std::set<juce::String> m_known;
		std::shared_ptr<Shared> m_shared;
	};
}
