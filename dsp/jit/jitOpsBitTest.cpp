// Bit-test branches: BRCLR, BRSET, BSCLR, BSSET, JCLR, JSET, JSCLR and JSSET in their five operand
// forms, and the wait-loop skip of the frame-sync polling loops.

#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitOpsCtlHelpers.h"

#include "dsp/core/dsp.h"
#include "dsp/core/opcodeFields.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitIf.h"
#include "dsp/jit/jitInstructionTiming.h"
#include "dsp/jit/jitMem.h"
#include "dsp/jit/jitRegAccess.h"
#include "dsp/peripherals/peripherals.h"

#include <typeinfo>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		enum class Operand { Ea, Aa, Pp, Qq, Reg };

		struct BitBranch
		{
			bool relative;		// BR and BS forms: the extension word is a displacement
			bool subroutine;	// BS and JS forms push the return address and SR
			bool bitSet;		// taken on a set bit
		};

		constexpr BitBranch Brclr{true, false, false};
		constexpr BitBranch Brset{true, false, true};
		constexpr BitBranch Bsclr{true, true, false};
		constexpr BitBranch Bsset{true, true, true};
		constexpr BitBranch Jclr{false, false, false};
		constexpr BitBranch Jset{false, false, true};
		constexpr BitBranch Jsclr{false, true, false};
		constexpr BitBranch Jsset{false, true, true};

		// The tested word, read exactly once per execution, with all its side effects
		void readOperand(JitOps& _ops, const Instruction _inst, const Operand _operand, const TWord _op, DspValue& _value)
		{
			auto& mem = _ops.m_block.mem();
			const EMemArea area = jitCtl::areaFromS(_op);

			switch(_operand)
			{
			case Operand::Ea:
				// an absolute or immediate ea is no encoding of these instructions (the extension word is the target)
				if(getFieldValue(_inst, Field_MMM, _op) != MmmAbsolute)
				{
					const DspValue address = _ops.effectiveAddress(getFieldValue(_inst, Field_MMM, _op), getFieldValue(_inst, Field_RRR, _op), EaAccess::Operand);
					_ops.readMemOrPeriph(_value, area, address, _inst);
				}
				break;
			case Operand::Aa:
				mem.readDspMemory(_value, area, getFieldValue(_inst, Field_aaaaaa, _op), JitMemPtr(_ops.m_block));
				break;
			case Operand::Pp:
				mem.readPeriph(_value, area, 0xffffc0 + getFieldValue(_inst, Field_pppppp, _op), _inst);
				break;
			case Operand::Qq:
				mem.readPeriph(_value, area, 0xffff80 + getFieldValue(_inst, Field_qqqqqq, _op), _inst);
				break;
			case Operand::Reg:
				_ops.decode_dddddd_read(_value, getFieldValue(_inst, Field_DDDDDD, _op));
				break;
			}
			jitCtl::ensureTemp(_ops, _value);
		}

		// A branch that ends the block with PC still at the constant the block's start gave it
		// (the address after the branch) has PC given that constant again after the read, instead of
		// kept in a register across the peripheral call: the read neither sees nor changes PC.
		// Returns that address, or Jit::InvalidAddress where PC stays as it is.
		TWord takeFallThroughPc(JitOps& _ops, const BitBranch _kind)
		{
			if(_kind.subroutine || _ops.m_block.fallThroughPc() != _ops.m_pcCurrentOp + 2)
				return Jit::InvalidAddress;
			return _ops.m_block.takeBackFallThroughPc();
		}

		void bitBranch(JitOps& _ops, const Instruction _inst, const Operand _operand, const BitBranch _kind, const TWord _op, const TWord _fallThroughPc)
		{
			const TWord ext = _ops.getOpWordB();
			const TWord target = _kind.relative ? jitCtl::wrap24(_ops.m_pcCurrentOp + jitCtl::signExtend24(ext)) : jitCtl::wrap24(ext);
			const uint32_t bit = _op & 0x1f;

			const bool pcAfterRead = _fallThroughPc != Jit::InvalidAddress;
			JitDspRegLock pc(_ops.m_block, DspPC, JitAccess::ReadWrite, !pcAfterRead);

			auto jumpIfFalse = [&](const Label& _skip)
			{
				DspValue value(_ops.m_block);
				readOperand(_ops, _inst, _operand, _op, value);
				if(value.isDspRegister())
					value.toTemp();		// a copy, so that the register cache is empty on both paths

				// The read may have changed cached registers (Rn updates, L from the limiter): store them
				// now so that both paths keep them. The stores leave the host flags alone.
				_ops.m_block.regs().releaseUnlocked();

				if(pcAfterRead)
				{
					_ops.m_dspRegs.setPC(DspValue(_ops.m_block, static_cast<int32_t>(_fallThroughPc), DspValue::Immediate24));
					pc.acquire();
				}

				if(bit > 23)
				{
					// a 24-bit operand has no such bit: it reads as clear
					if(_kind.bitSet)
						_ops.m_asm.jmp(_skip);
					return;
				}

				emitBitTest(_ops.m_asm, value.get(), bit);
				if(_kind.bitSet)
					_ops.m_asm.jz(_skip);
				else
					_ops.m_asm.jnz(_skip);
			};

			auto branch = [&]
			{
				if(_kind.subroutine)
					_ops.jsr(target);
				else
					_ops.jmp(target);
			};

			// Only the subroutine forms bring pending condition codes up to date: their push reads SR
			If(_ops.m_block, &_ops.m_blockRuntimeData, jumpIfFalse, branch, If::Branch(), false, _kind.subroutine, true);
		}

		void pollSkip(JitOps& _ops, const Instruction _inst, const TWord _op)
		{
			const auto variant = jitCtl::findPollSkip(_ops.m_block.dsp(), _inst, _op, _ops.m_opWordB, _ops.m_pcCurrentOp);
			if(variant == jitCtl::PollSkip::None)
				return;
			const uint32_t cycles = jitCtl::pollSkipCyclesPerPass(variant, getInstructionCycles(_inst, _op));
			_ops.callDspFunction(jitCtl::pollSkipFunction(variant), cycles);
		}

		// ---- the wait-loop skip ----

		template<jitCtl::PollSkip V> uint32_t DSP56K_JIT_CALL dspPollSkip(DSP& _dsp, const uint32_t _cyclesPerPass) noexcept
		{
			return jitCtl::runPollSkip(_dsp, V, _cyclesPerPass);
		}

		// The sets are final classes: a type compare instead of a cast search on every pass
		template<typename T> T* exactly(IPeripherals* _periph)
		{
			return _periph && typeid(*_periph) == typeid(T) ? static_cast<T*>(_periph) : nullptr;
		}

		uint32_t remaining(DSP& _dsp, const jitCtl::PollSkip _variant)
		{
			using V = jitCtl::PollSkip;
			IPeripherals* periph = _dsp.getPeriph(0);

			if(auto* p62 = exactly<Peripherals56362>(periph))
			{
				const auto& clock = p62->getEsxiClockRef();
				auto* p67 = exactly<Peripherals56367>(_dsp.getPeriph(1));
				switch(_variant)
				{
				case V::EsaiTxClear: return clock.remainingCyclesBit13Clear();
				case V::EsaiTxSet: return clock.remainingCyclesBit13Set();
				case V::EsaiRxClear: return clock.remainingCyclesBit6Clear();
				case V::EsaiRxSet: return clock.remainingCyclesBit6Set();
				case V::Esai1RxDataClear: return p67 ? clock.remainingCyclesWhile(p67->getEsai(), 8, false) : 0;
				case V::Esai1RxDataSet: return p67 ? clock.remainingCyclesWhile(p67->getEsai(), 8, true) : 0;
				default: return 0;
				}
			}

			if(auto* p03 = exactly<Peripherals56303>(periph))
			{
				const auto& clock = p03->getEsxiClockRef();
				switch(_variant)
				{
				case V::Essi0TxClear: return clock.remainingCyclesBit2Clear(0);
				case V::Essi0RxClear: return clock.remainingCyclesBit3Clear(0);
				case V::Essi1TxClear: return clock.remainingCyclesBit2Clear(1);
				case V::Essi1RxClear: return clock.remainingCyclesBit3Clear(1);
				case V::Essi0TxSet: return clock.remainingCyclesBit2Set(0);
				case V::Essi0RxSet: return clock.remainingCyclesBit3Set(0);
				case V::Essi1TxSet: return clock.remainingCyclesBit2Set(1);
				case V::Essi1RxSet: return clock.remainingCyclesBit3Set(1);
				default: return 0;
				}
			}
			return 0;
		}
	}

	namespace jitCtl
	{
		PollSkip findPollSkip(DSP& _dsp, const Instruction _inst, const TWord _op, const TWord _opB, const TWord _pc)
		{
			const bool relative = _inst == Brclr_qq || _inst == Brset_qq;
			const bool toItself = relative ? (_opB & Mask24) == 0 : (_opB & Mask24) == _pc;
			if(!toItself)
				return PollSkip::None;

			const bool set = _inst == Brset_qq || _inst == Jset_qq;
			const TWord qq = getFieldValue(_inst, Field_qqqqqq, _op);
			const TWord bit = getFieldValue(_inst, Field_bbbbb, _op);
			IPeripherals* periph = _dsp.getPeriph(0);

			if(dynamic_cast<Peripherals56362*>(periph))
			{
				// the ESAI_1 receive poll: Y:$FFFF93 of a DSP56367's Y set
				const bool y = (_op >> 6) & 1;
				if(y && qq == 0x13 && bit == 8 && dynamic_cast<Peripherals56367*>(_dsp.getPeriph(1)))
					return set ? PollSkip::Esai1RxDataSet : PollSkip::Esai1RxDataClear;
				if(qq != 0x33)
					return PollSkip::None;
				if(bit == 13)
					return set ? PollSkip::EsaiTxSet : PollSkip::EsaiTxClear;
				if(bit == 6 && !relative)
					return set ? PollSkip::EsaiRxSet : PollSkip::EsaiRxClear;
				return PollSkip::None;
			}

			if(dynamic_cast<Peripherals56303*>(periph) && !relative)
			{
				if(qq != 0x37 && qq != 0x27)
					return PollSkip::None;
				if(bit != 2 && bit != 3)
					return PollSkip::None;
				const bool essi1 = qq == 0x27;
				const bool tx = bit == 2;
				static constexpr PollSkip table[2][2][2] =
				{
					// clear: essi0 {rx, tx}, essi1 {rx, tx}
					{{PollSkip::Essi0RxClear, PollSkip::Essi0TxClear}, {PollSkip::Essi1RxClear, PollSkip::Essi1TxClear}},
					{{PollSkip::Essi0RxSet, PollSkip::Essi0TxSet}, {PollSkip::Essi1RxSet, PollSkip::Essi1TxSet}},
				};
				return table[set][essi1][tx];
			}
			return PollSkip::None;
		}

		const void* pollSkipFunction(const PollSkip _variant)
		{
			using V = PollSkip;
			switch(_variant)
			{
			case V::EsaiTxClear: return reinterpret_cast<const void*>(&dspPollSkip<V::EsaiTxClear>);
			case V::EsaiTxSet: return reinterpret_cast<const void*>(&dspPollSkip<V::EsaiTxSet>);
			case V::EsaiRxClear: return reinterpret_cast<const void*>(&dspPollSkip<V::EsaiRxClear>);
			case V::EsaiRxSet: return reinterpret_cast<const void*>(&dspPollSkip<V::EsaiRxSet>);
			case V::Essi0TxClear: return reinterpret_cast<const void*>(&dspPollSkip<V::Essi0TxClear>);
			case V::Essi0RxClear: return reinterpret_cast<const void*>(&dspPollSkip<V::Essi0RxClear>);
			case V::Essi1TxClear: return reinterpret_cast<const void*>(&dspPollSkip<V::Essi1TxClear>);
			case V::Essi1RxClear: return reinterpret_cast<const void*>(&dspPollSkip<V::Essi1RxClear>);
			case V::Essi0TxSet: return reinterpret_cast<const void*>(&dspPollSkip<V::Essi0TxSet>);
			case V::Essi0RxSet: return reinterpret_cast<const void*>(&dspPollSkip<V::Essi0RxSet>);
			case V::Essi1TxSet: return reinterpret_cast<const void*>(&dspPollSkip<V::Essi1TxSet>);
			case V::Essi1RxSet: return reinterpret_cast<const void*>(&dspPollSkip<V::Essi1RxSet>);
			case V::Esai1RxDataClear: return reinterpret_cast<const void*>(&dspPollSkip<V::Esai1RxDataClear>);
			case V::Esai1RxDataSet: return reinterpret_cast<const void*>(&dspPollSkip<V::Esai1RxDataSet>);
			case V::None: break;
			}
			return nullptr;
		}

		uint32_t pollSkipCyclesPerPass(const PollSkip _variant, const uint32_t _instructionCycles)
		{
			const bool esai1 = _variant == PollSkip::Esai1RxDataClear || _variant == PollSkip::Esai1RxDataSet;
			return esai1 ? _instructionCycles : 1;
		}

		uint32_t runPollSkip(DSP& _dsp, const PollSkip _variant, const uint32_t _cyclesPerPass)
		{
			// The type is checked again at run time: the peripheral sets may have been replaced since
			// the block was compiled. A clock without a frame period skips nothing.
			const uint32_t skip = remaining(_dsp, _variant);
			_dsp.regs.instructions += skip;
			_dsp.regs.cycles += static_cast<uint64_t>(skip) * _cyclesPerPass;
			if (skip)
				_dsp.addIdleInstructions(skip);
			return skip;
		}
	}

