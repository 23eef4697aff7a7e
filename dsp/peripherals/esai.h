/*
 * Holds the register set and slot state of one serial interface, with the data register access
 * that compiled code calls kept inline. Two masks tie that access to the slot calls: writeTX fills
 * m_writtenMask and execTX empties it, while execRX fills m_unreadMask and readRX empties it. The
 * flags in m_sr follow these masks, so a change to either side has to keep both in step.
 */
#pragma once

#include "dsp/core/executionEngine.h"
#include "dsp/peripherals/esxi.h"
#include "dsp/peripherals/frameLength.h"

#include "base/logging.h"

#include <array>
#include <cstdint>
#include <string>

namespace dsp56k
{
	class Dma;
	class IPeripheralLink;
	class ISymbolSink;

	// The Enhanced Serial Audio Interface of the DSP56362 (index 1, X space) and of the DSP56367
	// (ESAI_1, index 2, Y space): six transmitters and four receivers, one slot per clock call.
	class Esai final : public Esxi
	{
	public:
		// Bit positions, as sr and setSr expect them, not masks.
		enum SaisrBits : uint32_t
		{
			M_RFS = 6,
			M_ROE = 7,
			M_RDF = 8,
			M_TFS = 13,
			M_TUE = 14,
			M_TDE = 15
		};

		// TCR and RCR share positions, so a value has a meaning just together with its register:
		// M_TEIE and M_REIE are both 20.
		enum CrBits : uint32_t
		{
			M_TEIE = 20,	// TCR
			M_TIE = 22,
			M_TLIE = 23,
			M_REIE = 20,	// RCR
			M_RIE = 22
		};

		enum Vector : TWord
		{
			ReceiveData = 0x30,
			ReceiveEvenData = 0x32,
			ReceiveDataException = 0x34,
			ReceiveLastSlot = 0x36,
			TransmitData = 0x38,
			TransmitEvenData = 0x3a,
			TransmitDataException = 0x3c,
			TransmitLastSlot = 0x3e
		};

		// Matched against the DRS field of a DMA channel. Both must stay below
		// Dma::RequestSourceCount, or trigger finds no channel.
		static constexpr uint32_t DmaSourceRx = 11;
		static constexpr uint32_t DmaSourceTx = 12;

		Esai(IPeripheralLink& _link, int _index, Dma* _dma);

		void execTX() override;
		void execRX() override;

		void writeTransmitControlRegister(uint32_t _value);
		void writeReceiveControlRegister(uint32_t _value);
		void writeTransmitClockControlRegister(uint32_t _value);
		void writeReceiveClockControlRegister(uint32_t _value);
		void writeControlRegister(uint32_t _value);

		void writeTX(uint32_t _index, uint32_t _value);
		uint32_t readRX(uint32_t _index);

		uint32_t readStatusRegister() const { return m_sr; }

		// The bound forms of compiled code (PeriphReadBinding, PeriphWriteBinding): the object is
		// the Esai, the index the receive or transmit register
		static TWord DSP56K_JIT_CALL boundReadRX(void* _esai, TWord _index) noexcept;
		static TWord DSP56K_JIT_CALL boundReadStatus(void* _esai, TWord _index) noexcept;
		static void DSP56K_JIT_CALL boundWriteTX(void* _esai, TWord _index, TWord _value) noexcept;
		void writeStatusRegister(uint32_t _value) { m_sr = _value; }
		uint32_t readTCR() const { return m_tcr; }
		uint32_t readRCR() const { return m_rcr; }
		uint32_t readTCCR() const { return m_tccr; }
		uint32_t readRCCR() const { return m_rccr; }
		uint32_t readSAICR() const { return m_saicr; }
		uint32_t readTSMA() const { return m_tsma; }
		uint32_t readTSMB() const { return m_tsmb; }
		void writeTSMA(uint32_t _value) { m_tsma = _value; }
		void writeTSMB(uint32_t _value) { m_tsmb = _value; }

		uint32_t getTDC() const { return (m_tccr >> 9) & 0x1f; }
		uint32_t getRDC() const { return (m_rccr >> 9) & 0x1f; }
		uint32_t getTxSlot() const { return m_txSlot; }
		uint32_t getRxSlot() const { return m_rxSlot; }
		uint32_t getTransmittedFrames() const { return m_txFrames; }
		uint32_t getReceivedFrames() const { return m_rxFrames; }
		int getIndex() const { return m_index; }
		TWord getVectorOffset() const { return m_vectorOffset; }

		uint32_t* getSAISRPtr() { return &m_sr; }

		void setSymbols(ISymbolSink& _sink) const;

		// Diagnostics: every field of the register, highest first, as "M_NAME=value ".
		std::string tccrToString() const;
		std::string rccrToString() const;
		std::string tcrToString() const;
		std::string rcrToString() const;

	private:
		void writeSlotToFrame();
		void raise(TWord _vector);
		bool sr(uint32_t _bit) const { return (m_sr >> _bit) & 1; }
		void setSr(uint32_t _bit, bool _set) { m_sr = _set ? (m_sr | (1u << _bit)) : (m_sr & ~(1u << _bit)); }

		IPeripheralLink& m_link;
		int m_index;
		TWord m_vectorOffset;
		// May be null, in which case slots pass without a DMA trigger.
		Dma* m_dma;
		// Starts with M_TDE and M_TFS set: 0x8000 + 0x2000.
		uint32_t m_sr = 0xa000;
		uint32_t m_saicr = 0;
		uint32_t m_tcr = 0;
		uint32_t m_rcr = 0;
		uint32_t m_rccr = 0;
		uint32_t m_tccr = 0;
		std::array<uint32_t, 6> m_tx{};
		std::array<uint32_t, 4> m_rx{};
		TxFrame m_txFrame;
		RxFrame m_rxFrame;
		uint32_t m_writtenMask = 0;
		baseLib::LogRateLimiter m_logUnderrun;	// an underrun repeats every frame
		uint32_t m_unreadMask = 0;
		// The slot that the next execTX call sends; back to 0 after the frame's last one.
		uint32_t m_txSlot = 0;
		uint32_t m_txFrames = 0;
		uint32_t m_rxSlot = 0;
		uint32_t m_rxFrames = 0;
		uint32_t m_tsma = 0xffff;
		uint32_t m_tsmb = 0xffff;
		FrameLength m_txLength{"ESAI TDC"};
		FrameLength m_rxLength{"ESAI RDC"};
	};

	// inline: the bound calls of compiled code take them in
	inline void Esai::writeTX(const uint32_t _index, const uint32_t _value)
	{
		// _index isn't checked here and must be below 6.
		m_tx[_index] = _value;
		m_writtenMask |= 1u << _index;
		// The flags fall once the enabled registers have been written: with 0x3 enabled, TX0 gives
		// 0x1 and changes nothing, TX1 gives 0x3 and clears both.
		if (m_writtenMask == getTxEnabledMask())
		{
			setSr(M_TDE, false);
			setSr(M_TUE, false);
		}
	}

	inline uint32_t Esai::readRX(const uint32_t _index)
	{
		// A disabled receiver reads as 0 and leaves mask and flags alone.
		if (!((getRxEnabledMask() >> _index) & 1))
			return 0;
		m_unreadMask &= ~(1u << _index);
		// RDF stays set until the last enabled receiver has been read. The word itself remains in
		// m_rx, so a second read in the same slot returns it again.
		if (!m_unreadMask)
		{
			setSr(M_RDF, false);
			setSr(M_ROE, false);
		}
		return m_rx[_index];
	}
}
