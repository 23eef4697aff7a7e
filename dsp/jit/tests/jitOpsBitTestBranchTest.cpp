// Bit-test branches run through compiled blocks: the operand's side effects on both paths, targets,
// the subroutine push, pending condition codes, the host interface's receive register and the
// recognition of frame-sync wait loops.

#include "dsp/core/tests/support/opcodeEncoder.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitInstructionTiming.h"
#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitOpsCtlHelpers.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"
#include "dsp/jit/tests/support/jitEmitHarness.h"
#include "dsp/jit/tests/support/jitOpsMoveFixture.h"
#include "dsp/peripherals/peripherals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord A = JitOpsMoveFixture::ProgramStart;
		constexpr TWord SrZ = 1 << 2;
		constexpr TWord SrL = 1 << 6;

		using Step = std::function<void(JitOpsMoveFixture&)>;
		using Fields = std::initializer_list<std::pair<Field, TWord>>;

		struct Row
		{
			const char* name;
			std::vector<TWord> words;
			TWord pc;
			Step setup;
			Step check;
		};

		auto& regs(JitOpsMoveFixture& _f) { return _f.dsp().regs; }
		constexpr uint64_t entry(const TWord _ssh, const TWord _ssl) { return (uint64_t(_ssh) << 24) | _ssl; }

		TWord ea(const Instruction _i, const TWord _mmm, const TWord _rrr, const TWord _bit, const TWord _s = 0)
		{
			return encodeOpcode(_i, {{Field_MMM, _mmm}, {Field_RRR, _rrr}, {Field_bbbbb, _bit}, {Field_S, _s}});
		}
		TWord field6(const Instruction _i, const Field _f, const TWord _v, const TWord _bit, const bool _hasS = true)
		{
			if(_hasS)
				return encodeOpcode(_i, {{_f, _v}, {Field_bbbbb, _bit}, {Field_S, 0}});
			return encodeOpcode(_i, {{_f, _v}, {Field_bbbbb, _bit}});
		}

		void runRow(const Row& _row)
		{
			JitOpsMoveFixture f;
			TWord pc = A;
			for(const auto w : _row.words)
				f.dsp().memWriteP(pc++, w);
			regs(f).sr = 0x300;
			regs(f).sp = 0;
			regs(f).sc = 0;
			if(_row.setup)
				_row.setup(f);
			f.run(A, 1);
			EXPECT_EQ(regs(f).pc, _row.pc) << _row.name << ": " << f.disassemble(A);
			if(_row.check)
				_row.check(f);
		}
	}

	TEST(JitOpsBitTestBranch, OperandSideEffectsHappenOnBothPaths)
	{
		const std::vector<Row> rows =
		{
			{"jclr #3,x:(r0)+ taken", {ea(Jclr_ea, 3, 0, 3), 0x300}, 0x300,
				[](auto& f) { regs(f).r[0] = 0x10; f.setX(0x10, 0); }, [](auto& f) { EXPECT_EQ(regs(f).r[0], 0x11u); }},
			{"jclr #3,x:(r0)+ not taken still increments r0", {ea(Jclr_ea, 3, 0, 3), 0x300}, A + 2,
				[](auto& f) { regs(f).r[0] = 0x10; f.setX(0x10, 8); }, [](auto& f) { EXPECT_EQ(regs(f).r[0], 0x11u); }},
			{"jset #3,x:-(r1) reads at r1 - 1", {ea(Jset_ea, 7, 1, 3), 0x300}, 0x300,
				[](auto& f) { regs(f).r[1] = 0x21; f.setX(0x20, 8); f.setX(0x21, 0); }, [](auto& f) { EXPECT_EQ(regs(f).r[1], 0x20u); }},
			{"jset #3,x:-(r1) not taken", {ea(Jset_ea, 7, 1, 3), 0x300}, A + 2,
				[](auto& f) { regs(f).r[1] = 0x21; f.setX(0x20, 0); f.setX(0x21, 8); }, [](auto& f) { EXPECT_EQ(regs(f).r[1], 0x20u); }},
			{"jclr (r2)+n2 not taken", {ea(Jclr_ea, 1, 2, 0), 0x300}, A + 2,
				[](auto& f) { regs(f).r[2] = 0x30; regs(f).n[2] = 5; f.setX(0x30, 1); }, [](auto& f) { EXPECT_EQ(regs(f).r[2], 0x35u); }},
			{"jclr #0,a not taken sets L through the limiter", {field6(Jclr_S, Field_DDDDDD, 14, 0, false), 0x300}, A + 2,
				[](auto& f) { regs(f).a = accu(0, 0x900000, 0); }, [](auto& f) { EXPECT_NE(regs(f).sr & SrL, 0u); EXPECT_EQ(regs(f).a, accu(0, 0x900000, 0)); }},
			{"jclr #23,a taken sets L too", {field6(Jclr_S, Field_DDDDDD, 14, 23, false), 0x300}, 0x300,
				[](auto& f) { regs(f).a = accu(0, 0x900000, 0); }, [](auto& f) { EXPECT_NE(regs(f).sr & SrL, 0u); }},
			{"jclr #5,ssh not taken pops", {field6(Jclr_S, Field_DDDDDD, 60, 5, false), 0x300}, A + 2,
				[](auto& f) { regs(f).sp = 1; regs(f).sc = 1; regs(f).ss[1] = entry(0x20, 0); }, [](auto& f) { EXPECT_EQ(regs(f).sp, 0u); EXPECT_EQ(regs(f).sc, 0u); }},
			{"jclr #5,ssh taken pops", {field6(Jclr_S, Field_DDDDDD, 60, 5, false), 0x300}, 0x300,
				[](auto& f) { regs(f).sp = 1; regs(f).sc = 1; regs(f).ss[1] = entry(0x00, 0); }, [](auto& f) { EXPECT_EQ(regs(f).sp, 0u); }},
			{"jclr #1,r3 taken keeps r3", {field6(Jclr_S, Field_DDDDDD, 16 + 3, 1, false), 0x300}, 0x300,
				[](auto& f) { regs(f).r[3] = 0x5; }, [](auto& f) { EXPECT_EQ(regs(f).r[3], 0x5u); }},
			{"jset #1,r3 not taken keeps r3", {field6(Jset_S, Field_DDDDDD, 16 + 3, 1, false), 0x300}, A + 2,
				[](auto& f) { regs(f).r[3] = 0x5; }, [](auto& f) { EXPECT_EQ(regs(f).r[3], 0x5u); }},
			{"jset #4,y:$05 (aa)", {encodeOpcode(Jset_aa, {{Field_aaaaaa, 5}, {Field_bbbbb, 4}, {Field_S, 1}}), 0x123456}, 0x123456,
				[](auto& f) { f.setY(5, 0x10); }, {}},
			{"jsclr pushes A + 2 and SR", {ea(Jsclr_ea, 4, 0, 7), 0x400}, 0x400,
				[](auto& f) { regs(f).r[0] = 0x10; f.setX(0x10, 0); },
				[](auto& f) { EXPECT_EQ(regs(f).sp, 1u); EXPECT_EQ(regs(f).ss[1], entry(A + 2, 0x300)); }},
			{"jsset not taken pushes nothing", {ea(Jsset_ea, 4, 0, 7), 0x400}, A + 2,
				[](auto& f) { regs(f).r[0] = 0x10; f.setX(0x10, 0); }, [](auto& f) { EXPECT_EQ(regs(f).sp, 0u); }},
			{"brclr to A - 2", {encodeOpcode(Brclr_aa, {{Field_aaaaaa, 1}, {Field_bbbbb, 1}, {Field_S, 0}}), 0xfffffe}, A - 2,
				[](auto& f) { f.setX(1, 0); }, {}},
			{"brset with displacement 0 branches to itself", {encodeOpcode(Brset_aa, {{Field_aaaaaa, 1}, {Field_bbbbb, 1}, {Field_S, 0}}), 0}, A,
				[](auto& f) { f.setX(1, 2); }, {}},
			{"brset wraps at 24 bits", {encodeOpcode(Brset_aa, {{Field_aaaaaa, 1}, {Field_bbbbb, 1}, {Field_S, 0}}), 0xfffe00}, 0xffff00,
				[](auto& f) { f.setX(1, 2); }, {}},
			{"bsclr pp pushes and branches", {field6(Bsclr_pp, Field_pppppp, 5, 2), 0x40}, A + 0x40,
				[](auto& f) { f.periphX().values[0xffffc5] = 0; },
				[](auto& f) { EXPECT_EQ(regs(f).ss[1], entry(A + 2, 0x300)); ASSERT_EQ(f.periphX().reads.size(), 1u); EXPECT_EQ(f.periphX().reads[0], std::make_pair(TWord(0xffffc5), TWord(Bsclr_pp))); }},
			{"bsset x0 taken", {field6(Bsset_S, Field_DDDDDD, 4, 9, false), 0x10}, A + 0x10,
				[](auto& f) { f.dsp().x0(0x200); }, [](auto& f) { EXPECT_EQ(regs(f).sp, 1u); }},
			{"jclr qq reads the peripheral with its identifier", {field6(Jclr_qq, Field_qqqqqq, 3, 0), 0x500}, A + 2,
				[](auto& f) { f.periphX().values[0xffff83] = 1; },
				[](auto& f) { ASSERT_EQ(f.periphX().reads.size(), 1u); EXPECT_EQ(f.periphX().reads[0], std::make_pair(TWord(0xffff83), TWord(Jclr_qq))); }},
			{"jset pp on y", {encodeOpcode(Jset_pp, {{Field_pppppp, 0x3f}, {Field_bbbbb, 23}, {Field_S, 1}}), 0x500}, 0x500,
				[](auto& f) { f.periphY().values[0xffffff] = 0x800000; }, [](auto& f) { EXPECT_TRUE(f.periphX().reads.empty()); }},
		};

		for(const auto& row : rows)
			runRow(row);
	}

	TEST(JitOpsBitTestBranch, PlainFormsKeepPendingBitsSubroutineFormsMaterialiseThem)
	{
		const TWord addX0A = op::addX0A;
		for(const auto inst : {Jclr_aa, Jsclr_aa})
		{
			JitOpsMoveFixture f;
			const TWord word = encodeOpcode(inst, {{Field_aaaaaa, 1}, {Field_bbbbb, 0}, {Field_S, 0}});
			uint32_t dirtyAfter = 0xffff;
			f.runOps(A, 1, JitVectorMode::Program, [&](JitOps& _ops)
			{
				_ops.emit(A, addX0A, 0);
				_ops.emit(A + 1, word, 0x300);
				dirtyAfter = _ops.m_ccrDirty;
			});
			if(inst == Jclr_aa)
				EXPECT_NE(dirtyAfter, 0u) << "JCLR leaves Z, N, U, E pending";
			else
				EXPECT_EQ(dirtyAfter, 0u) << "JSCLR brings them up to date";
		}

		// and the values are right on both paths
		for(const auto inst : {Jclr_aa, Jsclr_aa})
		{
			for(const TWord word : {TWord(0), TWord(1)})
			{
				JitOpsMoveFixture f;
				f.program({addX0A, encodeOpcode(inst, {{Field_aaaaaa, 1}, {Field_bbbbb, 0}, {Field_S, 0}}), 0x300});
				regs(f).sr = 0x300;
				regs(f).sp = 0;
				f.setX(1, word);
				f.run(A, 2);
				EXPECT_EQ(regs(f).pc, word ? A + 3 : 0x300u);
				EXPECT_NE(regs(f).sr & SrZ, 0u) << "0 + 0 is zero";
				if(inst == Jsclr_aa && !word)
				{
					EXPECT_EQ(regs(f).ss[1], entry(A + 3, regs(f).sr & 0xffffff));
				}
			}
		}
	}

	namespace
	{
		// The block at _pc compiled with one instruction, and run
		void runOneInstructionBlock(DspUnit& _dsp, const TWord _pc)
		{
			auto c = _dsp.jit().getConfig();
			c.maxInstructionsPerBlock = 1;
			c.linkBlocks = false;	// the run ends with the block, not in a block it would jump into
			_dsp.jit().setConfig(c);
			_dsp.regs.pc = _pc;
			_dsp.execEntry(_pc);
		}

		// A DSP with the real X peripherals of a DSP56362
		struct Dsp56362
		{
			Dsp56362()
				: memory(validator, 0x4000, 0x4000, nullptr, false)
				, dsp(std::make_unique<DspUnit>(memory, &px, &py))
			{
				px.write(0xffffc4, 0x40);	// HPCR: host port enabled
			}

			HDI08& hdi() { return px.getHDI08(); }
			bool receiveFull() { return (hdi().readHSR() & HDI08::HSR_HRDF) != 0; }

			void program(TWord _pc, std::initializer_list<TWord> _words)
			{
				for(const auto w : _words)
					dsp->memWriteP(_pc++, w);
			}

			void runBlock(const TWord _pc)
			{
				runOneInstructionBlock(*dsp, _pc);
			}

			DefaultMemoryValidator validator;
			Memory memory;
			Peripherals56362 px;
			QuietPeripherals py;
			std::unique_ptr<DspUnit> dsp;
		};
	}

	TEST(JitOpsBitTestBranch, HostReceiveRegisterIsTakenByBitTestBranches)
	{
		constexpr TWord Horx = 6;	// pp of X:$FFFFC6
		for(const auto inst : {Jclr_pp, Jset_pp, Brclr_pp, Jsclr_pp})
		{
			Dsp56362 d;
			d.hdi().hostWriteRx(0x000001);
			ASSERT_TRUE(d.receiveFull());
			d.program(0x100, {encodeOpcode(inst, {{Field_pppppp, Horx}, {Field_bbbbb, 0}, {Field_S, 0}}), 0x200});
			d.runBlock(0x100);
			EXPECT_FALSE(d.receiveFull()) << inst;
		}
	}

	TEST(JitOpsBitTestBranch, WaitLoopVariantsByPeripheralTypeAndShape)
	{
		Dsp56362 d;
		JitOpsMoveFixture other;
		using V = jitCtl::PollSkip;
		const TWord pc = 0x120;

		struct Case { Instruction inst; TWord qq; TWord bit; TWord ext; V expected; };
		const std::vector<Case> cases =
		{
			{Jclr_qq, 0x33, 13, pc, V::EsaiTxClear},
			{Jset_qq, 0x33, 13, pc, V::EsaiTxSet},
			{Jclr_qq, 0x33, 6, pc, V::EsaiRxClear},
			{Jset_qq, 0x33, 6, pc, V::EsaiRxSet},
			{Brclr_qq, 0x33, 13, 0, V::EsaiTxClear},
			{Brset_qq, 0x33, 13, 0, V::EsaiTxSet},
			{Brclr_qq, 0x33, 6, 0, V::None},
			{Jclr_qq, 0x33, 13, pc + 1, V::None},
			{Brclr_qq, 0x33, 13, 1, V::None},
			{Jclr_qq, 0x37, 2, pc, V::None},
			{Jclr_qq, 0x33, 12, pc, V::None},
		};
		for(const auto& c : cases)
		{
			const TWord word = encodeOpcode(c.inst, {{Field_qqqqqq, c.qq}, {Field_bbbbb, c.bit}, {Field_S, 1}});
			EXPECT_EQ(jitCtl::findPollSkip(*d.dsp, c.inst, word, c.ext, pc), c.expected) << c.inst << " " << c.bit;
			EXPECT_EQ(jitCtl::findPollSkip(other.dsp(), c.inst, word, c.ext, pc), V::None) << "no serial-audio set";
		}
	}

	TEST(JitOpsBitTestBranch, WaitLoopSkipStopsBelowTheNextServiceAndCountsOnce)
	{
		Dsp56362 d;
		auto& r = d.dsp->regs;
		const bool flagSet = (d.px.read(0xffffb3, Btst_qq) >> 13) & 1;
		const auto spinning = flagSet ? jitCtl::PollSkip::EsaiTxSet : jitCtl::PollSkip::EsaiTxClear;
		const auto done = flagSet ? jitCtl::PollSkip::EsaiTxClear : jitCtl::PollSkip::EsaiTxSet;

		d.px.setDelayCycles(1000);
		const uint64_t deadline = d.px.getNextExecDeadline();
		const auto i0 = r.instructions;
		const auto c0 = r.cycles;
		ASSERT_GT(deadline, i0);

		EXPECT_EQ(jitCtl::runPollSkip(*d.dsp, done), 0u) << "the awaited state is there";
		EXPECT_EQ(r.instructions, i0);

		const uint64_t idle0 = d.dsp->getIdleInstructions();
		const uint32_t skip = jitCtl::runPollSkip(*d.dsp, spinning);
		EXPECT_GT(skip, 0u);
		EXPECT_EQ(r.instructions, i0 + skip);
		EXPECT_EQ(r.cycles, c0 + skip);
		EXPECT_EQ(d.dsp->getIdleInstructions(), idle0 + skip) << "the skipped passes ran no code";
		EXPECT_LT(r.instructions, deadline) << "still below the next service";
		EXPECT_LE(skip, d.px.getEsxiClockRef().getCyclesPerSample() - 1);

		// compiled: the loop to itself skips before its test, the skipped counts come on top of the pass
		d.px.setDelayCycles(1000);
		const auto i1 = r.instructions;
		d.program(0x100, {encodeOpcode(flagSet ? Jset_qq : Jclr_qq, {{Field_qqqqqq, 0x33}, {Field_bbbbb, 13}, {Field_S, 0}}), 0x100});
		d.runBlock(0x100);
		EXPECT_EQ(r.pc, 0x100u) << "still waiting";
		EXPECT_GT(r.instructions, i1 + 1);
		EXPECT_LT(r.instructions, d.px.getNextExecDeadline() + 1);
	}

	TEST(JitOpsBitTestBranch, WaitLoopSkipIsZeroWhenTheAwaitedStateIsThere)
	{
		Dsp56362 d;
		auto& r = d.dsp->regs;
		const auto i0 = r.instructions;
		const auto c0 = r.cycles;
		// the peripherals' next service is due now: nothing may be skipped
		for(const auto v : {jitCtl::PollSkip::EsaiTxClear, jitCtl::PollSkip::EsaiTxSet, jitCtl::PollSkip::Essi0TxClear})
			EXPECT_EQ(jitCtl::runPollSkip(*d.dsp, v), 0u);
		EXPECT_EQ(r.instructions, i0);
		EXPECT_EQ(r.cycles, c0);

		// compiled: the loop to itself calls the skip before the test and still takes its one pass
		d.program(0x100, {encodeOpcode(Jclr_qq, {{Field_qqqqqq, 0x33}, {Field_bbbbb, 13}, {Field_S, 0}}), 0x100});
		const bool frameSync = (d.px.read(0xffffb3, Btst_qq) >> 13) & 1;
		const auto i1 = r.instructions;
		d.runBlock(0x100);
		EXPECT_EQ(r.pc, frameSync ? 0x102u : 0x100u);
		EXPECT_EQ(r.instructions, i1 + 1) << "one pass, nothing skipped";
	}
}

