#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace virusLib
{
	class Microcontroller;

	// Plays a demo song of the synthesizer: the events of a demo file, each after the delay of the
	// one before it, to the control microcontroller or straight to the DSPs' host ports. Its owner
	// calls process once per block; nothing in the plug-in creates one.
	class DemoPlayer
	{
	public:
		enum class EventType : int32_t
		{
			MicrocontrollerSysex = 0,
			MidiEvent = 1,
			DspData = 2,
		};

		struct Event
		{
			EventType type = EventType::MidiEvent;
			std::vector<uint8_t> data;
			uint8_t delay = 0;	// ticks to wait after this event
		};

		// Samples per tick until an F1 event of the file sets it
		static constexpr float DefaultTickLength = 54.0f;

		explicit DemoPlayer(Microcontroller& _mc);
		virtual ~DemoPlayer() = default;

		DemoPlayer(const DemoPlayer&) = delete;
		DemoPlayer& operator=(const DemoPlayer&) = delete;

		// ".bin" (any case): raw demo data; anything else: a firmware update in a MIDI file whose
		// data is the demo
		bool loadFile(const std::string& _path);
		// Parses demo data; events read before a failure stay
		virtual bool loadBinData(const std::vector<uint8_t>& _data);

		void process(uint32_t _samples);
		void stop();

		bool isStopped() const { return m_stopped; }
		float getTickLength() const { return m_tickLength; }
		const std::vector<Event>& getEvents() const { return m_events; }

	protected:
		virtual bool playEvent(size_t _index);
		virtual size_t getEventCount() const { return m_events.size(); }
		virtual uint32_t getEventDelay(size_t _index) const { return m_events[_index].delay; }

		// The whole message packed into 24-bit words, to every DSP's host port with flags 0
		void sendToDsps(const uint8_t* _data, size_t _size) const;
		// A short message to the microcontroller's MIDI input, released to the DSPs at once
		void sendMidi(uint8_t _a, uint8_t _b, uint8_t _c) const;

		void setTickLength(const float _samples) { m_tickLength = _samples; }
		Microcontroller& getMicrocontroller() const { return m_mc; }

	private:
		Microcontroller& m_mc;
		std::vector<Event> m_events;
		int32_t m_remainingDelay = 0;
		uint32_t m_currentEvent = 0;
		float m_tickLength = DefaultTickLength;
		bool m_stopped = false;
	};
}
