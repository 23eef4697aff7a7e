/*
 * Runs the emulated core one step at a time: the current hook first, then the entry function of
 * the program counter. The hook pointer is the state machine for interrupts: it rests on the
 * peripheral hook, moves to execInterrupt when a vector is queued and passes through
 * afterInterrupt once a fast interrupt is over. Other threads hand vectors over through a side
 * queue that the DSP thread drains into the pending list. Writes that change program words reset
 * the handler cache and inform the engine, so that stale code does not run. E, U and N are worked
 * out only when the status register is read through getSR or a similar accessor.
 */
#include "dsp/core/dsp.h"

#include "base/logging.h"
#include "dsp/core/hexText.h"
#include "dsp/core/disassembler.h"

#include <iomanip>

#include <sched.h>

namespace dsp56k
{
	namespace
	{
		constexpr uint64_t Mask56 = 0x00ffffffffffffffull;

		int64_t signExtend56(const uint64_t _v)
		{
			// Moves bit 55 up to bit 63 and shifts back arithmetically, so 0x80000000000000
			// becomes -2^55; input bits 63..56 are dropped.
			return static_cast<int64_t>(_v << 8) >> 8;
		}
	}

	// Both peripheral pointers must be non-null, as they are used unchecked here; the same object
	// may serve both areas. The handler cache holds null handlers until setServices supplies the
	// resolving one.
	DSP::DSP(Memory& _memory, IPeripherals* _peripheralsX, IPeripherals* _peripheralsY)
		: m_memory(&_memory)
		, m_periph{_peripheralsX, _peripheralsY}
		, m_execPeripherals(&execNothing)	// until the services choose the hook of the peripheral types
	{
		// Both hook pointers must start out equal: setPeripheralHook and pushPendingInterrupt
		// replace the current hook only while it is the peripheral hook.
		m_currentHook = m_execPeripherals;

		m_disassembler = std::make_unique<Disassembler>(m_opcodes);

		_memory.setDSP(this);
		// addSymbol keeps the first name of an address, so the memory's names win over any the
		// peripheral sets add through it later.
		m_disassembler->addSymbols(_memory);

		m_periph[0]->setDSP(this);
		m_periph[1]->setDSP(this);
		m_periph[0]->setSymbols(*m_disassembler);
		m_periph[1]->setSymbols(*m_disassembler);

		resetInterpreterCache();
		resetHW();
	}

	DSP::~DSP() = default;

	void DSP::resetHW()
	{
		resetPeripherals();

		for (uint32_t i = 0; i < 8; ++i)
		{
			// The low 16 bits 0xffff select linear addressing in set_m.
			set_m(i, 0xffffff);
			regs.r[i] = 0;
			regs.n[i] = 0;
		}

		// Must follow resetPeripherals, since these registers live in the X peripheral set.
		writeIPRC(0);
		writeIPRP(0);

		regs.sp = 0;
		regs.sc = 0;
		regs.sz = 0xbadbad;
		// Clears C, V, Z, N, the scaling, loop and mode bits, keeps U, E, L and S, and sets CP1,
		// CP0, I1 and I0. The interrupt mask is then 3, so only vectors below 16 get past
		// isInterruptMasked.
		regs.sr = (regs.sr & 0xffc413f0) | 0xc00300;
		m_ccrDirty = 0;
		m_instructionCache.reset();
		regs.sr &= ~SR_CE;
		regs.vba = 0;
		regs.omr = 0;
		regs.pc = 0;
		regs.instructions = 0;
		regs.cycles = 0;

		if (m_engine)
			m_engine->checkModeChange();
	}

	void DSP::setServices(const DspServices& _services)
	{
		// Stored first because both calls below read m_services.
		m_services = _services;
		resetInterpreterCache();
		applyPeripheralHookChoice();
	}

	void DSP::applyPeripheralHookChoice()
	{
		if (!m_services.choosePeripheralHook)
			return;
		TDspHook hook = m_services.choosePeripheralHook(m_periph[0], m_periph[1]);
		if (!hook)
		{
			// a pair of peripheral sets without a hook: run without peripherals instead of calling null
			LOG("DSP 56300 ERROR: " << "No peripheral hook for this pair of peripheral sets");
			hook = &execNothing;
		}
		setPeripheralHook(hook);
	}

