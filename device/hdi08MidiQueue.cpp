#include "device/hdi08MidiQueue.h"

#include "device/dspSingle.h"
#include "device/hdi08Queue.h"

#include "base/logging.h"
#include "dsp/peripherals/audio.h"

namespace virusLib
{
	Hdi08MidiQueue::Hdi08MidiQueue(DspSingle& _dsp, Hdi08Queue& _output, const bool _ownCallback, const bool _tiFormat)
		: m_output(_output)
		, m_audio(&_dsp.getAudio())
		, m_ownCallback(_ownCallback)
		, m_tiFormat(_tiFormat)
	{
		installCallback();
	}

	Hdi08MidiQueue::Hdi08MidiQueue(Hdi08MidiQueue&& _other) noexcept
		: m_output(_other.m_output)
		, m_audio(_other.m_audio)
		, m_ownCallback(_other.m_ownCallback)
		, m_tiFormat(_other.m_tiFormat)
	{
		_other.m_ownCallback = false;
		installCallback();
	}

	Hdi08MidiQueue::~Hdi08MidiQueue()
	{
		if (m_ownCallback)
			m_audio->setCallback({});
	}

	void Hdi08MidiQueue::installCallback()
	{
		if (!m_ownCallback)
			return;
		m_audio->setCallback([this](dsp56k::Audio*)
		{
			++m_frameCounter;
			sendPendingMidi(m_frameCounter);
			if (m_frameHook)
				m_frameHook();
		});
	}

	bool Hdi08MidiQueue::add(const synthLib::SMidiEvent& _event)
	{
		if (m_events.full())
		{
			const auto refused = m_refused.fetch_add(1, std::memory_order_relaxed) + 1;
			// once per burst of 1024 so that a flood does not flood the log as well
			if ((refused & (Capacity - 1)) == 1)
				LOG("MIDI queue full, " << Capacity << " events undelivered: event refused (" << refused << " refused so far)");
			return false;
		}
		m_events.push_back(_event);
		return true;
	}

	void Hdi08MidiQueue::sendPendingMidi(const uint32_t _now)
	{
		// the callback asks once per output frame, nearly always of an empty queue: the counts
		// are atomic, so that needs no turn of the lock
		if (m_events.empty())
			return;
		std::lock_guard lock(m_consumerMutex);
		while (!m_events.empty())
		{
			const auto& e = m_events.front();
			if (_now != ReleaseAll && static_cast<int32_t>(e.offset - _now) > 0)
				return;
			writeEvent(e);
			// moving the event out releases its SysEx storage
			m_events.pop_front();
		}
	}

	void Hdi08MidiQueue::writeEvent(const synthLib::SMidiEvent& _event)
	{
		const uint32_t low = m_tiFormat ? 0xffff : 0;
		uint32_t words[3];
		size_t count = 0;
		words[count++] = (static_cast<uint32_t>(_event.a) << 16) | low;
		const uint32_t kind = _event.a & 0xf0;
		if (kind != 0xf0)
		{
			words[count++] = (static_cast<uint32_t>(_event.b) << 16) | low;
			if (kind != 0xd0)
				words[count++] = (static_cast<uint32_t>(_event.c) << 16) | low;
		}
		// flags and words in one call, so that no command of another thread lands between them
		m_output.writeRX(m_tiFormat ? 0 : 1, 1, words, count);
	}
}
