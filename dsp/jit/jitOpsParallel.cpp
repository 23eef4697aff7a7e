// Parallel data moves: immediate, register, update-only, X:/Y: in four addressing forms, X:R, R:Y,
// L: and X:Y:.

#include "dsp/jit/jitOps.h"

#include "dsp/core/opcodeAnalysis.h"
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
		// The left shift puts the field's sign bit at bit 31 and drops whatever lies above the
		// field; the arithmetic shift back copies it down. With 7 bits the shift is 25: 0x7f gives
		// -1 and 0x40 gives -64. _bits must be 1 to 32, since a shift by 32 is undefined.
		int32_t signExtend(const TWord _value, const uint32_t _bits)
		{
			const uint32_t shift = 32 - _bits;
			return static_cast<int32_t>(_value << shift) >> shift;
		}

	}

	// ---- shared helpers ----

	bool JitOps::refStoreSource(DspValue& _value, const TWord _code, const bool _poolForLimiter)
	{
		// Returns true when _value now refers to the register itself. On false the caller still
		// has to read the source with decode_dddddd_read, into whatever _value holds by then.
		const auto i = _code & 0x3f;
		if(i < 8 || (i >= 16 && i < 32))
			return decode_dddddd_ref(_value, i, JitAccess::Read);
		// the limiter's word in a temporary of the pool, which the cache need not make room for
		if(_poolForLimiter && (i == 14 || i == 15))
			_value = DspValue(m_block);
		return false;
	}

	// Asks the opcode analysis which registers the instruction reads and tests whether the
	// register named by _code is among them. For move x:(r0)+,r0 the address register is also the
	// destination, so the answer is true.
	bool JitOps::moveLoadsOld(const Instruction _inst, const TWord _code, const TWord _op) const
	{
		RegisterMask written = 0, read = 0;
		getRegisters(written, read, _inst, _op);
		return (read & getRegisterMask(registerFromDDDDDD(_code & 0x3f))) != 0;
	}

	// Two routes lead to the destination. Where a cached register can be bound, _producer fills it
	// directly; otherwise _producer fills a separate value that decode_dddddd_write then stores.
	// The producer runs once on either route, so it may take the extension word or step an address
	// register.
	void JitOps::writeDDDDDDFromFunc(const TWord _code, const MoveProducer& _producer, const bool _loadOld, const bool _alwaysWrites)
	{
		const auto i = _code & 0x3f;

		// 24-bit destinations that live in the register cache are written in place, unless the
		// producer writes on every path: then the destination is taken only once the value is
		// there, so that it is neither loaded first nor saved around a call of the producer
		if(!_alwaysWrites && (i < 8 || (i >= 16 && i < 32)))
		{
			// bound for reading too: a producer that reads nothing (a constant address outside
			// memory) leaves the register as it was
			(void)_loadOld;
			DspValue dst(m_block, DspValue::TempSource::CacheTemp);
			if(decode_dddddd_ref(dst, i, JitAccess::ReadWrite))
			{
				// The producer may replace dst rather than fill it: readAbsoluteOperand assigns a
				// fresh immediate, for example. The slot is noted beforehand, so a value that no
				// longer refers to it is recognised and written explicitly. Without that check
				// such a load would be lost.
				const auto slot = dst.getDspReg().slot();
				_producer(dst);
				if(!dst.isDspRegister(slot))
					decode_dddddd_write(i, dst);
				return;
			}
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		_producer(value);
		// A value still without register or immediate means that the producer emitted no read, and
		// the destination keeps its content.
		if(!moves::nothingRead(value))
			decode_dddddd_write(i, value);
	}

	// Reads an operand that needs no address register: the extension word is either the value
	// itself or its address. Callers handle EaRegister beforehand, because it would end in the
	// default case and be taken for an absolute memory address.
	void JitOps::readAbsoluteOperand(DspValue& _dst, const uint32_t _eaType, const EMemArea _area, const TWord _instruction)
	{
		const auto ea = getOpWordB() & 0xffffff;

		switch(_eaType)
		{
		case EaImmediate:
			// This assignment drops a register reference that _dst may have held.
			// writeDDDDDDFromFunc notices it through its slot check and writes the immediate to
			// the register afterwards.
			_dst = DspValue(m_block, static_cast<int32_t>(ea), DspValue::Immediate24);
			break;
		case EaAbsolutePeripheral:
			m_block.mem().readPeriph(_dst, _area, ea, _instruction);
			break;
		default:
			m_block.mem().readDspMemory(_dst, _area, ea, JitMemPtr(m_block));
			break;
		}
	}

	// Counterpart of readAbsoluteOperand for stores. There is no immediate case, so storeEa
	// filters that type out before it calls here.
	void JitOps::writeAbsoluteOperand(const uint32_t _eaType, const EMemArea _area, const DspValue& _value)
	{
		const auto ea = getOpWordB() & 0xffffff;

		if(_eaType == EaAbsolutePeripheral)
			m_block.mem().writePeriph(_area, ea, _value);
		else
			m_block.mem().writeDspMemory(_area, ea, _value, JitMemPtr(m_block));
	}

	namespace moves
	{
		// Splits the operand into the forms that use the extension word and those that go through
		// Rn. For Rn, accessThroughRn is tried first; if it returns false, the address is computed
		// by effectiveAddress and the read follows.
		void loadEa(JitOps& _ops, DspValue& _dst, const uint32_t _op, const uint32_t _area, const uint32_t _instruction)
		{
			const auto area = static_cast<EMemArea>(_area);
			const auto inst = static_cast<Instruction>(_instruction);
			const auto type = _ops.effectiveAddressType(inst, _op);
			if(type != JitOps::EaRegister)
			{
				_ops.readAbsoluteOperand(_dst, type, area, _instruction);
				return;
			}
			const auto mmm = getFieldValue(inst, Field_MMM, _op);
			const auto rrr = getFieldValue(inst, Field_RRR, _op);
			// a destination the update reads (Rn, Nn, Mn) would see the word read before the update
			// that must not see it: the update goes first then
			const auto readByUpdate = [&](const int32_t _first) { return _dst.isDspRegister(static_cast<int32_t>(_first + rrr)); };
			// The three tests compare _dst with the registers numbered rrr: with rrr = 3 they
			// match R3, N3 and M3. On a match the short circuit skips accessThroughRn, so the load
			// comes last and its word is what remains in the register.
			if(!readByUpdate(DspR0) && !readByUpdate(DspN0) && !readByUpdate(DspM0) &&
				_ops.accessThroughRn(mmm, rrr, [&](const DspValue& _address) { _ops.readMemOrPeriph(_dst, area, _address, _instruction); }))
				return;
			const auto ea = _ops.effectiveAddress(mmm, rrr, EaAccess::Operand);
			_ops.readMemOrPeriph(_dst, area, ea, _instruction);
		}

		// Checks run from the cases that store nothing to the general one. The extension word has
		// to be taken on each path whose type is not EaRegister, even where no store is emitted,
		// and exactly once.
		void storeEa(JitOps& _ops, const uint32_t _op, const uint32_t _area, DspValue& _value, const Instruction _instruction)
		{
			const auto area = static_cast<EMemArea>(_area);
			const auto type = _ops.effectiveAddressType(_instruction, _op);
			if(type == JitOps::EaImmediate)
			{
				// nothing to store to, but the word count is the one the block analysis stepped over
				_ops.getOpWordB();
				return;
			}
			if(nothingRead(_value))
			{
				// a source that names no register stores nothing
				if(type != JitOps::EaRegister)
					_ops.getOpWordB();
				return;
			}
			if(type != JitOps::EaRegister)
			{
				_ops.writeAbsoluteOperand(type, area, _value);
				return;
			}
			const auto rrr = getFieldValue(_instruction, Field_RRR, _op);
			const auto mmm = getFieldValue(_instruction, Field_MMM, _op);
			// the store comes before the update, so a value that is Rn itself is stored as it is
			if(_ops.accessThroughRn(mmm, rrr, [&](const DspValue& _address) { _ops.writeMemOrPeriph(area, _address, _value); }))
				return;
			// effectiveAddress may step Rn before the write is emitted. A value that is merely a
			// reference to Rn would then store the stepped address, so it is copied first: with r0
			// = 0x100, move r0,x:(r0)+ stores 0x100 and leaves 0x101 in r0.
			if(_value.isDspRegister(static_cast<int32_t>(DspR0 + rrr)))
				_value.toTemp();
			const auto ea = _ops.effectiveAddress(mmm, rrr, EaAccess::Operand);
			_ops.writeMemOrPeriph(area, ea, _value);
		}

		// Gives an unbound destination a register holding zero, so it has a defined content even
		// if the emitted code skips the read at run time. Bound registers and immediates are left
		// alone. Afterwards nothingRead is false for the value, so callers that test it will write
		// the destination.
		void prepareLoad(JitOps& _ops, DspValue& _dst)
		{
			if(_dst.isRegValid() || _dst.isImmediate())
				return;
			_dst.temp(DspValue::Memory);
			_ops.m_asm.xor_(_dst.r32(), _dst.r32());
		}

		// This is decided while the code is being emitted, not when it runs: a value with neither
		// an immediate nor a register was never filled by a read.
		bool nothingRead(const DspValue& _value)
		{
			return !_value.isImmediate() && !_value.isRegValid();
		}

		// Program memory variant of loadEa. The absolute forms go to P memory without a separate
		// peripheral case, and the Rn forms go through effectiveAddress directly instead of trying
		// accessThroughRn.
		void loadPEa(JitOps& _ops, DspValue& _dst, const uint32_t _op, const Instruction _instruction)
		{
			auto& mem = _ops.m_block.mem();
			const auto type = _ops.effectiveAddressType(_instruction, _op);
			if(type == JitOps::EaImmediate)
			{
				_dst = DspValue(_ops.m_block, static_cast<int32_t>(_ops.getOpWordB() & 0xffffff), DspValue::Immediate24);
				return;
			}
			if(type != JitOps::EaRegister)
			{
				mem.readDspMemory(_dst, MemArea_P, _ops.getOpWordB() & 0xffffff, JitMemPtr(_ops.m_block));
				return;
			}
			const auto ea = _ops.effectiveAddress(getFieldValue(_instruction, Field_MMM, _op), getFieldValue(_instruction, Field_RRR, _op), EaAccess::Operand);
			prepareLoad(_ops, _dst);
			mem.readDspMemory(_dst, MemArea_P, ea);
		}
	}

	// ---- 155 to 157 ----

	void JitOps::op_Movei(const TWord _op)
	{
		const auto ddddd = getFieldValue<Movei, Field_ddddd>(_op);
		const auto imm = getFieldValue<Movei, Field_iiiiiiii>(_op);
		// The eight-bit field is passed on as it stands, neither shifted nor sign-extended here;
		// any placement that depends on the destination is left to decode_dddddd_write.
		DspValue value(m_block, static_cast<uint64_t>(imm));
		decode_dddddd_write(ddddd, value, true);
	}

	void JitOps::op_Mover(const TWord _op)
	{
		const auto eeeee = getFieldValue<Mover, Field_eeeee>(_op);
		const auto ddddd = getFieldValue<Mover, Field_ddddd>(_op);
		// The source is read inside the producer, so it can land directly in the destination
		// register when that one can be bound, without a temporary in between.
		writeDDDDDDFromFunc(ddddd, [&](DspValue& _dst) { decode_dddddd_read(_dst, eeeee); }, moveLoadsOld(Mover, ddddd, _op));
	}

	void JitOps::op_Moveu(const TWord _op)
	{
		// The two-bit MM serves directly as a mode number from 0 to 3, the four modes that step Rn
		// after an access. No memory is touched; the returned address is ignored.
		const auto mm = getFieldValue<Moveu, Field_MM>(_op);
		effectiveAddress(mm, getFieldValue<Moveu, Field_RRR>(_op), EaAccess::Update);
	}

	// ---- X:ea, Y:ea ----

	template<Instruction I> void JitOps::move_ddddd_MMMRRR(const TWord _op, const EMemArea _area)
	{
		// The two fields join into one register code with dd as the upper part. W set means memory
		// to register, W clear means register to memory.
		const auto ddddd = getFieldValue<I, Field_dd, Field_ddd>(_op);

		if(getFieldValue<I, Field_W>(_op))
		{
			writeDDDDDDFromFunc(ddddd, [&](DspValue& _dst) { moves::loadEa(*this, _dst, _op, _area, I); }, moveLoadsOld(I, ddddd, _op));
			return;
		}

		// A store of the very address register the effective address steps (move r0,x:(r0)+)
		// stores that register's current value in every pass, as the chip does
		const TWord mmm = getFieldValue<I, Field_MMM>(_op);
		// Code 0x10 | RRR is the address register itself, so R3 has code 0x13. Modes 0 to 3 and 7
		// change Rn; the plain, indexed and absolute modes between them do not, and there the
		// value can be kept across passes.
		const bool storesSteppedRn = ddddd == (0x10 | getFieldValue<I, Field_RRR>(_op)) && (mmm <= 3 || mmm == 7);
		// Without an ALU operation in the same word nothing changes the source between passes, so
		// one read serves the whole repetition. With an ALU operation the source may be its result
		// and has to be read again in each pass.
		const bool repeated = m_repMode != 0 && getFieldValue<I, Field_AluOperation>(_op) == 0 && !storesSteppedRn;

		// Later passes reuse the stored value but still go through storeEa, because the address
		// register has to step in each pass.
		if(repeated && m_repMode > 1 && !m_repMoveValues.empty())
		{
			moves::storeEa(*this, _op, _area, m_repMoveValues.front(), I);
			return;
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		// A repeated store skips the register reference and reads the source properly, as the
		// value has to outlive this pass. Otherwise a reference saves the copy, and
		// decode_dddddd_read is the fallback where none is possible.
		if(repeated || !refStoreSource(value, ddddd, mmm <= MmmRn))
			decode_dddddd_read(value, ddddd);

		if(repeated)
		{
			// the later passes of the repetition store the value read now
			value.toTemp();
			moves::storeEa(*this, _op, _area, value, I);
			// The value is moved into the list after its own store, since the move leaves the
			// local object empty. Later passes find it at the front.
			m_repMoveValues.push_back(std::move(value));
			return;
		}

		moves::storeEa(*this, _op, _area, value, I);
	}

	// Short absolute form: the address is the six-bit field, 0 to 0x3f, and is known when the code
	// is emitted. No address register is involved, so the exception for a stepped Rn in
	// move_ddddd_MMMRRR has no counterpart here.
	template<Instruction I> void JitOps::move_ddddd_absAddr(const TWord _op, const EMemArea _area)
	{
		const auto ddddd = getFieldValue<I, Field_dd, Field_ddd>(_op);
		const auto address = getFieldValue<I, Field_aaaaaa>(_op);

		if(getFieldValue<I, Field_W>(_op))
		{
			writeDDDDDDFromFunc(ddddd, [&](DspValue& _dst)
			{
				m_block.mem().readDspMemory(_dst, _area, address, JitMemPtr(m_block));
			}, moveLoadsOld(I, ddddd, _op));
			return;
		}

		const bool repeated = m_repMode != 0 && getFieldValue<I, Field_AluOperation>(_op) == 0;
		if(repeated && m_repMode > 1 && !m_repMoveValues.empty())
		{
			m_block.mem().writeDspMemory(_area, address, m_repMoveValues.front(), JitMemPtr(m_block));
			return;
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		if(repeated || !refStoreSource(value, ddddd, true))
			decode_dddddd_read(value, ddddd);
		m_block.mem().writeDspMemory(_area, address, value, JitMemPtr(m_block));

		if(repeated)
		{
			// The store has already been emitted; the copy to a temporary is for the later passes,
			// which must not depend on the source register any more.
			value.toTemp();
			m_repMoveValues.push_back(std::move(value));
		}
	}

	template<Instruction I> void JitOps::move_Rnxxxx(const TWord _op, const EMemArea _area)
	{
		const auto rrr = getFieldValue<I, Field_RRR>(_op);
		const auto dddddd = getFieldValue<I, Field_DDDDDD>(_op);
		// Taken before the branch, so that loads and stores both consume the extension word once.
		// The word is signed: 0xfffffe becomes -2 and addresses the word two below Rn.
		const auto displacement = signExtend(getOpWordB() & 0xffffff, 24);

		if(getFieldValue<I, Field_W>(_op))
		{
			writeDDDDDDFromFunc(dddddd, [&](DspValue& _dst)
			{
				// The address lives inside the producer and its register is released when the read
				// is done, before the destination is written on the unbound route.
				DspValue address(m_block, DspValue::TempSource::CacheTemp);
				getRnWithOffset(address, rrr, displacement);
				readMemOrPeriph(_dst, _area, address, I);
			}, moveLoadsOld(I, dddddd, _op));
			return;
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		decode_dddddd_read(value, dddddd);
		DspValue address(m_block, DspValue::TempSource::CacheTemp);
		getRnWithOffset(address, rrr, displacement);
		writeMemOrPeriph(_area, address, value);
	}

	template<Instruction I> void JitOps::move_Rnxxx(const TWord _op, const EMemArea _area)
	{
		const auto rrr = getFieldValue<I, Field_RRR>(_op);
		const auto dddd = getFieldValue<I, Field_DDDD>(_op);
		// The two fields form a signed seven-bit displacement from -64 to 63: 0x7f is -1 and 0x40
		// is -64. It comes from the opcode itself, so there is no extension word to take.
		const auto displacement = signExtend(getFieldValue<I, Field_aaaaaa, Field_a>(_op), 7);

		if(getFieldValue<I, Field_W>(_op))
		{
			// DDDD reaches codes 0 to 15, below 0x10 where the address registers start. The
			// destination therefore cannot be the base register, which is why false is passed
			// without asking moveLoadsOld.
			writeDDDDDDFromFunc(dddd, [&](DspValue& _dst)
			{
				DspValue address(m_block, DspValue::TempSource::CacheTemp);
				getRnWithOffset(address, rrr, displacement);
				readMemOrPeriph(_dst, _area, address, I);
			}, false);
			return;
		}

		DspValue value(m_block, DspValue::TempSource::CacheTemp);
		decode_dddddd_read(value, dddd);
		DspValue address(m_block, DspValue::TempSource::CacheTemp);
		getRnWithOffset(address, rrr, displacement);
		writeMemOrPeriph(_area, address, value);
	}

	// The X and Y forms share one template each; the instruction selects the field layout and the
	// second argument the memory space.
	void JitOps::op_Movex_ea(const TWord _op) { move_ddddd_MMMRRR<Movex_ea>(_op, MemArea_X); }
	void JitOps::op_Movey_ea(const TWord _op) { move_ddddd_MMMRRR<Movey_ea>(_op, MemArea_Y); }
	void JitOps::op_Movex_aa(const TWord _op) { move_ddddd_absAddr<Movex_aa>(_op, MemArea_X); }
	void JitOps::op_Movey_aa(const TWord _op) { move_ddddd_absAddr<Movey_aa>(_op, MemArea_Y); }
	void JitOps::op_Movex_Rnxxxx(const TWord _op) { move_Rnxxxx<Movex_Rnxxxx>(_op, MemArea_X); }
	void JitOps::op_Movey_Rnxxxx(const TWord _op) { move_Rnxxxx<Movey_Rnxxxx>(_op, MemArea_Y); }
	void JitOps::op_Movex_Rnxxx(const TWord _op) { move_Rnxxx<Movex_Rnxxx>(_op, MemArea_X); }
	void JitOps::op_Movey_Rnxxx(const TWord _op) { move_Rnxxx<Movey_Rnxxx>(_op, MemArea_Y); }

	// ---- X:R and R:Y ----

	void JitOps::op_Movexr_ea(const TWord _op)
	{
		const auto ff = getFieldValue<Movexr_ea, Field_ff>(_op);	// S1/D1: X0, X1, A, B
		const auto d = getFieldValue<Movexr_ea, Field_d>(_op);		// S2: A or B
		const auto f = getFieldValue<Movexr_ea, Field_F>(_op);		// D2: Y0 or Y1
		const bool load = getFieldValue<Movexr_ea, Field_W>(_op);

		// The accumulator is read before anything is written. In move x:(r0)+,a a,y0 the
		// accumulator is source and destination at once, and Y0 has to receive the old A.
		DspValue s2(m_block, DspValue::TempSource::CacheTemp);
		readAccuLimited(s2, d);

		if(load)
		{
			DspValue s1(m_block, DspValue::TempSource::CacheTemp);
			moves::loadEa(*this, s1, _op, MemArea_X, Movexr_ea);
			if(f)
				setXY1(1, s2);
			else
				setXY0(1, s2);
			// a constant address outside memory reads nothing and leaves D1 as it was
			if(!moves::nothingRead(s1))
				decode_ee_write(ff, s1);
			return;
		}

		DspValue s1(m_block, DspValue::TempSource::CacheTemp);
		// In ff, 2 is A and 3 is B, while d uses 0 and 1 for them: ff = 3 with d = 1 names B
		// twice. The limited word in s2 then serves both moves, and the limiter sequence is
		// emitted once.
		const bool sameAccu = ff >= 2 && (ff & 1) == d;
		if(!sameAccu)
			decode_ee_read(s1, ff);

		if(f)
			setXY1(1, s2);
		else
			setXY0(1, s2);
		moves::storeEa(*this, _op, MemArea_X, sameAccu ? s2 : s1, Movexr_ea);
	}

	// Mirror image of op_Movexr_ea: the memory move is on the Y side and the register move goes to
	// X0 or X1. The same order holds, with the accumulator read first and both destinations
	// written after the load.
	void JitOps::op_Moveyr_ea(const TWord _op)
	{
		const auto d = getFieldValue<Moveyr_ea, Field_d>(_op);		// S1: A or B
		const auto e = getFieldValue<Moveyr_ea, Field_e>(_op);		// D1: X0 or X1
		const auto ff = getFieldValue<Moveyr_ea, Field_ff>(_op);	// S2/D2: Y0, Y1, A, B
		const bool load = getFieldValue<Moveyr_ea, Field_W>(_op);

		DspValue s1(m_block, DspValue::TempSource::CacheTemp);
		readAccuLimited(s1, d);

		if(load)
		{
			DspValue s2(m_block, DspValue::TempSource::CacheTemp);
			moves::loadEa(*this, s2, _op, MemArea_Y, Moveyr_ea);
			if(e)
				setXY1(0, s1);
			else
				setXY0(0, s1);
			if(!moves::nothingRead(s2))
				decode_ff_write(ff, s2);
			return;
		}

		DspValue s2(m_block, DspValue::TempSource::CacheTemp);
		const bool sameAccu = ff >= 2 && (ff & 1) == d;
		if(!sameAccu)
			decode_ff_read(s2, ff);

		if(e)
			setXY1(0, s1);
		else
			setXY0(0, s1);
		moves::storeEa(*this, _op, MemArea_Y, sameAccu ? s1 : s2, Moveyr_ea);
	}

	// Stores the limited accumulator, then loads the same accumulator from X0. The store has to
	// come first, because writeAccu replaces the full 56 bits.
	void JitOps::op_Movexr_A(const TWord _op)
	{
		const auto d = getFieldValue<Movexr_A, Field_d>(_op);

		DspValue acc(m_block, DspValue::TempSource::CacheTemp);
		readAccuLimited(acc, d);
		moves::storeEa(*this, _op, MemArea_X, acc, Movexr_A);

		DspValue x0(m_block, DspValue::TempSource::CacheTemp);
		// Read without sign extension, because writeAccu widens a 24-bit word itself: it puts it
		// in the middle part, fills the extension from the sign and clears the low part.
		getXY0(x0, 0, false);
		writeAccu(d, x0);
	}

	void JitOps::op_Moveyr_A(const TWord _op)
	{
		// As op_Movexr_A, but the store goes to Y memory and the new accumulator value comes from
		// Y0, selected by the 1 passed to getXY0.
		const auto d = getFieldValue<Moveyr_A, Field_d>(_op);

		DspValue acc(m_block, DspValue::TempSource::CacheTemp);
		readAccuLimited(acc, d);
		moves::storeEa(*this, _op, MemArea_Y, acc, Moveyr_A);

		DspValue y0(m_block, DspValue::TempSource::CacheTemp);
		getXY0(y0, 1, false);
		writeAccu(d, y0);
	}

	// ---- L: ----

	void JitOps::op_Movel_ea(const TWord _op)
	{
		const auto lll = getFieldValue<Movel_ea, Field_L, Field_LL>(_op);
		const auto type = effectiveAddressType(Movel_ea, _op);

		if(getFieldValue<Movel_ea, Field_W>(_op))
		{
			DspValue hi(m_block, DspValue::TempSource::CacheTemp), lo(m_block, DspValue::TempSource::CacheTemp);
			// When bound is true, hi and lo refer to the destination registers and the reads below
			// fill them directly. Otherwise they are filled as separate values and
			// decode_LLL_write stores them at the end.
			const bool bound = decode_LLL_ref(hi, lo, lll);

			switch(type)
			{
			case EaImmediate:
				{
					const auto imm = static_cast<int32_t>(getOpWordB() & 0xffffff);
					DspValue v(m_block, imm, DspValue::Immediate24);
					// A single extension word supplies both halves. Bound halves need a copy into
					// their registers, because assigning a new value would drop the reference and
					// no later write would make up for it.
					if(bound)
					{
						v.copyTo(hi);
						v.copyTo(lo);
					}
					else
					{
						hi = DspValue(m_block, imm, DspValue::Immediate24);
						lo = DspValue(m_block, imm, DspValue::Immediate24);
					}
				}
				break;
			case EaAbsolutePeripheral:
				{
					// One address serves both spaces, so the extension word is taken once: the
					// high half comes from X, the low half from Y.
					const auto ea = getOpWordB() & 0xffffff;
					m_block.mem().readPeriph(hi, MemArea_X, ea, Movel_ea);
					m_block.mem().readPeriph(lo, MemArea_Y, ea, Movel_ea);
				}
				break;
			case EaAbsoluteMemory:
				m_block.mem().readDspMemoryL(hi, lo, getOpWordB() & 0xffffff);
				break;
			default:
				{
					const auto ea = effectiveAddress(getFieldValue<Movel_ea, Field_MMM>(_op), getFieldValue<Movel_ea, Field_RRR>(_op), EaAccess::Operand);
					moves::prepareLoad(*this, hi);
					moves::prepareLoad(*this, lo);
					m_block.mem().readDspMemoryL(hi, lo, ea);
				}
				break;
			}

			// Both halves must have been read for the write to take place; with one missing, the
			// destination is left untouched as a whole.
			if(!bound && !moves::nothingRead(hi) && !moves::nothingRead(lo))
				decode_LLL_write(lll, hi, lo);
			return;
		}

		const bool repeated = m_repMode != 0 && (getFieldValue<Movel_ea, Field_AluOperation>(_op)) == 0;
		// An L: store keeps two values for the later passes, high first and low second, so reuse
		// needs both of them in the list.
		const bool reuse = repeated && m_repMode > 1 && m_repMoveValues.size() >= 2;

		DspValue hi(m_block, DspValue::TempSource::CacheTemp), lo(m_block, DspValue::TempSource::CacheTemp);
		if(!reuse)
			decode_LLL_read(lll, hi, lo);

		auto& storeHi = reuse ? m_repMoveValues.front() : hi;
		auto& storeLo = reuse ? *std::next(m_repMoveValues.begin()) : lo;

		switch(type)
		{
		case EaImmediate:
			getOpWordB();
			break;
		case EaAbsolutePeripheral:
			{
				const auto ea = getOpWordB() & 0xffffff;
				m_block.mem().writePeriph(MemArea_X, ea, storeHi);
				m_block.mem().writePeriph(MemArea_Y, ea, storeLo);
			}
			break;
		case EaAbsoluteMemory:
			m_block.mem().writeDspMemoryL(getOpWordB() & 0xffffff, storeHi, storeLo);
			break;
		default:
			{
				const auto rrr = getFieldValue<Movel_ea, Field_RRR>(_op);
				// effectiveAddress may step Rn before the store is emitted. A half that refers to
				// Rn is copied first, so that it keeps the value from before the step.
				if(storeHi.isDspRegister(static_cast<int32_t>(DspR0 + rrr)))
					storeHi.toTemp();
				if(storeLo.isDspRegister(static_cast<int32_t>(DspR0 + rrr)))
					storeLo.toTemp();
				const auto ea = effectiveAddress(getFieldValue<Movel_ea, Field_MMM>(_op), rrr, EaAccess::Operand);
				m_block.mem().writeDspMemoryL(ea, storeHi, storeLo);
			}
			break;
		}

		if(repeated && !reuse)
		{
			// Copied once the store is out, so the later passes no longer depend on the source
			// registers. The push order, high then low, is the one that storeHi and storeLo rely
			// on.
			hi.toTemp();
			lo.toTemp();
			m_repMoveValues.push_back(std::move(hi));
			m_repMoveValues.push_back(std::move(lo));
		}
	}

	void JitOps::op_Movel_aa(const TWord _op)
	{
		const auto lll = getFieldValue<Movel_aa, Field_L, Field_LL>(_op);
		const auto address = getFieldValue<Movel_aa, Field_aaaaaa>(_op);

		if(getFieldValue<Movel_aa, Field_W>(_op))
		{
			DspValue hi(m_block, DspValue::TempSource::CacheTemp), lo(m_block, DspValue::TempSource::CacheTemp);
			const bool bound = decode_LLL_ref(hi, lo, lll);
			m_block.mem().readDspMemoryL(hi, lo, address);
			if(!bound && !moves::nothingRead(hi) && !moves::nothingRead(lo))
				decode_LLL_write(lll, hi, lo);
			return;
		}

		const bool repeated = m_repMode != 0 && (getFieldValue<Movel_aa, Field_AluOperation>(_op)) == 0;
		const bool reuse = repeated && m_repMode > 1 && m_repMoveValues.size() >= 2;

		// A constant address has nothing to step and no extension word to take, so a later pass
		// consists of the store alone.
		if(reuse)
		{
			m_block.mem().writeDspMemoryL(address, m_repMoveValues.front(), *std::next(m_repMoveValues.begin()));
			return;
		}

		DspValue hi(m_block, DspValue::TempSource::CacheTemp), lo(m_block, DspValue::TempSource::CacheTemp);
		decode_LLL_read(lll, hi, lo);
		m_block.mem().writeDspMemoryL(address, hi, lo);

		if(repeated)
		{
			hi.toTemp();
			lo.toTemp();
			m_repMoveValues.push_back(std::move(hi));
			m_repMoveValues.push_back(std::move(lo));
		}
	}

	// ---- X:Y: ----

	void JitOps::op_Movexy(const TWord _op)
	{
		const bool loadY = getFieldValue<Movexy, Field_w>(_op);
		const auto mmY = getFieldValue<Movexy, Field_mm>(_op);
		const auto ee = getFieldValue<Movexy, Field_ee>(_op);
		const auto ff = getFieldValue<Movexy, Field_ff>(_op);
		const bool loadX = getFieldValue<Movexy, Field_W>(_op);
		const auto rr = getFieldValue<Movexy, Field_rr>(_op);
		const auto mmX = getFieldValue<Movexy, Field_MM>(_op);
		const auto rrrX = getFieldValue<Movexy, Field_RRR>(_op);

		// the Y side uses an address register of the other bank
		const auto rrrY = rrrX < 4 ? rr + 4 : rr;

		if(loadX && loadY)
		{
			DspValue d1(m_block, DspValue::TempSource::CacheTemp), d2(m_block, DspValue::TempSource::CacheTemp);
			// loaded too: a read that is skipped (an address outside unmapped memory) leaves them intact
			const bool boundX = decode_ee_ref(d1, ee, JitAccess::ReadWrite);
			const bool boundY = decode_ff_ref(d2, ff, JitAccess::ReadWrite);
			// both address registers known to hold 24 bits: the reads index with them as they
			// are and the updates follow (no destination of an X:Y move is an address register)
			const auto slotX = static_cast<int32_t>(DspR0 + rrrX);
			const auto slotY = static_cast<int32_t>(DspR0 + rrrY);
			// Two ways to load both words. If both address registers are known to be clean, the
			// reads use them directly and the steps follow; otherwise both addresses are computed
			// first and the reads use the results.
			bool inPlace = false;
			{
				// what the cache knows once both are in registers
				const DspValue rX(m_block, slotX, JitAccess::Read);
				const DspValue rY(m_block, slotY, JitAccess::Read);
				inPlace = m_block.regs().isClean24(slotX) && m_block.regs().isClean24(slotY);
				if(inPlace)
				{
					moves::prepareLoad(*this, d1);
					moves::prepareLoad(*this, d2);
					// The first read hands back its memory pointer, which the second one takes
					// over instead of starting from a new one. The references rX and rY end with
					// this scope, before the updates below write to the registers.
					auto p = m_block.mem().readDspMemory(d1, MemArea_X, rX.reg(), true, JitMemPtr(m_block), true);
					m_block.mem().readDspMemory(d2, MemArea_Y, rY.reg(), true, std::move(p), true);
				}
			}
			if(inPlace)
			{
				// Turns the two-bit mode into the three-bit one: 0 is plain (Rn), while 1 to 3
				// keep their numbers. Mode 0 has nothing to step, so the calls below are skipped
				// for it.
				static constexpr TWord mmToMmm[4] = {MmmRn, 1, 2, 3};
				if(mmX)
					effectiveAddress(mmToMmm[mmX], rrrX, EaAccess::AfterAccess);
				if(mmY)
					effectiveAddress(mmToMmm[mmY], rrrY, EaAccess::AfterAccess);
			}
			else
			{
				const auto eaX = effectiveAddress_mm(mmX, rrrX);
				const auto eaY = effectiveAddress_mm(mmY, rrrY);
				moves::prepareLoad(*this, d1);
				moves::prepareLoad(*this, d2);
				m_block.mem().readDspMemoryXY(d1, d2, eaX, eaY);
			}
			// A bound destination was filled in place by the read; the write is needed just for
			// the one that could not be bound.
			if(!boundX)
				decode_ee_write(ee, d1);
			if(!boundY)
				decode_ff_write(ff, d2);
			return;
		}

		if(!loadX && !loadY)
		{
			// Codes 2 and 3 are A and B in both fields, so ee = 2 with ff = 2 names A twice. The
			// word read for X is then stored to Y as well, without a second read of the
			// accumulator.
			const bool sameAccu = ee >= 2 && ff >= 2 && (ee & 1) == (ff & 1);
			DspValue s1(m_block, DspValue::TempSource::CacheTemp), s2(m_block, DspValue::TempSource::CacheTemp);
			decode_ee_read(s1, ee);
			if(!sameAccu)
				decode_ff_read(s2, ff);
			auto& y = sameAccu ? s1 : s2;
			const auto eaX = effectiveAddress_mm(mmX, rrrX);
			const auto eaY = effectiveAddress_mm(mmY, rrrY);
			m_block.mem().writeDspMemoryXY(eaX, eaY, s1, y);
			return;
		}

		if(!loadX)
		{
			// X store, then Y load: a register that is both keeps its old value in memory
			DspValue s1(m_block, DspValue::TempSource::CacheTemp);
			decode_ee_read(s1, ee);
			{
				// The inner scope ends the life of the X address before the Y side needs registers
				// for its own address and data.
				const auto eaX = effectiveAddress_mm(mmX, rrrX);
				m_block.mem().writeDspMemory(MemArea_X, eaX, s1);
			}
			DspValue d2(m_block, DspValue::TempSource::CacheTemp);
			const auto eaY = effectiveAddress_mm(mmY, rrrY);
			moves::prepareLoad(*this, d2);
			m_block.mem().readDspMemory(d2, MemArea_Y, eaY);
			decode_ff_write(ff, d2);
			return;
		}

		// The remaining case is a Y store with an X load, and the store again goes first. In move
		// x:(r0)+,a a,y:(r4)+ memory receives the old A before the loaded word replaces it.
		DspValue s2(m_block, DspValue::TempSource::CacheTemp);
		decode_ff_read(s2, ff);
		{
			const auto eaY = effectiveAddress_mm(mmY, rrrY);
			m_block.mem().writeDspMemory(MemArea_Y, eaY, s2);
		}
		DspValue d1(m_block, DspValue::TempSource::CacheTemp);
		const auto eaX = effectiveAddress_mm(mmX, rrrX);
		moves::prepareLoad(*this, d1);
		m_block.mem().readDspMemory(d1, MemArea_X, eaX);
		decode_ee_write(ee, d1);
	}
}
