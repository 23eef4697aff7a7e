// Effective addresses, memory operands and the address instructions LUA, LEA and LRA.

#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitOpsCtlHelpers.h"

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitMem.h"
#include "dsp/jit/jitOpsMoveHelpers.h"
#include "dsp/jit/jitRegAccess.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		int32_t signExtend(const TWord _value, const uint32_t _bits)
		{
			const uint32_t shift = 32 - _bits;
			return static_cast<int32_t>(_value << shift) >> shift;
		}

		// A register address decides at run time: memory below the peripheral base, the peripheral space above it.
		template<typename MemPath, typename PeriphPath>
		void branchOnPeripheralAddress(JitEmitter& _asm, const DspValue& _address, const TWord _peripheralBase, MemPath _memPath, PeriphPath _periphPath)
		{
			const auto addr = x86::gpd(_address.reg().id());
			const auto periph = _asm.newLabel();
			const auto end = _asm.newLabel();
			_asm.cmp(addr, Imm(_peripheralBase));
			_asm.jae(periph);
			_memPath();
			_asm.jmp(end);
			_asm.bind(periph);
			_periphPath();
			_asm.bind(end);
		}
	}

	DspValue JitOps::effectiveAddress(const TWord _mmm, const TWord _rrr, const EaAccess _access)
	{
		const auto rSlot = static_cast<int32_t>(DspR0 + _rrr);

		switch(_mmm)
		{
		case MmmAbsolute:
			return DspValue(m_block, static_cast<int32_t>(getOpWordB() & 0xffffff), DspValue::Immediate24);
		case MmmRn:
			return DspValue(m_block, rSlot, JitAccess::Read);
		case MmmPreDecrement:
			{
				if(_access == EaAccess::AddressOnly)
				{
					DspValue t(m_block, rSlot, JitAccess::Read);
					t.toTemp();
					stepAddressRegister(t, _rrr, false);
					return t;
				}
				{
					DspValue r(m_block, rSlot, JitAccess::ReadWrite);
					stepAddressRegister(r, _rrr, false);
				}
				return DspValue(m_block, rSlot, JitAccess::Read);
			}
		case MmmRnPlusNn:
			{
				DspValue n(m_block, static_cast<int32_t>(DspN0 + _rrr), JitAccess::Read);
				n.toTemp();
				DspValue t(m_block, rSlot, JitAccess::Read);
				t.toTemp();
				updateAddressRegister(t, n, _rrr, true);
				return t;
			}
		default:
			break;
		}

		// post-update modes 0 to 3
		const auto update = [&](DspValue& _r) { postUpdate(_r, _mmm, _rrr); };

		if(_access == EaAccess::AfterAccess)
		{
			const bool clean = m_block.regs().isClean24(rSlot);
			DspValue r(m_block, rSlot, JitAccess::ReadWrite);
			m_steppingClean24 = clean;
			update(r);
			m_steppingClean24 = false;
			return DspValue(m_block);
		}

		if(_access == EaAccess::Operand)
		{
			DspValue old(m_block, rSlot, JitAccess::Read);
			const bool clean = m_block.regs().isClean24(rSlot);
			old.toTemp();
			if(clean)
				old.setClean24();
			DspValue r(m_block, rSlot, JitAccess::ReadWrite);
			m_steppingClean24 = clean;
			update(r);
			m_steppingClean24 = false;
			return old;
		}

		if(_access == EaAccess::AddressOnly)
		{
			DspValue t(m_block, rSlot, JitAccess::Read);
			t.toTemp();
			update(t);
			return t;
		}

		const bool clean = m_block.regs().isClean24(rSlot);
		DspValue r(m_block, rSlot, JitAccess::ReadWrite);
		m_steppingClean24 = clean;
		update(r);
		m_steppingClean24 = false;
		return r;
	}

	// The post-update of modes 0 to 3 on _r
	void JitOps::postUpdate(DspValue& _r, const TWord _mmm, const TWord _rrr)
	{
		switch(_mmm)
		{
		case 0:
		case 1:
			{
				// the update may overwrite Nn: work on a copy
				DspValue n(m_block, static_cast<int32_t>(DspN0 + _rrr), JitAccess::Read);
				n.toTemp();
				updateAddressRegister(_r, n, _rrr, _mmm == 1);
			}
			break;
		case 2:	stepAddressRegister(_r, _rrr, false); break;
		case 3:	stepAddressRegister(_r, _rrr, true); break;
		}
	}

	bool JitOps::accessThroughRn(const TWord _mmm, const TWord _rrr, const std::function<void(const DspValue&)>& _access)
	{
		// no copy of Rn for the address: memory sees Rn as it is, and the update follows. A register
		// the cache does not know to hold 24 bits is reduced where it is, which only a mode that
		// writes it anyway may do
		if(_mmm > 3 && _mmm != MmmRn)
			return false;
		const auto slot = static_cast<int32_t>(DspR0 + _rrr);
		auto& cache = m_block.regs();
		if(_mmm == MmmRn && !cache.isClean24(slot))
			return false;
		if(_mmm != MmmRn && !cache.isCached(slot) && !cache.hasFreeGp() && m_block.gpPool().size() >= 2 && !m_block.isRcxInUse())
		{
			accessThroughRnAtHome(_mmm, _rrr, _access);
			return true;
		}
		{
			const DspValue r(m_block, slot, JitAccess::Read);
			if(!r.isRegValid())
				return false;
		}
		if(!cache.isClean24(slot))
		{
			const DspValue r(m_block, slot, JitAccess::ReadWrite);
			m_asm.and_(x86::gpd(r.reg().id()), Imm(0xffffff));
			cache.markClean24(slot);
		}
		{
			const DspValue address(m_block, slot, JitAccess::Read);
			_access(address);
		}
		if(_mmm != MmmRn)
			effectiveAddress(_mmm, _rrr, EaAccess::AfterAccess);
		return true;
	}

	void JitOps::accessThroughRnAtHome(const TWord _mmm, const TWord _rrr, const std::function<void(const DspValue&)>& _access)
	{
		// every cached register holds a value: Rn goes from its home through a pooled temporary and
		// back, instead of taking a cached register another value would have to leave
		const auto field = JitDspRegCache::home(static_cast<int32_t>(DspR0 + _rrr));
		auto& cache = m_block.regs();
		DspValue r(m_block);
		r.temp(DspValue::Temp24);
		if(!r.isRegValid())
			return;
		cache.loadFromPtr(r.reg(), field);
		m_asm.and_(r.r32(), Imm(0xffffff));
		r.setClean24();
		_access(r);
		// the update as the operand's: on the copy, reduced to the register's width
		postUpdate(r, _mmm, _rrr);
		cache.storeToPtr(field, r.reg());
	}

	DspValue JitOps::effectiveAddress_mm(const TWord _mm, const TWord _rrr)
	{
		static constexpr TWord mmToMmm[4] = {MmmRn, 1, 2, 3};
		if(_mm > 3)
			return DspValue(m_block);
		return effectiveAddress(mmToMmm[_mm], _rrr, EaAccess::Operand);
	}

	uint32_t JitOps::effectiveAddressType(const Instruction _inst, const TWord _op) const
	{
		const auto mmm = getFieldValue(_inst, Field_MMM, _op);
		if(mmm == MmmAbsolute && getFieldValue(_inst, Field_RRR, _op) == 4)
			return EaImmediate;
		if(mmm == MmmAbsolute)
			return isPeripheralAddress(m_opWordB & 0xffffff) ? EaAbsolutePeripheral : EaAbsoluteMemory;
		return EaRegister;
	}

	void JitOps::emitPeripheralTrap(DspValue& _address)
	{
		// debugging aid: stop when a register address that goes to memory lies in the peripheral range.
		// The break goes through the host function that stops only in an attached debugger (a bare
		// int3 would kill the host without one); it receives the P address of the instruction.
		const auto skip = m_asm.newLabel();
		m_asm.cmp(_address.r32(), Imm(getPeripheralBase()));
		m_asm.jl(skip);
		callDspFunction(reinterpret_cast<const void*>(&jitCtl::dspDebugBreak), m_pcCurrentOp);
		m_asm.bind(skip);
	}

	void JitOps::readMemOrPeriph(DspValue& _dst, const EMemArea _area, const DspValue& _address, const TWord _instruction)
	{
		auto& mem = m_block.mem();

		if(_address.isImmediate())
		{
			const auto a = static_cast<TWord>(_address.imm24());
			if(isPeripheralAddress(a))
				mem.readPeriph(_dst, _area, a, _instruction);
			else
				mem.readDspMemory(_dst, _area, a, JitMemPtr(m_block));
			return;
		}

		const auto& config = m_block.getConfig();

		moves::prepareLoad(*this, _dst);

		if(!config.dynamicPeripheralAddressing)
		{
			if(config.debugDynamicPeripheralAddressing)
				emitPeripheralTrap(const_cast<DspValue&>(_address));
			mem.readDspMemory(_dst, _area, _address);
			return;
		}

		// both paths fill the same register

		branchOnPeripheralAddress(m_asm, _address, getPeripheralBase(),
			[&] { mem.readDspMemory(_dst, _area, _address); },
			[&] { mem.readPeriph(_dst, _area, _address, _instruction); });
	}

	void JitOps::writeMemOrPeriph(const EMemArea _area, const DspValue& _address, const DspValue& _value)
	{
		auto& mem = m_block.mem();

		if(_address.isImmediate())
		{
			const auto a = static_cast<TWord>(_address.imm24());
			if(isPeripheralAddress(a))
				mem.writePeriph(_area, a, _value);
			else
				mem.writeDspMemory(_area, a, _value, JitMemPtr(m_block));
			return;
		}

		const auto& config = m_block.getConfig();

		if(!config.dynamicPeripheralAddressing)
		{
			if(config.debugDynamicPeripheralAddressing)
				emitPeripheralTrap(const_cast<DspValue&>(_address));
			mem.writeDspMemory(_area, _address, _value);
			return;
		}

		branchOnPeripheralAddress(m_asm, _address, getPeripheralBase(),
			[&] { mem.writeDspMemory(_area, _address, _value); },
			[&] { mem.writePeriphAtOperand(_area, _address, _value); });
	}

	void JitOps::op_Lua_ea(const TWord _op)
	{
		const auto mm = getFieldValue<Lua_ea, Field_MM>(_op);
		const auto rrr = getFieldValue<Lua_ea, Field_RRR>(_op);
		const auto ddddd = getFieldValue<Lua_ea, Field_ddddd>(_op);

		auto ea = effectiveAddress(mm, rrr, EaAccess::AddressOnly);
		decode_dddddd_write(ddddd, ea, false);
	}

	void JitOps::op_Lua_Rn(const TWord _op)
	{
		const auto aaa = getFieldValue<Lua_Rn, Field_aaa>(_op);
		const auto aaaa = getFieldValue<Lua_Rn, Field_aaaa>(_op);
		const auto rrr = getFieldValue<Lua_Rn, Field_RRR>(_op);
		const auto dddd = getFieldValue<Lua_Rn, Field_dddd>(_op);

		const auto displacement = signExtend((aaa << 4) | aaaa, 7);

		DspValue address(m_block);
		getRnWithOffset(address, rrr, displacement);

		if(dddd < 8)
			m_dspRegs.setR(dddd, address);
		else
			m_dspRegs.setN(dddd - 8, address);
	}

	void JitOps::op_Lra_xxxx(const TWord _op)
	{
		const auto ddddd = getFieldValue<Lra_xxxx, Field_ddddd>(_op);
		const auto displacement = signExtend(getOpWordB() & 0xffffff, 24);

		// an address register never holds more than 24 bits
		const auto target = (m_pcCurrentOp + static_cast<TWord>(displacement)) & 0xffffff;

		DspValue value(m_block, static_cast<int32_t>(target), DspValue::Immediate24);
		decode_dddddd_write(ddddd, value, false);
	}

	void JitOps::op_Lra_Rn(const TWord _op)
	{
		// the instruction's address plus Rn, as a 24-bit address
		DspValue value(m_block);
		m_dspRegs.getR(value, getFieldValue<Lra_Rn, Field_RRR>(_op));
		value.toTemp();
		m_asm.add(value.r32(), Imm(m_pcCurrentOp));
		m_asm.and_(value.r32(), Imm(0xffffff));
		decode_dddddd_write(getFieldValue<Lra_Rn, Field_ddddd>(_op), value, false);
	}

	void JitOps::op_Vsl(const TWord _op)
	{
		// the accumulator shifted left by one with i in bit 0: its bits 47..24 to X:ea, 23..0 to Y:ea
		DspValue x(m_block, DspValue::TempSource::CacheTemp);
		x.temp(DspValue::Temp56);
		{
			JitAluRegRead acc(m_block, getFieldValue<Vsl, Field_S>(_op), JitAccess::Read);
			m_asm.mov(x.r64(), x86::gpq(acc.get().id()));
		}
		DspValue y(m_block, DspValue::TempSource::CacheTemp);
		y.temp(DspValue::Temp56);
		m_asm.lea(y.r64(), x86::ptr(x.r64(), x.r64()));
		if(getFieldValue<Vsl, Field_i>(_op))
			m_asm.or_(y.r32(), Imm(1));
		m_asm.and_(y.r32(), Imm(0xffffff));
		y.temp(DspValue::Temp24);
		m_asm.shr(x.r64(), Imm(23));
		m_asm.and_(x.r32(), Imm(0xffffff));
		x.temp(DspValue::Temp24);

		const DspValue address = effectiveAddress(getFieldValue<Vsl, Field_MMM>(_op), getFieldValue<Vsl, Field_RRR>(_op), EaAccess::Operand);
		m_block.mem().writeDspMemoryL(address, x, y);
	}
}
