/*
 * Records the audio, MIDI and state passed in, and answers from fields the test sets beforehand.
 * Audio output carries a channel offset and a running sample count, so a wrong channel or position
 * shows up in the values.
 */
#include "synth/tests/support/fakeDevice.h"

namespace synthLib::test
{
	FakeDevice::FakeDevice(const uint32_t _channelsIn, const uint32_t _channelsOut, const float _samplerate)
		: receivedInput(_channelsIn), m_channelsIn(_channelsIn), m_channelsOut(_channelsOut), m_samplerate(_samplerate)
	{
	}

	void FakeDevice::readMidiOut(std::vector<SMidiEvent>& _midiOut)
	{
		for (auto& ev : pendingMidiOut)
			_midiOut.push_back(std::move(ev));
		pendingMidiOut.clear();
	}

	void FakeDevice::processAudio(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, const size_t _samples)
	{
		blockSizes.push_back(_samples);
		// Runs after the block size is recorded but before receivedInput and processedSamples
		// change.
		if (onProcess)
			onProcess();

		for (uint32_t c = 0; c < m_channelsIn; ++c)
		{
			if (_inputs[c])
				receivedInput[c].insert(receivedInput[c].end(), _inputs[c], _inputs[c] + _samples);
		}

		for (uint32_t c = 0; c < m_channelsOut; ++c)
		{
			float* out = _outputs[c];
			if (!out)
				continue;
			// Outputs beyond the input count wrap around: with 2 inputs, output 3 reads input 1.
			// The check also avoids a modulo by zero.
			const float* in = m_channelsIn ? _inputs[c % m_channelsIn] : nullptr;
			for (size_t i = 0; i < _samples; ++i)
			{
				const float x = in ? in[i] : 0.0f;
				// With no input, base 0 and 64 samples already processed, channel 1 at i = 5 gives
				// 1069.
				out[i] = x + outputBase + static_cast<float>(c) * 1000.0f + static_cast<float>(processedSamples + i);
			}
		}
		processedSamples += _samples;
	}

	bool FakeDevice::sendMidi(const SMidiEvent& _ev, std::vector<SMidiEvent>& _response)
	{
		receivedMidi.push_back(_ev);
		if (echoMidi)
			_response.push_back(_ev);
		return true;
	}

	bool FakeDevice::setSamplerate(const float _samplerate)
	{
		if (!isSamplerateSupported(_samplerate))
			return false;
		m_samplerate = _samplerate;
		return true;
	}

	bool FakeDevice::getState(std::vector<uint8_t>& _state, const StateType _type)
	{
		_state.insert(_state.end(), state.begin(), state.end());
		// Appended after the configured bytes, so the requested type can be read back.
		_state.push_back(static_cast<uint8_t>(_type));
		return true;
	}

	bool FakeDevice::setState(const std::vector<uint8_t>& _state, const StateType _type)
	{
		// Kept apart from state, so getState still returns the configured bytes.
		lastSetState = _state;
		lastStateType = _type;
		return true;
	}

	bool FakeDevice::setStateFromLegacyData(const std::vector<uint8_t>& _state)
	{
		legacyState = _state;
		return true;
	}
}
