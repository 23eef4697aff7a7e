// DO, DOR, ENDDO and REP run through compiled blocks: loop state before and after, counts of zero,
// nesting, and the repetition of one instruction unrolled, in a host loop and with a register count.

#include "dsp/core/tests/support/opcodeEncoder.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace dsp56k::test
{
	namespace
	{
		// Bit 15 of SR. It is clear in the 0x300 that initState loads, set while a DO runs, and
		// expected to be clear again after the loop, because the old SR comes back from the stack.
		constexpr TWord SrLF = 0x8000;
		// Common exit: initState puts a jump to itself here, so a program that jumps here stays
		// here, and runTo is given this address as its goal.
		constexpr TWord End = 0x1f0;
		// The value 1 in the middle word of an accumulator. X0 and y0 hold 1 after initState, so
		// an accumulator divided by this constant is the number of adds that ran.
		constexpr uint64_t One = 1ull << 24;
		constexpr TWord MoveX0ToXR0Inc = 0x445800;	// move x0,x:(r0)+
		constexpr TWord AddY0B = 0x200058;			// add y0,b

		// The count has twelve bits in two fields: 0x123 becomes 0x23 in the low field and 1 in
		// the high one. Bits above bit 11 are dropped.
		TWord doImm(const Instruction _i, const uint32_t _n)
		{
			return encodeOpcode(_i, {{Field_iiiiiiii, _n & 0xff}, {Field_hhhh, (_n >> 8) & 0xf}});
		}
		// The register is given by its code; the tests pass 5, which is x1.
		TWord doReg(const Instruction _i, const TWord _d) { return encodeOpcode(_i, {{Field_DDDDDD, _d}}); }
		TWord repReg(const TWord _d) { return encodeOpcode(Rep_S, {{Field_dddddd, _d}}); }

		struct LoopState
		{
			TWord la, lc, sr, sp;
		};

		// LA and LC get distinct non-zero values, so that a loop which clears them instead of
		// restoring them is noticed. Call this before a case's own setup, since it overwrites SR,
		// x0 and y0.
		void initState(JitBlockFixture& _f)
		{
			auto& r = _f.dsp().regs;
			r.sr = 0x300;
			r.sp = 0;
			r.sc = 0;
			r.la = 0x777;
			r.lc = 0x55;
			_f.dsp().x0(1);
			_f.dsp().y0(1);
			_f.program(End, {op::jmp(End)});
		}

		// Compares with the constants of initState, so it is valid only after it. Of SR only the
		// loop flag is compared, because the adds in the body may change the condition codes.
		void expectStateRestored(JitBlockFixture& _f, const char* _what)
		{
			const auto& r = _f.dsp().regs;
			EXPECT_EQ(r.la, 0x777u) << _what;
			EXPECT_EQ(r.lc, 0x55u) << _what;
			EXPECT_EQ(r.sr & SrLF, 0u) << _what;
			EXPECT_EQ(r.sp, 0u) << _what;
			EXPECT_EQ(r.sc, 0u) << _what;
		}

		// DO <count>,$104 at $100 around three adds of y0 to a
		uint64_t runThreeAddLoop(const std::vector<TWord>& _do, void (*_setup)(JitBlockFixture&) = nullptr, JitBlockFixture* _keep = nullptr)
		{
			JitBlockFixture local;
			// A caller that wants to look at registers after the run passes its own fixture;
			// otherwise the local one is dropped with the function.
			JitBlockFixture& f = _keep ? *_keep : local;
			initState(f);
			// The loop instruction must be two words long, at 0x100 and 0x101, because the body is
			// placed at the fixed address 0x102 and its last add at 0x104.
			TWord pc = 0x100;
			for(const auto w : _do)
				f.program(pc++, {w});
			f.program(0x102, {op::addY0A, op::addY0A, op::addY0A, op::jmp(End)});
			// Runs after initState so that the case's registers and SR bits win, such as the
			// sixteen-bit mode bit that one case ORs into SR.
			if(_setup)
				_setup(f);
			// EXPECT rather than ASSERT, since the fatal form needs a function returning void.
			EXPECT_TRUE(f.runTo(0x100, End, 1000));
			return f.dsp().regs.a;
		}
	}

	TEST(JitOpsLoop, DoCountsAndForms)
	{
		struct Case { const char* name; std::vector<TWord> words; void (*setup)(JitBlockFixture&); uint64_t a; };
		// The expected value is three adds per pass: count 0x123 gives 3 * 291 = 873 times One.
		// The second word of DO is the absolute loop end 0x104, while DOR holds the distance from
		// its own address, so 4 gives 0x100 + 4, the same end.
		const std::vector<Case> cases =
		{
			{"do #3", {doImm(Do_xxx, 3), 0x104}, nullptr, 9 * One},
			{"do #1", {doImm(Do_xxx, 1), 0x104}, nullptr, 3 * One},
			{"do #0 skips the body", {doImm(Do_xxx, 0), 0x104}, nullptr, 0},
			{"do #$123 (twelve-bit count)", {doImm(Do_xxx, 0x123), 0x104}, nullptr, 3 * 0x123 * One},
			{"do x1 with 2", {doReg(Do_S, 5), 0x104}, [](JitBlockFixture& _f) { _f.dsp().x1(2); }, 6 * One},
			{"do x1 with 0 skips the body", {doReg(Do_S, 5), 0x104}, [](JitBlockFixture& _f) { _f.dsp().x1(0); }, 0},
			{"do x1 with 0 in sixteen-bit mode", {doReg(Do_S, 5), 0x104}, [](JitBlockFixture& _f) { _f.dsp().x1(0); _f.dsp().regs.sr |= 1 << 13; }, 0},
			{"do x:$5", {encodeOpcode(Do_aa, {{Field_aaaaaa, 5}, {Field_S, 0}}), 0x104}, [](JitBlockFixture& _f) { _f.memory().set(MemArea_X, 5, 4); }, 12 * One},
			{"do y:(r0)+", {encodeOpcode(Do_ea, {{Field_MMM, 3}, {Field_RRR, 0}, {Field_S, 1}}), 0x104},
				[](JitBlockFixture& _f) { _f.dsp().regs.r[0] = 7; _f.memory().set(MemArea_Y, 7, 2); }, 6 * One},
			{"dor #3", {doImm(Dor_xxx, 3), 0x004}, nullptr, 9 * One},
			{"dor x1 with 0", {doReg(Dor_S, 5), 0x004}, [](JitBlockFixture& _f) { _f.dsp().x1(0); }, 0},
			{"dor x:(r0)", {encodeOpcode(Dor_ea, {{Field_MMM, 4}, {Field_RRR, 0}, {Field_S, 0}}), 0x004},
				[](JitBlockFixture& _f) { _f.dsp().regs.r[0] = 9; _f.memory().set(MemArea_X, 9, 2); }, 6 * One},
		};

		for(const auto& c : cases)
		{
			JitBlockFixture f;
			EXPECT_EQ(runThreeAddLoop(c.words, c.setup, &f), c.a) << c.name;
			expectStateRestored(f, c.name);
		}

		// Repeats the y:(r0)+ case to look at r0: it goes from 7 to 8 although the body runs
		// twice, so the count is fetched once and not on each pass.
		JitBlockFixture f;
		runThreeAddLoop({encodeOpcode(Do_ea, {{Field_MMM, 3}, {Field_RRR, 0}, {Field_S, 1}}), 0x104},
			[](JitBlockFixture& _f) { _f.dsp().regs.r[0] = 7; _f.memory().set(MemArea_Y, 7, 2); }, &f);
		EXPECT_EQ(f.dsp().regs.r[0], 8u) << "the count's address register is updated once";
	}

	TEST(JitOpsLoop, DoPushesTwoEntriesWhileTheLoopRuns)
	{
		// unlinked, the step ends right after the DO
		JitConfig c;
		c.linkBlocks = false;
		JitBlockFixture f(&c);
		initState(f);
		f.program(0x100, {doImm(Do_xxx, 3), 0x104});
		f.program(0x102, {op::addY0A, op::addY0A, op::addY0A, op::jmp(End)});
		// A step starts at the PC in the registers, so the start address has to be set by hand
		// here.
		f.dsp().regs.pc = 0x100;
		f.step();
		const auto& r = f.dsp().regs;
		EXPECT_EQ(r.pc, 0x102u);
		EXPECT_EQ(r.sp, 2u);
		// A stack entry holds its high word in bits 24 to 47 and its low word in bits 0 to 23. The
		// first push saves the old LA and LC.
		EXPECT_EQ(r.ss[1], (uint64_t(0x777) << 24) | 0x55);
		// The second push saves the address of the body's first word, to which each further pass
		// returns, and the SR from before the loop flag was set.
		EXPECT_EQ(r.ss[2], (uint64_t(0x102) << 24) | 0x300);
		EXPECT_EQ(r.la, 0x104u);
		EXPECT_EQ(r.lc, 3u);
		EXPECT_NE(r.sr & SrLF, 0u);
	}

	TEST(JitOpsLoop, NestedLoopsAndEnddo)
	{
		{
			JitBlockFixture f;
			initState(f);
			f.program(0x100, {doImm(Do_xxx, 2), 0x107});
			f.program(0x102, {doImm(Do_xxx, 3), 0x104});
			// The inner body is the single add at 0x104, run 3 times in each of 2 outer passes,
			// giving 6 in a. The add to b at 0x105 runs once per outer pass, giving 2. The outer
			// loop ends on the second nop, at 0x107.
			f.program(0x104, {op::addY0A, op::addX0B, op::nop, op::nop, op::jmp(End)});
			ASSERT_TRUE(f.runTo(0x100, End, 1000));
			EXPECT_EQ(f.dsp().regs.a, 6 * One);
			EXPECT_EQ(f.dsp().regs.b, 2 * One);
			expectStateRestored(f, "nested");
		}
		{
			// ENDDO leaves the loop at once; execution goes on after it, LA's instruction runs once
			JitBlockFixture f;
			initState(f);
			f.program(0x100, {doImm(Do_xxx, 5), 0x105});
			// ENDDO is in the middle of the body, at 0x103. The first pass still runs on through
			// 0x104 and 0x105, adding x0 and y0 to b, which gives 2; then no second pass follows,
			// so a stays at 1.
			f.program(0x102, {op::addY0A, encodeOpcode(Enddo), op::addX0B, AddY0B, op::jmp(End)});
			ASSERT_TRUE(f.runTo(0x100, End, 1000));
			EXPECT_EQ(f.dsp().regs.a, One);
			EXPECT_EQ(f.dsp().regs.b, 2 * One);
			expectStateRestored(f, "enddo");
		}
	}

	namespace
	{
		// What a REP run leaves behind. The two counters are differences over the run, and memory
		// holds the 0x80 X words from 0x20, where r0 starts.
		struct RepResult
		{
			uint64_t a = 0;
			TWord r0 = 0;
			TWord lc = 0;
			uint64_t instructions = 0;
			uint64_t cycles = 0;
			std::vector<TWord> memory;
		};

		// REP at $100, the repeated word at $101, then a jump to the end
		RepResult runRep(const TWord _rep, const TWord _repeated, const TWord _x1 = 0)
		{
			JitBlockFixture f;
			initState(f);
			// Replaces the 1 of initState by a value that is easy to tell from untouched memory
			// when it is stored.
			f.dsp().x0(0x000abc);
			f.dsp().x1(_x1);
			f.dsp().regs.r[0] = 0x20;
			f.program(0x100, {_rep, _repeated, op::jmp(End)});
			const auto i0 = f.dsp().regs.instructions;
			const auto c0 = f.dsp().regs.cycles;
			EXPECT_TRUE(f.runTo(0x100, End, 10));
			RepResult r;
			r.a = f.dsp().regs.a;
			r.r0 = f.dsp().regs.r[0];
			r.lc = f.dsp().regs.lc;
			r.instructions = f.dsp().regs.instructions - i0;
			r.cycles = f.dsp().regs.cycles - c0;
			for(TWord i = 0; i < 0x80; ++i)
				r.memory.push_back(f.memory().get(MemArea_X, 0x20 + i));
			return r;
		}
	}

	TEST(JitOpsLoop, RepeatedStoreRunsCountTimes)
	{
		for(const uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 100u})
		{
			const auto r = runRep(op::repImm(n), MoveX0ToXR0Inc);
			EXPECT_EQ(r.r0, 0x20 + n) << n;
			EXPECT_EQ(r.lc, 0x55u) << n;
			// The window of 128 words is longer than the largest count of 100, so one store too
			// many shows up as a non-zero word at index n or above.
			for(TWord i = 0; i < 0x80; ++i)
				ASSERT_EQ(r.memory[i], i < n ? 0x000abcu : 0u) << "count " << n << " word " << i;
		}
	}

	TEST(JitOpsLoop, RegisterCountMatchesTheImmediateCount)
	{
		for(const uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 100u})
		{
			const auto imm = runRep(op::repImm(n), op::addX0A);
			const auto reg = runRep(repReg(5), op::addX0A, n);		// rep x1

			// For n = 100 the middle word is 100 * 0xabc = 0x43170, far below the sign bit, so the
			// product needs no wrapping.
			EXPECT_EQ(imm.a, uint64_t(n) * 0xabc * One) << n;
			EXPECT_EQ(reg.a, imm.a) << n;
			EXPECT_EQ(reg.lc, 0x55u) << n;
			EXPECT_EQ(imm.lc, 0x55u) << n;
			// REP, the two jumps and n runs; a count of 0 takes the instruction's cycles away again, which
			// for a register count needs signed 64-bit arithmetic
			EXPECT_EQ(imm.instructions, 3u + n) << n;
			EXPECT_EQ(reg.instructions, imm.instructions) << n;
			EXPECT_EQ(reg.cycles, imm.cycles) << n;
			// Guards the count of 0: a negative correction widened without its sign would add
			// about 2^32 cycles.
			EXPECT_LT(reg.cycles, 1000u) << n;

			const auto regStore = runRep(repReg(5), MoveX0ToXR0Inc, n);
			EXPECT_EQ(regStore.r0, 0x20 + n) << n;
		}

		const auto zero = runRep(op::repImm(0), op::addX0A);
		const auto one = runRep(op::repImm(1), op::addX0A);
		EXPECT_GT(one.cycles, zero.cycles) << "REP #0 does not count the instruction's cycles";
	}

	TEST(JitOpsLoop, RepeatedNopCostsNoCode)
	{
		const auto r = runRep(op::repImm(40), op::nop);
		EXPECT_EQ(r.instructions, 3u + 40u);
		EXPECT_EQ(r.lc, 0x55u);
		EXPECT_EQ(r.r0, 0x20u);
	}
}

