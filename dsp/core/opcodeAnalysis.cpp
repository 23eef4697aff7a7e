/*
 * Works out, without executing anything, which registers an instruction word reads and writes and
 * which memory operand it names. Operand letters are extracted through the field table, turned
 * into OpReg values by small code tables, and finally widened by getRegisterMask into bits of a
 * 64-bit mask. getRegisters combines three sources: opcode properties, effective address modes,
 * and a rule table of operand fields per instruction. Fields or codes that name no register become
 * OpReg_Invalid, whose mask is 0, so they drop out without special handling. The overloads taking
 * Opcodes split a word into its two instructions and run the same analysis on both.
 */
#include "dsp/core/opcodeAnalysis.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "dsp/core/opcodes.h"

namespace dsp56k
{
	namespace
	{
		constexpr OpReg accumulator(const TWord _bit)
		{
			return _bit ? OpReg_B : OpReg_A;
		}

		// The accumulator that the d bit does not select: d = 1 selects B, so this yields A. It
		// serves operands whose source is implied by the destination, such as JJJ codes 0 and 1.
		constexpr OpReg otherAccumulator(const Instruction _inst, const TWord _word)
		{
			return getFieldValue(_inst, Field_d, _word) ? OpReg_A : OpReg_B;
		}

		// Bounds-checked table access, so a field wider than its table yields OpReg_Invalid
		// instead of reading past the end.
		template<size_t N> OpReg lookup(const std::array<OpReg, N>& _table, const TWord _index)
		{
			return _index < N ? _table[_index] : OpReg_Invalid;
		}

		// Short alias that keeps the table columns readable; it marks codes that name no register.
		constexpr OpReg I = OpReg_Invalid;

		// Indexed directly by the register code, so the position of an entry is its meaning.
		// Narrower fields use the same table from the start: a 4-bit field reaches entries 0 to
		// 15, a 5-bit field 0 to 31. Codes 0 to 3 give the same registers as 4 to 7.
		constexpr std::array<OpReg, 64> g_ddddddRegisters =
		{
			OpReg_X0, OpReg_X1, OpReg_Y0, OpReg_Y1, OpReg_X0, OpReg_X1, OpReg_Y0, OpReg_Y1,
			OpReg_A0, OpReg_B0, OpReg_A2, OpReg_B2, OpReg_A1, OpReg_B1, OpReg_A, OpReg_B,
			OpReg_R0, OpReg_R1, OpReg_R2, OpReg_R3, OpReg_R4, OpReg_R5, OpReg_R6, OpReg_R7,
			OpReg_N0, OpReg_N1, OpReg_N2, OpReg_N3, OpReg_N4, OpReg_N5, OpReg_N6, OpReg_N7,
			OpReg_M0, OpReg_M1, OpReg_M2, OpReg_M3, OpReg_M4, OpReg_M5, OpReg_M6, OpReg_M7,
			I, I, OpReg_EP, I, I, I, I, I,
			OpReg_VBA, OpReg_SC, I, I, I, I, I, I,
			OpReg_SZ, OpReg_SR, OpReg_OMR, OpReg_SP, OpReg_SSH, OpReg_SSL, OpReg_LA, OpReg_LC,
		};

		// The upper half of g_ddddddRegisters, for fields that omit the leading 1 bit: code 25
		// here and code 57 there are both OpReg_SR. Keep the two in step.
		constexpr std::array<OpReg, 32> g_controlRegisters =
		{
			OpReg_M0, OpReg_M1, OpReg_M2, OpReg_M3, OpReg_M4, OpReg_M5, OpReg_M6, OpReg_M7,
			I, I, OpReg_EP, I, I, I, I, I,
			OpReg_VBA, OpReg_SC, I, I, I, I, I, I,
			OpReg_SZ, OpReg_SR, OpReg_OMR, OpReg_SP, OpReg_SSH, OpReg_SSL, OpReg_LA, OpReg_LC,
		};

		// QQQ reaches only the first eight entries, QQQQ all sixteen, so the halves must not be
		// reordered. The order differs from the OpReg enum, which is why a table is needed rather
		// than an offset from OpReg_X0X0.
		constexpr std::array<OpReg, 16> g_multiplierPairs =
		{
			OpReg_X0X0, OpReg_Y0Y0, OpReg_X1X0, OpReg_Y1Y0, OpReg_X0Y1, OpReg_Y0X0, OpReg_X1Y0, OpReg_Y1X1,
			OpReg_X1X1, OpReg_Y1Y1, OpReg_X0X1, OpReg_Y0Y1, OpReg_Y1X0, OpReg_X0Y0, OpReg_Y0X1, OpReg_X1Y1,
		};

