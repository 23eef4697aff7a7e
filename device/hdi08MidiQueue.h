#pragma once

#include "dsp/peripherals/ringBuffer.h"
#include "synth/midiTypes.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <cstdint>

namespace dsp56k
{
	class Audio;
}

namespace virusLib
{
	class DspSingle;
	class Hdi08Queue;

	// Timed MIDI events for one DSP. An event's offset is a time on the frame counter; the event
	// enters the word queue, as one to three words, in the callback in which the DSP has written
	// that many output frames.
	class Hdi08MidiQueue
	{
	public:
		static constexpr uint32_t Capacity = 1024;
		// Releases every queued event, whatever its time
		static constexpr uint32_t ReleaseAll = 0xffffffff;

		Hdi08MidiQueue(DspSingle& _dsp, Hdi08Queue& _output, bool _ownCallback, bool _tiFormat);
		~Hdi08MidiQueue();

		// Takes over the callback duty; events and frame counter stay behind (the ring starts empty)
		Hdi08MidiQueue(Hdi08MidiQueue&& _other) noexcept;
		Hdi08MidiQueue& operator=(Hdi08MidiQueue&&) = delete;
		Hdi08MidiQueue(const Hdi08MidiQueue&) = delete;
		Hdi08MidiQueue& operator=(const Hdi08MidiQueue&) = delete;

		// Producer side: false when 1024 events are still undelivered; the event is then refused
		// (logged and counted), never written over one that waits.
		bool add(const synthLib::SMidiEvent& _event);

		// Consumer side: writes every event that is due by _now, oldest first; an event not yet due
		// holds back every later one. Due means a signed 32-bit difference, so that the counters may
		// wrap. The DSP thread's callback consumes, and so do the demo players (ReleaseAll) on
		// their owner's thread: a lock of this queue's own makes them take turns. It is held only
		// while words are appended, which never waits.
		void sendPendingMidi(uint32_t _now);

		size_t size() const { return m_events.size(); }
		uint64_t getRefusedCount() const { return m_refused.load(std::memory_order_relaxed); }
		bool isTiFormat() const { return m_tiFormat; }

		// Runs in this queue's own callback after the due events, on the DSP's thread; set it
		// before the DSP thread starts
		void setFrameHook(std::function<void()> _hook) { m_frameHook = std::move(_hook); }

		// Output frames seen so far; advanced by this queue's own callback or by the device's
		uint32_t m_frameCounter = 0;

	private:
		void installCallback();
		void writeEvent(const synthLib::SMidiEvent& _event);

		Hdi08Queue& m_output;
		dsp56k::Audio* m_audio;
		bool m_ownCallback;
		bool m_tiFormat;
		dsp56k::RingBuffer<synthLib::SMidiEvent, Capacity, false> m_events;
		std::atomic<uint64_t> m_refused{0};
		std::mutex m_consumerMutex;
		std::function<void()> m_frameHook;
	};
}
