// Branches, jumps and subroutine calls: PC-relative and absolute, plain and conditional.

#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitOpsCtlHelpers.h"

#include "dsp/core/opcodeFields.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// The 9-bit displacement aaaa0aaaaa of the short branch forms
		TWord shortDisplacement(const Instruction _inst, const TWord _op)
		{
			// The two fields join to a 9-bit value whose bit 8 is the sign.
			const TWord d = getFieldValue(_inst, Field_aaaa, Field_aaaaa, _op);
			// Shifting left by 23 puts bit 8 into bit 31, and the arithmetic shift back copies it
			// downwards: 0x0ff stays 255, 0x100 becomes -256 and 0x1ff becomes -1. The result
			// fills 32 bits, so callers pass it through immediate(), which wraps it to 24.
			return static_cast<TWord>(static_cast<int32_t>(d << 23) >> 23);
		}

		DspValue immediate(JitOps& _ops, const TWord _v)
		{
			// A negative displacement is kept as its 24-bit pattern, -1 as 0xffffff. Users that
			// add the instruction address must therefore wrap the sum again.
			return DspValue(_ops.m_block, static_cast<int32_t>(jitCtl::wrap24(_v)), DspValue::Immediate24);
		}

		DspValue longDisplacement(JitOps& _ops)
		{
			return immediate(_ops, jitCtl::signExtend24(_ops.getOpWordB()));
		}

		// A copy of Rn: the add of the instruction address must not change the register
		template<Instruction I>
		DspValue registerDisplacement(JitOps& _ops, const TWord _op)
		{
			DspValue r = _ops.m_dspRegs.getR(getFieldValue<I, Field_RRR>(_op));
			r.toTemp();
			return r;
		}

		template<Instruction I>
		DspValue eaTarget(JitOps& _ops, const TWord _op)
		{
			return _ops.effectiveAddress(getFieldValue<I, Field_MMM>(_op), getFieldValue<I, Field_RRR>(_op), EaAccess::Operand);
		}

		// Adds the instruction address to a register offset, low 24 bits kept
		void addPc(JitOps& _ops, DspValue& _offset)
		{
			const auto r = _offset.r32();
			// The instruction address is a constant while the block is emitted, so it is encoded
			// as an immediate. The addition overwrites _offset, which afterwards holds the
			// absolute target.
			_ops.m_asm.add(r, Imm(static_cast<int32_t>(_ops.m_pcCurrentOp)));
			// The 32-bit sum can carry into bit 24: offset 0xffffff (-1) at address 0x000100 gives
			// 0x10000ff, and the mask leaves 0x0000ff.
			_ops.m_asm.and_(r, Imm(static_cast<int32_t>(jitCtl::Mask24)));
		}

		uint32_t conditionField(const Instruction _inst, const TWord _op)
		{
			return getFieldValue(_inst, Field_CCCC, _op);
		}

		// PC = target when the condition holds; PC keeps the fall-through address the block wrote
		void conditionalMove(JitOps& _ops, const uint32_t _cccc, DspValue& _target)
		{
			// Read access is needed as well as write: when the condition fails, cmov leaves the
			// register as it is, so it must already hold the fall-through address.
			JitDspRegLock pc(_ops.m_block, DspPC, JitAccess::ReadWrite);

			// the target is in its register before the test: the add of a relative target changes the flags
			JitPooledReg temp(_ops.m_block, false);
			x86::Gpd target;
			if(_target.isImmediate())
			{
				// cmov has no immediate form, so a constant target needs a host register. The
				// register is taken only in this case, and temp is declared outside the branch so
				// that it stays held until the cmov.
				temp.acquire();
				_ops.m_asm.mov(temp.r32(), Imm(_target.imm24()));
				target = temp.r32();
			}
			else
			{
				target = _target.r32();
			}

			// Nothing that changes the host flags may be emitted between this test and the cmov.
			const uint8_t c = _ops.testCondition(_cccc);
			_ops.cmov(c, x86::gpd(pc.get().id()), target);
			// Whether the move happens is known only at run time, so PC counts as written in both
			// cases.
			_ops.m_block.regs().setWritten(DspPC);
		}
	}

	namespace jitCtl
	{
		void bra(JitOps& _ops, DspValue& _offset)
		{
			if(_offset.isImmediate())
			{
				// With a constant offset the target is folded at emission time and no add is
				// emitted. Offset 0xfffffe (-2) at 0x000100 sums to 0x10000fe and wraps to
				// 0x0000fe.
				_ops.jmp(wrap24(_ops.m_pcCurrentOp + static_cast<TWord>(_offset.imm24())));
				return;
			}
			addPc(_ops, _offset);
			_ops.jmp(_offset);
		}

		void bsr(JitOps& _ops, DspValue& _offset)
		{
			if(_offset.isImmediate())
			{
				// immediate() does the 24-bit wrap of the sum here.
				DspValue target = immediate(_ops, _ops.m_pcCurrentOp + static_cast<TWord>(_offset.imm24()));
				_ops.jsr(target);
				return;
			}
			addPc(_ops, _offset);
			_ops.jsr(_offset);
		}

		void braIfCC(JitOps& _ops, const Instruction _inst, const bool _bsr, const TWord _op, DspValue& _offset)
		{
			const uint32_t cccc = conditionField(_inst, _op);

			if(!_bsr)
			{
				if(_offset.isImmediate())
				{
					// A plain branch has no side effect besides PC, so a conditional move is
					// enough and the emitted code needs no jump.
					DspValue target = immediate(_ops, _ops.m_pcCurrentOp + static_cast<TWord>(_offset.imm24()));
					conditionalMove(_ops, cccc, target);
				}
				else
				{
					addPc(_ops, _offset);
					conditionalMove(_ops, cccc, _offset);
				}
				return;
			}

			// PC keeps one host register on both paths of the conditional push
			JitDspRegLock pc(_ops.m_block, DspPC, JitAccess::ReadWrite);
			// A call also pushes, which must happen only when the condition holds, so bsr is
			// emitted as a conditional body instead of a cmov. The empty second function means
			// nothing is emitted for the failing case, where PC keeps the fall-through address.
			_ops.checkCondition(cccc, [&] { bsr(_ops, _offset); }, std::function<void()>(), true);
		}

		void jumpIfCC(JitOps& _ops, const Instruction _inst, const bool _jsr, const TWord _op, DspValue& _target)
		{
			const uint32_t cccc = conditionField(_inst, _op);

			if(!_jsr)
			{
				// The target is already absolute, so unlike braIfCC no instruction address is
				// added.
				conditionalMove(_ops, cccc, _target);
				return;
			}

			// As in braIfCC, the lock must span the conditional body, which is executed on one
			// path only.
			JitDspRegLock pc(_ops.m_block, DspPC, JitAccess::ReadWrite);
			_ops.checkCondition(cccc, [&] { _ops.jsr(_target); }, std::function<void()>(), true);
		}
	}

	// ---- PC-relative ----

	void JitOps::op_Bcc_xxxx(const TWord _op)
	{
		DspValue offset = longDisplacement(*this);
		jitCtl::braIfCC(*this, Bcc_xxxx, false, _op, offset);
	}

	void JitOps::op_Bcc_xxx(const TWord _op)
	{
		DspValue offset = immediate(*this, shortDisplacement(Bcc_xxx, _op));
		jitCtl::braIfCC(*this, Bcc_xxx, false, _op, offset);
	}

	void JitOps::op_Bcc_Rn(const TWord _op)
	{
		DspValue offset = registerDisplacement<Bcc_Rn>(*this, _op);
		jitCtl::braIfCC(*this, Bcc_Rn, false, _op, offset);
	}

	void JitOps::op_Bra_xxxx(TWord)
	{
		DspValue offset = longDisplacement(*this);
		jitCtl::bra(*this, offset);
	}

	void JitOps::op_Bra_xxx(const TWord _op)
	{
		DspValue offset = immediate(*this, shortDisplacement(Bra_xxx, _op));
		jitCtl::bra(*this, offset);
	}

	void JitOps::op_Bra_Rn(const TWord _op)
	{
		DspValue offset = registerDisplacement<Bra_Rn>(*this, _op);
		jitCtl::bra(*this, offset);
	}

	void JitOps::op_Bscc_xxxx(const TWord _op)
	{
		DspValue offset = longDisplacement(*this);
		// braIfCC uses the identifier only to locate the condition field, so the Bcc form serves
		// here; the true argument is what selects the call.
		jitCtl::braIfCC(*this, Bcc_xxxx, true, _op, offset);
	}

	void JitOps::op_Bscc_xxx(const TWord _op)
	{
		DspValue offset = immediate(*this, shortDisplacement(Bscc_xxx, _op));
		jitCtl::braIfCC(*this, Bcc_xxx, true, _op, offset);
	}

	void JitOps::op_Bscc_Rn(const TWord _op)
	{
		DspValue offset = registerDisplacement<Bscc_Rn>(*this, _op);
		jitCtl::braIfCC(*this, Bcc_Rn, true, _op, offset);
	}

	void JitOps::op_Bsr_xxxx(TWord)
	{
		DspValue offset = longDisplacement(*this);
		jitCtl::bsr(*this, offset);
	}

	void JitOps::op_Bsr_xxx(const TWord _op)
	{
		DspValue offset = immediate(*this, shortDisplacement(Bsr_xxx, _op));
		jitCtl::bsr(*this, offset);
	}

	void JitOps::op_Bsr_Rn(const TWord _op)
	{
		DspValue offset = registerDisplacement<Bsr_Rn>(*this, _op);
		jitCtl::bsr(*this, offset);
	}

	// ---- absolute ----

	void JitOps::op_Jcc_xxx(const TWord _op)
	{
		DspValue target = immediate(*this, getFieldValue<Jcc_xxx, Field_aaaaaaaaaaaa>(_op));
		jitCtl::jumpIfCC(*this, Jcc_xxx, false, _op, target);
	}

	void JitOps::op_Jcc_ea(const TWord _op)
	{
		// the address-register update happens before the test, taken or not
		DspValue target = eaTarget<Jcc_ea>(*this, _op);
		jitCtl::jumpIfCC(*this, Jcc_ea, false, _op, target);
	}

	void JitOps::op_Jmp_xxx(const TWord _op)
	{
		jmp(getFieldValue<Jmp_xxx, Field_aaaaaaaaaaaa>(_op));
	}

	void JitOps::op_Jmp_ea(const TWord _op)
	{
		const DspValue target = eaTarget<Jmp_ea>(*this, _op);
		jmp(target);
	}

	void JitOps::op_Jscc_xxx(const TWord _op)
	{
		DspValue target = immediate(*this, getFieldValue<Jscc_xxx, Field_aaaaaaaaaaaa>(_op));
		jitCtl::jumpIfCC(*this, Jscc_xxx, true, _op, target);
	}

	void JitOps::op_Jscc_ea(const TWord _op)
	{
		// The address is computed outside the conditional body, so an address-register update
		// takes place even when the call is not made.
		DspValue target = eaTarget<Jscc_ea>(*this, _op);
		jitCtl::jumpIfCC(*this, Jscc_ea, true, _op, target);
	}

	void JitOps::op_Jsr_ea(const TWord _op)
	{
		DspValue target = eaTarget<Jsr_ea>(*this, _op);
		jsr(target);
	}

	void JitOps::op_Jsr_xxx(const TWord _op)
	{
		jsr(getFieldValue<Jsr_xxx, Field_aaaaaaaaaaaa>(_op));
	}
}
