#pragma once

#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"
#include "dsp/peripherals/ringBuffer.h"

#include "base/logging.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace dsp56k
{
	class Dma;
	class IPeripheralLink;
	class ISymbolSink;

	// The host port through which the control microcontroller talks to a DSP: two word rings
	// (host to DSP through HORX, DSP to host through HOTX) and the DSP-side registers.
	class HDI08
	{
	public:
		enum HsrBits : uint32_t
		{
			HSR_HRDF = 0x01,
			HSR_HTDE = 0x02,
			HSR_HCP = 0x04,
			HSR_HF0 = 0x08,
			HSR_HF1 = 0x10,
			HSR_DMA = 0x80
		};

		enum HcrBits : uint32_t
		{
			HCR_HRIE = 0x01,
			HCR_HTIE = 0x02,
			HCR_HCIE = 0x04,
			HCR_HF2 = 0x08,
			HCR_HF3 = 0x10,
			HCR_HDM0 = 0x20,
			HCR_HDM1 = 0x40,
			HCR_HDM2 = 0x80
		};

		static constexpr uint32_t HPCR_HEN = 0x40;
		static constexpr uint32_t RingSize = 8192;
		static constexpr TWord VectorReceiveDataFull = 0x60;
		static constexpr TWord VectorTransmitDataEmpty = 0x62;
		static constexpr TWord VectorHostCommand = 0x64;

		using WordRing = RingBuffer<TWord, RingSize, true>;
		using Callback = std::function<void()>;

		HDI08(IPeripheralLink& _link, Dma* _dma, uint32_t _dmaSourceRx, uint32_t _dmaSourceTx);

		// DSP side
		TWord readRX(Instruction _inst);
		void writeTX(TWord _value);
		// inline: the bound status read of compiled code then calls no other host function
		TWord readHSR() noexcept
		{
			if (m_rxData.empty())
				clearHsr(HSR_HRDF);
			else
				setHsr(HSR_HRDF);
			return m_hsr.load(std::memory_order_relaxed);
		}
		void writeHSR(TWord _value);
		TWord readHCR() const { return m_hcr; }
		void writeHCR(TWord _value);
		TWord readHPCR() const { return m_hpcr; }
		void writePortControlRegister(TWord _value);
		TWord readHDDR() const;
		void writeHDDR(TWord _value);
		TWord readHDR() const { return m_hdr; }
		void writeHDR(TWord _value) { m_hdr = _value; }

		uint32_t exec();
		void reset();
		void setSymbols(ISymbolSink& _sink) const;

		// Host side
		void hostWriteRx(TWord _word);
		TWord hostReadTx();
		bool hasTX() const { return !m_txData.empty(); }
		WordRing& rxRing() { return m_rxData; }
		const WordRing& rxRing() const { return m_rxData; }
		WordRing& txRing() { return m_txData; }
		const WordRing& txRing() const { return m_txData; }

		void setHostFlags(bool _hf0, bool _hf1);
		bool needsToWaitForHostFlags(bool _hf0, bool _hf1) const;
		void waitForHostFlags(bool _hf0, bool _hf1);

		void setReadRxCallback(const Callback& _callback);
		// Runs on the DSP thread when a word finds the transmit ring full, before the write waits:
		// a reader there can make room, so that a burst longer than the ring does not stall.
		void setTxFullCallback(const Callback& _callback) { m_txFullCallback = _callback; }
		void clearRX();

		// Releases every thread waiting on either ring, on the DSP side and on the host side;
		// afterwards a read of an empty ring gives 0 and a push into a full ring drops its word
		// instead of waiting for a partner that has stopped.
		void terminate();
		bool isTerminated() const { return m_terminated.load(std::memory_order_acquire); }

		uint32_t getDmaSourceRx() const { return m_dmaSourceRx; }
		uint32_t getDmaSourceTx() const { return m_dmaSourceTx; }
		uint32_t getTransmitCredits() const { return m_transmitCredits.load(); }
		// In FIFO mode with the transmit interrupt on, every run of exec delivers one owed transmit
		// event: while any is left, exec has work at each call, whatever wait it answered
		bool owesTransmitEvents() const { return m_transmitFifo && (m_hcr & HCR_HTIE) && m_transmitCredits.load(std::memory_order_relaxed) > 0; }
		void setTransmitFifoMode(bool _fifo) { m_transmitFifo = _fifo; }
		bool isReceivePending() const { return m_rxPending; }
		void setReceiveSpacing(uint32_t _cycles) { m_rxSpacing = _cycles; }

	private:
		bool hostFlagsDiffer(bool _hf0, bool _hf1) const;
		bool hsr(uint32_t _bit) const { return m_hsr.load(std::memory_order_relaxed) & _bit; }
		// A bit that has its value already is left alone: every status poll sets or clears HRDF,
		// and a locked read-modify-write that changes nothing cost more than the rest of the read
		void setHsr(uint32_t _bit) { if (!hsr(_bit)) m_hsr.fetch_or(_bit, std::memory_order_relaxed); }
		void clearHsr(uint32_t _bit) { if (hsr(_bit)) m_hsr.fetch_and(~_bit, std::memory_order_relaxed); }

		// The DSP thread owns HRDF and HTDE, the host side HF0 and HF1: bit operations keep
		// one side from overwriting the other's bits.
		std::atomic<uint32_t> m_hsr{0};
		uint32_t m_hcr = 0;
		uint32_t m_hpcr = 0;
		WordRing m_rxData;
		WordRing m_txData;
		IPeripheralLink& m_link;
		std::atomic<uint32_t> m_transmitCredits{0};
		uint64_t m_lastRxInterrupt = 0;
		uint32_t m_hdr = 0;
		uint32_t m_hddr = 0;
		bool m_transmitFifo = true;
		Callback m_readRxCallback;
		Callback m_txFullCallback;
		uint32_t m_rxSpacing = 200;
		bool m_rxPending = false;
		uint32_t m_dmaSourceRx;
		uint32_t m_dmaSourceTx;
		Dma* m_dma;
		std::atomic<bool> m_terminated{false};
		std::mutex m_hostRxMutex;
		// a firmware that polls would log these lines at millions a second
		baseLib::LogRateLimiter m_logEmptyRead;
		mutable baseLib::LogRateLimiter m_logReadHddr;
		baseLib::LogRateLimiter m_logWriteHddr;
	};
}
