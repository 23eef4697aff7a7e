/*
 * Routes accesses to a DSP's 128-word I/O page to the units behind it and decides when those units
 * must run again. Each of the three peripheral sets looks a register up in its own table of
 * handlers, which all instances of that set share, and rows without a handler fall back to a plain
 * register file. For chosen registers, compiled code can skip the table through a raw pointer or a
 * bound function, and these must agree with the table. The shared base keeps the next deadline in
 * DSP instructions, and the exec methods run the units and return the wait until the next event.
 */
#include "dsp/peripherals/peripherals.h"

#include "dsp/core/disassembler.h"
#include "dsp/core/dsp.h"
#include "dsp/core/memory.h"
#include "dsp/peripherals/symbolSink.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace dsp56k
{
	namespace
	{
		constexpr uint32_t NoWait = 0x4000;

		// Registers of timer n sit four words apart, timer 0 highest: TCR, TCPR, TLR, TCSR.
		constexpr uint32_t timerIndex(const uint32_t _io) { return 2 - (_io - 0x04) / 4; }
		// Both functions hold for rows 0x04 to 0x0f only. Row 0x0d is 9 past the start: 9 / 4 = 2
		// gives timer 2 - 2 = 0, and 9 % 4 = 1 gives its TCPR.
		constexpr uint32_t timerField(const uint32_t _io) { return (_io - 0x04) % 4; }

		// DMA channel n registers, channel 0 highest: DCR, DCO, DDR, DSR.
		constexpr uint32_t dmaChannel(const uint32_t _io) { return 5 - (_io - 0x58) / 4; }
		// Valid for rows 0x58 to 0x6f. Row 0x6e is 22 past the start: 22 / 4 = 5 gives channel 5 -
		// 5 = 0, and 22 % 4 = 2 gives its DDR.
		constexpr uint32_t dmaField(const uint32_t _io) { return (_io - 0x58) % 4; }
		// The offset registers run downwards: row 0x73 is index 0 and row 0x70 is index 3.
		constexpr uint32_t dorIndex(const uint32_t _io) { return 0x73 - _io; }

		// The host interface's status (HSR) and receive (HRX) rows
		constexpr uint32_t HostStatusRow = 0x43;
		constexpr uint32_t HostReceiveRow = 0x46;

		// Called inside a catch: the report the generic read's helper gives for the set's read
		[[gnu::cold]] void reportReadException(const IPeripherals& _set, const TWord _address) noexcept
		{
			// The set doesn't know whether it serves X or Y, so it compares itself with the DSP's
			// second set. Without an attached DSP the exception goes unreported.
			if (DSP* dsp = _set.getDSP())
				dsp->reportException(dsp->getPeriph(1) == &_set ? "Peripheral read of Y" : "Peripheral read of X", _address);
		}

		// The receive row of a bound read: the word's callback and the empty read's log line may
		// throw, which must not unwind into compiled code
		TWord readHostReceive(const IPeripherals& _set, HDI08& _hdi, const TWord _inst) noexcept
		{
			// The function is noexcept, so an exception that got out of here would end the
			// process. A failed read is reported and gives the DSP 0 instead of a word.
			try
			{
				return _hdi.readRX(static_cast<Instruction>(_inst)) & 0xffffff;
			}
			catch (...)
			{
				reportReadException(_set, PeripheralsBase::IoBase + HostReceiveRow);
			}
			return 0;
		}

		// Forwards the names of the units to the DSP's disassembler.
		class DisassemblerSink final : public ISymbolSink
		{
		public:
			// Only a reference is kept, so the sink must not outlive the disassembler. The
			// setSymbols methods build one on the stack for a single pass.
			explicit DisassemblerSink(Disassembler& _disasm) : m_disasm(_disasm) {}

			void addSymbol(const int _table, const TWord _address, const std::string& _name) override
			{
				// The table number is cast without translation, so the table constants of
				// ISymbolSink must have the same values as the SymbolArea entries.
				m_disasm.addSymbol(static_cast<SymbolArea>(_table), _address, _name);
			}
			void addBitSymbol(const int _table, const TWord _address, const TWord _mask, const std::string& _name) override
			{
				m_disasm.addBitSymbol(static_cast<SymbolArea>(_table), _address, _mask, _name);
			}

		private:
			Disassembler& m_disasm;
		};

		// One dispatch over the 128 I/O addresses: a read and a write handler per address.
		template<typename Set>
		struct IoMap
		{
			using Read = TWord (*)(Set&, uint32_t _io, Instruction);
			using Write = void (*)(Set&, uint32_t _io, TWord);

			// Plain function pointers, which is why the handlers capture nothing and get the set
			// and the row as arguments. One handler can then serve a whole range of rows.
			std::array<Read, PeripheralsBase::IoCount> reads;
			std::array<Write, PeripheralsBase::IoCount> writes;

			// Every row gets a handler before a derived map replaces some of them, so no lookup
			// can meet a null pointer. A register with only a read or only a write handler keeps
			// the register file for the other direction.
			IoMap()
			{
				reads.fill([](Set& _s, const uint32_t _io, Instruction) { return _s.readRegisterFile(_io); });
				writes.fill([](Set& _s, const uint32_t _io, const TWord _v) { _s.writeRegisterFile(_io, _v); });
			}
		};

		// The rows the 56303 and 56362 sets share: timers, HDI08, DMA, DOR and PCTL.
		template<typename Set>
		void addCommonRows(IoMap<Set>& _m)
		{
			_m.reads[0x02] = [](Set& _s, uint32_t, Instruction) { return TWord{_s.getTimers().getTPCR()}; };
			_m.writes[0x02] = [](Set& _s, uint32_t, const TWord _v) { _s.getTimers().writeTPCR(_v); };
			_m.reads[0x03] = [](Set& _s, uint32_t, Instruction) { return TWord{_s.getTimers().getTPLR()}; };
			_m.writes[0x03] = [](Set& _s, uint32_t, const TWord _v) { _s.getTimers().writeTPLR(_v); };

			// The same two handlers go into all twelve timer rows and work out timer and register
			// from the row at run time.
			for (uint32_t io = 0x04; io <= 0x0f; ++io)
			{
				_m.reads[io] = [](Set& _s, const uint32_t _io, Instruction)
				{
					const auto& t = _s.getTimers().getTimer(timerIndex(_io));
					// The order of this list must match timerField: 0 TCR, 1 TCPR, 2 TLR, 3 TCSR.
					// The write handler below and readAsPtr of the 56362 set use the same order.
					const TWord fields[] = {t.tcr, t.tcpr, t.tlr, t.tcsr};
					return fields[timerField(_io)];
				};
				_m.writes[io] = [](Set& _s, const uint32_t _io, const TWord _v)
				{
					auto& timers = _s.getTimers();
					const uint32_t n = timerIndex(_io);
					switch (timerField(_io))
					{
					case 0: timers.writeTCR(n, _v); break;
					case 1: timers.writeTCPR(n, _v); break;
					case 2: timers.writeTLR(n, _v); break;
					default: timers.writeTCSR(n, _v); break;
					}
				};
			}

			_m.reads[0x42] = [](Set& _s, uint32_t, Instruction) { return _s.getHDI08().readHCR(); };
			_m.writes[0x42] = [](Set& _s, uint32_t, const TWord _v) { _s.getHDI08().writeHCR(_v); };
			_m.reads[0x43] = [](Set& _s, uint32_t, Instruction) { return _s.getHDI08().readHSR(); };
			_m.writes[0x43] = [](Set& _s, uint32_t, const TWord _v) { _s.getHDI08().writeHSR(_v); };
			_m.reads[0x44] = [](Set& _s, uint32_t, Instruction) { return _s.getHDI08().readHPCR(); };
			_m.writes[0x44] = [](Set& _s, uint32_t, const TWord _v) { _s.getHDI08().writePortControlRegister(_v); };
			// The instruction is handed on only here, because readRX is the one common read that
			// takes it. Row 0x46 has no write handler and row 0x47 no read handler, so those
			// directions use the register file.
			_m.reads[0x46] = [](Set& _s, uint32_t, const Instruction _inst) { return _s.getHDI08().readRX(_inst); };
			_m.writes[0x47] = [](Set& _s, uint32_t, const TWord _v) { _s.getHDI08().writeTX(_v); };
			_m.reads[0x48] = [](Set& _s, uint32_t, Instruction) { return _s.getHDI08().readHDDR(); };
			_m.writes[0x48] = [](Set& _s, uint32_t, const TWord _v) { _s.getHDI08().writeHDDR(_v); };
			_m.reads[0x49] = [](Set& _s, uint32_t, Instruction) { return _s.getHDI08().readHDR(); };
			_m.writes[0x49] = [](Set& _s, uint32_t, const TWord _v) { _s.getHDI08().writeHDR(_v); };

			for (uint32_t io = 0x58; io <= 0x6f; ++io)
			{
				_m.reads[io] = [](Set& _s, const uint32_t _io, Instruction)
				{
					const auto& c = _s.getDMA().getChannel(dmaChannel(_io));
					const TWord fields[] = {c.getDCR(), c.dco(), c.ddr(), c.dsr()};
					return fields[dmaField(_io)];
				};
				_m.writes[io] = [](Set& _s, const uint32_t _io, const TWord _v)
				{
					auto& c = _s.getDMA().getChannel(dmaChannel(_io));
					switch (dmaField(_io))
					{
					// DCR goes through its setter, while the other three registers are stored
					// straight into the channel through references.
					case 0: c.setDCR(_v); break;
					case 1: c.dco() = _v; break;
					case 2: c.ddr() = _v; break;
					default: c.dsr() = _v; break;
					}
				};
			}
			for (uint32_t io = 0x70; io <= 0x73; ++io)
			{
				_m.reads[io] = [](Set& _s, const uint32_t _io, Instruction) { return _s.getDMA().dor(dorIndex(_io)); };
				_m.writes[io] = [](Set& _s, const uint32_t _io, const TWord _v) { _s.getDMA().dor(dorIndex(_io)) = _v; };
			}
			// Only the read is routed to the DMA. A write to this row lands in the register file
			// and does not change what a read returns.
			_m.reads[0x74] = [](Set& _s, uint32_t, Instruction) { return _s.getDMA().getDSTR(); };

			_m.reads[0x7d] = [](Set& _s, uint32_t, Instruction) { return _s.getEsxiClockRef().getPCTL(); };
			_m.writes[0x7d] = [](Set& _s, uint32_t, const TWord _v) { _s.getEsxiClockRef().setPCTL(_v); };
		}

		// The names of the system, DMA and address-attribute registers that both sets register.
		void addSystemSymbols(ISymbolSink& _sink)
		{
			constexpr int X = ISymbolSink::TableX;
			for (uint32_t n = 0; n < 4; ++n)
			{
				// The four registers run downwards: n = 0 names 0xfffff9 and n = 3 names 0xfffff6.
				const TWord aar = 0xfffff9 - n;
				_sink.addSymbol(X, aar, "M_AAR" + std::to_string(n));
				static constexpr BitSymbolName bits[] = {
					{0x3, "M_BAT"}, {0x1, "M_BAT0"}, {0x2, "M_BAT1"}, {0x4, "M_BAAP"}, {0x8, "M_BPEN"}, {0x10, "M_BXEN"},
					{0x20, "M_BYEN"}, {0x40, "M_BAM"}, {0x80, "M_BPAC"}, {0xf00, "M_BNC"}, {0x100, "M_BNC0"},
					{0x200, "M_BNC1"}, {0x400, "M_BNC2"}, {0x800, "M_BNC3"}, {0xfff000, "M_BAC"},
				};
				addBitSymbols(_sink, X, aar, bits);
				// Names the single bits of the 12-bit field 0xfff000: i = 0 is mask 0x1000 and i =
				// 11 is mask 0x800000.
				for (uint32_t i = 0; i < 12; ++i)
					_sink.addBitSymbol(X, aar, 0x1000u << i, "M_BAC" + std::to_string(i));
			}

			for (uint32_t n = 0; n < Dma::ChannelCount; ++n)
			{
				// The inverse of dmaChannel: channel 0 starts at 0xffffec, which is row 0x6c, and
				// channel 5 at 0xffffd8, which is row 0x58. A change to one must be made in the
				// other.
				const TWord base = 0xffffec - 4 * n;
				const std::string i = std::to_string(n);
				_sink.addSymbol(X, base, "M_DCR" + i);
				_sink.addSymbol(X, base + 1, "M_DCO" + i);
				_sink.addSymbol(X, base + 2, "M_DDR" + i);
				_sink.addSymbol(X, base + 3, "M_DSR" + i);
			}

			static constexpr SymbolName regs[] = {
				{0xfffff0, "M_DOR3"}, {0xfffff1, "M_DOR2"}, {0xfffff2, "M_DOR1"}, {0xfffff3, "M_DOR0"},
				{0xfffff4, "M_DSTR"}, {0xfffff5, "M_IDR"}, {0xfffffa, "M_DCR"}, {0xfffffb, "M_BCR"},
				{0xfffffc, "M_OGDB"}, {0xfffffd, "M_PCTL"}, {0xfffffe, "M_IPRP"}, {0xffffff, "M_IPRC"},
				{0xffff90, "M_HCKR"}, {0xffff91, "M_HCSR"},
			};
			addSymbols(_sink, X, regs);
		}

		void addVectorSymbols56362(ISymbolSink& _sink)
		{
			constexpr int P = ISymbolSink::TableP;
			// Only the vectors listed here are named by this function. The host port's 0x60, 0x62
			// and 0x64, for example, are not among them.
			static constexpr struct { TWord vector; const char* name; } vectors[] = {
				{0x00, "reset"}, {0x02, "stackerror"}, {0x04, "illegal"}, {0x06, "debug"}, {0x08, "trap"},
				{0x0a, "nmi"}, {0x0c, "reserved0C"}, {0x0e, "reserved0E"}, {0x10, "irqA"}, {0x12, "irqB"},
				{0x14, "irqC"}, {0x16, "irqD"}, {0x18, "dma0"}, {0x1a, "dma1"}, {0x1c, "dma2"}, {0x1e, "dma3"},
				{0x20, "dma4"}, {0x22, "dma5"}, {0x24, "reserved24"}, {0x26, "reserved26"}, {0x4c, "reserved4c"},
				{0x4e, "reserved4e"}, {0x50, "reserved50"}, {0x52, "reserved52"}, {0x66, "reserved66"},
			};
			for (const auto& v : vectors)
				_sink.addSymbol(P, v.vector, std::string("int_") + v.name);
		}

		template<typename Set>
		uint32_t execSet(Set& _s)
		{
			// Each unit runs exactly once per call, clock first and DMA last, and the smallest
			// wait wins. No unit may be skipped because an earlier one gave a short wait, since
			// running it is also what moves it forward.
			const uint32_t c = _s.getEsxiClockRef().exec();
			const uint32_t h = _s.getHDI08().exec();
			const uint32_t t = _s.getTimers().exec();
			const uint32_t d = _s.getDMA().exec();
			return std::min({c, h, t, d});
		}
	}

	// ---- base

	void PeripheralsBase::setDelayCycles(const uint32_t _cycles)
	{
		// Marks the units as touched, so that the next exec of a 56362 set runs all of them
		// instead of answering with the clock's wait alone.
		touchUnits();
		std::atomic_ref<uint32_t>(m_nextExecWait).store(_cycles, std::memory_order_relaxed);
		// A wait of 0 stores deadline 0, which the instruction counter has always reached, so the
		// set runs before the next instruction. Otherwise the wait counts from now: at instruction
		// 1000 a wait of 200 gives 1200.
		const uint64_t deadline = _cycles == 0 || !m_dsp ? 0 : m_dsp->regs.instructions + _cycles;
		// Stored last and with release order, so a thread that loads this deadline with acquire
		// order also sees the wait stored before it.
		std::atomic_ref<uint64_t>(m_nextExecDeadline).store(deadline, std::memory_order_release);
	}

	void PeripheralsBase::setDelayCyclesMin(const uint32_t _cycles)
	{
		touchUnits();
		const uint32_t wait = std::min(m_nextExecWait, _cycles);
		std::atomic_ref<uint32_t>(m_nextExecWait).store(wait, std::memory_order_relaxed);
		const uint64_t now = m_dsp ? m_dsp->regs.instructions : 0;
		std::atomic_ref<uint64_t>(m_nextExecDeadline).store(now + wait, std::memory_order_release);
	}

	// A cycle here is one step of the DSP's instruction counter, the same unit the deadlines are
	// kept in. A set without a DSP reports 0.
	uint64_t PeripheralsBase::getCycles() const { return m_dsp ? m_dsp->regs.instructions : 0; }

	void PeripheralsBase::injectInterrupt(const TWord _vector)
	{
		// Without an attached DSP the vector is dropped, not kept for later.
		if (m_dsp)
			m_dsp->injectInterrupt(_vector);
	}

	void PeripheralsBase::restartClock()
	{
		if (!m_dsp)
			return;
		// The clock belongs to the X set even when the caller is the Y set, whose ESAI is driven
		// by that same clock. The cast gives null for an X set of another kind or for none at all,
		// and then nothing is restarted.
		auto* x = dynamic_cast<PeripheralsBase*>(m_dsp->getPeriph(0));
		if (EsxiClock* clock = x ? x->esxiClockOrNull() : nullptr)
			clock->resync();
	}

	TWord PeripheralsBase::getPC() const { return m_dsp ? m_dsp->regs.pc : 0; }
	int32_t PeripheralsBase::getProcessingMode() const { return m_dsp ? static_cast<int32_t>(m_dsp->getProcessingMode()) : 0; }
	bool PeripheralsBase::isSixteenBitMode() const { return m_dsp && (m_dsp->regs.sr & 0x2000); }

	// This and the four accessors below use m_dsp unchecked, unlike the getters above, so they may
	// be called only while the set is attached to a DSP.
	TWord PeripheralsBase::memRead(const EMemArea _area, const TWord _address) { return m_dsp->memory().get(_area, _address); }
	void PeripheralsBase::memWrite(const EMemArea _area, const TWord _address, const TWord _value) { m_dsp->memWrite(_area, _address, _value & 0xffffff); }
	void PeripheralsBase::memWriteP(const TWord _address, const TWord _value) { m_dsp->memWriteP(_address, _value); }
	// The DMA has no instruction to show for its access, so Nop stands in for it. The access goes
	// through the target set's ordinary read and therefore has the same side effects as a read by
	// the DSP.
	TWord PeripheralsBase::periphRead(const EMemArea _area, const TWord _address) { return m_dsp->getPeriphForArea(_area)->read(_address, Nop); }
	void PeripheralsBase::periphWrite(const EMemArea _area, const TWord _address, const TWord _value) { m_dsp->getPeriphForArea(_area)->write(_address, _value); }

	TWord* PeripheralsBase::memRange(EMemArea _area, const TWord _address, const TWord _count)
	{
		if (!m_dsp || _count == 0)
			return nullptr;
		const Memory& mem = m_dsp->memory();
		// Summed in 64 bits, so an address near the top of the 32-bit range cannot wrap to a small
		// end and pass the size check.
		const uint64_t end = static_cast<uint64_t>(_address) + _count;
		const TWord ext = mem.getExternalMemAddress();
		// A range may end exactly at the external start but not cross it. With external memory at
		// 0x20000, 0x10 words from 0x1fff0 pass, while 0x20 words end at 0x20010 and give null.
		if (_address < ext && end > ext)
			return nullptr;
		// P shares these words: a write there must reach compiled code, word by word
		if (_area != MemArea_P && _address >= ext && _address < mem.sizeP())
			return nullptr;
		// The address is const and stays as it is, but the area may be changed by this call. Size
		// and base pointer must therefore be looked up after it, and the sharing test above still
		// sees the caller's area.
		mem.translateAddress(_area, _address);
		if (end > mem.size(_area))
			return nullptr;
		TWord* base = mem.getMemAreaPtr(_area);
		return base ? base + _address : nullptr;
	}

	// ---- 56303

	struct Io56303 : IoMap<Peripherals56303>
	{
		// The common rows go in first, then the twelve rows of each ESSI: 0x31 to 0x3c for ESSI 0
		// and 0x21 to 0x2c for ESSI 1. The two blocks have the same layout, so one pair of
		// handlers serves both.
		Io56303()
		{
			using S = Peripherals56303;
			addCommonRows(*this);

			for (const uint32_t first : {0x31u, 0x21u})
			{
				for (uint32_t io = first; io < first + 12; ++io)
				{
					reads[io] = [](S& _s, const uint32_t _io, Instruction) -> TWord
					{
						// Row 0x2b is below 0x30 and so means ESSI 1; its low digit 0xb falls to
						// the default case and reads transmit register 0xc - 0xb = 1. Digits 0xa
						// to 0xc give registers 2 to 0.
						Essi& e = _s.getEssi(_io < 0x30 ? 1 : 0);
						switch (_io & 0xf)
						{
						case 0x1: return e.readRSMB();
						case 0x2: return e.readRSMA();
						case 0x3: return e.readTSMB();
						case 0x4: return e.readTSMA();
						case 0x5: return e.readCRA();
						case 0x6: return e.readCRB();
						case 0x7: return e.readSR();
						case 0x8: return e.readRX();
						case 0x9: return e.readTSR();
						default: return e.readTX(0xc - (_io & 0xf));
						}
					};
					writes[io] = [](S& _s, const uint32_t _io, const TWord _v)
					{
						Essi& e = _s.getEssi(_io < 0x30 ? 1 : 0);
						switch (_io & 0xf)
						{
						case 0x1: e.writeRSMB(_v); break;
						case 0x2: e.writeRSMA(_v); break;
						case 0x3: e.writeTSMB(_v); break;
						case 0x4: e.writeTSMA(_v); break;
						case 0x5: e.writeCRA(_v); break;
						case 0x6: e.writeCRB(_v); break;
						case 0x7: e.writeSR(_v); break;
						case 0x8: e.writeRX(_v); break;
						case 0x9: e.writeTSR(_v); break;
						default: e.writeTX(0xc - (_io & 0xf), _v); break;
						}
					};
				}
			}
		}
	};

	namespace
	{
		const Io56303& io56303()
		{
			// Built on first use, and the language makes that initialisation thread-safe. The
			// table is const and holds no state of a set, so DSPs on different threads can share
			// it.
			static const Io56303 map;
			return map;
		}
	}

	Peripherals56303::Peripherals56303()
		: m_dma(*this)
		, m_esxiClock(this)
		, m_essi0(*this, &m_dma, 0)
		, m_essi1(*this, &m_dma, 1)
		, m_hdi08(*this, &m_dma, 19, 20)
		, m_timers(*this, 0x24)
	{
		// Both ESSIs are attached to the one clock with divider 0. The same clock answers the PCTL
		// row and is the one restartClock looks for.
		m_esxiClock.setEsxiDivider(&m_essi0, 0);
		m_esxiClock.setEsxiDivider(&m_essi1, 0);
		m_esxiClock.setExternalClockFrequency(4000000);
		// The address that addSystemSymbols names M_IDR. No row of this set covers it, so the
		// value is placed in the register file, where a write by the DSP can replace it; the 56362
		// set answers from a fixed handler instead.
		m_mem[ioIndex(0xfffff5)] = 0x5303;
	}

	Peripherals56303::~Peripherals56303() = default;

	void Peripherals56303::setDSP(DSP* _dsp)
	{
		IPeripherals::setDSP(_dsp);
		// The clock counts the same instructions that getCycles and the deadlines use, so its
		// waits can be compared with those of the other units. A null DSP leaves the clock's
		// source as it was.
		if (_dsp)
			m_esxiClock.setCounterSource(*_dsp, EsxiClock::ClockSource::Instructions);
	}

	TWord Peripherals56303::read(const TWord _address, const Instruction _inst)
	{
		// No unit is marked as touched here, unlike in the 56362 set: exec of this set runs all
		// units on each call and has no short path to cancel.
		const uint32_t io = ioIndex(_address);
		return io56303().reads[io](*this, io, _inst);
	}

	// The host interface's status and receive rows of Io56303, bound
	PeriphReadBinding Peripherals56303::bindRead(const TWord _address, const Instruction _inst)
	{
		// The full address is compared, so any other address, including one in the 16-bit I/O
		// range, gets the empty binding below. The status read goes in the first function slot,
		// the receive read in the second, which also carries the instruction.
		if (_address == IoBase + HostStatusRow)
			return {&boundReadHostStatus, nullptr, this, 0};
		if (_address == IoBase + HostReceiveRow)
			return {nullptr, &boundReadHostReceive, this, static_cast<TWord>(_inst)};
		return {};
	}

	TWord Peripherals56303::boundReadHostStatus(void* _set, TWord) noexcept
	{
		return static_cast<Peripherals56303*>(_set)->m_hdi08.readHSR() & 0xffffff;
	}

	TWord Peripherals56303::boundReadHostReceive(void*, void*, const TWord _inst, void* _set) noexcept
	{
		// The set arrives as the last argument, and the two leading pointers of the signature are
		// not used.
		auto& s = *static_cast<Peripherals56303*>(_set);
		return readHostReceive(s, s.m_hdi08, _inst);
	}

	TWord* Peripherals56303::readAsPtr(const TWord _address, Instruction)
	{
		// The two status registers are rows 0x27 and 0x37 of the table. Null means that the
		// register has no storage to point at here and has to be read another way.
		switch (_address)
		{
		case 0xffffa7: return m_essi1.getSSISRPtr();
		case 0xffffb7: return m_essi0.getSSISRPtr();
		default: return nullptr;
		}
	}

	void Peripherals56303::write(const TWord _address, const TWord _value)
	{
		const uint32_t io = ioIndex(_address);
		io56303().writes[io](*this, io, _value);
	}

	void Peripherals56303::reset()
	{
		// Only the host port is reset. Clock, ESSIs, timers, DMA and the register file keep their
		// state.
		m_hdi08.reset();
	}

	void Peripherals56303::addSymbols(ISymbolSink& _sink) const
	{
		m_essi0.setSymbols(_sink);
		m_essi1.setSymbols(_sink);
		m_hdi08.setSymbols(_sink);
		m_timers.setSymbols(_sink);
		addSystemSymbols(_sink);
	}

	void Peripherals56303::setSymbols(Disassembler& _disasm)
	{
		DisassemblerSink sink(_disasm);
		addSymbols(sink);
	}

	void Peripherals56303::terminate()
	{
		// Releases threads that wait on the host rings, on either side, before the ESSIs are told
		// to stop.
		m_hdi08.terminate();
		m_essi0.terminate();
		m_essi1.terminate();
	}

	uint32_t Peripherals56303::exec()
	{
		return execSet(*this);
	}

	// ---- 56362

	struct Io56362 : IoMap<Peripherals56362>
	{
		Io56362()
		{
			using S = Peripherals56362;
			addCommonRows(*this);

			// Drops the value, so a later read of rows 0x11 and 0x52 does not show what was
			// written. Rows 0x13 and 0x14 also read as a constant 0.
			const auto ignore = [](S&, uint32_t, TWord) {};
			writes[0x11] = ignore;	// HCSR
			writes[0x52] = ignore;
			for (const uint32_t io : {0x13u, 0x14u})
			{
				reads[io] = [](S&, uint32_t, Instruction) { return TWord{0}; };
				writes[io] = ignore;
			}

			// Transmit registers have only write handlers and receive registers only read
			// handlers. The row minus the block's start is the register index: row 0x23 writes
			// transmit register 3, row 0x29 reads receive register 1.
			for (uint32_t io = 0x20; io <= 0x25; ++io)
				writes[io] = [](S& _s, const uint32_t _io, const TWord _v) { _s.getEsai().writeTX(_io - 0x20, _v); };
			for (uint32_t io = 0x28; io <= 0x2b; ++io)
				reads[io] = [](S& _s, const uint32_t _io, Instruction) { return _s.getEsai().readRX(_io - 0x28); };

			reads[0x33] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readStatusRegister(); };
			writes[0x33] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeStatusRegister(_v); };
			writes[0x34] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeControlRegister(_v); };
			reads[0x35] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readTCR(); };
			writes[0x35] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeTransmitControlRegister(_v); };
			reads[0x36] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readTCCR(); };
			writes[0x36] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeTransmitClockControlRegister(_v); };
			reads[0x37] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readRCR(); };
			writes[0x37] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeReceiveControlRegister(_v); };
			reads[0x38] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readRCCR(); };
			writes[0x38] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeReceiveClockControlRegister(_v); };
			reads[0x39] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readTSMA(); };
			writes[0x39] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeTSMA(_v); };
			reads[0x3a] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readTSMB(); };
			writes[0x3a] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeTSMB(_v); };

			reads[0x3d] = [](S& _s, uint32_t, Instruction) { return _s.getPortC().readData(); };
			writes[0x3d] = [](S& _s, uint32_t, const TWord _v) { _s.getPortC().setData(_v); };
			reads[0x3e] = [](S& _s, uint32_t, Instruction) { return _s.getPortC().getDirection(); };
			writes[0x3e] = [](S& _s, uint32_t, const TWord _v) { _s.getPortC().setDirection(_v); };
			reads[0x3f] = [](S& _s, uint32_t, Instruction) { return _s.getPortC().getPCRC(); };
			writes[0x3f] = [](S& _s, uint32_t, const TWord _v) { _s.getPortC().setControl(_v); };

			// A constant answer: a write to this row goes to the register file and cannot change
			// it.
			reads[0x75] = [](S&, uint32_t, Instruction) { return TWord{0x362}; };
		}
	};

	namespace
	{
		const Io56362& io56362()
		{
			static const Io56362 map;
			return map;
		}
	}

	Peripherals56362::Peripherals56362(Peripherals56367* _peripheralsY)
		: m_dma(*this)
		, m_esxiClock(this)
		, m_esai(*this, 1, &m_dma)
		, m_hdi08(*this, &m_dma, 16, 17)
		, m_timers(*this, 0x54)
	{
		m_esxiClock.setEsxiDivider(&m_esai, 0);
		// The Y set has no clock of its own, so its ESAI is attached to this one and both run from
		// the same sample period. Null stands for a DSP without a second ESAI.
		if (_peripheralsY)
			m_esxiClock.setEsxiDivider(&_peripheralsY->getEsai(), 0);
	}

	Peripherals56362::~Peripherals56362() = default;

	void Peripherals56362::setDSP(DSP* _dsp)
	{
		IPeripherals::setDSP(_dsp);
		if (!_dsp)
			return;
		m_esxiClock.setCounterSource(*_dsp, EsxiClock::ClockSource::Instructions);
		_dsp->registerInterruptFunc([] {});
	}

	TWord Peripherals56362::read(const TWord _address, const Instruction _inst)
	{
		const uint32_t io = ioIndex(_address);
		// An access to the host port, timers or DMA may bring their next event forward, so it
		// cancels the short path in exec. The ESAI's rows are exempt because the clock serves the
		// ESAI and exec asks the clock on every call.
		if (!isEsaiRow(io))
			touchUnits();
		return io56362().reads[io](*this, io, _inst);
	}

	TWord* Peripherals56362::readAsPtr(const TWord _address, Instruction)
	{
		// Each pointer must lead to the same value that the table's read handler returns. Port C's
		// data register, 0xffffbd, has no pointer here because its handler calls readData.
		if (_address == 0xffff82)
			return m_timers.getTPCRPtr();
		if (_address == 0xffff83)
			return m_timers.getTPLRPtr();
		if (_address >= 0xffff84 && _address <= 0xffff8f)
		{
			// 0xffff8d is row 0x0d, so the pointer leads to the TCPR of timer 0.
			const uint32_t io = ioIndex(_address);
			const uint32_t n = timerIndex(io);
			uint32_t* fields[] = {m_timers.getTCRPtr(n), m_timers.getTCPRPtr(n), m_timers.getTLRPtr(n), m_timers.getTCSRPtr(n)};
			return fields[timerField(io)];
		}
		if (_address == 0xffffb3)
			return m_esai.getSAISRPtr();
		if (_address == 0xffffbe)
			return m_portC.getDirectionPtr();
		if (_address == 0xffffbf)
			return m_portC.getControlPtr();
		if (_address >= 0xffffd8 && _address <= 0xffffef)
		{
			const uint32_t io = ioIndex(_address);
			auto& c = m_dma.getChannel(dmaChannel(io));
			// Same order as dmaField: 0xffffd9 is row 0x59, channel 5, field 1, and so its DCO.
			uint32_t* fields[] = {c.getDCRPtr(), c.getDCOPtr(), c.getDDRPtr(), c.getDSRPtr()};
			return fields[dmaField(io)];
		}
		if (_address == 0xfffff4)
			return m_dma.getDSTRPtr();
		return nullptr;
	}

	void Peripherals56362::write(const TWord _address, const TWord _value)
	{
		const uint32_t io = ioIndex(_address);
		if (!isEsaiRow(io))
			touchUnits();
		io56362().writes[io](*this, io, _value);
	}

	// The ESAI's receive and transmit registers and the host interface's status and receive
	// registers, bound (the rows of Io56362); the ESAI's status register is read through readAsPtr
	PeriphReadBinding Peripherals56362::bindRead(const TWord _address, const Instruction _inst)
	{
		// Tested before the row is taken, because the row alone no longer tells whether the
		// address was in the I/O page. Address 0xffa9 masks to 0xff80 and stays unbound, while
		// 0xffffa9 is row 0x29 and binds receive register 1.
		if ((_address & 0xffff80) != IoBase)
			return {};
		const uint32_t io = ioIndex(_address);
		if (io >= 0x28 && io <= 0x2b)
			return {&Esai::boundReadRX, nullptr, &m_esai, io - 0x28};
		if (io == HostStatusRow)
			return {&boundReadHostStatus, nullptr, this, 0};
		if (io == HostReceiveRow)
			return {nullptr, &boundReadHostReceive, this, static_cast<TWord>(_inst)};
		return {};
	}

	// outside the ESAI's rows: read touches the units first
	TWord Peripherals56362::boundReadHostStatus(void* _set, TWord) noexcept
	{
		auto& s = *static_cast<Peripherals56362*>(_set);
		s.touchUnits();
		return s.m_hdi08.readHSR() & 0xffffff;
	}

	TWord Peripherals56362::boundReadHostReceive(void*, void*, const TWord _inst, void* _set) noexcept
	{
		auto& s = *static_cast<Peripherals56362*>(_set);
		s.touchUnits();
		return readHostReceive(s, s.m_hdi08, _inst);
	}

	PeriphWriteBinding Peripherals56362::bindWrite(const TWord _address)
	{
		if ((_address & 0xffff80) != IoBase)
			return {};
		const uint32_t io = ioIndex(_address);
		// Only the six transmit registers are bound, with the register index as the argument. They
		// are ESAI rows, so the bound write needs no touchUnits, just as the write above skips it.
		if (io >= 0x20 && io <= 0x25)
			return {&Esai::boundWriteTX, &m_esai, io - 0x20};
		return {};
	}

	void Peripherals56362::reset()
	{
		// Makes the next exec run every unit, since the units' deadline worked out before the
		// reset no longer holds.
		touchUnits();
		m_hdi08.reset();
	}

	void Peripherals56362::addSymbols(ISymbolSink& _sink) const
	{
		addVectorSymbols56362(_sink);
		m_esai.setSymbols(_sink);
		m_hdi08.setSymbols(_sink);
		m_timers.setSymbols(_sink);
		addSystemSymbols(_sink);
	}

	void Peripherals56362::setSymbols(Disassembler& _disasm)
	{
		DisassemblerSink sink(_disasm);
		addSymbols(sink);
	}

	void Peripherals56362::terminate()
	{
		touchUnits();
		m_hdi08.terminate();
		m_esai.terminate();
	}

	// The clock estimates the instructions until its sample period ends at two cycles each; code
	// that runs faster reaches that deadline early and comes back with nothing due, and most of
	// the calls that end a period find nothing for the other units either. A call answers the
	// clock's wait alone when the other units can give no smaller one: nothing touched them since
	// they last ran (the clock's own slots included), the deadline is the one stored then, and the
	// clock's wait ends before the earliest they said they would act.
	uint32_t Peripherals56362::exec()
	{
		const uint64_t now = m_dsp ? m_dsp->regs.instructions : 0;
		// Compares the current deadline with the one the last call led to. A difference means that
		// somebody rescheduled the set in between, so the units have to be asked again.
		const bool deadlineKept = getNextExecDeadline() == m_storedDeadline;
		// A clock that is not due is only asked for its remaining wait, so an early call does not
		// advance the sample period.
		const uint32_t c = m_esxiClock.isDue() ? m_esxiClock.exec() : m_esxiClock.waitUntilDue();
		// The comparison is strict, because at equality a unit is due together with the clock. At
		// 1000 with a clock wait of 300, a units' deadline of 1500 allows the short answer, while
		// 1300 does not. The touched flag is tested after the clock has run, so accesses made
		// during its slots count.
		if (deadlineKept && now + c < m_unitsDeadline && !unitsTouched())
		{
			m_storedDeadline = now + c;
			return c;
		}

		// Cleared before the units run, so a touch that happens while they run stays set and
		// forces another full pass.
		takeUnitsTouched();
		const uint32_t h = m_hdi08.exec();
		const uint32_t t = m_timers.exec();
		const uint32_t d = m_dma.exec();
		const uint32_t units = std::min({h, t, d});
		// While transmit events are owed, the deadline is set to now. No later call can then
		// satisfy now + c < m_unitsDeadline, so the host port runs on each of them until the
		// events are delivered.
		m_unitsDeadline = m_hdi08.owesTransmitEvents() ? now : now + units;
		// With a clock wait of 300 and a units' wait of 120 at 1000, the set returns 120 and both
		// stored deadlines become 1120.
		const uint32_t wait = std::min(c, units);
		m_storedDeadline = now + wait;
		return wait;
	}

	// ---- 56367

	struct Io56367 : IoMap<Peripherals56367>
	{
		// The common rows are left out: this set has only an ESAI, and its registers sit 0x20 rows
		// below those of the 56362, so status is row 0x13 instead of 0x33. All other rows are
		// plain storage.
		Io56367()
		{
			using S = Peripherals56367;
			for (uint32_t io = 0x00; io <= 0x05; ++io)
				writes[io] = [](S& _s, const uint32_t _io, const TWord _v) { _s.getEsai().writeTX(_io, _v); };
			for (uint32_t io = 0x08; io <= 0x0b; ++io)
				reads[io] = [](S& _s, const uint32_t _io, Instruction) { return _s.getEsai().readRX(_io - 0x08); };

			reads[0x13] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readStatusRegister(); };
			writes[0x13] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeStatusRegister(_v); };
			writes[0x14] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeControlRegister(_v); };
			reads[0x15] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readTCR(); };
			writes[0x15] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeTransmitControlRegister(_v); };
			reads[0x16] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readTCCR(); };
			writes[0x16] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeTransmitClockControlRegister(_v); };
			reads[0x17] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readRCR(); };
			writes[0x17] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeReceiveControlRegister(_v); };
			reads[0x18] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readRCCR(); };
			writes[0x18] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeReceiveClockControlRegister(_v); };
			reads[0x19] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readTSMA(); };
			writes[0x19] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeTSMA(_v); };
			reads[0x1a] = [](S& _s, uint32_t, Instruction) { return _s.getEsai().readTSMB(); };
			writes[0x1a] = [](S& _s, uint32_t, const TWord _v) { _s.getEsai().writeTSMB(_v); };
		}
	};

	namespace
	{
		const Io56367& io56367()
		{
			static const Io56367 map;
			return map;
		}
	}

	// This ESAI gets no DMA. Its clock comes from the X set, whose constructor takes this set and
	// attaches the ESAI.
	Peripherals56367::Peripherals56367() : m_esai(*this, 2, nullptr)
	{
	}

	Peripherals56367::~Peripherals56367() = default;

	void Peripherals56367::setDSP(DSP* _dsp)
	{
		IPeripherals::setDSP(_dsp);
		if (_dsp)
			_dsp->registerInterruptFunc([] {});
	}

	TWord Peripherals56367::read(const TWord _address, const Instruction _inst)
	{
		const uint32_t io = ioIndex(_address);
		return io56367().reads[io](*this, io, _inst);
	}

	TWord* Peripherals56367::readAsPtr(TWord, Instruction)
	{
		// No register is offered as a pointer, so the status register, which the 56362 set exposes
		// that way, is bound to a function in bindRead instead.
		return nullptr;
	}

	void Peripherals56367::write(const TWord _address, const TWord _value)
	{
		const uint32_t io = ioIndex(_address);
		io56367().writes[io](*this, io, _value);
	}

	// The registers compiled code reaches every audio slot, bound to the ESAI_1 (the rows of Io56367)
	PeriphReadBinding Peripherals56367::bindRead(const TWord _address, Instruction)
	{
		if ((_address & 0xffff80) != IoBase)
			return {};
		const uint32_t io = ioIndex(_address);
		if (io >= 0x08 && io <= 0x0b)
			return {&Esai::boundReadRX, nullptr, &m_esai, io - 0x08};
		// 0xffff93 is row 0x13. The binding must return what the table's readStatusRegister row
		// returns, since either path may serve the same register.
		if (io == 0x13)
			return {&Esai::boundReadStatus, nullptr, &m_esai, 0};
		return {};
	}

	PeriphWriteBinding Peripherals56367::bindWrite(const TWord _address)
	{
		if ((_address & 0xffff80) != IoBase)
			return {};
		const uint32_t io = ioIndex(_address);
		// The transmit block starts at row 0, so the row itself is the register index and no lower
		// bound is needed.
		if (io <= 0x05)
			return {&Esai::boundWriteTX, &m_esai, io};
		return {};
	}

	void Peripherals56367::addSymbols(ISymbolSink& _sink) const
	{
		m_esai.setSymbols(_sink);
	}

	void Peripherals56367::setSymbols(Disassembler& _disasm)
	{
		DisassemblerSink sink(_disasm);
		addSymbols(sink);
	}

	void Peripherals56367::terminate()
	{
		// The ESAI is the only unit of this set to stop; the X set stops its own units separately.
		m_esai.terminate();
	}
}
