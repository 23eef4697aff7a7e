#include "dsp/peripherals/audio.h"

namespace dsp56k
{
	Audio::Audio()
		: m_callback([](Audio*) {})
	{
	}

	Audio::~Audio() = default;

	void Audio::setCallback(const Callback& _callback, int)
	{
		m_callback = _callback ? _callback : Callback([](Audio*) {});
		m_callbackThreshold = 0;
	}

	void Audio::readRXFrame(RxFrame& _frame)
	{
		_frame = m_audioInputs.pop_front();
	}

	void Audio::writeTXFrame(const TxFrame& _frame)
	{
		m_audioOutputs.push_back(_frame);
		if (m_audioOutputs.size() >= 2 * m_callbackThreshold)
			m_callback(this);
	}

	void Audio::terminate()
	{
		while (true)
		{
			if (!m_audioOutputs.empty())
			{
				m_audioOutputs.pop_front();
				continue;
			}
			if (m_audioInputs.size() < RingSize)
			{
				RxFrame empty;
				m_audioInputs.push_back(empty);
				continue;
			}
			break;
		}
	}
}
