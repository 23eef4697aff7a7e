/*
 * Passes words between a host and the DSP through two rings, one per direction, and signals them
 * to the firmware. The host side pushes with hostWriteRx and pulls with hostReadTx; the firmware
 * side uses readRX and writeTX. Between them exec turns ring state into interrupts and DMA
 * triggers, one receive event per word. Changes that can affect exec wake the DSP through the
 * link. After terminate no side stays blocked on a ring.
 */
#include "dsp/peripherals/hdi08.h"

#include "dsp/peripherals/dma.h"
#include "dsp/peripherals/peripheralLink.h"
#include "dsp/peripherals/symbolSink.h"

#include "base/logging.h"
#include "base/threadUtils.h"

namespace dsp56k
{
	namespace
	{
		// What exec returns when no receive spacing is running; its other results are the spacing
		// left, or 0 after a receive event.
		constexpr uint32_t NoWait = 0x4000;

		static_assert(Btst_ea == 65 && Btst_D == 69, "the five bit-test forms peek at HORX");
		constexpr bool isBitTest(const Instruction _inst) { return _inst >= Btst_ea && _inst <= Btst_D; }
	}

	HDI08::HDI08(IPeripheralLink& _link, Dma* _dma, const uint32_t _dmaSourceRx, const uint32_t _dmaSourceTx)
		: m_link(_link)
		, m_readRxCallback([] {})
		, m_dmaSourceRx(_dmaSourceRx)
		, m_dmaSourceTx(_dmaSourceTx)
		, m_dma(_dma)
	{
	}

	TWord HDI08::readRX(const Instruction _inst)
	{
		m_link.wakeUp();

		if (m_rxData.empty())
		{
			LOG_LIMITED(m_logEmptyRead, "Empty read, PC=" << HexWord(m_link.getPC()) << ", processingMode=" << m_link.getProcessingMode());
			// The event found no word; were the mark left set, exec would signal no further words.
			m_rxPending = false;
			return 0;
		}

		// A bit test only looks at the word: it stays in the ring and the receive event stays
		// pending, so a later read still gets it.
		if (isBitTest(_inst))
			return m_rxData.front();

		const TWord word = m_rxData.pop_front();
		m_rxPending = false;
		m_readRxCallback();
		return word;
	}

	void HDI08::writeTX(const TWord _value)
	{
		// Outside FIFO mode the register holds a single word, so a second write before the host
		// has read replaces the first.
		if (!m_transmitFifo && !m_txData.empty())
		{
			TWord& unread = m_txData.front();
			LOG("Write HDI08 HOTX: Discarding " << HexWord(unread) << ", HOTX is full, replacing with " << HexWord(_value));
			unread = _value;
			return;
		}

		// The callback runs before the push, which can wait for the host to make room.
		if (m_txFullCallback && m_txData.full())
			m_txFullCallback();
		m_txData.pushUnlessCancelled(_value);
		clearHsr(HSR_HTDE);
		// Each word written earns one transmit event, which exec pays out later.
		if (m_transmitFifo)
			m_transmitCredits.fetch_add(1);
		m_link.wakeUp();
	}

	void HDI08::writeHSR(const TWord _value)
	{
		m_hsr.store(_value, std::memory_order_relaxed);
		m_link.wakeUp();
	}

	void HDI08::writeHCR(const TWord _value)
	{
		const uint32_t old = m_hcr;
		m_hcr = _value;

		// Enabling the transmit interrupt while the register is empty owes the firmware one event
		if (!(old & HCR_HTIE) && (_value & HCR_HTIE) && hsr(HSR_HTDE))
		{
			// In FIFO mode the event is a credit. Otherwise clearing HTDE lets exec see the
			// register turn empty again and signal that.
			if (m_transmitFifo)
				m_transmitCredits.fetch_add(1);
			else
				clearHsr(HSR_HTDE);
		}
		m_link.wakeUp();
	}

	void HDI08::writePortControlRegister(const TWord _value)
	{
		LOG("Write HDI08 HPCR " << HexWord(_value));
		m_hpcr = _value;
		m_link.wakeUp();
	}

