#pragma once

#include "synth/device.h"

#include <vector>

namespace pluginLib::testPlugin
{
	// A stereo device that passes its input through, delayed by the extra latency the bridge asks
	// for, as the emulated device delays its output: what comes out of the plug-in is its input,
	// shifted by exactly the latency it reports. It sends every SysEx it receives back out, so that
	// a host's SysEx reaches the controller and the host's MIDI output.
	class DelayDevice : public synthLib::Device
	{
	public:
		std::vector<float> getSupportedSamplerates() const override { return {44100.0f, 48000.0f, 88200.0f, 96000.0f}; }
		float getSamplerate() const override { return m_rate; }
		bool setSamplerate(float _rate) override;
		bool isValid() const override { return true; }
		bool getState(std::vector<uint8_t>& _state, synthLib::StateType) override;
		bool setState(const std::vector<uint8_t>& _state, synthLib::StateType) override;
		uint32_t getChannelCountIn() override { return 2; }
		uint32_t getChannelCountOut() override { return 2; }
		bool setDspClockPercent(uint32_t _percent) override { m_clockPercent = _percent; return true; }
		uint32_t getDspClockPercent() const override { return m_clockPercent; }
		uint64_t getDspClockHz() const override { return 100000000ull * m_clockPercent / 100; }
		void readMidiOut(std::vector<synthLib::SMidiEvent>&) override {}
		void processAudio(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, size_t _samples) override;
		bool sendMidi(const synthLib::SMidiEvent& _event, std::vector<synthLib::SMidiEvent>& _response) override;

	private:
		float m_rate = 44100.0f;
		uint32_t m_clockPercent = 100;
		// one ring per channel, as long as the largest extra latency
		std::vector<float> m_ring[2] = {std::vector<float>(MaxExtraLatencySamples + 1), std::vector<float>(MaxExtraLatencySamples + 1)};
		size_t m_writePos = 0;
		std::vector<uint8_t> m_state;
	};
}