namespace dsp56k::test
{
	namespace
	{
		// Peripherals whose status register X:$FFFFC3 shows bit 0 from the given read on (0: never)
		class StatusPeripherals : public QuietPeripherals
		{
		public:
			TWord read(const TWord _address, Instruction) override
			{
				if (_address != 0xffffc3)
					return 0;
				++reads;
				if (onRead)
					onRead(reads);
				return (setFrom && reads >= setFrom ? 1 : 0) ^ (inverted ? 1 : 0);
			}

			uint32_t setFrom = 0;
			bool inverted = false;	// bit 0 reads the other way round
			uint32_t reads = 0;
			std::function<void(uint32_t _reads)> onRead;
		};

		// A loop polling bit 0 of X:$FFFFC3, then a jump to itself (which returns on every pass)
		struct PollingDsp
		{
			PollingDsp()
				: memory(validator, 0x4000, 0x4000, nullptr, false)
				, dsp(std::make_unique<DspUnit>(memory, &px, &py))
			{
				const TWord words[] = {encodeOpcode(Jclr_pp, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}}), 0x100, op::jmp(0x102)};
				TWord pc = 0x100;
				for(const auto w : words)
					dsp->memWriteP(pc++, w);
				dsp->regs.pc = 0x100;
			}

			DefaultMemoryValidator validator;
			Memory memory;
			StatusPeripherals px;
			QuietPeripherals py;
			std::unique_ptr<DspUnit> dsp;
		};
	}

	// A block that branches back to itself while a bit is clear keeps polling inside one call for
	// as long as the dispatcher would only call it again, counting every pass; once the bit is set
	// it goes on into the block after it, as the dispatcher would call that one next
	TEST(JitOpsBitTestBranch, PollingLoopRunsInsideOneCallUntilTheBitIsSetThenGoesOn)
	{
		PollingDsp d;
		d.px.setFrom = 5;
		d.dsp->exec();
		EXPECT_EQ(d.dsp->regs.pc, 0x102u);
		EXPECT_EQ(d.px.reads, 5u);
		EXPECT_EQ(d.dsp->regs.instructions, 6u) << "five polls and the jump after them";
	}

	// The block after the loop is one the loop jumps into: when it is overwritten, the loop goes on
	// into what is there now
	TEST(JitOpsBitTestBranch, PollingLoopGoesOnIntoTheBlockAfterItAsItIsNow)
	{
		PollingDsp d;
		d.dsp->memWriteP(0x104, op::jmp(0x104));
		d.px.setFrom = 2;
		d.dsp->exec();
		ASSERT_EQ(d.dsp->regs.pc, 0x102u);

		d.dsp->memWriteP(0x102, op::jmp(0x104));
		d.dsp->regs.pc = 0x100;
		d.dsp->exec();
		EXPECT_EQ(d.dsp->regs.pc, 0x104u);
		EXPECT_EQ(d.px.reads, 3u);
		EXPECT_EQ(d.dsp->regs.instructions, 6u) << "two polls and the jump, one poll and both jumps";
	}

	// Released, the polling block waits in the single-instruction cache with its jump into the block
	// after it: when that block goes, the cached one goes too instead of being reused
	TEST(JitOpsBitTestBranch, CachedPollingLoopGoesWithTheBlockAfterIt)
	{
		PollingDsp d;
		d.dsp->memWriteP(0x104, op::jmp(0x104));
		const TWord poll = d.dsp->memory().get(MemArea_P, 0x100);
		d.px.setFrom = 2;
		d.dsp->exec();
		ASSERT_EQ(d.dsp->regs.pc, 0x102u);

		d.dsp->memWriteP(0x100, 0);		// the polling block is released into the cache
		d.dsp->memWriteP(0x100, poll);
		d.dsp->memWriteP(0x102, op::jmp(0x104));
		d.dsp->regs.pc = 0x100;
		d.dsp->exec();
		EXPECT_EQ(d.dsp->regs.pc, 0x104u);
		EXPECT_EQ(d.px.reads, 3u);
	}

	// A DO loop whose body is a polling block and a block reading a peripheral (both save the
	// registers a call of the host's convention overwrites): the polling block hands its saves to
	// the block after it, which at the loop's end hands them back to the polling block. Called
	// as the dispatcher calls a block, every callee-saved register of the caller survives.
	TEST(JitOpsBitTestBranch, DoLoopOfAPollAndAPeripheralReadKeepsTheCallersRegisters)
	{
		PollingDsp d;
		const TWord words[] = {encodeOpcode(Do_xxx, {{Field_iiiiiiii, 3}, {Field_hhhh, 0}}), 0x104,
			encodeOpcode(Jclr_pp, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}}), 0x102,
			encodeOpcode(Btst_pp, {{Field_pppppp, 4}, {Field_bbbbb, 1}, {Field_S, 0}}),
			op::jmp(0x105)};
		TWord pc = 0x100;
		for (const auto w : words)
			d.dsp->memWriteP(pc++, w);
		d.px.setFrom = 1;

		auto runLoop = [&](const bool _withSentinels)
		{
			d.px.reads = 0;
			d.dsp->regs.pc = 0x100;
			d.dsp->regs.sp = 0;
			d.dsp->regs.sc = 0;
			const uint64_t before = d.dsp->regs.instructions;
			if (_withSentinels)
			{
				// the loop runs to its end inside this call: nothing is due, nothing pending
				const auto entry = d.dsp->getJitEntries()[0x100];
				const auto report = jitTest::callWithSentinels(reinterpret_cast<jitTest::EmitHarness::Func>(entry), &d.dsp->jit());
				for (uint32_t i = 0; i < 8; ++i)
					EXPECT_EQ(jitTest::gpSentinel(i), report.gp[i]) << "callee-saved gp " << i;
				for (uint32_t i = 0; i < 10; ++i)
					EXPECT_EQ(jitTest::xmmSentinel(i), report.xmm[i]) << "xmm" << (6 + i);
			}
			for (uint32_t i = 0; i < 100 && d.dsp->regs.pc != 0x105; ++i)
				d.dsp->exec();
			EXPECT_EQ(d.dsp->regs.pc, 0x105u);
			EXPECT_EQ(d.px.reads, 3u) << "one poll per iteration";
			EXPECT_EQ(d.dsp->regs.instructions - before, 7u) << "the DO and two instructions per iteration";
		};
		runLoop(false);		// compiles the blocks
		runLoop(true);
	}

	// A DO loop whose body is a poll and an ALU instruction is one block that goes round inside
	// itself: whichever way it leaves (loop done, interrupt or peripherals due at a failed poll or
	// at the loop's end), the DSP is as the blocks run one at a time (no linking) leave it after as
	// many instructions: PC, SR with its condition codes, LC, LA, SP and the stack, A, both counters
	// and the reads.
	TEST(JitOpsBitTestBranch, DoLoopStartingWithAPollLeavesAsItsBlocksOneAtATime)
	{
		// a poll failing again from a read on (the bit clears) happens alike in both runs
		enum class Event { None, Interrupt, PeripheralsDue, ClearsWithInterrupt, ClearsWithPeripheralsDue };
		struct Case { const char* name; uint32_t setFrom; Event event; uint32_t atRead; TWord pc; uint32_t reads; };
		const Case cases[] =
		{
			{"bit set on every read: the loop runs out", 1, Event::None, 0, 0x105, 3},
			{"polls fail first: the loop runs out", 3, Event::None, 0, 0x105, 5},
			{"interrupt at a failed poll", 3, Event::Interrupt, 2, 0x102, 2},
			{"interrupt at the poll that goes through: leaves at the loop's end", 3, Event::Interrupt, 3, 0x102, 3},
			{"interrupt in a later iteration", 1, Event::Interrupt, 2, 0x102, 2},
			{"peripherals due at a failed poll", 4, Event::PeripheralsDue, 2, 0x102, 2},
			{"peripherals due at the loop's end", 1, Event::PeripheralsDue, 1, 0x102, 1},
			{"interrupt at a failed poll after going round", 1, Event::ClearsWithInterrupt, 2, 0x102, 2},
			{"peripherals due at a failed poll in the last iteration", 1, Event::ClearsWithPeripheralsDue, 3, 0x102, 3},
		};
		const TWord words[] = {encodeOpcode(Do_xxx, {{Field_iiiiiiii, 3}, {Field_hhhh, 0}}), 0x104,
			encodeOpcode(Jclr_pp, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}}), 0x102,
			op::addX0A, op::jmp(0x105)};
		auto load = [&](PollingDsp& _d, const uint32_t _setFrom)
		{
			TWord pc = 0x100;
			for (const auto w : words)
				_d.dsp->memWriteP(pc++, w);
			auto& r = _d.dsp->regs;
			r.pc = 0x100;
			r.x = 0x400000;		// x0: 0.5, the second add overflows into the extension
			r.a = 0;
			r.lc = 0x77;
			r.la = 0x66;
			r.sr |= SrZ;		// the adds clear it: a stale Z shows where SR misses their condition codes
			_d.px.setFrom = _setFrom;
			_d.px.setNextExecDeadline(1000);
		};

		for (const auto& c : cases)
		{
			PollingDsp d;
			load(d, c.setFrom);
			d.px.onRead = [&d, &c](const uint32_t _reads)
			{
				if (_reads != c.atRead)
					return;
				if (c.event == Event::ClearsWithInterrupt || c.event == Event::ClearsWithPeripheralsDue)
					d.px.inverted = true;
				if (c.event == Event::Interrupt || c.event == Event::ClearsWithInterrupt)
					d.dsp->injectInterrupt(0x20);
				else if (c.event == Event::PeripheralsDue || c.event == Event::ClearsWithPeripheralsDue)
					d.px.setNextExecDeadline(d.dsp->regs.instructions);
			};
			d.dsp->exec();
			const auto& r = d.dsp->regs;
			EXPECT_EQ(r.pc, c.pc) << c.name;
			EXPECT_EQ(d.px.reads, c.reads) << c.name;
			const auto* record = d.dsp->jit().getCurrentChain()->getRecordStartingAt(0x102);
			ASSERT_NE(record, nullptr) << c.name;
			EXPECT_EQ(record->getSizeWords(), 3u) << c.name << ": the poll and the body are one block";

			PollingDsp ref;
			JitConfig unlinked;
			unlinked.linkBlocks = false;
			ref.dsp->jit().setConfig(unlinked);
			load(ref, c.setFrom);
			ref.px.onRead = [&ref, &c](const uint32_t _reads)
			{
				if (_reads == c.atRead && (c.event == Event::ClearsWithInterrupt || c.event == Event::ClearsWithPeripheralsDue))
					ref.px.inverted = true;
			};
			for (uint32_t i = 0; i < 100 && ref.dsp->regs.instructions < r.instructions; ++i)
				ref.dsp->exec();
			const auto& e = ref.dsp->regs;
			ASSERT_EQ(e.instructions, r.instructions) << c.name;
			expectSameLoopState(r, e, c.name);
			EXPECT_EQ(d.px.reads, ref.px.reads) << c.name;
		}
	}

	// The poll loop's passes after the first go round in a second copy that keeps registers in
	// host registers across the loop back and across its failed polls. Whichever way that copy
	// leaves (loop done, each of the dispatcher's conditions failing at a failed poll or at the
	// loop's end), and for bodies that write a half of Y or read the condition codes the pass
	// before left, the DSP is as the blocks run one at a time (no linking) leave it after as many
	// instructions: PC, SR, LC, LA, SP and the stack, the registers the body uses, memory, both
	// counters and the reads.
	TEST(JitOpsBitTestBranch, PollLoopGoingRoundLeavesAsItsBlocksOneAtATime)
	{
		enum class Event { None, Interrupt, PeripheralsDue, CodeReleased };
		const TWord poll = encodeOpcode(Jclr_pp, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}});
		const std::vector<TWord> add = {op::addX0A};
		// sub y,b x1,x:(r6)+ y:(r0),y0: reads Y whole, writes Y0, stores through r6
		const std::vector<TWord> halfOfY = {0xC41E3C, op::addX0A};
		// tcs x0,a: the carry the last pass's add left, across the poll and the loop back
		const std::vector<TWord> readsCcr = {op::tcc(8), op::addX0A};
		constexpr TWord Forever = 0;
		struct Case { const char* name; const std::vector<TWord>& body; TWord count; const char* bits; Event event; uint32_t atRead; };
		const Case cases[] =
		{
			{"goes round until the loop runs out", add, 3, "1", Event::None, 0},
			{"failed polls going round, then the loop runs out", add, 4, "1001101", Event::None, 0},
			{"LC 1: leaves at the first pass's end", add, 1, "1", Event::None, 0},
			{"interrupt at the first pass's end", add, 3, "1", Event::Interrupt, 1},
			{"interrupt at a failed poll going round", add, 3, "1000", Event::Interrupt, 3},
			{"interrupt at a later pass's end", add, 4, "1", Event::Interrupt, 2},
			{"peripherals due at a failed poll going round", add, 3, "10001", Event::PeripheralsDue, 3},
			{"peripherals due at a later pass's end", add, 4, "1101", Event::PeripheralsDue, 2},
			{"code released at a failed poll going round", add, 3, "1000", Event::CodeReleased, 2},
			{"code released at a later pass's end", add, 4, "1", Event::CodeReleased, 3},
			{"a half of Y written: the loop runs out", halfOfY, 4, "10011", Event::None, 0},
			{"a half of Y written: interrupt at a failed poll", halfOfY, 3, "1100", Event::Interrupt, 3},
			{"a half of Y written: peripherals due at a pass's end", halfOfY, 4, "1", Event::PeripheralsDue, 3},
			{"the CCR read: the loop runs out", readsCcr, 5, "101", Event::None, 0},
			{"the CCR read: interrupt at a failed poll", readsCcr, 3, "1010", Event::Interrupt, 4},
			{"the CCR read: code released at a pass's end", readsCcr, 4, "1", Event::CodeReleased, 2},
			{"DO FOREVER: interrupt at a failed poll going round", add, Forever, "1101", Event::Interrupt, 4},
			{"DO FOREVER: peripherals due at a later pass's end", add, Forever, "1", Event::PeripheralsDue, 5},
		};
		for (const auto& c : cases)
		{
			const TWord last = 0x103 + static_cast<TWord>(c.body.size());
			const TWord doWord = c.count == Forever ? 0x000203 : encodeOpcode(Do_xxx, {{Field_iiiiiiii, c.count}, {Field_hhhh, 0}});
			std::vector<TWord> words = {doWord, last, poll, 0x102};
			words.insert(words.end(), c.body.begin(), c.body.end());
			words.push_back(op::jmp(last + 1));
			// bit 0 of each read as the case has it, the last one from there on
			const std::string bits = c.bits;
			auto load = [&](PollingDsp& _d)
			{
				TWord pc = 0x100;
				for (const auto w : words)
					_d.dsp->memWriteP(pc++, w);
				auto& r = _d.dsp->regs;
				r.pc = 0x100;
				r.x = 0x400000;		// x0: 0.5, the adds carry into the extension and out of it
				r.y = 0x1340dda259f0;
				r.a = 0x00ff800000000000;
				r.b = 0x0012345678abcdef;
				r.r[0] = 0x20;
				r.r[6] = 0x40;
				r.lc = 0x77;
				r.la = 0x66;
				r.sr |= SrZ;
				for (TWord i = 0; i < 0x80; ++i)
				{
					_d.dsp->memory().set(MemArea_X, i, (0x3a5f17 * (i + 1)) & 0xffffff);
					_d.dsp->memory().set(MemArea_Y, i, (0x1c6e9d * (i + 3)) & 0xffffff);
				}
				_d.px.setFrom = 1;
				_d.px.setNextExecDeadline(1000);
			};
			auto bitAt = [&bits](const uint32_t _read) { return bits[std::min<size_t>(_read - 1, bits.size() - 1)] == '1'; };

			PollingDsp d;
			load(d);
			d.px.onRead = [&](const uint32_t _reads)
			{
				d.px.inverted = !bitAt(_reads);
				if (_reads != c.atRead)
					return;
				if (c.event == Event::Interrupt)
					d.dsp->injectInterrupt(0x20);
				else if (c.event == Event::PeripheralsDue)
					d.px.setNextExecDeadline(d.dsp->regs.instructions);
				else if (c.event == Event::CodeReleased)
					d.dsp->jit().notifySharedDataWrite(0x100);
			};
			d.dsp->exec();
			const auto& r = d.dsp->regs;
			const auto* record = d.dsp->jit().getCurrentChain()->getRecordStartingAt(0x102);
			ASSERT_NE(record, nullptr) << c.name;
			EXPECT_EQ(record->getSizeWords(), 2u + c.body.size()) << c.name << ": the poll and the body are one block";

			PollingDsp ref;
			JitConfig unlinked;
			unlinked.linkBlocks = false;
			ref.dsp->jit().setConfig(unlinked);
			load(ref);
			ref.px.onRead = [&](const uint32_t _reads) { ref.px.inverted = !bitAt(_reads); };
			for (uint32_t i = 0; i < 200 && ref.dsp->regs.instructions < r.instructions; ++i)
				ref.dsp->exec();
			const auto& e = ref.dsp->regs;
			ASSERT_EQ(e.instructions, r.instructions) << c.name;
			expectSameLoopState(r, e, c.name);
			EXPECT_EQ(d.px.reads, ref.px.reads) << c.name;
			for (TWord i = 0x40; i < 0x48; ++i)
				EXPECT_EQ(d.dsp->memory().get(MemArea_X, i), ref.dsp->memory().get(MemArea_X, i)) << c.name << " X:" << i;
		}
	}

	TEST(JitOpsBitTestBranch, PollingLoopReturnsAtThePeripheralDeadline)
	{
		PollingDsp d;
		d.dsp->exec();
		const uint64_t deadline = d.px.getNextExecDeadline();
		ASSERT_GT(deadline, 1u);
		EXPECT_EQ(d.dsp->regs.pc, 0x100u);
		EXPECT_EQ(d.dsp->regs.instructions, deadline) << "the peripherals run when they are due";
		EXPECT_EQ(d.px.reads, deadline);

		// the dispatcher ran the peripherals: the next call polls up to the next deadline
		d.dsp->exec();
		EXPECT_EQ(d.dsp->regs.instructions, d.px.getNextExecDeadline());
	}

	TEST(JitOpsBitTestBranch, PollingLoopReturnsWhenAnInterruptIsPending)
	{
		PollingDsp d;
		d.px.onRead = [&d](const uint32_t _reads)
		{
			if (_reads == 3)
				d.dsp->injectInterrupt(0x20);
		};
		d.dsp->exec();
		EXPECT_EQ(d.dsp->regs.pc, 0x100u);
		EXPECT_EQ(d.px.reads, 3u);
		EXPECT_EQ(d.dsp->regs.instructions, 3u);
	}

	// What a read may do while the loop polls: the loop leaves exactly where the dispatcher would
	// take over (PC, counters and cycles as after that many single steps), whichever pass it is
	TEST(JitOpsBitTestBranch, PollingLoopLeavesWhereTheReadLeavesIt)
	{
		enum class Event { None, BitSet, Interrupt, PeripheralsDue };
		struct Case { const char* name; Event event; uint32_t atRead; TWord pc; uint32_t reads; bool jumped; };
		const Case cases[] =
		{
			{"bit set on the first read", Event::BitSet, 1, 0x102, 1, true},
			{"bit set on a later read", Event::BitSet, 4, 0x102, 4, true},
			{"interrupt raised on the first read", Event::Interrupt, 1, 0x100, 1, false},
			{"interrupt raised on a later read", Event::Interrupt, 4, 0x100, 4, false},
			{"peripherals due on the first read", Event::PeripheralsDue, 1, 0x100, 1, false},
			{"peripherals due on a later read", Event::PeripheralsDue, 4, 0x100, 4, false},
		};
		const TWord pollWord = encodeOpcode(Jclr_pp, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}});
		const uint64_t pollCycles = getInstructionCycles(Jclr_pp, pollWord);
		const uint64_t jumpCycles = getInstructionCycles(Jmp_xxx, op::jmp(0x102));
		for (const auto& c : cases)
		{
			PollingDsp d;
			d.px.setFrom = c.event == Event::BitSet ? c.atRead : 0;
			d.px.onRead = [&d, &c](const uint32_t _reads)
			{
				if (_reads != c.atRead)
					return;
				if (c.event == Event::Interrupt)
					d.dsp->injectInterrupt(0x20);
				else if (c.event == Event::PeripheralsDue)
					d.px.setNextExecDeadline(d.dsp->regs.instructions);
			};
			d.px.setNextExecDeadline(1000);
			const uint64_t cycles0 = d.dsp->regs.cycles;
			d.dsp->exec();
			EXPECT_EQ(d.dsp->regs.pc, c.pc) << c.name;
			EXPECT_EQ(d.px.reads, c.reads) << c.name;
			EXPECT_EQ(d.dsp->regs.instructions, c.reads + (c.jumped ? 1u : 0u)) << c.name;
			EXPECT_EQ(d.dsp->regs.cycles - cycles0, c.reads * pollCycles + (c.jumped ? jumpCycles : 0u)) << c.name;
		}
	}

	// Every form of a bit branch to itself polls the same way: on a clear or a set bit, absolute or
	// relative, it leaves into the block after it when the bit turns and returns with PC at itself
	// when an interrupt is raised
	TEST(JitOpsBitTestBranch, PollingLoopOfEveryBranchFormLeavesAsTheReadSays)
	{
		struct Form { const char* name; Instruction inst; bool loopsOnSet; bool relative; };
		const Form forms[] = {{"jclr", Jclr_pp, false, false}, {"jset", Jset_pp, true, false}, {"brclr", Brclr_pp, false, true}, {"brset", Brset_pp, true, true}};
		for (const auto& f : forms)
		{
			for (const bool interrupt : {false, true})
			{
				PollingDsp d;
				d.dsp->memWriteP(0x100, encodeOpcode(f.inst, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}}));
				d.dsp->memWriteP(0x101, f.relative ? 0 : 0x100);
				d.px.inverted = f.loopsOnSet;
				d.px.setFrom = interrupt ? 0 : 4;
				d.px.onRead = [&d, interrupt](const uint32_t _reads)
				{
					if (interrupt && _reads == 3)
						d.dsp->injectInterrupt(0x20);
				};
				d.dsp->exec();
				const std::string what = std::string(f.name) + (interrupt ? ", interrupt" : ", bit turns");
				EXPECT_EQ(d.dsp->regs.pc, interrupt ? 0x100u : 0x102u) << what;
				EXPECT_EQ(d.px.reads, interrupt ? 3u : 4u) << what;
				EXPECT_EQ(d.dsp->regs.instructions, interrupt ? 3u : 5u) << what << ": the polls and the jump after them";
			}
		}
	}

	// With no block after it to go on into, the loop returns with PC after it
	TEST(JitOpsBitTestBranch, PollingLoopWithNothingAfterItReturnsWithPcAfterIt)
	{
		PollingDsp d;
		const TWord last = d.memory.sizeP() - 2;
		d.dsp->memWriteP(last, encodeOpcode(Jclr_pp, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}}));
		d.dsp->memWriteP(last + 1, last);
		d.dsp->regs.pc = last;
		d.px.setFrom = 3;
		d.dsp->exec();
		EXPECT_EQ(d.dsp->regs.pc, last + 2);
		EXPECT_EQ(d.px.reads, 3u);
		EXPECT_EQ(d.dsp->regs.instructions, 3u);
	}

	TEST(JitOpsBitTestBranch, PollingLoopReturnsEveryPassWithoutLinking)
	{
		PollingDsp d;
		JitConfig c;
		c.linkBlocks = false;
		d.dsp->jit().setConfig(c);
		d.dsp->exec();
		EXPECT_EQ(d.px.reads, 1u);
		EXPECT_EQ(d.dsp->regs.pc, 0x100u);
	}
}