#define DSP56K_BIT_BRANCH(name, operand, kind) \
	void JitOps::op_##name(const TWord _op) { const TWord next = takeFallThroughPc(*this, kind); bitBranch(*this, name, Operand::operand, kind, _op, next); }

	DSP56K_BIT_BRANCH(Brclr_ea, Ea, Brclr)
	DSP56K_BIT_BRANCH(Brclr_aa, Aa, Brclr)
	DSP56K_BIT_BRANCH(Brclr_pp, Pp, Brclr)
	DSP56K_BIT_BRANCH(Brclr_S, Reg, Brclr)
	DSP56K_BIT_BRANCH(Brset_ea, Ea, Brset)
	DSP56K_BIT_BRANCH(Brset_aa, Aa, Brset)
	DSP56K_BIT_BRANCH(Brset_pp, Pp, Brset)
	DSP56K_BIT_BRANCH(Brset_S, Reg, Brset)
	DSP56K_BIT_BRANCH(Bsclr_ea, Ea, Bsclr)
	DSP56K_BIT_BRANCH(Bsclr_aa, Aa, Bsclr)
	DSP56K_BIT_BRANCH(Bsclr_pp, Pp, Bsclr)
	DSP56K_BIT_BRANCH(Bsclr_qq, Qq, Bsclr)
	DSP56K_BIT_BRANCH(Bsclr_S, Reg, Bsclr)
	DSP56K_BIT_BRANCH(Bsset_ea, Ea, Bsset)
	DSP56K_BIT_BRANCH(Bsset_aa, Aa, Bsset)
	DSP56K_BIT_BRANCH(Bsset_pp, Pp, Bsset)
	DSP56K_BIT_BRANCH(Bsset_qq, Qq, Bsset)
	DSP56K_BIT_BRANCH(Bsset_S, Reg, Bsset)
	DSP56K_BIT_BRANCH(Jclr_ea, Ea, Jclr)
	DSP56K_BIT_BRANCH(Jclr_aa, Aa, Jclr)
	DSP56K_BIT_BRANCH(Jclr_pp, Pp, Jclr)
	DSP56K_BIT_BRANCH(Jclr_S, Reg, Jclr)
	DSP56K_BIT_BRANCH(Jset_ea, Ea, Jset)
	DSP56K_BIT_BRANCH(Jset_aa, Aa, Jset)
	DSP56K_BIT_BRANCH(Jset_pp, Pp, Jset)
	DSP56K_BIT_BRANCH(Jset_S, Reg, Jset)
	DSP56K_BIT_BRANCH(Jsclr_ea, Ea, Jsclr)
	DSP56K_BIT_BRANCH(Jsclr_aa, Aa, Jsclr)
	DSP56K_BIT_BRANCH(Jsclr_pp, Pp, Jsclr)
	DSP56K_BIT_BRANCH(Jsclr_qq, Qq, Jsclr)
	DSP56K_BIT_BRANCH(Jsclr_S, Reg, Jsclr)
	DSP56K_BIT_BRANCH(Jsset_ea, Ea, Jsset)
	DSP56K_BIT_BRANCH(Jsset_aa, Aa, Jsset)
	DSP56K_BIT_BRANCH(Jsset_pp, Pp, Jsset)
	DSP56K_BIT_BRANCH(Jsset_qq, Qq, Jsset)
	DSP56K_BIT_BRANCH(Jsset_S, Reg, Jsset)

#undef DSP56K_BIT_BRANCH

	// The qq forms that can poll a frame-sync flag: the skip runs before every test
	void JitOps::op_Brclr_qq(const TWord _op) { const TWord next = takeFallThroughPc(*this, Brclr); pollSkip(*this, Brclr_qq, _op); bitBranch(*this, Brclr_qq, Operand::Qq, Brclr, _op, next); }
	void JitOps::op_Brset_qq(const TWord _op) { const TWord next = takeFallThroughPc(*this, Brset); pollSkip(*this, Brset_qq, _op); bitBranch(*this, Brset_qq, Operand::Qq, Brset, _op, next); }
	void JitOps::op_Jclr_qq(const TWord _op) { const TWord next = takeFallThroughPc(*this, Jclr); pollSkip(*this, Jclr_qq, _op); bitBranch(*this, Jclr_qq, Operand::Qq, Jclr, _op, next); }
	void JitOps::op_Jset_qq(const TWord _op) { const TWord next = takeFallThroughPc(*this, Jset); pollSkip(*this, Jset_qq, _op); bitBranch(*this, Jset_qq, Operand::Qq, Jset, _op, next); }
}
