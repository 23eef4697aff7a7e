/*
 * Serves a serial interface one slot per clock call, in two separate halves. On transmit, register
 * writes fill m_tx, execTX samples it into the frame being built and hands the frame on after its
 * last slot. On receive, execRX fetches a frame at slot 0 and exposes one slot per call to readRX.
 * Both halves report through the status word before they raise an interrupt, so a handler sees
 * flags that match its event. CRB holds the enable bits that switch the halves on and off.
 */
#include "dsp/peripherals/essi.h"

#include "dsp/peripherals/dma.h"
#include "dsp/peripherals/peripheralLink.h"
#include "dsp/peripherals/symbolSink.h"

#include "base/logging.h"

#include <sstream>
#include <string>

// Every logged access names its interface first, e.g. "ESSI0 Read CRB, returning 000000"
#define LOG_ESSI(text) LOG("ESSI" << m_index << " " << text)

namespace dsp56k
{
	// The base class gets the addresses of m_ssisr and m_crb before these members are initialised;
	// it only stores the pointers and reads through them later.
	Essi::Essi(IPeripheralLink& _link, Dma* _dma, const uint32_t _index)
		: Esxi(&m_ssisr, &m_crb, TxEnableMask, &m_crb, RxEnableMask)
		, m_link(_link)
		, m_dma(_dma)
		, m_index(_index)
	{
	}

	void Essi::raise(const TWord _vector)
	{
		// The vectors of the two interfaces lie 0x10 apart: TransmitData is 0x36 for index 0 and
		// 0x46 for index 1.
		m_link.injectInterrupt(_vector + 0x10 * m_index);
	}

	// Closes the current transmit slot. The data registers keep their values afterwards, so a slot
	// without new writes repeats the previous words.
	void Essi::writeSlotToFrame()
	{
		for (uint32_t i = 0; i < 6; ++i)
			m_txFrame.slots[m_txSlot][i] = m_tx[i];

		const uint32_t enabled = getTxEnabledMask();
		// An underrun means that an enabled transmitter got no write since the last slot. With TE0
		// and TE1 enabled (0x18000) and only TX0 written (0x10000), TUE is set.
		if ((m_txWritten & enabled) != enabled)
		{
			LOG_ESSI("Transmit underrun, written is " << HexWord(m_txWritten) << ", enabled is " << HexWord(enabled));
			setSr(SSISR_TUE, true);
		}

		setSr(SSISR_TDE, true);
		// Cleared before the DMA trigger, so that register writes made during the trigger count
		// for the next slot.
		m_txWritten = 0;
		if (m_dma)
			m_dma->trigger(getDmaSourceTx());
	}

	void Essi::execTX()
	{
		if (!getTxEnabledMask())
			return;

		writeSlotToFrame();
		setSr(SSISR_TFS, m_txSlot == 0);

		// DC is read again in every slot, and the test below is greater-than, so a frame shortened
		// while it runs still ends. DC = 1 gives last = 1: slots 0 and 1 go out with a count of 2.
		const uint32_t last = m_txLength.lastSlot(getDC());
		if (++m_txSlot > last)
		{
			m_txFrame.count = last + 1;
			writeTXFrame(m_txFrame);
			m_txFrame.count = 0;
			m_txSlot = 0;
			if (crb(CRB_TLIE))
				raise(TransmitLastSlot);
		}

		// An underrun replaces the normal data interrupt of this slot and is cleared once
		// reported. With TEIE off, TUE stays set for the firmware to poll.
		if (sr(SSISR_TUE) && crb(CRB_TEIE))
		{
			raise(TransmitDataException);
			setSr(SSISR_TUE, false);
		}
		else if (crb(CRB_TIE))
		{
			raise(TransmitData);
		}
	}