namespace dsp56k::test
{
	namespace
	{
		// A DSP56367: the X set of a DSP56362 whose clock also serves the Y set's ESAI_1
		struct Dsp56367
		{
			Dsp56367()
				: memory(validator, 0x4000, 0x4000, nullptr, false)
				, px(&py)
				, dsp(std::make_unique<DspUnit>(memory, &px, &py))
			{
			}

			void runBlock(const TWord _pc, const TWord _word)
			{
				dsp->memWriteP(_pc, _word);
				dsp->memWriteP(_pc + 1, _pc);
				runOneInstructionBlock(*dsp, _pc);
			}

			DefaultMemoryValidator validator;
			Memory memory;
			Peripherals56367 py;
			Peripherals56362 px;
			std::unique_ptr<DspUnit> dsp;
		};

		// JCLR/JSET/BRCLR/BRSET #8,Y:$FFFF93 (the ESAI_1's SAISR) to itself
		TWord esai1Poll(const Instruction _inst, const TWord _bit = 8, const TWord _s = 1)
		{
			return encodeOpcode(_inst, {{Field_qqqqqq, 0x13}, {Field_bbbbb, _bit}, {Field_S, _s}});
		}
	}

	TEST(JitOpsBitTestBranch, Esai1ReceivePollIsAWaitLoopOfADsp56367)
	{
		Dsp56367 d;
		Dsp56362 withoutEsai1;
		using V = jitCtl::PollSkip;
		const TWord pc = 0x120;

		struct Case { Instruction inst; TWord bit; TWord s; TWord ext; V expected; };
		const Case cases[] =
		{
			{Jclr_qq, 8, 1, pc, V::Esai1RxDataClear},
			{Jset_qq, 8, 1, pc, V::Esai1RxDataSet},
			{Brclr_qq, 8, 1, 0, V::Esai1RxDataClear},
			{Brset_qq, 8, 1, 0, V::Esai1RxDataSet},
			{Jclr_qq, 8, 0, pc, V::None},		// X:$FFFF93 is no ESAI_1 register
			{Jclr_qq, 7, 1, pc, V::None},
			{Jclr_qq, 8, 1, pc + 2, V::None},	// not to itself
			{Brclr_qq, 8, 1, 2, V::None},
		};
		for(const auto& c : cases)
		{
			const TWord word = esai1Poll(c.inst, c.bit, c.s);
			EXPECT_EQ(jitCtl::findPollSkip(*d.dsp, c.inst, word, c.ext, pc), c.expected) << c.inst << " bit " << c.bit << " s " << c.s;
			EXPECT_EQ(jitCtl::findPollSkip(*withoutEsai1.dsp, c.inst, word, c.ext, pc), V::None) << "Y set without ESAI_1";
		}
		// the ESAI's own variants stay
		EXPECT_EQ(jitCtl::findPollSkip(*d.dsp, Jclr_qq, encodeOpcode(Jclr_qq, {{Field_qqqqqq, 0x33}, {Field_bbbbb, 13}, {Field_S, 0}}), pc, pc), V::EsaiTxClear);
	}

