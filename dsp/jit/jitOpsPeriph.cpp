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
		constexpr TWord bit(const TWord _op, const uint32_t _bit) { return (_op >> _bit) & 1; }

		// the short peripheral fields hold in every mode, sixteen-bit compatibility included
		constexpr TWord ppAddress(const TWord _op) { return 0xffffc0 + (_op & 0x3f); }
		constexpr TWord qqAddress(const TWord _q) { return 0xffff80 + (_q & 0x3f); }

		constexpr EMemArea periphAreaOfs(const TWord _op) { return bit(_op, 16) ? MemArea_Y : MemArea_X; }
		constexpr EMemArea memAreaOfS(const TWord _op) { return bit(_op, 6) ? MemArea_Y : MemArea_X; }
	}

	void JitOps::op_Movep_ppea(const TWord _op)
	{
		const auto periphArea = periphAreaOfs(_op);
		const auto memArea = memAreaOfS(_op);
		const auto pp = ppAddress(_op);
		const auto mmmrrr = (_op >> 8) & 0x3f;
		auto& mem = m_block.mem();

		const auto ea = effectiveAddress(getFieldValue<Movep_ppea, Field_MMM>(_op), getFieldValue<Movep_ppea, Field_RRR>(_op), true, false);

		if(bit(_op, 15))
		{
			if(mmmrrr == 0x34)
			{
				mem.writePeriph(periphArea, pp, ea);
				return;
			}
			DspValue value(m_block, DspValue::TempSource::CacheTemp);
			readMemOrPeriph(value, memArea, ea, Movep_ppea);
			if(!moves::nothingRead(value))
				mem.writePeriph(periphArea, pp, value);
			return;
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		mem.readPeriph(value, periphArea, pp, Movep_ppea);
		writeMemOrPeriph(memArea, ea, value);
	}

	template<Instruction I> void JitOps::movep_qqea(const TWord _op, const EMemArea _area)
	{
		const auto qq = qqAddress(_op);
		const auto memArea = memAreaOfS(_op);
		auto& mem = m_block.mem();

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		if(bit(_op, 15))
		{
			moves::loadEa(*this, value, _op, memArea, I);
			if(!moves::nothingRead(value))
				mem.writePeriph(_area, qq, value);
			return;
		}

		mem.readPeriph(value, _area, qq, I);
		moves::storeEa(*this, _op, memArea, value);
	}

	void JitOps::op_Movep_Xqqea(const TWord _op) { movep_qqea<Movep_Xqqea>(_op, MemArea_X); }
	void JitOps::op_Movep_Yqqea(const TWord _op) { movep_qqea<Movep_Yqqea>(_op, MemArea_Y); }

	void JitOps::op_Movep_Ppp(const TWord _op)
	{
		const auto periphArea = periphAreaOfs(_op);
		const auto pp = ppAddress(_op);
		auto& mem = m_block.mem();

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		if(bit(_op, 15))
		{
			moves::loadPEa(*this, value, _op);
			if(!moves::nothingRead(value))
				mem.writePeriph(periphArea, pp, value);
			return;
		}

		mem.readPeriph(value, periphArea, pp, Movep_Ppp);
		writePMem(_op, value);
	}

	void JitOps::op_Movep_Pqq(const TWord _op)
	{
		const auto periphArea = memAreaOfS(_op);
		const auto qq = qqAddress(_op);
		auto& mem = m_block.mem();

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		// W is bit 14 in this form
		if(bit(_op, 14))
		{
			moves::loadPEa(*this, value, _op);
			if(!moves::nothingRead(value))
				mem.writePeriph(periphArea, qq, value);
			return;
		}

		mem.readPeriph(value, periphArea, qq, Movep_Pqq);
		writePMem(_op, value);
	}

	void JitOps::op_Movep_Spp(const TWord _op)
	{
		const auto periphArea = periphAreaOfs(_op);
		const auto pp = ppAddress(_op);
		const auto dddddd = getFieldValue<Movep_Spp, Field_dddddd>(_op);
		auto& mem = m_block.mem();

		if(bit(_op, 15))
		{
			DspValue value(m_block, DspValue::TempSource::CacheTemp);
			decode_dddddd_read(value, dddddd);
			mem.writePeriph(periphArea, pp, value);
			return;
		}

		writeDDDDDDFromFunc(dddddd, [&](DspValue& _dst) { mem.readPeriph(_dst, periphArea, pp, Movep_Spp); }, false);
	}

	template<Instruction I> void JitOps::movep_sqq(const TWord _op, const EMemArea _area)
	{
		const auto qq = qqAddress((bit(_op, 6) << 5) | (_op & 0x1f));
		const auto dddddd = (_op >> 8) & 0x3f;
		auto& mem = m_block.mem();

		if(bit(_op, 15))
		{
			DspValue value(m_block, DspValue::TempSource::CacheTemp);
			decode_dddddd_read(value, dddddd);
			mem.writePeriph(_area, qq, value);
			return;
		}

		writeDDDDDDFromFunc(dddddd, [&](DspValue& _dst) { mem.readPeriph(_dst, _area, qq, I); }, false);
	}

	void JitOps::op_Movep_SXqq(const TWord _op) { movep_sqq<Movep_SXqq>(_op, MemArea_X); }
	void JitOps::op_Movep_SYqq(const TWord _op) { movep_sqq<Movep_SYqq>(_op, MemArea_Y); }
}