		// Indexed by the 3-bit L:LL code. Entries 6 and 7 differ only in order and expand to the
		// same six accumulator bits.
		constexpr std::array<OpReg, 8> g_longRegisters = {OpReg_A10, OpReg_B10, OpReg_X, OpReg_Y, OpReg_A, OpReg_B, OpReg_AB, OpReg_BA};
		constexpr std::array<OpReg, 8> g_sourcePartRegisters = {I, I, OpReg_A1, OpReg_B1, OpReg_X0, OpReg_Y0, OpReg_X1, OpReg_Y1};
		// Differs from g_sourcePartRegisters in entries 2 and 3 only: the low accumulator parts A0
		// and B0 instead of A1 and B1.
		constexpr std::array<OpReg, 8> g_insertSourceRegisters = {I, I, OpReg_A0, OpReg_B0, OpReg_X0, OpReg_Y0, OpReg_X1, OpReg_Y1};
		constexpr std::array<OpReg, 4> g_xMoveRegisters = {OpReg_X0, OpReg_X1, OpReg_A, OpReg_B};
		constexpr std::array<OpReg, 4> g_yMoveRegisters = {OpReg_Y0, OpReg_Y1, OpReg_A, OpReg_B};
		// Parts of SR and OMR, so an Andi or Ori on one of them touches a single mask bit and not
		// the whole status or mode register.
		constexpr std::array<OpReg, 4> g_modeRegisters = {OpReg_MR, OpReg_CCR, OpReg_COM, OpReg_EOM};
		constexpr std::array<OpReg, 4> g_jjRegisters = {OpReg_X0, OpReg_Y0, OpReg_X1, OpReg_Y1};
		// Serves Field_QQ, the upper-case letters. Field_qq shares g_jjRegisters, which has a
		// different order, so the two must not be swapped.
		constexpr std::array<OpReg, 4> g_qqRegisters = {OpReg_Y1, OpReg_X0, OpReg_Y0, OpReg_X1};

		// Relies on R0 to R7 being consecutive in OpReg, as the next two do for N and M. The mask
		// keeps the result in its bank, so a code such as 11 can be passed in whole and selects
		// number 3.
		OpReg addressRegister(const TWord _n) { return static_cast<OpReg>(OpReg_R0 + (_n & 7)); }
		OpReg offsetRegister(const TWord _n) { return static_cast<OpReg>(OpReg_N0 + (_n & 7)); }
		OpReg modifierRegister(const TWord _n) { return static_cast<OpReg>(OpReg_M0 + (_n & 7)); }

		// Second address register of an X:Y move: always the other register bank
		TWord xyMoveSecondRegister(const Instruction _inst, const TWord _word)
		{
			// The two-bit rr only counts within a bank of four. With rr = 1, RRR = 2 gives R5,
			// while RRR = 6 gives R1.
			const auto rr = getFieldValue(_inst, Field_rr, _word);
			return (getFieldValue(_inst, Field_RRR, _word) < 4 ? rr + 4 : rr) & 7;
		}

		// One register use of an operand rule
		enum class Source : uint8_t { Field, Fixed, ModifierOfRRR, OtherAccumulator };
		// Direction bits that decide whether a use applies: W0 and W1 test Field_W, w0 and w1 test
		// the separate Field_w. Case matters, because Movexy carries both and its two moves have
		// independent directions.
		enum class When : uint8_t { Always, W0, W1, w0, w1 };

		struct RegUse
		{
			// Decides how value is interpreted: as a Field for Source::Field, as an OpReg for
			// Source::Fixed. The other two sources ignore it and take the register from the word.
			Source source = Source::Fixed;
			uint32_t value = 0;		// Field or OpReg
			When when = When::Always;
		};

		// F, R and the constants below only keep the rule rows short. F takes a condition, while a
		// fixed register applies to every word of the instruction.
		constexpr RegUse F(const Field _f, const When _w = When::Always) { return {Source::Field, _f, _w}; }
		constexpr RegUse R(const OpReg _r) { return {Source::Fixed, static_cast<uint32_t>(_r), When::Always}; }
		constexpr RegUse ModRRR{Source::ModifierOfRRR, 0, When::Always};
		constexpr RegUse OtherAcc{Source::OtherAccumulator, 0, When::Always};
		constexpr When W0 = When::W0, W1 = When::W1, w0 = When::w0, w1 = When::w1;

