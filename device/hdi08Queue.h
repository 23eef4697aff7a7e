#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace dsp56k
{
	class HDI08;
}

namespace virusLib
{
	// The words for one DSP's host port, waiting for room in its receive ring. A change of the host
	// flags travels in band with the word it precedes (bit 31 set, HF0 in bit 24, HF1 in bit 25), so
	// that the firmware sees the new flags exactly after every earlier word.
	class Hdi08Queue
	{
	public:
		static constexpr uint32_t FlagRequest = 0x80000000;
		static constexpr uint32_t FlagHf0 = 0x01000000;
		static constexpr uint32_t FlagHf1 = 0x02000000;

		explicit Hdi08Queue(dsp56k::HDI08& _hdi08);

		// Words and flags move, the mutex is a new one
		Hdi08Queue(Hdi08Queue&& _other) noexcept;
		Hdi08Queue& operator=(Hdi08Queue&& _other) noexcept;
		Hdi08Queue(const Hdi08Queue&) = delete;
		Hdi08Queue& operator=(const Hdi08Queue&) = delete;

		void writeRX(const uint32_t* _words, size_t _count);
		void writeRX(const std::vector<uint32_t>& _words);

		// One whole message: its host flags and all its words under one hold of the mutex, so that
		// nothing another thread writes (MIDI released on a DSP thread) lands between them.
		void writeRX(uint8_t _hf0, uint8_t _hf1, const uint32_t* _words, size_t _count);
		void writeRX(uint8_t _hf0, uint8_t _hf1, const std::vector<uint32_t>& _words);

		// Requests flags for the next word written; requests that meet before a word are ORed
		void writeHostFlags(uint8_t _hf0, uint8_t _hf1);

		void exec();
		bool rxEmpty() const;
		bool rxFull() const;
		bool needsToWaitForHostFlags(uint8_t _hf0, uint8_t _hf1) const;

		dsp56k::HDI08& getHDI08() const { return *m_hdi08; }
		size_t pendingWords() const;

	private:
		void requestHostFlags(uint8_t _hf0, uint8_t _hf1);
		void appendWords(const uint32_t* _words, size_t _count);
		void sendPendingData();
		// With the lock held, after m_data changed
		void publishSize() { m_dataSize.store(m_data.size(), std::memory_order_release); }

		dsp56k::HDI08* m_hdi08;
		std::deque<uint32_t> m_data;
		// m_data's size, for exec to see an empty queue without the lock (it runs every frame)
		std::atomic<size_t> m_dataSize{0};
		uint8_t m_lastHf0 = 0xff;
		uint8_t m_lastHf1 = 0xff;
		uint32_t m_pendingHostFlags = 0;
		mutable std::mutex m_mutex;
	};

	// The word queues of all DSPs, in DSP order (DSP A first). Each operation holds one queue's
	// mutex at a time.
	class Hdi08List
	{
	public:
		void addHDI08(dsp56k::HDI08& _hdi08);
		void reserve(size_t _count) { m_queues.reserve(_count); }

		void writeRX(const uint32_t* _words, size_t _count);
		void writeRX(const std::vector<uint32_t>& _words);
		// One whole message with its host flags to every queue
		void writeRX(uint8_t _hf0, uint8_t _hf1, const uint32_t* _words, size_t _count);
		void writeRX(uint8_t _hf0, uint8_t _hf1, const std::vector<uint32_t>& _words);
		void exec();
		bool rxEmpty() const;
		void writeHostFlags(uint8_t _hf0, uint8_t _hf1);

		size_t size() const { return m_queues.size(); }
		bool empty() const { return m_queues.empty(); }
		Hdi08Queue& getQueue(const size_t _index) { return m_queues[_index]; }
		const Hdi08Queue& getQueue(const size_t _index) const { return m_queues[_index]; }

	private:
		std::vector<Hdi08Queue> m_queues;
	};
}
