#pragma once

#include "synth/device.h"

namespace synthLib::test
{
	// A stereo device that copies input to output and keeps no records, so that what is measured
	// or counted around it is the bridge's own work.
	class PassThroughDevice : public Device
	{
	public:
		explicit PassThroughDevice(const float _rate) : m_rate(_rate) {}

		float getSamplerate() const override { return m_rate; }
		bool setSamplerate(const float _r) override { return _r == m_rate; }
		bool isValid() const override { return true; }
		bool getState(std::vector<uint8_t>&, StateType) override { return true; }
		bool setState(const std::vector<uint8_t>&, StateType) override { return true; }
		uint32_t getChannelCountIn() override { return 2; }
		uint32_t getChannelCountOut() override { return 2; }
		bool setDspClockPercent(uint32_t) override { return true; }
		uint32_t getDspClockPercent() const override { return 100; }
		uint64_t getDspClockHz() const override { return 100000000; }
		void readMidiOut(std::vector<SMidiEvent>&) override {}
		void processAudio(const TAudioInputs& _in, const TAudioOutputs& _out, const size_t _n) override
		{
			for (size_t i = 0; i < _n; ++i)
			{
				_out[0][i] = _in[0][i];
				_out[1][i] = _in[1][i];
			}
		}
		bool sendMidi(const SMidiEvent&, std::vector<SMidiEvent>&) override { return true; }

	private:
		float m_rate;
	};
}
