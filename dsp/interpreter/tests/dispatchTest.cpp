// Resolution of program words into the per-address handler cache, and parallel execution.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/jumptable.h"
#include "dsp/interpreter/tests/support/interpreterFixture.h"

namespace dsp56k::test
{
	using namespace interp;

	class Dispatch : public InterpreterFixture
	{
	protected:
		const InterpreterCacheEntry& entry(const TWord _pc) { return d.getInterpreterCache()[_pc]; }

		LogCapture m_log;
	};

	TEST_F(Dispatch, EntriesStartUnresolvedAndResolveOnce)
	{
		EXPECT_EQ(entry(0).handler, &op_ResolveCache);
		r.x = 0x000001;
		m_t.exec({0x200040});	// ADD X0,A alone: the ALU handler only
		EXPECT_EQ(entry(0).handler, Jumptable::get().resolve(Add_SD, 0x200040));
		EXPECT_EQ(r.a, uint64_t(1) << 24);

		r.pc = 0;
		m_t.step();	// from the cache this time
		EXPECT_EQ(r.a, uint64_t(2) << 24);
	}

	TEST_F(Dispatch, ParallelWordForms)
	{
		// a move with ALU byte 0 resolves to the move handler alone
		const TWord move = encode(Movex_ea, {{Field_dd, 0}, {Field_ddd, 4}, {Field_W, 1}, {Field_MMM, 3}, {Field_RRR, 0}});
		m_t.setX(0x10, 0x000007);
		r.r[0] = 0x10;
		m_t.exec({move});
		EXPECT_EQ(entry(0).handler, Jumptable::get().resolve(Movex_ea, move));
		EXPECT_EQ(r.x & 0xffffff, 7u);

		// move plus ALU: op_Parallel with both halves stored
		r.pc = 1;
		m_t.exec({move | 0x40});
		EXPECT_EQ(entry(1).handler, &op_Parallel);
		EXPECT_EQ(entry(1).moveHandler, Jumptable::get().resolve(Movex_ea, move));
		EXPECT_EQ(entry(1).aluHandler, Jumptable::get().resolve(Add_SD, move | 0x40));

		// IFcc without an ALU byte resolves to nothing
		r.pc = 2;
		m_t.exec({encode(Ifcc, {{Field_CCCC, 0}})});
		EXPECT_EQ(entry(2).handler, &op_Nop);

		// word 0 is a NOP
		r.pc = 3;
		m_t.exec({0});
		EXPECT_EQ(entry(3).handler, &op_Nop);
		EXPECT_EQ(r.pc, 4u);
	}

	TEST_F(Dispatch, MoveSeesAccumulatorsBeforeTheAlu)
	{
		// ADD X0,A with A,X:(R0)+: the old A is stored, the sum stays in A
		r.a = 0x0000100000000000ull;
		r.x = 0x100000;
		r.r[0] = 0x20;
		const TWord op = encode(Movex_ea, {{Field_dd, 1}, {Field_ddd, 6}, {Field_W, 0}, {Field_MMM, 3}, {Field_RRR, 0}}) | 0x40;
		m_t.exec({op});
		EXPECT_EQ(m_t.x(0x20), 0x100000u);
		EXPECT_EQ(r.a, 0x0000200000000000ull);

		// MAC X0,Y0,A with X:(R0)+,X0: the product uses the old x0, then the new one is loaded
		r.a = 0;
		r.x = 0x400000;
		r.y = 0x400000;
		m_t.setX(0x21, 0x123456);
		r.pc = 1;
		const TWord mac = encode(Movex_ea, {{Field_dd, 0}, {Field_ddd, 4}, {Field_W, 1}, {Field_MMM, 3}, {Field_RRR, 0}}) | 0xd2;
		m_t.exec({mac});
		EXPECT_EQ(r.a, 0x0000200000000000ull);
		EXPECT_EQ(r.x & 0xffffff, 0x123456u);

		// an ALU result wins over a move into the same accumulator
		r.a = 0;
		r.x = 0x000001;
		m_t.setX(0x22, 0x7fffff);
		r.pc = 2;
		const TWord intoA = encode(Movex_ea, {{Field_dd, 1}, {Field_ddd, 6}, {Field_W, 1}, {Field_MMM, 3}, {Field_RRR, 0}}) | 0x40;
		m_t.exec({intoA});
		EXPECT_EQ(r.a, uint64_t(1) << 24);
	}

	TEST_F(Dispatch, WritingANewWordResetsTheEntry)
	{
		m_t.exec({0x200040});
		ASSERT_NE(entry(0).handler, &op_ResolveCache);

		d.memWriteP(0, 0x200040);	// same value: the entry stays
		EXPECT_NE(entry(0).handler, &op_ResolveCache);

		d.memWriteP(0, 0x200013);	// CLR A
		EXPECT_EQ(entry(0).handler, &op_ResolveCache);
		r.pc = 0;
		r.a = 0x1234;
		m_t.step();
		EXPECT_EQ(r.a, 0u);
	}

	TEST_F(Dispatch, MovemIntoItsOwnProgramInvalidatesTheTarget)
	{
		m_t.exec({0x200013});	// P:0 resolved as CLR A
		ASSERT_NE(entry(0).handler, &op_ResolveCache);
		r.a = 0x0000000001000000ull;	// a1 = 1
		r.r[1] = 0;
		r.pc = 1;
		// MOVE(M) A1,P:(R1)
		m_t.exec({encode(Movem_ea, {{Field_W, 0}, {Field_MMM, 4}, {Field_RRR, 1}, {Field_dddddd, 12}})});
		EXPECT_EQ(m_t.memory().get(MemArea_P, 0), 1u);
		EXPECT_EQ(entry(0).handler, &op_ResolveCache);
	}

	TEST_F(Dispatch, UnknownWordIsLoggedOnceAndRunsNothing)
	{
		const TWord word = 0x0000fe;	// no row matches
		ASSERT_EQ(d.getOpcodes().findNonParallelOpcodeInfo(word), nullptr);
		const DspRegs before = r;
		m_t.exec({word});
		EXPECT_EQ(entry(0).handler, &op_Nop);
		EXPECT_EQ(r.a, before.a);
		EXPECT_EQ(r.pc, 1u);
		ASSERT_EQ(m_log.lines().size(), 1u);
		EXPECT_NE(m_log.lines()[0].find("0000fe"), std::string::npos);

		r.pc = 0;
		m_t.step();	// cached: no second line
		EXPECT_EQ(m_log.lines().size(), 1u);
	}

	TEST_F(Dispatch, ResolvingOutsideTheCacheStillRuns)
	{
		// an address without a cache slot resolves into a scratch entry and runs the word
		r.x = 0x000001;
		d.setPcCurrentInstruction(0xfffff0);
		d.setOpWordB(0);
		op_ResolveCache(d, 0x200040);
		EXPECT_EQ(r.a, uint64_t(1) << 24);
	}
}