	void DSP::attachEngine(IExecutionEngine* _engine)
	{
		m_engine = _engine;
		m_entryArgument = _engine ? _engine->entryArgument() : nullptr;
		// Detaching empties the entry table; every program counter then ends up in
		// runPcOutOfRange, as there is no engine to ask.
		if (m_engine)
			m_engine->checkModeChange();
		else
			setJitEntries(nullptr, 0);
	}

	void DSP::setPeriph(const uint32_t _index, IPeripherals* _peripherals)
	{
		if (_index > 1 || !_peripherals)
			return;
		m_periph[_index] = _peripherals;
		_peripherals->setDSP(this);
		// The hook depends on the pair of sets, so replacing either one means choosing again.
		applyPeripheralHookChoice();
	}

	void DSP::setPeripheralHook(const TDspHook _hook)
	{
		if (!_hook)
			return;
		// An interrupt hook in progress must stay, or its vector would be lost; it returns to
		// m_execPeripherals by itself. The comparison needs the old value, so it comes before the
		// assignment.
		if (m_currentHook == m_execPeripherals)
			m_currentHook = _hook;
		m_execPeripherals = _hook;
	}

	void DSP::terminate()
	{
		// Set before the peripheral calls, so that whatever they let go already finds
		// isTerminating true.
		m_terminating.store(true, std::memory_order_release);
		m_periph[0]->terminate();
		m_periph[1]->terminate();
	}

	// ---- dispatch ----

	void DSP::execEntryOutsideTable(const TWord _pc)
	{
		// compiled words were overwritten through X or Y: their blocks go before anything runs
		if (m_engine && m_engine->applyDeferredReleases())
		{
			// Starts dispatch over, because the release may have changed the table. The call can
			// come back here and falls through once the engine has nothing left to release.
			execEntry(_pc);
			return;
		}

		// inside P but beyond the entry table: have the JIT cover the address first
		if (m_engine && _pc < m_memory->sizeP())
		{
			m_engine->notifyProgramMemWrite(_pc);
			// The count is read again as the engine may have grown the table; if the address is
			// still not covered, the core idles.
			if (_pc < m_jitEntryCount)
			{
				m_jitEntries[_pc](m_entryArgument, _pc);
				return;
			}
		}
		runPcOutOfRange(_pc);
	}

	void DSP::runPcOutOfRange(const TWord _pc)
	{
		if (!m_pcOutOfRangeLogged)
		{
			// resetHW leaves this flag set, so the message does not repeat after a reset.
			m_pcOutOfRangeLogged = true;
			LOG("DSP 56300 ERROR: " << "Program counter " << Hex6{_pc} << " is outside of P memory (size " << Hex6{m_memory->sizeP()} << "), the DSP stops executing code");
		}

		// idle like WAIT: time goes on, so peripherals and interrupts keep running
		regs.instructions += 32;
		regs.cycles += 32;
		addIdleInstructions(32);
	}

	// ---- interrupts ----

	void DSP::pushPendingInterrupt(const TWord _vector)
	{
		// Both counters run on without wrapping and are masked only when indexing, so their
		// difference is the fill level. With write 1030 and read 6 the list is full (1024), and
		// 1030 & 1023 is slot 6 again. The size must stay a power of two.
		if (m_pendingWrite - m_pendingRead >= PendingInterruptCount)
		{
			LOG("DSP 56300 ERROR: " << "Interrupt queue full, vector " << Hex6{_vector} << " dropped");
			return;
		}

		m_pendingInterrupts[m_pendingWrite & (PendingInterruptCount - 1)] = _vector;
		++m_pendingWrite;

		// While afterInterrupt is installed nothing needs to change here: it compares the counters
		// itself and picks execInterrupt.
		if (m_currentHook == m_execPeripherals)
			m_currentHook = &execInterrupt;
	}

