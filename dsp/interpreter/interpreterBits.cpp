// Bit manipulation (BCLR, BSET, BCHG, BTST) and the bit-test jumps, branches and calls, each in its five
// operand forms: [X or Y]:ea, [X or Y]:aa, [X or Y]:pp, [X or Y]:qq and a register.

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		enum class Form { Ea, Aa, Pp, Qq, Reg };

		// Settles the operand form at compile time from the fields the instruction has, so the if
		// constexpr chains below keep one access path per instruction.
		template<Instruction I> constexpr Form formOf()
		{
			if constexpr (hasFieldOf<I, Field_MMM>())
				return Form::Ea;
			else if constexpr (hasFieldOf<I, Field_aaaaaa>())
				return Form::Aa;
			else if constexpr (hasFieldOf<I, Field_pppppp>())
				return Form::Pp;
			else if constexpr (hasFieldOf<I, Field_qqqqqq>())
				return Form::Qq;
			else
			{
				// An instruction with none of the known operand fields stops the build here
				// instead of being taken for a register form.
				static_assert(hasFieldOf<I, Field_DDDDDD>());
				return Form::Reg;
			}
		}

		// Instructions without an S field, the register forms among them, fall back to X.
		template<Instruction I> EMemArea area(const TWord _op)
		{
			if constexpr (hasFieldOf<I, Field_S>())
				return areaOf(field<I, Field_S>(_op));
			else
				return MemArea_X;
		}

		// Reads the operand once; _addr keeps the address for a write-back to the same place
		template<Instruction I, bool AllowImmediate> TWord readOperand(DSP& _d, const TWord _op, TWord& _addr)
		{
			constexpr Form form = formOf<I>();
			if constexpr (form == Form::Ea)
			{
				const uint32_t mmm = field<I, Field_MMM>(_op), rrr = field<I, Field_RRR>(_op);
				// An immediate has no address, so _addr stays as the caller set it; bitChange
				// passes AllowImmediate = false because it must write back.
				if (AllowImmediate && isImmediate(mmm, rrr))
					return fetchExtensionWord(_d);
				// Decoding may also update the address register, so it is done once and the
				// address kept; decoding again for the write could step the register twice and hit
				// another cell.
				_addr = decode_MMMRRR(_d, mmm, rrr);
				return readMemOperand(_d, area<I>(_op), _addr, I);
			}
			else if constexpr (form == Form::Aa)
			{
				_addr = field<I, Field_aaaaaa>(_op);
				return readMem(_d, area<I>(_op), _addr);
			}
			else if constexpr (form == Form::Pp)
			{
				_addr = ppAddress(field<I, Field_pppppp>(_op));
				return readPeriph(_d, area<I>(_op), _addr, I);
			}
			else if constexpr (form == Form::Qq)
			{
				_addr = qqAddress(field<I, Field_qqqqqq>(_op));
				return readPeriph(_d, area<I>(_op), _addr, I);
			}
			else
			{
				return decode_dddddd_read(_d, field<I, Field_DDDDDD>(_op));
			}
		}

		// Must get the _addr that readOperand filled in for the same word; the register form
		// ignores it and decodes its register from _op again.
		template<Instruction I> void writeOperand(DSP& _d, const TWord _op, const TWord _addr, const TWord _value)
		{
			constexpr Form form = formOf<I>();
			if constexpr (form == Form::Ea)
				writeMemOperand(_d, area<I>(_op), _addr, _value);
			else if constexpr (form == Form::Aa)
				writeMem(_d, area<I>(_op), _addr, _value);
			else if constexpr (form == Form::Pp || form == Form::Qq)
				writePeriph(_d, area<I>(_op), _addr, _value);
			else
				decode_dddddd_write(_d, field<I, Field_DDDDDD>(_op), _value);
		}

		enum class Change { Clear, Set, Toggle };

		// Read, modify, write on one operand, with C taking the bit's old value. With n = 3 and
		// old = 0x00000a the mask is 0x000008: Clear and Toggle both give 0x000002, Set leaves
		// 0x00000a, and C becomes 1 in all three cases.
		template<Instruction I, Change C> void bitChange(DSP& _d, const TWord _op)
		{
			const uint32_t n = field<I, Field_bbbbb>(_op);
			TWord addr = 0;
			const TWord old = readOperand<I, false>(_d, _op, addr);
			const TWord mask = 1u << n;

			TWord v = old;
			if constexpr (C == Change::Clear)
				v &= ~mask;
			else if constexpr (C == Change::Set)
				v |= mask;
			else
				v ^= mask;

			// for SR itself the write below replaces the whole register, C included
			setFlag(_d, SR_C, (old & mask) != 0);
			// The mask keeps the result to a 24-bit word, so a bit number above 23 cannot put a
			// bit outside it.
			writeOperand<I>(_d, _op, addr, v & 0xffffff);
		}

		// Copies the tested bit into C and writes nothing back, which is why an immediate operand
		// is acceptable here.
		template<Instruction I> void bitTest(DSP& _d, const TWord _op)
		{
			TWord addr = 0;
			const TWord v = readOperand<I, true>(_d, _op, addr);
			setFlag(_d, SR_C, ((v >> field<I, Field_bbbbb>(_op)) & 1) != 0);
		}

		enum class Target { Jump, JumpSub, Branch, BranchSub };

		// Tests one bit and redirects PC when it matches IfSet; unlike bitTest it leaves C alone.
		template<Instruction I, bool IfSet, Target T> void bitBranch(DSP& _d, const TWord _op)
		{
			// Fetched before the test so that PC is already past the extension word when the
			// branch is not taken.
			const TWord ext = fetchExtensionWord(_d);
			TWord addr = 0;
			const TWord v = readOperand<I, true>(_d, _op, addr);
			const bool isSet = ((v >> field<I, Field_bbbbb>(_op)) & 1) != 0;
			// For a "clear" variant IfSet is false, so a bit that is 1 returns here and execution
			// goes on with the next instruction.
			if (isSet != IfSet)
				return;

			// The push has to come before PC is overwritten, since the saved PC is the return
			// address behind the extension word.
			if constexpr (T == Target::JumpSub || T == Target::BranchSub)
				pushPCSR(_d);

			// Jumps take the extension word as the absolute target. Branches add it,
			// sign-extended, to the address of the instruction itself, not to the advanced PC: at
			// 0x000100 an extension word of 0xfffffe means -2 and leads to 0x0000fe.
			if constexpr (T == Target::Jump || T == Target::JumpSub)
				regPC(_d) = ext;
			else
				regPC(_d) = (currentAddress(_d) + static_cast<TWord>(signExtend24(ext))) & 0xffffff;
		}
	}

	// The handlers from here on only bind an instruction and a change to the templates; the
	// instruction given must be the handler's own, as its fields decide how _op is decoded.
	void op_Bchg_ea(DSP& _d, const TWord _op) { bitChange<Bchg_ea, Change::Toggle>(_d, _op); }
	void op_Bchg_aa(DSP& _d, const TWord _op) { bitChange<Bchg_aa, Change::Toggle>(_d, _op); }
	void op_Bchg_pp(DSP& _d, const TWord _op) { bitChange<Bchg_pp, Change::Toggle>(_d, _op); }
	void op_Bchg_qq(DSP& _d, const TWord _op) { bitChange<Bchg_qq, Change::Toggle>(_d, _op); }
	void op_Bchg_D(DSP& _d, const TWord _op) { bitChange<Bchg_D, Change::Toggle>(_d, _op); }

	void op_Bclr_ea(DSP& _d, const TWord _op) { bitChange<Bclr_ea, Change::Clear>(_d, _op); }
	void op_Bclr_aa(DSP& _d, const TWord _op) { bitChange<Bclr_aa, Change::Clear>(_d, _op); }
	void op_Bclr_pp(DSP& _d, const TWord _op) { bitChange<Bclr_pp, Change::Clear>(_d, _op); }
	void op_Bclr_qq(DSP& _d, const TWord _op) { bitChange<Bclr_qq, Change::Clear>(_d, _op); }
	void op_Bclr_D(DSP& _d, const TWord _op) { bitChange<Bclr_D, Change::Clear>(_d, _op); }

	void op_Bset_ea(DSP& _d, const TWord _op) { bitChange<Bset_ea, Change::Set>(_d, _op); }
	void op_Bset_aa(DSP& _d, const TWord _op) { bitChange<Bset_aa, Change::Set>(_d, _op); }
	void op_Bset_pp(DSP& _d, const TWord _op) { bitChange<Bset_pp, Change::Set>(_d, _op); }
	void op_Bset_qq(DSP& _d, const TWord _op) { bitChange<Bset_qq, Change::Set>(_d, _op); }
	void op_Bset_D(DSP& _d, const TWord _op) { bitChange<Bset_D, Change::Set>(_d, _op); }

	void op_Btst_ea(DSP& _d, const TWord _op) { bitTest<Btst_ea>(_d, _op); }
	void op_Btst_aa(DSP& _d, const TWord _op) { bitTest<Btst_aa>(_d, _op); }
	void op_Btst_pp(DSP& _d, const TWord _op) { bitTest<Btst_pp>(_d, _op); }
	void op_Btst_qq(DSP& _d, const TWord _op) { bitTest<Btst_qq>(_d, _op); }
	void op_Btst_D(DSP& _d, const TWord _op) { bitTest<Btst_D>(_d, _op); }

