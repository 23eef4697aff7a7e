#pragma once

#include "device/demoPlayer.h"

namespace virusLib
{
	// The demo song of the TI family: F8 50, two bytes, then records of (count, event bytes,
	// 16-bit delay); an event's bytes are MIDI, a DSP data block beginning F4 that may span the
	// events behind it, or FF, the end of the song.
	class DemoPlayerTI : public DemoPlayer
	{
	public:
		struct Event
		{
			uint32_t delay = 0;
			std::vector<uint8_t> data;
		};

		// Samples per delay unit once a song is loaded
		static constexpr float TickLength = 10.89f;
		// A DSP data block is this many bytes, its F4 included
		static constexpr int32_t DspBlockSize = 519;

		using DemoPlayer::DemoPlayer;

		// Reads the whole file and loads what follows the demo marker (all of it without one)
		bool loadFile(const std::string& _path);
		bool loadBinData(const std::vector<uint8_t>& _data) override;

		const std::vector<Event>& getEvents() const { return m_events; }
		int32_t getDspBytesPending() const { return m_dspBytesPending; }

	protected:
		bool playEvent(size_t _index) override;
		size_t getEventCount() const override { return m_events.size(); }
		uint32_t getEventDelay(const size_t _index) const override { return m_events[_index].delay; }

	private:
		std::vector<Event> m_events;
		int32_t m_dspBytesPending = 0;
	};
}