namespace dsp56k::test
{
	TEST(JitOpsLoop, RepeatedDivisionMatchesSingleSteps)
	{
		const TWord div = encodeOpcode(Div, {{Field_JJ, 0}, {Field_d, 0}});	// div x0,a
		// A count of 0 makes the single-step program just the jump at 0x100, so the repeated form
		// must leave a and SR as they were.
		for(const uint32_t n : {0u, 1u, 3u, 24u})
		{
			uint64_t a[2] = {};
			TWord sr[2] = {};
			// The flag also serves as the array index: element 0 holds the single steps and
			// element 1 the repetition.
			for(const bool rep : {false, true})
			{
				JitBlockFixture f;
				initState(f);
				f.dsp().regs.a = 0x0012345600000ull;
				f.dsp().x0(0x400000);
				if(rep)
				{
					f.program(0x100, {op::repImm(n), div, op::jmp(End)});
				}
				else
				{
					for(uint32_t i = 0; i < n; ++i)
						f.program(0x100 + i, {div});
					f.program(0x100 + n, {op::jmp(End)});
				}
				ASSERT_TRUE(f.runTo(0x100, End, 100));
				a[rep] = f.dsp().regs.a;
				// L can be compared too, although the repetition reports only its last V: the
				// dividend is smaller than the divisor, so the partial remainders stay small and
				// no step sets V.
				sr[rep] = f.dsp().regs.sr & 0xff;
				EXPECT_EQ(f.dsp().regs.lc, 0x55u);
			}
			EXPECT_EQ(a[1], a[0]) << n;
			EXPECT_EQ(sr[1], sr[0]) << n;
		}
	}
}

