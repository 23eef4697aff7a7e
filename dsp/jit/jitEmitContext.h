#pragma once

#include "dsp/core/peripheralsInterface.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitMem.h"
#include "dsp/jit/jitRegAccess.h"
#include "dsp/jit/jitRegPool.h"
#include "dsp/jit/jitStackHelper.h"
#include "dsp/jit/jitTypes.h"

#include <asmjit/x86.h>

#include <functional>
#include <optional>
#include <string>

namespace dsp56k
{
	struct JitBlockRuntimeData;

	// Host functions that compiled code calls. The first argument is the DSP object (r8 minus the
	// register block's offset inside it).
	using JitPeriphReadFunc = TWord (DSP56K_JIT_CALL *)(void* _dsp, TWord _isY, TWord _address, TWord _instruction) noexcept;
	// The same read in the host's own convention, its arguments where the call set-up of
	// DSP56K_JIT_CALL puts them (rcx, rdx, r8, r9 are its fourth, third, fifth and sixth): it
	// saves no vector registers of its own, compiled code saves those it holds
	using JitPeriphReadHostFunc = TWord (*)(void*, void*, TWord _isY, void* _dsp, TWord _address, TWord _instruction) noexcept;
	// The read of a register at a constant address, in the host's own convention as above: the set
	// as the DSP has it now (rdx, loaded by compiled code from where the record names) and its
	// record (rcx), with the address and the instruction
	using JitPeriphReadSiteFunc = TWord (*)(void*, void*, IPeripherals* _set, const JitPeriphReadSite* _site) noexcept;
	using JitPeriphWriteFunc = void (DSP56K_JIT_CALL *)(void* _dsp, TWord _isY, TWord _address, TWord _value) noexcept;
	using JitMemWriteFunc = void (DSP56K_JIT_CALL *)(void* _dsp, TWord _area, TWord _address, TWord _value) noexcept;

	// Facts of the DSP memory that compiled code bakes in.
	struct JitMemoryLayout
	{
		TWord* area[MemArea_COUNT] = {nullptr, nullptr, nullptr};	// host address of word 0, by EMemArea
		TWord size[MemArea_COUNT] = {0, 0, 0};
		TWord externalMemAddress = 0x20000;
		bool mapped = false;
	};

	// Everything code generation needs to know about the DSP it compiles for.
	struct JitDspBinding
	{
		JitRegisterBlock* regs = nullptr;		// what r8 holds at run time
		int32_t regBlockOffset = 0;				// address of regs minus address of the DSP object
		JitMemoryLayout memory;

		// Compile time: the 32-bit storage of a peripheral register that may be read with a plain
		// load, or null (address has 0xff0000 set).
		std::function<TWord*(EMemArea _area, TWord _address, TWord _instruction)> readAsPtr;
		// Compile time: the bound call of a read or write of a peripheral register at a constant
		// address, or one with a null function (the access then goes through readPeriph/writePeriph)
		std::function<PeriphReadBinding(EMemArea _area, TWord _address, TWord _instruction)> bindRead;
		std::function<PeriphWriteBinding(EMemArea _area, TWord _address)> bindWrite;

		JitPeriphReadFunc readPeriph = nullptr;
		JitPeriphReadHostFunc readPeriphHost = nullptr;	// null: reads call readPeriph
		JitPeriphReadSiteFunc readPeriphSite[2] = {nullptr, nullptr};	// by isY; null: reads call readPeriphHost
		// Compile time: the record of a read at a constant address for readPeriphSite, or null
		std::function<const JitPeriphReadSite*(EMemArea _area, TWord _address, TWord _instruction)> readSite;
		JitPeriphWriteFunc writePeriph = nullptr;
		JitMemWriteFunc memWrite = nullptr;

		// Run time: where compiled code lies in external memory; null: X and Y stores never test it
		JitSharedPCode* sharedPCode = nullptr;
		// N, E and U by table; null, or out of r8's reach: worked out bit by bit
		const JitCcrTables* ccrTables = nullptr;

		void* dspObject() const { return reinterpret_cast<uint8_t*>(regs) - regBlockOffset; }
	};

	// Binding of a real DSP (registers, memory, peripheral sets and the host helpers).
	JitDspBinding makeJitDspBinding(Jit& _jit);

	// The part of a block that code generation works with: the emitter, the host-register pools,
	// the stack helper, the DSP-register cache, register and memory access. The block emitter
	// (JitBlock) derives from it and adds analysis, emission and linking.
	class JitEmitContext
	{
	public:
		using Builder = asmjit::x86::Builder;

		JitEmitContext(Builder& _asm, const JitDspBinding& _binding);
		virtual ~JitEmitContext();