	bool DSP::injectInterrupt(const TWord _vector)
	{
		pushPendingInterrupt(_vector);
		return true;
	}

	void DSP::injectExternalInterrupt(const TWord _vector)
	{
		// Only one thread may be in here at a time: the write counter is read and advanced without
		// a compare-and-swap, so two callers would fill the same slot. The DSP thread itself must
		// not wait on a full queue, since it is the one that drains it.
		const uint64_t w = m_sideWrite.load(std::memory_order_relaxed);

		while (w - m_sideRead.load(std::memory_order_acquire) >= SideQueueCount)
		{
			// a DSP that is being stopped will never drain the queue
			if (isTerminating())
				return;
			sched_yield();
		}

		m_sideQueue[w & (SideQueueCount - 1)] = _vector;
		// The release store publishes the slot filled just before; the acquire load in
		// transferSideQueue pairs with it.
		m_sideWrite.store(w + 1, std::memory_order_release);
	}

	void DSP::transferSideQueue()
	{
		uint64_t r = m_sideRead.load(std::memory_order_relaxed);

		while (r != m_sideWrite.load(std::memory_order_acquire))
		{
			// Copied out before the read counter moves on, because from then on the writer may
			// reuse the slot.
			const TWord v = m_sideQueue[r & (SideQueueCount - 1)];
			++r;
			m_sideRead.store(r, std::memory_order_release);
			pushPendingInterrupt(v);
		}
	}

	TWord DSP::registerInterruptFunc(std::function<void()> _func)
	{
		m_interruptFuncs.push_back(std::move(_func));
		// The first function gets vector 256, the second 257; the position in the list is the
		// identity, so entries must not be removed or reordered.
		return CustomInterruptBase + static_cast<TWord>(m_interruptFuncs.size() - 1);
	}

	bool DSP::isInterruptMasked(const TWord _vector) const
	{
		// Vectors below 16 have level 3, the others 2. Only mask 3 therefore blocks anything, and
		// it blocks every vector from 16 up.
		const TWord level = _vector < 16 ? 3 : 2;
		return level < getInterruptMask();
	}

	void DSP::runFastInterrupt(const TWord _vector)
	{
		m_pcCurrentInstruction = _vector;
		// In this mode fetchOpWordB leaves PC alone, as PC still belongs to the interrupted
		// program.
		m_processingMode = FastInterrupt;

		const TWord pc = regs.pc;

		execEntry(_vector);

		if (m_processingMode == LongInterrupt)
		{
			// the vector jumped into a service routine: it runs until RTI
			if (m_engine)
				m_engine->checkModeChange();
		}
		else
		{
			m_processingMode = InterruptDone;
			m_currentHook = &afterInterrupt;
			// The interrupted program resumes where it was. In the long case PC stays in the
			// service routine instead.
			regs.pc = pc;
		}
	}

	void DSP::execInterrupt(DSP& _dsp)
	{
		// A long interrupt leaves this hook installed, so the step after its start also gets here,
		// often with an empty list.
		if (_dsp.m_pendingRead == _dsp.m_pendingWrite)
		{
			// nothing pending (WAIT ended by termination): back to the peripherals
			_dsp.m_currentHook = _dsp.m_execPeripherals;
			return;
		}

		const TWord v = _dsp.m_pendingInterrupts[_dsp.m_pendingRead & (PendingInterruptCount - 1)];

		// Registered functions run without a look at the interrupt mask on this path, unlike in
		// execInterruptNow.
		if (v >= CustomInterruptBase)
		{
			const TWord index = v - CustomInterruptBase;

			if (index < _dsp.m_interruptFuncs.size())
				_dsp.runInterruptFunc(v);
			else
				LOG("DSP 56300 ERROR: " << "No interrupt function registered for vector " << Hex6{v});

			_dsp.m_processingMode = Default;
			++_dsp.m_pendingRead;
			// Compared after the function has run, so a vector it injected is taken on the next
			// step.
			_dsp.m_currentHook = _dsp.m_pendingRead == _dsp.m_pendingWrite ? _dsp.m_execPeripherals : &execInterrupt;
			return;
		}

		// A masked vector stays at the head with this hook installed and is tried again each step;
		// whatever is queued behind it waits.
		if (_dsp.isInterruptMasked(v))
			return;

		++_dsp.m_pendingRead;
		_dsp.runFastInterrupt(v);
	}

