/*
 * Passes one slot per execTX or execRX call between the data registers and whole frames, and
 * reports progress through m_sr, DMA triggers and interrupts. On the way out, writeSlotToFrame
 * gathers the registers and execTX hands the frame on after its last slot. On the way in, execRX
 * fetches a frame at slot 0 and deals it out over the slots that follow. Control register writes
 * can restart the clock or the slot count. The rest names registers, bits and vectors for a symbol
 * sink and prints register fields as text.
 */
#include "dsp/peripherals/esai.h"

#include "dsp/peripherals/dma.h"
#include "dsp/peripherals/peripheralLink.h"
#include "dsp/peripherals/symbolSink.h"

#include "base/logging.h"

#include <string>

namespace dsp56k
{
	// The base is constructed before m_sr, m_tcr and m_rcr, so its constructor may keep these
	// addresses but must not read through them. Index 2 shifts the interrupt vectors by 0x40,
	// which makes TransmitData 0x78 instead of 0x38.
	Esai::Esai(IPeripheralLink& _link, const int _index, Dma* _dma)
		: Esxi(&m_sr, &m_tcr, 0x3f, &m_rcr, 0xf)
		, m_link(_link)
		, m_index(_index)
		, m_vectorOffset(_index == 2 ? 0x40 : 0)
		, m_dma(_dma)
	{
	}

	void Esai::raise(const TWord _vector)
	{
		m_link.injectInterrupt(_vector + m_vectorOffset);
	}

	void Esai::writeSlotToFrame()
	{
		const uint32_t s = m_txSlot;
		for (uint32_t i = 0; i < 6; ++i)
			m_txFrame.slots[s][i] = m_tx[i];

		const uint32_t enabled = getTxEnabledMask();
		// Written registers that aren't enabled are ignored; what counts is that no enabled one
		// was left out. With 0x3 enabled, a written mask of 0x1 is an underrun and 0x7 is not.
		if ((m_writtenMask & enabled) != enabled)
		{
			LOG_LIMITED(m_logUnderrun, "ESAI transmit underrun, written is " << HexWord(m_writtenMask) << ", enabled is " << HexWord(enabled));
			setSr(M_TUE, true);
		}

		// Flag and mask are reset before the trigger, because a DMA transfer may refill the
		// registers during that call. Resetting afterwards would wipe out the marks writeTX has
		// just made.
		setSr(M_TDE, true);
		m_writtenMask = 0;
		if (m_dma)
			m_dma->trigger(DmaSourceTx);
	}

	void Esai::execTX()
	{
		if (!getTxEnabledMask())
			return;

		writeSlotToFrame();
		setSr(M_TFS, m_txSlot == 0);

		const uint32_t last = m_txLength.lastSlot(getTDC());
		// m_txSlot counts from 0, so a last slot of 7 hands on a frame of 8 slots. The last-slot
		// interrupt is raised ahead of the data interrupt of the same call.
		if (++m_txSlot > last)
		{
			m_txFrame.count = last + 1;
			writeTXFrame(m_txFrame);
			++m_txFrames;
			m_txFrame.count = 0;
			m_txSlot = 0;
			if ((m_tcr >> M_TLIE) & 1)
				raise(TransmitLastSlot);
		}

		// One interrupt or the other per slot. Raising the exception clears TUE; with TEIE off the
		// flag stays, and the ordinary data interrupt is still raised if TIE is set.
		if (sr(M_TUE) && ((m_tcr >> M_TEIE) & 1))
		{
			raise(TransmitDataException);
			setSr(M_TUE, false);
		}
		else if ((m_tcr >> M_TIE) & 1)
		{
			raise(TransmitData);
		}
	}

