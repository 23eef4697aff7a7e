#pragma once

#include "synth/deviceTypes.h"
#include "synth/midiTypes.h"
#include "synth/resampler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace synthLib
{
	// Runs a device at its own rate inside host blocks: host input is converted to the device
	// rate, the device runs for as many samples as the output conversion needs, and its output
	// comes back as exactly one host block. MIDI offsets move between the two time bases.
	class ResamplerInOut
	{
	public:
		static constexpr uint32_t MaxChannelsIn = 4;
		static constexpr uint32_t MaxChannelsOut = 12;

		using TMidiVec = std::vector<SMidiEvent>;
		using TProcessFunc = std::function<void(const TAudioInputs&, const TAudioOutputs&, size_t, const TMidiVec&, TMidiVec&)>;

		// Channel counts above 4 inputs or 12 outputs are limited to those.
		ResamplerInOut(uint32_t _channelCountIn, uint32_t _channelCountOut);
		~ResamplerInOut();

		ResamplerInOut(const ResamplerInOut&) = delete;
		ResamplerInOut& operator=(const ResamplerInOut&) = delete;

		void setDeviceSamplerate(float _samplerate);
		void setHostSamplerate(float _samplerate);
		void setSamplerates(float _samplerateHost, float _samplerateDevice);

		void recreate();

		void process(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, const TMidiVec& _midiIn, TMidiVec& _midiOut, uint32_t _numSamples, const TProcessFunc& _processFunc);

		uint32_t getInputLatency() const { return m_inputLatency; }
		uint32_t getChannelCountIn() const { return m_channelCountIn; }
		uint32_t getChannelCountOut() const { return m_channelCountOut; }
		float getSamplerateHost() const { return m_samplerateHost; }
		float getSamplerateDevice() const { return m_samplerateDevice; }
		bool hasConverters() const { return m_outputResampler && m_inputResampler; }

		// Each replaces _dst's contents with copies of _src.
		static void scaleMidiEvents(TMidiVec& _dst, const TMidiVec& _src, float _scale);
		static void clampMidiEvents(TMidiVec& _dst, const TMidiVec& _src, uint32_t _maxOffset);
		static void extractMidiEvents(TMidiVec& _dst, const TMidiVec& _src, uint32_t _firstOffset, uint32_t _lastOffset);

	private:
		void deviceStep(const Resampler::TChannels& _outputs, uint32_t _count);
		void hostStep(const Resampler::TChannels& _outputs, uint32_t _count);

		const uint32_t m_channelCountIn;
		const uint32_t m_channelCountOut;

		std::unique_ptr<Resampler> m_outputResampler;
		std::unique_ptr<Resampler> m_inputResampler;

		float m_samplerateDevice = 0.0f;
		float m_samplerateHost = 0.0f;

		std::vector<std::vector<float>> m_inputDevice;
		std::vector<std::vector<float>> m_inputHost;
		uint64_t m_inputDeviceFill = 0;

		TMidiVec m_midiInDevice;
		TMidiVec m_midiInScaled;	// waiting for the next device call, in device samples
		uint64_t m_pendingHostSamples = 0;	// host samples since the first waiting event's block began
		TMidiVec m_midiOutDevice;

		uint32_t m_inputLatency = 0;

		const TProcessFunc* m_processFunc = nullptr;
		const Resampler::TSource m_deviceStep;
		const Resampler::TSource m_hostStep;
	};
}