	// The vector must have a registered index; both callers check that first.
	void DSP::runInterruptFunc(const TWord _vector)
	{
		const auto& func = m_interruptFuncs[_vector - CustomInterruptBase];
		if (!func)
		{
			// registered empty: skipped, as a vector without a function is
			if (m_reportedExceptions.emplace("Empty interrupt function", _vector).second)
				LOG("Empty interrupt function for vector " << Hex6{_vector} << ", it is skipped");
			return;
		}
		try
		{
			func();
		}
		catch (...)
		{
			reportException("Interrupt function", _vector);
		}
	}

	void DSP::reportException(const char* _kind, const TWord _address) noexcept
	{
		try
		{
			std::string what = "unknown exception";
			try
			{
				// Rethrows the exception being handled to learn its type. Outside a catch block
				// this would end the process.
				throw;
			}
			catch (const std::exception& _e)
			{
				what = _e.what();
			}
			catch (...)
			{
			}
			if (m_reportedExceptions.emplace(_kind, _address).second)
				LOG(_kind << " at $" << Hex6{_address} << " failed: " << what << "; the DSP goes on (logged once)");
		}
		catch (...)
		{
			// no memory left for the message: the DSP goes on without it
		}
	}

	void DSP::afterInterrupt(DSP& _dsp)
	{
		_dsp.m_processingMode = Default;
		_dsp.m_currentHook = _dsp.m_pendingRead == _dsp.m_pendingWrite ? _dsp.m_execPeripherals : &execInterrupt;
	}

	void DSP::execNothing(DSP&)
	{
	}

	bool DSP::execInterruptNow(const TWord _vector)
	{
		if (isInterruptMasked(_vector))
			return false;

		if (_vector >= CustomInterruptBase)
		{
			const TWord index = _vector - CustomInterruptBase;
			if (index < m_interruptFuncs.size())
				runInterruptFunc(_vector);
			return true;
		}

		runFastInterrupt(_vector);

		// After a fast interrupt this is normally one step: the afterInterrupt hook sets Default,
		// and the same step also runs one entry of the interrupted program. A long interrupt runs
		// until its routine ends.
		while (m_processingMode != Default && !isTerminating())
			exec();

		return true;
	}

	void DSP::waitForInterrupt()
	{
		while (m_pendingRead == m_pendingWrite && !isTerminating())
		{
			regs.instructions += 32;
			regs.cycles += 32;
			addIdleInstructions(32);
			// Called directly since the current hook is not run in this loop. With execNothing
			// installed only termination ends the wait.
			m_execPeripherals(*this);
		}
		m_currentHook = &execInterrupt;
	}

	// ---- memory ----

	bool DSP::memWriteP(const TWord _address, const TWord _value)
	{
		const TWord old = m_memory->get(MemArea_P, _address);

		if (_address < m_memory->sizeP())
			m_memory->p()[_address] = _value & 0xffffff;

		// Writing the same word again keeps its handler and compiled code. The memory is updated
		// beforehand, so an engine reading it now finds the new word.
		if (_address < m_interpreterCache.size() && old != _value)
		{
			m_interpreterCache[_address].handler = m_services.resolvingHandler;
			if (m_engine)
				m_engine->notifyProgramMemWrite(_address);
		}
		return true;
	}

	bool DSP::memWriteSharedWithP(const EMemArea _area, const TWord _address, const TWord _value)
	{
		// From the external start on, an X or Y word is a P word too (in the mapped views and in
		// the fallback layout alike): a change reaches the handler cache and compiled code as a
		// P write does
		const TWord old = m_memory->p()[_address];
		// The unchecked access to P relies on memWrite, which sends only addresses below sizeP
		// here.
		m_memory->set(_area, _address, _value);
		if (m_memory->p()[_address] != old)
		{
			resetCacheEntry(_address);
			if (m_engine)
				m_engine->notifySharedDataWrite(_address);
		}
		return true;
	}