	TWord HDI08::readHDDR() const
	{
		LOG_LIMITED(m_logReadHddr, "Read HDDR: " << HexWord(m_hddr));
		return m_hddr;
	}

	void HDI08::writeHDDR(const TWord _value)
	{
		LOG_LIMITED(m_logWriteHddr, "Write HDDR: " << HexWord(_value));
		m_hddr = _value;
	}

	uint32_t HDI08::exec()
	{
		if (!(m_hpcr & HPCR_HEN))
			return NoWait;

		// m_rxPending holds back the next event until readRX has taken the word. Without the
		// interrupt enabled or a DMA channel waiting, the word just stays in the ring.
		if (!m_rxPending && !m_rxData.empty() && ((m_hcr & HCR_HRIE) || (m_dma && m_dma->hasRequestChannels(m_dmaSourceRx))))
		{
			const uint64_t now = m_link.getCycles();
			const uint64_t d = now - m_lastRxInterrupt;
			// Events keep a minimum distance: with a spacing of 100 and 30 cycles passed, 70 is
			// returned and nothing is signalled yet.
			if (d < m_rxSpacing)
				return static_cast<uint32_t>(m_rxSpacing - d);

			if (m_hcr & HCR_HRIE)
				m_link.injectInterrupt(VectorReceiveDataFull);
			m_lastRxInterrupt = now;
			m_rxPending = true;
			if (m_dma)
				m_dma->trigger(m_dmaSourceRx);
			return 0;
		}

		const bool htie = m_hcr & HCR_HTIE;

		if (m_transmitFifo)
		{
			if (m_transmitCredits.load() == 0)
				return NoWait;
			const bool taken = m_dma && m_dma->trigger(m_dmaSourceTx);
			// Nobody took the event, so the credit is kept for a later call.
			if (!htie && !taken)
				return NoWait;
			m_transmitCredits.fetch_sub(1);
			setHsr(HSR_HTDE);
			if (htie)
				m_link.injectInterrupt(VectorTransmitDataEmpty);
			return NoWait;
		}

		if (!m_txData.empty())
			return NoWait;

		// The event belongs to the change from full to empty, so an HTDE that was already set
		// raises nothing again.
		const bool wasEmpty = hsr(HSR_HTDE);
		setHsr(HSR_HTDE);
		if (htie && !wasEmpty)
		{
			m_link.injectInterrupt(VectorTransmitDataEmpty);
			if (m_dma)
				m_dma->trigger(m_dmaSourceTx);
		}
		else if (!wasEmpty && m_dma)
		{
			m_dma->trigger(m_dmaSourceTx);
		}
		return NoWait;
	}

	// Resets the registers only; words in the rings and transmit credits remain.
	void HDI08::reset()
	{
		m_hsr.store(HSR_HTDE);
		m_hcr = 0;
		m_hpcr = 0;
		m_hddr = 0;
	}

	void HDI08::hostWriteRx(const TWord _word)
	{
		{
			// terminate fills this ring too; the lock keeps it to one producer at a time
			std::lock_guard lock(m_hostRxMutex);
			// DSP words are 24 bits wide, so higher bits from the host are dropped.
			m_rxData.pushUnlessCancelled(_word & 0xffffff);
		}
		m_link.wakeUp();
	}

	TWord HDI08::hostReadTx()
	{
		if (!m_transmitFifo)
			m_link.wakeUp();
		TWord word = 0;
		// Can block the host thread until the firmware writes a word or terminate cancels the
		// wait.
		m_txData.popUnlessCancelled(word);
		return word;
	}

	bool HDI08::hostFlagsDiffer(const bool _hf0, const bool _hf1) const
	{
		return hsr(HSR_HF0) != _hf0 || hsr(HSR_HF1) != _hf1;
	}

	void HDI08::setHostFlags(const bool _hf0, const bool _hf1)
	{
		if (_hf0) setHsr(HSR_HF0); else clearHsr(HSR_HF0);
		if (_hf1) setHsr(HSR_HF1); else clearHsr(HSR_HF1);
	}

