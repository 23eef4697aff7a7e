// Arithmetic emitters of the data ALU: additions, subtractions, comparisons, rounding, transfers.
// ADD, SUB, CMP, INC, DEC and NEG report no overflow: they clear V, as the DSP code this system
// runs expects of them.

#include "dsp/jit/jitOps.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOpsAluHelpers.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// Emits the host code of the accumulator arithmetic. Most handlers decode their operands,
		// bring the source into a temporary and pass it to a routine shared by the register and
		// immediate forms; the rest work on the accumulator directly. Accumulators rest with bits
		// 63..56 clear, so code that needs the sign at the top of the host register shifts left by
		// eight or sign-extends, and restores the resting form afterwards. C is taken at once,
		// from a result bit or a host flag, while Z, N, U and E are mostly left to ccrDirty. Order
		// therefore matters: C must be picked up before a mask or another host instruction
		// destroys it.
		constexpr uint32_t CcrZNUE = JitOps::CCR_Z | JitOps::CCR_N | JitOps::CCR_U | JitOps::CCR_E;
		constexpr uint32_t CcrVZNUE = CcrZNUE | JitOps::CCR_V;

		constexpr uint32_t SrBitS0 = 10;
		constexpr uint32_t SrBitS1 = 11;
		constexpr uint32_t SrBitRM = 21;

		// The 64-bit view of the same host register; no code is emitted.
		x86::Gpq q(const JitGp& _r) { return x86::gpq(_r.id()); }

		// The 56-bit form of the source selected by JJJ (the other accumulator for 000 and 001)
		template<Instruction I>
		DspValue readJJJ(JitOps& _ops, const TWord _op, const uint32_t _d)
		{
			DspValue src = aluTemp(_ops);
			_ops.decode_JJJ_read_56(src, getFieldValue<I, Field_JJJ>(_op), _d ^ 1);
			return src;
		}

		DspValue immediate56(JitOps& _ops, const uint64_t _value)
		{
			DspValue v = aluTemp(_ops);
			_ops.m_asm.mov(v.r64(), Imm(_value));
			return v;
		}

		// The end of every 56-bit addition and subtraction: C out of bit 55, V clear, the result masked
		void finishAddOrSub(JitOps& _ops, const x86::Gpq& _r)
		{
			if(!_ops.m_ccrRestoreAfter)
			{
				// both operands have bits 63..56 clear: bit 56 is the carry (borrow) out of bit 55
				JitOps::CcrBatchUpdate batch(_ops, JitOps::CCR_C | JitOps::CCR_V);
				// Adding 1 to 0x00ffffffffffffff gives 0x0100000000000000, so bit 56 is set and C
				// = 1. Subtracting 1 from 0 sets all 64 bits, bit 56 among them, and C is the
				// borrow.
				_ops.ccrUpdateFromBit(_r, 56, JitOps::CCRB_C);
			}

			// This has to follow the C update, because the mask clears bit 56.
			_ops.m_dspRegs.mask56(_r);

			if(!_ops.m_ccrRestoreAfter)
				_ops.ccrDirty(_r, CcrZNUE);
		}

		// Additions and subtractions share everything but the host instruction
		void addOrSub(JitOps& _ops, const uint32_t _d, DspValue& _src, const bool _sub)
		{
			auto& a = _ops.m_asm;
			JitAluRegRead dst(_ops.m_block, _d, JitAccess::ReadWrite);
			const auto r = q(dst.get());

			if(_sub)
				a.sub(r, _src.r64());
			else
				a.add(r, _src.r64());

			finishAddOrSub(_ops, r);
		}

		// ADC and SBC: D +- S +- C with S the 48-bit X or Y; C out of bit 55, V clear as for ADD and SUB
		template<Instruction I>
		void addOrSubWithCarry(JitOps& _ops, const TWord _op, const bool _sub)
		{
			auto& a = _ops.m_asm;
			const uint32_t d = getFieldValue<I, Field_d>(_op);
			DspValue src = aluTemp(_ops);
			// J is mapped to JJJ code 2 or 3, so the shared decoder can read the source.
			_ops.decode_JJJ_read_56(src, (getFieldValue<I, Field_J>(_op)) ? 3 : 2, d ^ 1);

			// C may still be pending from an earlier instruction. It is noted as read and brought
			// up to date, since the emitted code takes it from SR.
			_ops.m_ccrRead |= JitOps::CCR_C;
			_ops.updateDirtyCCR(JitOps::CCR_C);

			JitAluRegRead dst(_ops.m_block, d, JitAccess::ReadWrite);
			const auto r = q(dst.get());
			{
				DspValue sr(_ops.m_block, DspSR, JitAccess::Read);
				// bt copies C into the host carry, which the adc or sbb below consumes. Nothing
				// that writes host flags may come in between, which is why D is acquired before
				// this point.
				a.bt(sr.r32(), Imm(JitOps::CCRB_C));
			}
			if(_sub)
				a.sbb(r, src.r64());
			else
				a.adc(r, src.r64());

			finishAddOrSub(_ops, r);
		}

		// One scaling-mode bit of SR as the block's mode key fixes it; false when there is no key
		bool modeKeyBit(JitOps& _ops, const uint32_t _srBit, bool& _value)
		{
			TWord key = 0;
			// On failure _value keeps what the caller put there, so the result must be checked
			// first.
			if(!_ops.m_block.getModeKey(key))
				return false;
			_value = JitDspMode(key).testSR(_srBit);
			return true;
		}
	}

	// ---- shared helpers ----

	DspValue aluTemp(JitOps& _ops, const DspValue::Type _type)
	{
		DspValue v(_ops.m_block, DspValue::TempSource::CacheTemp);
		v.temp(_type);
		return v;
	}

	uint64_t aluWordToAccumulator(const TWord _word)
	{
		// The word goes to the top of 64 bits so that the arithmetic shift spreads its sign.
		// 0x800000 becomes 0x8000000000000000, then 0xffff800000000000, and the mask leaves
		// 0x00ff800000000000.
		const auto v = static_cast<int64_t>(static_cast<uint64_t>(_word & 0xffffff) << 40) >> 16;
		return static_cast<uint64_t>(v) & 0x00ffffffffffffffull;
	}

	void alu_add(JitOps& _ops, const uint32_t _d, DspValue& _src)
	{
		addOrSub(_ops, _d, _src, false);
	}

	void alu_add(JitOps& _ops, const uint32_t _d, const uint32_t _xx)
	{
		// The immediate is not sign-extended: xx = 1 adds 0x1000000, one unit of D1.
		auto src = immediate56(_ops, static_cast<uint64_t>(_xx) << 24);
		addOrSub(_ops, _d, src, false);
	}

	void alu_sub(JitOps& _ops, const uint32_t _d, DspValue& _src)
	{
		addOrSub(_ops, _d, _src, true);
	}

	void alu_sub(JitOps& _ops, const uint32_t _d, const uint32_t _xx)
	{
		auto src = immediate56(_ops, static_cast<uint64_t>(_xx) << 24);
		addOrSub(_ops, _d, src, true);
	}

	void alu_abs(JitOps& _ops, const JitGp& _reg)
	{
		auto& a = _ops.m_asm;
		const auto r = q(_reg);
		a.mov(x86::rax, r);
		a.neg(r);
		// neg sets the flags of 0 - r, so "less" means that r was positive and its old value comes
		// back. 5 turns into -5 and is restored; -5 turns into 5 and stays. For the most negative
		// value neg overflows, the condition fails and the value stays unchanged.
		a.cmovl(r, x86::rax);
	}

	void alu_cmp(JitOps& _ops, const uint32_t _d, DspValue& _src, const bool _magnitude)
	{
		auto& a = _ops.m_asm;

		// the source is a temporary of its own: shifting it (and taking its magnitude) changes no register
		if(!_src.isTemp())
			_src.toTemp();
		const auto s = _src.r64();

		DspValue t = aluTemp(_ops);
		{
			JitAluRegRead acc(_ops.m_block, _d, JitAccess::Read);
			a.mov(t.r64(), q(acc.get()));
		}

		// Bit 55 moves to bit 63, so the host sees the sign and the borrow of the 56-bit values.
		// The low eight bits are zero in both operands and add nothing to the difference.
		a.shl(t.r64(), Imm(8));
		a.shl(s, Imm(8));

		if(_magnitude)
		{
			alu_abs(_ops, t.get());
			alu_abs(_ops, s);
		}

		{
			JitOps::CcrBatchUpdate batch(_ops, JitOps::CCR_C | JitOps::CCR_V);
			// The batch is opened before the subtraction, so that only the C update stands between
			// the host flags and their use.
			a.sub(t.r64(), s);
			_ops.ccrUpdateFromHostFlag(JitOps::CCRB_C, JitOps::CondB);
		}

		// Back to 56-bit form for the deferred flags: comparing 1 with 2 leaves 0xffffffffffffff00
		// here, which becomes 0x00ffffffffffffff.
		a.shr(t.r64(), Imm(8));
		_ops.ccrDirty(t.get(), CcrZNUE);
	}

	void alu_rnd(JitOps& _ops, const JitGp& _reg, const bool _signExtendFirst)
	{
		auto& a = _ops.m_asm;
		const auto r = q(_reg);

		if(_signExtendFirst)
			_ops.signextend56to64(r, r);

		bool s0 = false, s1 = false, rm = false;
		// All three bits must be known while emitting; otherwise the code below reads them from SR
		// at run time.
		const bool fixed = modeKeyBit(_ops, SrBitS0, s0) && modeKeyBit(_ops, SrBitS1, s1) && modeKeyBit(_ops, SrBitRM, rm);

		if(fixed)
		{
			// both scaling bits set is no defined scaling mode and rounds like no scaling
			uint64_t rc = 0x800000;
			if(s0 && !s1)
				rc = 0x1000000;
			else if(s1 && !s0)
				rc = 0x400000;
			// rc is half a unit of the last bit kept and m is that bit itself: with no scaling, rc
			// is bit 23 and m is bit 24.
			const uint64_t m = rc << 1;

			a.add(r, Imm(rc));
			if(!rm)
			{
				// convergent: a tie (nothing below m after the addition) rounds to even
				a.mov(x86::rax, r);
				// The int32_t immediate is sign-extended by the host, so the bits above 31 survive
				// the and. With no scaling 0x1800000 is a tie: adding rc gives 0x2000000, whose
				// bit 24 is clear already. 0x2800000 gives 0x3000000, and clearing bit 24 brings
				// it back to the even 0x2000000.
				a.and_(x86::rax, Imm(static_cast<int32_t>(~m)));
				a.test(r, Imm(static_cast<int32_t>(m - 1)));
				a.cmovz(r, x86::rax);
			}
			// Both rounding modes drop the bits below m. With RM set this is all that follows the
			// addition, so a tie goes up.
			a.and_(r, Imm(static_cast<int32_t>(~(m - 1))));
		}
		else
		{
			DspValue rc = aluTemp(_ops);
			DspValue mask = aluTemp(_ops);
			{
				// rc = 0x800000 >> S1 << S0: both set rounds like neither
				JitPushReg rcx(_ops.m_block);
				a.mov(rc.r32(), Imm(0x800000));
				_ops.getSRBit(x86::rcx, SrBitS1);
				// S1 halves the constant and S0 doubles it. If both are set, 0x800000 goes to
				// 0x400000 and back to 0x800000.
				a.shr(rc.r32(), x86::cl);
				_ops.getSRBit(x86::rcx, SrBitS0);
				a.shl(rc.r32(), x86::cl);
			}
			a.add(r, rc.r64());
			a.lea(mask.r64(), x86::ptr(rc.r64(), rc.r64(), 0, -1));	// m - 1

			Label skip = a.newLabel();
			// SR is fetched ahead of the branch, so both paths go on with the same register cache
			// state.
			const auto sr = _ops.m_block.regs().get(DspSR, JitAccess::Read);
			a.test(sr.r32(), Imm(1 << SrBitRM));
			a.jnz(skip);
			a.lea(x86::rax, x86::ptr(mask.r64(), 1));
			a.not_(x86::rax);
			a.and_(x86::rax, r);
			// This test comes after the work on rax, because the and would overwrite the flags
			// that cmovz needs.
			a.test(r, mask.r64());
			a.cmovz(r, x86::rax);
			a.bind(skip);

			a.not_(mask.r64());
			a.and_(r, mask.r64());
		}

		// The flags are registered ahead of the mask, since V depends on bits above 55. Rounding
		// 0x007fffffffffffff carries into bit 55 while bit 63 stays clear, which shows the
		// overflow.
		_ops.ccrDirty(r, CcrVZNUE);
		_ops.m_dspRegs.mask56(r);
	}

	// ---- ADD, SUB and their immediate forms ----

	void JitOps::op_Add_SD(const TWord _op)
	{
		const uint32_t d = getFieldValue<Add_SD, Field_d>(_op);
		auto src = readJJJ<Add_SD>(*this, _op, d);
		alu_add(*this, d, src);
	}

	void JitOps::op_Add_xx(const TWord _op)
	{
		alu_add(*this, getFieldValue<Add_xx, Field_d>(_op), getFieldValue<Add_xx, Field_iiiiii>(_op));
	}

	void JitOps::op_Add_xxxx(const TWord _op)
	{
		// The long immediate is the instruction's second word, widened with its sign.
		auto src = immediate56(*this, aluWordToAccumulator(getOpWordB()));
		alu_add(*this, getFieldValue<Add_xxxx, Field_d>(_op), src);
	}

	void JitOps::op_Sub_SD(const TWord _op)
	{
		const uint32_t d = getFieldValue<Sub_SD, Field_d>(_op);
		auto src = readJJJ<Sub_SD>(*this, _op, d);
		alu_sub(*this, d, src);
	}

	void JitOps::op_Sub_xx(const TWord _op)
	{
		alu_sub(*this, getFieldValue<Sub_xx, Field_d>(_op), getFieldValue<Sub_xx, Field_iiiiii>(_op));
	}

	void JitOps::op_Sub_xxxx(const TWord _op)
	{
		auto src = immediate56(*this, aluWordToAccumulator(getOpWordB()));
		alu_sub(*this, getFieldValue<Sub_xxxx, Field_d>(_op), src);
	}

	// ---- ADDL, ADDR, SUBL: the other accumulator with a shifted D ----

	void JitOps::op_Addl(const TWord _op)
	{
		const uint32_t d = getFieldValue<Addl, Field_d>(_op);
		DspValue s = aluTemp(*this);
		{
			// Copying the other accumulator in a scope of its own releases its handle before D is
			// acquired.
			JitAluRegRead src(m_block, d ^ 1, JitAccess::Read);
			signextend56to64(s.get(), src.get());
		}

		JitAluRegRead dst(m_block, d, JitAccess::ReadWrite);
		const auto r = q(dst.get());
		signextend56to64(r, r);
		m_asm.sal(r, Imm(1));
		m_asm.add(r, s.r64());
		ccrUpdateFromHostFlag(CCRB_C, CondB);
		m_dspRegs.mask56(r);
		ccrClear(CCR_V);
		ccrDirty(r, CcrZNUE);
	}

	void JitOps::op_Addr(const TWord _op)
	{
		const uint32_t d = getFieldValue<Addr, Field_d>(_op);
		DspValue s = aluTemp(*this);
		{
			JitAluRegRead src(m_block, d ^ 1, JitAccess::Read);
			m_asm.mov(s.r64(), q(src.get()));
		}

		JitAluRegRead dst(m_block, d, JitAccess::ReadWrite);
		const auto r = q(dst.get());
		// Halves D as a signed 56-bit value: shifting left by eight lets sar copy the real sign,
		// and the final shift drops the bit moved out. 0x00fffffffffffffe (-2) becomes
		// 0x00ffffffffffffff (-1), and -1 stays -1.
		m_asm.shl(r, Imm(8));
		m_asm.sar(r, Imm(1));
		m_asm.shr(r, Imm(8));
		m_asm.add(r, s.r64());
		// The limit goes through rax because cmp takes no 64-bit immediate. Both addends are below
		// 2^56, so their sum stays positive in 64 bits and the signed "greater" holds exactly when
		// there is a carry out of bit 55.
		m_asm.mov(x86::rax, Imm(0x00ffffffffffffffull));
		m_asm.cmp(r, x86::rax);
		ccrUpdateFromHostFlag(CCRB_C, CondG);
		m_dspRegs.mask56(r);
		ccrClear(CCR_V);
		ccrDirty(r, CcrZNUE);
	}

	void JitOps::op_Subr(const TWord _op)
	{
		// D / 2 - S with SUB's flags: C is the borrow, V clear
		const uint32_t d = getFieldValue<Subr, Field_d>(_op);
		DspValue s = aluTemp(*this);
		{
			JitAluRegRead src(m_block, d ^ 1, JitAccess::Read);
			m_asm.mov(s.r64(), q(src.get()));
		}

		JitAluRegRead dst(m_block, d, JitAccess::ReadWrite);
		const auto r = q(dst.get());
		m_asm.shl(r, Imm(8));
		m_asm.sar(r, Imm(1));
		m_asm.shr(r, Imm(8));
		m_asm.sub(r, s.r64());
		// Both operands have bits 63..56 clear, so the host borrow is the borrow of the 56-bit
		// subtraction. It is read before the mask changes the host flags.
		ccrUpdateFromHostFlag(CCRB_C, CondB);
		m_dspRegs.mask56(r);
		ccrClear(CCR_V);
		ccrDirty(r, CcrZNUE);
	}

	void JitOps::op_Adc(const TWord _op) { addOrSubWithCarry<Adc>(*this, _op, false); }
	void JitOps::op_Sbc(const TWord _op) { addOrSubWithCarry<Sbc>(*this, _op, true); }

	void JitOps::op_Cmpu_S1S2(const TWord _op)
	{
		// unsigned, on bits 47..0: a data register stands in bits 47..24; C is the borrow, Z from the
		// 48 bits, N and V clear, E and U stay
		auto& a = m_asm;
		const uint32_t d = getFieldValue<Cmpu_S1S2, Field_d>(_op);
		const TWord ggg = getFieldValue<Cmpu_S1S2, Field_ggg>(_op);

		DspValue s1 = aluTemp(*this);
		if(ggg == 0)
		{
			JitAluRegRead src(m_block, d ^ 1, JitAccess::Read);
			a.mov(s1.r64(), q(src.get()));
			// Drops bits 63..48 and puts bit 47 at the top, which makes the host's unsigned
			// compare a 48-bit one.
			a.shl(s1.r64(), Imm(16));
		}
		else
		{
			// Codes 4 to 7 select the data registers 0 to 3 of the qq decoder; 1 to 3 name no
			// register and load the placeholder constant.
			if(ggg >= 4)
				decode_qq_read(s1, ggg - 4);
			else
				a.mov(s1.r32(), Imm(NoRegisterValue));
			a.and_(s1.r32(), Imm(0xffffff));
			// Bits 23..0 land in 63..40, the place that bits 47..24 of an accumulator take after
			// its shift by 16.
			a.shl(s1.r64(), Imm(40));
		}

		DspValue s2 = aluTemp(*this);
		{
			JitAluRegRead acc(m_block, d, JitAccess::Read);
			a.mov(s2.r64(), q(acc.get()));
		}
		a.shl(s2.r64(), Imm(16));

		CcrBatchUpdate batch(*this, CCR_C | CCR_V | CCR_Z | CCR_N);
		a.cmp(s2.r64(), s1.r64());
		ccrUpdateFromHostFlag(CCRB_C, CondB);
		// The compare is repeated so that Z gets fresh host flags, whatever the C update did to
		// them.
		a.cmp(s2.r64(), s1.r64());
		ccrUpdateFromHostFlag(CCRB_Z, CondE);
	}

	void JitOps::op_Subl(const TWord _op)
	{
		const uint32_t d = getFieldValue<Subl, Field_d>(_op);
		DspValue s = aluTemp(*this);
		{
			JitAluRegRead src(m_block, d ^ 1, JitAccess::Read);
			signextend56to64(s.get(), src.get());
		}

		JitAluRegRead dst(m_block, d, JitAccess::ReadWrite);
		const auto r = q(dst.get());

		DspValue oldSign = aluTemp(*this);
		// The sign has to be saved now, as the doubling below overwrites D in place.
		copyBit(m_asm, oldSign.r64(), 0, r, 55);

		signextend56to64(r, r);
		m_asm.sal(r, Imm(1));
		m_asm.sub(r, s.r64());
		m_dspRegs.mask56(r);
		ccrDirty(r, CcrZNUE);

		// V and C both say whether the sign bit changed
		copyBit(m_asm, s.r64(), 0, r, 55);
		m_asm.xor_(oldSign.r32(), s.r32());
		ccrUpdateFromBit(oldSign.get(), 0, CCRB_V);
		ccrUpdateFromBit(oldSign.get(), 0, CCRB_C);
	}

	// ---- comparisons ----

	void JitOps::op_Cmp_S1S2(const TWord _op)
	{
		const uint32_t d = getFieldValue<Cmp_S1S2, Field_d>(_op);
		auto src = readJJJ<Cmp_S1S2>(*this, _op, d);
		alu_cmp(*this, d, src, false);
	}

	void JitOps::op_Cmp_xxS2(const TWord _op)
	{
		// The immediate is already a temporary, so alu_cmp can shift it in place without another
		// copy.
		auto src = immediate56(*this, static_cast<uint64_t>(getFieldValue<Cmp_xxS2, Field_iiiiii>(_op)) << 24);
		alu_cmp(*this, getFieldValue<Cmp_xxS2, Field_d>(_op), src, false);
	}

	void JitOps::op_Cmp_xxxxS2(const TWord _op)
	{
		auto src = immediate56(*this, aluWordToAccumulator(getOpWordB()));
		alu_cmp(*this, getFieldValue<Cmp_xxxxS2, Field_d>(_op), src, false);
	}

	void JitOps::op_Cmpm_S1S2(const TWord _op)
	{
		const uint32_t d = getFieldValue<Cmpm_S1S2, Field_d>(_op);
		auto src = readJJJ<Cmpm_S1S2>(*this, _op, d);
		alu_cmp(*this, d, src, true);
	}

	// ---- single-operand arithmetic ----

	namespace
	{
		// Adds or subtracts one at the top of the host register, so the host's carry and overflow are the DSP's
		template<Instruction I>
		void incDec(JitOps& _ops, const TWord _op, const bool _decrement)
		{
			JitAluRegRead dst(_ops.m_block, getFieldValue<I, Field_d>(_op), JitAccess::ReadWrite);
			const auto r = q(dst.get());
			// One unit of D becomes 256 after this shift. 0x00ffffffffffffff turns into
			// 0xffffffffffffff00, and adding 256 gives 0 with the host carry set, so C = 1.
			_ops.m_asm.shl(r, Imm(8));
			{
				JitOps::CcrBatchUpdate batch(_ops, JitOps::CCR_C | JitOps::CCR_V);
				if(_decrement)
					_ops.m_asm.sub(r, Imm(256));
				else
					_ops.m_asm.add(r, Imm(256));
				_ops.ccrUpdateFromHostFlag(JitOps::CCRB_C, JitOps::CondB);
			}
			// Returns D to its 56-bit form; no mask is needed, because the shift fills bits 63..56
			// with zeros.
			_ops.m_asm.shr(r, Imm(8));
			_ops.ccrDirty(r, CcrZNUE);
		}
	}

	void JitOps::op_Inc(const TWord _op)
	{
		incDec<Inc>(*this, _op, false);
	}

	void JitOps::op_Dec(const TWord _op)
	{
		incDec<Dec>(*this, _op, true);
	}

	void JitOps::op_Neg(const TWord _op)
	{
		JitAluRegRead dst(m_block, getFieldValue<Neg, Field_d>(_op), JitAccess::ReadWrite);
		const auto r = q(dst.get());
		// The low 56 bits come out right without sign extension, and the mask removes the rest: 1
		// becomes 0x00ffffffffffffff, and 0x0080000000000000 stays as it is.
		m_asm.neg(r);
		m_dspRegs.mask56(r);
		ccrClear(CCR_V);
		ccrDirty(r, CcrZNUE);
	}

	void JitOps::op_Abs(const TWord _op)
	{
		JitAluRegRead dst(m_block, getFieldValue<Abs, Field_d>(_op), JitAccess::ReadWrite);
		const auto r = q(dst.get());
		// alu_abs judges the sign by bit 63, so bit 55 has to be moved there first.
		m_asm.shl(r, Imm(8));
		alu_abs(*this, r);
		m_asm.shr(r, Imm(8));
		ccrDirty(r, CcrZNUE);
	}

	void JitOps::op_Rnd(const TWord _op)
	{
		JitAluRegRead dst(m_block, getFieldValue<Rnd, Field_d>(_op), JitAccess::ReadWrite);
		// The accumulator is held zero-extended, so the routine is asked to extend the sign before
		// it rounds.
		alu_rnd(*this, dst.get(), true);
	}

	void JitOps::op_Tst(const TWord _op)
	{
		JitAluRegRead src(m_block, getFieldValue<Tst, Field_d>(_op), JitAccess::Read);
		ccrDirty(src.get(), CcrZNUE);
		ccrClear(CCR_V);
	}

	void JitOps::op_Clr(const TWord _op)
	{
		// Write access is enough, since the old value plays no part in the result.
		JitAluRegRead dst(m_block, getFieldValue<Clr, Field_d>(_op), JitAccess::Write);
		const auto r = dst.get();
		// Writing the 32-bit register also clears the upper half, so this zeroes the whole
		// accumulator.
		m_asm.xor_(x86::gpd(r.id()), x86::gpd(r.id()));
		ccrClear(CCR_V | CCR_N | CCR_E);
		// The result is a known zero, so the flags are set as constants and nothing is deferred.
		ccrSet(CCR_Z | CCR_U);
	}

	// ---- MAX, MAXM: B = A when A is not below B (in value or in magnitude) ----

	void JitOps::op_Max(const TWord)
	{
		DspValue sa = aluTemp(*this);
		DspValue sb = aluTemp(*this);
		{
			JitAluRegRead a(m_block, 0, JitAccess::Read);
			signextend56to64(sa.get(), a.get());
		}
		JitAluRegRead b(m_block, 1, JitAccess::ReadWrite);
		signextend56to64(sb.get(), b.get());

		m_asm.cmp(sa.r64(), sb.r64());
		// cmov keeps the host flags, so the C update below still sees the compare. C = 0 means B
		// took A's value, equal values included; C = 1 means B was greater and stays.
		m_asm.cmovge(sb.r64(), sa.r64());
		ccrUpdateFromHostFlag(CCRB_C, CondL);
		m_dspRegs.mask56(sb.get());
		m_asm.mov(q(b.get()), sb.r64());
	}

	void JitOps::op_Maxm(const TWord)
	{
		DspValue ma = aluTemp(*this);
		DspValue mb = aluTemp(*this);
		JitAluRegRead a(m_block, 0, JitAccess::Read);
		JitAluRegRead b(m_block, 1, JitAccess::ReadWrite);
		// In 64 bits even the lowest 56-bit value, -2^55, has a proper positive magnitude.
		signextend56to64(ma.get(), a.get());
		signextend56to64(mb.get(), b.get());
		alu_abs(*this, ma.get());
		alu_abs(*this, mb.get());

		m_asm.cmp(ma.r64(), mb.r64());
		// The magnitudes only decide; the accumulator itself is copied with its sign. A = -5
		// against B = 3 leaves -5 in B and C = 0.
		m_asm.cmovge(q(b.get()), q(a.get()));
		ccrUpdateFromHostFlag(CCRB_C, CondL);
	}

	// ---- transfers ----

	void JitOps::op_Tfr(const TWord _op)
	{
		const uint32_t d = getFieldValue<Tfr, Field_d>(_op);
		const TWord jjj = getFieldValue<Tfr, Field_JJJ>(_op);

		// Codes 0 and 1 both mean the other accumulator, which is copied directly without a
		// temporary.
		if(jjj < 2)
		{
			JitAluRegRead src(m_block, d ^ 1, JitAccess::Read);
			const auto s = q(src.get());
			JitAluRegRead dst(m_block, d, JitAccess::Write);
			m_asm.mov(q(dst.get()), s);
			return;
		}

		auto src = readJJJ<Tfr>(*this, _op, d);
		JitAluRegRead dst(m_block, d, JitAccess::Write);
		m_asm.mov(q(dst.get()), src.r64());
	}

	void JitOps::op_Tcc_S1D1(const TWord _op)
	{
		const uint32_t d = getFieldValue<Tcc_S1D1, Field_d>(_op);
		auto src = readJJJ<Tcc_S1D1>(*this, _op, d);

		// ReadWrite, because D must keep its old value if the condition fails. It is acquired
		// before the test, so that nothing comes between the test's host flags and the cmov.
		JitAluRegRead dst(m_block, d, JitAccess::ReadWrite);
		const uint8_t c = testCondition(getFieldValue<Tcc_S1D1, Field_CCCC>(_op));
		cmov(c, q(dst.get()), src.r64());
	}

	void JitOps::op_Tcc_S1D1S2D2(const TWord _op)
	{
		const uint32_t d = getFieldValue<Tcc_S1D1S2D2, Field_d>(_op);
		auto src = readJJJ<Tcc_S1D1S2D2>(*this, _op, d);

		DspValue rs(m_block, static_cast<int32_t>(DspR0 + (getFieldValue<Tcc_S1D1S2D2, Field_ttt>(_op))), JitAccess::Read);
		DspValue rd(m_block, static_cast<int32_t>(DspR0 + (getFieldValue<Tcc_S1D1S2D2, Field_TTT>(_op))), JitAccess::ReadWrite);
		JitAluRegRead dst(m_block, d, JitAccess::ReadWrite);
		const auto r = q(dst.get());

		const uint8_t c = testCondition(getFieldValue<Tcc_S1D1S2D2, Field_CCCC>(_op));
		// One test serves both moves, since the first cmov leaves the host flags as they were.
		cmov(c, r, src.r64());
		cmov(c, rd.r32(), rs.r32());
	}

	void JitOps::op_Tcc_S2D2(const TWord _op)
	{
		const TWord ttt = getFieldValue<Tcc_S2D2, Field_ttt>(_op);
		const TWord tttDst = getFieldValue<Tcc_S2D2, Field_TTT>(_op);
		// A register moved onto itself stays the same whatever the condition says, so no code is
		// emitted.
		if(ttt == tttDst)
			return;

		DspValue rs(m_block, static_cast<int32_t>(DspR0 + ttt), JitAccess::Read);
		DspValue rd(m_block, static_cast<int32_t>(DspR0 + tttDst), JitAccess::ReadWrite);
		const uint8_t c = testCondition(getFieldValue<Tcc_S2D2, Field_CCCC>(_op));
		cmov(c, rd.r32(), rs.r32());
	}
}
