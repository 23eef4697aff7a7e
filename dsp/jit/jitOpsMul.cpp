// Multiply emitters: MPY, MPYR, MAC, MACR (register and S,#n forms), the signed/unsigned forms,
// MPYI and DMAC. Products are fractional: the 48-bit product of two 24-bit words, doubled.

#include "dsp/jit/jitOps.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOpsAluHelpers.h"
#include "dsp/jit/jitRegAccess.h"

#include <bit>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t CcrZNUE = JitOps::CCR_Z | JitOps::CCR_N | JitOps::CCR_U | JitOps::CCR_E;
		constexpr uint32_t CcrVZNUE = CcrZNUE | JitOps::CCR_V;

		x86::Gpq q(const JitGp& _r) { return x86::gpq(_r.id()); }

		// MPY or MAC into the accumulator a self-loop keeps scaled (JitBlock::scaledLoopAccumulator):
		// S1 comes in times 2^9, so that the product is the doubled fractional one times 2^8, and a
		// 64-bit add overflows exactly when the 56-bit one does. The loop's exits build the pending
		// CCR bits from the accumulator and the last product, which stays where it is when nothing
		// after it in the body touches its register (JitBlock::noteScaledProduct).
		void mpyScaled(JitOps& _ops, const uint32_t _qqq, const uint32_t _d, const bool _negate, const bool _accumulate)
		{
			auto& a = _ops.m_asm;
			DspValue s1 = aluTemp(_ops);
			DspValue s2 = aluTemp(_ops);
			const auto p = s1.r64();
			// S1 rotated up straight from its register in the cache: a half is held as 24 bits,
			// zero-extended (the stores of the halves rely on it), so the rotation is the shift
			const auto half = _ops.m_block.regs().get(JitOps::decode_QQQQ_slot(_qqq, 0), JitAccess::Read);
			if(half.isValid())
			{
				rorCopy(a, p, half.r64(), 24);
				_ops.decode_QQQQ_readOne(s2, true, _qqq, 1);
			}
			else
			{
				_ops.decode_QQQQ_read(s1, false, s2, true, _qqq);
				a.shl(p, Imm(40));
			}
			a.sar(p, Imm(31));
			a.imul(p, s2.r64());
			s2.release();

			JitAluRegRead dst(_ops.m_block, _d, accessOf(_accumulate, true));
			const auto d = q(dst.get());
			_ops.m_ccrWritten |= CcrVZNUE;
			_ops.m_ccrDirty |= CcrVZNUE;
			_ops.m_block.stack().setUsed(x86::xmm0);

			if(!_accumulate)
			{
				// no overflow: the product itself is the unreduced result
				if(_negate)
					a.neg(p);
				a.mov(d, p);
				_ops.m_block.noteScaledProduct(false, p);
				return;
			}

			const auto sr = _ops.m_block.regs().get(DspSR, JitAccess::ReadWrite);
			if(_negate)
				a.sub(d, p);
			else
				a.add(d, p);
			// L is sticky: an overflow is recorded at once, as the unscaled form does
			const Label noOverflow = a.newLabel();
			a.jno(noOverflow);
			a.or_(sr.r32(), Imm(JitOps::CCR_L));
			a.bind(noOverflow);
			_ops.m_ccrWritten |= JitOps::CCR_L;
			_ops.m_block.noteScaledProduct(_negate, p);
		}

		// S1, S2 of the parallel forms (QQQ: the first eight rows of QQQQ), signed
		template<Instruction I>
		void mpyMacS1S2(JitOps& _ops, const TWord _op)
		{
			if constexpr (I == Mac_S1S2 || I == Mpy_S1S2)
			{
				if(_ops.m_block.scaledLoopAccumulator() == static_cast<int32_t>(getFieldValue<I, Field_d>(_op)))
				{
					mpyScaled(_ops, getFieldValue<I, Field_QQQ>(_op), getFieldValue<I, Field_d>(_op), getFieldValue<I, Field_k>(_op), I == Mac_S1S2);
					return;
				}
			}
			DspValue s1 = aluTemp(_ops);
			DspValue s2 = aluTemp(_ops);
			_ops.decode_QQQQ_read(s1, true, s2, true, getFieldValue<I, Field_QQQ>(_op));
			constexpr bool accumulate = I == Mac_S1S2 || I == Macr_S1S2;
			constexpr bool round = I == Mpyr_S1S2 || I == Macr_S1S2;
			alu_mpy(_ops, getFieldValue<I, Field_d>(_op), s1, s2, getFieldValue<I, Field_k>(_op), accumulate, false, false, round);
		}

		// S,#n forms: S by QQ (Y1, X0, Y0, X1) times 2^-n
		template<Instruction I>
		void mpyMacSn(JitOps& _ops, const TWord _op, const bool _accumulate, const bool _round)
		{
			DspValue s1 = aluTemp(_ops);
			_ops.decode_QQ2_read(s1, getFieldValue<I, Field_QQ>(_op));
			const uint32_t n = getFieldValue<I, Field_sssss>(_op);
			DspValue s2(_ops.m_block, static_cast<int32_t>(n > 23 ? 0 : (0x800000u >> n)), DspValue::Immediate24);
			alu_mpy(_ops, getFieldValue<I, Field_d>(_op), s1, s2, getFieldValue<I, Field_k>(_op), _accumulate, false, false, _round);
		}

		// MPY su/uu, MACsu/uu: S1 signed when s is 0, S2 unsigned
		template<Instruction I>
		void mpySu(JitOps& _ops, const TWord _op, const bool _accumulate)
		{
			const bool uu = getFieldValue<I, Field_s>(_op);
			DspValue s1 = aluTemp(_ops);
			DspValue s2 = aluTemp(_ops);
			_ops.decode_QQQQ_read(s1, !uu, s2, false, getFieldValue<I, Field_QQQQ>(_op));
			alu_mpy(_ops, getFieldValue<I, Field_d>(_op), s1, s2, getFieldValue<I, Field_k>(_op), _accumulate, uu, true, false);
		}
	}

	void alu_mpy(JitOps& _ops, const uint32_t _d, DspValue& _s1, DspValue& _s2, const bool _negate, const bool _accumulate, const bool _s1Unsigned, const bool _s2Unsigned, const bool _round)
	{
		auto& a = _ops.m_asm;
		const auto s1 = _s1.r64();

		JitAluRegRead dst(_ops.m_block, _d, accessOf(_accumulate, true));
		const auto d = q(dst.get());

		if(_s2.isImmediate())
		{
			// a constant factor: a shift when it is a power of two, else a multiply by an immediate
			// the immediate carries its value as the caller means it: 2^(23-n) is positive, MPYI's word signed
			const auto c = static_cast<int64_t>(_s2.imm());
			const int64_t f = _negate ? -2 * c : 2 * c;
			if(!_negate && c > 0 && std::has_single_bit(static_cast<uint64_t>(f)))
				a.shl(s1, Imm(std::countr_zero(static_cast<uint64_t>(f))));
			else
				a.imul(s1, s1, Imm(f));

			if(_accumulate)
			{
				_ops.signextend56to64(d, d);
				a.add(d, s1);
			}
			else
			{
				a.mov(d, s1);
			}
		}
		else
		{
			a.imul(s1, _s2.r64());
			_s2.release();

			if(_accumulate)
			{
				_ops.signextend56to64(d, d);
				if(_negate)
				{
					a.add(s1, s1);
					a.sub(d, s1);
				}
				else
				{
					a.lea(d, x86::ptr(d, s1, 1));
				}
			}
			else if(_negate)
			{
				a.add(s1, s1);
				a.neg(s1);
				a.mov(d, s1);
			}
			else
			{
				a.lea(d, x86::ptr(s1, s1));
			}
		}

		_s1.release();

		if(_round)
		{
			alu_rnd(_ops, d, !_accumulate);
		}
		else if(!_s1Unsigned || !_s2Unsigned)
		{
			_ops.ccrDirty(d, CcrVZNUE);
			_ops.m_dspRegs.mask56(d);
		}
		else
		{
			// unsigned by unsigned reports no overflow; the result is reduced to 56 bits like every
			// other accumulator result, also when accumulating
			_ops.m_dspRegs.mask56(d);
			_ops.ccrDirty(d, CcrZNUE);
		}
	}

	void JitOps::op_Mpy_S1S2(const TWord _op) { mpyMacS1S2<Mpy_S1S2>(*this, _op); }
	void JitOps::op_Mpyr_S1S2(const TWord _op) { mpyMacS1S2<Mpyr_S1S2>(*this, _op); }
	void JitOps::op_Mac_S1S2(const TWord _op) { mpyMacS1S2<Mac_S1S2>(*this, _op); }
	void JitOps::op_Macr_S1S2(const TWord _op) { mpyMacS1S2<Macr_S1S2>(*this, _op); }

	void JitOps::op_Mpy_Sn(const TWord _op) { mpyMacSn<Mpy_Sn>(*this, _op, false, false); }
	void JitOps::op_Mpyr_Sn(const TWord _op) { mpyMacSn<Mpyr_Sn>(*this, _op, false, true); }
	void JitOps::op_Mac_Sn(const TWord _op) { mpyMacSn<Mac_Sn>(*this, _op, true, false); }
	void JitOps::op_Macr_Sn(const TWord _op) { mpyMacSn<Macr_Sn>(*this, _op, true, true); }

	void JitOps::op_Mpysu(const TWord _op) { mpySu<Mpysu>(*this, _op, false); }
	void JitOps::op_Macsu(const TWord _op) { mpySu<Macsu>(*this, _op, true); }

	namespace
	{
		// MPYI, MPYRI, MACI, MACRI: the extension word as the second signed factor
		template<Instruction I>
		void mpyImmediate(JitOps& _ops, const TWord _op, const bool _accumulate, const bool _round)
		{
			const auto word = static_cast<int32_t>(_ops.getOpWordB() << 8) >> 8;
			DspValue s2(_ops.m_block, word, DspValue::Immediate24);
			DspValue s1 = aluTemp(_ops);
			_ops.decode_qq_read(s1, getFieldValue<I, Field_qq>(_op));
			alu_mpy(_ops, getFieldValue<I, Field_d>(_op), s1, s2, getFieldValue<I, Field_k>(_op), _accumulate, false, false, _round);
		}
	}

	void JitOps::op_Mpyi(const TWord _op) { mpyImmediate<Mpyi>(*this, _op, false, false); }
	void JitOps::op_Mpyri(const TWord _op) { mpyImmediate<Mpyri>(*this, _op, false, true); }
	void JitOps::op_Maci_xxxx(const TWord _op) { mpyImmediate<Maci_xxxx>(*this, _op, true, false); }
	void JitOps::op_Macri_xxxx(const TWord _op) { mpyImmediate<Macri_xxxx>(*this, _op, true, true); }

	void JitOps::op_Dmac(const TWord _op)
	{
		const bool bit6 = getFieldValue<Dmac, Field_S>(_op);
		const bool bit8 = getFieldValue<Dmac, Field_s>(_op);
		const bool s1Signed = !bit6;
		const bool s2Signed = !bit6 && !bit8;

		DspValue s1 = aluTemp(*this);
		DspValue s2 = aluTemp(*this);
		decode_QQQQ_read(s1, s1Signed, s2, s2Signed, getFieldValue<Dmac, Field_QQQQ>(_op));

		m_asm.imul(s1.r64(), s2.r64());
		s2.release();
		m_asm.shl(s1.r64(), Imm(1));
		if(getFieldValue<Dmac, Field_k>(_op))
			m_asm.neg(s1.r64());

		JitAluRegRead dst(m_block, getFieldValue<Dmac, Field_d>(_op), JitAccess::ReadWrite);
		const auto d = q(dst.get());
		signextend56to64(d, d);
		m_asm.sar(d, Imm(24));
		m_asm.add(d, s1.r64());
		s1.release();

		// V at once: the sum is not the sign extension of its bit 55
		m_asm.mov(x86::rax, d);
		m_asm.shl(x86::rax, Imm(8));
		m_asm.sar(x86::rax, Imm(8));
		m_asm.cmp(x86::rax, d);
		ccrUpdateFromHostFlag(CCRB_V, CondNE);
		ccrUpdateL();

		m_dspRegs.mask56(d);
		ccrDirty(d, CcrZNUE);
	}
}
