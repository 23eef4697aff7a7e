// Program control: branches, jumps, subroutine calls and returns, hardware loops, conditional
// execution, DEBUG, WAIT, RESET and the instruction-cache operations.

#include "base/logging.h"
#include "dsp/core/opcodes.h"
#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterAlu.h"
#include "dsp/interpreter/interpreterOps.h"
#include "base/debugger.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		inline TWord relative(DSP& _d, const int32_t _displacement)
		{
			return (currentAddress(_d) + static_cast<TWord>(_displacement)) & 0xffffff;
		}

		// Bcc xxx, BRA xxx, BScc xxx, BSR xxx: a 9-bit displacement, aaaa above aaaaa
		template<Instruction I> int32_t shortDisplacement(const TWord _op)
		{
			return signExtend<9>((field<I, Field_aaaa>(_op) << 5) | field<I, Field_aaaaa>(_op));
		}

		template<Instruction I> int32_t registerDisplacement(DSP& _d, const TWord _op)
		{
			return signExtend24(regR(_d, field<I, Field_RRR>(_op)) & 0xffffff);
		}

		template<Instruction I> TWord effectiveAddress(DSP& _d, const TWord _op)
		{
			return decode_MMMRRR(_d, field<I, Field_MMM>(_op), field<I, Field_RRR>(_op));
		}

		template<bool Sub> void jumpTo(DSP& _d, const TWord _target)
		{
			if constexpr (Sub)
				pushPCSR(_d);
			regPC(_d) = _target & 0xffffff;
		}

		// The forms of a conditional branch (Sub = false) or call (Sub = true): relative by the
		// extension word, by the 9-bit displacement or by Rn; absolute to the 12-bit address or to ea
		template<Instruction I, bool Sub> void branchIfLong(DSP& _d, const TWord _op)
		{
			const TWord ext = fetchExtensionWord(_d);
			if (decode_cccc(_d, field<I, Field_CCCC>(_op)))
				jumpTo<Sub>(_d, relative(_d, signExtend24(ext)));
		}
		template<Instruction I, bool Sub> void branchIfShort(DSP& _d, const TWord _op)
		{
			if (decode_cccc(_d, field<I, Field_CCCC>(_op)))
				jumpTo<Sub>(_d, relative(_d, shortDisplacement<I>(_op)));
		}
		template<Instruction I, bool Sub> void branchIfRegister(DSP& _d, const TWord _op)
		{
			if (decode_cccc(_d, field<I, Field_CCCC>(_op)))
				jumpTo<Sub>(_d, relative(_d, registerDisplacement<I>(_d, _op)));
		}
		template<Instruction I, bool Sub> void jumpIfAbsolute(DSP& _d, const TWord _op)
		{
			if (decode_cccc(_d, field<I, Field_CCCC>(_op)))
				jumpTo<Sub>(_d, field<I, Field_aaaaaaaaaaaa>(_op));
		}
		template<Instruction I, bool Sub> void jumpIfEa(DSP& _d, const TWord _op)
		{
			// ea first: its address register update happens whether or not the jump is taken
			const TWord ea = effectiveAddress<I>(_d, _op);
			if (decode_cccc(_d, field<I, Field_CCCC>(_op)))
				jumpTo<Sub>(_d, ea);
		}

		// The 12-bit immediate count of DO #xxx and REP #xxx: hhhh above iiiiiiii
		template<Instruction I> TWord immediateCount(const TWord _op)
		{
			return (field<I, Field_hhhh>(_op) << 8) | field<I, Field_iiiiiiii>(_op);
		}

		template<Instruction I> TWord memoryCount(DSP& _d, const TWord _op)
		{
			const uint32_t mmm = field<I, Field_MMM>(_op), rrr = field<I, Field_RRR>(_op);
			if (isImmediate(mmm, rrr))
				return fetchExtensionWord(_d);
			const TWord addr = decode_MMMRRR(_d, mmm, rrr);
			return readMemOperand(_d, areaOf(field<I, Field_S>(_op)), addr, I);
		}

		template<Instruction I> TWord shortAddressCount(DSP& _d, const TWord _op)
		{
			return readMem(_d, areaOf(field<I, Field_S>(_op)), field<I, Field_aaaaaa>(_op));
		}

		void doLoop(DSP& _d, const TWord _count, const TWord _loopEnd)
		{
			_d.do_exec(_count & 0xffffff, _loopEnd & 0xffffff);
		}

		void dorLoop(DSP& _d, const TWord _count)
		{
			const TWord ext = fetchExtensionWord(_d);
			doLoop(_d, _count, relative(_d, signExtend24(ext)));
		}

		// DO FOREVER and DOR FOREVER: LA and LC pushed, LA loaded, PC and SR pushed, LF and FV set; LC
		// is neither loaded nor counted. The body runs until ENDDO, BRKcc or a jump out ends the loop.
		void foreverLoop(DSP& _d, const TWord _loopEnd)
		{
			pushStack(_d, (uint64_t(regLA(_d) & 0xffffff) << 24) | (regLC(_d) & 0xffffff));
			regLA(_d) = _loopEnd & 0xffffff;
			pushPCSR(_d);
			const uint8_t scStart = regSC(_d);
			regSRraw(_d) |= SR_LF | SR_FV;
			++instructionCounter(_d);

			do
			{
				_d.getCurrentHook()(_d);
				const TWord at = regPC(_d);
				_d.execEntry(at);

				// BRKcc, ENDDO or a jump that left the loop before the last address of the loop now
				// current: PC at that loop's LA + 1 is not its end, only its last instruction ends it
				if (regSC(_d) < scStart && at != regLA(_d))
					break;

				if (regPC(_d) == regLA(_d) + 1)
				{
					if (!testSR(_d, SR_LF))
						break;
					if (testSR(_d, SR_FV))
					{
						regPC(_d) = ssh(_d);
					}
					else if (regLC(_d) < 2)
					{
						_d.do_end();
						break;
					}
					else
					{
						--regLC(_d);
						regPC(_d) = ssh(_d);
					}
				}
			}
			while (regSC(_d) >= scStart && !isTerminating(_d));
		}

		// Vectors of the interrupts that instructions raise
		constexpr TWord VectorIllegal = 0x04;
		constexpr TWord VectorTrap = 0x08;

		// Moves JJJ into D as TFR does
		template<Instruction I> void transfer(DSP& _d, const TWord _op)
		{
			const uint32_t ab = field<I, Field_d>(_op);
			regAcc(_d, ab) = decode_JJJ_read(_d, field<I, Field_JJJ>(_op), ab) & Mask56;
		}

		template<Instruction I> void transferR(DSP& _d, const TWord _op)
		{
			regR(_d, field<I, Field_TTT>(_op)) = regR(_d, field<I, Field_ttt>(_op));
		}

		// A count of 0 runs the instruction once; passing it on as 0 would let the loop count down from 2^32
		void repeat(DSP& _d, const TWord _count) { _d.rep_exec(_count ? _count : 1); }

		TInstructionFunc aluHandlerOfCurrent(DSP& _d)
		{
			auto& cache = handlerCache(_d);
			const TWord pc = currentAddress(_d);
			if (pc >= cache.size())
				return nullptr;
			return cache[pc].aluHandler;
		}
	}

	// ---- branches

	void op_Bcc_xxxx(DSP& _d, const TWord _op) { branchIfLong<Bcc_xxxx, false>(_d, _op); }
	void op_Bcc_xxx(DSP& _d, const TWord _op) { branchIfShort<Bcc_xxx, false>(_d, _op); }
	void op_Bcc_Rn(DSP& _d, const TWord _op) { branchIfRegister<Bcc_Rn, false>(_d, _op); }

	void op_Bra_xxxx(DSP& _d, TWord) { const TWord ext = fetchExtensionWord(_d); jumpTo<false>(_d, relative(_d, signExtend24(ext))); }
	void op_Bra_xxx(DSP& _d, const TWord _op) { jumpTo<false>(_d, relative(_d, shortDisplacement<Bra_xxx>(_op))); }
	void op_Bra_Rn(DSP& _d, const TWord _op) { jumpTo<false>(_d, relative(_d, registerDisplacement<Bra_Rn>(_d, _op))); }

	void op_Bscc_xxxx(DSP& _d, const TWord _op) { branchIfLong<Bscc_xxxx, true>(_d, _op); }
	void op_Bscc_xxx(DSP& _d, const TWord _op) { branchIfShort<Bscc_xxx, true>(_d, _op); }
	void op_Bscc_Rn(DSP& _d, const TWord _op) { branchIfRegister<Bscc_Rn, true>(_d, _op); }

	void op_Bsr_xxxx(DSP& _d, TWord) { const TWord ext = fetchExtensionWord(_d); jumpTo<true>(_d, relative(_d, signExtend24(ext))); }
	void op_Bsr_xxx(DSP& _d, const TWord _op) { jumpTo<true>(_d, relative(_d, shortDisplacement<Bsr_xxx>(_op))); }
	void op_Bsr_Rn(DSP& _d, const TWord _op) { jumpTo<true>(_d, relative(_d, registerDisplacement<Bsr_Rn>(_d, _op))); }

	// ---- jumps

	void op_Jcc_xxx(DSP& _d, const TWord _op) { jumpIfAbsolute<Jcc_xxx, false>(_d, _op); }
	void op_Jcc_ea(DSP& _d, const TWord _op) { jumpIfEa<Jcc_ea, false>(_d, _op); }
	void op_Jmp_ea(DSP& _d, const TWord _op) { jumpTo<false>(_d, effectiveAddress<Jmp_ea>(_d, _op)); }
	void op_Jmp_xxx(DSP& _d, const TWord _op) { jumpTo<false>(_d, field<Jmp_xxx, Field_aaaaaaaaaaaa>(_op)); }

	void op_Jscc_xxx(DSP& _d, const TWord _op) { jumpIfAbsolute<Jscc_xxx, true>(_d, _op); }
	void op_Jscc_ea(DSP& _d, const TWord _op) { jumpIfEa<Jscc_ea, true>(_d, _op); }
	void op_Jsr_ea(DSP& _d, const TWord _op) { jumpTo<true>(_d, effectiveAddress<Jsr_ea>(_d, _op)); }
	void op_Jsr_xxx(DSP& _d, const TWord _op) { jumpTo<true>(_d, field<Jsr_xxx, Field_aaaaaaaaaaaa>(_op)); }

	void op_Rts(DSP& _d, TWord) { popPC(_d); }

	void op_Rti(DSP& _d, TWord)
	{
		popPCSR(_d);
		_d.setProcessingMode(InterruptDone);
		_d.setCurrentHook(&DSP::afterInterrupt);
	}

	// ---- hardware loops

	void op_Do_xxx(DSP& _d, const TWord _op)
	{
		const TWord la = fetchExtensionWord(_d);
		doLoop(_d, immediateCount<Do_xxx>(_op), la);
	}
	void op_Do_S(DSP& _d, const TWord _op)
	{
		const TWord la = fetchExtensionWord(_d);
		doLoop(_d, decode_dddddd_read(_d, field<Do_S, Field_DDDDDD>(_op)), la);
	}
	void op_Do_ea(DSP& _d, const TWord _op)
	{
		const TWord la = fetchExtensionWord(_d);
		doLoop(_d, memoryCount<Do_ea>(_d, _op), la);
	}
	void op_Do_aa(DSP& _d, const TWord _op)
	{
		const TWord la = fetchExtensionWord(_d);
		doLoop(_d, shortAddressCount<Do_aa>(_d, _op), la);
	}

	void op_Dor_ea(DSP& _d, const TWord _op) { dorLoop(_d, memoryCount<Dor_ea>(_d, _op)); }
	void op_Dor_aa(DSP& _d, const TWord _op) { dorLoop(_d, shortAddressCount<Dor_aa>(_d, _op)); }
	void op_Dor_xxx(DSP& _d, const TWord _op) { dorLoop(_d, immediateCount<Dor_xxx>(_op)); }
	void op_Dor_S(DSP& _d, const TWord _op) { dorLoop(_d, decode_dddddd_read(_d, field<Dor_S, Field_DDDDDD>(_op))); }

	void op_Enddo(DSP& _d, TWord) { _d.do_end(); }

	void op_Do_forever(DSP& _d, TWord)
	{
		const TWord la = fetchExtensionWord(_d);
		foreverLoop(_d, la);
	}
	void op_Dor_forever(DSP& _d, TWord)
	{
		const TWord ext = fetchExtensionWord(_d);
		foreverLoop(_d, relative(_d, signExtend24(ext)));
	}

	void op_Brkcc(DSP& _d, const TWord _op)
	{
		// leaves the current loop: PC = LA + 1, then the loop state comes back as at its end
		if (!decode_cccc(_d, field<Brkcc, Field_CCCC>(_op)))
			return;
		regPC(_d) = (regLA(_d) + 1) & 0xffffff;
		_d.do_end();
	}

	void op_Rep_xxx(DSP& _d, const TWord _op) { repeat(_d, immediateCount<Rep_xxx>(_op)); }
	void op_Rep_ea(DSP& _d, const TWord _op)
	{
		const TWord addr = effectiveAddress<Rep_ea>(_d, _op);
		repeat(_d, readMemOperand(_d, areaOf(field<Rep_ea, Field_S>(_op)), addr, Rep_ea) & 0xffffff);
	}
	void op_Rep_aa(DSP& _d, const TWord _op) { repeat(_d, shortAddressCount<Rep_aa>(_d, _op) & 0xffffff); }
	void op_Rep_S(DSP& _d, const TWord _op) { repeat(_d, decode_dddddd_read(_d, field<Rep_S, Field_dddddd>(_op)) & 0xffffff); }

	// ---- conditional execution

	void op_Ifcc(DSP& _d, const TWord _op)
	{
		if (!decode_cccc(_d, field<Ifcc, Field_CCCC>(_op)))
			return;
		const TInstructionFunc alu = aluHandlerOfCurrent(_d);
		if (!alu)
			return;
		updateDirtyCCR(_d);
		const TWord ccr = regSRraw(_d) & 0xff;
		alu(_d, _op);
		// the ALU result stays, the condition codes do not change
		regSRraw(_d) = (regSRraw(_d) & ~0xffu) | ccr;
		ccrDirty(_d) = 0;
	}

	void op_Ifcc_U(DSP& _d, const TWord _op)
	{
		if (!decode_cccc(_d, field<Ifcc_U, Field_CCCC>(_op)))
			return;
		if (const TInstructionFunc alu = aluHandlerOfCurrent(_d))
			alu(_d, _op);
	}

	void op_Tcc_S1D1(DSP& _d, const TWord _op)
	{
		if (decode_cccc(_d, field<Tcc_S1D1, Field_CCCC>(_op)))
			transfer<Tcc_S1D1>(_d, _op);
	}
	void op_Tcc_S1D1S2D2(DSP& _d, const TWord _op)
	{
		if (!decode_cccc(_d, field<Tcc_S1D1S2D2, Field_CCCC>(_op)))
			return;
		transfer<Tcc_S1D1S2D2>(_d, _op);
		transferR<Tcc_S1D1S2D2>(_d, _op);
	}
	void op_Tcc_S2D2(DSP& _d, const TWord _op)
	{
		if (decode_cccc(_d, field<Tcc_S2D2, Field_CCCC>(_op)))
			transferR<Tcc_S2D2>(_d, _op);
	}

	// ---- debugging

	void op_Debug(DSP& _d, TWord)
	{
		LOG("Entering DEBUG mode");
		// an attached DSP debugger observes compiled code only; it has no break operation to call
		if (!_d.getDebugger())
			breakIntoDebugger();
	}

	void op_Debugcc(DSP& _d, const TWord _op)
	{
		if (!decode_cccc(_d, field<Debugcc, Field_CCCC>(_op)))
			return;
		LOG("Entering DEBUG mode because condition is met");
		op_Debug(_d, _op);
	}

	// ---- processor control

	void op_Nop(DSP&, TWord) {}				// nothing to do
	void op_Move_Nop(DSP&, TWord) {}		// the empty move: the ALU half runs on its own

	void op_Wait(DSP& _d, TWord)
	{
		// a stopping DSP ends the wait at once, so its thread can never spin here under the DSP mutex
		while (!hasPendingInterrupts(_d) && !isTerminating(_d))
		{
			instructionCounter(_d) += 32;
			cycleCounter(_d) += 32;
			_d.execPeripherals();
		}
		if (hasPendingInterrupts(_d))
			_d.setCurrentHook(&DSP::execInterrupt);
	}

	void op_Reset(DSP& _d, TWord)
	{
		IPeripherals* x = _d.getPeriph(0);
		IPeripherals* y = _d.getPeriph(1);
		if (x)
			x->reset();
		if (y && y != x)
			y->reset();
	}

	void op_Pflushun(DSP&, TWord) {}
	void op_Pfree(DSP& _d, TWord) { _d.getInstructionCache().unlockAll(); }
	void op_Plock(DSP& _d, const TWord _op) { _d.getInstructionCache().lock(effectiveAddress<Plock>(_d, _op)); }

	// ---- interrupts raised by instructions: queued, taken before the next instruction

	void op_Trap(DSP& _d, TWord) { _d.injectInterrupt(VectorTrap); }
	void op_Illegal(DSP& _d, TWord) { _d.injectInterrupt(VectorIllegal); }

	void op_Trapcc(DSP& _d, const TWord _op)
	{
		if (decode_cccc(_d, field<Trapcc, Field_CCCC>(_op)))
			_d.injectInterrupt(VectorTrap);
	}

	// ---- not implemented on purpose: reported, nothing else changes

	namespace
	{
		// Reported, and stepped over with its extension word, as compiled code steps over it
		void notImplemented(DSP& _d, const Instruction _inst, const TWord _op, const char* _text)
		{
			if (getOpWordCount(_inst, _op) > 1)
				fetchExtensionWord(_d);
			errNotImplemented(_d, _text);
		}
	}

#define NOT_IMPLEMENTED(NAME, TEXT) \
	void op_##NAME(DSP& _d, const TWord _op) { notImplemented(_d, NAME, _op, TEXT); }

	NOT_IMPLEMENTED(Pflush, "PFLUSH")		// the cache model holds no contents to flush
	NOT_IMPLEMENTED(Plockr, "PLOCKR")		// nothing consults the lock flags: PLOCK and PFREE alone keep them
	NOT_IMPLEMENTED(Punlock, "PUNLOCK")		// nothing consults the lock flags: PLOCK and PFREE alone keep them
	NOT_IMPLEMENTED(Punlockr, "PUNLOCKR")	// as PUNLOCK
	NOT_IMPLEMENTED(Stop, "STOP")			// the low-power stop state is not modelled: the core goes on

#undef NOT_IMPLEMENTED

	const std::vector<Instruction>& interpreterUnimplemented()
	{
		static const std::vector<Instruction> s_list = {Pflush, Plockr, Punlock, Punlockr, Stop};
		return s_list;
	}
}