	void Essi::execRX()
	{
		if (!getRxEnabledMask())
			return;

		// The previous slot was not read in time: flag the overrun before its data can be
		// replaced.
		if (m_rxPending)
			setSr(SSISR_ROE, true);

		if (m_rxSlot == 0)
			readRXFrame(m_rxFrame);

		// A frame with fewer slots than DC asks for leaves the receive registers at their last
		// values, yet the slot is still reported as received.
		if (m_rxSlot < m_rxFrame.count)
		{
			for (uint32_t i = 0; i < 4; ++i)
				m_rx[i] = m_rxFrame.slots[m_rxSlot][i];
		}

		// Set before the DMA trigger, because a readRX made during the trigger clears both the
		// flag and the pending mark again.
		setSr(SSISR_RDF, true);
		m_rxPending = 1;
		if (m_dma)
			m_dma->trigger(getDmaSourceRx());

		setSr(SSISR_RFS, m_rxSlot == 0);

		if (sr(SSISR_ROE) && crb(CRB_REIE))
		{
			raise(ReceiveDataException);
			setSr(SSISR_ROE, false);
		}
		else if (crb(CRB_RIE))
		{
			raise(ReceiveData);
		}

		// Advanced last, since the frame fetch, the copy and RFS above all refer to the slot being
		// delivered.
		if (++m_rxSlot > m_rxLength.lastSlot(getDC()))
			m_rxSlot = 0;
	}

	uint32_t Essi::readTX(const uint32_t _index) const
	{
		const uint32_t v = m_tx[_index];
		LOG_ESSI("Read TX, returning " << HexWord(v));
		return v;
	}

	// Index 0 to 2 maps to bits 16 to 14, the places of TE0 to TE2 in CRB, so m_txWritten can be
	// compared with the enable bits directly.
	void Essi::writeTX(const uint32_t _index, const uint32_t _value)
	{
		m_tx[_index] = _value;
		m_txWritten |= 1u << (16 - _index);
		// With TE0 and TE1 on, writing TX0 leaves TDE set; the TX1 write that follows completes
		// the set and clears TDE and any earlier underrun.
		if (m_txWritten == (m_crb & TxEnableMask))
		{
			setSr(SSISR_TDE, false);
			setSr(SSISR_TUE, false);
		}
	}

	// Reading acknowledges the word: without it the next execRX reports an overrun. With the
	// receiver off it returns 0 and leaves the flags alone.
	uint32_t Essi::readRX()
	{
		if (!getRxEnabledMask())
			return 0;
		m_rxPending = 0;
		setSr(SSISR_RDF, false);
		setSr(SSISR_ROE, false);
		return m_rx[0];
	}

	void Essi::writeRX(const uint32_t _value)
	{
		LOG_ESSI("Write RX " << "= " << HexWord(_value));
		m_rx[0] = _value;
	}

	uint32_t Essi::readTSR() const { LOG_ESSI("Read TSR, returning " << HexWord(m_tsr)); return m_tsr; }
	uint32_t Essi::readCRA() const { LOG_ESSI("Read CRA, returning " << HexWord(m_cra)); return m_cra; }
	uint32_t Essi::readCRB() const { LOG_ESSI("Read CRB, returning " << HexWord(m_crb)); return m_crb; }
	uint32_t Essi::readTSMA() const { LOG_ESSI("Read TSMA, returning " << HexWord(m_tsma)); return m_tsma; }
	uint32_t Essi::readTSMB() const { LOG_ESSI("Read TSMB, returning " << HexWord(m_tsmb)); return m_tsmb; }
	uint32_t Essi::readRSMA() const { LOG_ESSI("Read RSMA, returning " << HexWord(m_rsma)); return m_rsma; }
	uint32_t Essi::readRSMB() const { LOG_ESSI("Read RSMB, returning " << HexWord(m_rsmb)); return m_rsmb; }

	void Essi::writeTSR(const uint32_t _value) { LOG_ESSI("Write TSR " << "= " << HexWord(_value)); m_tsr = _value; }
	// Replaces the whole status word, including the flags that execTX and execRX maintain.
	void Essi::writeSR(const uint32_t _value) { LOG_ESSI("Write SR " << "= " << HexWord(_value)); m_ssisr = _value; }
	void Essi::writeCRA(const uint32_t _value) { LOG_ESSI("Write CRA " << "= " << HexWord(_value)); m_cra = _value; }
	void Essi::writeTSMA(const uint32_t _value) { LOG_ESSI("Write TSMA " << "= " << HexWord(_value)); m_tsma = _value; }
	void Essi::writeTSMB(const uint32_t _value) { LOG_ESSI("Write TSMB " << "= " << HexWord(_value)); m_tsmb = _value; }
	void Essi::writeRSMA(const uint32_t _value) { LOG_ESSI("Write RSMA " << "= " << HexWord(_value)); m_rsma = _value; }
	void Essi::writeRSMB(const uint32_t _value) { LOG_ESSI("Write RSMB " << "= " << HexWord(_value)); m_rsmb = _value; }

