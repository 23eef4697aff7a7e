// Peripheral moves (MOVEP): pp and qq peripheral registers against memory, P memory and registers.

#include "dsp/jit/jitOps.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitMem.h"
#include "dsp/jit/jitOpsMoveHelpers.h"

namespace dsp56k
{
	namespace
	{

		// the short peripheral fields hold in every mode, sixteen-bit compatibility included
		constexpr TWord ppAddress(const TWord _pppppp) { return 0xffffc0 + (_pppppp & 0x3f); }
		// The qq range is 0xffff80 to 0xffffbf and lies directly below the pp range, 0xffffc0 to
		// 0xffffff. The mask keeps a field from running into the neighbouring range.
		constexpr TWord qqAddress(const TWord _qqqqqq) { return 0xffff80 + (_qqqqqq & 0x3f); }

		// the s bit (the peripheral's space) and the S bit (the memory operand's space)
		constexpr EMemArea areaOf(const TWord _s) { return _s ? MemArea_Y : MemArea_X; }
	}

	void JitOps::op_Movep_ppea(const TWord _op)
	{
		const auto periphArea = areaOf(getFieldValue<Movep_ppea, Field_s>(_op));
		const auto memArea = areaOf(getFieldValue<Movep_ppea, Field_S>(_op));
		const auto pp = ppAddress(getFieldValue<Movep_ppea, Field_pppppp>(_op));
		const auto mmmrrr = getFieldValue<Movep_ppea, Field_MMM, Field_RRR>(_op);
		auto& mem = m_block.mem();

		// Computed once ahead of the branch, so that both directions take the extension word or
		// step Rn exactly once. For the immediate form the result is the value itself, not an
		// address.
		const auto ea = effectiveAddress(getFieldValue<Movep_ppea, Field_MMM>(_op), getFieldValue<Movep_ppea, Field_RRR>(_op), EaAccess::Operand);

		if(getFieldValue<Movep_ppea, Field_W>(_op))
		{
			// MMM = 110 with RRR = 100 gives 0x34, the immediate form. ea then already holds the
			// word to write, and reading memory through it would be wrong.
			if(mmmrrr == 0x34)
			{
				mem.writePeriph(periphArea, pp, ea);
				return;
			}
			DspValue value(m_block, DspValue::TempSource::CacheTemp);
			readMemOrPeriph(value, memArea, ea, Movep_ppea);
			// If no read was emitted for the operand, the peripheral write is left out too.
			if(!moves::nothingRead(value))
				mem.writePeriph(periphArea, pp, value);
			return;
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		mem.readPeriph(value, periphArea, pp, Movep_ppea);
		writeMemOrPeriph(memArea, ea, value);
	}

	// The memory operand goes through loadEa and storeEa, which sort out immediate, absolute and
	// register forms themselves. That is why the 0x34 case of op_Movep_ppea does not appear here.
	template<Instruction I> void JitOps::movep_qqea(const TWord _op, const EMemArea _area)
	{
		const auto qq = qqAddress(getFieldValue<I, Field_qqqqqq>(_op));
		const auto memArea = areaOf(getFieldValue<I, Field_S>(_op));
		auto& mem = m_block.mem();

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		if(getFieldValue<I, Field_W>(_op))
		{
			moves::loadEa(*this, value, _op, memArea, I);
			if(!moves::nothingRead(value))
				mem.writePeriph(_area, qq, value);
			return;
		}

		// The peripheral is read before storeEa works out the address, so the step of Rn comes
		// after the read.
		mem.readPeriph(value, _area, qq, I);
		moves::storeEa(*this, _op, memArea, value, I);
	}

	void JitOps::op_Movep_Xqqea(const TWord _op) { movep_qqea<Movep_Xqqea>(_op, MemArea_X); }
	void JitOps::op_Movep_Yqqea(const TWord _op) { movep_qqea<Movep_Yqqea>(_op, MemArea_Y); }

	void JitOps::op_Movep_Ppp(const TWord _op)
	{
		const auto periphArea = areaOf(getFieldValue<Movep_Ppp, Field_s>(_op));
		const auto pp = ppAddress(getFieldValue<Movep_Ppp, Field_pppppp>(_op));
		auto& mem = m_block.mem();

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		if(getFieldValue<Movep_Ppp, Field_W>(_op))
		{
			// W set moves from P memory to the peripheral. The opposite direction below leaves the
			// address to writePMem, which gets the opcode for that purpose.
			moves::loadPEa(*this, value, _op, Movep_Ppp);
			if(!moves::nothingRead(value))
				mem.writePeriph(periphArea, pp, value);
			return;
		}

		mem.readPeriph(value, periphArea, pp, Movep_Ppp);
		writePMem(Movep_Ppp, _op, value);
	}

	void JitOps::op_Movep_Pqq(const TWord _op)
	{
		// In this form S selects the space of the peripheral, whereas in movep_qqea it selects
		// that of the memory operand. The other operand is in P memory and needs no space bit.
		const auto periphArea = areaOf(getFieldValue<Movep_Pqq, Field_S>(_op));
		const auto qq = qqAddress(getFieldValue<Movep_Pqq, Field_qqqqqq>(_op));
		auto& mem = m_block.mem();

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		// W is bit 14 in this form
		if(getFieldValue<Movep_Pqq, Field_W>(_op))
		{
			moves::loadPEa(*this, value, _op, Movep_Pqq);
			if(!moves::nothingRead(value))
				mem.writePeriph(periphArea, qq, value);
			return;
		}

		mem.readPeriph(value, periphArea, qq, Movep_Pqq);
		writePMem(Movep_Pqq, _op, value);
	}

	// W is seen from the peripheral: set means that the register is written to it, clear means
	// that the register is loaded from it.
	void JitOps::op_Movep_Spp(const TWord _op)
	{
		const auto periphArea = areaOf(getFieldValue<Movep_Spp, Field_s>(_op));
		const auto pp = ppAddress(getFieldValue<Movep_Spp, Field_pppppp>(_op));
		const auto dddddd = getFieldValue<Movep_Spp, Field_dddddd>(_op);
		auto& mem = m_block.mem();

		if(getFieldValue<Movep_Spp, Field_W>(_op))
		{
			DspValue value(m_block, DspValue::TempSource::CacheTemp);
			decode_dddddd_read(value, dddddd);
			mem.writePeriph(periphArea, pp, value);
			return;
		}

		// The last argument states that the read fills its value on every path. The register is
		// then bound after the read, so its old content is not loaded for nothing.
		writeDDDDDDFromFunc(dddddd, [&](DspValue& _dst) { mem.readPeriph(_dst, periphArea, pp, Movep_Spp); }, false, true);
	}

	template<Instruction I> void JitOps::movep_sqq(const TWord _op, const EMemArea _area)
	{
		// The address field is split in this opcode: q supplies the upper bit and qqqqq the lower
		// five, which together give an offset from 0 to 0x3f.
		const auto qq = qqAddress(getFieldValue<I, Field_q, Field_qqqqq>(_op));
		const auto dddddd = getFieldValue<I, Field_dddddd>(_op);
		auto& mem = m_block.mem();

		if(getFieldValue<I, Field_W>(_op))
		{
			DspValue value(m_block, DspValue::TempSource::CacheTemp);
			decode_dddddd_read(value, dddddd);
			mem.writePeriph(_area, qq, value);
			return;
		}

		writeDDDDDDFromFunc(dddddd, [&](DspValue& _dst) { mem.readPeriph(_dst, _area, qq, I); }, false, true);
	}

	void JitOps::op_Movep_SXqq(const TWord _op) { movep_sqq<Movep_SXqq>(_op, MemArea_X); }
	void JitOps::op_Movep_SYqq(const TWord _op) { movep_sqq<Movep_SYqq>(_op, MemArea_Y); }
}
