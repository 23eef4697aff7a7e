/*
 * Declares the register file, slot counters and frame buffers of one serial interface. The clock
 * drives it through execTX and execRX, while register accesses arrive through the read and write
 * methods; both sides meet in m_ssisr, m_crb and the pending marks. The base class holds pointers
 * to m_ssisr and m_crb inside this object, so an instance must stay at its address while in use.
 */
#pragma once

#include "dsp/peripherals/esxi.h"
#include "dsp/peripherals/frameLength.h"

#include <array>
#include <cstdint>

namespace dsp56k
{
	class Dma;
	class IPeripheralLink;
	class ISymbolSink;

	// One enhanced synchronous serial interface of the DSP56303 (ESSI0 or ESSI1): three
	// transmitters and one receiver, one slot per clock call.
	class Essi : public Esxi
	{
	public:
		// Bit positions, not masks: sr and setSr do the shifting.
		enum SsisrBits : uint32_t
		{
			SSISR_IF0 = 0,
			SSISR_IF1 = 1,
			SSISR_TFS = 2,
			SSISR_RFS = 3,
			SSISR_TUE = 4,
			SSISR_ROE = 5,
			SSISR_TDE = 6,
			SSISR_RDF = 7
		};

		// Bit positions as well. The transmit enables run downwards, from TE0 at bit 16 to TE2 at
		// bit 14.
		enum CrbBits : uint32_t
		{
			CRB_TE2 = 14,
			CRB_TE1 = 15,
			CRB_TE0 = 16,
			CRB_RE = 17,
			CRB_TIE = 18,
			CRB_RIE = 19,
			CRB_TLIE = 20,
			CRB_RLIE = 21,
			CRB_TEIE = 22,
			CRB_REIE = 23
		};

		// Values for index 0; raise and setSymbols add the offset of the other interface.
		enum Vector : TWord
		{
			ReceiveData = 0x30,
			ReceiveDataException = 0x32,
			ReceiveLastSlot = 0x34,
			TransmitData = 0x36,
			TransmitDataException = 0x38,
			TransmitLastSlot = 0x3a
		};

		// Covers bits 14 to 16, the three transmit enables.
		static constexpr uint32_t TxEnableMask = 0x1c000;
		static constexpr uint32_t RxEnableMask = 0x20000;

		Essi(IPeripheralLink& _link, Dma* _dma, uint32_t _index);

		void execTX() override;
		void execRX() override;

		uint32_t readTX(uint32_t _index) const;
		void writeTX(uint32_t _index, uint32_t _value);
		uint32_t readRX();
		void writeRX(uint32_t _value);
		uint32_t readTSR() const;
		void writeTSR(uint32_t _value);
		uint32_t readCRA() const;
		void writeCRA(uint32_t _value);
		uint32_t readCRB() const;
		void writeCRB(uint32_t _value);
		uint32_t readSR() const { return m_ssisr; }
		void writeSR(uint32_t _value);
		uint32_t readTSMA() const;
		uint32_t readTSMB() const;
		uint32_t readRSMA() const;
		uint32_t readRSMB() const;
		void writeTSMA(uint32_t _value);
		void writeTSMB(uint32_t _value);
		void writeRSMA(uint32_t _value);
		void writeRSMB(uint32_t _value);

		// The field holds the number of slots minus one, 0 to 31; FrameLength limits it before
		// use.
		uint32_t getDC() const { return (m_cra >> 12) & 0x1f; }
		uint32_t getIndex() const { return m_index; }
		uint32_t getTxSlot() const { return m_txSlot; }
		uint32_t getRxSlot() const { return m_rxSlot; }
		uint32_t* getSSISRPtr() { return &m_ssisr; }
		// Gives 10 and 12 for receive, 11 and 13 for transmit.
		uint32_t getDmaSourceRx() const { return 10 + 2 * m_index; }
		uint32_t getDmaSourceTx() const { return 11 + 2 * m_index; }

		std::string craToString() const;
		std::string crbToString() const;

		void setSymbols(ISymbolSink& _sink) const;

	private:
		void writeSlotToFrame();
		void raise(TWord _vector);
		bool sr(uint32_t _bit) const { return (m_ssisr >> _bit) & 1; }
		void setSr(uint32_t _bit, bool _set) { m_ssisr = _set ? (m_ssisr | (1u << _bit)) : (m_ssisr & ~(1u << _bit)); }
		bool crb(uint32_t _bit) const { return (m_crb >> _bit) & 1; }

		IPeripheralLink& m_link;
		Dma* m_dma;
		uint32_t m_index;
		std::array<uint32_t, 6> m_tx{};
		uint32_t m_tsr = 0;
		std::array<uint32_t, 4> m_rx{};
		// Starts with TDE (0x40) and TFS (0x04) set: the transmit registers are free for writing.
		uint32_t m_ssisr = 0x44;
		uint32_t m_cra = 0;
		uint32_t m_crb = 0;
		uint32_t m_tsma = 0, m_tsmb = 0, m_rsma = 0, m_rsmb = 0;
		uint32_t m_rxSlot = 0;
		uint32_t m_txSlot = 0;
		// Set by execRX, cleared by readRX; still set at the next slot means an overrun.
		uint32_t m_rxPending = 0;
		// Transmitters written since the last slot, at the bit positions of their CRB enables.
		uint32_t m_txWritten = 0;
		TxFrame m_txFrame;
		RxFrame m_rxFrame;
		// One object per direction, because each logs an oversized frame only once.
		FrameLength m_txLength{"ESSI DC (transmit)"};
		FrameLength m_rxLength{"ESSI DC (receive)"};
	};
}
