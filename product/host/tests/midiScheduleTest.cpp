/*
 * Checks how a MIDI file held in memory becomes events placed in samples plus a tempo map. One
 * small file, built with JUCE, serves both tests: the first compares its events and transport
 * positions with values worked out by hand, the second damages its bytes and checks general
 * properties of whatever still parses. Both read at the same fixed sample rate, so the expected
 * sample numbers change with it.
 */
#include "product/host/midiSchedule.h"

#include "base/fuzzMutator.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace hostLib::test
{
	namespace
	{
		constexpr double g_rate = 48000.0;

		// 120 BPM, 90 BPM from beat 1, 3/4 time, two notes and a SysEx
		std::vector<uint8_t> sampleFile()
		{
			juce::MidiMessageSequence track;
			// Tempo events carry microseconds per quarter note: 60000000 / 500000 = 120 BPM. The
			// 666667 below gives slightly less than 90, hence the tolerance when tempos are
			// compared.
			track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
			track.addEvent(juce::MidiMessage::timeSignatureMetaEvent(3, 4), 0);
			track.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<uint8_t>(100)), 0);
			track.addEvent(juce::MidiMessage::tempoMetaEvent(666667), 480);
			track.addEvent(juce::MidiMessage::noteOff(1, 60), 480);
			const uint8_t sysex[] = {0x00, 0x20, 0x33, 0x01, 0x10};
			// JUCE puts 0xf0 before and 0xf7 after these bytes, which is why the test finds them
			// at the ends of the event.
			track.addEvent(juce::MidiMessage::createSysExMessage(sysex, sizeof(sysex)), 720);
			track.addEvent(juce::MidiMessage::noteOn(1, 64, static_cast<uint8_t>(100)), 960);
			track.addEvent(juce::MidiMessage::noteOff(1, 64), 1440);
			juce::MidiFile file;
			file.setTicksPerQuarterNote(480);
			file.addTrack(track);
			juce::MemoryOutputStream out;
			file.writeTo(out);
			const auto* data = static_cast<const uint8_t*>(out.getData());
			return {data, data + out.getDataSize()};
		}

		bool read(const std::vector<uint8_t>& _bytes, MidiSchedule& _schedule)
		{
			juce::MemoryInputStream in(_bytes.data(), _bytes.size(), false);
			std::string error;
			return readMidiSchedule(in, g_rate, _schedule, error);
		}
	}

	TEST(MidiSchedule, EventsAtTheirSamplesAndTheTempoMap)
	{
		MidiSchedule s;
		ASSERT_TRUE(read(sampleFile(), s));
		// one beat at 120 (0.5 s), then 90 BPM (0.666667 s per beat)
		const struct { size_t index; uint64_t sample; uint8_t status; } events[] = {
			{0, 0, 0x90}, {1, 24000, 0x80}, {2, 40000, 0xf0}, {3, 56000, 0x90}, {4, 88000, 0x80},
		};
		ASSERT_EQ(s.events.size(), std::size(events));
		// The SysEx at tick 720 is beat 1.5: 0.5 s + 0.5 * 0.666667 s = 0.833333 s, times 48000 =
		// sample 40000.
		for (const auto& e : events)
		{
			EXPECT_NEAR(static_cast<double>(s.events[e.index].sample), static_cast<double>(e.sample), 1.0) << e.index;
			EXPECT_EQ(s.events[e.index].bytes.front(), e.status) << e.index;
		}
		EXPECT_EQ(s.events[2].bytes.back(), 0xf7);
		EXPECT_NEAR(s.lengthSeconds, 1.833334, 1e-5);

		// At exactly 0.5 s the new tempo already applies. The last row is beat 3, where a 3/4 bar
		// ends, so the bar start moves from 0 to 3.
		const struct { double seconds, tempo, ppq, barStart; } transports[] = {
			{0.0, 120.0, 0.0, 0.0}, {0.25, 120.0, 0.5, 0.0}, {0.5, 90.0, 1.0, 0.0},
			{0.5 + 2 * 0.666667, 90.0, 3.0, 3.0},
		};
		for (const auto& t : transports)
		{
			const auto tr = s.tempo.at(t.seconds);
			EXPECT_NEAR(tr.tempo, t.tempo, 1e-3) << t.seconds;
			EXPECT_NEAR(tr.ppqPosition, t.ppq, 1e-5) << t.seconds;
			EXPECT_NEAR(tr.barStartPpq, t.barStart, 1e-9) << t.seconds;
			EXPECT_EQ(tr.timeSigNumerator, 3);
			EXPECT_TRUE(tr.playing);
		}
	}

	// Every truncation and seeded mutations of a MIDI file: no crash, and whatever is read is
	// sorted, finite and bounded
	TEST(MidiSchedule, FuzzedFiles)
	{
		const auto valid = sampleFile();
		const auto check = [](const std::vector<uint8_t>& _bytes)
		{
			MidiSchedule s;
			// Refusing a damaged file is a valid outcome; only accepted ones are checked further.
			if (!read(_bytes, s))
				return;
			ASSERT_TRUE(std::isfinite(s.lengthSeconds));
			ASSERT_LE(s.lengthSeconds, 24.0 * 3600.0);
			for (size_t i = 1; i < s.events.size(); ++i)
				ASSERT_LE(s.events[i - 1].sample, s.events[i].sample);
			for (const double t : {0.0, 0.3, 1.0, 100.0})
			{
				const auto tr = s.tempo.at(t);
				ASSERT_TRUE(std::isfinite(tr.tempo) && std::isfinite(tr.ppqPosition) && std::isfinite(tr.barStartPpq));
			}
		};
		for (size_t size = 0; size <= valid.size(); ++size)
			check(std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size)));

		const uint64_t seed = baseLib::fuzz::fuzzSeed(0x5eed0d1dull);
		std::cout << "MIDI file fuzz seed " << seed << " (QV_FUZZ_SEED replays it)" << std::endl;
		uint64_t state = seed;
		// the header's format and division, the track header, the tempo events
		const std::vector<size_t> hotspots{8, 12, 14, 18, 22, 26};
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(baseLib::fuzz::fuzzSeconds(2.0));
		uint32_t runs = 0;
		while (std::chrono::steady_clock::now() < end)
		{
			// Each run starts from the intact file, so damage does not pile up from run to run.
			auto data = valid;
			baseLib::fuzz::mutate(data, hotspots, state);
			check(data);
			// A failed ASSERT leaves only the lambda, so the loop has to look for it and stop.
			if (HasFatalFailure())
			{
				ADD_FAILURE() << "seed " << seed << ", run " << runs;
				return;
			}
			++runs;
		}
		EXPECT_GT(runs, 100u);
	}
}