		// One row of the table: all listed instructions share the same reads and writes. A
		// register that is modified in place has to appear in both lists.
		struct OperandRule
		{
			std::initializer_list<int32_t> instructions;
			std::initializer_list<RegUse> reads;
			std::initializer_list<RegUse> writes;
		};

		// Owns copies of a row's lists. An initializer_list only refers to its backing array,
		// which lives no longer than the local rules table, so storing the lists themselves would
		// leave them dangling.
		struct Uses
		{
			std::vector<RegUse> reads;
			std::vector<RegUse> writes;
		};

		// Operand register uses per instruction. Built on first use, so that callers from static
		// initialisers elsewhere (handler tables) see the complete table.
		const std::array<Uses, InstructionCount>& operandUses()
		{
			// Initialisation of a function-local static runs once, even when several threads make
			// the first call together.
			static const std::array<Uses, InstructionCount> uses = []
			{
				std::array<Uses, InstructionCount> result;

				// Operand registers by row (effective addresses and properties are handled separately)
				const OperandRule rules[] =
				{
					{{Abs, Add_xx, Add_xxxx, And_xx, And_xxxx, Asl_D, Asr_D, Dec, Eor_xx, Eor_xxxx, Inc, Neg, Not, Or_xx, Or_xxxx, Rnd, Rol, Ror, Sub_xx, Sub_xxxx},
						{F(Field_d)}, {F(Field_d)}},
					{{Adc, Sbc}, {F(Field_J), F(Field_d)}, {F(Field_d)}},
					{{Addl, Addr, Subl, Subr}, {F(Field_d), OtherAcc}, {F(Field_d)}},
					{{Add_SD, Sub_SD}, {F(Field_JJJ), F(Field_d)}, {F(Field_d)}},
					{{And_SD, Div, Eor_SD, Or_SD}, {F(Field_JJ), F(Field_d)}, {F(Field_d)}},
					{{Andi, Ori}, {F(Field_EE)}, {F(Field_EE)}},
					{{Asl_ii, Asr_ii}, {F(Field_S)}, {F(Field_D)}},
					{{Asl_S1S2D, Asr_S1S2D}, {F(Field_S), F(Field_sss)}, {F(Field_D)}},
					{{Bcc_xxxx, Bcc_xxx, Bra_xxxx, Bra_xxx, Bscc_xxxx, Bscc_xxx, Bsr_xxxx, Bsr_xxx}, {R(OpReg_PC)}, {}},
					{{Bcc_Rn, Bra_Rn, Bscc_Rn, Bsr_Rn}, {R(OpReg_PC), F(Field_RRR)}, {}},
					{{Bchg_D, Bclr_D, Bset_D}, {F(Field_DDDDDD)}, {F(Field_DDDDDD)}},
					{{Brclr_S, Brset_S, Bsclr_S, Bsset_S, Btst_D, Do_S, Dor_S, Jclr_S, Jsclr_S, Jset_S, Jsset_S}, {F(Field_DDDDDD)}, {}},
					{{Clb}, {R(OpReg_A), R(OpReg_B)}, {F(Field_D)}},
					{{Clr}, {}, {F(Field_d)}},
					{{Cmp_S1S2, Cmpm_S1S2}, {F(Field_JJJ), F(Field_d)}, {}},
					{{Cmp_xxS2, Cmp_xxxxS2, Tst}, {F(Field_d)}, {}},
					{{Cmpu_S1S2}, {F(Field_ggg), F(Field_d)}, {}},
					{{Dmac}, {F(Field_QQQQ), F(Field_d)}, {F(Field_d)}},
					{{Enddo, Brkcc}, {R(OpReg_SP), R(OpReg_SSH), R(OpReg_SSL)}, {R(OpReg_LA), R(OpReg_LC), R(OpReg_SP)}},
					{{Extract_S1S2, Extractu_S1S2}, {F(Field_s), F(Field_SSS)}, {F(Field_D)}},
					{{Extract_CO, Extractu_CO}, {F(Field_s)}, {F(Field_D)}},
					{{Insert_S1S2}, {F(Field_qqq), F(Field_SSS)}, {F(Field_D)}},
					{{Insert_CO}, {F(Field_qqq)}, {F(Field_D)}},
					{{Lra_Rn}, {R(OpReg_PC), F(Field_RRR)}, {F(Field_ddddd)}},
					{{Lra_xxxx}, {R(OpReg_PC)}, {F(Field_ddddd)}},
					{{Lsl_D, Lsl_ii, Lsr_D, Lsr_ii}, {F(Field_D)}, {F(Field_D)}},
					{{Lsl_SD, Lsr_SD}, {F(Field_sss), F(Field_D)}, {F(Field_D)}},
					{{Lua_ea, Movei}, {}, {F(Field_ddddd)}},
					{{Lua_Rn}, {F(Field_RRR), ModRRR}, {F(Field_dddd)}},
					{{Mac_S1S2, Macr_S1S2}, {F(Field_QQQ), F(Field_d)}, {F(Field_d)}},
					{{Mac_Sn, Macr_Sn}, {F(Field_QQ), F(Field_d)}, {F(Field_d)}},
					{{Maci_xxxx, Macri_xxxx}, {F(Field_qq), F(Field_d)}, {F(Field_d)}},
					{{Macsu}, {F(Field_QQQQ), F(Field_d)}, {F(Field_d)}},
					{{Max, Maxm}, {R(OpReg_A), R(OpReg_B)}, {R(OpReg_B)}},
					{{Merge}, {F(Field_SSS)}, {F(Field_D)}},
					{{Mover}, {F(Field_eeeee)}, {F(Field_ddddd)}},
					{{Movex_ea, Movex_aa, Movey_ea, Movey_aa}, {F(Field_dd, W0)}, {F(Field_dd, W1)}},
					{{Movex_Rnxxxx, Movey_Rnxxxx}, {F(Field_RRR), ModRRR, F(Field_DDDDDD, W0)}, {F(Field_DDDDDD, W1)}},
					{{Movex_Rnxxx, Movey_Rnxxx}, {F(Field_RRR), ModRRR, F(Field_DDDD, W0)}, {F(Field_DDDD, W1)}},
					{{Movexr_ea}, {F(Field_d), F(Field_ff, W0)}, {F(Field_F), F(Field_ff, W1)}},
					{{Movexr_A}, {F(Field_d), R(OpReg_X0)}, {F(Field_d)}},
					{{Moveyr_ea}, {F(Field_d), F(Field_ff, W0)}, {F(Field_e), F(Field_ff, W1)}},
					{{Moveyr_A}, {F(Field_d), R(OpReg_Y0)}, {F(Field_d)}},
					{{Movel_ea, Movel_aa}, {F(Field_L, W0)}, {F(Field_L, W1)}},
					{{Movexy}, {F(Field_ee, W0), F(Field_ff, w0)}, {F(Field_ee, W1), F(Field_ff, w1)}},
					{{Movec_ea, Movec_aa}, {F(Field_DDDDD, W0)}, {F(Field_DDDDD, W1)}},
					{{Movec_S1D2}, {F(Field_DDDDD, W0), F(Field_eeeeee, W1)}, {F(Field_eeeeee, W0), F(Field_DDDDD, W1)}},
					{{Movec_xx}, {}, {F(Field_DDDDD)}},
					{{Movem_ea, Movem_aa}, {F(Field_dddddd, W0)}, {F(Field_dddddd, W1)}},
					{{Movep_Spp, Movep_SXqq, Movep_SYqq}, {F(Field_dddddd, W1)}, {F(Field_dddddd, W0)}},
					{{Rep_S}, {F(Field_dddddd)}, {}},
					{{Mpy_S1S2, Mpyr_S1S2}, {F(Field_QQQ)}, {F(Field_d)}},
					{{Mpy_Sn, Mpyr_Sn}, {F(Field_QQ)}, {F(Field_d)}},
					{{Mpysu}, {F(Field_QQQQ)}, {F(Field_d)}},
					{{Mpyi, Mpyri}, {F(Field_qq)}, {F(Field_d)}},
					{{Norm}, {F(Field_RRR), F(Field_d)}, {F(Field_d)}},
					{{Normf}, {F(Field_sss), F(Field_D)}, {F(Field_D)}},
					{{Tcc_S1D1, Tfr}, {F(Field_JJJ)}, {F(Field_d)}},
					{{Tcc_S1D1S2D2}, {F(Field_JJJ), F(Field_ttt)}, {F(Field_d), F(Field_TTT)}},
					{{Tcc_S2D2}, {F(Field_ttt)}, {F(Field_TTT)}},
					{{Vsl}, {F(Field_S)}, {}},
				};

				// Assignment replaces instead of merging, so an instruction listed in two rows
				// would keep only the later one. Instructions without a row keep empty lists and
				// get their registers from properties and address modes alone.
				for (const auto& rule : rules)
				{
					for (const auto inst : rule.instructions)
						result[inst] = Uses{rule.reads, rule.writes};
				}
				return result;
			}();
			return uses;
		}

