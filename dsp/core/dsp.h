#pragma once

#include "dsp/core/dspRegisterId.h"
#include "dsp/core/executionEngine.h"
#include "dsp/core/instructionCache.h"
#include "dsp/core/memory.h"
#include "dsp/core/opcodes.h"
#include "dsp/core/peripheralsInterface.h"
#include "dsp/core/types.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dsp56k
{
	class Disassembler;
	class JitDspMode;
	struct JitBlockRuntimeData;

	// A function run by the execution step before the entry function of the program counter.
	using TDspHook = void (*)(DSP& _dsp);

	enum ProcessingMode : int32_t
	{
		Default = 0,
		InterruptDone = 1,
		FastInterrupt = 2,
		LongInterrupt = 3
	};

	// Status register bits.
	enum SRBit : uint32_t
	{
		SRB_C = 0, SRB_V = 1, SRB_Z = 2, SRB_N = 3, SRB_U = 4, SRB_E = 5, SRB_L = 6, SRB_S = 7,
		SRB_I0 = 8, SRB_I1 = 9, SRB_S0 = 10, SRB_S1 = 11, SRB_SC = 13, SRB_DM = 14, SRB_LF = 15,
		SRB_FV = 16, SRB_SA = 17, SRB_CE = 19, SRB_SM = 20, SRB_RM = 21, SRB_CP0 = 22, SRB_CP1 = 23
	};

	enum SRMask : uint32_t
	{
		SR_C = 1u << SRB_C, SR_V = 1u << SRB_V, SR_Z = 1u << SRB_Z, SR_N = 1u << SRB_N,
		SR_U = 1u << SRB_U, SR_E = 1u << SRB_E, SR_L = 1u << SRB_L, SR_S = 1u << SRB_S,
		SR_I0 = 1u << SRB_I0, SR_I1 = 1u << SRB_I1, SR_S0 = 1u << SRB_S0, SR_S1 = 1u << SRB_S1,
		SR_SC = 1u << SRB_SC, SR_DM = 1u << SRB_DM, SR_LF = 1u << SRB_LF, SR_FV = 1u << SRB_FV,
		SR_SA = 1u << SRB_SA, SR_CE = 1u << SRB_CE, SR_SM = 1u << SRB_SM, SR_RM = 1u << SRB_RM,
		SR_CP0 = 1u << SRB_CP0, SR_CP1 = 1u << SRB_CP1
	};

	// Whether condition cccc (0 cc .. 15 le, the CCCC field) holds for the CCR bits of _sr
	constexpr bool conditionHolds(const TWord _sr, const uint32_t _cccc)
	{
		const bool c = _sr & SR_C, v = _sr & SR_V, z = _sr & SR_Z, n = _sr & SR_N, u = _sr & SR_U, e = _sr & SR_E, l = _sr & SR_L;
		switch (_cccc & 15)
		{
		case 0: return !c;
		case 1: return (n ^ v) == 0;
		case 2: return !z;
		case 3: return !n;
		case 4: return !z && (u || e);
		case 5: return !e;
		case 6: return !l;
		case 7: return !z && (n ^ v) == 0;
		case 8: return c;
		case 9: return (n ^ v) != 0;
		case 10: return z;
		case 11: return n;
		case 12: return z || (!u && !e);
		case 13: return e;
		case 14: return l;
		default: return z || (n ^ v) != 0;
		}
	}

	// The register block. Compiled code addresses it with one base register and fixed
	// displacements, so its order and widths never change (see the offset checks below).
	struct DspRegs
	{
		uint64_t x, y;		// x1 in bits 47..24, x0 in 23..0
		uint64_t a, b;		// a2 in 55..48, a1 in 47..24, a0 in 23..0; bits 63..56 zero
		uint32_t r[8], n[8], m[8];
		uint32_t moduloMask[8], modulo[8];
		uint32_t sr, omr, pc, la, lc, sp;
		uint8_t sc;
		uint64_t ss[16];	// SSH in 47..24, SSL in 23..0
		uint32_t sz, vba, ep;
		uint64_t instructions;
		uint64_t cycles;
	};

	static_assert(offsetof(DspRegs, x) == 0 && offsetof(DspRegs, y) == 8 && offsetof(DspRegs, a) == 16 && offsetof(DspRegs, b) == 24);
	static_assert(offsetof(DspRegs, r) == 32 && offsetof(DspRegs, n) == 64 && offsetof(DspRegs, m) == 96);
	static_assert(offsetof(DspRegs, moduloMask) == 128 && offsetof(DspRegs, modulo) == 160);
	static_assert(offsetof(DspRegs, sr) == 192 && offsetof(DspRegs, omr) == 196 && offsetof(DspRegs, pc) == 200);
	static_assert(offsetof(DspRegs, la) == 204 && offsetof(DspRegs, lc) == 208 && offsetof(DspRegs, sp) == 212 && offsetof(DspRegs, sc) == 216);
	static_assert(offsetof(DspRegs, ss) == 224 && offsetof(DspRegs, sz) == 352 && offsetof(DspRegs, vba) == 356 && offsetof(DspRegs, ep) == 360);
	static_assert(offsetof(DspRegs, instructions) == 368 && offsetof(DspRegs, cycles) == 376 && sizeof(DspRegs) == 384);

	// One entry of the interpreter's per-address cache. {op_ResolveCache, null, null} = unresolved.
	struct InterpreterCacheEntry
	{
		TInstructionFunc handler = nullptr;
		TInstructionFunc moveHandler = nullptr;
		TInstructionFunc aluHandler = nullptr;
	};

	// An optional observer of the DSP's compiled code. Nothing in the program supplies one.
	class IDspDebugger
	{
	public:
		virtual ~IDspDebugger() = default;
		virtual void attach() = 0;
		virtual void detach() = 0;
		virtual void onCompiledBlock(const JitDspMode& _mode, const JitBlockRuntimeData& _block) = 0;
	};

	// One record of the register-change trace.
	struct RegisterChange
	{
		uint32_t reg;
		uint32_t valOld;
		uint32_t valNew;
		uint32_t pc;
		uint32_t ictr;
	};

	// A snapshot of every register (the 24-bit reads of ids 14..23 and 25..66 in id order).
	struct DspRegisterSnapshot
	{
		uint64_t x, y, a, b;
		uint32_t x0, x1, y0, y1, a0, a1;
		uint8_t a2;
		uint32_t b0, b1;
		uint8_t b2;
		std::array<uint32_t, 10> regs14To23;
		std::array<uint32_t, 42> regs25To66;
	};

	// What the libraries above the core give a DSP (DspUnit fills it in): the interpreter's resolving
	// handler, with which every entry of the per-address cache starts, and its variant resolution,
	// and the choice of the peripheral hook from the types of the peripheral sets.
	struct DspServices
	{
		TInstructionFunc resolvingHandler = nullptr;
		TInstructionFunc (*resolveVariant)(Instruction _inst, TWord _op) = nullptr;
		TDspHook (*choosePeripheralHook)(IPeripherals* _x, IPeripherals* _y) = nullptr;
	};

	// One emulated DSP56300 core: registers, memory, interrupts and the execution step over an entry
	// table that an execution engine fills. DspUnit (dsp/unit) is the whole DSP with its recompiler
	// inside, the interpreter's resolving handler in the per-address cache and the peripheral hook.
	class DSP
	{
	public:
		static constexpr uint32_t PendingInterruptCount = 1024;
		static constexpr uint32_t SideQueueCount = 32;
		static constexpr TWord CustomInterruptBase = 256;

		DSP(Memory& _memory, IPeripherals* _peripheralsX, IPeripherals* _peripheralsY);
		~DSP();

		DSP(const DSP&) = delete;
		DSP& operator=(const DSP&) = delete;

		// One execution step: the current hook, then the entry function of the program counter.
		void exec()
		{
			m_currentHook(*this);
			execEntry(regs.pc);
		}

		void resetHW();

		void setPeriph(uint32_t _index, IPeripherals* _peripherals);
		IPeripherals* getPeriph(const uint32_t _index) const { return m_periph[_index]; }
		IPeripherals* getPeriphForArea(const EMemArea _area) const { return m_periph[_area == MemArea_Y ? 1 : 0]; }

		// Stops everything that could keep the DSP thread from ending: sets the termination flag
		// (WAIT and the idle handler return when they see it) and terminates both peripheral sets.
		void terminate();
		bool isTerminating() const { return m_terminating.load(std::memory_order_acquire); }

		// For a catch block on the DSP thread: logs the exception being handled once per kind and
		// address, so that a faulty peripheral or interrupt function neither ends the host process
		// nor floods the log while the DSP goes on
		void reportException(const char* _kind, TWord _address) noexcept;

		// ---- interrupts ----
		bool injectInterrupt(TWord _vector);
		void injectExternalInterrupt(TWord _vector);
		// inline: the peripheral hook asks at every due call, and the side queue is nearly always empty
		void transferPendingInterrupts()
		{
			if (m_sideRead.load(std::memory_order_relaxed) != m_sideWrite.load(std::memory_order_acquire))
				transferSideQueue();
		}
		TWord registerInterruptFunc(std::function<void()> _func);
		bool isInterruptMasked(TWord _vector) const;
		bool execInterruptNow(TWord _vector);
		bool hasPendingInterrupts() const { return m_pendingWrite != m_pendingRead; }
		uint64_t getPendingInterruptReadCount() const { return m_pendingRead; }
		uint64_t getPendingInterruptWriteCount() const { return m_pendingWrite; }

		// WAIT: lets time pass (32 instructions and cycles per round, peripherals run) until an
		// interrupt is pending or the DSP is terminating, then installs the interrupt hook.
		void waitForInterrupt();

		static void execInterrupt(DSP& _dsp);
		static void afterInterrupt(DSP& _dsp);
		static void execNothing(DSP& _dsp);

		TDspHook getPeripheralHook() const { return m_execPeripherals; }
		// Replaces the peripheral hook (and the current hook while it is the peripheral hook).
		void setPeripheralHook(TDspHook _hook);
		TDspHook getCurrentHook() const { return m_currentHook; }
		void setCurrentHook(const TDspHook _hook) { m_currentHook = _hook; }
		TDspHook* getCurrentHookPtr() { return &m_currentHook; }
		const TDspHook* getPeripheralHookPtr() const { return &m_execPeripherals; }
		// Where the pointer to a peripheral set lives, for compiled code that reads it at run time
		IPeripherals* const* getPeriphPtr(const uint32_t _index) const { return &m_periph[_index]; }
		void execPeripherals() { m_execPeripherals(*this); }

		ProcessingMode getProcessingMode() const { return static_cast<ProcessingMode>(m_processingMode); }
		void setProcessingMode(const ProcessingMode _mode) { m_processingMode = _mode; }
		int32_t* getProcessingModePtr() { return &m_processingMode; }

		// ---- dispatch through the JIT's entry table ----
		void setJitEntries(const JitEntry* _entries, size_t _count)
		{
			m_jitEntries = _entries;
			m_jitEntryCount = _count;
		}
		const JitEntry* getJitEntries() const { return m_jitEntries; }
		size_t getJitEntryCount() const { return m_jitEntryCount; }
		// Where the table and its size live, for compiled code that dispatches by itself
		const JitEntry* const* getJitEntriesPtr() const { return &m_jitEntries; }
		const size_t* getJitEntryCountPtr() const { return &m_jitEntryCount; }

		// Runs the entry function of _pc; a program counter outside the table or outside P
		// reaches runPcOutOfRange instead, never memory outside the table.
		void execEntry(const TWord _pc)
		{
			if (_pc < m_jitEntryCount)
				m_jitEntries[_pc](m_entryArgument, _pc);
			else
				execEntryOutsideTable(_pc);
		}

		// What a program counter outside P memory runs: logs once and idles (time goes on, the
		// peripherals and interrupts still run).
		void runPcOutOfRange(TWord _pc);
		bool hasPcOutOfRange() const { return m_pcOutOfRangeLogged; }

		// Instructions (and cycles) that time went on by without code running: the idle steps of
		// a wait and the passes of a polling loop that compiled code skipped. The instruction
		// counter holds them, as the firmware sees time; what really ran is the counter less
		// these. Written by the DSP thread only, read by any.
		void addIdleInstructions(const uint64_t _count) { m_idleInstructions.store(m_idleInstructions.load(std::memory_order_relaxed) + _count, std::memory_order_relaxed); }
		uint64_t getIdleInstructions() const { return m_idleInstructions.load(std::memory_order_relaxed); }

		// The engine that fills the entry table (null detaches it); attaching publishes its table.
		void attachEngine(IExecutionEngine* _engine);
		IExecutionEngine* getEngine() const { return m_engine; }

		// ---- memory ----
		Memory& memory() const { return *m_memory; }
		TWord memRead(const EMemArea _area, const TWord _address) const { return m_memory->get(_area, _address); }
		bool memWrite(const EMemArea _area, const TWord _address, const TWord _value)
		{
			if (_area != MemArea_P && _address >= m_memory->getExternalMemAddress() && _address < m_memory->sizeP())
				return memWriteSharedWithP(_area, _address, _value);
			return m_memory->set(_area, _address, _value);
		}
		bool memWriteP(TWord _address, TWord _value);
		void notifyProgramMemWrite(TWord _address);
		void resetCacheEntry(TWord _address);
		void resetInterpreterCache();
		// Takes the services, resets the per-address cache to their resolving handler and chooses
		// the peripheral hook
		void setServices(const DspServices& _services);

		TWord memReadPeriph(EMemArea _area, TWord _address, Instruction _inst);
		TWord memReadPeriphFFFFC0(EMemArea _area, TWord _offset, Instruction _inst) { return memReadPeriph(_area, 0xffffc0 + _offset, _inst); }
		TWord memReadPeriphFFFF80(EMemArea _area, TWord _offset, Instruction _inst) { return memReadPeriph(_area, 0xffff80 + _offset, _inst); }
		void memWritePeriph(EMemArea _area, TWord _address, TWord _value);
		void memWritePeriphFFFFC0(EMemArea _area, TWord _offset, TWord _value) { memWritePeriph(_area, 0xffffc0 + _offset, _value); }
		void memWritePeriphFFFF80(EMemArea _area, TWord _offset, TWord _value) { memWritePeriph(_area, 0xffff80 + _offset, _value); }

		std::pair<TWord, TWord> getOpcode(const TWord _address) const { return m_memory->getOpcode(_address); }

		// ---- address generation and condition codes ----
		void set_m(uint32_t _index, TWord _value);
		void updateDirtyCCR();
		void setCCRDirty(uint8_t _accumulator, uint64_t _value, uint32_t _bits);
		uint32_t getCCRDirty() const { return m_ccrDirty; }
		uint32_t& ccrDirtyRef() { return m_ccrDirty; }
		void setCCRDirtyMask(const uint32_t _mask) { m_ccrDirty = _mask; }
		void setCCRLastResult(const uint8_t _accumulator, const uint64_t _value) { m_ccrLastResultRegister = _accumulator; m_ccrLastResult = _value; }
		uint64_t getCCRLastResult() const { return m_ccrLastResult; }
		uint8_t getCCRLastResultRegister() const { return m_ccrLastResultRegister; }

		// ---- loops and subroutines (interpreter support) ----
		bool do_exec(TWord _count, TWord _loopEnd);
		bool do_end();
		bool rep_exec(TWord _count);
		void jsr(TWord _address);
		void pushPCSR();

		// ---- interpreter support ----
		TWord fetchPC();
		TWord fetchOpWordB();
		void execOp(TWord _op);
		bool execParallelOp(TInstructionFunc _moveHandler, TInstructionFunc _aluHandler, TWord _op);
		TInstructionFunc resolveVariant(Instruction _inst, TWord _op) const;
		void setAccumulator(const uint32_t _index, const uint64_t _value) { (_index ? regs.b : regs.a) = _value; }
		void resetPeripherals();

		std::vector<InterpreterCacheEntry>& getInterpreterCache() { return m_interpreterCache; }
		const std::vector<InterpreterCacheEntry>& getInterpreterCache() const { return m_interpreterCache; }

		TWord getPcCurrentInstruction() const { return m_pcCurrentInstruction; }
		void setPcCurrentInstruction(const TWord _pc) { m_pcCurrentInstruction = _pc; }
		TWord getOpWordB() const { return m_opWordB; }
		void setOpWordB(const TWord _w) { m_opWordB = _w; }
		TWord getOpWordCount() const { return m_opWordCount; }
		void setOpWordCount(const TWord _c) { m_opWordCount = _c; }

		const Opcodes& getOpcodes() const { return m_opcodes; }
		InstructionCache& getInstructionCache() { return m_instructionCache; }
		const InstructionCache& getInstructionCache() const { return m_instructionCache; }

		void setDebugger(IDspDebugger* _debugger);
		IDspDebugger* getDebugger() const { return m_debugger; }

		// ---- register parts ----
		static TWord lo24(const uint64_t _v) { return static_cast<TWord>(_v & 0xffffff); }
		static TWord hi24(const uint64_t _v) { return static_cast<TWord>((_v >> 24) & 0xffffff); }
		static uint64_t setLo24(const uint64_t _v, const TWord _w) { return (_v & ~0xffffffull) | (_w & 0xffffff); }
		static uint64_t setHi24(const uint64_t _v, const TWord _w) { return (_v & ~(0xffffffull << 24)) | (static_cast<uint64_t>(_w & 0xffffff) << 24); }

		TWord x0() const { return lo24(regs.x); }
		TWord x1() const { return hi24(regs.x); }
		TWord y0() const { return lo24(regs.y); }
		TWord y1() const { return hi24(regs.y); }
		void x0(const TWord _v) { regs.x = setLo24(regs.x, _v); }
		void x1(const TWord _v) { regs.x = setHi24(regs.x, _v); }
		void y0(const TWord _v) { regs.y = setLo24(regs.y, _v); }
		void y1(const TWord _v) { regs.y = setHi24(regs.y, _v); }

		TWord a0() const { return lo24(regs.a); }
		TWord a1() const { return hi24(regs.a); }
		uint8_t a2() const { return static_cast<uint8_t>(regs.a >> 48); }
		TWord b0() const { return lo24(regs.b); }
		TWord b1() const { return hi24(regs.b); }
		uint8_t b2() const { return static_cast<uint8_t>(regs.b >> 48); }
		void a0(const TWord _v) { regs.a = setLo24(regs.a, _v); }
		void a1(const TWord _v) { regs.a = setHi24(regs.a, _v); }
		void a2(const TWord _v) { regs.a = setAcc2(regs.a, _v); }
		void b0(const TWord _v) { regs.b = setLo24(regs.b, _v); }
		void b1(const TWord _v) { regs.b = setHi24(regs.b, _v); }
		void b2(const TWord _v) { regs.b = setAcc2(regs.b, _v); }

		static uint64_t setAcc2(const uint64_t _v, const TWord _w) { return (_v & 0xffffffffffffull) | (static_cast<uint64_t>(_w & 0xff) << 48); }

		// Whole-accumulator writes.
		static uint64_t accFrom24(TWord _v);
		static uint64_t accFrom48(uint64_t _v);
		static uint64_t accFromImm8(uint8_t _v);
		static uint64_t xyFrom24(const TWord _v) { return static_cast<uint64_t>(_v & 0xffffff) << 24; }
		static TWord halfFromImm8(const uint8_t _v) { return static_cast<TWord>(_v) << 16; }

		// The data shifter and limiter: an accumulator read as a 24-bit value; may set L.
		TWord getLimited(uint64_t _acc);
		TWord getALimited() { return getLimited(regs.a); }
		TWord getBLimited() { return getLimited(regs.b); }

		// ---- status register ----
		TWord getSR() { updateDirtyCCR(); return regs.sr; }
		void setSR(const TWord _v) { regs.sr = _v & 0xffffff; m_ccrDirty = 0; }
		bool testSR(const SRBit _bit) { updateDirtyCCR(); return (regs.sr >> _bit) & 1; }
		void setSRBit(const SRBit _bit, const bool _set) { if (_set) regs.sr |= 1u << _bit; else regs.sr &= ~(1u << _bit); }
		TWord getCCR() { updateDirtyCCR(); return regs.sr & 0xff; }
		void setCCR(const TWord _v) { regs.sr = (regs.sr & ~0xffu) | (_v & 0xff); m_ccrDirty = 0; }
		TWord getMR() const { return (regs.sr >> 8) & 0xff; }
		void setMR(const TWord _v) { regs.sr = (regs.sr & ~0xff00u) | ((_v & 0xff) << 8); }
		TWord getCOM() const { return regs.omr & 0xff; }
		void setCOM(const TWord _v) { regs.omr = (regs.omr & ~0xffu) | (_v & 0xff); }
		TWord getEOM() const { return (regs.omr >> 8) & 0xff; }
		void setEOM(const TWord _v) { regs.omr = (regs.omr & ~0xff00u) | ((_v & 0xff) << 8); }
		TWord getInterruptMask() const { return (regs.sr >> 8) & 3; }

		// ---- system stack ----
		TWord ssh();			// reads and pops
		TWord ssl() const { return lo24(regs.ss[regs.sp & 0xf]); }
		TWord sshNoPop() const { return hi24(regs.ss[regs.sp & 0xf]); }
		void ssh(TWord _v);		// pushes, then sets SSH of the new top
		void ssl(const TWord _v) { auto& e = regs.ss[regs.sp & 0xf]; e = setLo24(e, _v); }
		void decSP() { --regs.sp; --regs.sc; }
		void incSP() { ++regs.sp; ++regs.sc; }

		// ---- ALU helpers with lazy condition codes ----
		void alu_abs(bool _b);
		void alu_neg(bool _b);
		void alu_not(bool _b);
		void alu_tst(bool _b);

		// ---- small helpers ----
		static bool bittest(const uint64_t _v, const uint32_t _bit) { return (_v >> _bit) & 1; }
		template<typename T> static bool bittestandchange(T& _v, const uint32_t _bit)
		{
			const bool old = (_v >> _bit) & 1;
			_v ^= static_cast<T>(T(1) << _bit);
			return old;
		}
		static TWord bitreverse24(TWord _v);
		static uint32_t bitMaskFromShift(const uint32_t _n) { return 0x800000 >> _n; }

		// ---- register access by identifier and diagnostics ----
		bool readReg(DspRegisterId _id, uint64_t& _value);
		bool readReg(DspRegisterId _id, TWord& _value);
		bool writeReg(DspRegisterId _id, TWord _value);
		bool writeReg(DspRegisterId _id, uint64_t _value);
		void getRegisters(DspRegisterSnapshot& _regs);

		void decode_QQQQ_read(TWord _qqqq, TWord& _s1, TWord& _s2) const;
		void decode_QQQ_read(const TWord _qqq, TWord& _s1, TWord& _s2) const { decode_QQQQ_read(_qqq & 7, _s1, _s2); }
		TWord decode_QQ_read(TWord _qq) const;
		TWord decode_qq_read(TWord _qq) const;
		TWord decode_qqq_read(TWord _qqq) const;

		void dumpRegisters(std::ostream& _out);
		void traceOp(TWord _pc, TWord _op, TWord _opB, TWord _wordCount);
		std::string getTraceLine(TWord _pc, TWord _op, TWord _opB, TWord _wordCount);
		void traceRegisterChanges();
		void dumpState(std::ostream& _out);
		void coreDump();
		void errNotImplemented(const char* _name);
		void dumpCCCC();
		void logSC(const char* _func);
		void getCCRString(char* _text);
		std::string stackIndent() const;
		const std::vector<RegisterChange>& getRegisterChanges() const { return m_registerChanges; }
		uint32_t getTraceFlags() const { return m_traceFlags; }
		void setTraceFlags(const uint32_t _flags) { m_traceFlags = _flags; }
		const char* getASM() const { return m_asm.c_str(); }

		TWord readIPRC() const;
		TWord readIPRP() const;
		void writeIPRC(TWord _v);
		void writeIPRP(TWord _v);

		Disassembler& getDisassembler() { return *m_disassembler; }

	private:
		void applyPeripheralHookChoice();
		void execEntryOutsideTable(TWord _pc);
		// Moves the interrupts other threads queued into the pending list
		void transferSideQueue();
		void runFastInterrupt(TWord _vector);
		bool memWriteSharedWithP(EMemArea _area, TWord _address, TWord _value);
		void runInterruptFunc(TWord _vector);
		void pushPendingInterrupt(TWord _vector);
		void valueText(std::ostream& _out, DspRegisterId _id, int _width);
		std::string disassembleAt(TWord _pc);

		// The first three fields: the memory, then the peripheral sets of X and Y, so that an
		// area (X 1, Y 2) indexes its peripheral set relative to the memory pointer.
		Memory* m_memory;
		IPeripherals* m_periph[2];

		TWord m_pcCurrentInstruction = 0xffffff;
		TWord m_opWordB = 0;
		TWord m_opWordCount = 0;

		TDspHook m_execPeripherals = nullptr;

	public:
		DspRegs regs{};

	private:
		int32_t m_processingMode = Default;
		TDspHook m_currentHook = nullptr;
		const JitEntry* m_jitEntries = nullptr;
		size_t m_jitEntryCount = 0;
		IExecutionEngine* m_engine = nullptr;
		Jit* m_entryArgument = nullptr;	// passed through to the entry functions, never used here

		uint8_t m_ccrLastResultRegister = 0;
		uint64_t m_ccrLastResult = 0;
		uint32_t m_ccrDirty = 0;

		std::array<TWord, PendingInterruptCount> m_pendingInterrupts{};
		uint64_t m_pendingWrite = 0;
		uint64_t m_pendingRead = 0;

		std::array<TWord, SideQueueCount> m_sideQueue{};
		std::atomic<uint64_t> m_sideWrite{0};
		std::atomic<uint64_t> m_sideRead{0};

		std::vector<std::function<void()>> m_interruptFuncs;

		Opcodes m_opcodes;
		DspServices m_services;
		std::vector<InterpreterCacheEntry> m_interpreterCache;
		InstructionCache m_instructionCache;

		std::vector<RegisterChange> m_registerChanges;
		std::array<uint64_t, DspRegisterIdCount> m_prevRegValues{};
		uint32_t m_traceFlags = 0;
		std::string m_asm;

		std::unique_ptr<Disassembler> m_disassembler;
		IDspDebugger* m_debugger = nullptr;

		std::atomic<bool> m_terminating{false};
		bool m_pcOutOfRangeLogged = false;
		std::atomic<uint64_t> m_idleInstructions{0};
		std::set<std::pair<std::string, TWord>> m_reportedExceptions;
	};
}
