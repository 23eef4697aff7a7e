// Conditional execution (IFcc, IFcc.U), debugging (DEBUG, DEBUGcc), processor control (WAIT, RESET,
// STOP) and the instruction-cache instructions (PFLUSHUN, PFREE, PLOCK).

#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitOpsCtlHelpers.h"

#include "dsp/core/dsp.h"
#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodes.h"
#include "base/debugger.h"
#include "dsp/interpreter/interpreter.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitIf.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// EMR, MR and CCR: the condition codes are handled by the conditional itself
		constexpr uint64_t StatusRegisterBits = jitRegBits::bit(jitRegBits::EMR) | jitRegBits::bit(jitRegBits::MR) | jitRegBits::bit(jitRegBits::CCR);

		template<Instruction I>
		void ifcc(JitOps& _ops, const TWord _op, const bool _keepCcr)
		{
			// the word's ALU half is its first instruction, IFcc its move half
			const auto& word = _ops.decodedWord(_op);
			if(word.i2 == JitDecodedWord::None)
				return;
			const auto aluInst = static_cast<Instruction>(word.i1);

			// Everything the operation reads or writes is cached before the branch, so that both paths
			// leave the cache alike; a destination is loaded too: it keeps its value when the condition fails
			const uint64_t written = word.written & ~StatusRegisterBits;
			const uint64_t read = word.read & ~StatusRegisterBits;

			auto& cache = _ops.m_block.regs();
			const auto locked = cache.lockRegisters(read | written, written);
			const bool srLockedHere = !cache.isLocked(DspSR);
			cache.get(DspSR, JitAccess::Read);
			if(srLockedHere)
				cache.lock(DspSR);

			const uint32_t cccc = getFieldValue<I, Field_CCCC>(_op);

			auto jumpIfFalse = [&](const Label& _false)
			{
				const uint8_t c = _ops.testCondition(cccc);
				_ops.jcc(invertCondition(c), _false);
			};

			auto trueBranch = [&]
			{
				const uint32_t writtenBefore = _ops.m_ccrWritten;

				if(!_keepCcr)
				{
					_ops.emit(aluInst, _op);
					// a write that may not happen does not hide the value the block started with
					_ops.m_ccrRead |= _ops.m_ccrWritten & ~writtenBefore;
					return;
				}

				// SR is saved in the vector temporary; inside a REP that holds it, in a general-purpose one
				const bool useXmm = !_ops.m_block.xmmPool().empty();
				JitPooledReg savedSr = useXmm ? JitPooledReg(_ops.m_block, _ops.m_block.xmmPool()) : JitPooledReg(_ops.m_block);
				{
					DspValue sr(_ops.m_block, DspSR, JitAccess::Read);
					if(useXmm)
						_ops.m_asm.movd(savedSr.xmm(), sr.r32());
					else
						_ops.m_asm.mov(savedSr.r32(), sr.r32());
				}
				const uint32_t dirty = _ops.m_ccrDirty;

				_ops.m_ccrRestoreAfter = true;
				_ops.emit(aluInst, _op);
				_ops.m_ccrRestoreAfter = false;

				_ops.m_ccrDirty = dirty;
				_ops.m_ccrWritten = writtenBefore;

				// whatever the operation did to the CCR is undone; SR's other bits keep what it wrote
				DspValue sr(_ops.m_block, DspSR, JitAccess::ReadWrite);
				if(useXmm)
					_ops.m_asm.movd(x86::eax, savedSr.xmm());
				else
					_ops.m_asm.mov(x86::eax, savedSr.r32());
				_ops.m_asm.and_(x86::eax, Imm(0xff));
				_ops.m_asm.and_(sr.r32(), Imm(~0xff));
				_ops.m_asm.or_(sr.r32(), x86::eax);
			};

			If(_ops.m_block, &_ops.m_blockRuntimeData, jumpIfFalse, trueBranch, true);

			if(srLockedHere)
				cache.unlock(DspSR);
			cache.unlockRegisters(locked);
		}

		void debug(JitOps& _ops, const TWord _op)
		{
			// The handler and a debugger see every register; nothing leaves the cache
			_ops.m_block.regs().storeAll();
			_ops.callDspFunction(reinterpret_cast<const void*>(&jitCtl::dspDebug), _op);
		}

		void callWithRegistersStored(JitOps& _ops, const void* _function, const TWord _arg)
		{
			// The host function may look at SR (interrupt masking) or other registers
			_ops.m_block.regs().storeAll();
			_ops.callDspFunction(_function, _arg);
		}
	}

	namespace jitCtl
	{
		uint32_t DSP56K_JIT_CALL dspDebug(DSP& _dsp, const uint32_t _op) noexcept
		{
			op_Debug(_dsp, _op);
			return 0;
		}

		uint32_t DSP56K_JIT_CALL dspDebugBreak(DSP&, uint32_t) noexcept
		{
			breakIntoDebugger();
			return 0;
		}

		uint32_t DSP56K_JIT_CALL dspWait(DSP& _dsp, uint32_t) noexcept
		{
			// Ends when an interrupt is pending or the DSP is stopping, so that a stopping DSP thread
			// never hangs here; the next execution step takes the interrupt
			_dsp.waitForInterrupt();
			return 0;
		}

		uint32_t DSP56K_JIT_CALL dspInterrupt(DSP& _dsp, const uint32_t _vector) noexcept
		{
			// queued: the next execution step takes it, the instruction ends its block
			_dsp.injectInterrupt(_vector);
			return 0;
		}

		uint32_t DSP56K_JIT_CALL dspReset(DSP& _dsp, uint32_t) noexcept
		{
			IPeripherals* x = _dsp.getPeriph(0);
			IPeripherals* y = _dsp.getPeriph(1);
			if(x)
				x->reset();
			if(y && y != x)
				y->reset();
			return 0;
		}

		uint32_t DSP56K_JIT_CALL dspPflushun(DSP&, uint32_t) noexcept
		{
			return 0;
		}

		uint32_t DSP56K_JIT_CALL dspPfree(DSP& _dsp, uint32_t) noexcept
		{
			_dsp.getInstructionCache().unlockAll();
			return 0;
		}

		uint32_t DSP56K_JIT_CALL dspPlock(DSP& _dsp, const uint32_t _address) noexcept
		{
			// no free sector: nothing is locked
			_dsp.getInstructionCache().lock(_address & Mask24);
			return 0;
		}
	}

	void JitOps::op_Ifcc(const TWord _op) { ifcc<Ifcc>(*this, _op, true); }
	void JitOps::op_Ifcc_U(const TWord _op) { ifcc<Ifcc_U>(*this, _op, false); }

	void JitOps::op_Debug(const TWord _op) { debug(*this, _op); }

	void JitOps::op_Debugcc(const TWord _op)
	{
		// The condition's bits are brought up to date, the others stay pending
		checkCondition<Debugcc>(_op, [this, _op] { debug(*this, _op); });
	}

	void JitOps::op_Wait(const TWord _op) { callWithRegistersStored(*this, reinterpret_cast<const void*>(&jitCtl::dspWait), _op); }
	void JitOps::op_Reset(const TWord _op) { callWithRegistersStored(*this, reinterpret_cast<const void*>(&jitCtl::dspReset), _op); }
	void JitOps::op_Pflushun(const TWord _op) { callDspFunction(reinterpret_cast<const void*>(&jitCtl::dspPflushun), _op); }
	void JitOps::op_Pfree(const TWord _op) { callDspFunction(reinterpret_cast<const void*>(&jitCtl::dspPfree), _op); }

	void JitOps::op_Plock(const TWord _op)
	{
		DspValue address = effectiveAddress(getFieldValue<Plock, Field_MMM>(_op), getFieldValue<Plock, Field_RRR>(_op), EaAccess::Operand);
		if(address.isImmediate())
			callDspFunction(reinterpret_cast<const void*>(&jitCtl::dspPlock), static_cast<uint32_t>(address.imm24()));
		else
			callDspFunctionValue(reinterpret_cast<const void*>(&jitCtl::dspPlock), address);
	}

	void JitOps::op_Stop(const TWord _op)
	{
		// the low-power stop state is not modelled: the core goes on with the next instruction
		emitNothing(_op);
	}

	// Vectors of the interrupts that instructions raise
	void JitOps::op_Trap(TWord) { callDspFunction(reinterpret_cast<const void*>(&jitCtl::dspInterrupt), 0x08); }
	void JitOps::op_Illegal(TWord) { callDspFunction(reinterpret_cast<const void*>(&jitCtl::dspInterrupt), 0x04); }

	void JitOps::op_Trapcc(const TWord _op)
	{
		checkCondition(getFieldValue<Trapcc, Field_CCCC>(_op), [this] { callDspFunction(reinterpret_cast<const void*>(&jitCtl::dspInterrupt), 0x08); }, std::function<void()>(), true);
	}
}