// NAME is pasted into both the handler name and the instruction, so the two cannot drift apart.
// The register form ends in _S here, but in _D for the handlers above.
#define BIT_BRANCH_FORMS(NAME, IFSET, TARGET) \
	void op_##NAME##_ea(DSP& _d, const TWord _op) { bitBranch<NAME##_ea, IFSET, TARGET>(_d, _op); } \
	void op_##NAME##_aa(DSP& _d, const TWord _op) { bitBranch<NAME##_aa, IFSET, TARGET>(_d, _op); } \
	void op_##NAME##_pp(DSP& _d, const TWord _op) { bitBranch<NAME##_pp, IFSET, TARGET>(_d, _op); } \
	void op_##NAME##_qq(DSP& _d, const TWord _op) { bitBranch<NAME##_qq, IFSET, TARGET>(_d, _op); } \
	void op_##NAME##_S(DSP& _d, const TWord _op) { bitBranch<NAME##_S, IFSET, TARGET>(_d, _op); }

	// Names with "clr" pass false and names with "set" pass true; a swapped flag would still
	// compile and invert the condition.
	BIT_BRANCH_FORMS(Brclr, false, Target::Branch)
	BIT_BRANCH_FORMS(Brset, true, Target::Branch)
	BIT_BRANCH_FORMS(Bsclr, false, Target::BranchSub)
	BIT_BRANCH_FORMS(Bsset, true, Target::BranchSub)
	BIT_BRANCH_FORMS(Jclr, false, Target::Jump)
	BIT_BRANCH_FORMS(Jset, true, Target::Jump)
	BIT_BRANCH_FORMS(Jsclr, false, Target::JumpSub)
	BIT_BRANCH_FORMS(Jsset, true, Target::JumpSub)

#undef BIT_BRANCH_FORMS
}
