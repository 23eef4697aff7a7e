// Arithmetic, multiply, logic, shift and bit-field emitters run through compiled blocks.
//
// Each row is a program, the registers before and the registers after (SR in full, the condition
// codes as the end of the block leaves them). ADD, SUB, CMP, INC, DEC and NEG clear V on this system
// where the family manual would report an overflow; the rows expect that.
//
// The random test checks the compiled code against a small model of the instructions on seeded
// random operands. The seed is printed; set QV_JIT_ALU_SEED to repeat a run.

#include "dsp/jit/tests/support/jitOpsMoveFixture.h"

#include "dsp/core/opcodes.h"
#include "dsp/jit/jit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		// C to S are bits 0 to 7 of SR, so a row writes its expected condition codes as a plain
		// union: C | N | U is 0x19. A flag left out of that union is expected to be clear, because
		// SR is compared as a whole.
		constexpr TWord C = 0x01, V = 0x02, Z = 0x04, N = 0x08, U = 0x10, E = 0x20, L = 0x40, S = 0x80;
		// S0 alone scales down and S1 alone scales up, which moves both the rounding position and
		// the bits that E and U look at. RM picks two's complement rounding instead of
		// round-to-even on a tie.
		constexpr TWord SR_S0 = 1 << 10, SR_S1 = 1 << 11, SR_RM = 1 << 21;
		// Accumulators are kept in 64-bit integers with bits 63..56 clear. This mask restores that
		// after arithmetic, and as a value it is also the 56-bit pattern of -1.
		constexpr uint64_t M56 = 0x00ffffffffffffffull;

		// One type serves as the start values, the expected result and the registers read back, so
		// the same value can be loaded, run through the model and compared. The registers not
		// named here are neither set nor checked.
		struct State
		{
			uint64_t a = 0, b = 0, x = 0, y = 0;
			TWord sr = 0;
			TWord r0 = 0, r1 = 0;
			bool pendingV = false;	// the model's record of a deferred V
		};

		// Pads to 14 digits, the width of a 56-bit accumulator. The width is a minimum, so a value
		// with stray bits above bit 55 prints as 15 or 16 digits and stands out in a failure
		// message instead of being cut off.
		std::string hex(const uint64_t _v)
		{
			char buf[32];
			std::snprintf(buf, sizeof(buf), "%014llx", static_cast<unsigned long long>(_v));
			return buf;
		}

		// Gives the random test one line per state, in an order that can be copied into a row.
		// pendingV is left out because it is bookkeeping of the model and has no counterpart in
		// the registers.
		std::string describe(const State& _s)
		{
			return "a=" + hex(_s.a) + " b=" + hex(_s.b) + " x=" + hex(_s.x) + " y=" + hex(_s.y) + " sr=" + hex(_s.sr) +
				" r0=" + hex(_s.r0) + " r1=" + hex(_s.r1);
		}

		// Compares the wide registers as hex text so that gtest prints them in hex on a mismatch.
		// The checks are EXPECT and not ASSERT, so one wrong row reports all its differing
		// registers and the following rows still run. pendingV is not compared.
		void expectState(const State& _expected, const State& _actual, const std::string& _what)
		{
			EXPECT_EQ(hex(_expected.a), hex(_actual.a)) << _what;
			EXPECT_EQ(hex(_expected.b), hex(_actual.b)) << _what;
			EXPECT_EQ(hex(_expected.x), hex(_actual.x)) << _what;
			EXPECT_EQ(hex(_expected.y), hex(_actual.y)) << _what;
			EXPECT_EQ(hex(_expected.sr), hex(_actual.sr)) << _what;
			EXPECT_EQ(_expected.r0, _actual.r0) << _what;
			EXPECT_EQ(_expected.r1, _actual.r1) << _what;
		}

		// Both the rows and the random programs go through all of these modes with the same input
		// and one expected result, so a difference between two modes shows up as a failure of one
		// of them.
		enum class RunMode { ModeKey, ModeKeyWithoutBmi, WithoutModeKey };
		constexpr RunMode g_runModes[] = {RunMode::ModeKey, RunMode::ModeKeyWithoutBmi, RunMode::WithoutModeKey};

		const char* modeName(const RunMode _m)
		{
			switch(_m)
			{
			case RunMode::ModeKey: return "mode key";
			case RunMode::ModeKeyWithoutBmi: return "mode key, no BMI";
			default: return "no mode key";
			}
		}

		// Runs programs one after the other at new addresses of one DSP, so that no compiled block is
		// ever reused; when the addresses run out, a new DSP takes over
		class AluRunner
		{
		public:
			// The fixture pointer is empty until reset() has run, so the constructor has to call
			// it before the first run() or decode().
			AluRunner() { reset(); }

			// Loads one program into a fresh slot of 16 words, sets the registers, runs it and
			// reads the registers back. _instructions counts instructions, not words: add #xxxx
			// has two words but counts as one. Programs must fit into 16 words, since the copy
			// loop stops there. Registers outside State keep whatever an earlier program left in
			// them.
			State run(const std::vector<TWord>& _words, const uint32_t _instructions, const State& _in, const RunMode _mode)
			{
				// This has to come before the fixture reference is taken below, because reset()
				// replaces the fixture and a reference to the old one would dangle. A slot that
				// would end exactly at PSize is given up as well.
				if(m_next + 16 >= JitOpsMoveFixture::PSize)
					reset();
				const TWord pc = m_next;
				// The slot is used up whatever the length of the program, so the next run, even of
				// the same words in another mode, starts at an address that has not been executed
				// on this DSP.
				m_next += 16;
				auto& f = *m_f;
				// The rest of the slot is filled with zero words, which are NOPs, so what follows
				// a short program does not depend on earlier contents of the memory.
				for(TWord i = 0; i < 16; ++i)
					f.dsp().memWriteP(pc + i, i < _words.size() ? _words[i] : 0);

				auto& r = f.dsp().regs;
				r.a = _in.a;
				r.b = _in.b;
				r.x = _in.x;
				r.y = _in.y;
				// The whole SR is replaced, mode bits included, so the scaling and rounding mode
				// of one program cannot leak into the next one.
				r.sr = _in.sr;
				r.r[0] = _in.r0;
				r.r[1] = _in.r1;

				// BMI is switched off just for this one run and restored below. Without the
				// restore the remaining modes and tests would run without it too, and the plain
				// mode key runs would stop covering the BMI variants.
				if(_mode == RunMode::ModeKeyWithoutBmi)
					jitOpsMoveDisableHostBmi(true);
				if(_mode == RunMode::WithoutModeKey)
					f.runWithoutModeKey(pc, _instructions);
				else
					f.run(pc, _instructions);
				if(_mode == RunMode::ModeKeyWithoutBmi)
					jitOpsMoveDisableHostBmi(false);

				State out;
				out.a = r.a;
				out.b = r.b;
				out.x = r.x;
				out.y = r.y;
				out.sr = r.sr;
				out.r0 = r.r[0];
				out.r1 = r.r[1];
				return out;
			}

			// Tells which instruction a word stands for, so that a wrong encoding helper is
			// reported as such and not as a puzzling register mismatch. Words below 0x100000 are
			// looked up as non-parallel instructions, the ALU words from 0x200000 up by their ALU
			// operation. A word without a match gives InvalidInstruction, which fails the
			// comparison in runRows instead of dereferencing null.
			Instruction decode(const TWord _word)
			{
				const auto& ops = m_f->dsp().getOpcodes();
				if(_word < 0x100000 || (_word & 0xfe4000) == 0x80000)
				{
					const auto* oi = ops.findNonParallelOpcodeInfo(_word);
					return oi ? oi->m_instruction : InvalidInstruction;
				}
				const auto* oi = ops.findParallelAluOpcodeInfo(_word);
				return oi ? oi->m_instruction : InvalidInstruction;
			}

		private:
			// Starts over with a new DSP and the first program address. The configuration is
			// changed before a program runs on the new fixture, so all programs on it are run
			// under the same settings.
			void reset()
			{
				m_f = std::make_unique<JitOpsMoveFixture>();
				auto c = m_f->config();
				c.linkBlocks = false;
				m_f->setConfig(c);
				m_next = JitOpsMoveFixture::ProgramStart;
			}

			std::unique_ptr<JitOpsMoveFixture> m_f;
			TWord m_next = JitOpsMoveFixture::ProgramStart;
		};

		// The static is created on first use and shared by all tests of this file, so the slot
		// addresses keep advancing from test to test and the fixture is not rebuilt for each row.
		AluRunner& runner()
		{
			static AluRunner s_runner;
			return s_runner;
		}

		// ---- encodings ----

		namespace enc
		{
			// Builds a word with an ALU operation and no parallel move. The mask with 0xff lets
			// the helpers below also take a finished word: aluMoveX0R0(0x200003) keeps the 03 of
			// tst a and yields 0x209003, which is how the random test adds moves afterwards.
			constexpr TWord alu(const TWord _alu) { return 0x200000 | (_alu & 0xff); }
			// the parallel move x0,r0 beside an ALU operation
			constexpr TWord aluMoveX0R0(const TWord _alu) { return 0x209000 | (_alu & 0xff); }
			// the parallel move a,x0 or b,x0 beside an ALU operation
			constexpr TWord aluMoveAccuX0(const uint32_t _ab, const TWord _alu) { return (_ab ? 0x21e400 : 0x21c400) | (_alu & 0xff); }

			// In the ALU byte, d is bit 3: 0 is accumulator a and 1 is b. So abs(0) is 0x200026
			// and abs(1) is 0x20002e; the ALU helpers below place d the same way.
			constexpr TWord abs(uint32_t d) { return alu(0x26 | d << 3); }
			// jjj selects the source: 0 or 1 the other accumulator, 2 and 3 the 48-bit X and Y, 4
			// to 7 the words x0, y0, x1 and y1. The pair add(0, 0) gives the ALU byte 00, which is
			// no ADD, so b,a has to be written as add(1, 0).
			constexpr TWord add(uint32_t jjj, uint32_t d) { return alu(jjj << 4 | d << 3); }
			constexpr TWord addl(uint32_t d) { return alu(0x12 | d << 3); }
			constexpr TWord addr(uint32_t d) { return alu(0x02 | d << 3); }
			constexpr TWord and_(uint32_t jj, uint32_t d) { return alu(0x46 | jj << 4 | d << 3); }
			constexpr TWord aslD(uint32_t d) { return alu(0x32 | d << 3); }
			constexpr TWord asrD(uint32_t d) { return alu(0x22 | d << 3); }
			constexpr TWord clr(uint32_t d) { return alu(0x13 | d << 3); }
			constexpr TWord cmp(uint32_t jjj, uint32_t d) { return alu(0x05 | jjj << 4 | d << 3); }
			constexpr TWord cmpm(uint32_t jjj, uint32_t d) { return alu(0x07 | jjj << 4 | d << 3); }
			constexpr TWord eor(uint32_t jj, uint32_t d) { return alu(0x43 | jj << 4 | d << 3); }
			constexpr TWord lslD(uint32_t d) { return alu(0x33 | d << 3); }
			constexpr TWord lsrD(uint32_t d) { return alu(0x23 | d << 3); }
			// One row of the opcode map covers four instructions: acc turns MPY into MAC and rnd
			// turns either into its rounding form, while k negates the product. For example mpy(4,
			// 0, 0, 0, 1) is the byte c1, MPYR on x0 and y1 into a.
			constexpr TWord mpy(uint32_t qqq, uint32_t d, uint32_t k, uint32_t acc, uint32_t rnd) { return alu(0x80 | qqq << 4 | d << 3 | k << 2 | acc << 1 | rnd); }
			constexpr TWord max() { return alu(0x1d); }
			constexpr TWord maxm() { return alu(0x15); }
			constexpr TWord neg(uint32_t d) { return alu(0x36 | d << 3); }
			constexpr TWord not_(uint32_t d) { return alu(0x17 | d << 3); }
			constexpr TWord or_(uint32_t jj, uint32_t d) { return alu(0x42 | jj << 4 | d << 3); }
			constexpr TWord rnd(uint32_t d) { return alu(0x11 | d << 3); }
			constexpr TWord rol(uint32_t d) { return alu(0x37 | d << 3); }
			constexpr TWord sub(uint32_t jjj, uint32_t d) { return alu(0x04 | jjj << 4 | d << 3); }
			constexpr TWord subl(uint32_t d) { return alu(0x16 | d << 3); }
			constexpr TWord tfr(uint32_t jjj, uint32_t d) { return alu(0x01 | jjj << 4 | d << 3); }
			constexpr TWord tst(uint32_t d) { return alu(0x03 | d << 3); }

			// xx is a six-bit unsigned value in bits 13..8, so it must stay within 0 to 63; a
			// larger one would spill into the opcode bits above it.
			constexpr TWord addxx(uint32_t xx, uint32_t d) { return 0x014080 | xx << 8 | d << 3; }
			// The xxxx forms need their 24-bit operand as a second program word, which the rows
			// append after the encoded word.
			constexpr TWord addxxxx(uint32_t d) { return 0x0140c0 | d << 3; }
			constexpr TWord subxx(uint32_t xx, uint32_t d) { return 0x014084 | xx << 8 | d << 3; }
			constexpr TWord subxxxx(uint32_t d) { return 0x0140c4 | d << 3; }
			constexpr TWord cmpxx(uint32_t xx, uint32_t d) { return 0x014085 | xx << 8 | d << 3; }
			constexpr TWord cmpxxxx(uint32_t d) { return 0x0140c5 | d << 3; }
			constexpr TWord andxx(uint32_t xx, uint32_t d) { return 0x014086 | xx << 8 | d << 3; }
			constexpr TWord andxxxx(uint32_t d) { return 0x0140c6 | d << 3; }
			constexpr TWord orxx(uint32_t xx, uint32_t d) { return 0x014082 | xx << 8 | d << 3; }
			constexpr TWord orxxxx(uint32_t d) { return 0x0140c2 | d << 3; }
			// ee selects the part of SR that is changed: 0 is MR, bits 15..8, and 1 is CCR, bits
			// 7..0.
			constexpr TWord andi(uint32_t imm, uint32_t ee) { return 0x0000b8 | imm << 8 | ee; }
			constexpr TWord ori(uint32_t imm, uint32_t ee) { return 0x0000f8 | imm << 8 | ee; }
			// Here s is the source accumulator in bit 7, ii the count in bits 6..1 and d the
			// destination in bit 0. Shifting a by 4 into b, aslii(0, 4, 1), gives 0x0c1d09.
			constexpr TWord aslii(uint32_t s, uint32_t ii, uint32_t d) { return 0x0c1d00 | s << 7 | ii << 1 | d; }
			constexpr TWord asrii(uint32_t s, uint32_t ii, uint32_t d) { return 0x0c1c00 | s << 7 | ii << 1 | d; }
			// sss names the register with the count, or with the control word in the bit-field
			// instructions: 3 is b1, 4 to 7 are x0, y0, x1 and y1. The value 0 names no register,
			// a case that has its own row in the shift test.
			constexpr TWord aslReg(uint32_t s, uint32_t sss, uint32_t d) { return 0x0c1e40 | s << 4 | sss << 1 | d; }
			constexpr TWord asrReg(uint32_t s, uint32_t sss, uint32_t d) { return 0x0c1e60 | s << 4 | sss << 1 | d; }
			constexpr TWord clb(uint32_t s, uint32_t d) { return 0x0c1e00 | s << 1 | d; }
			constexpr TWord dec(uint32_t d) { return 0x00000a | d; }
			constexpr TWord inc(uint32_t d) { return 0x000008 | d; }
			constexpr TWord dmac(uint32_t ss, uint32_t s6, uint32_t d, uint32_t k, uint32_t qqqq) { return 0x012480 | ss << 8 | s6 << 6 | d << 5 | k << 4 | qqqq; }
			constexpr TWord extractuReg(uint32_t s, uint32_t sss, uint32_t d) { return 0x0c1a80 | s << 4 | sss << 1 | d; }
			// The Co forms take their control word as a second program word, with the width from
			// bit 12 up and the offset in the low six bits: 0x008004 is width 8 at offset 4. The
			// Reg forms read the same layout from the register chosen by sss.
			constexpr TWord extractuCo(uint32_t s, uint32_t d) { return 0x0c1880 | s << 4 | d; }
			constexpr TWord insertReg(uint32_t qqq, uint32_t sss, uint32_t d) { return 0x0c1b00 | qqq << 4 | sss << 1 | d; }
			constexpr TWord insertCo(uint32_t qqq, uint32_t d) { return 0x0c1900 | qqq << 4 | d; }
			constexpr TWord lslii(uint32_t ii, uint32_t d) { return 0x0c1e80 | ii << 1 | d; }
			constexpr TWord lsrii(uint32_t ii, uint32_t d) { return 0x0c1ec0 | ii << 1 | d; }
			constexpr TWord lslReg(uint32_t sss, uint32_t d) { return 0x0c1e10 | sss << 1 | d; }
			constexpr TWord lsrReg(uint32_t sss, uint32_t d) { return 0x0c1e30 | sss << 1 | d; }
			// Multiplies by 2^-n, so n = 1 is a factor of 0.5. The qq code is not the one of mpyi:
			// here 0 is y1, 1 is x0 and 2 is y0, whereas in mpyi and mpyImm 0 is x0 and 2 is x1.
			constexpr TWord mpySn(uint32_t n, uint32_t qq, uint32_t d, uint32_t k, uint32_t acc, uint32_t rnd) { return 0x0100c0 | n << 8 | qq << 4 | d << 3 | k << 2 | acc << 1 | rnd; }
			// With s = 0 the first operand is signed and the second unsigned; with s = 1 both are
			// unsigned. mpysu uses s in the same way.
			constexpr TWord macsu(uint32_t s, uint32_t d, uint32_t k, uint32_t qqqq) { return 0x012680 | s << 6 | d << 5 | k << 4 | qqqq; }
			constexpr TWord mpysu(uint32_t s, uint32_t d, uint32_t k, uint32_t qqqq) { return 0x012780 | s << 6 | d << 5 | k << 4 | qqqq; }
			constexpr TWord mpyi(uint32_t qq, uint32_t d, uint32_t k) { return 0x0141c0 | qq << 4 | d << 3 | k << 2; }
			constexpr TWord normf(uint32_t sss, uint32_t d) { return 0x0c1e20 | sss << 1 | d; }
			// ADC and SBC sit in gaps of other instructions: adc(0, d) is the byte that tfr with
			// jjj 2 would give, and sbc(0, d) the one of cmp with jjj 2. This is why a source code
			// of 2 or 3 must not be passed to tfr or cmp.
			constexpr TWord adc(uint32_t j, uint32_t d) { return alu(0x21 | j << 4 | d << 3); }
			constexpr TWord sbc(uint32_t j, uint32_t d) { return alu(0x25 | j << 4 | d << 3); }
			constexpr TWord subr(uint32_t d) { return alu(0x06 | d << 3); }
			constexpr TWord ror(uint32_t d) { return alu(0x27 | d << 3); }
			constexpr TWord cmpu(uint32_t ggg, uint32_t d) { return 0x0c1ff0 | ggg << 1 | d; }
			constexpr TWord eorxx(uint32_t xx, uint32_t d) { return 0x014083 | xx << 8 | d << 3; }
			constexpr TWord eorxxxx(uint32_t d) { return 0x0140c3 | d << 3; }
			constexpr TWord merge(uint32_t sss, uint32_t d) { return 0x0c1b80 | sss << 1 | d; }
			constexpr TWord extractReg(uint32_t s, uint32_t sss, uint32_t d) { return 0x0c1a00 | s << 4 | sss << 1 | d; }
			constexpr TWord extractCo(uint32_t s, uint32_t d) { return 0x0c1800 | s << 4 | d; }
			// rrr is the address register that counts the shifts, up for a right shift and down
			// for a left one.
			constexpr TWord norm(uint32_t rrr, uint32_t d) { return 0x01d815 | rrr << 8 | d << 3; }
			// MPYI's row with accumulate (bit 1) and round (bit 0): MACI, MACRI, MPYRI
			constexpr TWord mpyImm(uint32_t qq, uint32_t d, uint32_t k, uint32_t acc, uint32_t rnd) { return 0x0141c0 | qq << 4 | d << 3 | k << 2 | acc << 1 | rnd; }
			// cccc is the condition: 0 is carry clear, 8 carry set, 2 not equal, 10 equal and 15
			// less or equal. ttt is the source address register and tttDst the destination, so
			// tccRR(10, 1, 0, 0, 0) is teq b,a r1,r0.
			constexpr TWord tccRR(uint32_t cccc, uint32_t ttt, uint32_t jjj, uint32_t d, uint32_t tttDst) { return 0x030000 | cccc << 12 | ttt << 8 | jjj << 4 | d << 3 | tttDst; }
			constexpr TWord tcc(uint32_t cccc, uint32_t jjj, uint32_t d) { return 0x020000 | cccc << 12 | jjj << 4 | d << 3; }
			constexpr TWord tccR(uint32_t cccc, uint32_t ttt, uint32_t tttDst) { return 0x020800 | cccc << 12 | ttt << 8 | tttDst; }
		}

		// Joins the 8-bit extension and the two 24-bit words of an accumulator. In this notation
		// acc(0xff, 0x800000, 0) is -1.0 and acc(0, 0x400000, 0) is 0.5.
		constexpr uint64_t acc(const uint32_t _a2, const uint32_t _a1, const uint32_t _a0) { return accu(_a2, _a1, _a0); }
		// Builds a 48-bit X or Y from its upper and lower word. Both are masked to 24 bits, so a
		// too wide constant cannot disturb its neighbour.
		constexpr uint64_t xy(const uint32_t _hi, const uint32_t _lo) { return (uint64_t(_hi & 0xffffff) << 24) | (_lo & 0xffffff); }

		struct Row
		{
			const char* name;
			std::vector<TWord> words;
			// Just the first word is checked; later instructions of a longer program are covered
			// by the expected registers alone.
			Instruction inst;		// what the first word must decode to
			State in;
			State out;
			// Has to be given for programs of several instructions; with the default of 1 the
			// later ones would not be counted in the run. The operand word of a two-word
			// instruction does not add to it.
			uint32_t instructions = 1;
		};

		// Checks the encoding once per row and then runs the row in the three modes. A wrong
		// encoding does not stop the row, so when both checks fail the one named encoding is the
		// one to look at first.
		void runRows(const std::vector<Row>& _rows)
		{
			for(const auto& row : _rows)
			{
				EXPECT_EQ(runner().decode(row.words.front()), row.inst) << row.name << ": encoding";
				for(const auto mode : g_runModes)
				{
					const auto out = runner().run(row.words, row.instructions, row.in, mode);
					expectState(row.out, out, std::string(row.name) + " (" + modeName(mode) + ")");
				}
			}
		}

		// Mind the order: a, b and SR come first because nearly all rows need them, then x, y, r0
		// and r1, unlike the order of the fields in State.
		State st(const uint64_t _a, const uint64_t _b, const TWord _sr, const uint64_t _x = 0, const uint64_t _y = 0, const TWord _r0 = 0, const TWord _r1 = 0)
		{
			State s;
			s.a = _a; s.b = _b; s.sr = _sr; s.x = _x; s.y = _y; s.r0 = _r0; s.r1 = _r1;
			return s;
		}
	}

	// ---- arithmetic ----

	TEST(JitOpsAlu, Arithmetic)
	{
		const uint64_t minus1 = M56;
		// E is clear while bits 55..47 are all equal, and U is set while bits 47 and 46 are equal.
		// For sub #63 from 0, A1 becomes 0x1000000 - 0x3f = 0xffffc1 with a borrow into A2: bits
		// 55..46 are all ones, which gives N and U without E, and the borrow gives C. The subl row
		// with a changed sign expects V but no L, while the asl rows of the shift test expect
		// both.
		runRows({
			{"add: -1 + -1 carries, no overflow", {enc::add(1, 0)}, Add_SD, st(minus1, minus1, 0), st(minus1 - 1, minus1, C | N | U)},
			{"add: 7fff.. + 1 crosses into the sign, V stays clear", {enc::add(1, 0)}, Add_SD, st(0x007fffffffffffff, 1, V),
				st(0x0080000000000000, 1, N | E | U)},
			{"add: a zero result", {enc::add(1, 0)}, Add_SD, st(1, minus1, 0), st(0, minus1, C | Z | U)},
			{"add x0: the word in bits 47..24 with its sign", {enc::add(4, 1)}, Add_SD, st(0, 0, 0, xy(0, 0x800000)), st(0, acc(0xff, 0x800000, 0), N, xy(0, 0x800000))},
			{"add x: 48 bits with their sign", {enc::add(2, 0)}, Add_SD, st(0, 0, 0, xy(0xc00000, 1)), st(acc(0xff, 0xc00000, 1), 0, N | U, xy(0xc00000, 1))},
			{"add #xx", {enc::addxx(0x3f, 0)}, Add_xx, st(0, 0, 0), st(acc(0, 0x3f, 0), 0, U)},
			{"add #xxxx $800000 adds -1.0", {enc::addxxxx(0), 0x800000}, Add_xxxx, st(0, 0, 0), st(acc(0xff, 0x800000, 0), 0, N)},
			{"sub #xx 63", {enc::subxx(63, 1)}, Sub_xx, st(0, 0, 0), st(0, acc(0xff, 0xffffc1, 0), C | N | U)},
			{"sub: borrow", {enc::sub(1, 1)}, Sub_SD, st(1, 0, V), st(1, minus1, C | N | U)},
			{"sub #xxxx", {enc::subxxxx(0), 0x400000}, Sub_xxxx, st(acc(0, 0x400000, 0), 0, 0), st(0, 0, Z | U)},
			{"cmp b,a equal: Z, nothing changes", {enc::cmp(0, 0)}, Cmp_S1S2, st(0x123456789abc, 0x123456789abc, C | V), st(0x123456789abc, 0x123456789abc, Z | U)},
			{"cmp: borrow", {enc::cmp(0, 0)}, Cmp_S1S2, st(0, 1, 0), st(0, 1, C | N | U)},
			{"cmp #xx", {enc::cmpxx(1, 0)}, Cmp_xxS2, st(acc(0, 1, 0), 0, 0), st(acc(0, 1, 0), 0, Z | U)},
			{"cmp #xxxx", {enc::cmpxxxx(1), 0xffffff}, Cmp_xxxxS2, st(0, acc(0xff, 0xffffff, 0), 0), st(0, acc(0xff, 0xffffff, 0), Z | U)},
			{"cmpm with a negative accumulator source leaves it", {enc::cmpm(0, 1)}, Cmpm_S1S2, st(acc(0xff, 0xc00000, 0), acc(0, 0x400000, 0), 0),
				st(acc(0xff, 0xc00000, 0), acc(0, 0x400000, 0), Z | U)},
			{"inc of all ones carries to 0", {enc::inc(0)}, Inc, st(minus1, 0, V), st(0, 0, C | Z | U)},
			{"dec of 0 borrows", {enc::dec(1)}, Dec, st(0, 0, 0), st(0, minus1, C | N | U)},
			{"neg of 0, C unchanged", {enc::neg(0)}, Neg, st(0, 0, C | V), st(0, 0, C | Z | U)},
			{"neg of the most negative value stays, V clear", {enc::neg(0)}, Neg, st(0x0080000000000000, 0, 0), st(0x0080000000000000, 0, N | E | U)},
			{"abs of the most negative value stays", {enc::abs(0)}, Abs, st(0x0080000000000000, 0, V | C), st(0x0080000000000000, 0, V | C | N | E | U)},
			{"abs of -1", {enc::abs(1)}, Abs, st(0, minus1, 0), st(0, 1, U)},
			{"tst: V cleared, C kept", {enc::tst(0)}, Tst, st(0, 0, C | V), st(0, 0, C | Z | U)},
			{"clr: Z and U set, C and L kept", {enc::clr(1)}, Clr, st(0, 0x1234, C | L | V | N | E), st(0, 0, C | L | Z | U)},
			{"addl: 2a + b", {enc::addl(0)}, Addl, st(acc(0, 0x100000, 0), acc(0, 1, 0), 0), st(acc(0, 0x200001, 0), acc(0, 1, 0), U)},
			{"addl: carry of the sign-extended sum", {enc::addl(0)}, Addl, st(minus1, minus1, V), st(minus1 - 2, minus1, C | N | U)},
			{"addr: a/2 + b", {enc::addr(0)}, Addr, st(acc(0, 0x200000, 0), acc(0, 1, 0), 0), st(acc(0, 0x100001, 0), acc(0, 1, 0), U)},
			{"addr: carry out of bit 55", {enc::addr(0)}, Addr, st(minus1, minus1, V), st(minus1 - 1, minus1, C | N | U)},
			{"subl: 2a - b, sign unchanged", {enc::subl(0)}, Subl, st(acc(0, 0x100000, 0), acc(0, 1, 0), 0), st(acc(0, 0x1fffff, 0), acc(0, 1, 0), U)},
			{"subl: sign changed sets V and C", {enc::subl(0)}, Subl, st(0x0040000000000000, 0, 0), st(0x0080000000000000, 0, C | V | N | E | U)},
			{"max: equal transfers, C clear", {enc::max()}, Max, st(5, 5, C), st(5, 5, 0)},
			{"max: a < b, no transfer, C set", {enc::max()}, Max, st(minus1, 5, 0), st(minus1, 5, C)},
			{"max: a > b transfers", {enc::max()}, Max, st(7, minus1, C), st(7, 7, 0)},
			{"maxm: |a| >= |b| transfers the signed a", {enc::maxm()}, Maxm, st(minus1 - 6, 3, C), st(minus1 - 6, minus1 - 6, 0)},
			{"maxm: |a| < |b| keeps b", {enc::maxm()}, Maxm, st(2, minus1 - 6, 0), st(2, minus1 - 6, C)},
			{"tfr x0,a: no CCR change", {enc::tfr(4, 0)}, Tfr, st(5, 0, C | Z | L, xy(0, 0x800000)), st(acc(0xff, 0x800000, 0), 0, C | Z | L, xy(0, 0x800000))},
			{"tfr b,a", {enc::tfr(0, 0)}, Tfr, st(5, 0x0012345678abcdef, V), st(0x0012345678abcdef, 0x0012345678abcdef, V)},
		});
	}

	TEST(JitOpsAlu, Rounding)
	{
		// The scaled rows move the rounding constant. Scaling down adds 0x1000000 and drops 25
		// bits: a tie of 0x1000000 becomes 0x2000000, and clearing bit 25 to make it even leaves
		// 0. Scaling up adds 0x400000 and drops 23 bits: 0xc00000 becomes 0x1000000, whose bit 23
		// is already even. In the overflow row the rounding constant alone carries the largest
		// positive value into the sign bit.
		runRows({
			{"rnd: a tie rounds to even (down)", {enc::rnd(0)}, Rnd, st(0x0000000000800000, 0, 0), st(0, 0, Z | U)},
			{"rnd: a tie rounds to even (up)", {enc::rnd(0)}, Rnd, st(0x0000000001800000, 0, 0), st(0x0000000002000000, 0, U)},
			{"rnd: two's complement with RM", {enc::rnd(0)}, Rnd, st(0x0000000000800000, 0, SR_RM), st(0x0000000001000000, 0, SR_RM | U)},
			{"rnd: overflow reports V and L", {enc::rnd(0)}, Rnd, st(0x007fffffff800000, 0, 0), st(0x0080000000000000, 0, V | L | N | E | U)},
			{"rnd: scale down rounds at bit 24", {enc::rnd(0)}, Rnd, st(0x0000000001000000, 0, SR_S0), st(0, 0, SR_S0 | Z | U)},
			{"rnd: scale down, above the tie", {enc::rnd(0)}, Rnd, st(0x0000000001000001, 0, SR_S0), st(0x0000000002000000, 0, SR_S0 | U)},
			{"rnd: scale up rounds at bit 22", {enc::rnd(0)}, Rnd, st(0x0000000000c00000, 0, SR_S1), st(0x0000000001000000, 0, SR_S1 | U)},
			{"rnd: both scaling bits round like none", {enc::rnd(0)}, Rnd, st(0x0000000000800001, 0, SR_S0 | SR_S1), st(0x0000000001000000, 0, SR_S0 | SR_S1 | U)},
			{"rnd: negative value", {enc::rnd(1)}, Rnd, st(0, 0x00ffffffff7fffff, 0), st(0, 0x00ffffffff000000, N | U)},
		});
	}

	TEST(JitOpsAlu, ConditionCodesUnderScaling)
	{
		// bits 47 and 46 set, everything else clear
		const uint64_t v = 0x0000c00000000000;
		// Unscaled, bits 55..47 are 000000001, so E is set, and bits 47 and 46 are equal, so U is
		// set. Scaled down, E looks at bits 55..48, all clear, and U at bits 48 and 47, which
		// differ. Scaled up, E starts at bit 46 and is set, and U compares bits 46 and 45, which
		// differ. One value thus tells the three modes apart.
		runRows({
			{"no scaling: U = 1, E = 1", {enc::tst(0)}, Tst, st(v, 0, 0), st(v, 0, U | E)},
			{"scale down: U = 0, E = 0", {enc::tst(0)}, Tst, st(v, 0, SR_S0), st(v, 0, SR_S0)},
			{"scale up: U = 0, E = 1", {enc::tst(0)}, Tst, st(v, 0, SR_S1), st(v, 0, SR_S1 | E)},
		});
	}

	TEST(JitOpsAlu, TransferOnCondition)
	{
		// In the last two rows the condition depends on a result earlier in the same block, not on
		// the SR the block started with. SR starts as 0, so if tfr lost the Z left by tst, teq
		// would not be taken and r0 would stay 0x10 instead of becoming 0x20.
		runRows({
			{"tcc x0,a taken", {enc::tcc(0, 4, 0)}, Tcc_S1D1, st(1, 2, 0, xy(0, 0x800000)), st(acc(0xff, 0x800000, 0), 2, 0, xy(0, 0x800000))},
			{"tcs x0,a not taken", {enc::tcc(8, 4, 0)}, Tcc_S1D1, st(1, 2, 0, xy(0, 0x800000)), st(1, 2, 0, xy(0, 0x800000))},
			{"teq b,a r1,r0 taken", {enc::tccRR(10, 1, 0, 0, 0)}, Tcc_S1D1S2D2, st(1, 2, Z, 0, 0, 0x10, 0x20), st(2, 2, Z, 0, 0, 0x20, 0x20)},
			{"teq b,a r1,r0 not taken", {enc::tccRR(10, 1, 0, 0, 0)}, Tcc_S1D1S2D2, st(1, 2, 0, 0, 0, 0x10, 0x20), st(1, 2, 0, 0, 0, 0x10, 0x20)},
			{"tne r1,r0 taken", {enc::tccR(2, 1, 0)}, Tcc_S2D2, st(0, 0, 0, 0, 0, 0x10, 0x20), st(0, 0, 0, 0, 0, 0x20, 0x20)},
			{"tne r0,r0 emits nothing", {enc::tccR(2, 0, 0)}, Tcc_S2D2, st(0, 0, C, 0, 0, 0x10, 0x20), st(0, 0, C, 0, 0, 0x10, 0x20)},
			{"tst then tle: the pending Z decides", {enc::tst(0), enc::tccR(15, 1, 0)}, Tst, st(0, 0, 0, 0, 0, 0x10, 0x20), st(0, 0, Z | U, 0, 0, 0x20, 0x20), 2},
			{"tfr leaves pending bits pending", {enc::tst(0), enc::tfr(0, 1), enc::tccR(10, 1, 0)}, Tst, st(0, 7, 0, 0, 0, 0x10, 0x20), st(0, 0, Z | U, 0, 0, 0x20, 0x20), 3},
		});
	}

	// ---- multiply ----

	TEST(JitOpsAlu, Multiply)
	{
		// Products are fractional: the integer product is doubled. 0x800000 squared gives 2^47,
		// which is +1.0 and still fits because of the extension bits, so E is set and V is not. In
		// the mac row 0x7fffff squared and doubled is 0x7ffffe000002; added to the largest
		// positive value it gives 0x807ffffe000001, past 55 bits, so V and L are set and the low
		// 56 bits are stored.
		runRows({
			{"mpy x0,x0: -1.0 squared is +1.0", {enc::mpy(0, 0, 0, 0, 0)}, Mpy_S1S2, st(0, 0, 0, xy(0, 0x800000)), st(0x0000800000000000, 0, E, xy(0, 0x800000))},
			{"mpy x1,x0: 0.5 * 0.5", {enc::mpy(2, 0, 0, 0, 0)}, Mpy_S1S2, st(0, 0, 0, xy(0x400000, 0x400000)), st(0x0000200000000000, 0, U, xy(0x400000, 0x400000))},
			{"mpy -x0,x0", {enc::mpy(0, 0, 1, 0, 0)}, Mpy_S1S2, st(0, 0, 0, xy(0, 0x400000)), st(0x00ffe00000000000, 0, N | U, xy(0, 0x400000))},
			{"mpy y1,#0: times 1.0", {enc::mpySn(0, 0, 0, 0, 0, 0)}, Mpy_Sn, st(0, 0, 0, 0, xy(0x812345, 0)), st(acc(0xff, 0x812345, 0), 0, N, 0, xy(0x812345, 0))},
			{"mpy y1,#24: zero", {enc::mpySn(24, 0, 0, 0, 0, 0)}, Mpy_Sn, st(5, 0, 0, 0, xy(0x812345, 0)), st(0, 0, Z | U, 0, xy(0x812345, 0))},
			{"mpy -x0,#1: the negated constant", {enc::mpySn(1, 1, 0, 1, 0, 0)}, Mpy_Sn, st(0, 0, 0, xy(0, 0x400000)), st(0x00ffe00000000000, 0, N | U, xy(0, 0x400000))},
			{"mac x0,x0 overflows: V, L, low 56 bits", {enc::mpy(0, 0, 0, 1, 0)}, Mac_S1S2, st(0x007fffffffffffff, 0, 0, xy(0, 0x7fffff)),
				st(0x00807ffffe000001, 0, V | L | N | E, xy(0, 0x7fffff))},
			{"mpyr: a tie rounds to even", {enc::mpy(4, 0, 0, 0, 1)}, Mpyr_S1S2, st(0, 0, 0, xy(0, 1), xy(0x400000, 0)), st(0, 0, Z | U, xy(0, 1), xy(0x400000, 0))},
			{"mpyr with RM rounds up", {enc::mpy(4, 0, 0, 0, 1)}, Mpyr_S1S2, st(0, 0, SR_RM, xy(0, 1), xy(0x400000, 0)), st(0x1000000, 0, SR_RM | U, xy(0, 1), xy(0x400000, 0))},
			{"mpyi #$c00000 (-0.5) by 0.5", {enc::mpyi(0, 0, 0), 0xc00000}, Mpyi, st(0, 0, 0, xy(0, 0x400000)), st(0x00ffe00000000000, 0, N | U, xy(0, 0x400000))},
			{"mpy uu: unsigned all ones", {enc::mpysu(1, 0, 0, 0xd)}, Mpysu, st(0, 0, V, xy(0, 0xffffff), xy(0, 0xffffff)),
				st(0x0001fffffc000002, 0, V | E | U, xy(0, 0xffffff), xy(0, 0xffffff))},
			{"mpy su: signed by unsigned", {enc::mpysu(0, 0, 0, 0xd)}, Mpysu, st(0, 0, 0, xy(0, 0xffffff), xy(0, 0xffffff)),
				st(0x00fffffffe000002, 0, N | U, xy(0, 0xffffff), xy(0, 0xffffff))},
			{"macuu on a negative accumulator: bits 63..56 clear", {enc::macsu(1, 0, 0, 0xd)}, Macsu, st(M56 - 3, 0, V, xy(0, 1), xy(0, 1)),
				st(M56 - 1, 0, V | N | U, xy(0, 1), xy(0, 1))},
			{"dmac: a negative accumulator shifted by 24", {enc::dmac(0, 0, 0, 0, 0)}, Dmac, st(0x00ff000000000000, 0, V), st(0x00ffffffff000000, 0, N | U)},
			{"dmac: product added", {enc::dmac(0, 0, 0, 0, 0)}, Dmac, st(acc(0, 1, 0), 0, 0, xy(0, 0x400000)), st(0x0000200000000001, 0, U, xy(0, 0x400000))},
		});
	}

	// ---- logic ----

	TEST(JitOpsAlu, Logic)
	{
		// Logic operations touch bits 47..24 alone, and Z and N come from these 24 bits. The rows
		// put values into the extension and the low word to show that they survive and do not take
		// part in Z: the eor row has A2 = 0x80 and still expects Z. V is cleared, except by not,
		// which leaves it as it was.
		runRows({
			{"and #0 clears A1 only", {enc::andxx(0, 0)}, And_xx, st(acc(0x12, 0x345678, 0x9abcde), 0, C | V | N), st(acc(0x12, 0, 0x9abcde), 0, C | Z)},
			{"and x0,a", {enc::and_(0, 0)}, And_SD, st(acc(0, 0xf0f0f0, 1), 0, V, xy(0, 0x8f00ff)), st(acc(0, 0x8000f0, 1), 0, N, xy(0, 0x8f00ff))},
			{"and #xxxx", {enc::andxxxx(1), 0x00ff00}, And_xxxx, st(0, acc(0xff, 0xffffff, 0xffffff), 0), st(0, acc(0xff, 0x00ff00, 0xffffff), 0)},
			{"eor x0,a with x0 = a1: zero with D2, D0 set", {enc::eor(0, 0)}, Eor_SD, st(acc(0x80, 0x123456, 0xffffff), 0, 0, xy(0, 0x123456)),
				st(acc(0x80, 0, 0xffffff), 0, Z, xy(0, 0x123456))},
			{"or #xx", {enc::orxx(0x20, 0)}, Or_xx, st(acc(0, 0x800000, 0), 0, V | U | E), st(acc(0, 0x800020, 0), 0, N | U | E)},
			{"or y1,b", {enc::or_(3, 1)}, Or_SD, st(0, 0, 0, 0, xy(0x000100, 0)), st(0, acc(0, 0x000100, 0), 0, 0, xy(0x000100, 0))},
			{"or #xxxx", {enc::orxxxx(0), 0x800001}, Or_xxxx, st(0, 0, 0), st(acc(0, 0x800001, 0), 0, N)},
			{"not of ffffff: zero, V kept", {enc::not_(0)}, Not, st(acc(0x55, 0xffffff, 0x66), 0, V | C), st(acc(0x55, 0, 0x66), 0, V | C | Z)},
			{"not of 0", {enc::not_(1)}, Not, st(0, 0, 0), st(0, acc(0, 0xffffff, 0), N)},
			{"rol with C clear", {enc::rol(0)}, Rol, st(acc(1, 0x800000, 2), 0, V), st(acc(1, 0, 2), 0, C | Z)},
			{"rol shifts C in", {enc::rol(0)}, Rol, st(acc(0, 0x400001, 0), 0, C), st(acc(0, 0x800003, 0), 0, N)},
			{"andi ccr clears bits, L and S too", {enc::andi(0x0e, 1)}, Andi, st(0, 0, 0xff), st(0, 0, 0x0e)},
			{"ori ccr sets bits", {enc::ori(0x41, 1)}, Ori, st(0, 0, Z), st(0, 0, Z | C | L)},
			{"andi mr", {enc::andi(0xfc, 0)}, Andi, st(0, 0, 0x0300 | C), st(0, 0, C)},
			{"ori mr", {enc::ori(0x03, 0)}, Ori, st(0, 0, N), st(0, 0, 0x0300 | N)},
			{"andi after tst: pending bits of set positions stay pending", {enc::tst(0), enc::andi(0xfe, 1)}, Tst, st(0, 0, C), st(0, 0, Z | U), 2},
		});
	}

	// ---- shifts ----

	TEST(JitOpsAlu, Shifts)
	{
		// Register counts are treated in two ways. The shifts take the low six bits, so 0x41
		// shifts by 1 and 0xbadbad by 45. normf limits its signed count instead: the low six bits
		// of -100 would be 28, but the row expects 1 to be shifted out altogether. The clb results
		// are 9 minus the number of equal leading bits: 1 has 55 leading zeros, and 9 - 55 = -46
		// is 0xffffd2.
		runRows({
			{"asl: into the sign sets V and L", {enc::aslD(0)}, Asl_D, st(0x0040000000000000, 0, 0), st(0x0080000000000000, 0, V | N | E | U | L)},
			{"asl: out of the sign sets C and V", {enc::aslD(0)}, Asl_D, st(0x0080000000000000, 0, 0), st(0, 0, C | V | Z | U | L)},
			{"asl #4,a,b", {enc::aslii(0, 4, 1)}, Asl_ii, st(0x0001234567890abc, 0, 0), st(0x0001234567890abc, 0x001234567890abc0, E | U)},
			{"asl #0 leaves the value, C = V = 0", {enc::aslii(0, 0, 0)}, Asl_ii, st(0x0081234567890abc, 0, C | V), st(0x0081234567890abc, 0, N | E | U)},
			{"asl #56: all out, C = bit 0", {enc::aslii(1, 56, 0)}, Asl_ii, st(0, 1, 0), st(0, 1, C | V | Z | U | L)},
			{"asl x0,a,a: count from x0", {enc::aslReg(0, 4, 0)}, Asl_S1S2D, st(1, 0, 0, xy(0, 3)), st(8, 0, U, xy(0, 3))},
			{"asl count AND 63", {enc::aslReg(0, 4, 0)}, Asl_S1S2D, st(1, 0, 0, xy(0, 0x41)), st(2, 0, U, xy(0, 0x41))},
			{"asr: 1 out into C", {enc::asrD(0)}, Asr_D, st(1, 0, V), st(0, 0, C | Z | U)},
			{"asr #0 leaves the value, C = 0", {enc::asrii(0, 0, 0)}, Asr_ii, st(0x0000123400000001, 0, C), st(0x0000123400000001, 0, U)},
			{"asr #56 of a negative value: -1 with C set", {enc::asrii(0, 56, 1)}, Asr_ii, st(0x0080000000000000, 0, 0), st(0x0080000000000000, M56, C | N | U)},
			{"asr #63 of a positive value: 0 with C clear", {enc::asrii(0, 63, 0)}, Asr_ii, st(0x007fffffffffffff, 0, C), st(0, 0, Z | U)},
			{"asr y1,b,a: count from y1", {enc::asrReg(1, 7, 0)}, Asr_S1S2D, st(0, 0x00f0000000000010, 0, 0, xy(4, 0)), st(0x00ff000000000001, 0x00f0000000000010, N | U | E, 0, xy(4, 0))},
			{"lsl #0 leaves D1, C = 0", {enc::lslii(0, 0)}, Lsl_ii, st(acc(0x12, 0x800001, 0x34), 0, C | V), st(acc(0x12, 0x800001, 0x34), 0, N)},
			{"lsl: top bit into C", {enc::lslD(0)}, Lsl_D, st(acc(0x12, 0x800001, 0x34), 0, 0), st(acc(0x12, 0x000002, 0x34), 0, C)},
			{"lsl #23", {enc::lslii(23, 1)}, Lsl_ii, st(0, acc(0, 3, 0), 0), st(0, acc(0, 0x800000, 0), C | N)},
			{"lsr by 1 of 1: 0 with C and Z", {enc::lsrD(0)}, Lsr_D, st(acc(0xff, 1, 0xffffff), 0, 0), st(acc(0xff, 0, 0xffffff), 0, C | Z)},
			{"lsr #0 leaves D1", {enc::lsrii(0, 0)}, Lsr_ii, st(acc(0, 0x800000, 0), 0, C), st(acc(0, 0x800000, 0), 0, N)},
			{"lsr #31: everything out", {enc::lsrii(31, 0)}, Lsr_ii, st(acc(0, 0xffffff, 0), 0, 0), st(acc(0, 0, 0), 0, Z)},
			{"lsl x0,a: count from x0", {enc::lslReg(4, 0)}, Lsl_SD, st(acc(0, 0x000101, 0), 0, 0, xy(0, 8)), st(acc(0, 0x010100, 0), 0, 0, xy(0, 8))},
			{"lsl by 24 from a register: bit 0 into C, D1 = 0", {enc::lslReg(4, 0)}, Lsl_SD, st(acc(0, 0x000001, 0), 0, 0, xy(0, 24)), st(0, 0, C | Z, xy(0, 24))},
			{"lsl by 63 from a register: 0, C = 0", {enc::lslReg(4, 0)}, Lsl_SD, st(acc(0, 0xffffff, 0), 0, C, xy(0, 0xffffff)), st(0, 0, Z, xy(0, 0xffffff))},
			{"lsr by 24 from a register: bit 23 into C", {enc::lsrReg(5, 1)}, Lsr_SD, st(0, acc(0, 0x800000, 0), 0, 0, xy(0, 24)), st(0, 0, C | Z, 0, xy(0, 24))},
			{"lsr by a register takes its low six bits: 64 is 0", {enc::lsrReg(5, 1)}, Lsr_SD, st(0, acc(0, 0x800000, 0), C, 0, xy(0, 64)), st(0, acc(0, 0x800000, 0), N, 0, xy(0, 64))},
			{"lsl by sss 000: the no-register value $badbad, 45", {enc::lslReg(0, 0)}, Lsl_SD, st(acc(0, 0xffffff, 0), 0, C), st(0, 0, Z)},
			{"normf -2: shifts left by 2", {enc::normf(4, 0)}, Normf, st(0x0000000000000003, 0, 0, xy(0, 0xfffffe)), st(0x000000000000000c, 0, U, xy(0, 0xfffffe))},
			{"normf 2: shifts right by 2", {enc::normf(4, 0)}, Normf, st(0x000000000000000e, 0, 0, xy(0, 2)), st(0x0000000000000003, 0, C | U, xy(0, 2))},
			{"normf -100: as far left as 63", {enc::normf(4, 0)}, Normf, st(1, 0, 0, xy(0, 0xffff9c)), st(0, 0, V | Z | U | L, xy(0, 0xffff9c))},
			{"normf 100 of a negative value: the sign", {enc::normf(4, 0)}, Normf, st(0x0080000000000000, 0, 0, xy(0, 100)), st(M56, 0, C | N | U, xy(0, 100))},
			{"clb of 0", {enc::clb(0, 1)}, Clb, st(0, 5, V | N), st(0, 0, Z)},
			{"clb of 1", {enc::clb(0, 1)}, Clb, st(1, 0, 0), st(1, acc(0xff, 0xffffd2, 0), N)},
			{"clb of 0040..", {enc::clb(1, 0)}, Clb, st(0, 0x0040000000000000, 0), st(acc(0, 8, 0), 0x0040000000000000, 0)},
			{"clb of a negative value", {enc::clb(1, 1)}, Clb, st(0, 0x00ffffffffffff00, 0), st(0, acc(0xff, 0xffffd9, 0), N)},
		});
	}

	// ---- bit fields ----

	TEST(JitOpsAlu, BitFields)
	{
		// The control 0x010008 is width 16 at offset 8, which cuts abcd out of ...78abcdef. The
		// control 0x018034 is width 24 at offset 52: just four of the 24 ones land inside the
		// accumulator, giving 0xf0000000000000. Without a mask the others would end up in bits
		// 63..56, which must stay clear.
		runRows({
			{"extractu #CO width 8 offset 4", {enc::extractuCo(0, 1), 0x008004}, Extractu_CO, st(0x0000000000000ff0, 0, C | V), st(0x0000000000000ff0, 0xff, U)},
			{"extractu #CO width 0", {enc::extractuCo(0, 1), 0x000004}, Extractu_CO, st(0x0000000000000ff0, 7, 0), st(0x0000000000000ff0, 0, Z | U)},
			{"extractu #CO width 56: all bits", {enc::extractuCo(1, 0), 0x038000}, Extractu_CO, st(0, M56, 0), st(M56, M56, N | U)},
			{"extractu #CO width above 56: empty", {enc::extractuCo(1, 0), 0x03f000}, Extractu_CO, st(5, M56, 0), st(0, M56, Z | U)},
			{"extractu x0,a,b", {enc::extractuReg(0, 4, 1)}, Extractu_S1S2, st(0x0012345678abcdef, 0, C, xy(0, 0x010008)), st(0x0012345678abcdef, 0xabcd, U, xy(0, 0x010008))},
			{"extractu register width 56", {enc::extractuReg(0, 4, 1)}, Extractu_S1S2, st(M56, 0, 0, xy(0, 0x038000)), st(M56, M56, N | U, xy(0, 0x038000))},
			{"extractu register width above 56: empty", {enc::extractuReg(0, 4, 1)}, Extractu_S1S2, st(M56, 5, 0, xy(0, 0x039000)), st(M56, 0, Z | U, xy(0, 0x039000))},
			{"insert #CO width 4 offset 0", {enc::insertCo(4, 0), 0x004000}, Insert_CO, st(0, 0, C | V, xy(0, 0xf)), st(0xf, 0, U, xy(0, 0xf))},
			{"insert keeps the bits around the field", {enc::insertCo(4, 0), 0x008010}, Insert_CO, st(0x0012345678abcdef, 0, 0, xy(0, 0x5a)),
				st(0x00123456785acdef, 0, E | U, xy(0, 0x5a))},
			{"insert y0 by x1's control", {enc::insertReg(5, 6, 1)}, Insert_S1S2, st(0, M56, 0, xy(0x018030, 0), xy(0, 0)),
				st(0, M56 & ~(0xffull << 48), U | E, xy(0x018030, 0), xy(0, 0))},
			{"insert reaching beyond bit 55 keeps bits 63..56 clear", {enc::insertCo(4, 0), 0x018034}, Insert_CO, st(0, 0, 0, xy(0, 0xffffff)),
				st(0x00f0000000000000, 0, N | E | U, xy(0, 0xffffff))},
		});
	}

	// ---- carry, unsigned compare, rotate right, merge, signed extract, normalise, immediate multiplies ----

	TEST(JitOpsAlu, CarryCompareRotateMergeExtractNormalise)
	{
		// norm decides from the E, U and Z in SR and not from the value: E shifts right, U without
		// E and Z shifts left, anything else does nothing. The row that shifts into the sign
		// relies on this, as its value has bits in the extension but its SR holds just U. In the
		// macri row 0x300000800001 - 0x200000000000 leaves 0x100000800001, and rounding lifts that
		// to A1 = 0x100001.
		runRows({
			{"adc x,a: the carry adds one", {enc::adc(0, 0)}, Adc, st(0, 0, C, xy(0, 1)), st(2, 0, U, xy(0, 1))},
			{"adc y,b: -1 + 0 + C carries out to 0", {enc::adc(1, 1)}, Adc, st(0, M56, C | V), st(0, 0, C | Z | U)},
			{"sbc x,a: the borrow takes one more", {enc::sbc(0, 0)}, Sbc, st(acc(0, 1, 0), 0, C, xy(1, 0)), st(M56, 0, C | N | U, xy(1, 0))},
			{"sbc y,b: no borrow, zero, V cleared", {enc::sbc(1, 1)}, Sbc, st(0, 5, V, 0, xy(0, 5)), st(0, 0, Z | U, 0, xy(0, 5))},
			{"subr: a / 2 - b", {enc::subr(0)}, Subr, st(acc(0, 0x200000, 0), acc(0, 1, 0), V), st(acc(0, 0x0fffff, 0), acc(0, 1, 0), U)},
			{"subr: a borrow", {enc::subr(0)}, Subr, st(0, 1, 0), st(M56, 1, C | N | U)},
			{"cmpu x0,a: a register above the accumulator borrows; E and U stay", {enc::cmpu(4, 0)}, Cmpu_S1S2, st(acc(0, 1, 0), 0, N | V | E | U, xy(0, 0x800000)),
				st(acc(0, 1, 0), 0, C | E | U, xy(0, 0x800000))},
			{"cmpu b,a: the low 48 bits equal, A2 and B2 not compared", {enc::cmpu(0, 0)}, Cmpu_S1S2, st(acc(0x12, 0x345678, 0x9abcde), acc(0xff, 0x345678, 0x9abcde), C),
				st(acc(0x12, 0x345678, 0x9abcde), acc(0xff, 0x345678, 0x9abcde), Z)},
			{"ror: C into bit 47, bit 24 into C", {enc::ror(0)}, Ror, st(acc(0x12, 0x000001, 0x345678), 0, C | V), st(acc(0x12, 0x800000, 0x345678), 0, C | N)},
			{"ror: zero, N and V cleared", {enc::ror(0)}, Ror, st(acc(0, 0, 0x123), 0, N | V), st(acc(0, 0, 0x123), 0, Z)},
			{"eor #xx: zero", {enc::eorxx(0x3f, 0)}, Eor_xx, st(acc(0xff, 0x00003f, 0x123), 0, C | V | N), st(acc(0xff, 0, 0x123), 0, C | Z)},
			{"eor #xxxx", {enc::eorxxxx(1), 0xf0f0f0}, Eor_xxxx, st(0, acc(0, 0x0f0f0f, 0), Z), st(0, acc(0, 0xffffff, 0), N)},
			{"merge x0,a: x0's low twelve bits over a1's", {enc::merge(4, 0)}, Merge, st(acc(0x12, 0xabcdef, 0x111111), 0, C | V, xy(0, 0x000123)),
				st(acc(0x12, 0x123def, 0x111111), 0, C, xy(0, 0x000123))},
			{"merge b1,a: bit 11 of S becomes the sign of D1", {enc::merge(3, 0)}, Merge, st(0, acc(0, 0x000800, 0), 0), st(acc(0, 0x800000, 0), acc(0, 0x000800, 0), N)},
			{"extract #CO: a field of ones is -1", {enc::extractCo(0, 1), 0x004004}, Extract_CO, st(0xf0, 0, C | V), st(0xf0, M56, N | U)},
			{"extract x0,b,a: a positive field", {enc::extractReg(1, 4, 0)}, Extract_S1S2, st(0, 0x7f, 0, xy(0, 0x008000)), st(0x7f, 0x7f, U, xy(0, 0x008000))},
			{"extract register width 56: the value itself", {enc::extractReg(0, 4, 1)}, Extract_S1S2, st(0x0080000000000001, 0, 0, xy(0, 0x038000)),
				st(0x0080000000000001, 0x0080000000000001, N | E | U, xy(0, 0x038000))},
			{"extract register width above 56: empty", {enc::extractReg(0, 4, 1)}, Extract_S1S2, st(M56, 5, 0, xy(0, 0x039000)), st(M56, 0, Z | U, xy(0, 0x039000))},
			{"extract #CO width 0: empty", {enc::extractCo(0, 1), 0x000000}, Extract_CO, st(0x123, 7, 0), st(0x123, 0, Z | U)},
			{"norm: unnormalised and not zero: left, r0 - 1, C stays", {enc::norm(0, 0)}, Norm, st(acc(0, 0x200000, 0), 0, U | C, 0, 0, 5), st(acc(0, 0x400000, 0), 0, C, 0, 0, 4)},
			{"norm: an integer part: right, r0 + 1", {enc::norm(0, 0)}, Norm, st(0x0001000000000000, 0, E | C, 0, 0, 5), st(0x0000800000000000, 0, E | C, 0, 0, 6)},
			{"norm: left into the sign sets V and L", {enc::norm(0, 0)}, Norm, st(0x0040000000000000, 0, U, 0, 0, 0), st(0x0080000000000000, 0, V | L | N | E | U, 0, 0, 0xffffff)},
			{"norm: normalised: nothing", {enc::norm(0, 0)}, Norm, st(acc(0, 0x400000, 0), 0, N | C, 0, 0, 5), st(acc(0, 0x400000, 0), 0, N | C, 0, 0, 5)},
			{"norm after cmp: the pending N stays when nothing shifts", {enc::cmpxx(0x12, 1), enc::norm(4, 1)}, Cmp_xxS2, st(0, 0x00ffa869bfaf1d76, 0), st(0, 0x00ffa869bfaf1d76, N), 2},
			{"norm after cmp and tcc", {enc::cmpxx(0x12, 1), enc::tcc(0, 5, 1), enc::norm(4, 1)}, Cmp_xxS2, st(0, 0x00ffa869bfaf1d76, 0, 0, xy(0, 0x52bd65)), st(0, 0x0052bd65000000, N, 0, xy(0, 0x52bd65)), 3},
			{"norm: zero: nothing", {enc::norm(1, 1)}, Norm, st(0, 0, U | Z, 0, 0, 0, 7), st(0, 0, U | Z, 0, 0, 0, 7)},
			{"maci: a + x0 * #imm", {enc::mpyImm(0, 0, 0, 1, 0), 0x400000}, Maci_xxxx, st(acc(0, 0x100000, 0), 0, 0, xy(0, 0x400000)), st(acc(0, 0x300000, 0), 0, U, xy(0, 0x400000))},
			{"macri: a - x0 * #imm, rounded", {enc::mpyImm(0, 0, 1, 1, 1), 0x400000}, Macri_xxxx, st(acc(0, 0x300000, 0x800001), 0, 0, xy(0, 0x400000)),
				st(acc(0, 0x100001, 0), 0, U, xy(0, 0x400000))},
			{"mpyri: x1 * #imm, rounded", {enc::mpyImm(2, 0, 0, 0, 1), 0x000001}, Mpyri, st(5, 0, 0, xy(0x800000, 0)), st(acc(0xff, 0xffffff, 0), 0, N | U, xy(0x800000, 0))},
			{"mpyr y0,#1,b: times 0.5, rounded", {enc::mpySn(1, 2, 1, 0, 0, 1)}, Mpyr_Sn, st(0, 7, 0, 0, xy(0, 0x400000)), st(0, acc(0, 0x200000, 0), U, 0, xy(0, 0x400000))},
		});
	}

	// ---- condition codes across instructions of one block ----

	TEST(JitOpsAlu, LazyConditionCodes)
	{
		// These rows need at least two instructions in one block, because at the end of a block
		// the condition codes are complete. In the last row the first mac leaves 0x807ffffe000001,
		// which reads as a negative number; adding 0x7ffffe000002 to it gives 0x80fffffc000003
		// without an overflow. V therefore ends clear, while L still tells of the first mac.
		runRows({
			{"L stays set after a later result without overflow", {enc::rnd(0), enc::tst(1)}, Rnd, st(0x007fffffff800000, 1, 0), st(0x0080000000000000, 1, L | U), 2},
			{"a pending V from mac is computed before tst replaces the result", {enc::mpy(0, 0, 0, 1, 0), enc::tst(1)}, Mac_S1S2,
				st(0x007fffffffffffff, 0, 0, xy(0, 0x7fffff)), st(0x00807ffffe000001, 0, L | Z | U, xy(0, 0x7fffff)), 2},
			{"two results in a row: the first one's bits are dropped", {enc::add(1, 0), enc::sub(1, 0)}, Add_SD, st(5, 5, 0), st(5, 5, U), 2},
			// L is sticky: a pending V replaced by the next instruction's V still leaves L set
			{"mac overflows, then add replaces V: L stays", {enc::mpy(0, 0, 0, 1, 0), enc::add(1, 0)}, Mac_S1S2,
				st(0x007fffffffffffff, 0, 0, xy(0, 0x7fffff)), st(0x00807ffffe000001, 0, L | N | E, xy(0, 0x7fffff)), 2},
			{"mac overflows, then mac without overflow: L stays", {enc::mpy(0, 0, 0, 1, 0), enc::mpy(0, 0, 0, 1, 0)}, Mac_S1S2,
				st(0x007fffffffffffff, 0, 0, xy(0, 0x7fffff)), st(0x0080fffffc000003, 0, L | N | E | U, xy(0, 0x7fffff)), 2},
		});
	}

	// ---- a model of the instructions, checked on random operands ----

	namespace
	{
		namespace model
		{
			// The left shift moves bit 55 to the top of the integer and the arithmetic right shift
			// copies it back down, so M56 becomes -1. Bits above the field are thrown away, so the
			// argument need not be masked. The two functions below do the same for 24 and 48 bits.
			int64_t sx56(const uint64_t _v) { return static_cast<int64_t>(_v << 8) >> 8; }
			int64_t sx24(const uint64_t _v) { return static_cast<int64_t>(_v << 40) >> 40; }
			int64_t sx48(const uint64_t _v) { return static_cast<int64_t>(_v << 16) >> 16; }
			// Brings a signed result back to the stored form with bits 63..56 clear: -1 becomes
			// M56. Each value written to an accumulator of the model must have this form, or the
			// carry tests on bit 56 go wrong.
			uint64_t m56(const int64_t _v) { return static_cast<uint64_t>(_v) & M56; }
			// Takes 128 bits because the value is tested before it is cut to 56 bits, and a left
			// shift by up to 63 does not fit a 64-bit integer.
			bool fits56(const __int128 _v) { return _v >= -(static_cast<__int128>(1) << 55) && _v < (static_cast<__int128>(1) << 55); }
			bool bit(const uint64_t _v, const uint32_t _n) { return (_v >> _n) & 1; }

			uint32_t x0(const State& _s) { return _s.x & 0xffffff; }
			uint32_t x1(const State& _s) { return (_s.x >> 24) & 0xffffff; }
			uint32_t y0(const State& _s) { return _s.y & 0xffffff; }
			uint32_t y1(const State& _s) { return (_s.y >> 24) & 0xffffff; }

			// Returns a reference, so an assignment through it changes the state. Code that needs
			// the old value after writing has to copy it first.
			uint64_t& accu(State& _s, const uint32_t _d) { return _d ? _s.b : _s.a; }

			void setFlag(State& _s, const TWord _flag, const bool _set)
			{
				_s.sr = _set ? (_s.sr | _flag) : (_s.sr & ~_flag);
			}

			// -1 when scaling up, +1 when scaling down
			int scaling(const State& _s)
			{
				// Both bits set cancel out to 0, the same as no scaling, which is what the
				// rounding row for this case expects.
				return ((_s.sr & SR_S0) ? 1 : 0) - ((_s.sr & SR_S1) ? 1 : 0);
			}

			// Z, N, U, E of a 56-bit result
			void znue(State& _s, const uint64_t _v)
			{
				const int adj = scaling(_s);
				// Z looks at the complete argument, so callers must pass a value already masked to
				// 56 bits; a leftover carry in bit 56 would hide a zero result.
				setFlag(_s, Z, _v == 0);
				setFlag(_s, N, bit(_v, 55));
				// The shift keeps the sign, so equal bits leave exactly 0 or -1. For +1.0,
				// 0x800000000000, the unscaled shift by 47 gives 1 and E is set; for -1.0 it gives
				// -1 and E stays clear.
				const int64_t top = sx56(_v) >> (47 + adj);		// bits 55 down to 47, 48 or 46
				setFlag(_s, E, top != 0 && top != -1);
				const uint32_t u = 46 + adj;
				setFlag(_s, U, bit(_v, u + 1) == bit(_v, u));
			}

			// V of a result that must fit 56 bits, deferred. L is sticky and records the overflow at once,
			// so an instruction that sets V itself (at once or deferred) drops only the pending V, never L.
			void overflow(State& _s, const __int128 _v)
			{
				// The argument has to be the full result: once it is cut to 56 bits, the overflow
				// can no longer be seen.
				setFlag(_s, V, !fits56(_v));
				if(!fits56(_v))
					_s.sr |= L;
				_s.pendingV = true;
			}

			// Forgets the marker but leaves the V bit in SR alone, so a caller is expected to
			// write V itself.
			void dropV(State& _s)
			{
				_s.pendingV = false;
			}

			// For instructions that keep V, or that clear it without dropping an earlier overflow,
			// and for the end of the program. A V that was already in SR at the start is not
			// pending and does not lead to L, in line with the abs row that enters with V and
			// leaves without L.
			void settleV(State& _s)
			{
				if(_s.pendingV && (_s.sr & V))
					_s.sr |= L;
				_s.pendingV = false;
			}

			// Multiplies instead of shifting, since a left shift of a negative number is undefined
			// before C++20. 0x800000 becomes -2^47, stored as 0xff800000000000.
			uint64_t wordToAccu(const uint32_t _w) { return m56(sx24(_w) * (int64_t(1) << 24)); }

			// The 56-bit operand of JJJ (000, 001: the other accumulator)
			uint64_t jjj(const State& _s, const uint32_t _jjj, const uint32_t _d)
			{
				switch(_jjj)
				{
				// _d is the destination here, so the source is the accumulator that is not
				// written.
				case 0: case 1: return _d ? _s.a : _s.b;
				case 2: return m56(sx48(_s.x));
				case 3: return m56(sx48(_s.y));
				case 4: return wordToAccu(x0(_s));
				case 5: return wordToAccu(y0(_s));
				case 6: return wordToAccu(x1(_s));
				default: return wordToAccu(y1(_s));
				}
			}

			// The words come back unsigned and without sign extension, as the logic operations
			// work on plain 24-bit patterns. The order of the codes is x0, y0, x1, y1, so 1 is y0
			// and not x1.
			uint32_t jj(const State& _s, const uint32_t _jj)
			{
				switch(_jj)
				{
				case 0: return x0(_s);
				case 1: return y0(_s);
				case 2: return x1(_s);
				default: return y1(_s);
				}
			}

			// Shared by ADD, SUB and CMP; CMP passes _write = false and just gets the flags. The
			// source is passed by value, so it is fixed before the destination changes. Both
			// operands must have bits 63..56 clear.
			void addSub(State& _s, const uint32_t _d, const uint64_t _src, const bool _sub, const bool _write)
			{
				auto& d = accu(_s, _d);
				const uint64_t r = _sub ? d - _src : d + _src;
				dropV(_s);
				// With clean 56-bit operands bit 56 is the carry of a sum and equally the borrow
				// of a difference: M56 + 1 is 1 << 56, and 0 - 1 wraps to all ones, so bit 56 is
				// set in both cases.
				setFlag(_s, C, bit(r, 56));
				setFlag(_s, V, false);
				znue(_s, r & M56);
				if(_write)
					d = r & M56;
			}

			// rounding of a 64-bit value by the scaling and rounding modes
			__int128 round(const State& _s, __int128 _v)
			{
				const int adj = scaling(_s);
				const __int128 rc = adj > 0 ? 0x1000000 : adj < 0 ? 0x400000 : 0x800000;
				_v += rc;
				// Covers the bits that rounding drops: 24 of them unscaled, 25 when scaling down
				// and 23 when scaling up.
				const __int128 low = (rc << 1) - 1;
				// After the constant has been added, the dropped bits are all zero just when the
				// fraction was exactly one half. Clearing the lowest kept bit then makes the
				// result even: 0x800000 becomes 0x1000000 and then 0, while 0x1800000 becomes
				// 0x2000000 and stays. With RM set this step is skipped and ties go up.
				if(!(_s.sr & SR_RM) && (_v & low) == 0)
					_v &= ~(rc << 1);
				return _v & ~low;
			}

			void multiply(State& _s, const uint32_t _qqq, const uint32_t _d, const bool _negate, const bool _accumulate, const bool _round)
			{
				// Register pairs by QQQ, in the numbering used by reg below: 0 is x0, 1 is y0, 2
				// is x1 and 3 is y1. Entry 4 is thus x0 times y1.
				static constexpr uint8_t qqq[8][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0, 3}, {1, 0}, {2, 1}, {3, 2}};
				const auto reg = [&](const uint8_t _r) { return sx24(_r == 0 ? x0(_s) : _r == 1 ? y0(_s) : _r == 2 ? x1(_s) : y1(_s)); };
				// The factor 2 makes the product fractional: 0x400000 times itself is 2^44, and
				// doubled it is 2^45, which is 0.25 in an accumulator.
				__int128 p = static_cast<__int128>(reg(qqq[_qqq][0])) * reg(qqq[_qqq][1]) * 2;
				if(_negate)
					p = -p;
				auto& d = accu(_s, _d);
				// The accumulator is added before rounding, so the sum is rounded and not the
				// product. C is not touched by a multiply.
				__int128 r = _accumulate ? sx56(d) + p : p;
				if(_round)
					r = round(_s, r);
				// Must run before the next line cuts r to 56 bits. The flags after it describe the
				// stored value, so an overflowing positive sum shows N.
				overflow(_s, r);
				d = static_cast<uint64_t>(r) & M56;
				znue(_s, d);
			}

			void asl(State& _s, const uint32_t _src, const uint32_t _d, const uint32_t _n)
			{
				// Copied and not referenced, because source and destination may be the same
				// accumulator.
				const uint64_t v = accu(_s, _src);
				dropV(_s);
				// C is the last bit that leaves the top: bit 55 for a count of 1, bit 0 for 56.
				// Beyond that just zeros come out, and a count of 0 clears C.
				setFlag(_s, C, _n != 0 && _n <= 56 && bit(v, 56 - _n));
				// The exact product shows whether the sign would change anywhere along the shift,
				// not merely at its end. 0x40000000000000 shifted by 1 is 2^55, one too large, so
				// V is set; a value of 0 fits with any count.
				const __int128 shifted = static_cast<__int128>(sx56(v)) * (static_cast<__int128>(1) << _n);
				setFlag(_s, V, !fits56(shifted));
				if(!fits56(shifted))
					_s.sr |= L;
				// Kept apart from the overflow test: the stored bits are the plain shifted
				// pattern, whatever V says.
				accu(_s, _d) = _n >= 56 ? 0 : (v << _n) & M56;
				znue(_s, accu(_s, _d));
			}

			void asr(State& _s, const uint32_t _src, const uint32_t _d, const uint32_t _n)
			{
				const uint64_t v = accu(_s, _src);
				dropV(_s);
				// C is the last bit that leaves at the bottom, bit n - 1. From 57 on, copies of
				// the sign are what falls out, so bit 55 is used: -2^55 shifted right by 56 gives
				// -1 with C set.
				setFlag(_s, C, _n != 0 && (_n <= 56 ? bit(v, _n - 1) : bit(v, 55)));
				setFlag(_s, V, false);
				accu(_s, _d) = m56(sx56(v) >> std::min(_n, 63u));
				znue(_s, accu(_s, _d));
			}

			// an accumulator read as a word without scaling: saturated when it does not fit 48 bits
			TWord limit24(const uint64_t _acc, bool& _limited)
			{
				const int64_t v = sx56(_acc);
				// The limits are those of a signed 48-bit number. +1.0, 0x800000000000, is just
				// too large and reads as 0x7fffff with _limited set, while -1.0 still fits and
				// reads as 0x800000.
				_limited = v > 0x7fffffffffffll || v < -0x800000000000ll;
				if(_limited)
					return v < 0 ? 0x800000 : 0x7fffff;
				return (_acc >> 24) & 0xffffff;
			}

			uint32_t getD1(const uint64_t _v) { return (_v >> 24) & 0xffffff; }
			// Replaces bits 47..24 and keeps the extension and the low word, which the logic
			// operations and word shifts must not change.
			void setD1(uint64_t& _v, const uint32_t _d1) { _v = (_v & ~(0xffffffull << 24)) | (static_cast<uint64_t>(_d1 & 0xffffff) << 24); }

			// Leaves C, E and U alone, so the shifts and rol can set C before they call it. It
			// expects the 24-bit result and not the accumulator, since N is bit 23 of that word.
			void logicFlags(State& _s, const uint32_t _d1)
			{
				dropV(_s);
				setFlag(_s, Z, (_d1 & 0xffffff) == 0);
				setFlag(_s, N, bit(_d1, 23));
				setFlag(_s, V, false);
			}

			void lsl(State& _s, const uint32_t _d, const uint32_t _n)
			{
				auto& d = accu(_s, _d);
				const uint32_t v = getD1(d);
				// As in asl, but within 24 bits: a count of 24 puts bit 0 into C and anything
				// above gives 0.
				setFlag(_s, C, _n != 0 && _n <= 24 && bit(v, 24 - _n));
				const uint32_t r = _n >= 24 ? 0 : (v << _n) & 0xffffff;
				setD1(d, r);
				logicFlags(_s, r);
			}

			void lsr(State& _s, const uint32_t _d, const uint32_t _n)
			{
				auto& d = accu(_s, _d);
				const uint32_t v = getD1(d);
				// A count of 24 puts bit 23 into C. The test on _n keeps the expression from
				// shifting by -1 for a count of 0.
				setFlag(_s, C, _n != 0 && _n <= 24 && bit(v, _n - 1));
				const uint32_t r = _n >= 24 ? 0 : v >> _n;
				setD1(d, r);
				logicFlags(_s, r);
			}
		}

		// A generated instruction in two forms: the words to run, and the function that applies
		// the same effect to a model state. The text goes into the failure message.
		struct RandomOp
		{
			std::vector<TWord> words;
			std::string text;
			std::function<void(State&)> apply;
		};

		RandomOp randomOp(std::mt19937& _rng)
		{
			using namespace model;
			// All choices come from the one generator, in order. Adding, removing or moving a pick
			// therefore changes all programs that follow, and a seed noted earlier no longer leads
			// to the same failure.
			auto pick = [&](const uint32_t _n) { return static_cast<uint32_t>(_rng() % _n); };
			const uint32_t d = pick(2);

			// The value 15 has no case of its own and takes the default branch with the immediate
			// word operations. The lambdas capture by value, because they are called after this
			// function has returned.
			switch(pick(20))
			{
			case 0:
				{
					// Starts at 1 because add with jjj 0 into a would be the ALU byte 00, which is
					// not an ADD. The codes 1 to 7 are all valid sources.
					const uint32_t j = 1 + pick(7);
					return {{enc::add(j, d)}, "add jjj " + std::to_string(j), [=](State& _s) { addSub(_s, d, jjj(_s, j, d), false, true); }};
				}
			case 1:
				{
					const uint32_t j = 1 + pick(7);
					return {{enc::sub(j, d)}, "sub jjj " + std::to_string(j), [=](State& _s) { addSub(_s, d, jjj(_s, j, d), true, true); }};
				}
			case 2:
				{
					// 010 and 011 are ADC and SBC here: CMP takes the other accumulator or a word
					const uint32_t j = pick(5);
					// Maps 0 to 4 onto the codes 0, 4, 5, 6 and 7, which leaves out 2 and 3.
					const uint32_t jx = j ? j + 3 : 0;
					return {{enc::cmp(jx, d)}, "cmp jjj " + std::to_string(jx), [=](State& _s) { addSub(_s, d, jjj(_s, jx, d), true, false); }};
				}
			case 3:
				{
					const uint32_t q = pick(8), k = pick(2), a = pick(2), r = pick(2);
					return {{enc::mpy(q, d, k, a, r)}, "mpy/mac qqq " + std::to_string(q) + " k" + std::to_string(k) + " acc" + std::to_string(a) + " rnd" + std::to_string(r),
						[=](State& _s) { multiply(_s, q, d, k, a, r); }};
				}
			case 4:
				return {{enc::aslD(d)}, "asl d", [=](State& _s) { asl(_s, d, d, 1); }};
			case 5:
				{
					const uint32_t s = pick(2), n = pick(64);
					return {{enc::aslii(s, n, d)}, "asl #" + std::to_string(n), [=](State& _s) { asl(_s, s, d, n); }};
				}
			case 6:
				{
					const uint32_t s = pick(2), n = pick(64);
					// A quarter of the shifts use the one-bit form without a count. s and n have
					// been drawn by then, so both forms consume the same choices up to this point.
					if(pick(4) == 0)
						return {{enc::asrD(d)}, "asr d", [=](State& _s) { asr(_s, d, d, 1); }};
					return {{enc::asrii(s, n, d)}, "asr #" + std::to_string(n), [=](State& _s) { asr(_s, s, d, n); }};
				}
			case 7:
				{
					// The immediate count of the word shifts has five bits, so 24 to 31 occur too
					// and check that the word is emptied.
					const uint32_t n = pick(32);
					if(pick(4) == 0)
						return {{enc::lslD(d)}, "lsl d", [=](State& _s) { lsl(_s, d, 1); }};
					return {{enc::lslii(n, d)}, "lsl #" + std::to_string(n), [=](State& _s) { lsl(_s, d, n); }};
				}
			case 8:
				{
					const uint32_t n = pick(32);
					if(pick(4) == 0)
						return {{enc::lsrD(d)}, "lsr d", [=](State& _s) { lsr(_s, d, 1); }};
					return {{enc::lsrii(n, d)}, "lsr #" + std::to_string(n), [=](State& _s) { lsr(_s, d, n); }};
				}
			case 9:
				{
					const uint32_t j = pick(4), kind = pick(3);
					static const char* names[] = {"and", "or", "eor"};
					const TWord w = kind == 0 ? enc::and_(j, d) : kind == 1 ? enc::or_(j, d) : enc::eor(j, d);
					return {{w}, std::string(names[kind]) + " jj " + std::to_string(j), [=](State& _s)
					{
						auto& a = accu(_s, d);
						const uint32_t s = model::jj(_s, j), v = getD1(a);
						// The operands are read before the result is written back. C is left alone
						// by all three operations.
						const uint32_t r = kind == 0 ? (v & s) : kind == 1 ? (v | s) : (v ^ s);
						setD1(a, r);
						logicFlags(_s, r);
					}};
				}
			case 10:
				return {{enc::neg(d)}, "neg", [=](State& _s)
				{
					auto& a = accu(_s, d);
					// The most negative value negates to 2^55, which the mask turns back into the
					// same pattern, and V is still cleared. C is not touched.
					a = m56(-sx56(a));
					dropV(_s);
					setFlag(_s, V, false);
					znue(_s, a);
				}};
			case 11:
				return {{enc::abs(d)}, "abs", [=](State& _s)
				{
					auto& a = accu(_s, d);
					const int64_t v = sx56(a);
					a = m56(v < 0 ? -v : v);
					// abs keeps V, so a pending overflow is settled here and not dropped.
					settleV(_s);
					znue(_s, a);
				}};
			case 12:
				return {{enc::rnd(d)}, "rnd", [=](State& _s)
				{
					auto& a = accu(_s, d);
					const __int128 r = round(_s, sx56(a));
					// Rounding can overflow by itself, and the test needs r before the next line
					// cuts it.
					overflow(_s, r);
					a = static_cast<uint64_t>(r) & M56;
					znue(_s, a);
				}};
			case 13:
				{
					// The same mapping as for CMP: with jjj 2 or 3 the word would be an ADC. No
					// flag is touched and a pending V stays pending, so tfr can stand between an
					// overflow and the instruction that settles it.
					const uint32_t j = pick(5);
					const uint32_t jx = j ? j + 3 : 0;
					return {{enc::tfr(jx, d)}, "tfr jjj " + std::to_string(jx), [=](State& _s) { accu(_s, d) = jjj(_s, jx, d); }};
				}
			case 14:
				{
					const uint32_t xx = pick(64);
					const bool sub = pick(2);
					// xx is shifted up without sign extension, so 63 adds 0x3f000000. The 24-bit
					// immediates of the default branch are signed and go through wordToAccu.
					return {{sub ? enc::subxx(xx, d) : enc::addxx(xx, d)}, (sub ? "sub #" : "add #") + std::to_string(xx),
						[=](State& _s) { addSub(_s, d, static_cast<uint64_t>(xx) << 24, sub, true); }};
				}
			case 16:
				return {{enc::tst(d)}, "tst", [=](State& _s)
				{
					// Comes before V is cleared below: settleV looks at the V bit, and after the
					// clearing there would be nothing left to see.
					settleV(_s);
					znue(_s, accu(_s, d));
					setFlag(_s, V, false);
				}};
			case 17:
				if(pick(2))
				{
					return {{enc::clr(d)}, "clr", [=](State& _s)
					{
						dropV(_s);
						accu(_s, d) = 0;
						// Z and U are set directly, as a zero accumulator has them in all scaling
						// modes. C, L and S pass through.
						_s.sr = (_s.sr & ~(V | N | E)) | Z | U;
					}};
				}
				return {{enc::not_(d)}, "not", [=](State& _s)
				{
					auto& a = accu(_s, d);
					const uint32_t r = ~getD1(a) & 0xffffff;
					// logicFlags is not used here because it would clear V and drop a pending one,
					// and not leaves both as they are.
					setD1(a, r);
					setFlag(_s, Z, r == 0);
					setFlag(_s, N, bit(r, 23));
				}};
			case 18:
				{
					const bool down = pick(2);
					return {{down ? enc::dec(d) : enc::inc(d)}, down ? "dec" : "inc", [=](State& _s)
					{
						auto& a = accu(_s, d);
						// Decrementing 0 wraps to all ones and incrementing M56 gives 1 << 56, so
						// bit 56 is the borrow or the carry.
						const uint64_t r = down ? a - 1 : a + 1;
						dropV(_s);
						setFlag(_s, C, bit(r, 56));
						setFlag(_s, V, false);
						a = r & M56;
						znue(_s, a);
					}};
				}
			case 19:
				if(pick(2))
				{
					return {{enc::max()}, "max", [=](State& _s)
					{
						// A signed comparison, where equal values count as a transfer and clear C.
						// C is the one flag that changes; a pending V stays pending.
						const bool transfer = sx56(_s.a) >= sx56(_s.b);
						if(transfer)
							_s.b = _s.a;
						setFlag(_s, C, !transfer);
					}};
				}
				return {{enc::rol(d)}, "rol", [=](State& _s)
				{
					auto& a = accu(_s, d);
					const uint32_t v = getD1(a);
					// C is bit 0 of SR, so it can be merged straight into the vacated lowest bit.
					// It has to be read before the old bit 23 replaces it below.
					const uint32_t r = ((v << 1) | (_s.sr & C)) & 0xffffff;
					dropV(_s);
					setFlag(_s, C, bit(v, 23));
					setD1(a, r);
					logicFlags(_s, r);
				}};
			default:
				{
					// A full random word, so negative immediates occur in about half of the cases.
					// The instruction has two words and therefore never gets a parallel move in
					// the random test.
					const TWord w = _rng() & 0xffffff;
					const uint32_t kind = pick(3);
					static const char* names[] = {"add #xxxx", "sub #xxxx", "cmp #xxxx"};
					const TWord op = kind == 0 ? enc::addxxxx(d) : kind == 1 ? enc::subxxxx(d) : enc::cmpxxxx(d);
					return {{op, w}, names[kind], [=](State& _s) { addSub(_s, d, wordToAccu(w), kind != 0, kind != 2); }};
				}
			}
		}

		uint64_t randomAccu(std::mt19937& _rng)
		{
			// mostly ordinary values, sometimes the edges where carries and overflows happen
			const uint64_t r = (static_cast<uint64_t>(_rng()) << 32) | _rng();
			switch(_rng() % 8)
			{
			case 0: return 0;
			case 1: return M56;
			// The cases 2 and 3 lie within 256 of the most negative and the most positive value,
			// so small operands already cross the sign there.
			case 2: return 0x0080000000000000ull | (r & 0xff);
			case 3: return 0x007fffffffffff00ull | (r & 0xff);
			// Bits 55..48 repeat bit 47, so E is clear without scaling and an accumulator read by
			// a move is not limited.
			case 4: return model::m56(model::sx48(r));		// an extended 48-bit value
			default: return r & M56;
			}
		}

		uint32_t seedFromEnvironment()
		{
			// Base 0 lets the variable hold a decimal number or a hexadecimal one with 0x. Without
			// the variable a new seed is used on each run.
			if(const char* s = std::getenv("QV_JIT_ALU_SEED"))
				return static_cast<uint32_t>(std::strtoul(s, nullptr, 0));
			return std::random_device()();
		}
	}

	TEST(JitOpsAlu, RandomProgramsAgainstModel)
	{
		const uint32_t seed = seedFromEnvironment();
		// Printed before the first program runs, so the seed is known even if a compiled block
		// brings the process down.
		std::printf("JitOpsAlu.RandomProgramsAgainstModel seed %u (QV_JIT_ALU_SEED=%u repeats it)\n", seed, seed);
		RecordProperty("seed", std::to_string(seed));
		std::mt19937 rng(seed);

		// Both scaling bits together are left out here; a row of the rounding test covers them.
		static constexpr TWord scalings[] = {0, SR_S0, SR_S1};

		uint32_t failures = 0;
		// Stops after five failing programs, since one broken emitter would otherwise fill the log
		// with the same error.
		for(int i = 0; i < 3000 && failures < 5; ++i)
		{
			State in;
			in.a = randomAccu(rng);
			in.b = randomAccu(rng);
			in.x = ((static_cast<uint64_t>(rng()) << 32) | rng()) & 0xffffffffffffull;
			in.y = ((static_cast<uint64_t>(rng()) << 32) | rng()) & 0xffffffffffffull;
			// All eight condition codes start out random, so a flag that an instruction should
			// keep but changes is noticed. Rounding mode and scaling are fixed for the whole
			// program.
			in.sr = (rng() & 0xff) | scalings[rng() % 3] | ((rng() & 1) ? SR_RM : 0);
			in.r0 = rng() & 0xffffff;

			// a few instructions in one block: the pending condition codes cross instruction borders
			const uint32_t count = 1 + rng() % 4;
			// beside the ALU part a move that reads X0, or one that reads an accumulator (whose
			// limited value depends on the scaling mode: only without scaling here)
			const uint32_t moveKind = rng() % 4;
			std::vector<TWord> words;
			std::string text;
			State expected = in;
			// The model is advanced step by step while the program is put together. That is needed
			// because whether a move may be added depends on the state reached so far.
			for(uint32_t k = 0; k < count; ++k)
			{
				auto op = randomOp(rng);
				// Picks out the single-word ALU operations without a move, the ones whose move
				// field can be replaced. Immediate forms and the shifts with a count have other
				// top bytes and stay as they are.
				const bool parallel = op.words.size() == 1 && (op.words[0] & 0xff0000) == 0x200000;
				if(parallel && moveKind == 1)
				{
					op.words[0] = enc::aluMoveX0R0(op.words[0]);
					op.text += " x0,r0";
					// The move reads x0 as it is before this instruction; an earlier a,x0 of the
					// same program cannot occur, as moveKind is fixed per program.
					expected.r0 = model::x0(expected);
					op.apply(expected);
				}
				else if(parallel && moveKind == 2 && !(expected.sr & (SR_S0 | SR_S1)))
				{
					// the move sees the accumulator as it was before the ALU part
					const uint32_t ab = rng() & 1;
					op.words[0] = enc::aluMoveAccuX0(ab, op.words[0]);
					op.text += ab ? " b,x0" : " a,x0";
					bool limited = false;
					// The word is taken before apply and stored after it, so an ALU part that uses
					// x0 as its source still works with the old x0, and the move still gets the
					// old accumulator.
					const TWord moved = model::limit24(model::accu(expected, ab), limited);
					op.apply(expected);
					expected.x = (expected.x & ~0xffffffull) | moved;
					if(limited)
						expected.sr |= L;
				}
				else
				{
					op.apply(expected);
				}
				words.insert(words.end(), op.words.begin(), op.words.end());
				text += op.text + "; ";
			}
			// Settles what the last instruction left pending, since the end of the block does the
			// same for the compiled code.
			model::settleV(expected);

			// The three modes start from the same input and must reach the same expected state.
			for(const auto mode : g_runModes)
			{
				const auto out = runner().run(words, count, in, mode);
				// Y and R1 are not compared, as none of the generated instructions writes them.
				const bool same = out.a == expected.a && out.b == expected.b && out.x == expected.x && out.sr == expected.sr && out.r0 == expected.r0;
				if(!same)
				{
					++failures;
					// The text and the two states hold enough to turn a failing program into a
					// fixed row.
					ADD_FAILURE() << "seed " << seed << " program " << i << " (" << modeName(mode) << "): " << text << "\n  in:       " << describe(in)
						<< "\n  expected: " << describe(expected) << "\n  actual:   " << describe(out);
					// One report per program is enough, and it keeps the count of failures a count
					// of programs and not of modes.
					break;
				}
			}
		}
	}
}
