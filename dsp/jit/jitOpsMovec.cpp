// Moves of the program-control registers (MOVEC) and of P memory (MOVEM).

#include "dsp/jit/jitOps.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitMem.h"
#include "dsp/jit/jitOpsMoveHelpers.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr EMemArea areaOf(const TWord _s) { return _s ? MemArea_Y : MemArea_X; }
	}

	// W set moves memory to the control register, W clear the reverse. The load goes to a
	// temporary and then through decode_ggggg_write, because some of these registers need more
	// than a plain store, such as Mn through setM.
	void JitOps::op_Movec_ea(const TWord _op)
	{
		const auto ddddd = getFieldValue<Movec_ea, Field_DDDDD>(_op);
		const auto area = areaOf(getFieldValue<Movec_ea, Field_S>(_op));

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		if(getFieldValue<Movec_ea, Field_W>(_op))
		{
			moves::loadEa(*this, value, _op, area, Movec_ea);
			if(!moves::nothingRead(value))
				decode_ggggg_write(ddddd, value);
			return;
		}

		decode_ggggg_read(value, ddddd);
		moves::storeEa(*this, _op, area, value, Movec_ea);
	}

	void JitOps::op_Movec_aa(const TWord _op)
	{
		const auto ddddd = getFieldValue<Movec_aa, Field_DDDDD>(_op);
		const auto area = areaOf(getFieldValue<Movec_aa, Field_S>(_op));
		const auto address = getFieldValue<Movec_aa, Field_aaaaaa>(_op);

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		if(getFieldValue<Movec_aa, Field_W>(_op))
		{
			m_block.mem().readDspMemory(value, area, address, JitMemPtr(m_block));
			if(!moves::nothingRead(value))
				decode_ggggg_write(ddddd, value);
			return;
		}

		decode_ggggg_read(value, ddddd);
		m_block.mem().writeDspMemory(area, address, value, JitMemPtr(m_block));
	}

	void JitOps::op_Movec_S1D2(const TWord _op)
	{
		const auto ddddd = getFieldValue<Movec_S1D2, Field_DDDDD>(_op);
		const auto eeeeee = getFieldValue<Movec_S1D2, Field_eeeeee>(_op);

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		if(getFieldValue<Movec_S1D2, Field_W>(_op))
		{
			decode_dddddd_read(value, eeeeee);
			decode_ggggg_write(ddddd, value);
			return;
		}

		decode_ggggg_read(value, ddddd);
		decode_dddddd_write(eeeeee, value, false);
	}

	void JitOps::op_Movec_xx(const TWord _op)
	{
		const auto ddddd = getFieldValue<Movec_xx, Field_DDDDD>(_op);
		// The eight bits are zero-extended: 0xFF loads 0x0000FF, so 255 and not -1.
		DspValue value(m_block, static_cast<int32_t>(getFieldValue<Movec_xx, Field_iiiiiiii>(_op)), DspValue::Immediate24);
		decode_ggggg_write(ddddd, value);
	}

	void JitOps::op_Movem_ea(const TWord _op)
	{
		const auto dddddd = getFieldValue<Movem_ea, Field_dddddd>(_op);

		if(getFieldValue<Movem_ea, Field_W>(_op))
		{
			writeDDDDDDFromFunc(dddddd, [&](DspValue& _dst) { moves::loadPEa(*this, _dst, _op, Movem_ea); }, moveLoadsOld(Movem_ea, dddddd, _op));
			return;
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		decode_dddddd_read(value, dddddd);
		writePMem(Movem_ea, _op, value);
	}

	void JitOps::op_Movem_aa(const TWord _op)
	{
		const auto dddddd = getFieldValue<Movem_aa, Field_dddddd>(_op);
		const TWord address = getFieldValue<Movem_aa, Field_aaaaaa>(_op);

		if(getFieldValue<Movem_aa, Field_W>(_op))
		{
			writeDDDDDDFromFunc(dddddd, [&](DspValue& _dst) { m_block.mem().readDspMemory(_dst, MemArea_P, address, JitMemPtr(m_block)); }, false);
			return;
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		decode_dddddd_read(value, dddddd);
		if(moves::nothingRead(value))
			return;
		// writePMemAt uses the source in a comparison, a store and the pending record, so it has
		// to sit in a host register by then.
		value.get();
		DspValue a(m_block, static_cast<int32_t>(address), DspValue::Immediate24);
		writePMemAt(a, value);
	}

	void JitOps::writePMem(const Instruction _inst, const TWord _op, DspValue& _value)
	{
		const auto mmm = getFieldValue(_inst, Field_MMM, _op);
		const auto rrr = getFieldValue(_inst, Field_RRR, _op);

		if(moves::nothingRead(_value))
		{
			// Mode 6 has an extension word. Its value is of no use here, yet it must still be
			// consumed, or it would be taken for the next opcode.
			if(mmm == 6)
				getOpWordB();
			return;
		}

		// The address calculation may update Rn, and the value may be that very register. With R0
		// = 0x100, a move of R0 to P:(R0)+ has to store 0x100, not 0x101. Mode 6 leaves Rn alone
		// and needs no copy.
		if(_value.isDspRegister(static_cast<int32_t>(DspR0 + rrr)) && mmm != 6)
			_value.toTemp();
		_value.get();

		auto address = effectiveAddress(mmm, rrr, EaAccess::Operand);
		writePMemAt(address, _value);
	}

	void JitOps::writePMemAt(DspValue& _address, DspValue& _value)
	{
		auto& mem = m_block.mem();
		// The size becomes a constant in the emitted code, so a compiled block holds for this size
		// alone.
		const auto pSize = m_block.binding().memory.size[MemArea_P];

		// a word outside P memory is never written, so nothing is recorded for it either
		if(_address.isImmediate() && static_cast<TWord>(_address.imm24()) >= pSize)
			return;

		// Set while compiling, so the flag says that the block may write P memory, even if a given
		// run takes the skip branch.
		m_resultFlags |= WritePMem;

		const auto skip = m_asm.newLabel();

		// an unchanged word keeps the compiled code that covers it. Its register is taken before
		// the branch: what the cache stores to make room must be stored on both paths
		DspValue old(m_block, DspValue::TempSource::CacheTemp);
		old.temp(DspValue::Temp24);

		if(!_address.isImmediate())
		{
			// The unsigned comparison catches every address at or above the size: with 0x10000
			// words, 0xFFFF goes on and 0x10000 skips.
			m_asm.cmp(_address.r32(), Imm(pSize));
			m_asm.jae(skip);
		}

		mem.readDspMemory(old, MemArea_P, _address);
		// All 32 bits are compared, so both words need bits 24..31 zero; a stray high bit would
		// make equal words look changed.
		m_asm.cmp(old.r32(), _value.r32());
		m_asm.je(skip);

		mem.writeDspMemory(MemArea_P, _address, _value);

		auto* pending = m_block.pendingPWriteAddress();
		if(_address.isImmediate())
			mem.mov(pending, static_cast<uint32_t>(_address.imm24()));
		else
			mem.mov(pending, _address.r32());
		// The pair holds the address first and the value second, and is written on the changed
		// path only; a skipped write leaves its earlier contents.
		mem.mov(pending + 1, _value.r32());

		m_asm.bind(skip);
	}
}