	void Essi::writeCRB(const uint32_t _value)
	{
		LOG_ESSI("Write CRB " << "= " << HexWord(_value));
		const uint32_t old = m_crb;
		// Stored before the calls below, because the enable masks are read from m_crb and execTX
		// must see the new bits.
		m_crb = _value;

		// Only bits that differ remain, so writing the same enables again neither restarts the
		// clock nor sends a slot.
		const uint32_t changed = old ^ _value;
		if (changed & (TxEnableMask | RxEnableMask))
			m_link.restartClock();
		// Serves one slot at once instead of waiting for the clock. If the last transmitter was
		// just switched off, execTX returns without effect.
		if (changed & TxEnableMask)
			execTX();
	}

	std::string Essi::craToString() const
	{
		std::stringstream ss;
		ss << "CRA_SSC1=" << ((m_cra >> 22) & 1) << ' '
		   << "CRA_WL=" << ((m_cra >> 19) & 7) << ' '
		   << "CRA_ALC=" << ((m_cra >> 18) & 1) << ' '
		   << "CRA_DC=" << getDC() << ' '
		   << "CRA_PM=" << (m_cra & 0xff) << ' ';
		return ss.str();
	}

	std::string Essi::crbToString() const
	{
		// CRB_TE prints the three enables as one number with TE0 on top: CRB = 0x10000 gives 4.
		const struct { const char* label; uint32_t shift; uint32_t mask; } fields[] = {
			{"CRB_REIE=", 23, 1}, {"CRB_TEIE=", 22, 1}, {"CRB_RLIE=", 21, 1}, {"CRB_TLIE=", 20, 1},
			{"CRB_RIE=", 19, 1}, {"CRB_RE=", 17, 1}, {"CRB_TE=", 14, 7}, {"CRB_MOD=", 13, 1},
			{"CRB_SYN=", 12, 1}, {"CRB_CKP=", 11, 1}, {"CRB_FSP=", 10, 1}, {"CRB_FSR=", 9, 1},
			{"CRB_FSL=", 7, 3}, {"CRB_SHFD=", 6, 1}, {"CRB_SCKD=", 5, 1}, {"CRB_SCD=", 2, 7}, {"CRB_OF=", 0, 3},
		};
		std::stringstream ss;
		for (const auto& f : fields)
			ss << f.label << ((m_crb >> f.shift) & f.mask) << ' ';
		return ss.str();
	}