	void DSP::notifyProgramMemWrite(const TWord _address)
	{
		// Resets the entry whether or not the word has changed, unlike memWriteP.
		resetCacheEntry(_address);

		// the JIT sizes its tables after the address: never hand it one outside P
		if (m_engine && _address < m_memory->sizeP())
			m_engine->notifyProgramMemWrite(_address);
	}

	void DSP::resetCacheEntry(const TWord _address)
	{
		if (_address < m_interpreterCache.size())
			m_interpreterCache[_address].handler = m_services.resolvingHandler;
	}

	void DSP::resetInterpreterCache()
	{
		m_interpreterCache.assign(m_memory->sizeP(), InterpreterCacheEntry{m_services.resolvingHandler, nullptr, nullptr});
	}

	TWord DSP::memReadPeriph(const EMemArea _area, const TWord _address, const Instruction _inst)
	{
		try
		{
			// The OR lifts short addresses into the top page: 0xffc0 becomes 0xffffc0. A read that
			// throws yields 0.
			return getPeriphForArea(_area)->read(_address | 0xff0000, _inst);
		}
		catch (...)
		{
			reportException(_area == MemArea_Y ? "Peripheral read of Y" : "Peripheral read of X", _address | 0xff0000);
		}
		return 0;
	}

	void DSP::memWritePeriph(const EMemArea _area, const TWord _address, const TWord _value)
	{
		try
		{
			getPeriphForArea(_area)->write(_address | 0xff0000, _value);
		}
		catch (...)
		{
			reportException(_area == MemArea_Y ? "Peripheral write of Y" : "Peripheral write of X", _address | 0xff0000);
		}
	}

	// ---- address generation and condition codes ----

	void DSP::set_m(const uint32_t _index, const TWord _value)
	{
		const uint32_t i = _index & 7;
		regs.m[i] = _value;

		const TWord low = _value & 0xffff;

		if (low == 0xffff)
		{
			regs.moduloMask[i] = 0xffffff;
			regs.modulo[i] = 0;
		}
		else if (low == 0)
		{
			// Modulo keeps its previous value in this mode, so the mask has to be tested before
			// it.
			regs.moduloMask[i] = 0;
		}
		else if (low <= 0x7fff)
		{
			// Smears the highest set bit downwards to get the enclosing power-of-two block. For 9,
			// a buffer of 10 words, 9 | 4 is 13 and 13 | 3 is 15: mask 15, modulo 10.
			TWord s = _value | (_value >> 1);
			s |= s >> 2;
			s |= s >> 4;
			s |= s >> 8;
			regs.moduloMask[i] = s;
			regs.modulo[i] = _value + 1;
		}
		else
		{
			const TWord mask = low & 0x3fff;
			regs.moduloMask[i] = mask;
			// Holds only for masks of the form 2^k - 1: 0x801f gives 0x1f and passes, 0x8005 gives
			// 5 and is logged.
			if ((mask & (mask + 1)) != 0)
				LOG("Configured multiple-wrap-around mode with non power-of-two size!" << Hex6{mask});
			regs.modulo[i] = 0xffffffff;
		}
	}

	// Z and V are not handled here, so operations that defer the other flags must set those
	// themselves.
	void DSP::updateDirtyCCR()
	{
		if (!m_ccrDirty)
			return;
		m_ccrDirty = 0;

		const uint64_t r = m_ccrLastResult;
		const uint32_t s0 = (regs.sr >> SRB_S0) & 1;
		const uint32_t s1 = (regs.sr >> SRB_S1) & 1;

		// E looks at bits 55 down to 47 + S0 - S1 of the result (46 under scale-up): bit 55 is always part
		// of the check, also under scale-up, where shifting the no-scaling mask right would drop it
		const uint64_t mask = (0x3ffull << (1 + s0 - s1)) & 0x3ff;
		// Bit 46 lands in bit 0, and without scaling the mask is 0x3fe. 0x00800000000000 gives 2,
		// neither 0 nor the mask, so E is set; 0x007fffff000000 gives 0 and E is clear.
		const uint64_t t = static_cast<uint64_t>(signExtend56(r) >> 46) & mask;
		const bool e = t != mask && t != 0;

		const int32_t d = static_cast<int32_t>(s0) - static_cast<int32_t>(s1);
		// U means that the two bits below the integer part agree: 47 and 46 without scaling, 48
		// and 47 when S0 is set, 46 and 45 when S1 is.
		const bool u = ((r >> (47 + d)) & 1) == ((r >> (46 + d)) & 1);
		const bool n = (r >> 55) & 1;

		setSRBit(SRB_E, e);
		setSRBit(SRB_U, u);
		setSRBit(SRB_N, n);
	}

