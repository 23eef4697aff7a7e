#pragma once

#include "product/host/hostEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace juce
{
	class File;
	class InputStream;
}

namespace hostLib
{
	// Where the beat is at a time: the tempo changes of a MIDI file, in seconds and quarters
	class TempoMap
	{
	public:
		void add(double _seconds, double _quarters, double _secondsPerQuarter);
		void setTimeSignature(int _numerator, int _denominator);
		// the transport at a time: tempo, position in quarters, start of the bar, playing
		Transport at(double _seconds) const;

	private:
		struct Segment { double seconds, quarters, secondsPerQuarter; };
		std::vector<Segment> m_segments;
		int m_numerator = 4;
		int m_denominator = 4;
	};

	// The events of a Standard MIDI File at their sample positions, with its tempo map
	struct MidiSchedule
	{
		struct Event
		{
			uint64_t sample;
			std::vector<uint8_t> bytes;
		};
		std::vector<Event> events;	// by sample, file order kept among equal ones
		TempoMap tempo;
		double lengthSeconds = 0.0;
	};

	// false with _error set when the stream holds no readable MIDI file
	bool readMidiSchedule(juce::InputStream& _in, double _rate, MidiSchedule& _schedule, std::string& _error);
	bool readMidiFile(const juce::File& _file, double _rate, MidiSchedule& _schedule, std::string& _error);
}
