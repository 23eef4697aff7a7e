/*
 * Turns a Standard MIDI File into raw events at sample positions, together with a map from time to
 * beat. readMidiFile opens the file and passes its stream to readMidiSchedule, which builds the
 * tempo map while the times are still ticks, then places the events by their times in seconds.
 * TempoMap::at answers from the finished map, so all segments must be added before the first
 * query.
 */
#include "product/host/midiSchedule.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace hostLib
{
	namespace
	{
		constexpr double g_defaultSecondsPerQuarter = 0.5;	// 120 BPM
		constexpr double g_maxSeconds = 24.0 * 3600.0;
		constexpr int g_maxTimeSignatureValue = 64;
		constexpr uint8_t g_maxDenominatorExponent = 6;	// 1/64
	}

	void TempoMap::add(const double _seconds, const double _quarters, const double _secondsPerQuarter)
	{
		m_segments.push_back({_seconds, _quarters, _secondsPerQuarter});
	}

	void TempoMap::setTimeSignature(const int _numerator, const int _denominator)
	{
		if (_numerator > 0 && _denominator > 0 && _numerator <= g_maxTimeSignatureValue && _denominator <= g_maxTimeSignatureValue)
		{
			m_numerator = _numerator;
			m_denominator = _denominator;
		}
	}

	// Takes the last segment that starts at or before the time, so segments must be added in
	// rising order. Ahead of the first one, 120 BPM runs from zero. With 0.5 s per quarter up to 2
	// s (quarter 4) and 0.25 after it, 3 s gives 4 + 1 / 0.25 = quarter 8.
	Transport TempoMap::at(const double _seconds) const
	{
		Segment s{0.0, 0.0, g_defaultSecondsPerQuarter};
		for (const auto& seg : m_segments)
		{
			if (seg.seconds > _seconds)
				break;
			s = seg;
		}
		Transport t;
		t.playing = true;
		t.tempo = 60.0 / s.secondsPerQuarter;
		t.ppqPosition = s.quarters + (_seconds - s.seconds) / s.secondsPerQuarter;
		t.timeSigNumerator = m_numerator;
		t.timeSigDenominator = m_denominator;
		// In quarters, 6/8 makes a bar of 3, so position 7.5 lies in the bar that starts at 6.
		const double quartersPerBar = 4.0 * m_numerator / m_denominator;
		t.barStartPpq = std::floor(t.ppqPosition / quartersPerBar) * quartersPerBar;
		return t;
	}

	bool readMidiSchedule(juce::InputStream& _in, const double _rate, MidiSchedule& _schedule, std::string& _error)
	{
		juce::MidiFile midi;
		if (!midi.readFrom(_in))
		{
			_error = "no readable MIDI file";
			return false;
		}

		// the tempo map from the ticks, before the file's times become seconds
		if (const int ticksPerQuarter = midi.getTimeFormat(); ticksPerQuarter > 0)
		{
			juce::MidiMessageSequence tempos;
			midi.findAllTempoEvents(tempos);
			double seconds = 0.0, lastTick = 0.0, spq = g_defaultSecondsPerQuarter;
			for (const auto* e : tempos)
			{
				// Never lets a tick run backwards, which keeps the segments in the order at()
				// relies on.
				const double tick = std::max(e->message.getTimeStamp(), lastTick);
				// The stretch up to this event still ran at the previous tempo, so it is added
				// before spq changes. At 480 ticks per quarter, an event at tick 960 after the
				// default tempo lands at 1 s, quarter 2.
				seconds += (tick - lastTick) / ticksPerQuarter * spq;
				lastTick = tick;
				spq = e->message.getTempoSecondsPerQuarterNote();
				// at() divides by this value, so zero or a non-finite tempo becomes 120 BPM.
				if (!(spq > 0.0) || !std::isfinite(spq))
					spq = g_defaultSecondsPerQuarter;
				_schedule.tempo.add(seconds, tick / ticksPerQuarter, spq);
			}
			juce::MidiMessageSequence signatures;
			midi.findAllTimeSigEvents(signatures);
			if (signatures.getNumEvents() > 0)
			{
				// read here, not by getTimeSignatureInfo, which shifts by the file's exponent unchecked
				const auto& m = signatures.getEventPointer(0)->message;
				const auto* d = m.getMetaEventData();
				// The second byte is a power of two: 3 means eighths.
				if (m.getMetaEventLength() >= 2 && d[1] <= g_maxDenominatorExponent)
					_schedule.tempo.setTimeSignature(d[0], 1 << d[1]);
			}
		}
		midi.convertTimestampTicksToSeconds();

		_schedule.lengthSeconds = 0.0;
		for (int t = 0; t < midi.getNumTracks(); ++t)
		{
			for (const auto* e : *midi.getTrack(t))
			{
				const auto& m = e->message;
				const double time = std::isfinite(m.getTimeStamp()) ? std::clamp(m.getTimeStamp(), 0.0, g_maxSeconds) : 0.0;
				// Done before meta events are skipped, so an end-of-track mark after the last note
				// still counts towards the length.
				_schedule.lengthSeconds = std::max(_schedule.lengthSeconds, time);
				if (m.isMetaEvent() || m.getRawDataSize() <= 0)
					continue;
				const auto* raw = m.getRawData();
				_schedule.events.push_back({static_cast<uint64_t>(std::llround(time * _rate)), {raw, raw + m.getRawDataSize()}});
			}
		}
		// Tracks were appended one after another; render() walks the events with a single forward
		// cursor and needs them merged by time.
		std::stable_sort(_schedule.events.begin(), _schedule.events.end(), [](const MidiSchedule::Event& _a, const MidiSchedule::Event& _b) { return _a.sample < _b.sample; });
		return true;
	}

	bool readMidiFile(const juce::File& _file, const double _rate, MidiSchedule& _schedule, std::string& _error)
	{
		juce::FileInputStream in(_file);
		if (!in.openedOk() || !readMidiSchedule(in, _rate, _schedule, _error))
		{
			_error = "cannot read the MIDI file " + _file.getFullPathName().toStdString();
			return false;
		}
		return true;
	}
}