	void Esai::execRX()
	{
		if (!getRxEnabledMask())
			return;

		// Bits left over from the previous slot mean that an enabled receiver wasn't read before
		// this one arrived.
		if (m_unreadMask)
			setSr(M_ROE, true);

		if (m_rxSlot == 0)
			readRXFrame(m_rxFrame);

		// A frame shorter than the slot count leaves m_rx as it was: after a frame of 2 slots,
		// slot 2 and later deliver slot 1's words again.
		if (m_rxSlot < m_rxFrame.count)
		{
			for (uint32_t i = 0; i < 4; ++i)
				m_rx[i] = m_rxFrame.slots[m_rxSlot][i];
		}

		// Set before the trigger, so that reads made by a DMA transfer can clear the bits through
		// readRX. In the other order the words would be marked unread again and the next slot
		// would set ROE.
		setSr(M_RDF, true);
		m_unreadMask = getRxEnabledMask();
		if (m_dma)
			m_dma->trigger(DmaSourceRx);

		setSr(M_RFS, m_rxSlot == 0);

		if (sr(M_ROE) && ((m_rcr >> M_REIE) & 1))
		{
			raise(ReceiveDataException);
			setSr(M_ROE, false);
		}
		else if ((m_rcr >> M_RIE) & 1)
		{
			raise(ReceiveData);
		}

		if (++m_rxSlot > m_rxLength.lastSlot(getRDC()))
		{
			++m_rxFrames;
			m_rxSlot = 0;
		}
	}

	// readRX and writeTX are inline: a bound call that reaches no other host function saves none
	// of the registers the compiled code's convention keeps
	TWord Esai::boundReadRX(void* _esai, const TWord _index) noexcept
	{
		return static_cast<Esai*>(_esai)->readRX(_index) & 0xffffff;
	}

	TWord Esai::boundReadStatus(void* _esai, TWord) noexcept
	{
		return static_cast<const Esai*>(_esai)->readStatusRegister() & 0xffffff;
	}

	void Esai::boundWriteTX(void* _esai, const TWord _index, const TWord _value) noexcept
	{
		static_cast<Esai*>(_esai)->writeTX(_index, _value);
	}


	void Esai::writeTransmitControlRegister(const uint32_t _value)
	{
		setSr(M_TUE, false);
		LOG("Write ESAI TCR " << HexWord(_value));
		const uint32_t old = m_tcr;
		m_tcr = _value;
		// Only a change of the six enable bits restarts the clock and sends a slot at once, using
		// the m_tcr just stored. Registers written beforehand are still marked in m_writtenMask,
		// so filling TX0 and TX1 and then enabling 0x3 gives no underrun.
		if ((old ^ _value) & 0x3f)
		{
			m_link.restartClock();
			execTX();
		}
	}

	void Esai::writeReceiveControlRegister(const uint32_t _value)
	{
		LOG("Write ESAI RCR " << HexWord(_value));
		const uint32_t old = m_rcr;
		m_rcr = _value;
		if ((old ^ _value) & 0xf)
			m_link.restartClock();
	}

	void Esai::writeTransmitClockControlRegister(const uint32_t _value)
	{
		LOG("Write ESAI TCCR " << HexWord(_value));
		const uint32_t oldTdc = getTDC();
		m_tccr = _value;
		// A new frame length starts again at slot 0, as the old position could lie past the new
		// end. The slots gathered so far are overwritten without being handed on. Other clock
		// fields leave the position alone.
		if (getTDC() != oldTdc)
			m_txSlot = 0;
	}

	void Esai::writeReceiveClockControlRegister(const uint32_t _value)
	{
		LOG("Write ESAI RCCR " << HexWord(_value));
		const uint32_t oldRdc = getRDC();
		m_rccr = _value;
		// Slot 0 makes the next received slot fetch a fresh frame, dropping the rest of the
		// current one.
		if (getRDC() != oldRdc)
			m_rxSlot = 0;
	}

	void Esai::writeControlRegister(const uint32_t _value)
	{
		LOG("Write ESAI CR " << HexWord(_value));
		m_saicr = _value;
	}

