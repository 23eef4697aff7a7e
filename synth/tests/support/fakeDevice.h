#pragma once

#include "synth/device.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace synthLib::test
{
	// A scriptable device: records what it is given and produces a recognisable signal.
	// Output channel c at sample i of the device's running sample count n is
	// input[c % inputs] + outputBase + c * 1000 + n (inputs absent: outputBase + c * 1000 + n).
	class FakeDevice : public Device
	{
	public:
		FakeDevice(uint32_t _channelsIn = 2, uint32_t _channelsOut = 2, float _samplerate = 44100.0f);

		void readMidiOut(std::vector<SMidiEvent>& _midiOut) override;
		void processAudio(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, size_t _samples) override;
		bool sendMidi(const SMidiEvent& _ev, std::vector<SMidiEvent>& _response) override;

		float getSamplerate() const override { return m_samplerate; }
		std::vector<float> getSupportedSamplerates() const override { return supportedRates.empty() ? std::vector<float>{m_samplerate} : supportedRates; }
		std::vector<float> getPreferredSamplerates() const override { return preferredRates.empty() ? getSupportedSamplerates() : preferredRates; }
		bool setSamplerate(float _samplerate) override;

		bool isValid() const override { return valid; }

		bool getState(std::vector<uint8_t>& _state, StateType _type) override;
		bool setState(const std::vector<uint8_t>& _state, StateType _type) override;
		bool setStateFromLegacyData(const std::vector<uint8_t>& _state) override;

		uint32_t getChannelCountIn() override { return m_channelsIn; }
		uint32_t getChannelCountOut() override { return m_channelsOut; }

		bool setDspClockPercent(uint32_t _percent) override { m_clockPercent = _percent; return true; }
		uint32_t getDspClockPercent() const override { return m_clockPercent; }
		uint64_t getDspClockHz() const override { return 100000000ull * m_clockPercent / 100; }

		uint32_t getLatencyMidiToOutput() const override { return latencyMidiToOutput; }
		uint32_t getLatencyInputToOutput() const override { return latencyInputToOutput; }

		// configuration
		bool valid = true;
		std::vector<float> supportedRates;
		std::vector<float> preferredRates;
		uint32_t latencyMidiToOutput = 0;
		uint32_t latencyInputToOutput = 0;
		float outputBase = 0.0f;
		bool echoMidi = false;			// sendMidi answers every event with a copy
		std::vector<SMidiEvent> pendingMidiOut;	// handed out by the next readMidiOut
		std::vector<uint8_t> state{1, 2, 3};

		// records
		std::vector<SMidiEvent> receivedMidi;
		std::vector<size_t> blockSizes;
		std::vector<uint8_t> lastSetState;
		StateType lastStateType = StateType::Global;
		std::vector<uint8_t> legacyState;
		std::vector<std::vector<float>> receivedInput;	// per input channel, every sample processed
		uint64_t processedSamples = 0;
		std::function<void()> onProcess;

	private:
		uint32_t m_channelsIn;
		uint32_t m_channelsOut;
		float m_samplerate;
		uint32_t m_clockPercent = 100;
	};
}
