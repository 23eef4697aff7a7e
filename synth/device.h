#pragma once

#include "synth/deviceTypes.h"
#include "synth/midiTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace synthLib
{
	// An emulated instrument, driven block by block with audio and MIDI.
	class Device
	{
	public:
		static constexpr uint32_t MaxExtraLatencySamples = 16384;

		Device() = default;
		Device(const Device&) = delete;
		Device& operator=(const Device&) = delete;
		virtual ~Device();

		// MIDI in goes through sendMidi, then the audio, then the device's MIDI output is read.
		virtual void process(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, size_t _size, const std::vector<SMidiEvent>& _midiIn, std::vector<SMidiEvent>& _midiOut);

		virtual uint32_t getLatencyMidiToOutput() const { return 0; }
		virtual uint32_t getLatencyInputToOutput() const { return 0; }

		virtual std::vector<float> getSupportedSamplerates() const;
		virtual float getSamplerate() const = 0;
		virtual std::vector<float> getPreferredSamplerates() const;
		virtual bool setSamplerate(float _samplerate);

		virtual bool isValid() const = 0;
		// A device whose firmware stopped moving audio: it outputs silence until it is rebuilt
		virtual bool isStalled() const { return false; }

		virtual bool getState(std::vector<uint8_t>& _state, StateType _type) = 0;
		virtual bool setState(const std::vector<uint8_t>& _state, StateType _type) = 0;
		virtual bool setStateFromLegacyData(const std::vector<uint8_t>& _state);

		virtual uint32_t getChannelCountIn() = 0;
		virtual uint32_t getChannelCountOut() = 0;

		virtual bool setDspClockPercent(uint32_t _percent) = 0;
		virtual uint32_t getDspClockPercent() const = 0;
		virtual uint64_t getDspClockHz() const = 0;

		virtual void readMidiOut(std::vector<SMidiEvent>& _midiOut) = 0;
		virtual void processAudio(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, size_t _samples) = 0;
		virtual bool sendMidi(const SMidiEvent& _ev, std::vector<SMidiEvent>& _response) = 0;

		// Stores at most MaxExtraLatencySamples; larger requests are cut with a warning.
		void setExtraLatencySamples(uint32_t _size);
		uint32_t getExtraLatencySamples() const { return m_extraLatency; }

		bool isSamplerateSupported(const float& _samplerate) const;
		float getDeviceSamplerate(float _preferredDeviceSamplerate, float _hostSamplerate) const;
		float getDeviceSamplerateForHostSamplerate(float _hostSamplerate) const;

		// One warm-up block of silence.
		void dummyProcess(uint32_t _numSamples);

	private:
		uint32_t m_extraLatency = 0;
	};
}