	void Essi::setSymbols(ISymbolSink& _sink) const
	{
		constexpr int X = ISymbolSink::TableX;
		const TWord base = m_index == 0 ? 0xffffb0 : 0xffffa0;
		const std::string n = std::to_string(m_index);

		struct Reg { TWord offset; std::string name; };
		const Reg regs[] = {
			{0xc, "M_TX" + n + "0"}, {0xb, "M_TX" + n + "1"}, {0xa, "M_TX" + n + "2"}, {0x9, "M_TSR" + n},
			{0x8, "M_RX" + n}, {0x7, "M_SSISR" + n}, {0x6, "M_CRB" + n}, {0x5, "M_CRA" + n},
			{0x4, "M_TSMA" + n}, {0x3, "M_TSMB" + n}, {0x2, "M_RSMA" + n}, {0x1, "M_RSMB" + n},
		};
		for (const auto& r : regs)
			_sink.addSymbol(X, base + r.offset, r.name);

		const char port = m_index == 0 ? 'C' : 'D';
		_sink.addSymbol(X, base + 0xd, std::string("M_PDR") + port);
		_sink.addSymbol(X, base + 0xe, std::string("M_PRR") + port);
		_sink.addSymbol(X, base + 0xf, std::string("M_PCR") + port);

		struct Bit { TWord mask; std::string name; };
		// These offsets must match the M_CRA, M_CRB and M_SSISR entries in the table above.
		const TWord cra = base + 5, crb = base + 6, ssisr = base + 7;

		std::vector<Bit> craBits;
		for (uint32_t i = 0; i < 8; ++i)
			craBits.push_back({1u << i, "M_PM" + std::to_string(i)});
		// Multi-bit fields get a symbol for the whole mask besides those for their single bits.
		craBits.push_back({0xff, "M_PM"});
		craBits.push_back({1u << 11, "M_PSR"});
		for (uint32_t i = 0; i < 5; ++i)
			craBits.push_back({1u << (12 + i), "M_DC" + std::to_string(i)});
		craBits.push_back({0x1f000, "M_DC"});
		craBits.push_back({1u << 18, "M_ALC"});
		for (uint32_t i = 0; i < 3; ++i)
			craBits.push_back({1u << (19 + i), "M_WL" + std::to_string(i)});
		craBits.push_back({0x380000, "M_WL"});
		craBits.push_back({1u << 22, "M_SCC1"});
		for (const auto& b : craBits)
			_sink.addBitSymbol(X, cra, b.mask, b.name);

		const Bit crbBits[] = {
			{1, "M_OF0"}, {2, "M_OF1"}, {3, "M_OF"}, {1u << 2, "M_SCD0"}, {1u << 3, "M_SCD1"}, {1u << 4, "M_SCD2"},
			{0x1c, "M_SCD"}, {1u << 5, "M_SCKD"}, {1u << 6, "M_SHFD"}, {1u << 7, "M_FSL0"}, {1u << 8, "M_FSL1"},
			{0x180, "M_FSL"}, {1u << 9, "M_FSR"}, {1u << 10, "M_FSP"}, {1u << 11, "M_CKP"}, {1u << 12, "M_SYN"},
			{1u << 13, "M_MOD"}, {0x10000, "M_SSTE0"}, {0x8000, "M_SSTE1"}, {0x4000, "M_SSTE2"}, {0x1c000, "M_SSTE"},
			{0x20000, "M_SSRE"}, {0x40000, "M_SSTIE"}, {0x80000, "M_SSRIE"}, {0x100000, "M_STLIE"},
			{0x200000, "M_SRLIE"}, {0x400000, "M_STEIE"}, {0x800000, "M_SREIE"},
		};
		for (const auto& b : crbBits)
			_sink.addBitSymbol(X, crb, b.mask, b.name);

		const Bit srBits[] = {
			{1, "M_IF0"}, {2, "M_IF1"}, {3, "M_IF"}, {4, "M_TFS"}, {8, "M_RFS"}, {0x10, "M_TUE"}, {0x20, "M_ROE"},
			{0x40, "M_TDE"}, {0x80, "M_RDF"},
		};
		for (const auto& b : srBits)
			_sink.addBitSymbol(X, ssisr, b.mask, b.name);

		_sink.addBitSymbol(X, base + 4, 0xffff, "M_SSTSA");
		_sink.addBitSymbol(X, base + 3, 0xffff, "M_SSTSB");
		_sink.addBitSymbol(X, base + 2, 0xffff, "M_SSRSA");
		_sink.addBitSymbol(X, base + 1, 0xffff, "M_SSRSB");

		const std::string prefix = "int_ESSI" + n + "_";
		const struct { Vector vector; const char* name; } vectors[] = {
			{ReceiveData, "ReceiveData"}, {ReceiveDataException, "ReceiveDataException"}, {ReceiveLastSlot, "ReceiveLastSlot"},
			{TransmitData, "TransmitData"}, {TransmitDataException, "TransmitDataException"}, {TransmitLastSlot, "TransmitLastSlot"},
		};
		// Uses the same 0x10 step as raise, so the names land on the vectors that are really
		// injected.
		for (const auto& v : vectors)
			_sink.addSymbol(ISymbolSink::TableP, v.vector + 0x10 * m_index, prefix + v.name);
	}
}