	void DSP::setCCRDirty(const uint8_t _accumulator, const uint64_t _value, const uint32_t _bits)
	{
		// Only the latest result is kept: flags still pending from an earlier one are computed
		// from this one.
		m_ccrDirty |= _bits;
		m_ccrLastResult = _value;
		m_ccrLastResultRegister = _accumulator;
	}

	// ---- loops and subroutines ----

	void DSP::pushPCSR()
	{
		incSP();
		// getSR settles pending flags first, so the saved SR is complete.
		regs.ss[regs.sp & 0xf] = (static_cast<uint64_t>(regs.pc & 0xffffff) << 24) | getSR();
	}

	void DSP::jsr(const TWord _address)
	{
		pushPCSR();
		regs.pc = _address;
	}

	// PC must already point at the first word of the body, since pushPCSR saves it as the loop
	// start.
	bool DSP::do_exec(TWord _count, const TWord _loopEnd)
	{
		if (_count == 0)
		{
			if (!(regs.sr & SR_SC))
			{
				regs.pc = _loopEnd + 1;
				return true;
			}
			// With SR_SC set a count of 0 means 65536 passes; otherwise the body is skipped.
			_count = 0x10000;
		}

		incSP();
		regs.ss[regs.sp & 0xf] = (static_cast<uint64_t>(regs.la & 0xffffff) << 24) | (regs.lc & 0xffffff);
		regs.la = _loopEnd;
		regs.lc = _count;
		// Pushed before LF is set, so that do_end finds the LF of the surrounding code.
		pushPCSR();

		// Taken after both pushes. If SC was 2 it is now 4: a subroutine goes to 5 and comes back,
		// while a do_end inside the body drops it to 2 and ends the loop.
		const uint8_t scStart = regs.sc;
		// a counted loop, also inside a DO FOREVER: FV clear
		regs.sr = (regs.sr | SR_LF) & ~SR_FV;
		++regs.instructions;

		do
		{
			m_currentHook(*this);
			execEntry(regs.pc);

			if (regs.pc == regs.la + 1)
			{
				if (!(regs.sr & SR_LF))
					break;
				// LC is tested before it is lowered: a count of 3 ends its passes with 3, 2 and 1,
				// which makes three runs.
				if (regs.lc < 2)
				{
					regs.pc = regs.la + 1;
					do_end();
					break;
				}
				--regs.lc;
				regs.pc = sshNoPop();
			}
		}
		while (regs.sc >= scStart && !isTerminating());

		return true;
	}

	bool DSP::do_end()
	{
		// LF and FV as before the loop (FV: set by DO FOREVER)
		setSRBit(SRB_LF, (ssl() & SR_LF) != 0);
		setSRBit(SRB_FV, (ssl() & SR_FV) != 0);
		// Frees the PC/SR entry, which has to be read before this; LA and LC lie in the entry
		// below. PC itself is left to the caller.
		decSP();
		regs.lc = ssl();
		regs.la = sshNoPop();
		decSP();
		return true;
	}