		bool conditionHolds(const When _when, const Instruction _inst, const TWord _word)
		{
			switch (_when)
			{
			case When::Always: return true;
			// A missing field reads as 0, so W0 and w0 also hold for an instruction that lacks the
			// bit. Rules should use these conditions only where the field exists.
			case When::W0: return getFieldValue(_inst, Field_W, _word) == 0;
			case When::W1: return getFieldValue(_inst, Field_W, _word) == 1;
			case When::w0: return getFieldValue(_inst, Field_w, _word) == 0;
			case When::w1: return getFieldValue(_inst, Field_w, _word) == 1;
			}
			return false;
		}

		OpReg resolveUse(const RegUse& _use, const Instruction _inst, const TWord _word)
		{
			switch (_use.source)
			{
			case Source::Field: return getFieldRegister(_inst, static_cast<Field>(_use.value), _word);
			case Source::Fixed: return static_cast<OpReg>(_use.value);
			case Source::ModifierOfRRR: return modifierRegister(getFieldValue(_inst, Field_RRR, _word));
			case Source::OtherAccumulator: return otherAccumulator(_inst, _word);
			}
			return OpReg_Invalid;
		}

		// Accumulates bits by OR, so the order of additions does not matter and duplicates are
		// harmless. OpReg_Invalid adds nothing.
		struct Masks
		{
			RegisterMask written = 0;
			RegisterMask read = 0;