	// New flags have to wait while unread words remain, or the firmware would read those words
	// under flags meant for later ones. Flags that already match need no wait.
	bool HDI08::needsToWaitForHostFlags(const bool _hf0, const bool _hf1) const
	{
		return hostFlagsDiffer(_hf0, _hf1) && !m_rxData.empty();
	}

	void HDI08::waitForHostFlags(const bool _hf0, const bool _hf1)
	{
		// Blocks the caller and polls every 10 ms; terminate also ends the loop, and the flags are
		// then set regardless.
		while (needsToWaitForHostFlags(_hf0, _hf1) && !isTerminated())
			sleepMilliseconds(10);
		setHostFlags(_hf0, _hf1);
	}

	void HDI08::setReadRxCallback(const Callback& _callback)
	{
		m_readRxCallback = _callback ? _callback : Callback([] {});
	}

	// Drops the queued words without running the read callback.
	void HDI08::clearRX()
	{
		while (!m_rxData.empty())
			m_rxData.pop_front();
		m_link.wakeUp();
	}

	void HDI08::terminate()
	{
		// Set before the waits are cancelled, so a released thread that checks isTerminated
		// already sees it.
		m_terminated.store(true, std::memory_order_release);

		// Every side waiting on a ring is released: a host read gets nothing, a push into a full
		// ring drops its word, now and later
		m_rxData.cancelWaits();
		m_txData.cancelWaits();

		// The firmware reads zero words from now on
		std::lock_guard lock(m_hostRxMutex);
		// The size test comes first so that the loop ends once the ring is full.
		while (m_rxData.size() < RingSize && m_rxData.pushUnlessCancelled(0))
		{
		}
	}

	void HDI08::setSymbols(ISymbolSink& _sink) const
	{
		constexpr int X = ISymbolSink::TableX;
		static constexpr SymbolName registers[] = {
			{0xffffc2, "M_HCR"}, {0xffffc3, "M_HSR"}, {0xffffc4, "M_HPCR"}, {0xffffc5, "M_HBAR"},
			{0xffffc6, "M_HORX"}, {0xffffc7, "M_HOTX"}, {0xffffc8, "M_HDDR"}, {0xffffc9, "M_HDR"},
		};
		addSymbols(_sink, X, registers);

		static constexpr struct { TWord address; TWord mask; const char* name; } bits[] = {
			{0xffffc3, HSR_HRDF, "HSR_HRDF"}, {0xffffc3, HSR_HTDE, "HSR_HTDE"}, {0xffffc3, HSR_HCP, "HSR_HCP"},
			{0xffffc3, HSR_HF0, "HSR_HF0"}, {0xffffc3, HSR_HF1, "HSR_HF1"}, {0xffffc3, HSR_DMA, "HSR_DMA"},
			{0xffffc4, HPCR_HEN, "HPCR_HEN"},
			{0xffffc2, HCR_HRIE, "HCR_HRIE"}, {0xffffc2, HCR_HTIE, "HCR_HTIE"}, {0xffffc2, HCR_HCIE, "HCR_HCIE"},
			{0xffffc2, HCR_HF2, "HCR_HF2"}, {0xffffc2, HCR_HF3, "HCR_HF3"}, {0xffffc2, HCR_HDM0, "HCR_HDM0"},
			{0xffffc2, HCR_HDM1, "HCR_HDM1"}, {0xffffc2, HCR_HDM2, "HCR_HDM2"},
		};
		// The bits come from the same constants that the code above tests, so names and behaviour
		// stay in step.
		for (const auto& b : bits)
			_sink.addBitSymbol(X, b.address, b.mask, b.name);

		_sink.addSymbol(ISymbolSink::TableP, VectorReceiveDataFull, "int_hdi08_receiveDataFull");
		_sink.addSymbol(ISymbolSink::TableP, VectorTransmitDataEmpty, "int_hdi08_transmitDataEmpty");
		_sink.addSymbol(ISymbolSink::TableP, VectorHostCommand, "int_hdi08_hostCommand");
	}
}