		JitEmitContext(const JitEmitContext&) = delete;
		JitEmitContext& operator=(const JitEmitContext&) = delete;

		Builder& emitter() const { return *m_asm; }
		void setEmitter(Builder& _asm) { m_asm = &_asm; }

		const JitDspBinding& binding() const { return m_binding; }
		void setBinding(const JitDspBinding& _binding) { m_binding = _binding; }

		JitStackHelper& stack() { return m_stack; }
		JitRegpool& gpPool() { return m_gpPool; }
		JitRegpool& xmmPool() { return m_xmmPool; }
		JitDspRegCache& regs() { return m_regs; }
		JitRegAccess& regAccess() { return m_regAccess; }
		Jitmem& mem() { return m_mem; }

		// Mode key the code is specialised on; false when unknown. The default answers what
		// setModeKey stored; the block emitter answers its chain's key.
		virtual bool getModeKey(TWord& _key) const;
		void setModeKey(const std::optional<TWord>& _key) { m_modeKey = _key; }
		int32_t getAddressingModeOf(uint32_t _n) const;

		// Options of the block being compiled (JitConfig's sixteenBitMode, memoryWritesViaHostCall).
		virtual bool sixteenBitMode() const { return m_sixteenBitMode; }
		virtual bool memoryWritesViaHostCall() const { return m_memoryWritesViaHostCall; }
		void setOptions(bool _sixteenBitMode, bool _memoryWritesViaHostCall)
		{
			m_sixteenBitMode = _sixteenBitMode;
			m_memoryWritesViaHostCall = _memoryWritesViaHostCall;
		}

		static constexpr TWord NoFallThroughPc = 0xffffffff;		// Jit::InvalidAddress
		// The constant the block's start gave PC (the address after the block), taken out of its
		// host register while no instruction has been emitted since: a call then needs no save of
		// it. NoFallThroughPc where PC holds no such constant. The block emitter implements it.
		virtual TWord takeBackFallThroughPc() { return NoFallThroughPc; }
		// Gives PC that constant again, once more to be taken back
		virtual void putBackFallThroughPc() {}

		// Emits the computation of every pending condition-code bit into SR (regAccess().ccrDirty()).
		// The block emitter implements it with its instruction emitters; the default reports a failure.
		virtual void emitDirtyCcrUpdate(JitBlockRuntimeData* _runtimeData);

		// Clears everything that belongs to one compiled block: stack lists, pools, cache, CCR mask.
		void resetEmitState();

		// A request the design never makes (a fourth temporary, no free cache register, ...): logged,
		// and the block must not be installed. asmjit's own errors are counted by its error handler.
		void reportCodegenFailure(const std::string& _what);
		bool hasCodegenFailure() const { return m_codegenFailures != 0; }
		// Failures are still counted but not logged (a block that failed before is compiled again)
		void setQuietFailures(const bool _quiet) { m_quietFailures = _quiet; }
		uint32_t codegenFailureCount() const { return m_codegenFailures; }

		// Holder of the scratch register rax (marks it in use while held; reserves nothing).
		class ScopedFlag
		{
		public:
			explicit ScopedFlag(JitEmitContext& _block, bool _acquire = true);
			~ScopedFlag();
			ScopedFlag(const ScopedFlag&) = delete;
			ScopedFlag& operator=(const ScopedFlag&) = delete;

			void acquire();
			void release();
			bool isAcquired() const { return m_acquired; }
			JitGp get() const;

		private:
			JitEmitContext& m_block;
			bool m_acquired = false;
		};

		// An X or Y store of the block may change compiled words (it went through the host): such a
		// block must not jump on into other blocks while their release waits
		void setWritesSharedPMemory() { m_writesSharedPMemory = true; }
		bool writesSharedPMemory() const { return m_writesSharedPMemory; }

		bool isRaxInUse() const { return m_raxInUse; }
		bool isRcxInUse() const { return m_rcxInUse; }
		void setRaxInUse(bool _v) { m_raxInUse = _v; }
		void setRcxInUse(bool _v) { m_rcxInUse = _v; }

	private:
		Builder* m_asm;
		JitDspBinding m_binding;
		JitStackHelper m_stack;
		JitRegpool m_xmmPool;
		JitRegpool m_gpPool;
		JitRegAccess m_regAccess;
		JitDspRegCache m_regs;
		Jitmem m_mem;
		std::optional<TWord> m_modeKey;
		bool m_sixteenBitMode = false;
		bool m_memoryWritesViaHostCall = false;
		uint32_t m_codegenFailures = 0;
		bool m_quietFailures = false;
		bool m_writesSharedPMemory = false;
		bool m_raxInUse = false;
		bool m_rcxInUse = false;
	};
}