	namespace
	{
		// Names that run over a field's bits from the highest down, e.g. "M_TDC4".."M_TDC0".
		void addBitRange(ISymbolSink& _sink, const int _table, const TWord _address, const std::string& _base, const uint32_t _lowBit, const uint32_t _count)
		{
			// Runs down to 0 inclusive although the index is unsigned: base M_TFP, low bit 14 and
			// count 4 give M_TFP3 at 0x20000 down to M_TFP0 at 0x4000.
			for (uint32_t i = _count; i-- > 0;)
				_sink.addBitSymbol(_table, _address, 1u << (_lowBit + i), _base + std::to_string(i));
		}

		void addClockControlNames(ISymbolSink& _sink, const int _table, const TWord _address, const char _dir)
		{
			const std::string d(1, _dir);
			const BitSymbolName fields[] = {
				{0x800000, "HCKD"}, {0x400000, "FSD"}, {0x200000, "CKD"}, {0x100000, "HCKP"},
				{0x80000, "FSP"}, {0x40000, "CKP"},
			};
			for (const auto& f : fields)
				_sink.addBitSymbol(_table, _address, f.mask, "M_" + d + f.name);
			_sink.addBitSymbol(_table, _address, 0x3c000, "M_" + d + "FP");
			addBitRange(_sink, _table, _address, "M_" + d + "FP", 14, 4);
			_sink.addBitSymbol(_table, _address, 0x3e00, "M_" + d + "DC");
			addBitRange(_sink, _table, _address, "M_" + d + "DC", 9, 5);
			_sink.addBitSymbol(_table, _address, 0x100, "M_" + d + "PSR");
			_sink.addBitSymbol(_table, _address, 0xff, "M_" + d + "PM");
			addBitRange(_sink, _table, _address, "M_" + d + "PM", 0, 8);
		}

		void addRcrNames(ISymbolSink& _sink, const int _table, const TWord _address)
		{
			const BitSymbolName head[] = {
				{0x800000, "M_RLIE"}, {0x400000, "M_RIE"}, {0x200000, "M_REDIE"}, {0x100000, "M_REIE"},
				{0x80000, "M_RPR"}, {0x10000, "M_RFSR"}, {0x8000, "M_RFSL"}, {0x7c00, "M_RSWS"},
			};
			addBitSymbols(_sink, _table, _address, head);
			// The single bits of a field follow its whole mask, hence the split into head and tail
			// to keep the order descending.
			addBitRange(_sink, _table, _address, "M_RSWS", 10, 5);
			const BitSymbolName tail[] = {
				{0x300, "M_RMOD"}, {0x200, "M_RMOD1"}, {0x100, "M_RMOD0"}, {0x80, "M_RWA"}, {0x40, "M_RSHFD"}, {0xf, "M_REM"},
			};
			addBitSymbols(_sink, _table, _address, tail);
			addBitRange(_sink, _table, _address, "M_RE", 0, 4);
		}

		void addTcrNames(ISymbolSink& _sink, const int _table, const TWord _address)
		{
			const BitSymbolName head[] = {
				{0x800000, "M_TLIE"}, {0x400000, "M_TIE"}, {0x200000, "M_TEDIE"}, {0x100000, "M_TEIE"},
				{0x80000, "M_TPR"}, {0x20000, "M_PADC"}, {0x10000, "M_TFSR"}, {0x8000, "M_TFSL"}, {0x7c00, "M_TSWS"},
			};
			addBitSymbols(_sink, _table, _address, head);
			addBitRange(_sink, _table, _address, "M_TSWS", 10, 5);
			const BitSymbolName tail[] = {
				{0x300, "M_TMOD"}, {0x200, "M_TMOD1"}, {0x100, "M_TMOD0"}, {0x80, "M_TWA"}, {0x40, "M_TSHFD"}, {0x3f, "M_TEM"},
			};
			addBitSymbols(_sink, _table, _address, tail);
			addBitRange(_sink, _table, _address, "M_TE", 0, 6);
		}