	// Under the three idle conditions the skip adds the passes it skips, each with the
	// instruction's cycles, and stops below the next service and the next audio frame
	TEST(JitOpsBitTestBranch, Esai1ReceivePollSkipCountsThePassesWithTheirCycles)
	{
		Dsp56367 d;
		auto& r = d.dsp->regs;
		ASSERT_EQ((d.py.read(0xffff93, Btst_qq) >> 8) & 1, 0u) << "RDF starts clear";
		const uint32_t cycles = getInstructionCycles(Jclr_qq, esai1Poll(Jclr_qq));
		ASSERT_GT(cycles, 1u);
		EXPECT_EQ(jitCtl::pollSkipCyclesPerPass(jitCtl::PollSkip::Esai1RxDataClear, cycles), cycles);
		EXPECT_EQ(jitCtl::pollSkipCyclesPerPass(jitCtl::PollSkip::EsaiTxClear, cycles), 1u) << "the existing variants count one";

		// the peripherals due now: nothing is skipped
		EXPECT_EQ(jitCtl::runPollSkip(*d.dsp, jitCtl::PollSkip::Esai1RxDataClear, cycles), 0u);

		d.px.setDelayCycles(1000);
		const uint64_t deadline = d.px.getNextExecDeadline();
		const auto i0 = r.instructions;
		const auto c0 = r.cycles;
		EXPECT_EQ(jitCtl::runPollSkip(*d.dsp, jitCtl::PollSkip::Esai1RxDataSet, cycles), 0u) << "RDF is not set: that loop is done";
		const uint64_t idle0 = d.dsp->getIdleInstructions();
		const uint32_t skip = jitCtl::runPollSkip(*d.dsp, jitCtl::PollSkip::Esai1RxDataClear, cycles);
		EXPECT_GT(skip, 0u);
		EXPECT_EQ(r.instructions, i0 + skip);
		EXPECT_EQ(d.dsp->getIdleInstructions(), idle0 + skip) << "the skipped passes ran no code";
		EXPECT_EQ(r.cycles, c0 + uint64_t{skip} * cycles);
		EXPECT_LT(r.instructions, deadline);
		EXPECT_LE(skip, d.px.getEsxiClockRef().getCyclesPerSample() - 1);

		// compiled: every pass of the loop, skipped or run, counts the instruction's cycles
		d.px.setDelayCycles(1000);
		const auto i1 = r.instructions;
		const auto c1 = r.cycles;
		d.runBlock(0x100, esai1Poll(Jclr_qq));
		EXPECT_EQ(r.pc, 0x100u) << "still waiting";
		EXPECT_GT(r.instructions, i1 + 1);
		EXPECT_LT(r.instructions, d.px.getNextExecDeadline() + 1);
		EXPECT_EQ(r.cycles - c1, (r.instructions - i1) * cycles);
	}