	bool DSP::rep_exec(const TWord _count)
	{
		const TWord savedLC = regs.lc;
		regs.lc = _count;
		++regs.instructions;

		m_pcCurrentInstruction = regs.pc;
		const auto [op, opB] = getOpcode(regs.pc);
		m_opWordB = opB;
		++regs.pc;
		// _count must be at least 1, or this wraps. A count of 3 gives one run here and two in the
		// loop below, with LC at 1 and 0.
		regs.lc = _count - 1;
		m_opWordCount = 1;

		const TWord pcRep = m_pcCurrentInstruction;

		if (pcRep >= m_interpreterCache.size())
		{
			regs.lc = savedLC;
			return true;
		}

		m_interpreterCache[pcRep].handler(*this, op);
		if (m_pcCurrentInstruction == pcRep)
			++regs.instructions;

		while (regs.lc >= 1 && m_pcCurrentInstruction < m_interpreterCache.size() && !isTerminating())
		{
			--regs.lc;
			// every pass starts where the first did: a two-word instruction takes its extension
			// word again instead of moving PC on by another word
			regs.pc = pcRep + 1;
			m_opWordCount = 1;
			m_interpreterCache[m_pcCurrentInstruction].handler(*this, op);
			++regs.instructions;
		}

		regs.lc = savedLC;
		return true;
	}

	// ---- interpreter support ----

	TWord DSP::fetchPC()
	{
		const auto [op, opB] = getOpcode(regs.pc);
		m_opWordB = opB;
		++regs.pc;
		return op;
	}

	TWord DSP::fetchOpWordB()
	{
		++m_opWordCount;
		// In a fast interrupt PC is that of the interrupted program and must not move over the
		// vector's extension word.
		if (m_processingMode != FastInterrupt)
			++regs.pc;
		return m_opWordB;
	}

	void DSP::execOp(const TWord _op)
	{
		m_opWordCount = 1;
		const TWord pc = m_pcCurrentInstruction;
		if (pc >= m_interpreterCache.size())
			return;
		m_interpreterCache[pc].handler(*this, _op);
		if (m_pcCurrentInstruction == pc)
			++regs.instructions;
	}

	bool DSP::execParallelOp(const TInstructionFunc _moveHandler, const TInstructionFunc _aluHandler, const TWord _op)
	{
		const uint64_t oldA = regs.a;
		const uint64_t oldB = regs.b;

		_aluHandler(*this, _op);

		const uint64_t aluA = regs.a;
		const uint64_t aluB = regs.b;

		// the move sees the accumulators as they were before the ALU operation
		regs.a = oldA;
		regs.b = oldB;

		_moveHandler(*this, _op);

		// Only an accumulator the ALU changed is written back, so a move into the other one
		// survives. If both write the same one, a changed ALU result wins.
		if (aluA != oldA)
			regs.a = aluA;
		if (aluB != oldB)
			regs.b = aluB;
		return true;
	}

	TInstructionFunc DSP::resolveVariant(const Instruction _inst, const TWord _op) const
	{
		// Null when no service is set; callers have to expect that.
		return m_services.resolveVariant ? m_services.resolveVariant(_inst, _op) : nullptr;
	}

	void DSP::resetPeripherals()
	{
		m_periph[0]->reset();
		if (m_periph[1] != m_periph[0])
			m_periph[1]->reset();
	}

	void DSP::setDebugger(IDspDebugger* _debugger)
	{
		if (_debugger == m_debugger)
			return;

		if (m_debugger)
			m_debugger->detach();

		m_debugger = _debugger;

		if (!m_debugger)
			return;

		m_debugger->attach();

		// Reports blocks compiled before the debugger came, which it would otherwise miss.
		if (m_engine)
			m_engine->reportCompiledBlocks(*m_debugger);
	}

	// ---- register parts ----

	uint64_t DSP::accFrom24(const TWord _v)
	{
		// Sign-extends into the top byte and clears the low word: 0x800000 becomes
		// 0xff800000000000.
		const int64_t s = static_cast<int64_t>(static_cast<int32_t>(_v << 8) >> 8);
		return (static_cast<uint64_t>(s) << 24) & Mask56;
	}

	uint64_t DSP::accFrom48(const uint64_t _v)
	{
		const int64_t s = static_cast<int64_t>(_v << 16) >> 16;
		return static_cast<uint64_t>(s) & Mask56;
	}

