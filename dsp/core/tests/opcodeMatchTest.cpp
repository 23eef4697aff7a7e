/*
 * Tests how 24-bit words are matched against the opcode table, mostly by trying all 16777216 of
 * them. The table is split into three lists: instructions that are not parallel, parallel moves
 * and parallel ALU operations. For each list the sweep works out independently which rows match a
 * word and compares that with the lookup functions, then decodes every word to find rows that are
 * never reached. Smaller tables fix single decodes, instruction lengths, properties and P memory
 * writes. The last test encodes each field and reads it back, which ties the shift and mask of a
 * field to the row's fixed bits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/core/opcodes.h"
#include "dsp/core/tests/support/opcodeEncoder.h"

namespace dsp56k
{
	namespace
	{
		// One entry for each possible 24-bit word.
		constexpr uint32_t WordCount = 1u << 24;

		// Words that decode to nothing at all; a change means a matching rule changed
		constexpr size_t ExpectedUndecodableWords = 362383;

		// Whether getInstructionTypes consults the list for the word
		bool listIsConsulted(const int _list, const TWord _w)
		{
			// Numbers follow the order of the lists in the sweep: non-parallel, parallel move,
			// parallel ALU. A parallel word with a zero low byte, such as 0x200000, is a move
			// alone, so the ALU list is skipped.
			switch (_list)
			{
			case 0: return !isParallelWord(_w);
			case 1: return isParallelWord(_w);
			default: return isParallelWord(_w) && (_w & 0xff);
			}
		}

		// Marks a word that no row matches. Row numbers are stored in a byte, so a list has to
		// stay shorter than this value.
		constexpr uint8_t NoRow = 0xff;

		// Per word: how many rows of the list match it, and the first of them in list order
		struct ListMatches
		{
			std::vector<uint8_t> hits = std::vector<uint8_t>(WordCount);
			std::vector<uint8_t> first = std::vector<uint8_t>(WordCount, NoRow);
		};

		// Walks row by row and visits only the words a row could match, rather than testing all
		// words against all rows. The result does not depend on the lookup functions, so it can
		// serve as their reference.
		ListMatches countMatchesPerWord(const Opcodes::OpcodeList& _list)
		{
			ListMatches m;
			for (size_t row = 0; row < _list.size(); ++row)
			{
				const auto* oi = _list[row];
				// visit only the words that agree with the row's fixed bits
				const uint32_t freeMask = ~(oi->m_mustBe0 | oi->m_mustBe1) & 0xffffff;
				uint32_t sub = 0;
				// The test comes at the end because 0 is both the first value and the one that
				// ends the walk. A row without free bits, such as Nop, is thus still visited once.
				do
				{
					const TWord w = oi->m_mustBe1 | sub;
					// Agreeing with the fixed bits is necessary, but matchesOpcode has the last
					// word.
					if (matchesOpcode(*oi, w))
					{
						// Rows are visited in list order, so the one that finds the old count at
						// zero is the first match.
						if (!m.hits[w]++)
							m.first[w] = static_cast<uint8_t>(row);
					}
					// Steps to the next larger combination of free bits: the subtraction carries
					// across the fixed positions and the mask clears them again. For a free mask
					// of 101 the values are 000, 001, 100, 101 and then 000, which ends the loop.
					sub = (sub - freeMask) & freeMask;
				} while (sub);
			}
			return m;
		}
	}

	TEST(OpcodeMatch, ListsHoldEveryRowButResolveCacheOnce)
	{
		const Opcodes ops;
		std::vector<int> seen(InstructionCount);
		for (const auto* list : {&ops.getNonParallelOpcodes(), &ops.getParallelMoveOpcodes(), &ops.getParallelAluOpcodes()})
		{
			int last = -1;
			for (const auto* oi : *list)
			{
				// Strictly rising numbers also rule out the same row appearing twice in a list.
				EXPECT_GT(oi->m_instruction, last) << "lists keep table order";
				last = oi->m_instruction;
				++seen[oi->m_instruction];
			}
		}
		for (int i = 0; i < InstructionCount; ++i)
			EXPECT_EQ(seen[i], i == ResolveCache ? 0 : 1) << "row " << i;

		// classified by the '?' runs: IFcc and the parallel moves except the four (Rn + displacement) forms
		std::vector<int> moves;
		for (const auto* oi : ops.getParallelMoveOpcodes())
			moves.push_back(oi->m_instruction);
		// These are plain instruction numbers, so inserting a row ahead of them in the table
		// shifts the values expected here.
		EXPECT_EQ(moves, (std::vector<int>{100, 101, 154, 155, 156, 157, 158, 159, 162, 163, 164, 165, 168, 169, 170, 171, 172}));
		EXPECT_EQ(ops.getParallelAluOpcodes().size(), 32u);
	}

	TEST(OpcodeMatch, ExhaustiveSweepIsUniqueAndReachesEveryRow)
	{
		const Opcodes ops;
		const Opcodes::OpcodeList* lists[] = {&ops.getNonParallelOpcodes(), &ops.getParallelMoveOpcodes(), &ops.getParallelAluOpcodes()};

		using Find = const OpcodeInfo* (Opcodes::*)(TWord) const;
		// Same order as the lists above, because one index selects the list, its finder and the
		// rule in listIsConsulted.
		const Find finders[] = {&Opcodes::findNonParallelOpcodeInfo, &Opcodes::findParallelMoveOpcodeInfo, &Opcodes::findParallelAluOpcodeInfo};

		for (int l = 0; l < 3; ++l)
		{
			ASSERT_LT(lists[l]->size(), size_t(NoRow));
			const auto matches = countMatchesPerWord(*lists[l]);
			const auto& hits = matches.hits;
			size_t ambiguous = 0;
			for (uint32_t w = 0; w < WordCount; ++w)
			{
				// the bucketed lookup finds the first row of the list in table order
				const auto* expected = matches.first[w] == NoRow ? nullptr : (*lists[l])[matches.first[w]];
				ASSERT_EQ((ops.*finders[l])(w), expected) << "list " << l << " word " << std::hex << w;

				// Two rows may overlap on words for which the decoder does not ask this list; only
				// overlaps it can meet are counted.
				if (hits[w] > 1 && listIsConsulted(l, w))
				{
					// NOP and Parallel share the zero word; table order gives NOP
					EXPECT_EQ(w, 0u) << "list " << l << " word " << std::hex << w;
					++ambiguous;
				}
			}
			// The single ambiguous word is 0, in the non-parallel list.
			EXPECT_EQ(ambiguous, l == 0 ? 1u : 0u);
		}

		// Counts how often each instruction comes out of a decode, as either half.
		std::vector<uint32_t> reached(InstructionCount);
		size_t undecodable = 0;
		for (uint32_t w = 0; w < WordCount; ++w)
		{
			Instruction a, b;
			const auto count = ops.getInstructionTypes(w, a, b);
			ASSERT_LE(count, 2u);
			// With nothing decoded, both outputs must still be set to the invalid value.
			if (count == 0)
			{
				ASSERT_EQ(a, InvalidInstruction);
				ASSERT_EQ(b, InvalidInstruction);
				++undecodable;
				continue;
			}
			ASSERT_TRUE(isValidInstruction(a));
			++reached[a];
			if (count == 2)
			{
				ASSERT_TRUE(isValidInstruction(b));
				++reached[b];
			}
			else
			{
				ASSERT_EQ(b, InvalidInstruction);
			}
		}
		// The loop ends before ResolveCache, as that row and Parallel are expected never to be
		// decoded. Nop is reached by exactly one word, zero.
		for (int i = 0; i < ResolveCache; ++i)
			EXPECT_GT(reached[i], 0u) << "row " << i << " is never decoded";
		EXPECT_EQ(reached[ResolveCache], 0u);
		EXPECT_EQ(reached[Parallel], 0u);
		EXPECT_EQ(reached[Nop], 1u);
		EXPECT_EQ(undecodable, ExpectedUndecodableWords);
	}

	// A word with the one or two instructions it must decode to. The field value is compared only
	// when a field is given.
	struct DecodeCase
	{
		TWord word;
		int32_t first;
		int32_t second;
		const char* what;
		Field field = Field_COUNT;	// a field of the first instruction to check, if any
		TWord fieldValue = 0;
	};

	TEST(OpcodeMatch, DecodeEdgeCases)
	{
		constexpr int32_t None = InvalidInstruction;
		// For a parallel word the ALU operation comes first and the move second; a single
		// instruction is always first. Many rows sit on both sides of a limit: 0x0a4037 names bit
		// 23, the top bit of a word, and 0x0a4038 would name bit 24 and decodes to nothing. In the
		// CMP rows JJJ is bits 4 to 6 and d is bit 3, so 0x15 has JJJ 1 and d 0 and becomes Maxm,
		// while 0x1d has d 1 and becomes Max.
		const DecodeCase cases[] =
		{
			{0x000000, Nop, None, "zero word is NOP without a list"},
			{0x200000, Move_Nop, None, "MOVE without ALU byte"},
			{0x020010, None, None, "Tcc JJJ=1"},
			{0x020020, None, None, "Tcc JJJ=2"},
			{0x020030, None, None, "Tcc JJJ=3"},
			{0x020040, Tcc_S1D1, None, "Tcc JJJ=4"},
			{0x200015, Maxm, Move_Nop, "CMP byte JJJ=1 d=0"},
			{0x20001d, Max, Move_Nop, "CMP byte JJJ=1 d=1"},
			{0x20002d, Sbc, Move_Nop, "CMP byte JJJ=2 d=1", Field_d, 1},
			{0x20003d, Sbc, Move_Nop, "CMP byte JJJ=3 d=1", Field_J, 1},
			{0x200025, Sbc, Move_Nop, "CMP byte JJJ=2"},
			{0x200035, Sbc, Move_Nop, "CMP byte JJJ=3"},
			{0x200045, Cmp_S1S2, Move_Nop, "CMP X0,A"},
			{0x200020, Add_SD, Move_Nop, "ADD X,A keeps ADD"},
			{0x000015, Trapcc, None, "a CMP byte without a move is no parallel word", Field_CCCC, 5},
			{0x0a4037, Bset_ea, None, "BSET bit 23", Field_bbbbb, 23},
			{0x0a4038, None, None, "BSET bit 24"},
			{0x05402a, Movec_ea, None, "MOVEC to EP", Field_DDDDD, 10},
			{0x054028, None, None, "MOVEC DDDDD=8"},
			{0x44f400, Movex_ea, None, "move #imm,x0", Field_MMM, 6},
			{0x447400, None, None, "immediate as a destination"},
			{0x0af080, Jmp_ea, None, "JMP absolute"},
			{0x0af480, None, None, "JMP immediate"},
			{0x0d1047, Bcc_xxxx, None, "Bcc xxxx", Field_CCCC, 7},
			{0x0507df, Bcc_xxx, None, "Bcc xxx", Field_aaaa, 0xf},
			{0x0507df, Bcc_xxx, None, "Bcc xxx", Field_aaaaa, 0x1f},
			{0x0c1e98, Lsl_ii, None, "LSL #ii,D", Field_iiiii, 0x0c},
			{0x200046, And_SD, Move_Nop, "AND X0,A", Field_JJ, 0},
		};
		const Opcodes ops;
		for (const auto& c : cases)
		{
			Instruction a, b;
			const auto count = ops.getInstructionTypes(c.word, a, b);
			EXPECT_EQ(a, c.first) << c.what << " " << std::hex << c.word;
			EXPECT_EQ(b, c.second) << c.what << " " << std::hex << c.word;
			EXPECT_EQ(count, uint32_t(c.first != None) + uint32_t(c.second != None)) << c.what;
			if (c.field != Field_COUNT)
			{
				// Some expected values are 0, so the field's presence is checked separately from
				// its value.
				ASSERT_TRUE(hasField(a, c.field)) << c.what;
				EXPECT_EQ(getFieldValue(a, c.field, c.word), c.fieldValue) << c.what;
			}
		}
	}

	TEST(OpcodeMatch, WordCounts)
	{
		struct Case { int32_t inst; TWord word; uint32_t words; };
		// The length can depend on the addressing mode in bits 11 to 13. In 0x44d800 the mode is 3
		// and one word is enough; in 0x44f000 it is 6 and the address follows in a second word.
		const Case cases[] =
		{
			{Bcc_xxxx, 0x0d1040, 2},
			{Jclr_ea, 0x0a4080, 2}, {Jclr_aa, 0x0a0080, 2}, {Jclr_pp, 0x0a8080, 2}, {Jclr_qq, 0x018080, 2}, {Jclr_S, 0x0ac400, 2},
			{Add_xxxx, 0x0140c0, 2},
			{Movex_ea, 0x44d800, 1},	// (R0)+
			{Movex_ea, 0x44f000, 2},	// absolute
			{Jmp_ea, 0x0af080, 2},
			{Jmp_ea, 0x0ae080, 1},
			{Nop, 0, 1},
			{Do_xxx, 0x060080, 2},
			{InvalidInstruction, 0, 0},
			{InstructionNone, 0, 0},
		};
		for (const auto& c : cases)
			EXPECT_EQ(getOpWordCount(static_cast<Instruction>(c.inst), c.word), c.words) << c.inst << " " << std::hex << c.word;

		const Opcodes ops;
		EXPECT_EQ(getOpWordCount(ops, 0), 1u);
		EXPECT_EQ(getOpWordCount(ops, 0x0a4038), 0u);		// decodes to nothing
		EXPECT_EQ(getOpWordCount(ops, 0x44f400), 2u);		// move #imm,x0
		EXPECT_EQ(getOpWordCount(ops, 0x44f446), 2u);		// the same move with AND X0,A: the larger half
	}

	TEST(OpcodeMatch, NoInstructionValuesNeverIndexATable)
	{
		// Values on both sides of the valid range, negative ones included. Each query must answer
		// with null, zero or false rather than use them as an index.
		for (const int32_t inst : {int32_t(InvalidInstruction), int32_t(InstructionNone), int32_t(InstructionCount) + 1, -2})
		{
			EXPECT_FALSE(isValidInstruction(inst));
			EXPECT_EQ(getOpcodeInfo(inst), nullptr);
			EXPECT_EQ(getOpcodeProperties(inst), 0u);
			// A length of 0 is how a missing field is reported.
			for (uint32_t f = 0; f < Field_COUNT; ++f)
				EXPECT_EQ(getFieldInfo(static_cast<Instruction>(inst), static_cast<Field>(f)).len, 0u);
			EXPECT_FALSE(writesToPMemory(static_cast<Instruction>(inst), 0));
		}
		// The two-argument form merges the properties of both halves, and an invalid half adds
		// nothing.
		EXPECT_EQ(getOpcodeProperties(Jsr_xxx, InvalidInstruction), uint32_t(PropBranch | PropPushesStack));
		EXPECT_EQ(getOpcodeProperties(Rti, Rts), uint32_t(PropReturn | PropWritesSR));
	}

	TEST(OpcodeMatch, TableRows)
	{
		EXPECT_EQ(g_opcodes[Nop].m_mustBe0, 0xffffffu);
		EXPECT_EQ(g_opcodes[Nop].m_mustBe1, 0u);
		EXPECT_EQ(g_opcodes[And_xxxx].m_properties, uint32_t(PropWritesCCR));
		for (const auto& oi : g_opcodes)
		{
			EXPECT_EQ(std::string(oi.m_pattern).size(), 24u) << oi.m_syntax;
			// No bit may be required to be 0 and 1 at once, or the row could never match.
			EXPECT_EQ(oi.m_mustBe0 & oi.m_mustBe1, 0u) << oi.m_syntax;
		}
		const auto& bcc = getFieldInfo(Bcc_xxx, Field_aaaa);
		EXPECT_EQ(bcc.shift, 6u);
		EXPECT_EQ(bcc.mask, 0xfu);
		EXPECT_EQ(getFieldInfo(Bcc_xxx, Field_aaaaa).shift, 0u);
		// The displacement is split into two fields. The first, 0xf, is shifted left by the five
		// bits of the second, 0x1f, which gives 0x1ff.
		EXPECT_EQ(getFieldValue(Bcc_xxx, Field_aaaa, Field_aaaaa, 0x0507df), 0x1ffu);
		EXPECT_TRUE(hasField(Movexy, Field_AluOperation));
		EXPECT_FALSE(hasField(Abs, Field_AluOperation));	// sixteen '?' are no eight-'?' field
		EXPECT_EQ(getFieldInfo(Movex_Rnxxx, Field_aaaaaa).shift, 11u);
		EXPECT_EQ(getFieldInfo(Movex_Rnxxx, Field_a).shift, 6u);
	}

	TEST(OpcodeMatch, ProgramMemoryWrites)
	{
		const Opcodes ops;
		// The two words differ only in bit 15, the W bit that sets the direction.
		EXPECT_TRUE(writesToPMemory(ops, 0x075884));		// movem x0,p:(r0)+   (W=0)
		EXPECT_FALSE(writesToPMemory(ops, 0x07d884));		// movem p:(r0)+,x0   (W=1)
		EXPECT_TRUE(writesToPMemory(Movep_Ppp, 0x084040));
		EXPECT_FALSE(writesToPMemory(Movep_Ppp, 0x08c040));
		// the absolute-short and qq forms write P too, once they execute; qq's W is bit 14
		EXPECT_TRUE(writesToPMemory(Movem_aa, 0x070000));
		EXPECT_FALSE(writesToPMemory(Movem_aa, 0x078000));
		// Bit 15 is set in both of these words, so only bit 14 can tell the write from the read.
		EXPECT_TRUE(writesToPMemory(Movep_Pqq, 0x008000));
		EXPECT_FALSE(writesToPMemory(Movep_Pqq, 0x00c000));
	}

	// Every field of every row reads back what was put into it, and fields never overlap
	TEST(OpcodeMatch, FieldsRoundTripThroughTheEncoder)
	{
		for (int32_t i = 0; i < InstructionCount; ++i)
		{
			const auto inst = static_cast<Instruction>(i);
			// Without fields the encoder returns just the bits the row fixes to 1.
			EXPECT_EQ(encodeOpcode(inst), g_opcodes[i].m_mustBe1);
			for (uint32_t f = 0; f < Field_COUNT; ++f)
			{
				const auto field = static_cast<Field>(f);
				const auto& fi = getFieldInfo(inst, field);
				if (!fi.len)
					continue;
				EXPECT_EQ(fi.mask, (1u << fi.len) - 1);
				EXPECT_LE(fi.shift + fi.len, 24u);
				// Setting every bit of the field is the hardest case: a wrong shift or length
				// would spill into a fixed bit or read back differently.
				const TWord w = encodeOpcode(inst, {{field, fi.mask}});
				EXPECT_EQ(getFieldValue(inst, field, w), fi.mask) << g_opcodes[i].m_syntax << " field " << f;
				EXPECT_EQ(w & (g_opcodes[i].m_mustBe0 | g_opcodes[i].m_mustBe1), g_opcodes[i].m_mustBe1) << "a field covers a fixed bit";
			}
		}
		// The encoder rejects a field the instruction lacks, and a value too wide for its field: d
		// is one bit, so 2 does not fit.
		EXPECT_THROW(encodeOpcode(Abs, {{Field_CCCC, 1}}), std::invalid_argument);
		EXPECT_THROW(encodeOpcode(Abs, {{Field_d, 2}}), std::invalid_argument);
	}
}
