// Hardware loops: DO and DOR set up a loop on the system stack, ENDDO leaves it, REP repeats the
// instruction that follows it inside its own emitted code.

#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitOpsCtlHelpers.h"

#include "dsp/core/dsp.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitIf.h"
#include "dsp/jit/jitInstructionTiming.h"
#include "dsp/jit/jitMem.h"
#include "dsp/jit/jitOpsAluHelpers.h"
#include "dsp/jit/jitRegAccess.h"

#include <array>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr TWord SrLF = 0x8000;
		constexpr TWord SrFV = 0x10000;

		// The 12-bit count of the immediate forms: hhhh are its high four bits, iiiiiiii the low eight
		template<Instruction I> constexpr uint32_t immediateCount(const TWord _op) { return getFieldValue<I, Field_hhhh, Field_iiiiiiii>(_op); }

		DspValue immediate24(JitOps& _ops, const TWord _v)
		{
			return DspValue(_ops.m_block, static_cast<int32_t>(_v & jitCtl::Mask24), DspValue::Immediate24);
		}

		// The count of the ea forms, read from X or Y memory or from a peripheral
		template<Instruction I> void readDoOperand(JitOps& _ops, DspValue& _dst, const TWord _op, TWord& _ext)
		{
			const TWord mmm = getFieldValue<I, Field_MMM>(_op);
			const TWord rrr = getFieldValue<I, Field_RRR>(_op);
			const EMemArea area = jitCtl::areaFromS(_op);

			if(mmm == 6)
			{
				// Not an encoding of these instructions. The word after the instruction is taken as the
				// count (immediate) or the count's absolute address, and also as the loop operand, so
				// that the instruction keeps the two words that the opcode table gives it.
				_ext = _ops.getOpWordB();
				if(rrr == 4)
				{
					_dst = immediate24(_ops, _ext);
					return;
				}
				_ops.readMemOrPeriph(_dst, area, immediate24(_ops, _ext), Do_ea);
				jitCtl::ensureTemp(_ops, _dst);
				return;
			}

			const DspValue address = _ops.effectiveAddress(mmm, rrr, EaAccess::Operand);
			_ops.readMemOrPeriph(_dst, area, address, Do_ea);
			jitCtl::ensureTemp(_ops, _dst);
			_ext = _ops.getOpWordB();
		}

		template<Instruction I> void readDoRegister(JitOps& _ops, DspValue& _dst, const TWord _op)
		{
			_ops.decode_dddddd_read(_dst, getFieldValue<I, Field_DDDDDD>(_op));
			jitCtl::ensureTemp(_ops, _dst);
		}

		template<Instruction I> void readDoMemory(JitOps& _ops, DspValue& _dst, const TWord _op)
		{
			_ops.m_block.mem().readDspMemory(_dst, jitCtl::areaFromS(_op), getFieldValue<I, Field_aaaaaa>(_op), JitMemPtr(_ops.m_block));
			jitCtl::ensureTemp(_ops, _dst);
		}

		TWord dorTarget(JitOps& _ops, const TWord _ext)
		{
			return jitCtl::wrap24(_ops.m_pcCurrentOp + jitCtl::signExtend24(_ext));
		}

		// A counted loop loads LC and clears FV; DO FOREVER (no count) keeps LC and sets FV
		void loopStart(JitOps& _ops, DspValue* _count, const TWord _loopAddress)
		{
			auto& regs = _ops.m_dspRegs;

			// The outer loop's LA and LC go to the stack first. Both entries are written at the
			// end with SP moved once, where the pool has room to hold the first meanwhile.
			JitPooledReg outer(_ops.m_block, false);
			if(_ops.m_block.gpPool().size() >= 3)
				outer.acquire();
			{
				DspValue la(_ops.m_block);
				regs.getLA(la);
				DspValue lc(_ops.m_block);
				regs.getLC(lc);
				if(outer.isAcquired())
					_ops.makeSSEntry(outer.get(), la, lc);
				else
					_ops.setSSHSSL(la, lc);
			}

			regs.setLA(immediate24(_ops, _loopAddress));
			if(_count)
			{
				regs.setLC(*_count);
				_count->release();
			}

			// Then the loop's first address and SR without LF. Always the address after the DO,
			// also in a block of the vector table where a push of PC would push the interrupted PC.
			_ops.m_ccrRead |= 0xff;
			_ops.updateDirtyCCR();
			{
				DspValue start = immediate24(_ops, _ops.m_pcCurrentOp + _ops.m_opSize);
				DspValue sr(_ops.m_block);
				regs.getSR(sr);
				if(outer.isAcquired())
				{
					const JitPooledReg loop(_ops.m_block);
					_ops.makeSSEntry(loop.get(), start, sr);
					_ops.pushSSEntries(outer.get(), loop.get());
				}
				else
				{
					_ops.setSSHSSL(start, sr);
				}
			}

			DspValue sr(_ops.m_block, DspSR, JitAccess::ReadWrite);
			_ops.m_asm.or_(sr.r32(), Imm(_count ? SrLF : SrLF | SrFV));
			if(_count)
				_ops.m_asm.and_(sr.r32(), Imm(static_cast<int32_t>(~SrFV)));

			_ops.m_resultFlags |= JitOps::WriteLA | JitOps::WriteLC;
		}

		void loopStart(JitOps& _ops, DspValue& _count, const TWord _loopAddress) { loopStart(_ops, &_count, _loopAddress); }

		// ---- REP ----

		enum RepPass : int32_t { RepNone = 0, RepFirst = 1, RepMiddle = 2, RepLast = 3 };

		struct RepState
		{
			TWord repPc;
			uint32_t repSize;
			TWord repOpA;
			TWord repOpB;
			uint32_t repInstruction;
			JitDecodedWord repWord;
			JitDecodedWord word;	// the repeated instruction
			TWord pc;
			TWord op;
		};

		RepState repState(JitOps& _ops)
		{
			RepState s{};
			s.repPc = _ops.m_pcCurrentOp;
			s.repSize = _ops.m_opSize;
			s.repOpA = _ops.m_opWordA;
			s.repOpB = _ops.m_opWordB;
			s.repInstruction = _ops.m_instruction;
			s.repWord = _ops.m_word;
			s.pc = s.repPc + s.repSize;
			s.word = _ops.decodedWordAt(s.pc);
			s.op = s.word.word;
			return s;
		}

		// One copy of the repeated instruction. LC counts down before it, as it does on the DSP.
		uint32_t repPass(JitOps& _ops, const RepState& _s, const int32_t _mode, const bool _lcInMemory)
		{
			auto& a = _ops.m_asm;
			if(_lcInMemory)
			{
				a.dec(JitDspRegCache::fieldPtr(jitRegFields::lc, 4));
			}
			else
			{
				DspValue lc(_ops.m_block, DspLC, JitAccess::ReadWrite);
				a.dec(lc.r32());
			}

			_ops.m_repMode = _mode;
			_ops.emit(_s.word);
			const uint32_t size = _ops.m_opSize ? _ops.m_opSize : 1;

			if(_lcInMemory)
			{
				// Every pass starts from the same state: nothing cached, no condition code pending
				_ops.updateDirtyCCR();
				_ops.m_block.regs().releaseUnlocked();
			}
			return size;
		}

		// Where the register cache keeps every DSP register: compiled code may only jump back to a
		// loop label when the cache looks at the jump exactly as it did at the label
		struct CacheShape
		{
			std::array<int32_t, DspSlotCount> gp{};
			std::array<int32_t, DspSlotCount> xmm{};
			uint64_t written = 0;
			uint64_t loaded = 0;
			uint64_t spilled = 0;
			uint64_t locked = 0;

			bool operator==(const CacheShape&) const = default;
		};

		CacheShape cacheShape(const JitDspRegCache& _cache)
		{
			CacheShape s;
			for (int32_t slot = 0; slot < DspSlotCount; ++slot)
			{
				asmjit::x86::Gp gp;
				asmjit::x86::Xmm xmm;
				s.gp[slot] = _cache.lookup(gp, slot) ? static_cast<int32_t>(gp.id()) : -1;
				s.xmm[slot] = _cache.lookupSpill(xmm, slot) ? static_cast<int32_t>(xmm.id()) : -1;
			}
			s.written = _cache.getWrittenMask();
			s.loaded = _cache.getLoadedMask();
			s.spilled = _cache.getSpilledMask();
			s.locked = _cache.getLockedMask();
			return s;
		}

		// The slots a pass brought into the cache or moved to another host register
		uint64_t changedSlots(const CacheShape& _before, const CacheShape& _after)
		{
			uint64_t mask = 0;
			for (int32_t slot = 0; slot < DspSlotCount; ++slot)
			{
				if (_after.gp[slot] != _before.gp[slot] || _after.xmm[slot] != _before.xmm[slot])
					mask |= 1ull << slot;
			}
			return mask;
		}

		// One pass of a constant-count repetition that keeps the registers it uses cached. LC lives
		// in memory during the repetition, so the cache must not hold a copy of it. Such a
		// repetition always ends with its last pass: condition codes the instruction writes before
		// reading them need not reach SR in between, the next pass writes them again.
		uint32_t cachedRepPass(JitOps& _ops, const RepState& _s, const int32_t _mode)
		{
			auto& a = _ops.m_asm;
			a.dec(JitDspRegCache::fieldPtr(jitRegFields::lc, 4));
			_ops.m_repMode = _mode;
			_ops.emit(_s.word);
			const uint32_t size = _ops.m_opSize ? _ops.m_opSize : 1;
			const uint32_t rewritten = _ops.m_ccrWritten & ~_ops.m_ccrRead;
			const uint32_t keep = _ops.m_ccrDirty & ~rewritten;
			if(keep)
				_ops.updateDirtyCCR(keep);
			_ops.m_ccrDirty = 0;
			_ops.m_block.regs().release(DspLC);
			return size;
		}

		void compareLc(JitOps& _ops, const int32_t _value)
		{
			_ops.m_asm.cmp(JitDspRegCache::fieldPtr(jitRegFields::lc, 4), Imm(_value));
		}

		// Counts n runs of an instruction of c cycles: n instructions, c * (n - 1) cycles beyond the
		// c the block already counts (a count of 0 takes them away again)
		void countConstant(JitOps& _ops, const uint32_t _n, const uint32_t _cycles)
		{
			auto& rt = _ops.m_blockRuntimeData;
			rt.instructionCount += static_cast<int32_t>(_n);
			rt.cycles += static_cast<uint32_t>(static_cast<int64_t>(_cycles) * (static_cast<int64_t>(_n) - 1));
		}

		void countRegister(JitOps& _ops, const uint32_t _cycles)
		{
			// LC instructions, c * LC - c cycles: for LC = 0 that is negative, so 64-bit signed
			auto& a = _ops.m_asm;
			JitPooledReg t(_ops.m_block);
			{
				DspValue lc(_ops.m_block);
				_ops.m_dspRegs.getLC(lc);
				a.mov(t.r32(), lc.r32());		// zero-extends to 64 bits
			}
			_ops.m_block.addToInstructionCounter(t.get());
			a.imul(t.get(), t.get(), Imm(static_cast<int32_t>(_cycles)));
			a.sub(t.get(), Imm(static_cast<int32_t>(_cycles)));
			_ops.m_block.addToCycleCounter(t.get());
		}

		void finishRep(JitOps& _ops, const RepState& _s, const uint32_t _repeatedSize)
		{
			_ops.m_repMode = RepNone;
			_ops.m_repMoveValues.clear();
			// the REP is the instruction the block emitter sees, with the repeated word in its size
			_ops.m_pcCurrentOp = _s.repPc;
			_ops.m_opWordA = _s.repOpA;
			_ops.m_opWordB = _s.repOpB;
			_ops.m_instruction = _s.repInstruction;
			_ops.m_word = _s.repWord;
			_ops.m_next = nullptr;
			_ops.m_opSize = _s.repSize + _repeatedSize;
		}

		void repLoop(JitOps& _ops, const RepState& _s, DspValue& _count)
		{
			auto& a = _ops.m_asm;
			auto& cache = _ops.m_block.regs();
			const bool registerCount = !_count.isImmediate();
			const uint32_t n = registerCount ? 0 : static_cast<uint32_t>(_count.imm24());
			const uint32_t cycles = _s.word.cycles;

			// LC is restored afterwards from a vector register
			JitPooledXmm savedLc(_ops.m_block);
			{
				DspValue lc(_ops.m_block);
				_ops.m_dspRegs.getLC(lc);
				a.movd(savedLc.get(), lc.r32());
			}
			_ops.m_dspRegs.setLC(_count);
			_count.release();

			if(registerCount)
				countRegister(_ops, cycles);
			else
				countConstant(_ops, n, cycles);

			const bool looped = registerCount || n >= 5;
			uint32_t size = 0;

			if(looped)
			{
				_ops.updateDirtyCCR();
				cache.releaseUnlocked();
				cache.setFrontMode(true);

				const Label end = a.newLabel();
				const Label loop = a.newLabel();
				const Label last = a.newLabel();

				if(registerCount)
				{
					compareLc(_ops, 0);
					a.je(end);
					repPass(_ops, _s, RepFirst, true);
					compareLc(_ops, 1);
					a.je(last);
					compareLc(_ops, 0);
					a.je(end);
					repPass(_ops, _s, RepMiddle, true);
					compareLc(_ops, 1);
					a.je(last);
				}
				else
				{
					// The first two passes bring the registers the instruction uses into the cache;
					// the loop then runs on them without storing and reloading them every pass
					cachedRepPass(_ops, _s, RepFirst);
					cachedRepPass(_ops, _s, RepMiddle);
				}

				if(registerCount)
				{
					a.bind(loop);
					repPass(_ops, _s, RepMiddle, true);
					compareLc(_ops, 1);
					a.jne(loop);
				}
				else
				{
					const CacheShape atLoop = cacheShape(cache);
					a.bind(loop);
					cachedRepPass(_ops, _s, RepMiddle);
					cache.releaseMask(changedSlots(atLoop, cacheShape(cache)) & ~cache.getLockedMask());

					if(cacheShape(cache) == atLoop)
					{
						compareLc(_ops, 1);
						a.jne(loop);
					}
					else
					{
						// The pass left the cache in another shape: it ran once (LC is still 2 or
						// more, the count being 5 or more), the rest loops from an empty cache
						cache.releaseUnlocked();
						const Label coldLoop = a.newLabel();
						a.bind(coldLoop);
						repPass(_ops, _s, RepMiddle, true);
						compareLc(_ops, 1);
						a.jne(coldLoop);
					}
				}

				a.bind(last);
				size = repPass(_ops, _s, RepLast, true);
				a.bind(end);

				cache.setFrontMode(false);
			}
			else
			{
				// unrolled: no compares, no jumps
				for(uint32_t i = 0; i < n; ++i)
				{
					const int32_t mode = i == 0 ? RepFirst : (i + 1 == n ? RepLast : RepMiddle);
					size = repPass(_ops, _s, mode, false);
				}
			}

			{
				DspValue lc(_ops.m_block, DspLC, JitAccess::Write);
				a.movd(lc.r32(), savedLc.get());
			}

			finishRep(_ops, _s, size);
		}
	}

	namespace jitCtl
	{
		void doExec(JitOps& _ops, DspValue& _count, const TWord _loopAddress)
		{
			const TWord after = wrap24(_loopAddress + 1);

			if(_count.isImmediate())
			{
				if((_count.imm24() & Mask24) == 0)
					_ops.jmp(after);
				else
					loopStart(_ops, _count, _loopAddress);
				return;
			}

			// A count of 0 skips the loop, also in sixteen-bit mode
			_count.toTemp();
			If(_ops.m_block, &_ops.m_blockRuntimeData,
				[&](const Label& _false)
				{
					_ops.m_asm.test(_count.r32(), _count.r32());
					_ops.m_asm.jz(_false);
				},
				[&] { loopStart(_ops, _count, _loopAddress); },
				[&] { _ops.jmp(after); },
				true, true, true);
		}

		void repExecImmediate(JitOps& _ops, const uint32_t _count)
		{
			const RepState s = repState(_ops);

			if(s.op == 0)
			{
				// a repeated NOP costs no code
				countConstant(_ops, _count, s.word.cycles);
				_ops.m_opSize += 1;
				return;
			}

			if(!isParallelWord(s.op))
			{
				if(s.word.i1 == Div)
				{
					// the repeated division has a host loop of its own and counts itself
					rep_div(_ops, s.op, _count);
					_ops.m_opSize += 1;
					return;
				}
			}

			if(_count == 0)
			{
				// nothing runs, LC is left alone; the instruction is stepped over
				countConstant(_ops, 0, s.word.cycles);
				const uint32_t size = s.word.wordCount;
				finishRep(_ops, s, size ? size : 1);
				return;
			}

			DspValue count(_ops.m_block, static_cast<int32_t>(_count), DspValue::Immediate24);
			repLoop(_ops, s, count);
		}

		void repExec(JitOps& _ops, DspValue& _count)
		{
			const RepState s = repState(_ops);
			_count.toTemp();
			repLoop(_ops, s, _count);
		}
	}

	// ---- DO ----

	void JitOps::op_Do_ea(const TWord _op)
	{
		DspValue count(m_block);
		TWord ext = 0;
		readDoOperand<Do_ea>(*this, count, _op, ext);
		jitCtl::doExec(*this, count, ext & jitCtl::Mask24);
	}

	void JitOps::op_Do_aa(const TWord _op)
	{
		DspValue count(m_block);
		readDoMemory<Do_aa>(*this, count, _op);
		const TWord ext = getOpWordB();
		jitCtl::doExec(*this, count, ext & jitCtl::Mask24);
	}

	void JitOps::op_Do_xxx(const TWord _op)
	{
		DspValue count = immediate24(*this, immediateCount<Do_xxx>(_op));
		const TWord ext = getOpWordB();
		jitCtl::doExec(*this, count, ext & jitCtl::Mask24);
	}

	void JitOps::op_Do_S(const TWord _op)
	{
		DspValue count(m_block);
		readDoRegister<Do_S>(*this, count, _op);
		const TWord ext = getOpWordB();
		jitCtl::doExec(*this, count, ext & jitCtl::Mask24);
	}

	void JitOps::op_Dor_ea(const TWord _op)
	{
		DspValue count(m_block);
		TWord ext = 0;
		readDoOperand<Dor_ea>(*this, count, _op, ext);
		jitCtl::doExec(*this, count, dorTarget(*this, ext));
	}

	void JitOps::op_Dor_xxx(const TWord _op)
	{
		DspValue count = immediate24(*this, immediateCount<Dor_xxx>(_op));
		const TWord ext = getOpWordB();
		jitCtl::doExec(*this, count, dorTarget(*this, ext));
	}

	void JitOps::op_Dor_S(const TWord _op)
	{
		DspValue count(m_block);
		readDoRegister<Dor_S>(*this, count, _op);
		const TWord ext = getOpWordB();
		jitCtl::doExec(*this, count, dorTarget(*this, ext));
	}

	void JitOps::op_Dor_aa(const TWord _op)
	{
		DspValue count(m_block);
		readDoMemory<Dor_aa>(*this, count, _op);
		const TWord ext = getOpWordB();
		jitCtl::doExec(*this, count, dorTarget(*this, ext));
	}

	void JitOps::op_Do_forever(TWord)
	{
		const TWord ext = getOpWordB();
		loopStart(*this, nullptr, ext & jitCtl::Mask24);
	}

	void JitOps::op_Dor_forever(TWord)
	{
		const TWord ext = getOpWordB();
		loopStart(*this, nullptr, dorTarget(*this, ext));
	}

	void JitOps::op_Brkcc(const TWord _op)
	{
		// leaves the current loop: PC = LA + 1, then the loop state comes back as at its end. What
		// the taken path changes is cached before the branch, so that both paths leave the cache alike.
		auto& cache = m_block.regs();
		const JitDspRegSlot slots[] = {DspSR, DspLC, DspLA, DspPC};
		for(const auto slot : slots)
		{
			cache.get(slot, JitAccess::ReadWrite);
			cache.lock(slot);
		}
		JitPooledReg temp(m_block);

		checkCondition(getFieldValue<Brkcc, Field_CCCC>(_op), [&]
		{
			const auto pc = cache.get(DspPC, JitAccess::Write);
			const auto la = cache.get(DspLA, JitAccess::Read);
			m_asm.lea(pc.r32(), x86::ptr(la.r32(), 1));
			m_asm.and_(pc.r32(), Imm(jitCtl::Mask24));
			do_end(temp.get());
		}, std::function<void()>(), true);

		for(const auto slot : slots)
			cache.unlock(slot);
	}

	void JitOps::op_Enddo(TWord)
	{
		JitPooledReg temp(m_block);
		do_end(temp.get());
	}

	// ---- REP ----

	void JitOps::op_Rep_xxx(const TWord _op)
	{
		jitCtl::repExecImmediate(*this, immediateCount<Rep_xxx>(_op));
	}

	void JitOps::op_Rep_ea(const TWord _op)
	{
		DspValue count(m_block);
		const DspValue address = effectiveAddress(getFieldValue<Rep_ea, Field_MMM>(_op), getFieldValue<Rep_ea, Field_RRR>(_op), EaAccess::Operand);
		readMemOrPeriph(count, jitCtl::areaFromS(_op), address, Rep_ea);
		jitCtl::ensureTemp(*this, count);
		jitCtl::repExec(*this, count);
	}

	void JitOps::op_Rep_aa(const TWord _op)
	{
		DspValue count(m_block);
		readDoMemory<Rep_aa>(*this, count, _op);
		jitCtl::repExec(*this, count);
	}

	void JitOps::op_Rep_S(const TWord _op)
	{
		DspValue count(m_block);
		decode_dddddd_read(count, getFieldValue<Rep_S, Field_dddddd>(_op));
		jitCtl::ensureTemp(*this, count);
		jitCtl::repExec(*this, count);
	}

	void JitOps::do_end(const JitGp& _temp)
	{
		const auto t = _temp.r32();
		auto& regs = m_block.regs();
		// every register first (held while the next is found), then the index into eax
		const bool lockedBefore[] = {regs.isLocked(DspSR), regs.isLocked(DspLC)};
		const auto sr = regs.get(DspSR, JitAccess::ReadWrite);
		regs.lock(DspSR);
		const auto lc = regs.get(DspLC, JitAccess::Write);
		regs.lock(DspLC);
		const auto la = regs.get(DspLA, JitAccess::Write);
		if(!lockedBefore[0])
			regs.unlock(DspSR);
		if(!lockedBefore[1])
			regs.unlock(DspLC);

		// LF and FV come back from the status word saved in the top entry (SSL, its low 24 bits)
		const auto entry = [](const int32_t _byte) { return x86::dword_ptr(jitRegs::regBase, x86::rax, 3, jitRegFields::ss(0).offset + _byte); };
		const auto sp = JitDspRegCache::fieldPtr(jitRegFields::sp, 4);
		m_asm.mov(x86::eax, sp);
		m_asm.and_(x86::eax, Imm(15));
		m_asm.mov(t, entry(0));
		m_asm.and_(sr.r32(), Imm(static_cast<int32_t>(~0x18000u)));
		m_asm.and_(t, Imm(0x18000));
		m_asm.or_(sr.r32(), t);

		// LA and LC of the outer loop come from the entry below it (SSH to LA, SSL to LC), each
		// read as the 32 bits that start at its field; then both entries go at once
		m_asm.dec(x86::eax);
		m_asm.and_(x86::eax, Imm(15));
		m_asm.mov(lc.r32(), entry(0));
		m_asm.and_(lc.r32(), Imm(0xffffff));
		m_asm.mov(la.r32(), entry(3));
		m_asm.and_(la.r32(), Imm(0xffffff));
		m_asm.sub(sp, Imm(2));
		m_asm.sub(JitDspRegCache::fieldPtr(jitRegFields::sc, 1), Imm(2));

		m_resultFlags |= WriteLC | WriteLA;
	}
}