		void addSaisrNames(ISymbolSink& _sink, const int _table, const TWord _address)
		{
			const BitSymbolName bits[] = {
				{0x20000, "M_TODE"}, {0x10000, "M_TEDE"}, {0x8000, "M_TDE"}, {0x4000, "M_TUE"}, {0x2000, "M_TFS"},
				{0x400, "M_RODF"}, {0x200, "M_REDF"}, {0x100, "M_RDF"}, {0x80, "M_ROE"}, {0x40, "M_RFS"},
				{0x4, "M_IF2"}, {0x2, "M_IF1"}, {0x1, "M_IF0"},
			};
			addBitSymbols(_sink, _table, _address, bits);
		}
	}

	namespace
	{
		struct Field { const char* name; uint32_t mask; };

		std::string fieldsToString(const uint32_t _value, std::initializer_list<Field> _fields)
		{
			std::string s;
			for (const auto& f : _fields)
			{
				// The shift is the mask's lowest set bit, so a mask must not be zero or the loop
				// finds no end. Mask 0x3e00 gives a shift of 9, and a register of 0x0e00 prints 7.
				uint32_t shift = 0;
				while (!((f.mask >> shift) & 1))
					++shift;
				s += std::string(f.name) + "=" + std::to_string((_value & f.mask) >> shift) + " ";
			}
			return s;
		}

		std::string clockControlToString(const uint32_t _value, const char _dir)
		{
			const std::string d(1, _dir);
			// Field keeps bare pointers, so the built names have to live in this array until
			// fieldsToString returns.
			const std::string n[] = {"M_" + d + "HCKD", "M_" + d + "FSD", "M_" + d + "CKD", "M_" + d + "HCKP", "M_" + d + "FSP",
				"M_" + d + "CKP", "M_" + d + "FP", "M_" + d + "DC", "M_" + d + "PSR", "M_" + d + "PM"};
			return fieldsToString(_value, {{n[0].c_str(), 0x800000}, {n[1].c_str(), 0x400000}, {n[2].c_str(), 0x200000},
				{n[3].c_str(), 0x100000}, {n[4].c_str(), 0x80000}, {n[5].c_str(), 0x40000}, {n[6].c_str(), 0x3c000},
				{n[7].c_str(), 0x3e00}, {n[8].c_str(), 0x100}, {n[9].c_str(), 0xff}});
		}
	}

	std::string Esai::tccrToString() const { return clockControlToString(m_tccr, 'T'); }
	std::string Esai::rccrToString() const { return clockControlToString(m_rccr, 'R'); }

	std::string Esai::tcrToString() const
	{
		return fieldsToString(m_tcr, {{"M_TLIE", 0x800000}, {"M_TIE", 0x400000}, {"M_TEDIE", 0x200000}, {"M_TEIE", 0x100000},
			{"M_TPR", 0x80000}, {"M_PADC", 0x20000}, {"M_TFSR", 0x10000}, {"M_TFSL", 0x8000}, {"M_TSWS", 0x7c00},
			{"M_TMOD", 0x300}, {"M_TWA", 0x80}, {"M_TSHFD", 0x40}, {"M_TEM", 0x3f}});
	}

	std::string Esai::rcrToString() const
	{
		return fieldsToString(m_rcr, {{"M_RLIE", 0x800000}, {"M_RIE", 0x400000}, {"M_REDIE", 0x200000}, {"M_REIE", 0x100000},
			{"M_RPR", 0x80000}, {"M_RFSR", 0x10000}, {"M_RFSL", 0x8000}, {"M_RSWS", 0x7c00}, {"M_RMOD", 0x300},
			{"M_RWA", 0x80}, {"M_RSHFD", 0x40}, {"M_REM", 0xf}});
	}

