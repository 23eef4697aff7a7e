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
		if (!m_audioInputs.popUnlessCancelled(_frame))
			_frame.count = 0;
	}

	void Audio::writeTXFrame(const TxFrame& _frame)
	{
		m_audioOutputs.pushUnlessCancelled(_frame);
		if (m_audioOutputs.size() >= 2 * m_callbackThreshold)
			m_callback(this);
	}

	void Audio::terminate()
	{
		m_audioInputs.cancelWaits();
		m_audioOutputs.cancelWaits();

		std::lock_guard lock(m_hostSideMutex);
		TxFrame dropped;
		while (!m_audioOutputs.empty() && m_audioOutputs.popUnlessCancelled(dropped))
		{
		}
		RxFrame empty;
		while (m_audioInputs.size() < RingSize && m_audioInputs.pushUnlessCancelled(empty))
		{
		}
	}
}