			void write(const OpReg _r) { written |= getRegisterMask(_r); }
			void readReg(const OpReg _r) { read |= getRegisterMask(_r); }
		};

		// Adds the registers an instruction touches implicitly, which no operand field names. They
		// come from the property flags of the opcode table, so the word itself is not needed.
		void addProperties(Masks& _m, const Instruction _inst)
		{
			const auto props = g_opcodes[_inst].m_properties;
			// The condition is evaluated from the flags, so the instruction depends on whatever
			// last set CCR.
			if ((props & PropConditional) && hasField(_inst, Field_CCCC))
				_m.readReg(OpReg_CCR);
			if (props & PropBranch)
				_m.write(OpReg_PC);
			if (props & PropPushesStack)
			{
				_m.write(OpReg_SSH);
				_m.write(OpReg_SSL);
			}
			if (props & PropReturn)
			{
				_m.write(OpReg_PC);
				_m.readReg(OpReg_SSH);
			}
			// SR expands to the EMR, MR and CCR bits, so this already covers a CCR write.
			if (props & PropWritesSR)
				_m.write(OpReg_SR);
			// A repeat counts in LC but has no end address, so LA stays untouched. Because this
			// test comes first, the loop branch below applies only to instructions without a
			// repeat flag.
			if (props & (PropRepImmediate | PropRepDynamic))
			{
				_m.readReg(OpReg_LC);
				_m.write(OpReg_LC);
			}
			else if (props & PropLoop)
			{
				_m.readReg(OpReg_LC);
				_m.write(OpReg_LC);
				_m.readReg(OpReg_LA);
				_m.write(OpReg_LA);
			}
			if (props & PropWritesCCR)
				_m.write(OpReg_CCR);
		}

		// Adds the registers of one addressing mode. An updating mode reads and writes the address
		// register, so it lands in both masks.
		void addAddressUse(Masks& _m, const TWord _mode, const TWord _r)
		{
			const auto mr = (_mode << 3) | _r;
			// Mode 6 with register bits 0 or 4 names no address register: (6 << 3) | 4 = 0x34.
			// Without this exit, R0 or R4 would be reported as used and modified.
			if (mr == 0x30 || mr == 0x34)
				return;
			_m.readReg(addressRegister(_r));
			switch (_mode)
			{
			case 0:
			case 1:
				_m.readReg(offsetRegister(_r));
				_m.readReg(modifierRegister(_r));
				_m.write(addressRegister(_r));
				break;
			case 2: case 3: case 6: case 7:
				_m.readReg(modifierRegister(_r));
				_m.write(addressRegister(_r));
				break;
			// The offset is added only to form the address; the address register keeps its value
			// and is therefore not written.
			case 5:
				_m.readReg(offsetRegister(_r));
				_m.readReg(modifierRegister(_r));
				break;
			// Mode 4 uses the address register as it stands, so neither offset nor modifier
			// matters.
			default:
				break;
			}
		}

