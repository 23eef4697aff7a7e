// Moves without arithmetic: control registers (MOVE(C)), program memory (MOVE(M)), peripherals (MOVEP),
// the indexed moves, the address computations and the parallel-move forms without variants.

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		// Decoding the address also performs its side effects: the updating modes step Rn, and
		// mode 6 consumes the extension word. A handler must therefore call this once per
		// instruction and keep the result; a second call would step Rn twice.
		template<Instruction I> TWord eaOf(DSP& _d, const TWord _op)
		{
			return decode_MMMRRR(_d, field<I, Field_MMM>(_op), field<I, Field_RRR>(_op));
		}

		// Has to be asked before eaOf: mode 6 in decode_MMMRRR would take the immediate word as an
		// address, and the data would then come from memory at that address.
		template<Instruction I> bool immediateOf(const TWord _op)
		{
			return isImmediate(field<I, Field_MMM>(_op), field<I, Field_RRR>(_op));
		}

		// Reads memory or I/O at the effective address, or the extension word for immediate data
		template<Instruction I> TWord readEaOrImmediate(DSP& _d, const TWord _op, const EMemArea _area)
		{
			if (immediateOf<I>(_op))
				return fetchExtensionWord(_d);
			const TWord addr = eaOf<I>(_d, _op);
			return readMemOperand(_d, _area, addr, I);
		}

		// Memory only (no I/O-range test), immediate data allowed
		template<Instruction I> TWord readEaMemoryOrImmediate(DSP& _d, const TWord _op, const EMemArea _area)
		{
			if (immediateOf<I>(_op))
				return fetchExtensionWord(_d);
			const TWord addr = eaOf<I>(_d, _op);
			return readMem(_d, _area, addr);
		}

		// 7-bit displacement of X:(Rn + xxx): aaaaaa above a
		template<Instruction I> int32_t shortDisplacement(const TWord _op)
		{
			// The seven bits are signed, -64..63. With aaaaaa = 111111 and a = 0 they form 0x7e,
			// which is -2.
			return signExtend<7>((field<I, Field_aaaaaa>(_op) << 1) | field<I, Field_a>(_op));
		}

		// W set loads the register, W clear stores it. calcRnOffset steps a copy, so Rn keeps its
		// value in both directions.
		template<Instruction I, EMemArea A> void moveRnLong(DSP& _d, const TWord _op)
		{
			const TWord ext = fetchExtensionWord(_d);
			// The extension word counts as a signed displacement: 0xffffff becomes -1 and takes
			// the subtracting branch of calcRnOffset, one step back from Rn.
			const TWord addr = calcRnOffset(_d, field<I, Field_RRR>(_op), signExtend24(ext));
			const uint32_t reg = field<I, Field_DDDDDD>(_op);
			if (field<I, Field_W>(_op))
				decode_dddddd_write(_d, reg, readMem(_d, A, addr));
			else
				writeMem(_d, A, addr, decode_dddddd_read(_d, reg));
		}

		template<Instruction I, EMemArea A> void moveRnShort(DSP& _d, const TWord _op)
		{
			const TWord addr = calcRnOffset(_d, field<I, Field_RRR>(_op), shortDisplacement<I>(_op));
			// The four bits of DDDD reach register codes 0..15; the six-bit DDDDDD of the long
			// form also spans the address and control registers.
			const uint32_t reg = field<I, Field_DDDD>(_op);
			if (field<I, Field_W>(_op))
				decode_ddddd_write(_d, reg, readMem(_d, A, addr));
			else
				writeMem(_d, A, addr, decode_ddddd_read(_d, reg));
		}

		// Class I: the accumulator, limited, into the high or low half of the other space's register
		// first (S2 -> D2 with X memory, S1 -> D1 with Y), then the memory move on A's own side
		template<Instruction I, EMemArea A, Field Half> void moveClassOne(DSP& _d, const TWord _op)
		{
			uint64_t& own = A == MemArea_X ? regX(_d) : regY(_d);
			uint64_t& other = A == MemArea_X ? regY(_d) : regX(_d);
			// The accumulator is read before the memory move, so a load that writes the same
			// accumulator cannot change what goes into the other space's register.
			const TWord acc = readAccLimited(_d, field<I, Field_d>(_op));
			if (field<I, Half>(_op))
				setHigh(other, acc);
			else
				setLow(other, acc);
			const uint32_t ff = field<I, Field_ff>(_op);
			if (field<I, Field_W>(_op))
			{
				// Immediate data exists for the load direction alone; the store below goes
				// straight to eaOf.
				const TWord v = readEaOrImmediate<I>(_d, _op, A);
				decodeXYSideWrite(_d, own, ff, v);
			}
			else
			{
				const TWord s = decodeXYSideRead(_d, own, ff);
				writeMemOperand(_d, A, eaOf<I>(_d, _op), s);
			}
		}

		// Class II: the limited accumulator to memory at ea, then the accumulator = x0 (or y0)
		template<Instruction I, EMemArea A> void moveClassTwo(DSP& _d, const TWord _op)
		{
			const uint32_t ab = field<I, Field_d>(_op);
			const TWord addr = eaOf<I>(_d, _op);
			// Memory must be written before the next line, which replaces the whole accumulator
			// that is being stored.
			writeMem(_d, A, addr, readAccLimited(_d, ab));
			regAcc(_d, ab) = accFrom24(A == MemArea_X ? x0(_d) : y0(_d));
		}

		// The long moves come with an effective address or with a six-bit absolute one, 0..63. The
		// choice is made at compile time, so the MMM lookup is not instantiated for an encoding
		// without that field.
		template<Instruction I> TWord movelAddress(DSP& _d, const TWord _op)
		{
			if constexpr (hasFieldOf<I, Field_MMM>())
				return eaOf<I>(_d, _op);
			else
				return field<I, Field_aaaaaa>(_op);
		}

		template<Instruction I> void moveL(DSP& _d, const TWord _op)
		{
			// The register pair code is split in the opcode: L = 1 and LL = 10 give 6, which
			// stands for A as the X word and B as the Y word.
			const uint32_t lll = (field<I, Field_L>(_op) << 2) | field<I, Field_LL>(_op);
			if (field<I, Field_W>(_op))
			{
				// One address serves both spaces. It is computed a single time because another
				// call would step Rn again, and the Y word would come from the next location.
				const TWord addr = movelAddress<I>(_d, _op);
				decode_LLL_write(_d, lll, readMem(_d, MemArea_X, addr), readMem(_d, MemArea_Y, addr));
			}
			else
			{
				TWord high, low;
				decode_LLL_read(_d, lll, high, low);
				const TWord addr = movelAddress<I>(_d, _op);
				writeMem(_d, MemArea_X, addr, high);
				writeMem(_d, MemArea_Y, addr, low);
			}
		}

		// W set writes the peripheral here and in the other MOVEP handlers, the reverse of the
		// register moves above, where W set loads the register.
		template<Instruction I, EMemArea Periph> void movepRegQq(DSP& _d, const TWord _op)
		{
			// q is bit 5 of the peripheral index, above qqqqq: q = 1 and qqqqq = 00011 give 35.
			const TWord addr = qqAddress((field<I, Field_q>(_op) << 5) | field<I, Field_qqqqq>(_op));
			const uint32_t reg = field<I, Field_dddddd>(_op);
			if (field<I, Field_W>(_op))
				writePeriph(_d, Periph, addr, decode_dddddd_read(_d, reg));
			else
				decode_dddddd_write(_d, reg, readPeriph(_d, Periph, addr, I));
		}

		// The peripheral space is fixed by the template argument, while S selects the space of the
		// memory side. With W set the source may be immediate data, and then S has no effect on
		// the value.
		template<Instruction I, EMemArea Periph> void movepQqEa(DSP& _d, const TWord _op)
		{
			const EMemArea area = areaOf(field<I, Field_S>(_op));
			const TWord addr = qqAddress(field<I, Field_qqqqqq>(_op));
			if (field<I, Field_W>(_op))
			{
				writePeriph(_d, Periph, addr, readEaOrImmediate<I>(_d, _op, area));
			}
			else
			{
				const TWord v = readPeriph(_d, Periph, addr, I);
				writeMemOperand(_d, area, eaOf<I>(_d, _op), v);
			}
		}
	}

	// ---- control registers

	void op_Movec_ea(DSP& _d, const TWord _op)
	{
		const EMemArea area = areaOf(field<Movec_ea, Field_S>(_op));
		const uint32_t reg = field<Movec_ea, Field_DDDDD>(_op);
		if (field<Movec_ea, Field_W>(_op))
		{
			// The operand is fetched, and Rn stepped, before the write begins. When the loaded
			// register is the modifier of that same Rn, the step has thus already been made with
			// the old modifier.
			decode_DDDDD_write(_d, reg, readEaOrImmediate<Movec_ea>(_d, _op, area));
		}
		else
		{
			// The address is formed first here, so a step of Rn has already happened when the
			// control register is read; op_Movem_ea, whose source can be Rn itself, uses the
			// opposite order.
			const TWord addr = eaOf<Movec_ea>(_d, _op);
			writeMemOperand(_d, area, addr, decode_DDDDD_read(_d, reg));
		}
	}

	void op_Movec_aa(DSP& _d, const TWord _op)
	{
		const EMemArea area = areaOf(field<Movec_aa, Field_S>(_op));
		const TWord addr = field<Movec_aa, Field_aaaaaa>(_op);
		const uint32_t reg = field<Movec_aa, Field_DDDDD>(_op);
		if (field<Movec_aa, Field_W>(_op))
			decode_DDDDD_write(_d, reg, readMem(_d, area, addr));
		else
			writeMem(_d, area, addr, decode_DDDDD_read(_d, reg));
	}

	void op_Movec_S1D2(DSP& _d, const TWord _op)
	{
		// DDDDD names the control register in both directions and eeeeee the other one; W set
		// copies towards the control register. The source is read a single time, which matters for
		// code 60 in eeeeee, since that read pops the stack.
		const uint32_t ctrl = field<Movec_S1D2, Field_DDDDD>(_op);
		const uint32_t reg = field<Movec_S1D2, Field_eeeeee>(_op);
		if (field<Movec_S1D2, Field_W>(_op))
			decode_DDDDD_write(_d, ctrl, decode_dddddd_read(_d, reg));
		else
			decode_dddddd_write(_d, reg, decode_DDDDD_read(_d, ctrl));
	}

	void op_Movec_xx(DSP& _d, const TWord _op)
	{
		// The byte is passed on zero-extended: 0xff arrives as 0x0000ff, neither sign-extended nor
		// moved to the top byte as writeImmediate8 does for the data registers.
		decode_DDDDD_write(_d, field<Movec_xx, Field_DDDDD>(_op), field<Movec_xx, Field_iiiiiiii>(_op));
	}

	// ---- program memory

	void op_Movem_ea(DSP& _d, const TWord _op)
	{
		const uint32_t reg = field<Movem_ea, Field_dddddd>(_op);
		if (field<Movem_ea, Field_W>(_op))
		{
			// The word is fetched and Rn stepped before the register is written, so loading r4
			// from p:(r4)+ leaves the loaded word in r4 and not the stepped address.
			const TWord v = immediateOf<Movem_ea>(_op) ? fetchExtensionWord(_d) : readMem(_d, MemArea_P, eaOf<Movem_ea>(_d, _op));
			decode_dddddd_write(_d, reg, v);
		}
		else
		{
			// the source is read before the address update: move r4,p:(r4)+n4 stores r4 as it was
			const TWord v = decode_dddddd_read(_d, reg);
			// Program memory is read through readMem but written through memWriteP, here and in
			// the three handlers below. A new store to P should follow the same route.
			memWriteP(_d, eaOf<Movem_ea>(_d, _op), v);
		}
	}

	void op_Movem_aa(DSP& _d, const TWord _op)
	{
		const uint32_t reg = field<Movem_aa, Field_dddddd>(_op);
		const TWord addr = field<Movem_aa, Field_aaaaaa>(_op);
		if (field<Movem_aa, Field_W>(_op))
			decode_dddddd_write(_d, reg, readMem(_d, MemArea_P, addr));
		else
			memWriteP(_d, addr, decode_dddddd_read(_d, reg));
	}

	void op_Movep_Pqq(DSP& _d, const TWord _op)
	{
		// S selects the peripheral space, because the memory side of this instruction is fixed to
		// P. op_Movep_Ppp does the same with the separate field s.
		const EMemArea periph = areaOf(field<Movep_Pqq, Field_S>(_op));
		const TWord qq = qqAddress(field<Movep_Pqq, Field_qqqqqq>(_op));
		if (field<Movep_Pqq, Field_W>(_op))
		{
			const TWord v = immediateOf<Movep_Pqq>(_op) ? fetchExtensionWord(_d) : readMem(_d, MemArea_P, eaOf<Movep_Pqq>(_d, _op));
			writePeriph(_d, periph, qq, v);
		}
		else
		{
			// A single peripheral read supplies the value, and the address is decoded after it, so
			// Rn is stepped once the data is held.
			const TWord v = readPeriph(_d, periph, qq, Movep_Pqq);
			memWriteP(_d, eaOf<Movep_Pqq>(_d, _op), v);
		}
	}

	void op_Movep_Ppp(DSP& _d, const TWord _op)
	{
		const EMemArea periph = areaOf(field<Movep_Ppp, Field_s>(_op));
		const TWord pp = ppAddress(field<Movep_Ppp, Field_pppppp>(_op));
		if (field<Movep_Ppp, Field_W>(_op))
		{
			const TWord v = immediateOf<Movep_Ppp>(_op) ? fetchExtensionWord(_d) : readMem(_d, MemArea_P, eaOf<Movep_Ppp>(_d, _op));
			writePeriph(_d, periph, pp, v);
		}
		else
		{
			const TWord v = readPeriph(_d, periph, pp, Movep_Ppp);
			memWriteP(_d, eaOf<Movep_Ppp>(_d, _op), v);
		}
	}

	// ---- peripherals

	void op_Movep_ppea(DSP& _d, const TWord _op)
	{
		// Two space selectors are in play: lower-case s for the peripheral, upper-case S for the
		// memory operand. Swapping them still compiles but exchanges the spaces.
		const EMemArea periph = areaOf(field<Movep_ppea, Field_s>(_op));
		const EMemArea area = areaOf(field<Movep_ppea, Field_S>(_op));
		const TWord pp = ppAddress(field<Movep_ppea, Field_pppppp>(_op));
		if (field<Movep_ppea, Field_W>(_op))
		{
			// Unlike the qq forms in movepQqEa, both directions treat the effective address as
			// plain memory, without the I/O-range test.
			writePeriph(_d, periph, pp, readEaMemoryOrImmediate<Movep_ppea>(_d, _op, area));
		}
		else
		{
			const TWord v = readPeriph(_d, periph, pp, Movep_ppea);
			writeMem(_d, area, eaOf<Movep_ppea>(_d, _op), v);
		}
	}

	void op_Movep_Xqqea(DSP& _d, const TWord _op) { movepQqEa<Movep_Xqqea, MemArea_X>(_d, _op); }
	void op_Movep_Yqqea(DSP& _d, const TWord _op) { movepQqEa<Movep_Yqqea, MemArea_Y>(_d, _op); }

	void op_Movep_Spp(DSP& _d, const TWord _op)
	{
		const EMemArea periph = areaOf(field<Movep_Spp, Field_s>(_op));
		const TWord pp = ppAddress(field<Movep_Spp, Field_pppppp>(_op));
		// With code 60 this transfer also moves the stack pointer: as a source it pops the entry,
		// as a destination it pushes one.
		const uint32_t reg = field<Movep_Spp, Field_dddddd>(_op);
		if (field<Movep_Spp, Field_W>(_op))
			writePeriph(_d, periph, pp, decode_dddddd_read(_d, reg));
		else
			decode_dddddd_write(_d, reg, readPeriph(_d, periph, pp, Movep_Spp));
	}

	void op_Movep_SXqq(DSP& _d, const TWord _op) { movepRegQq<Movep_SXqq, MemArea_X>(_d, _op); }
	void op_Movep_SYqq(DSP& _d, const TWord _op) { movepRegQq<Movep_SYqq, MemArea_Y>(_d, _op); }

	// ---- indexed moves

	void op_Movex_Rnxxxx(DSP& _d, const TWord _op) { moveRnLong<Movex_Rnxxxx, MemArea_X>(_d, _op); }
	void op_Movey_Rnxxxx(DSP& _d, const TWord _op) { moveRnLong<Movey_Rnxxxx, MemArea_Y>(_d, _op); }
	void op_Movex_Rnxxx(DSP& _d, const TWord _op) { moveRnShort<Movex_Rnxxx, MemArea_X>(_d, _op); }
	void op_Movey_Rnxxx(DSP& _d, const TWord _op) { moveRnShort<Movey_Rnxxx, MemArea_Y>(_d, _op); }

	// ---- parallel-move forms without variants

	void op_Movei(DSP& _d, const TWord _op) { writeImmediate8(_d, field<Movei, Field_ddddd>(_op), field<Movei, Field_iiiiiiii>(_op)); }

	void op_Mover(DSP& _d, const TWord _op)
	{
		// The source is read completely before the destination is written, so the two codes may
		// name the same register.
		decode_ddddd_write(_d, field<Mover, Field_ddddd>(_op), decode_ddddd_read(_d, field<Mover, Field_eeeee>(_op)));
	}

	void op_Moveu(DSP& _d, const TWord _op)
	{
		// Called for the step of Rn alone; the returned address is dropped. The MM values 0..3
		// coincide with the first four MMM modes, which are the post-updates: MM = 3 adds one.
		decode_MMMRRR(_d, field<Moveu, Field_MM>(_op), field<Moveu, Field_RRR>(_op));
	}

	// The last argument names the opcode bit that picks the half of the other register: F for the
	// X form, e for the Y form.
	void op_Movexr_ea(DSP& _d, const TWord _op) { moveClassOne<Movexr_ea, MemArea_X, Field_F>(_d, _op); }
	void op_Moveyr_ea(DSP& _d, const TWord _op) { moveClassOne<Moveyr_ea, MemArea_Y, Field_e>(_d, _op); }

	void op_Movexr_A(DSP& _d, const TWord _op) { moveClassTwo<Movexr_A, MemArea_X>(_d, _op); }
	void op_Moveyr_A(DSP& _d, const TWord _op) { moveClassTwo<Moveyr_A, MemArea_Y>(_d, _op); }

	void op_Vsl(DSP& _d, const TWord _op)
	{
		// the accumulator shifted left by one with i in bit 0: its bits 47..24 to X:ea, 23..0 to Y:ea
		const uint64_t s = regAcc(_d, field<Vsl, Field_S>(_op)) & Mask56;
		// Decoded once for both words, since a second call would step Rn again.
		const TWord addr = eaOf<Vsl>(_d, _op);
		// Shifting right by 23 equals shifting left by one and taking the part from bit 24 up: an
		// accumulator of 0x800000 gives 1 here.
		writeMem(_d, MemArea_X, addr, static_cast<TWord>(s >> 23));
		writeMem(_d, MemArea_Y, addr, static_cast<TWord>((s << 1) | field<Vsl, Field_i>(_op)));
	}

	void op_Movel_ea(DSP& _d, const TWord _op) { moveL<Movel_ea>(_d, _op); }
	void op_Movel_aa(DSP& _d, const TWord _op) { moveL<Movel_aa>(_d, _op); }

	// ---- address computations

	void op_Lua_ea(DSP& _d, const TWord _op)
	{
		const uint32_t i = field<Lua_ea, Field_RRR>(_op);
		// A copy is stepped, so Rn itself stays as it was. The cases match modes 0..3 of
		// decode_MMMRRR, but the result is the value after the step: with linear addressing, r0 =
		// 0x100, n0 = 4 and MM = 1 deliver 0x104.
		TWord r = regR(_d, i);
		switch (field<Lua_ea, Field_MM>(_op))
		{
		case 0: stepRnSub(_d, i, r, regN(_d, i)); break;
		case 1: stepRnAdd(_d, i, r, regN(_d, i)); break;
		case 2: stepRnSub(_d, i, r, 1); break;
		default: stepRnAdd(_d, i, r, 1); break;
		}
		decode_ddddd_write(_d, field<Lua_ea, Field_ddddd>(_op), r);
	}

	void op_Lua_Rn(DSP& _d, const TWord _op)
	{
		// aaa sits above aaaa in a signed seven-bit displacement: 111 and 1111 form 0x7f, which is
		// -1.
		const int32_t disp = signExtend<7>((field<Lua_Rn, Field_aaa>(_op) << 4) | field<Lua_Rn, Field_aaaa>(_op));
		const TWord r = calcRnOffset(_d, field<Lua_Rn, Field_RRR>(_op), disp);
		const uint32_t dst = field<Lua_Rn, Field_dddd>(_op);
		// Codes 0..7 are the R registers and 8..15 the N registers. regN receives the code
		// unreduced, as it does in decode_dddddd_write.
		if (dst < 8)
			regR(_d, dst) = r;
		else
			regN(_d, dst) = r;
	}

	void op_Lra_Rn(DSP& _d, const TWord _op)
	{
		// The mask wraps the sum to 24 bits, so a large Rn acts as a negative distance: 0x000010 +
		// 0xfffffe gives 0x00000e.
		decode_ddddd_write(_d, field<Lra_Rn, Field_ddddd>(_op), (currentAddress(_d) + regR(_d, field<Lra_Rn, Field_RRR>(_op))) & 0xffffff);
	}

	void op_Lra_xxxx(DSP& _d, const TWord _op)
	{
		// The extension word needs no sign extension, because the 24-bit mask on the sum gives the
		// same result: 0xfffffe means two words back.
		const TWord ext = fetchExtensionWord(_d);
		decode_ddddd_write(_d, field<Lra_xxxx, Field_ddddd>(_op), (currentAddress(_d) + ext) & 0xffffff);
	}
}