namespace dsp56k::test
{
	// A repeated word whose parallel move reads A through the limiter: L is sticky, so once any
	// pass limits, SR ends with L set, as when the words run one by one
	TEST(JitOpsLoop, RepeatedLimitedMoveKeepsL)
	{
		constexpr TWord SrL = 0x40;
		struct Case { const char* name; TWord word; uint64_t a; TWord y0; bool limits; };
		const std::vector<Case> cases =
		{
			// or y0,a a,x:(r7)+ y:(r2)-,y0: A1 gets bit 23 on the first pass, the second read limits
			{"or, later pass", 0xe85f52, 0x00400000000000ull, 0x800000, true},
			// A2:A1 does not fit on the first read; the OR makes it fit for the later ones
			{"or, first pass", 0xe85f52, 0xff000000000000ull, 0x800000, true},
			// add y0,a a,x:(r7)+ y:(r2)-,y0
			{"add, later pass", 0xe85f50, 0x00400000000000ull, 0x400000, true},
			{"or, never", 0xe85f52, 0x00100000000000ull, 0x200000, false},
		};

		for(const auto& c : cases)
		{
			// Counts start at 2 because two of the cases limit only from the second read on.
			for(const uint32_t n : {2u, 3u, 4u, 6u})
			{
				for(const int form : {0, 1, 2})	// single steps, immediate count, register count (x1)
				{
					JitBlockFixture f;
					initState(f);
					auto& r = f.dsp().regs;
					// Both address registers step linearly, r7 up in X and r2 down in Y.
					r.m[7] = r.m[2] = 0xffffff;
					r.r[7] = 0x40;
					r.r[2] = 0x80;
					r.a = c.a;
					f.dsp().y0(c.y0);
					f.dsp().x1(n);
					if(form == 0)
					{
						for(uint32_t i = 0; i < n; ++i)
							f.program(0x100 + i, {c.word});
						f.program(0x100 + n, {op::jmp(End)});
					}
					else
					{
						f.program(0x100, {form == 1 ? op::repImm(n) : repReg(5), c.word, op::jmp(End)});
					}
					ASSERT_TRUE(f.runTo(0x100, End, 100));
					EXPECT_EQ((r.sr & SrL) != 0, c.limits) << c.name << ", count " << n << ", form " << form;
					// R2 goes down once per pass, which shows that all three forms ran the word
					// exactly n times.
					EXPECT_EQ(r.r[2], 0x80 - n) << c.name << ", count " << n << ", form " << form;
				}
			}
		}
	}
}