		void addEffectiveAddresses(Masks& _m, const Instruction _inst, const TWord _word)
		{
			// Reads as 0 without an RRR field, which does no harm because r is used only when a
			// mode field exists. Instructions that address through RRR without a mode field, such
			// as Movex_Rnxxxx, list that register in the rule table instead.
			const auto r = getFieldValue(_inst, Field_RRR, _word);
			if (hasField(_inst, Field_MM))
				addAddressUse(_m, getFieldValue(_inst, Field_MM, _word), r);
			else if (hasField(_inst, Field_MMM))
				addAddressUse(_m, getFieldValue(_inst, Field_MMM, _word), r);

			// The second address of an X:Y move has its own mode field, and its register number
			// depends on the bank used by the first.
			if (hasField(_inst, Field_mm))
				addAddressUse(_m, getFieldValue(_inst, Field_mm, _word), xyMoveSecondRegister(_inst, _word));
		}

		// Evaluates the rule row of the instruction against the actual word, since direction bits
		// can turn the same field from a read into a write.
		void addOperands(Masks& _m, const Instruction _inst, const TWord _word)
		{
			const auto& uses = operandUses()[_inst];
			for (const auto& use : uses.reads)
			{
				if (conditionHolds(use.when, _inst, _word))
					_m.readReg(resolveUse(use, _inst, _word));
			}
			for (const auto& use : uses.writes)
			{
				if (conditionHolds(use.when, _inst, _word))
					_m.write(resolveUse(use, _inst, _word));
			}
		}
	}

	// Composite registers are expanded to their parts, so overlaps show up as common bits: a write
	// to A1 and a read of A share bit 1. The shift has to be done in 64 bits, as single registers
	// go up to number 48.
	RegisterMask getRegisterMask(const OpReg _reg)
	{
		constexpr auto bit = [](const OpReg _r) { return RegisterMask(1) << _r; };

		switch (_reg)
		{
		case OpReg_A: return bit(OpReg_A0) | bit(OpReg_A1) | bit(OpReg_A2);
		case OpReg_B: return bit(OpReg_B0) | bit(OpReg_B1) | bit(OpReg_B2);
		case OpReg_A10: return bit(OpReg_A0) | bit(OpReg_A1);
		case OpReg_B10: return bit(OpReg_B0) | bit(OpReg_B1);
		case OpReg_AB:
		case OpReg_BA: return getRegisterMask(OpReg_A) | getRegisterMask(OpReg_B);
		case OpReg_X: return bit(OpReg_X0) | bit(OpReg_X1);
		case OpReg_Y: return bit(OpReg_Y0) | bit(OpReg_Y1);
		case OpReg_SR: return bit(OpReg_EMR) | bit(OpReg_MR) | bit(OpReg_CCR);
		case OpReg_OMR: return bit(OpReg_EOM) | bit(OpReg_COM);
		default:
			break;
		}

		// Depends on the pairs being contiguous in OpReg and on halves following the enum order.
		// OpReg_X1Y0 is 67, so its index is 67 - 57 = 10, which gives bits 7 and 8. A squared
		// register such as X0X0 yields one bit.
		if (_reg >= OpReg_X0X0 && _reg <= OpReg_Y1X1)
		{
			// the union of both registers of a multiplier pair
			constexpr OpReg halves[16][2] =
			{
				{OpReg_X0, OpReg_X0}, {OpReg_X0, OpReg_X1}, {OpReg_X1, OpReg_X0}, {OpReg_X1, OpReg_X1},
				{OpReg_Y0, OpReg_Y0}, {OpReg_Y0, OpReg_Y1}, {OpReg_Y1, OpReg_Y0}, {OpReg_Y1, OpReg_Y1},
				{OpReg_X0, OpReg_Y0}, {OpReg_X0, OpReg_Y1}, {OpReg_X1, OpReg_Y0}, {OpReg_X1, OpReg_Y1},
				{OpReg_Y0, OpReg_X0}, {OpReg_Y0, OpReg_X1}, {OpReg_Y1, OpReg_X0}, {OpReg_Y1, OpReg_X1},
			};
			const auto& h = halves[_reg - OpReg_X0X0];
			return bit(h[0]) | bit(h[1]);
		}

		// All remaining plain registers are their own bit number. OpReg_Invalid is negative and
		// falls through to 0.
		if (_reg >= OpReg_A0 && _reg <= OpReg_COM)
			return bit(_reg);
		return 0;
	}

	OpReg registerFromDDDDDD(const TWord _code)
	{
		return lookup(g_ddddddRegisters, _code);
	}

