/*
 * Buffers the words bound for a DSP's host port and passes them on as its receive ring gets room.
 * A write appends under the queue's mutex and drains at once; what the ring cannot take stays in
 * m_data for a later write or exec. A flag change is merged into the top byte of the next word,
 * and the drain stops at such a word until the port is ready for the new flags. Hdi08List repeats
 * an operation on its queues one after the other.
 */
#include "device/hdi08Queue.h"

#include "dsp/peripherals/hdi08.h"

namespace virusLib
{
	Hdi08Queue::Hdi08Queue(dsp56k::HDI08& _hdi08) : m_hdi08(&_hdi08)
	{
	}

	Hdi08Queue::Hdi08Queue(Hdi08Queue&& _other) noexcept
	{
		std::lock_guard lock(_other.m_mutex);
		m_hdi08 = _other.m_hdi08;
		m_data = std::move(_other.m_data);
		m_lastHf0 = _other.m_lastHf0;
		m_lastHf1 = _other.m_lastHf1;
		m_pendingHostFlags = _other.m_pendingHostFlags;
		publishSize();
		_other.publishSize();
	}

	Hdi08Queue& Hdi08Queue::operator=(Hdi08Queue&& _other) noexcept
	{
		if (this == &_other)
			return *this;
		// Takes both mutexes with deadlock avoidance, so two opposite moves cannot block each
		// other. Locking one mutex twice would be undefined, hence the test for self-assignment
		// above.
		std::scoped_lock lock(m_mutex, _other.m_mutex);
		m_hdi08 = _other.m_hdi08;
		m_data = std::move(_other.m_data);
		m_lastHf0 = _other.m_lastHf0;
		m_lastHf1 = _other.m_lastHf1;
		m_pendingHostFlags = _other.m_pendingHostFlags;
		publishSize();
		_other.publishSize();
		return *this;
	}

	void Hdi08Queue::writeRX(const uint32_t* _words, const size_t _count)
	{
		if (!_words || !_count)
			return;
		std::lock_guard lock(m_mutex);
		appendWords(_words, _count);
		sendPendingData();
	}

	void Hdi08Queue::writeRX(const std::vector<uint32_t>& _words)
	{
		if (!_words.empty())
			writeRX(_words.data(), _words.size());
	}

	void Hdi08Queue::writeRX(const uint8_t _hf0, const uint8_t _hf1, const uint32_t* _words, const size_t _count)
	{
		// Without words the flags are not requested either.
		if (!_words || !_count)
			return;
		std::lock_guard lock(m_mutex);
		// Must come before the append, which merges the request into the first word.
		requestHostFlags(_hf0, _hf1);
		appendWords(_words, _count);
		sendPendingData();
	}

	void Hdi08Queue::writeRX(const uint8_t _hf0, const uint8_t _hf1, const std::vector<uint32_t>& _words)
	{
		writeRX(_hf0, _hf1, _words.data(), _words.size());
	}

	void Hdi08Queue::writeHostFlags(const uint8_t _hf0, const uint8_t _hf1)
	{
		std::lock_guard lock(m_mutex);
		requestHostFlags(_hf0, _hf1);
	}

	void Hdi08Queue::exec()
	{
		// a word appended meanwhile is sent by its writer, or by the next call
		if (m_dataSize.load(std::memory_order_acquire) == 0)
			return;
		std::lock_guard lock(m_mutex);
		sendPendingData();
	}

	// True when neither the deque nor the ring holds a word; process() waits for this before it
	// uploads the next preset.
	bool Hdi08Queue::rxEmpty() const
	{
		std::lock_guard lock(m_mutex);
		return m_data.empty() && m_hdi08->rxRing().empty();
	}

	bool Hdi08Queue::rxFull() const
	{
		return m_hdi08->rxRing().size() >= dsp56k::HDI08::RingSize;
	}

	bool Hdi08Queue::needsToWaitForHostFlags(const uint8_t _hf0, const uint8_t _hf1) const
	{
		return m_hdi08->needsToWaitForHostFlags(_hf0 != 0, _hf1 != 0);
	}

	size_t Hdi08Queue::pendingWords() const
	{
		std::lock_guard lock(m_mutex);
		return m_data.size();
	}

	// Compares with the flags last requested, not with those at the port. Both start as 0xff, so a
	// first request of 0 or 1 passes. Flags 0 and 1 give 0x80 | 0 | 2 = 0x82, stored as
	// 0x82000000.
	void Hdi08Queue::requestHostFlags(const uint8_t _hf0, const uint8_t _hf1)
	{
		if (_hf0 == m_lastHf0 && _hf1 == m_lastHf1)
			return;
		m_lastHf0 = _hf0;
		m_lastHf1 = _hf1;
		m_pendingHostFlags |= static_cast<uint32_t>(0x80 | _hf0 | (_hf1 << 1)) << 24;
	}

	// Needs at least one word, which the callers check, and the mutex held. The request is cleared
	// after the first word, so the rest of the message carries no flags.
	void Hdi08Queue::appendWords(const uint32_t* _words, const size_t _count)
	{
		m_data.push_back(_words[0] | m_pendingHostFlags);
		m_pendingHostFlags = 0;
		m_data.insert(m_data.end(), _words + 1, _words + _count);
		publishSize();
	}

	void Hdi08Queue::sendPendingData()
	{
		while (!m_data.empty())
		{
			if (rxFull())
				return;

			const uint32_t w = m_data.front();
			if (w & FlagRequest)
			{
				const bool hf0 = (w & FlagHf0) != 0;
				const bool hf1 = (w & FlagHf1) != 0;
				// the firmware must first read every earlier word; the next drain tries again
				if (m_hdi08->needsToWaitForHostFlags(hf0, hf1))
					return;
				m_hdi08->setHostFlags(hf0, hf1);
			}

			// Bits 24 to 31 carry the flags inside this queue; the port gets the lower 24 bits.
			m_hdi08->hostWriteRx(w & 0xffffff);
			m_data.pop_front();
			publishSize();
		}
	}

	// Growth of the vector moves the queues and invalidates references taken from getQueue, such
	// as the one a Hdi08MidiQueue holds, so reserve must make enough room first.
	void Hdi08List::addHDI08(dsp56k::HDI08& _hdi08)
	{
		m_queues.emplace_back(_hdi08);
	}

	void Hdi08List::writeRX(const uint32_t* _words, const size_t _count)
	{
		if (!_words || !_count)
			return;
		for (auto& q : m_queues)
			q.writeRX(_words, _count);
	}

	void Hdi08List::writeRX(const std::vector<uint32_t>& _words)
	{
		writeRX(_words.data(), _words.size());
	}

	void Hdi08List::writeRX(const uint8_t _hf0, const uint8_t _hf1, const uint32_t* _words, const size_t _count)
	{
		for (auto& q : m_queues)
			q.writeRX(_hf0, _hf1, _words, _count);
	}

	void Hdi08List::writeRX(const uint8_t _hf0, const uint8_t _hf1, const std::vector<uint32_t>& _words)
	{
		writeRX(_hf0, _hf1, _words.data(), _words.size());
	}

	void Hdi08List::exec()
	{
		for (auto& q : m_queues)
			q.exec();
	}

	bool Hdi08List::rxEmpty() const
	{
		for (const auto& q : m_queues)
		{
			if (!q.rxEmpty())
				return false;
		}
		return true;
	}

	void Hdi08List::writeHostFlags(const uint8_t _hf0, const uint8_t _hf1)
	{
		for (auto& q : m_queues)
			q.writeHostFlags(_hf0, _hf1);
	}
}
