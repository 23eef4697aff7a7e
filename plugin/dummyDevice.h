/*
 * Answers each call with a fixed value and keeps no state: the getters give constant figures,
 * while state, clock and MIDI requests are refused with false.
 */
#pragma once

#include "synth/device.h"

namespace pluginLib
{
	// Stands in when no device can be made: invalid, so the bridge never processes it.
	class DummyDevice : public synthLib::Device
	{
	public:
		float getSamplerate() const override { return 44100.0f; }
		bool isValid() const override { return false; }
		// The vector is left untouched, so false is the only sign that no state was written.
		bool getState(std::vector<uint8_t>&, synthLib::StateType) override { return false; }
		bool setState(const std::vector<uint8_t>&, synthLib::StateType) override { return false; }
		uint32_t getChannelCountIn() override { return 2; }
		uint32_t getChannelCountOut() override { return 2; }
		bool setDspClockPercent(uint32_t) override { return false; }
		uint32_t getDspClockPercent() const override { return 100; }
		uint64_t getDspClockHz() const override { return 100000000; }
		void readMidiOut(std::vector<synthLib::SMidiEvent>&) override {}
		// The output buffers are not written, not even with silence; whatever they held before
		// stays.
		void processAudio(const synthLib::TAudioInputs&, const synthLib::TAudioOutputs&, size_t) override {}
		bool sendMidi(const synthLib::SMidiEvent&, std::vector<synthLib::SMidiEvent>&) override { return false; }
	};
}