	// The same letter can mean different things in different instructions, so several cases also
	// check the instruction.
	OpReg getFieldRegister(const Instruction _inst, const Field _field, const TWord _word)
	{
		// A missing field would read as 0 and be mistaken for register code 0.
		if (!hasField(_inst, _field))
			return OpReg_Invalid;

		const auto v = getFieldValue(_inst, _field, _word);

		switch (_field)
		{
		case Field_CCCC: return OpReg_CCR;
		case Field_d:
		case Field_D: return accumulator(v);
		case Field_dd:
		case Field_ddd:
			// Either half alone is ambiguous, so both must be present. With dd = 1 and ddd = 3 the
			// code is (1 << 3) | 3 = 11, which is B2.
			if (!hasField(_inst, Field_dd) || !hasField(_inst, Field_ddd))
				return OpReg_Invalid;
			return registerFromDDDDDD(getFieldValue(_inst, Field_dd, Field_ddd, _word));
		// Codes 0 to 7 are R registers and 8 to 15 N registers, so 11 is N3.
		case Field_dddd: return v < 8 ? addressRegister(v) : offsetRegister(v);
		case Field_ddddd:
		case Field_dddddd:
		case Field_DDDD:
		case Field_DDDDDD:
		case Field_eeeee:
		case Field_eeeeee: return registerFromDDDDDD(v);
		case Field_DDDDD: return lookup(g_controlRegisters, v);
		case Field_e: return v ? OpReg_X1 : OpReg_X0;
		case Field_ee: return lookup(g_xMoveRegisters, v);
		case Field_EE: return lookup(g_modeRegisters, v);
		// ff names the register of the memory move, whose set depends on the instruction: X0, X1,
		// A, B for Movexr_ea, but Y0, Y1, A, B for Moveyr_ea and Movexy.
		case Field_ff:
			if (_inst == Movexr_ea)
				return lookup(g_xMoveRegisters, v);
			if (_inst == Moveyr_ea || _inst == Movexy)
				return lookup(g_yMoveRegisters, v);
			return OpReg_Invalid;
		case Field_F: return v ? OpReg_Y1 : OpReg_Y0;
		case Field_ggg:
			// Code 0 is the opposite accumulator and 4 to 7 are the single X and Y registers; 1 to
			// 3 name nothing.
			if (v == 0)
				return otherAccumulator(_inst, _word);
			return v >= 4 ? g_jjRegisters[v - 4] : OpReg_Invalid;
		case Field_J: return v ? OpReg_Y : OpReg_X;
		case Field_JJ:
		case Field_qq: return lookup(g_jjRegisters, v);
		case Field_JJJ:
			// Like ggg, but code 1 also means the opposite accumulator, and 2 and 3 are the full X
			// and Y pairs. The final index needs no check: JJJ has three bits, so v - 4 is at most
			// 3.
			if (v <= 1)
				return otherAccumulator(_inst, _word);
			if (v == 2)
				return OpReg_X;
			if (v == 3)
				return OpReg_Y;
			return g_jjRegisters[v - 4];
		case Field_L:
		case Field_LL:
			if (!hasField(_inst, Field_L) || !hasField(_inst, Field_LL))
				return OpReg_Invalid;
			// L = 1 and LL = 2 form (1 << 2) | 2 = 6, which is AB.
			return lookup(g_longRegisters, getFieldValue(_inst, Field_L, Field_LL, _word));
		case Field_qqq: return lookup(g_insertSourceRegisters, v);
		case Field_QQ: return lookup(g_qqRegisters, v);
		case Field_QQQ:
		case Field_QQQQ: return lookup(g_multiplierPairs, v);
		case Field_rr: return addressRegister(xyMoveSecondRegister(_inst, _word));
		case Field_RRR:
		case Field_ttt:
		case Field_TTT: return addressRegister(v);
		case Field_s:
			// Only the extract instructions use s as an accumulator; getMemoryOperand treats it as
			// the choice between X and Y memory. The range test depends on the order of these
			// instructions in the enum.
			return (_inst >= Extract_S1S2 && _inst <= Extractu_CO) ? accumulator(v) : OpReg_Invalid;
		case Field_sss:
		case Field_SSS: return lookup(g_sourcePartRegisters, v);
		case Field_S:
			// S is likewise an accumulator only for the instructions listed here and a memory area
			// select in getMemoryOperand. A new instruction with an accumulator in S must be
			// added.
			switch (_inst)
			{
			case Asl_ii: case Asl_S1S2D: case Asr_ii: case Asr_S1S2D: case Clb: case Vsl:
				return accumulator(v);
			default:
				return OpReg_Invalid;
			}
		default:
			return OpReg_Invalid;
		}
	}