	uint64_t DSP::accFromImm8(const uint8_t _v)
	{
		const int64_t s = static_cast<int8_t>(_v);
		return (static_cast<uint64_t>(s) << 40) & Mask56;
	}

	TWord DSP::getLimited(const uint64_t _acc)
	{
		int64_t v = signExtend56(_acc);

		// S1 doubles and S0 halves before the limit test; with both set S1 wins. Under S1,
		// 0x00400000000000 becomes 0x00800000000000 and is limited to 0x7fffff with L set.
		if (regs.sr & SR_S1)
			v = signExtend56(static_cast<uint64_t>(v) << 1);
		else if (regs.sr & SR_S0)
			v >>= 1;

		if (v < -0x800000000000ll)
		{
			regs.sr |= SR_L;
			return 0x800000;
		}
		if (v > 0x7fffff000000ll)
		{
			regs.sr |= SR_L;
			return 0x7fffff;
		}
		return static_cast<TWord>((static_cast<uint64_t>(v) >> 24) & 0xffffff);
	}

	// ---- system stack ----

	TWord DSP::ssh()
	{
		const TWord v = sshNoPop();
		decSP();
		return v;
	}

	void DSP::ssh(const TWord _v)
	{
		incSP();
		auto& e = regs.ss[regs.sp & 0xf];
		// Only the high half is written; SSL of the new entry keeps what the slot held before.
		e = setHi24(e, _v);
	}

	// ---- ALU helpers ----

	void DSP::alu_abs(const bool _b)
	{
		uint64_t& acc = _b ? regs.b : regs.a;
		const int64_t v = signExtend56(acc);
		// -2^55 has no positive counterpart in 56 bits and comes out unchanged as
		// 0x80000000000000.
		acc = static_cast<uint64_t>(v < 0 ? -v : v) & Mask56;
		setSRBit(SRB_Z, acc == 0);
		setCCRDirty(_b ? 1 : 0, acc, 0xb8);
	}

	void DSP::alu_neg(const bool _b)
	{
		uint64_t& acc = _b ? regs.b : regs.a;
		acc = static_cast<uint64_t>(-signExtend56(acc)) & Mask56;
		setSRBit(SRB_Z, acc == 0);
		if (regs.sr & SR_V)
			regs.sr |= SR_L;
		setCCRDirty(_b ? 1 : 0, acc, 0xb8);
	}

	void DSP::alu_not(const bool _b)
	{
		uint64_t& acc = _b ? regs.b : regs.a;
		// Inverts bits 47..24 only; the low word and the top byte stay, and Z judges the middle
		// word alone.
		const TWord a1 = ~hi24(acc) & 0xffffff;
		acc = setHi24(acc, a1);
		setSRBit(SRB_N, (acc >> 47) & 1);
		setSRBit(SRB_Z, a1 == 0);
		setSRBit(SRB_V, false);
	}

	void DSP::alu_tst(const bool _b)
	{
		const uint64_t acc = (_b ? regs.b : regs.a) & Mask56;
		setSRBit(SRB_Z, acc == 0);
		setSRBit(SRB_V, false);
		setCCRDirty(_b ? 1 : 0, acc, 0x38);
	}

	TWord DSP::bitreverse24(TWord _v)
	{
		TWord r = 0;
		for (int i = 0; i < 24; ++i)
		{
			// Bit 0 leaves first and ends up as bit 23, so 0x000001 becomes 0x800000.
			r = (r << 1) | (_v & 1);
			_v >>= 1;
		}
		return r;
	}

	TWord DSP::readIPRC() const
	{
		return m_periph[0]->read(0xffffff, Nop);
	}

	TWord DSP::readIPRP() const
	{
		return m_periph[0]->read(0xfffffe, Nop);
	}

	void DSP::writeIPRC(const TWord _v)
	{
		// Bypasses the catch block of memWritePeriph, so an exception from the peripheral set
		// reaches the caller.
		m_periph[0]->write(0xffffff, _v);
	}

	void DSP::writeIPRP(const TWord _v)
	{
		m_periph[0]->write(0xfffffe, _v);
	}
}