	void Esai::setSymbols(ISymbolSink& _sink) const
	{
		const bool second = m_index == 2;
		const int table = second ? ISymbolSink::TableY : ISymbolSink::TableX;

		// Register names: the X-space ESAI sits 0x20 above ESAI_1 in Y space.
		static constexpr SymbolName first[] = {
			{0xffffbf, "M_PCRC"}, {0xffffbe, "M_PRRC"}, {0xffffbd, "M_PDRC"}, {0xffffbc, "M_RSMB"}, {0xffffbb, "M_RSMA"},
			{0xffffba, "M_TSMB"}, {0xffffb9, "M_TSMA"}, {0xffffb8, "M_RCCR"}, {0xffffb7, "M_RCR"}, {0xffffb6, "M_TCCR"},
			{0xffffb5, "M_TCR"}, {0xffffb4, "M_SAICR"}, {0xffffb3, "M_SAISR"}, {0xffffab, "M_RX3"}, {0xffffaa, "M_RX2"},
			{0xffffa9, "M_RX1"}, {0xffffa8, "M_RX0"}, {0xffffa6, "M_TSR"}, {0xffffa5, "M_TX5"}, {0xffffa4, "M_TX4"},
			{0xffffa3, "M_TX3"}, {0xffffa2, "M_TX2"}, {0xffffa1, "M_TX1"}, {0xffffa0, "M_TX0"},
		};
		static constexpr SymbolName secondRegs[] = {
			{0xffff9c, "M_RSMB_1"}, {0xffff9b, "M_RSMA_1"}, {0xffff9a, "M_TSMB_1"}, {0xffff99, "M_TSMA_1"},
			{0xffff98, "M_RCCR_1"}, {0xffff97, "M_RCR_1"}, {0xffff96, "M_TCCR_1"}, {0xffff95, "M_TCR_1"},
			{0xffff94, "M_SAICR_1"}, {0xffff93, "M_SAISR_1"}, {0xffff8b, "M_RX3_1"}, {0xffff8a, "M_RX2_1"},
			{0xffff89, "M_RX1_1"}, {0xffff88, "M_RX0_1"}, {0xffff86, "M_TSR_1"}, {0xffff85, "M_TX5_1"},
			{0xffff84, "M_TX4_1"}, {0xffff83, "M_TX3_1"}, {0xffff82, "M_TX2_1"}, {0xffff81, "M_TX1_1"}, {0xffff80, "M_TX0_1"},
		};
		if (second)
			addSymbols(_sink, table, secondRegs);
		else
			addSymbols(_sink, table, first);

		// The control registers lie at the same distances from SAISR in both spaces, so one base
		// serves both: base + 2 is 0xffffb5 or 0xffff95, the TCR.
		const TWord base = second ? 0xffff93 : 0xffffb3;	// SAISR
		addClockControlNames(_sink, table, base + 5, 'R');	// RCCR
		addClockControlNames(_sink, table, base + 3, 'T');	// TCCR
		addRcrNames(_sink, table, base + 4);
		addTcrNames(_sink, table, base + 2);
		addSaisrNames(_sink, table, base);

		const std::string prefix = second ? "int_ESAI1_" : "int_ESAI_";
		const struct { Vector vector; const char* name; } vectors[] = {
			{ReceiveData, "ReceiveData"}, {ReceiveEvenData, "ReceiveEvenData"}, {ReceiveDataException, "ReceiveDataException"},
			{ReceiveLastSlot, "ReceiveLastSlot"}, {TransmitData, "TransmitData"}, {TransmitEvenData, "TransmitEvenData"},
			{TransmitDataException, "TransmitDataException"}, {TransmitLastSlot, "TransmitLastSlot"},
		};
		// Uses the same offset as raise, so the name lands on the vector that is injected:
		// int_ESAI1_TransmitData is 0x78.
		for (const auto& v : vectors)
			_sink.addSymbol(ISymbolSink::TableP, v.vector + m_vectorOffset, prefix + v.name);
	}
}