	void getRegisters(RegisterMask& _written, RegisterMask& _read, const Instruction _inst, const TWord _word)
	{
		// Collected locally and copied at the end, so both outputs are set even for an invalid
		// instruction, where they become 0.
		Masks m;
		if (isValidInstruction(_inst) && _inst != Nop)
		{
			addProperties(m, _inst);
			addEffectiveAddresses(m, _inst, _word);
			addOperands(m, _inst, _word);
		}
		_written = m.written;
		_read = m.read;
	}

	bool getRegisters(RegisterMask& _written, RegisterMask& _read, const Opcodes& _opcodes, const TWord _word)
	{
		Instruction a, b;
		_opcodes.getInstructionTypes(_word, a, b);

		RegisterMask wa, ra, wb, rb;
		// Both halves get the whole word, as each field's shift is relative to all 24 bits. A half
		// that is InvalidInstruction contributes two empty masks.
		getRegisters(wa, ra, a, _word);
		getRegisters(wb, rb, b, _word);
		_written = wa | wb;
		_read = ra | rb;
		return (_written | _read) != 0;
	}

	bool getMemoryOperand(TWord& _address, EMemArea& _area, const Instruction _inst, const TWord _word, const TWord _extensionWord)
	{
		// Reset first, so results of an earlier call cannot survive; the final return relies on
		// this to detect that no address was found.
		_address = MemoryOperandNone;
		_area = MemArea_COUNT;

		if (!hasField(_inst, Field_W))
			return false;

		// An explicit select bit takes precedence. Otherwise the area follows from the
		// instruction, and the range tests rely on the X and Y moves being grouped in the
		// Instruction enum.
		if (hasField(_inst, Field_S))
			_area = getFieldValue(_inst, Field_S, _word) ? MemArea_Y : MemArea_X;
		else if (_inst >= Movex_ea && _inst <= Movexr_A)
			_area = MemArea_X;
		else if (_inst >= Movey_ea && _inst <= Moveyr_A)
			_area = MemArea_Y;
		else if (_inst == Movem_ea || _inst == Movem_aa)
			_area = MemArea_P;

		if (hasField(_inst, Field_aaaaaa))
		{
			_address = getFieldValue(_inst, Field_aaaaaa, _word);
			return true;
		}

		if (hasField(_inst, Field_MMM) && hasField(_inst, Field_RRR))
		{
			const auto mmmrrr = (getFieldValue(_inst, Field_MMM, _word) << 3) | getFieldValue(_inst, Field_RRR, _word);
			// Mode 6 with register bits 0 is an absolute address, held in the extension word, so
			// it is known without register values.
			if (mmmrrr == 0x30)
			{
				_address = _extensionWord;
				return true;
			}
			// Provisional: there is no return here, because a peripheral address found below
			// replaces it.
			_address = MemoryOperandRegisterIndirect;
		}

		if (hasField(_inst, Field_s))
		{
			// Overrides the area chosen above, because s belongs to the peripheral operand that is
			// reported from here on.
			_area = getFieldValue(_inst, Field_s, _word) ? MemArea_Y : MemArea_X;
			if (hasField(_inst, Field_q) && hasField(_inst, Field_qqqqq))
			{
				// The six bits are split in the word: q = 1 and qqqqq = 3 give 35, hence 0xffffa3.
				// This form and the next cover 0xffff80 to 0xffffbf, and pppppp continues from
				// 0xffffc0 to 0xffffff.
				_address = getFieldValue(_inst, Field_q, Field_qqqqq, _word) + 0xffff80;
				return true;
			}
			if (hasField(_inst, Field_qqqqqq))
			{
				_address = getFieldValue(_inst, Field_qqqqqq, _word) + 0xffff80;
				return true;
			}
			if (hasField(_inst, Field_pppppp))
			{
				_address = getFieldValue(_inst, Field_pppppp, _word) + 0xffffc0;
				return true;
			}
		}

		return _address != MemoryOperandNone;
	}

	bool getMemoryOperand(TWord& _address, EMemArea& _area, const Opcodes& _opcodes, const TWord _word, const TWord _extensionWord)
	{
		Instruction a, b;
		_opcodes.getInstructionTypes(_word, a, b);
		// Only one operand is reported per word: the second instruction is examined only when the
		// first has none.
		if (isValidInstruction(a) && getMemoryOperand(_address, _area, a, _word, _extensionWord))
			return true;
		if (isValidInstruction(b))
			return getMemoryOperand(_address, _area, b, _word, _extensionWord);
		return false;
	}
}
