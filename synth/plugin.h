#pragma once

#include "synth/device.h"
#include "synth/resamplerInOut.h"

#include "dsp/peripherals/ringBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace synthLib
{
	class Plugin;

	// MIDI clock (24 ticks per quarter note) from the host's tempo and transport.
	class MidiClock
	{
	public:
		explicit MidiClock(Plugin& _plugin) : m_plugin(_plugin) {}

		void process(float _bpm, float _ppqPos, bool _isPlaying, size_t _sampleCount);
		// Sends Stop and clears the running state, whether or not the clock was running.
		void stop();

		bool isRunning() const { return m_running; }

	private:
		Plugin& m_plugin;
		bool m_running = false;
		double m_phase = 0.0;
	};

	// The one road between the host's audio thread and the emulated device: a MIDI ring that any
	// thread may fill, block processing with sample-rate conversion, latency figures, and device
	// replacement with the state carried over.
	class Plugin
	{
	public:
		static constexpr uint32_t MidiRingSize = 1024;
		// While the device is not valid nothing drains the next block's list; beyond this many
		// events the oldest are dropped.
		static constexpr size_t MaxPendingEventsWhileInvalid = 1024;

		// A SysEx of up to this many bytes travels inside its ring slot: queueing it allocates
		// nothing (parameter changes and requests are far shorter)
		static constexpr size_t InlineSysexSize = 48;
		// The block's vectors of inline SysEx are kept for the next blocks, up to this many, so
		// that a steady stream of parameter changes allocates nothing on the audio thread either
		static constexpr size_t SpareSysexCount = 64;

		// One queued event; a SysEx that fits is held in inlineSysex and event.sysex stays empty
		struct QueuedEvent
		{
			SMidiEvent event;
			std::array<uint8_t, InlineSysexSize> inlineSysex{};
			uint32_t inlineSize = 0;
		};

		using TMidiRing = dsp56k::RingBuffer<QueuedEvent, MidiRingSize, false>;

		// Takes ownership; a null device throws a DeviceException (and is logged).
		explicit Plugin(Device* _device);
		~Plugin();

		Plugin(const Plugin&) = delete;
		Plugin& operator=(const Plugin&) = delete;

		// Queues one event for the next block; any thread.
		void addMidiEvent(const SMidiEvent& _ev);
		// Queues one SysEx message; any thread. Nothing is allocated for one that fits a slot.
		void addSysex(MidiEventSource _source, std::span<const uint8_t> _sysex);

		// One host block; audio thread.
		void process(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, size_t _count, float _bpm, float _ppqPos, bool _isPlaying);

		// Hands out the last block's device MIDI; whatever _midiOut held before is discarded.
		void getMidiOut(std::vector<SMidiEvent>& _midiOut);

		// Takes ownership; a null device is ignored.
		void setDevice(Device* _device);

		bool getState(std::vector<uint8_t>& _state, StateType _type) const;
		bool setState(const std::vector<uint8_t>& _state);

		// Host rates audio can have: the converters work with anything from 1 Hz on, but far above
		// this range their buffers grow without end, below it a host block holds no device sample
		static constexpr float MinHostSamplerate = 1000.0f;
		static constexpr float MaxHostSamplerate = 1536000.0f;
		static bool isUsableHostSamplerate(float _rate);

		// A rate outside MinHostSamplerate to MaxHostSamplerate (NaN too) is refused with a log
		// line; the old one stays.
		void setHostSamplerate(float _hostSamplerate, float _preferredDeviceSamplerate);
		bool setPreferredDeviceSamplerate(float _samplerate);
		void setBlockSize(uint32_t _blockSize);
		bool setLatencyBlocks(uint32_t _latencyBlocks);
		uint32_t getLatencyBlocks() const { return m_extraLatencyBlocks; }

		// The caller holds the processing lock (getLock).
		void updateDeviceLatency();

		uint32_t getLatencyMidiToOutput() const;
		uint32_t getLatencyInputToOutput() const;

		bool isValid() const;
		// Whether the device processed last had stalled (it outputs silence until it is replaced)
		bool isDeviceStalled() const { return m_deviceStalled.load(std::memory_order_acquire); }

		// The processing lock; it may be taken again by the thread that holds it, so callers can
		// change several settings under it and then call updateDeviceLatency.
		std::recursive_mutex& getLock() const { return m_lock; }

		Device* getDevice() const { return m_device.get(); }
		float getHostSamplerate() const { return m_hostSamplerate; }
		float getDeviceSamplerate() const { return m_deviceSamplerate; }
		uint32_t getBlockSize() const { return m_blockSize; }

		// Setters for callers that hold the processing lock and call updateDeviceLatency after.
		void setLatencyBlocksLocked(const uint32_t _blocks) { m_extraLatencyBlocks = _blocks; }
		void setBlockSizeLocked(const uint32_t _size) { m_blockSize = _size; }

	private:
		friend class MidiClock;

		void pushQueuedEvent(QueuedEvent&& _ev);
		void addMidiInEventToBlock(QueuedEvent&& _ev);
		void addMidiInEventToBlock(SMidiEvent&& _ev);
		void clearMidiIn();
		void insertMidiEvent(SMidiEvent&& _ev);
		void limitPendingEventsWhileInvalid();
		void processDevice(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, size_t _size, const std::vector<SMidiEvent>& _midiIn, std::vector<SMidiEvent>& _midiOut);

		std::unique_ptr<TMidiRing> m_midiInRing;
		std::vector<SMidiEvent> m_midiIn;
		std::vector<std::vector<uint8_t>> m_spareSysex;
		std::vector<SMidiEvent> m_midiOut;
		SMidiEvent m_pendingSysexInput;
		std::unique_ptr<ResamplerInOut> m_resampler;
		mutable std::recursive_mutex m_lock;
		std::atomic<bool> m_deviceStalled{false};
		std::mutex m_lockAddMidiEvent;
		std::unique_ptr<Device> m_device;
		// null channels: inputs read silence of their own, outputs share one scratch buffer
		std::vector<float> m_dummyInput;
		std::vector<float> m_dummyOutput;
		float m_hostSamplerate = 0.0f;
		float m_hostSamplerateInv = 0.0f;
		uint32_t m_blockSize = 0;
		uint32_t m_deviceLatencyMidiToOutput = 0;
		uint32_t m_deviceLatencyInputToOutput = 0;
		MidiClock m_clock;
		uint32_t m_extraLatencyBlocks = 1;
		float m_deviceSamplerate = 0.0f;
		bool m_droppedWhileInvalidLogged = false;
		const ResamplerInOut::TProcessFunc m_processFunc;
	};
}
