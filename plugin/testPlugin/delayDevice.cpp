/*
 * Runs stereo input through one ring per channel and returns it late by the extra latency; state
 * is stored as opaque bytes.
 */
#include "plugin/testPlugin/delayDevice.h"

namespace pluginLib::testPlugin
{
	bool DelayDevice::setSamplerate(const float _rate)
	{
		if (!isSamplerateSupported(_rate))
			return false;
		m_rate = _rate;
		return true;
	}

	bool DelayDevice::getState(std::vector<uint8_t>& _state, synthLib::StateType)
	{
		_state = m_state;
		return true;
	}

	bool DelayDevice::setState(const std::vector<uint8_t>& _state, synthLib::StateType)
	{
		m_state = _state;
		return true;
	}

	bool DelayDevice::sendMidi(const synthLib::SMidiEvent& _event, std::vector<synthLib::SMidiEvent>& _response)
	{
		if (!_event.sysex.empty())
			_response.push_back(_event);
		return true;
	}

	void DelayDevice::processAudio(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, const size_t _samples)
	{
		const size_t size = m_ring[0].size();
		const size_t delay = getExtraLatencySamples();
		for (size_t i = 0; i < _samples; ++i)
		{
			// Adding size keeps the unsigned sum from going below zero: in a ring of 10, position
			// 2 with a delay of 5 reads position 7. The input is written before the read, so a
			// delay of 0 returns it at once.
			const size_t readPos = (m_writePos + size - delay) % size;
			for (size_t c = 0; c < 2; ++c)
			{
				m_ring[c][m_writePos] = _inputs[c][i];
				_outputs[c][i] = m_ring[c][readPos];
			}
			m_writePos = (m_writePos + 1) % size;
		}
	}
}