	// The poll at the start of a DO loop's body joins the body's block and keeps its skip: the
	// first call waits out the slot, counting every pass, skipped or run, with the poll's cycles
	TEST(JitOpsBitTestBranch, Esai1ReceivePollAtALoopBodysStartKeepsItsSkip)
	{
		Dsp56367 d;
		auto& r = d.dsp->regs;
		const TWord doWord = encodeOpcode(Do_xxx, {{Field_iiiiiiii, 3}, {Field_hhhh, 0}});
		const TWord words[] = {doWord, 0x104, esai1Poll(Jclr_qq), 0x102, op::addX0A, op::jmp(0x105)};
		TWord pc = 0x100;
		for (const auto w : words)
			d.dsp->memWriteP(pc++, w);
		d.px.setDelayCycles(1000);
		r.pc = 0x100;
		const auto i0 = r.instructions;
		const auto c0 = r.cycles;
		const uint64_t idle0 = d.dsp->getIdleInstructions();
		d.dsp->exec();
		d.dsp->exec();
		ASSERT_EQ(r.pc, 0x102u) << "still waiting";
		const auto* record = d.dsp->jit().getCurrentChain()->getRecordStartingAt(0x102);
		ASSERT_NE(record, nullptr);
		EXPECT_EQ(record->getSizeWords(), 3u) << "the poll and the body are one block";
		const uint32_t pollCycles = getInstructionCycles(Jclr_qq, esai1Poll(Jclr_qq));
		const uint64_t passes = r.instructions - i0 - 1;
		EXPECT_GT(passes, 1u);
		EXPECT_GT(d.dsp->getIdleInstructions(), idle0) << "passes were skipped";
		EXPECT_EQ(r.cycles - c0, getInstructionCycles(Do_xxx, doWord) + passes * pollCycles);
		EXPECT_EQ(r.sp, 2u) << "inside the loop: the DO's two entries";
		EXPECT_EQ(r.lc, 3u);
	}
}
