/*
 * Emits the host code that maintains the condition code bits in the DSP's status register and
 * turns them into host conditions. An ALU result is parked in xmm0 while m_ccrDirty records which
 * bits are still owed from it; updateDirtyCCR works them out when a test needs them or a new
 * result is about to replace the parked one. m_ccrWritten and m_ccrRead gather the bits that the
 * emitted code writes and reads. The emitters use rax as scratch and change the host flags, so the
 * jump that uses a tested condition has to follow before anything else alters those flags.
 */
#include "dsp/jit/jitOps.h"

#include "dsp/core/opcodeFields.h"
#include "dsp/jit/jit.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitIf.h"
#include "dsp/jit/jitRegPool.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// The scaling mode shifts the bit windows of E and U: S0 alone moves them up by one, S1
		// alone down by one, and equal bits leave them in place.
		constexpr uint32_t SrBitS0 = 10;
		constexpr uint32_t SrBitS1 = 11;
	}

	// Three groups of sixteen in the order of the x86 condition numbers, so one number picks the
	// same condition in each: 5 gives setne at index 5, jne at 21 and cmovne at 37. Reordering one
	// group would break that match.
	const std::array<x86::Inst::Id, 48> JitOps::s_condInstructions =
	{
		x86::Inst::kIdSeto, x86::Inst::kIdSetno, x86::Inst::kIdSetb, x86::Inst::kIdSetae,
		x86::Inst::kIdSete, x86::Inst::kIdSetne, x86::Inst::kIdSetbe, x86::Inst::kIdSeta,
		x86::Inst::kIdSets, x86::Inst::kIdSetns, x86::Inst::kIdSetpe, x86::Inst::kIdSetpo,
		x86::Inst::kIdSetl, x86::Inst::kIdSetge, x86::Inst::kIdSetle, x86::Inst::kIdSetg,

		x86::Inst::kIdJo, x86::Inst::kIdJno, x86::Inst::kIdJb, x86::Inst::kIdJae,
		x86::Inst::kIdJe, x86::Inst::kIdJne, x86::Inst::kIdJbe, x86::Inst::kIdJa,
		x86::Inst::kIdJs, x86::Inst::kIdJns, x86::Inst::kIdJpe, x86::Inst::kIdJpo,
		x86::Inst::kIdJl, x86::Inst::kIdJge, x86::Inst::kIdJle, x86::Inst::kIdJg,

		x86::Inst::kIdCmovo, x86::Inst::kIdCmovno, x86::Inst::kIdCmovb, x86::Inst::kIdCmovae,
		x86::Inst::kIdCmove, x86::Inst::kIdCmovne, x86::Inst::kIdCmovbe, x86::Inst::kIdCmova,
		x86::Inst::kIdCmovs, x86::Inst::kIdCmovns, x86::Inst::kIdCmovpe, x86::Inst::kIdCmovpo,
		x86::Inst::kIdCmovl, x86::Inst::kIdCmovge, x86::Inst::kIdCmovle, x86::Inst::kIdCmovg,
	};

	// Writes the low byte of the destination and leaves its upper bits as they were, so users must
	// stay with the byte or clear the rest.
	void JitOps::setcc(const uint8_t _hostCond, const x86::Gp& _dst8)
	{
		m_asm.emit(s_condInstructions[_hostCond & 15], _dst8.r8());
	}

	void JitOps::jcc(const uint8_t _hostCond, const Label& _label)
	{
		m_asm.emit(s_condInstructions[16 + (_hostCond & 15)], _label);
	}

	void JitOps::cmov(const uint8_t _hostCond, const x86::Gp& _dst, const x86::Gp& _src)
	{
		m_asm.emit(s_condInstructions[32 + (_hostCond & 15)], _dst, _src);
	}

	// ---- setters at once ----

	void JitOps::ccrSet(const uint32_t _mask)
	{
		const auto sr = m_block.regs().get(DspSR, JitAccess::ReadWrite);
		m_asm.or_(sr.r32(), Imm(_mask));
		m_ccrWritten |= _mask;
		// A bit set here must stop being pending, or a later updateDirtyCCR would overwrite it
		// from the older parked result.
		m_ccrDirty &= ~_mask;
	}

	void JitOps::ccrClear(const uint32_t _mask)
	{
		const auto sr = m_block.regs().get(DspSR, JitAccess::ReadWrite);
		m_asm.and_(sr.r32(), Imm(static_cast<int32_t>(~_mask)));
		m_ccrWritten |= _mask;
		m_ccrDirty &= ~_mask;
	}

	// Expects a low byte of 0 or 1, or with _inPosition one that is clear apart from the target
	// bit, because the whole byte is ORed into SR. The shift changes _reg itself.
	void JitOps::ccrUpdateFromReg(const JitGp& _reg, const uint32_t _ccrBit, const bool _inPosition)
	{
		const uint32_t mask = 1u << _ccrBit;

		// L and S are sticky: only ever ORed in
		if (m_ccrClearOnUpdate && _ccrBit != CCRB_L && _ccrBit != CCRB_S)
		{
			ccrClear(mask);
		}
		else
		{
			m_ccrWritten |= mask;
			m_ccrDirty &= ~mask;
		}

		if (_ccrBit && !_inPosition)
			m_asm.shl(_reg.r8(), Imm(_ccrBit));

		const auto sr = m_block.regs().get(DspSR, JitAccess::ReadWrite);
		m_asm.or_(sr.r8(), _reg.r8());
	}

	// Turns the current host flags into one CCR bit. The flag is captured before ccrUpdateFromReg
	// runs, since the AND that clears the old bit would destroy it.
	void JitOps::ccrUpdateFromHostFlag(const uint32_t _ccrBit, const uint8_t _hostCond)
	{
		if (_hostCond == CondB && _ccrBit == CCRB_C && !m_ccrClearOnUpdate)
		{
			// C was cleared by the open batch: the host carry lands in bit 0
			m_ccrWritten |= CCR_C;
			m_ccrDirty &= ~CCR_C;
			const auto sr = m_block.regs().get(DspSR, JitAccess::ReadWrite);
			// Adds just the carry. With bit 0 already clear the sum cannot ripple; a C still set
			// would carry into V.
			m_asm.adc(sr.r32(), Imm(0));
			return;
		}

		setcc(_hostCond, x86::al);
		ccrUpdateFromReg(x86::rax, _ccrBit, false);
	}

	void JitOps::ccrUpdateFromBit(const JitGp& _src, const uint32_t _srcBit, const uint32_t _ccrBit)
	{
		copyBit(m_asm, x86::rax, _ccrBit, _src, _srcBit);
		ccrUpdateFromReg(x86::rax, _ccrBit, true);
	}

	void JitOps::ccrUpdateL()
	{
		// L takes its value from V in SR, so a V that is still pending has to be written there
		// first.
		updateDirtyCCR(CCR_V);
		const auto sr = m_block.regs().get(DspSR, JitAccess::ReadWrite);
		// Rotating right by 27 equals rotating left by 5, which takes V from bit 1 to bit 6, the
		// place of L.
		rorCopy(m_asm, x86::eax, sr.r32(), 27);
		m_asm.and_(x86::eax, Imm(CCR_L));
		m_asm.or_(sr.r32(), x86::eax);
		m_ccrWritten |= CCR_L;
		m_ccrDirty &= ~CCR_L;
	}

	void JitOps::ccrPendingOverflowToL(const JitGp& _value)
	{
		// the pending result overflows when bits 63..55 are not all equal: value >> 55 is then
		// neither 0 nor -1. It is taken from its register before SR is fetched (that may
		// reorganise the cache, never rax), not back out of xmm0 where it was just put
		// An overflow is rare: a branch the host predicts costs less than building the bit
		m_asm.mov(x86::rax, _value.r64());
		m_asm.sar(x86::rax, Imm(55));
		m_asm.inc(x86::rax);
		// SR is fetched ahead of the jump: a load emitted in the skipped part would leave the
		// cache assuming a register that one path never filled.
		const auto sr = m_block.regs().get(DspSR, JitAccess::ReadWrite);
		const Label noOverflow = m_asm.newLabel();
		// After the increment, equal bits give 1 or 0 and everything else is above 1 unsigned. A
		// value with bit 55 set and bits 63..56 clear shifts to 1, becomes 2 and sets L.
		m_asm.cmp(x86::rax, Imm(1));
		m_asm.jbe(noOverflow);
		m_asm.or_(sr.r32(), Imm(CCR_L));
		m_asm.bind(noOverflow);
		m_ccrWritten |= CCR_L;
	}

	// Reads SR as it stands and does not resolve pending bits, so a caller that wants a CCR bit
	// must call updateDirtyCCR for it first.
	void JitOps::getSRBit(const JitGp& _dst, const uint32_t _bit)
	{
		const auto sr = m_block.regs().get(DspSR, JitAccess::Read);
		m_asm.mov(_dst.r32(), sr.r32());
		m_asm.shr(_dst.r32(), Imm(_bit));
		m_asm.and_(_dst.r32(), Imm(1));
	}

	// Clears all the bits of the mask with one AND, after which each update merely ORs its bit in.
	// Batches must not nest, because the end of an inner one switches clearing back on for the
	// outer one.
	JitOps::CcrBatchUpdate::CcrBatchUpdate(JitOps& _ops, const uint32_t _mask) : m_ops(_ops)
	{
		const auto sr = _ops.m_block.regs().get(DspSR, JitAccess::ReadWrite);
		_ops.m_asm.and_(sr.r32(), Imm(static_cast<int32_t>(~_mask)));
		_ops.m_ccrDirty &= ~_mask;
		_ops.m_ccrClearOnUpdate = false;
	}

	JitOps::CcrBatchUpdate::~CcrBatchUpdate()
	{
		m_ops.m_ccrClearOnUpdate = true;
	}

	// ---- the lazy scheme ----

	void JitOps::ccrDirty(const JitGp& _value, const uint32_t _mask)
	{
		m_ccrWritten |= _mask;

		// Bits still pending that this result does not redefine come from the old saved value
		updateDirtyCCR(m_ccrDirty & ~_mask);


		// With m_ccrRestoreAfter set, the caller puts the earlier dirty mask back afterwards. That
		// mask describes the value already in xmm0, which therefore has to survive.
		if (!m_ccrRestoreAfter)
		{
			m_block.stack().setUsed(x86::xmm0);
			m_asm.movq(x86::xmm0, _value.r64());
		}

		m_ccrDirty |= _mask;

		// L is sticky: an overflow is recorded in L now, so that a later instruction that replaces
		// the pending V (or a linked block that overwrites V first) cannot lose it
		if ((_mask & CCR_V) && !m_ccrRestoreAfter)
			ccrPendingOverflowToL(_value);
	}

	void JitOps::updateDirtyCCR(const uint32_t _mask)
	{
		const uint32_t d = m_ccrDirty & _mask;
		if (!d)
			return;

		// computeDirtyCCR changes the value it is given, so it gets a copy; xmm0 stays intact for
		// the bits that remain pending.
		JitPooledReg temp(m_block);
		m_asm.movq(temp.r64(), x86::xmm0);
		computeDirtyCCR(temp.get(), d);
	}

	void JitOps::computeDirtyCCR(const JitGp& _value, const uint32_t _mask)
	{
		const uint32_t d = _mask & m_ccrDirty;
		if (!d)
			return;

		m_ccrWritten |= d;
		CcrBatchUpdate batch(*this, d);

		const auto v = _value.r64();

		if (d & CCR_V)
		{
			// Sign-extends from bit 55 and compares: a difference means the result does not fit in
			// 56 bits.
			m_asm.mov(x86::rax, v);
			m_asm.shl(x86::rax, Imm(8));
			m_asm.sar(x86::rax, Imm(8));
			m_asm.cmp(x86::rax, v);
			ccrUpdateFromHostFlag(CCRB_V, CondNE);
			// The batch has already taken V off the dirty mask, so the updateDirtyCCR inside
			// returns at once and opens no second batch.
			ccrUpdateL();
			// Bits 63..56 have served the overflow test and are dropped, so that Z judges the
			// 56-bit result: 2^56 sets V and then counts as zero.
			m_asm.shl(v, Imm(8));
			m_asm.shr(v, Imm(8));
		}

		if (d & CCR_Z)
		{
			m_asm.test(v, v);
			ccrUpdateFromHostFlag(CCRB_Z, CondE);
		}

		// the open batch has cleared them: all three by one look-up where the scaling mode is known
		constexpr uint32_t neu = CCR_N | CCR_E | CCR_U;
		if ((d & neu) == neu && ccrComputeNEUByTable(v))
			return;

		if (d & CCR_N)
			ccrUpdateFromBit(v, 55, CCRB_N);

		if (d & CCR_E)
			ccrComputeE(v);

		if (d & CCR_U)
			ccrComputeU(v);
	}

	// Precomputes N, E and U for every pattern of the top bits, one table per scaling mode. The
	// window must start at bit 45 or below, which U reads at scale -1, and reach bit 55.
	JitCcrTables::JitCcrTables()
	{
		for (int32_t scale = -1; scale <= 1; ++scale)
		{
			// S0 scales down, S1 up: E looks at bits 55..47+scale, U compares bits 46+scale and 47+scale
			for (uint32_t i = 0; i < (1u << Bits); ++i)
			{
				const auto bit = [i](const uint32_t _b) { return (i >> (_b - LowBit)) & 1; };
				const uint32_t lowE = 47 + scale;
				bool e = false;
				for (uint32_t b = lowE; b < 55; ++b)
					e |= bit(b) != bit(55);
				const bool u = bit(46 + scale) == bit(47 + scale);
				// Unscaled, a value with only bit 46 set yields 0: the sign is clear, bits 55..47
				// agree, and bits 47 and 46 differ. An all-zero pattern yields U alone.
				neu[scale + 1][i] = static_cast<uint8_t>((bit(55) ? JitOps::CCR_N : 0) | (e ? JitOps::CCR_E : 0) | (u ? JitOps::CCR_U : 0));
			}
		}
	}

	// Returns false without emitting anything if there are no tables, the mode is unknown while
	// compiling, or the table is out of reach; the caller then computes the bits one by one. On
	// success it ORs into SR, so N, E and U must already be clear.
	bool JitOps::ccrComputeNEUByTable(const JitGp& _value)
	{
		TWord key = 0;
		const auto* tables = m_block.binding().ccrTables;
		if (!tables || !m_block.getModeKey(key))
			return false;
		const JitDspMode mode(key);
		const int32_t scale = (mode.testSR(SrBitS0) ? 1 : 0) - (mode.testSR(SrBitS1) ? 1 : 0);
		const int64_t d = reinterpret_cast<const uint8_t*>(tables->neu[scale + 1]) - reinterpret_cast<const uint8_t*>(m_block.binding().regs);
		// The table is addressed relative to the register base with a signed 32-bit displacement,
		// and the upper limit leaves room for the largest index.
		if (d < INT32_MIN || d > INT32_MAX - static_cast<int64_t>(1u << JitCcrTables::Bits))
			return false;

		m_asm.mov(x86::rax, _value.r64());
		m_asm.shr(x86::rax, Imm(JitCcrTables::LowBit));
		m_asm.and_(x86::eax, Imm((1u << JitCcrTables::Bits) - 1));
		m_asm.movzx(x86::eax, x86::byte_ptr(jitRegs::regBase, x86::rax, 0, static_cast<int32_t>(d)));
		m_ccrWritten |= CCR_N | CCR_E | CCR_U;
		m_ccrDirty &= ~(CCR_N | CCR_E | CCR_U);
		const auto sr = m_block.regs().get(DspSR, JitAccess::ReadWrite);
		m_asm.or_(sr.r8(), x86::al);
		return true;
	}

	void JitOps::ccrComputeE(const JitGp& _value)
	{
		TWord key = 0;
		if (m_block.getModeKey(key))
		{
			const JitDspMode mode(key);
			const uint32_t k = 55 + (mode.testSR(SrBitS0) ? 1 : 0) - (mode.testSR(SrBitS1) ? 1 : 0);
			// The rotation brings bit 55 to the sign position, and the bits that wrap round to the
			// bottom are shifted out again. With k = 55, bits 55..47 remain, sign-extended.
			rorCopy(m_asm, x86::rax, _value.r64(), 56);
			m_asm.sar(x86::rax, Imm(k));
		}
		else
		{
			// The scaling mode is known only at run time: the shift count goes through cl
			JitPooledReg t(m_block);
			JitPushReg rcx(m_block);
			m_asm.mov(x86::ecx, Imm(55));
			getSRBit(t.get(), SrBitS0);
			m_asm.add(x86::ecx, t.r32());
			getSRBit(t.get(), SrBitS1);
			m_asm.sub(x86::ecx, t.r32());
			rorCopy(m_asm, x86::rax, _value.r64(), 56);
			m_asm.sar(x86::rax, x86::cl);
		}
		m_asm.inc(x86::eax);
		// Agreeing bits have become 0 or 1 by now. A value with only bit 47 set gives 1, then 2,
		// so E is set when unscaled.
		m_asm.cmp(x86::eax, Imm(1));
		ccrUpdateFromHostFlag(CCRB_E, CondA);
	}

	void JitOps::ccrComputeU(const JitGp& _value)
	{
		TWord key = 0;
		if (m_block.getModeKey(key))
		{
			const JitDspMode mode(key);
			const uint32_t s = 46 + (mode.testSR(SrBitS0) ? 1 : 0) - (mode.testSR(SrBitS1) ? 1 : 0);
			rorCopy(m_asm, x86::rax, _value.r64(), s);
		}
		else
		{
			JitPooledReg t(m_block);
			JitPushReg rcx(m_block);
			m_asm.mov(x86::ecx, Imm(46));
			getSRBit(t.get(), SrBitS0);
			m_asm.add(x86::ecx, t.r32());
			getSRBit(t.get(), SrBitS1);
			m_asm.sub(x86::ecx, t.r32());
			m_asm.mov(x86::rax, _value.r64());
			m_asm.shr(x86::rax, x86::cl);
		}
		// Two equal bits leave 0 or 3, both of even parity, so PE means that the bits match and U
		// is set.
		m_asm.test(x86::eax, Imm(3));
		ccrUpdateFromHostFlag(CCRB_U, CondPE);
	}

	// ---- condition tests ----

	uint8_t JitOps::testCCRBit(const uint32_t _bit)
	{
		const uint32_t mask = 1u << _bit;
		m_ccrRead |= mask;
		updateDirtyCCR(mask);
		const auto sr = m_block.regs().get(DspSR, JitAccess::Read);
		testBit(m_asm, sr, _bit);
		// Equal means that the bit is clear; callers that want it set use CondNE instead.
		return CondE;
	}

	// The parity flag covers just the low byte of the result. For N and V, even parity means both
	// are clear or both set, hence N = V.
	void JitOps::testCCRMask(const uint32_t _mask)
	{
		m_ccrRead |= _mask;
		updateDirtyCCR(_mask);
		const auto sr = m_block.regs().get(DspSR, JitAccess::Read);
		m_asm.test(sr.r32(), Imm(_mask));
	}

	// Returns the host condition that is true when the DSP condition holds. Codes 8 to 15 repeat
	// the tests of 0 to 7 with the opposite answer.
	uint8_t JitOps::testCondition(const uint32_t _cccc)
	{
		// Z OR <a two-bit expression>: the expression's truth into al, moved to Z's place, ORed with SR
		auto testZOr = [this](const uint32_t _mask, const uint8_t _exprCond)
		{
			m_ccrRead |= _mask;
			updateDirtyCCR(_mask);
			const auto sr = m_block.regs().get(DspSR, JitAccess::Read);
			const uint32_t exprBits = _mask & ~CCR_Z;
			m_asm.test(sr.r32(), Imm(exprBits));
			// For GT with N = 1, V = 0 and Z = 0 the parity is odd, al becomes 1 and lands in Z's
			// place, so CondE fails and the condition is false.
			setcc(_exprCond, x86::al);
			m_asm.shl(x86::al, Imm(CCRB_Z));
			m_asm.or_(x86::al, sr.r8());
			m_asm.test(x86::al, Imm(CCR_Z));
		};

		switch (_cccc & 15)
		{
		case 0: return testCCRBit(CCRB_C);							// CC: C = 0
		case 1: testCCRMask(CCR_N | CCR_V); return CondPE;			// GE: N = V
		case 2: return testCCRBit(CCRB_Z);							// NE
		case 3: return testCCRBit(CCRB_N);							// PL
		case 4: testZOr(CCR_Z | CCR_U | CCR_E, CondE); return CondE;	// NN: Z + (U'E') = 0
		case 5: return testCCRBit(CCRB_E);							// EC
		case 6: return testCCRBit(CCRB_L);							// LC
		case 7: testZOr(CCR_N | CCR_V | CCR_Z, CondPO); return CondE;	// GT: Z + (N ^ V) = 0
		case 8: testCCRBit(CCRB_C); return CondNE;					// CS
		case 9: testCCRMask(CCR_N | CCR_V); return CondPO;			// LT
		case 10: testCCRBit(CCRB_Z); return CondNE;					// EQ
		case 11: testCCRBit(CCRB_N); return CondNE;					// MI
		case 12: testZOr(CCR_Z | CCR_U | CCR_E, CondE); return CondNE;	// NR
		case 13: testCCRBit(CCRB_E); return CondNE;					// ES
		case 14: testCCRBit(CCRB_L); return CondNE;					// LS
		default: testZOr(CCR_N | CCR_V | CCR_Z, CondPO); return CondNE;	// LE
		}
	}

	void JitOps::checkCondition(const uint32_t _cccc, const std::function<void()>& _trueBranch, const std::function<void()>& _falseBranch, const bool _updateDirtyCCR)
	{
		(void)_falseBranch;

		auto& regs = m_block.regs();
		// SR stays locked so that releaseUnlocked cannot drop it between the test and the jump. A
		// lock that the caller already holds is left for the caller to release.
		const bool lockedHere = !regs.isLocked(DspSR);
		if (lockedHere)
		{
			regs.get(DspSR, JitAccess::Read);
			regs.lock(DspSR);
		}

		const If::JumpIfFalse jumpIfFalse = [&](const Label& _false)
		{
			const uint8_t c = testCondition(_cccc);
			// Both paths start from the same cache state; the stores keep the host flags
			regs.releaseUnlocked();
			jcc(invertCondition(c), _false);
		};

		If(m_block, &m_blockRuntimeData, jumpIfFalse, _trueBranch, _updateDirtyCCR);

		if (lockedHere)
			regs.unlock(DspSR);
	}

	template<Instruction I> void JitOps::checkCondition(const TWord _op, const std::function<void()>& _trueBranch)
	{
		const uint32_t cccc = getFieldValue(I, Field_CCCC, _op);
		// DEBUGcc passes false here, so that bits its condition does not need can stay pending.
		checkCondition(cccc, _trueBranch, std::function<void()>(), I != Debugcc);
	}

	// The template's body is in this source file, so each instruction used with it from another
	// one needs an instantiation here, or linking fails.
	template void JitOps::checkCondition<Bcc_xxxx>(TWord, const std::function<void()>&);
	template void JitOps::checkCondition<Bcc_xxx>(TWord, const std::function<void()>&);
	template void JitOps::checkCondition<Bcc_Rn>(TWord, const std::function<void()>&);
	template void JitOps::checkCondition<Debugcc>(TWord, const std::function<void()>&);
	template void JitOps::checkCondition<Jscc_xxx>(TWord, const std::function<void()>&);
	template void JitOps::checkCondition<Jscc_ea>(TWord, const std::function<void()>&);
}
