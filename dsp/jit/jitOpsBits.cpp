// Single-bit instructions BCLR, BSET, BCHG and BTST on memory words, peripheral registers and
// registers: the tested bit goes to C, the modifying ones write the operand back.

#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitOpsCtlHelpers.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitMem.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		enum class BitOp { Clear, Set, Change };

		// The instruction identifiers that peripheral reads pass on: BCHG reads like BCLR
		struct BitOpIds
		{
			Instruction ea, pp, qq;
		};
		constexpr BitOpIds g_clearIds{Bclr_ea, Bclr_pp, Bclr_qq};
		constexpr BitOpIds g_setIds{Bset_ea, Bset_pp, Bset_qq};

		const BitOpIds& idsOf(const BitOp _op) { return _op == BitOp::Set ? g_setIds : g_clearIds; }

		template<Instruction I> constexpr uint32_t bitNumber(const TWord _op) { return getFieldValue<I, Field_bbbbb>(_op); }

		// BTR, BTS or BTC on the word; C = the bit before the change. A bit number above 23 names no
		// bit of a 24-bit word: C becomes 0 and the word keeps its value.
		void applyBitOp(JitOps& _ops, const BitOp _bitOp, const x86::Gpd& _reg, const uint32_t _bit)
		{
			auto& a = _ops.m_asm;
			switch(_bitOp)
			{
			case BitOp::Clear: a.btr(_reg, Imm(_bit)); break;
			case BitOp::Set: a.bts(_reg, Imm(_bit)); break;
			case BitOp::Change: a.btc(_reg, Imm(_bit)); break;
			}
			_ops.ccrUpdateFromHostFlag(JitOps::CCRB_C, JitOps::CondB);
			if(_bit > 23)
				a.and_(_reg, Imm(static_cast<int32_t>(jitCtl::Mask24)));
		}

		void applyBitOp(JitOps& _ops, const BitOp _bitOp, DspValue& _value, const uint32_t _bit)
		{
			applyBitOp(_ops, _bitOp, _value.r32(), _bit);
		}

		void testBitToC(JitOps& _ops, DspValue& _value, const uint32_t _bit)
		{
			if(_bit > 23)
			{
				_ops.ccrClear(JitOps::CCR_C);
				return;
			}
			_ops.ccrUpdateFromBit(_value.r64(), _bit, JitOps::CCRB_C);
		}

		// ---- read, operate, write back ----

		template<Instruction I> void bitOpEa(JitOps& _ops, const BitOp _bitOp, const TWord _op)
		{
			const EMemArea area = jitCtl::areaFromS(_op);

			// An absolute address is memory or a peripheral as decided now; a register address at run time.
			// Rn is updated once; the write goes to the address before the update.
			const DspValue address = _ops.effectiveAddress(getFieldValue<I, Field_MMM>(_op), getFieldValue<I, Field_RRR>(_op), EaAccess::Operand);
			DspValue value(_ops.m_block);
			_ops.readMemOrPeriph(value, area, address, idsOf(_bitOp).ea);
			jitCtl::ensureTemp(_ops, value);
			applyBitOp(_ops, _bitOp, value, bitNumber<I>(_op));
			_ops.writeMemOrPeriph(area, address, value);
		}

		template<Instruction I> void bitOpAa(JitOps& _ops, const BitOp _bitOp, const TWord _op)
		{
			auto& mem = _ops.m_block.mem();
			const EMemArea area = jitCtl::areaFromS(_op);
			const TWord address = getFieldValue<I, Field_aaaaaa>(_op);

			DspValue value(_ops.m_block);
			value.temp(DspValue::Temp24);
			auto ptr = mem.readDspMemory(value, area, address, JitMemPtr(_ops.m_block));
			applyBitOp(_ops, _bitOp, value, bitNumber<I>(_op));
			mem.writeDspMemory(area, address, value, std::move(ptr));
		}

		template<Instruction I> void bitOpPeriph(JitOps& _ops, const BitOp _bitOp, const TWord _op, const TWord _address, const Instruction _id)
		{
			auto& mem = _ops.m_block.mem();
			const EMemArea area = jitCtl::areaFromS(_op);

			DspValue value(_ops.m_block);
			mem.readPeriph(value, area, _address, _id);
			jitCtl::ensureTemp(_ops, value);
			applyBitOp(_ops, _bitOp, value, bitNumber<I>(_op));
			mem.writePeriph(area, _address, value);
		}

		template<Instruction I> void bitOpPp(JitOps& _ops, const BitOp _bitOp, const TWord _op)
		{
			bitOpPeriph<I>(_ops, _bitOp, _op, 0xffffc0 + getFieldValue<I, Field_pppppp>(_op), idsOf(_bitOp).pp);
		}

		template<Instruction I> void bitOpQq(JitOps& _ops, const BitOp _bitOp, const TWord _op)
		{
			bitOpPeriph<I>(_ops, _bitOp, _op, 0xffff80 + getFieldValue<I, Field_qqqqqq>(_op), idsOf(_bitOp).qq);
		}

		void bitOpSR(JitOps& _ops, const BitOp _bitOp, const uint32_t _bit)
		{
			// The bit instruction sees the whole, current SR; C is set from the tested bit afterwards
			_ops.updateDirtyCCR();
			_ops.m_ccrRead |= 0xff;
			{
				DspValue sr(_ops.m_block, DspSR, JitAccess::ReadWrite);
				applyBitOp(_ops, _bitOp, sr.r32(), _bit);
			}
			_ops.m_ccrDirty = 0;
			_ops.m_ccrWritten |= 0xff;
		}

		template<Instruction I> void bitOpD(JitOps& _ops, const BitOp _bitOp, const TWord _op)
		{
			const TWord d = getFieldValue<I, Field_DDDDDD>(_op);
			const uint32_t bit = bitNumber<I>(_op);

			if(d == 14 || d == 15)
			{
				// A and B: the limited 24-bit word (may set L), written back as A1/B1
				DspValue value(_ops.m_block);
				_ops.readAccuLimited(value, d & 1);
				applyBitOp(_ops, _bitOp, value, bit);
				_ops.writeAccu(d & 1, value);
				return;
			}

			if(d == 57)
			{
				bitOpSR(_ops, _bitOp, bit);
				return;
			}

			DspValue ref(_ops.m_block);
			if(_ops.decode_dddddd_ref(ref, d, JitAccess::ReadWrite))
			{
				applyBitOp(_ops, _bitOp, ref, bit);
				return;
			}

			// M registers (their derived modulo state follows), LA, LC, SSH (popped and pushed again),
			// and the codes that name no register (nothing is written back)
			DspValue value(_ops.m_block);
			_ops.decode_dddddd_read(value, d);
			jitCtl::ensureTemp(_ops, value);
			applyBitOp(_ops, _bitOp, value, bit);
			_ops.decode_dddddd_write(d, value, false);
		}

		// ---- BTST ----

		void btstEa(JitOps& _ops, const TWord _op)
		{
			const TWord mmm = getFieldValue<Btst_ea, Field_MMM>(_op);
			const TWord rrr = getFieldValue<Btst_ea, Field_RRR>(_op);
			DspValue value(_ops.m_block);

			if(mmm == MmmAbsolute && rrr == 4)
			{
				// immediate data
				value = DspValue(_ops.m_block, static_cast<int32_t>(_ops.getOpWordB() & jitCtl::Mask24), DspValue::Immediate24);
				value.toTemp();
			}
			else
			{
				const DspValue address = _ops.effectiveAddress(mmm, rrr, EaAccess::Operand);
				_ops.readMemOrPeriph(value, jitCtl::areaFromS(_op), address, Btst_ea);
			}
			jitCtl::ensureTemp(_ops, value);
			testBitToC(_ops, value, bitNumber<Btst_ea>(_op));
		}

		void btstAa(JitOps& _ops, const TWord _op)
		{
			DspValue value(_ops.m_block);
			value.temp(DspValue::Temp24);
			_ops.m_block.mem().readDspMemory(value, jitCtl::areaFromS(_op), getFieldValue<Btst_aa, Field_aaaaaa>(_op), JitMemPtr(_ops.m_block));
			testBitToC(_ops, value, bitNumber<Btst_aa>(_op));
		}

		template<Instruction I> void btstPeriph(JitOps& _ops, const TWord _op, const TWord _address, const Instruction _id)
		{
			// BTST's identifier lets the host interface look at its received word without taking it
			DspValue value(_ops.m_block);
			_ops.m_block.mem().readPeriph(value, jitCtl::areaFromS(_op), _address, _id);
			jitCtl::ensureTemp(_ops, value);
			testBitToC(_ops, value, bitNumber<I>(_op));
		}

		void btstD(JitOps& _ops, const TWord _op)
		{
			DspValue value(_ops.m_block);
			_ops.decode_dddddd_read(value, getFieldValue<Btst_D, Field_DDDDDD>(_op));
			jitCtl::ensureTemp(_ops, value);
			testBitToC(_ops, value, bitNumber<Btst_D>(_op));
		}
	}

	namespace jitCtl
	{
		void ensureTemp(JitOps& _ops, DspValue& _value)
		{
			// a reference to a cached register (an Mn read, for one) is copied: the caller changes the
			// value, and a write back of an unchanged reference would skip what the write derives
			if(_value.isDspRegister())
			{
				_value.toTemp();
				return;
			}
			if(_value.isRegValid() && !_value.isImmediate())
				return;
			if(_value.isImmediate())
			{
				_value.toTemp();
				return;
			}
			_value.temp(DspValue::Temp24);
			_ops.m_asm.xor_(_value.r32(), _value.r32());
		}
	}

	void JitOps::op_Bchg_ea(const TWord _op) { bitOpEa<Bchg_ea>(*this, BitOp::Change, _op); }
	void JitOps::op_Bchg_aa(const TWord _op) { bitOpAa<Bchg_aa>(*this, BitOp::Change, _op); }
	void JitOps::op_Bchg_pp(const TWord _op) { bitOpPp<Bchg_pp>(*this, BitOp::Change, _op); }
	void JitOps::op_Bchg_qq(const TWord _op) { bitOpQq<Bchg_qq>(*this, BitOp::Change, _op); }
	void JitOps::op_Bchg_D(const TWord _op) { bitOpD<Bchg_D>(*this, BitOp::Change, _op); }

	void JitOps::op_Bclr_ea(const TWord _op) { bitOpEa<Bclr_ea>(*this, BitOp::Clear, _op); }
	void JitOps::op_Bclr_aa(const TWord _op) { bitOpAa<Bclr_aa>(*this, BitOp::Clear, _op); }
	void JitOps::op_Bclr_pp(const TWord _op) { bitOpPp<Bclr_pp>(*this, BitOp::Clear, _op); }
	void JitOps::op_Bclr_qq(const TWord _op) { bitOpQq<Bclr_qq>(*this, BitOp::Clear, _op); }
	void JitOps::op_Bclr_D(const TWord _op) { bitOpD<Bclr_D>(*this, BitOp::Clear, _op); }

	void JitOps::op_Bset_ea(const TWord _op) { bitOpEa<Bset_ea>(*this, BitOp::Set, _op); }
	void JitOps::op_Bset_aa(const TWord _op) { bitOpAa<Bset_aa>(*this, BitOp::Set, _op); }
	void JitOps::op_Bset_pp(const TWord _op) { bitOpPp<Bset_pp>(*this, BitOp::Set, _op); }
	void JitOps::op_Bset_qq(const TWord _op) { bitOpQq<Bset_qq>(*this, BitOp::Set, _op); }
	void JitOps::op_Bset_D(const TWord _op) { bitOpD<Bset_D>(*this, BitOp::Set, _op); }

	void JitOps::op_Btst_ea(const TWord _op) { btstEa(*this, _op); }
	void JitOps::op_Btst_aa(const TWord _op) { btstAa(*this, _op); }
	void JitOps::op_Btst_pp(const TWord _op) { btstPeriph<Btst_pp>(*this, _op, 0xffffc0 + getFieldValue<Btst_pp, Field_pppppp>(_op), Btst_pp); }
	void JitOps::op_Btst_qq(const TWord _op) { btstPeriph<Btst_qq>(*this, _op, 0xffff80 + getFieldValue<Btst_qq, Field_qqqqqq>(_op), Btst_qq); }
	void JitOps::op_Btst_D(const TWord _op) { btstD(*this, _op); }
}
