/*
 * Checks the DSP core from the outside: register layout, reset, condition codes, interrupts, WAIT,
 * dispatch, program writes, loops and diagnostic text. The tests that run code build a TestDsp and
 * put test functions into its entry table, which log the pc they ran at. exec() runs the current
 * hook and then the entry at the pc, and the tests look at hook, processing mode and log between
 * steps. That log lives outside the DSP in entryLog(), so takeExecuted empties it whenever it is
 * read.
 */
#include "dsp/unit/dspUnit.h"

#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/core/tests/support/dspTestSupport.h"
#include "dsp/interpreter/interpreter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace dsp56k
{
	using test::entryLog;
	using test::TestDsp;

	namespace
	{
		// The mask is the two-bit field in SR bits 9 and 8, so _level has to be 0 to 3; a larger
		// value would spill into bit 10. Level 3 gives 0x300.
		void setInterruptMask(DSP& _dsp, const TWord _level)
		{
			_dsp.regs.sr = (_dsp.regs.sr & ~0x300u) | (_level << 8);
		}

		std::vector<TWord> takeExecuted()
		{
			// A moved-from vector has an unspecified content, so the explicit clear is what makes
			// the next call start from an empty log.
			auto e = std::move(entryLog().executed);
			entryLog().executed.clear();
			return e;
		}
	}

	// ---- layout ----

	TEST(DspLayout, RegisterBlockSitsAtAFixedDistanceFromTheJitInsideTheDsp)
	{
		TestDsp t;
		auto& dsp = t.dsp();

		// Byte pointers make the differences below plain byte distances within the DspUnit object.
		const auto* object = reinterpret_cast<const uint8_t*>(&dsp);
		const auto* jit = reinterpret_cast<const uint8_t*>(&dsp.jit());
		const auto* regs = reinterpret_cast<const uint8_t*>(&dsp.regs);

		// one object: the distance that compiled code adds to the manager's address is the same for every DSP
		EXPECT_GE(jit, object);
		EXPECT_LT(jit, object + sizeof(DspUnit));
		EXPECT_GE(regs, object);
		EXPECT_LT(regs, object + sizeof(DspUnit));
		EXPECT_EQ(regs - jit, dsp.jit().getRegBlockOffset());

		struct Offset
		{
			const void* field;
			size_t offset;
		};
		// Compiled code reaches the registers by fixed offsets, so moving a field breaks it
		// without a build error. The table also fixes the gaps: sc ends at 220 while ss starts at
		// 224, and ss takes 16 entries of 8 bytes, 224 + 128 = 352, where sz follows.
		const Offset offsets[] = {
			{&dsp.regs.x, 0}, {&dsp.regs.y, 8}, {&dsp.regs.a, 16}, {&dsp.regs.b, 24},
			{&dsp.regs.r[0], 32}, {&dsp.regs.n[0], 64}, {&dsp.regs.m[0], 96},
			{&dsp.regs.moduloMask[0], 128}, {&dsp.regs.modulo[0], 160},
			{&dsp.regs.sr, 192}, {&dsp.regs.omr, 196}, {&dsp.regs.pc, 200}, {&dsp.regs.la, 204},
			{&dsp.regs.lc, 208}, {&dsp.regs.sp, 212}, {&dsp.regs.sc, 216}, {&dsp.regs.ss[0], 224},
			{&dsp.regs.sz, 352}, {&dsp.regs.vba, 356}, {&dsp.regs.ep, 360},
			{&dsp.regs.instructions, 368}, {&dsp.regs.cycles, 376},
		};
		for (const auto& o : offsets)
			EXPECT_EQ(o.offset, static_cast<size_t>(static_cast<const uint8_t*>(o.field) - regs));
		// cycles starts at 376 and takes 8 bytes, so nothing may be added behind it without
		// changing this size.
		EXPECT_EQ(384u, sizeof(DspRegs));
	}

	// ---- reset ----

	TEST(DspReset, ValuesAfterReset)
	{
		struct Case
		{
			TWord srBefore;
			TWord srAfter;
		};
		// For 0xffffff the expected value is 0xc413f0 after cutting to 24 bits: bits 18 and 12 and
		// the CCR bits 7 to 4 survive, while the low four flags are cleared. 0x0800ff shows the
		// same for the CCR, with bit 19 dropped.
		const Case cases[] = {
			{0x000000, 0xc00300},
			{0xffffff, 0xffc413f0 | 0xc00300},		// keeps U, E, L, S and bits 12 and 18; CE cleared
			{0x0800ff, 0xc003f0},
		};

		for (const auto& c : cases)
		{
			TestDsp t;
			auto& dsp = t.dsp();
			dsp.regs.sr = c.srBefore;
			dsp.regs.sp = 5;
			dsp.regs.sc = 5;
			dsp.regs.pc = 0x1234;
			dsp.regs.instructions = 99;
			dsp.regs.r[3] = 7;
			dsp.regs.a = 0x42;
			// Leaves M2 in modulo mode, so that the loop over the eight M registers can prove a
			// return to linear addressing.
			dsp.set_m(2, 0x10);
			// Writes and the reset count from building the TestDsp must not mix with those of
			// resetHW, hence the clear here and the difference below.
			t.periphX().writes.clear();
			const int resetsBefore = t.periphX().resets;

			dsp.resetHW();

			EXPECT_EQ(c.srAfter & 0xffffff & ~SR_CE, dsp.regs.sr) << std::hex << c.srBefore;
			EXPECT_EQ(0xbadbadu, dsp.regs.sz);
			EXPECT_EQ(0u, dsp.regs.sp);
			EXPECT_EQ(0u, dsp.regs.sc);
			EXPECT_EQ(0u, dsp.regs.pc);
			EXPECT_EQ(0u, dsp.regs.instructions);
			EXPECT_EQ(0u, dsp.regs.r[3]);
			EXPECT_EQ(0x42u, dsp.regs.a);		// kept
			for (int i = 0; i < 8; ++i)
			{
				EXPECT_EQ(0xffffffu, dsp.regs.m[i]);
				EXPECT_EQ(0xffffffu, dsp.regs.moduloMask[i]);
			}
			// Comparing the whole list fixes the order of the two zero writes and also shows that
			// reset writes nothing else to the X peripherals.
			const std::vector<std::pair<TWord, TWord>> iprWrites{{0xffffff, 0}, {0xfffffe, 0}};
			EXPECT_EQ(iprWrites, t.periphX().writes);
			EXPECT_EQ(resetsBefore + 1, t.periphX().resets);
		}
	}

	// With one peripheral set serving both X and Y, resetting through each of them would reset it
	// twice.
	TEST(DspReset, SharedPeripheralSetIsResetOnce)
	{
		TestDsp t(true);
		const int before = t.periphX().resets;
		t.dsp().resetHW();
		EXPECT_EQ(before + 1, t.periphX().resets);
	}

	// ---- set_m and lazy condition codes ----

	TEST(DspAgu, SetMModes)
	{
		struct Case
		{
			TWord m;
			TWord mask;
			TWord modulo;
			bool logs;
		};
		// In modulo mode the modulo is m + 1 and the mask is the next value of the form 2^k - 1
		// that covers m: 0x10 gives 17 and 0x1f. With bit 15 set, the low bits become the mask and
		// the modulo is 0xffffffff. 0x800f is a block of 16 and accepted quietly; 0x8005 would be
		// a block of 6, which is no power of two and is logged.
		const Case cases[] = {
			{0x00ffff, 0xffffff, 0, false},
			{0xffffff, 0xffffff, 0, false},
			{0x000000, 0, 0x1234, false},		// bit-reversed keeps the previous modulo
			{0x00000f, 0xf, 16, false},
			{0x000010, 0x1f, 17, false},
			{0x007fff, 0x7fff, 0x8000, false},
			{0x00800f, 0xf, 0xffffffff, false},
			{0x008005, 0x5, 0xffffffff, true},
		};

		for (const auto& c : cases)
		{
			TestDsp t;
			test::LogCapture log;
			auto& dsp = t.dsp();
			// A recognisable old modulo, needed for the m = 0 row, which expects it to stay.
			dsp.regs.modulo[1] = 0x1234;
			dsp.set_m(1, c.m);
			EXPECT_EQ(c.m, dsp.regs.m[1]);
			EXPECT_EQ(c.mask, dsp.regs.moduloMask[1]) << std::hex << c.m;
			EXPECT_EQ(c.modulo, dsp.regs.modulo[1]) << std::hex << c.m;
			// Compares for equality, so a row that should be quiet fails if it logs the message.
			EXPECT_EQ(c.logs, log.contains("Configured multiple-wrap-around mode with non power-of-two size!000005")) << std::hex << c.m;
		}
	}

	TEST(DspCcr, UpdateDirtyCCR)
	{
		struct Case
		{
			uint64_t result;
			TWord scaling;	// SR bits S1:S0
			bool e, u, n;
		};
		// E is set if the bits from 55 down to the scaling boundary are not all equal, U if the
		// two bits at the boundary are equal, and N is bit 55. Without scaling the boundary is bit
		// 47: 0x00ff000000000000 has ones in 55 to 48 but a zero in 47, so E is set, and 47 and 46
		// are both zero, so U is set. 0x0000800000000000 sets E without scaling, but not with S0,
		// where bit 47 is an ordinary fraction bit.
		const Case cases[] = {
			{0x0000000000000000, 0, false, true, false},
			{0x0000400000000000, 0, false, false, false},
			{0x00ff000000000000, 0, true, true, true},
			{0x00ff800000000000, 0, false, false, true},
			{0x0000800000000000, 0, true, false, false},
			// scale down (S0): E looks at bits 55..48, U at bits 48 and 47
			{0x0000800000000000, SR_S0, false, false, false},
			{0x0001000000000000, SR_S0, true, false, false},
			// scale up (S1): U at bits 46 and 45
			{0x0000200000000000, SR_S1, false, false, false},
			{0x0000000000000000, SR_S1, false, true, false},
			// scale up (S1): E looks at bits 55..46, so a lone bit 55 is an extension
			{0x0080000000000000, SR_S1, true, true, true},
			{0x00ffc00000000000, SR_S1, false, false, true},
			// both scaling bits: E looks at bits 55..47 as without scaling
			{0x0080000000000000, SR_S0 | SR_S1, true, true, true},
		};

		for (const auto& c : cases)
		{
			TestDsp t;
			auto& dsp = t.dsp();
			dsp.regs.sr = (dsp.regs.sr & ~(SR_S0 | SR_S1 | SR_E | SR_U | SR_N)) | c.scaling;
			if (!c.u)
				dsp.regs.sr |= SR_U;	// must be cleared by the update
			// 0x38 marks N, U and E as pending, bits 3 to 5; the flags are worked out from the
			// stored result only when updateDirtyCCR is called.
			dsp.setCCRDirty(0, c.result, 0x38);
			dsp.updateDirtyCCR();
			EXPECT_EQ(0u, dsp.getCCRDirty());
			SCOPED_TRACE(testing::Message() << std::hex << c.result << " scaling " << c.scaling);
			EXPECT_EQ(c.e, (dsp.regs.sr & SR_E) != 0);
			EXPECT_EQ(c.u, (dsp.regs.sr & SR_U) != 0);
			EXPECT_EQ(c.n, (dsp.regs.sr & SR_N) != 0);
		}
	}

	// With nothing pending, the update must not recompute E from an old result, so a flag set
	// directly in SR stays.
	TEST(DspCcr, CleanCcrIsLeftAlone)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.regs.sr |= SR_E;
		dsp.updateDirtyCCR();
		EXPECT_TRUE(dsp.regs.sr & SR_E);

		// an SR or CCR write discards pending bits
		dsp.setCCRDirty(1, 0x00ff000000000000, 0x38);
		// The pending result would set E, U and N. If setCCR did not drop it, the next flag read
		// would bring those bits back over the written zero.
		dsp.setCCR(0);
		EXPECT_EQ(0u, dsp.getCCRDirty());
		EXPECT_EQ(0u, dsp.getCCR());
	}

	// ---- interrupts and hooks ----

	TEST(DspInterrupts, MaskedVectorStaysPendingUntilTheMaskDrops)
	{
		// A masked vector costs nothing but the hook: execInterrupt stays installed and tries
		// again at the next exec(), while normal code goes on.
		TestDsp t;
		auto& dsp = t.dsp();
		t.entries()[0x60] = &test::entryFastVector;
		setInterruptMask(dsp, 3);
		dsp.regs.pc = 0x100;

		dsp.injectInterrupt(0x60);
		EXPECT_EQ(&DSP::execInterrupt, dsp.getCurrentHook());

		dsp.exec();
		EXPECT_EQ(&DSP::execInterrupt, dsp.getCurrentHook());
		EXPECT_EQ(std::vector<TWord>{0x100}, takeExecuted());
		EXPECT_TRUE(dsp.hasPendingInterrupts());

		setInterruptMask(dsp, 2);
		dsp.exec();
		const std::vector<TWord> expected{0x60, 0x101};	// the vector, then the interrupted block
		EXPECT_EQ(expected, takeExecuted());
		EXPECT_EQ(&DSP::afterInterrupt, dsp.getCurrentHook());
		EXPECT_EQ(InterruptDone, dsp.getProcessingMode());
		// Two ordinary blocks ran, at 0x100 and 0x101, and moved the pc by one each. The fast
		// vector did not change it.
		EXPECT_EQ(0x102u, dsp.regs.pc);
	}

	// Vector 0x0c runs with the mask at 3, where 0x60 is held back.
	TEST(DspInterrupts, LevelThreeVectorsIgnoreTheMask)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		t.entries()[0x0c] = &test::entryFastVector;
		setInterruptMask(dsp, 3);
		EXPECT_TRUE(dsp.isInterruptMasked(0x60));
		EXPECT_FALSE(dsp.isInterruptMasked(0x0c));

		dsp.regs.pc = 0x100;
		dsp.injectInterrupt(0x0c);
		dsp.exec();
		const std::vector<TWord> expected{0x0c, 0x100};
		EXPECT_EQ(expected, takeExecuted());
	}

	TEST(DspInterrupts, StateMachineOfAFastInterrupt)
	{
		// each row: the hook and mode seen before the step, whether the peripherals ran in it and
		// what the entry table executed
		struct Step
		{
			TDspHook hookBefore;
			ProcessingMode modeBefore;
			bool peripheralsRan;
			std::vector<TWord> executed;
		};

		TestDsp t;
		auto& dsp = t.dsp();
		t.entries()[0x60] = &test::entryFastVector;
		t.entries()[0x62] = &test::entryFastVector;
		setInterruptMask(dsp, 0);
		dsp.regs.pc = 0x100;

		// Both are queued before the first step, so that the distance between two vectors becomes
		// visible.
		dsp.injectInterrupt(0x60);
		dsp.injectInterrupt(0x62);

		// A fast interrupt takes two steps. execInterrupt runs the vector and the block at the pc,
		// then afterInterrupt returns the mode to Default and picks the next hook. So the block at
		// 0x101 runs between the vectors, and the peripheral hook gets its turn only when the ring
		// is empty, in the fifth step.
		const std::vector<Step> steps = {
			{&DSP::execInterrupt, Default, false, {0x60, 0x100}},
			{&DSP::afterInterrupt, InterruptDone, false, {0x101}},
			{&DSP::execInterrupt, Default, false, {0x62, 0x102}},		// the second vector, at the step after next
			{&DSP::afterInterrupt, InterruptDone, false, {0x103}},
			{&test::countingPeripheralHook, Default, true, {0x104}},
		};

		for (size_t i = 0; i < steps.size(); ++i)
		{
			SCOPED_TRACE(i);
			const auto& s = steps[i];
			EXPECT_EQ(s.hookBefore, dsp.getCurrentHook());
			EXPECT_EQ(s.modeBefore, dsp.getProcessingMode());
			const int runsBefore = entryLog().peripheralRuns;
			dsp.exec();
			EXPECT_EQ(s.peripheralsRan, entryLog().peripheralRuns != runsBefore);
			EXPECT_EQ(s.executed, takeExecuted());
		}
	}

	// A vector that jumps turns the interrupt into a long one. The hook is then execNothing, so
	// neither peripherals nor further vectors run from it until RTI leads back through
	// afterInterrupt.
	TEST(DspInterrupts, LongInterruptRunsWithoutHooksUntilRti)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		t.entries()[0x60] = &test::entryLongVector;
		t.entries()[0x201] = &test::entryRti;
		setInterruptMask(dsp, 0);
		dsp.regs.pc = 0x100;

		dsp.injectInterrupt(0x60);
		dsp.exec();		// vector jumps to 0x200, then the service routine's first block runs
		EXPECT_EQ(LongInterrupt, dsp.getProcessingMode());
		EXPECT_EQ(&DSP::execNothing, dsp.getCurrentHook());
		EXPECT_EQ((std::vector<TWord>{0x60, 0x200}), takeExecuted());

		dsp.injectInterrupt(0x62);	// queued, but nothing runs it during the service routine
		EXPECT_EQ(&DSP::execNothing, dsp.getCurrentHook());

		dsp.exec();		// RTI
		EXPECT_EQ(InterruptDone, dsp.getProcessingMode());
		EXPECT_EQ(&DSP::afterInterrupt, dsp.getCurrentHook());
		EXPECT_EQ(0x100u, dsp.regs.pc);

		// afterInterrupt restores Default and, because 0x62 is waiting, installs execInterrupt
		// instead of the peripheral hook. The block at 0x100 still runs in this step.
		dsp.exec();
		EXPECT_EQ(Default, dsp.getProcessingMode());
		EXPECT_EQ(&DSP::execInterrupt, dsp.getCurrentHook());	// 0x62 is still pending
		EXPECT_EQ((std::vector<TWord>{0x201, 0x100}), takeExecuted());
	}

	// Registered functions get vector numbers from 256 on, above the 256 vectors in P memory. They
	// run with the mask at 3 and need no InterruptDone phase: after one exec() the mode is Default
	// and the peripheral hook is back.
	TEST(DspInterrupts, CustomInterruptFunctionDoesNotTouchPc)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		int calls = 0;
		const TWord v0 = dsp.registerInterruptFunc([] {});
		const TWord v1 = dsp.registerInterruptFunc([&] { ++calls; });
		EXPECT_EQ(256u, v0);
		EXPECT_EQ(257u, v1);

		setInterruptMask(dsp, 3);
		dsp.regs.pc = 0x100;
		dsp.injectInterrupt(v1);
		dsp.exec();
		EXPECT_EQ(1, calls);
		EXPECT_EQ(Default, dsp.getProcessingMode());
		EXPECT_EQ(&test::countingPeripheralHook, dsp.getCurrentHook());
		EXPECT_EQ(std::vector<TWord>{0x100}, takeExecuted());

		// an empty function or one that throws would end the host process: skipped and logged
		// once per vector, the DSP goes on
		{
			test::LogCapture log;
			// These two become vectors 258 and 259, which the messages print as 000102 and 000103.
			const TWord empty = dsp.registerInterruptFunc({});
			const TWord throwing = dsp.registerInterruptFunc([&] { ++calls; throw std::runtime_error("interrupt fault"); });
			for (int i = 0; i < 2; ++i)
			{
				dsp.injectInterrupt(empty);
				dsp.injectInterrupt(throwing);
				EXPECT_NO_THROW(dsp.exec());
				EXPECT_NO_THROW(dsp.exec());
			}
			// One call from the first part and one in each of the two rounds. The throwing
			// function is called again after its first failure; only the message is not repeated.
			EXPECT_EQ(3, calls);
			EXPECT_FALSE(dsp.hasPendingInterrupts());
			EXPECT_EQ(Default, dsp.getProcessingMode());
			EXPECT_EQ(1u, log.count("Empty interrupt function for vector 000102"));
			EXPECT_EQ(1u, log.count("Interrupt function at $000103 failed: interrupt fault"));
			EXPECT_NO_THROW(dsp.execInterruptNow(empty));
		}

		// a vector without a function is dropped with a message
		TestDsp t2;
		test::LogCapture log;
		// 300 is 0x12c, the number in the expected message.
		t2.dsp().injectInterrupt(300);
		t2.dsp().exec();
		EXPECT_TRUE(log.contains("No interrupt function registered for vector 00012c"));
		EXPECT_FALSE(t2.dsp().hasPendingInterrupts());
	}

	// The ring is strictly first in, first out. 0x0c could run at this mask, as shown above, but
	// waits behind 0x60, so both are still pending after three steps.
	TEST(DspInterrupts, MaskedHeadHoldsBackEverythingBehindIt)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		t.entries()[0x0c] = &test::entryFastVector;
		setInterruptMask(dsp, 3);
		dsp.regs.pc = 0x100;

		dsp.injectInterrupt(0x60);
		dsp.injectInterrupt(0x0c);
		for (int i = 0; i < 3; ++i)
			dsp.exec();
		EXPECT_EQ((std::vector<TWord>{0x100, 0x101, 0x102}), takeExecuted());
		EXPECT_EQ(2u, dsp.getPendingInterruptWriteCount() - dsp.getPendingInterruptReadCount());
	}

	// injectInterrupt is used from the DSP's own thread in these tests; injectExternalInterrupt is
	// the way in from another one. The 16 vectors must arrive complete and in the order of
	// injection.
	TEST(DspInterrupts, SideQueueFromAnotherThreadReachesTheRing)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		setInterruptMask(dsp, 0);
		for (TWord v = 0x20; v < 0x40; v += 2)
			t.entries()[v] = &test::entryFastVector;
		// Starts far above the vectors, so that a logged pc below 0x40 can be counted as a vector.
		dsp.regs.pc = 0x1000;

		std::thread producer([&]
		{
			for (TWord v = 0x20; v < 0x40; v += 2)
				dsp.injectExternalInterrupt(v);
		});

		// the peripheral hook moves the side queue into the ring; 16 vectors pass through 32 slots
		std::vector<TWord> vectors;
		// A lost vector would otherwise keep the loop running forever; after ten seconds the
		// comparison fails instead.
		const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (vectors.size() < 16 && std::chrono::steady_clock::now() < giveUp)
		{
			dsp.exec();
			for (const TWord pc : takeExecuted())
			{
				if (pc < 0x40)
					vectors.push_back(pc);
			}
		}
		// Has to happen before the thread object goes out of scope, since destroying a joinable
		// std::thread ends the process.
		producer.join();

		std::vector<TWord> expected;
		for (TWord v = 0x20; v < 0x40; v += 2)
			expected.push_back(v);
		EXPECT_EQ(expected, vectors);
	}

	// Nothing is executed here, so the ring fills up. The last injection finds no room, the
	// difference of the two counters stays at the capacity, and equal vectors are not merged.
	TEST(DspInterrupts, FullRingDropsNewVectors)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		test::LogCapture log;
		for (uint32_t i = 0; i < DSP::PendingInterruptCount + 1; ++i)
			dsp.injectInterrupt(0x60);
		EXPECT_EQ(DSP::PendingInterruptCount, dsp.getPendingInterruptWriteCount() - dsp.getPendingInterruptReadCount());
		EXPECT_TRUE(log.contains("Interrupt queue full"));
	}

	TEST(DspInterrupts, ExecInterruptNowRunsUntilDefault)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		t.entries()[0x60] = &test::entryFastVector;
		dsp.regs.pc = 0x100;
		setInterruptMask(dsp, 3);
		// Masked, it returns false without running anything. The log at the end, read once for
		// both calls, holds just one vector and the block that follows it.
		EXPECT_FALSE(dsp.execInterruptNow(0x60));
		setInterruptMask(dsp, 0);
		EXPECT_TRUE(dsp.execInterruptNow(0x60));
		EXPECT_EQ(Default, dsp.getProcessingMode());
		EXPECT_EQ((std::vector<TWord>{0x60, 0x100}), takeExecuted());
	}

	// ---- WAIT and termination ----

	TEST(DspWait, WaitPassesTimeUntilAVectorIsPending)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		// Replaces the default hook by one that ends the wait itself. Each pass of the wait
		// advances time by 32 instructions, so the tenth call sees 320 and injects the vector.
		dsp.setPeripheralHook([](DSP& _dsp)
		{
			++entryLog().peripheralRuns;
			if (_dsp.regs.instructions >= 320)
				_dsp.injectInterrupt(0x60);
		});
		dsp.waitForInterrupt();
		EXPECT_EQ(320u, dsp.regs.instructions);
		EXPECT_EQ(320u, dsp.regs.cycles);
		EXPECT_EQ(320u, dsp.getIdleInstructions()) << "time went on, no code ran";
		EXPECT_EQ(10, entryLog().peripheralRuns);
		EXPECT_EQ(&DSP::execInterrupt, dsp.getCurrentHook());
	}

	TEST(DspWait, TerminationEndsWaitWithoutAVector)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		// This hook injects nothing, so only terminate() can end the wait.
		dsp.setPeripheralHook([](DSP&) {});

		std::thread waiter([&] { dsp.waitForInterrupt(); });
		// Gives the thread time to enter the wait before terminate() is called from outside.
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		dsp.terminate();
		waiter.join();

		EXPECT_TRUE(dsp.isTerminating());
		EXPECT_EQ(1, t.periphX().terminates.load());
		EXPECT_EQ(1, t.periphY().terminates.load());

		// the interrupt hook finds the ring empty and hands back to the peripherals
		dsp.exec();
		EXPECT_EQ(dsp.getPeripheralHook(), dsp.getCurrentHook());
	}

	// ---- dispatch outside P ----

	TEST(DspDispatch, PcOutsidePIdlesAndLogsOnce)
	{
		// Covers the first address behind P, the one after it, the top of the 24-bit range and a
		// value beyond it.
		for (const TWord pc : {TestDsp::PSize, TestDsp::PSize + 1, 0xffffffu, 0xffffffffu})
		{
			TestDsp t;
			auto& dsp = t.dsp();
			test::LogCapture log;
			dsp.regs.pc = pc;
			dsp.exec();
			dsp.exec();
			EXPECT_TRUE(dsp.hasPcOutOfRange());
			EXPECT_EQ(1u, log.count("is outside of P memory")) << std::hex << pc;
			// Two steps idle for 32 instructions each. They count as time and as idle time, so
			// peripherals keep their pace while no code runs.
			EXPECT_EQ(64u, dsp.regs.instructions);
			EXPECT_EQ(64u, dsp.getIdleInstructions());
			EXPECT_TRUE(takeExecuted().empty());

			// interrupts still run while it idles
			t.entries()[0x60] = &test::entryFastVector;
			setInterruptMask(dsp, 0);
			dsp.injectInterrupt(0x60);
			dsp.exec();
			EXPECT_EQ(std::vector<TWord>{0x60}, takeExecuted());
			// The vector ran, but no block followed it because the pc still points outside P, and
			// the vector did not alter the pc.
			EXPECT_EQ(pc, dsp.regs.pc);
		}
	}

	// Until here the tests use their own entry table. Changing an M register and calling
	// checkModeChange makes the JIT publish one of its own, and the range check has to hold for
	// that table too, here with the first address above 24 bits.
	TEST(DspDispatch, TheJitsOwnTableIsBounded)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.jit().checkModeChange();
		dsp.set_m(0, 0x0f);
		dsp.jit().checkModeChange();	// a new chain publishes its table
		EXPECT_NE(t.entries().data(), dsp.getJitEntries());

		test::LogCapture log;
		dsp.regs.pc = 0x1000000;
		dsp.exec();
		EXPECT_TRUE(dsp.hasPcOutOfRange());
	}

	// ---- program memory writes ----

	TEST(DspProgramWrites, OnlyAChangedWordInvalidates)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		auto& cache = dsp.getInterpreterCache();
		ASSERT_EQ(TestDsp::PSize, cache.size());
		EXPECT_EQ(&op_ResolveCache, cache[0x10].handler);

		// Marks the cache entry as resolved. If op_ResolveCache is back later, the entry was
		// invalidated.
		const TInstructionFunc resolved = &op_Nop;
		cache[0x10].handler = resolved;

		dsp.memWriteP(0x10, 0);		// unchanged
		EXPECT_EQ(resolved, cache[0x10].handler);
		EXPECT_EQ(0u, dsp.jit().getHighestWrittenPAddress());

		// Only the low 24 bits are stored, so 0x1000005 becomes 5. The word differs from the old
		// 0, so the cache entry is reset and the JIT is told the address.
		dsp.memWriteP(0x10, 0x1000005);
		EXPECT_EQ(5u, dsp.memory().get(MemArea_P, 0x10));
		EXPECT_EQ(&op_ResolveCache, cache[0x10].handler);
		EXPECT_EQ(0x10u, dsp.jit().getHighestWrittenPAddress());

		test::LogCapture log;
		// A write behind the end of P is logged and must not move the highest written address.
		EXPECT_TRUE(dsp.memWriteP(TestDsp::PSize, 1));
		EXPECT_TRUE(log.contains("DSP 56300 ERROR: Memory Read: 010000"));
		EXPECT_EQ(0x10u, dsp.jit().getHighestWrittenPAddress());

		// a notification outside P resets nothing and does not reach the JIT
		dsp.notifyProgramMemWrite(0xffffffff);
		EXPECT_EQ(0x10u, dsp.jit().getHighestWrittenPAddress());
	}

	// ---- registers ----

	TEST(DspRegisters, PartsAndWholeWrites)
	{
		TestDsp t;
		auto& dsp = t.dsp();

		dsp.regs.x = 0;
		dsp.x1(0xabcdef);
		// Writing one half leaves the other alone, and surplus bits are cut: 0x1123456 becomes
		// 0x123456 and does not run into x1. The 0x1ff for a2 below likewise becomes 0xff.
		dsp.x0(0x1123456);
		EXPECT_EQ(0xabcdef123456ull, dsp.regs.x);
		EXPECT_EQ(0xabcdefu, dsp.x1());

		dsp.regs.a = 0;
		dsp.a2(0x1ff);
		dsp.a1(0x123456);
		dsp.a0(0x789abc);
		EXPECT_EQ(0xff123456789abcull, dsp.regs.a);

		// The conversions sign-extend into bits 55 to 48 and left-align the value, so 0x800000
		// fills a2 with ones. An 8-bit immediate lands in the top byte of a1: 0x01 becomes
		// 0x010000 there.
		EXPECT_EQ(0xff800000000000ull, DSP::accFrom24(0x800000));
		EXPECT_EQ(0x007fffff000000ull, DSP::accFrom24(0x7fffff));
		EXPECT_EQ(0xff800000000000ull, DSP::accFrom48(0x800000000000ull));
		EXPECT_EQ(0xff800000000000ull, DSP::accFromImm8(0x80));
		EXPECT_EQ(0x00010000000000ull, DSP::accFromImm8(0x01));
		EXPECT_EQ(0x123456000000ull, DSP::xyFrom24(0x123456));
		EXPECT_EQ(0xab0000u, DSP::halfFromImm8(0xab));
	}

	TEST(DspRegisters, LimiterAndScaling)
	{
		struct Case
		{
			uint64_t acc;
			TWord scaling;
			TWord expected;
			bool limited;
		};
		// The value is shifted by the scaling mode first and limited afterwards. With S1,
		// 0x00400000000000 doubles to 0x00800000000000, which no longer fits and gives 0x7fffff.
		// With S0, 0x00800000000000 is halved and passes as 0x400000. One bit below 0x7fffff is
		// enough to set L, although the returned word is the same.
		const Case cases[] = {
			{0x00123456789abc, 0, 0x123456, false},
			{0x007fffff000000, 0, 0x7fffff, false},
			{0x007fffff000001, 0, 0x7fffff, true},
			{0x00800000000000, 0, 0x7fffff, true},
			{0xff800000000000, 0, 0x800000, false},
			{0xff7fffffffffff, 0, 0x800000, true},
			{0x00400000000000, SR_S1, 0x7fffff, true},	// scaled up past the limit
			{0x00200000000000, SR_S1, 0x400000, false},
			{0x00800000000000, SR_S0, 0x400000, false},	// scaled down into range
		};
		for (const auto& c : cases)
		{
			TestDsp t;
			auto& dsp = t.dsp();
			dsp.regs.sr = (dsp.regs.sr & ~(SR_L | SR_S0 | SR_S1)) | c.scaling;
			EXPECT_EQ(c.expected, dsp.getLimited(c.acc)) << std::hex << c.acc;
			EXPECT_EQ(c.limited, (dsp.regs.sr & SR_L) != 0) << std::hex << c.acc;
		}
	}

	// Writing ssh pushes and reading it pops, while ssl works on the current entry without moving
	// sp. So a pair is written ssh first and read ssl first; the other order would hit a different
	// entry.
	TEST(DspRegisters, SystemStack)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.ssh(0x123456);
		dsp.ssl(0x654321);
		EXPECT_EQ(1u, dsp.regs.sp);
		EXPECT_EQ(1u, dsp.regs.sc);
		EXPECT_EQ(0x654321u, dsp.ssl());
		EXPECT_EQ(1u, dsp.regs.sp);
		EXPECT_EQ(0x123456u, dsp.ssh());
		EXPECT_EQ(0u, dsp.regs.sp);
		EXPECT_EQ(0u, dsp.regs.sc);

		dsp.regs.pc = 0x1234;
		dsp.jsr(0x40);
		EXPECT_EQ(0x40u, dsp.regs.pc);
		// A stack entry holds the return pc in the upper and SR in the lower 24 bits. The pair
		// above was popped, so the call uses entry 1 again.
		EXPECT_EQ((0x1234ull << 24) | dsp.regs.sr, dsp.regs.ss[1]);
	}

	TEST(DspRegisters, ReadAndWriteById)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.regs.sc = 0xff;
		uint64_t v = 0;
		EXPECT_TRUE(dsp.readReg(Reg_SC, v));
		EXPECT_EQ(0xffu, v);

		// The explicit TWord and uint64_t types pick the overload. SR and LC are refused as 24-bit
		// writes, and the 56-bit A is neither truncated into a TWord nor read at all.
		EXPECT_TRUE(dsp.writeReg(Reg_R3, TWord{0x1234567}));
		EXPECT_EQ(0x1234567u, dsp.regs.r[3]);	// the whole value is stored
		// Writing M2 by id goes through the same mode set-up as set_m, so the mask follows.
		EXPECT_TRUE(dsp.writeReg(Reg_M2, TWord{0x0f}));
		EXPECT_EQ(0xfu, dsp.regs.moduloMask[2]);
		EXPECT_FALSE(dsp.writeReg(Reg_SR, TWord{0}));
		EXPECT_FALSE(dsp.writeReg(Reg_LC, TWord{0}));
		EXPECT_TRUE(dsp.writeReg(Reg_A, uint64_t{0x00ff000000000001}));
		EXPECT_EQ(0x00ff000000000001ull, dsp.regs.a);

		TWord w = 0;
		EXPECT_FALSE(dsp.readReg(Reg_A, w));
		EXPECT_FALSE(dsp.readReg(static_cast<DspRegisterId>(99), v));

		// AAR0 is not held in regs; the read is served by the X peripherals at this address.
		t.periphX().values[0xfffff9] = 0x55;
		EXPECT_TRUE(dsp.readReg(Reg_AAR0, w));
		EXPECT_EQ(0x55u, w);

		// The four halves get different digits, so the expected values below tell which one was
		// read: 1 for x1, 2 for x0, 3 for y1 and 4 for y0.
		dsp.regs.x = 0x111111222222;
		dsp.regs.y = 0x333333444444;
		struct Q
		{
			TWord code;
			TWord s1, s2;
		};
		const Q qs[] = {{0, 0x222222, 0x222222}, {7, 0x333333, 0x111111}, {12, 0x333333, 0x222222}, {15, 0x111111, 0x333333}};
		for (const auto& q : qs)
		{
			TWord s1, s2;
			dsp.decode_QQQQ_read(q.code, s1, s2);
			EXPECT_EQ(q.s1, s1) << q.code;
			EXPECT_EQ(q.s2, s2) << q.code;
		}
		EXPECT_EQ(0xbadbadu, dsp.decode_qqq_read(0));
		EXPECT_EQ(0xbadbadu, dsp.decode_qqq_read(1));
		EXPECT_EQ(0x444444u, dsp.decode_qqq_read(5));
	}

	// ---- loops ----

	TEST(DspLoops, DoWithCountZeroSkipsTheLoop)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.regs.pc = 0x10;
		// A count of zero pushes nothing and continues behind the last loop address, at 0x20 + 1.
		dsp.do_exec(0, 0x20);
		EXPECT_EQ(0x21u, dsp.regs.pc);
		EXPECT_EQ(0u, dsp.regs.sp);
	}

	// do_exec returns only when the loop has finished. LA and LC of the surrounding code are saved
	// on the stack and must come back, or an outer loop would lose its end and its count.
	TEST(DspLoops, DoRunsTheBodyCountTimesAndRestoresTheStack)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.regs.la = 0x111;
		dsp.regs.lc = 0x222;
		dsp.regs.pc = 0x10;		// loop body 0x10..0x11
		dsp.do_exec(3, 0x11);

		const std::vector<TWord> expected{0x10, 0x11, 0x10, 0x11, 0x10, 0x11};
		EXPECT_EQ(expected, takeExecuted());
		EXPECT_EQ(0x12u, dsp.regs.pc);
		EXPECT_EQ(0u, dsp.regs.sp);
		EXPECT_EQ(0u, dsp.regs.sc);
		EXPECT_EQ(0x111u, dsp.regs.la);
		EXPECT_EQ(0x222u, dsp.regs.lc);
		EXPECT_FALSE(dsp.regs.sr & SR_LF);
	}

	// ---- diagnostics ----

	TEST(DspDiagnostics, DumpMarksChangedRegisters)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		// Takes the current values as the baseline. A register that differs from it is dumped in
		// braces, and the second call below makes the new value of A the baseline, so the braces
		// vanish.
		dsp.traceRegisterChanges();
		dsp.regs.a = 0x00123456789abc;

		std::stringstream s1;
		dsp.dumpRegisters(s1);
		EXPECT_NE(std::string::npos, s1.str().find("   a=     {$00123456789abc}")) << s1.str();

		dsp.traceRegisterChanges();
		std::stringstream s2;
		dsp.dumpRegisters(s2);
		EXPECT_NE(std::string::npos, s2.str().find("   a=     $00123456789abc    b=")) << s2.str();

		int lines = 0;
		for (const char c : s2.str())
			lines += c == '\n';
		EXPECT_EQ(16, lines);
		EXPECT_NE(std::string::npos, s2.str().find("  ictr=   000000")) << s2.str();
	}

	TEST(DspDiagnostics, StateDumpAndCcrText)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		std::stringstream s;
		dsp.dumpState(s);
		const std::string text = s.str();
		EXPECT_NE(std::string::npos, text.find("Stack:\n$00: "));
		// With sp at 0 only entry $00 is listed.
		EXPECT_EQ(std::string::npos, text.find("$01: "));
		EXPECT_NE(std::string::npos, text.find("Registers:\n"));
		EXPECT_EQ(std::string::npos, text.find("{"));

		dsp.setCCR(SR_C | SR_Z | SR_S);
		// Eight letters in the order S L E U N Z V C plus the terminating null; upper case means
		// set.
		char ccr[9];
		dsp.getCCRString(ccr);
		EXPECT_STREQ("SleunZvC", ccr);

		test::LogCapture log;
		dsp.errNotImplemented("PFLUSH");
		EXPECT_TRUE(log.contains("Not Implemented: PFLUSH"));
	}

	TEST(DspDiagnostics, TraceLineLayout)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		// A one-word instruction hides the second word but leaves blanks in its place, so the
		// equals sign stays in one column for both lengths.
		EXPECT_EQ("p:$000010 000000        = nop  ", dsp.getTraceLine(0x10, 0, 0x123456, 1));

		dsp.setTraceFlags(4);
		dsp.regs.sp = 2;
		const std::string twoWords = dsp.getTraceLine(0x10, 0x0c0000, 0x000123, 2);
		EXPECT_EQ(0u, twoWords.find("p:$000010 0c0000 000123 = \t\t"));
	}

	TEST(DspDiagnostics, StackEntriesShowTheirCallSite)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		// The dump steps back from the return address to show the call itself, so 0x101 leads to
		// the word at 0x100, which is 0 and prints as nop.
		dsp.regs.pc = 0x101;	// return address of a one-word call at 0x100
		dsp.pushPCSR();
		std::stringstream s;
		dsp.dumpState(s);
		EXPECT_NE(std::string::npos, s.str().find("$01: $000101:$")) << s.str();
		EXPECT_NE(std::string::npos, s.str().find(" - pc:$000100 - nop")) << s.str();
		EXPECT_NE(std::string::npos, s.str().find("$00: ")) << s.str();
	}

	// ---- ALU helpers, small helpers and interpreter support ----

	TEST(DspAlu, HelpersSetImmediateAndLazyFlags)
	{
		struct Case
		{
			void (DSP::*op)(bool);
			uint64_t before;
			uint64_t after;
			bool z;
			uint32_t lazy;
		};
		// The argument true selects B. NOT inverts bits 47 to 24 only and takes Z from them, so
		// the result counts as zero although both outer parts are set. Its flags are not deferred,
		// while the other helpers leave N, U and E pending.
		const Case cases[] = {
			{&DSP::alu_abs, 0xff800000000000, 0x00800000000000, false, 0xb8},
			{&DSP::alu_abs, 0, 0, true, 0xb8},
			{&DSP::alu_neg, 0x00000000000001, 0xffffffffffffff, false, 0xb8},
			{&DSP::alu_tst, 0x00000000000000, 0, true, 0x38},
			{&DSP::alu_not, 0x12ffffff345678, 0x12000000345678, true, 0},
		};
		for (const auto& c : cases)
		{
			TestDsp t;
			auto& dsp = t.dsp();
			dsp.regs.b = c.before;
			(dsp.*c.op)(true);
			EXPECT_EQ(c.after, dsp.regs.b) << std::hex << c.before;
			EXPECT_EQ(c.z, (dsp.regs.sr & SR_Z) != 0) << std::hex << c.before;
			EXPECT_EQ(c.lazy, dsp.getCCRDirty()) << std::hex << c.before;
			if (c.lazy)
			{
				EXPECT_EQ(1u, dsp.getCCRLastResultRegister());
			}
		}

		TestDsp t;
		// Negating 5 does not overflow, so L can only come from the V that was already set. It
		// must be carried over before V is replaced.
		t.dsp().regs.sr |= SR_V;
		t.dsp().regs.a = 5;
		t.dsp().alu_neg(false);
		EXPECT_TRUE(t.dsp().regs.sr & SR_L);
	}

	TEST(DspHelpers, BitHelpers)
	{
		EXPECT_EQ(0x800000u, DSP::bitreverse24(1));
		EXPECT_EQ(0x000001u, DSP::bitreverse24(0x800000));
		// Bit n moves to bit 23 - n, so bits 2 to 5 end up in bits 21 to 18.
		EXPECT_EQ(0x3c0000u, DSP::bitreverse24(0x3c));
		EXPECT_EQ(0x800000u, DSP::bitMaskFromShift(0));
		EXPECT_EQ(0x000001u, DSP::bitMaskFromShift(23));

		uint32_t v = 0x10;
		// Returns the bit as it was before the change, so toggling twice gives true, then false,
		// and restores the value.
		EXPECT_TRUE(DSP::bittestandchange(v, 4));
		EXPECT_EQ(0u, v);
		EXPECT_FALSE(DSP::bittestandchange(v, 4));
		EXPECT_EQ(0x10u, v);
		EXPECT_TRUE(DSP::bittest(uint64_t{1} << 40, 40));
	}

	namespace
	{
		// Handlers are plain function pointers and cannot capture, so their results are passed
		// through globals, which a test has to reset itself.
		int g_handlerRuns = 0;
		uint64_t g_aSeenByMove = 0;

		void countingHandler(DSP&, TWord) { ++g_handlerRuns; }
		void aluAddOne(DSP& _dsp, TWord) { _dsp.regs.a += 1; }
		void moveReadsA(DSP& _dsp, TWord) { g_aSeenByMove = _dsp.regs.a; _dsp.regs.b = 0x77; }
	}

	// The repeated word is run from its cached handler, so the pc moves on only once, to 0x41. LC
	// counts the repetitions and gets its old value back.
	TEST(DspInterpreterSupport, RepRunsTheCachedHandlerCountTimes)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.regs.pc = 0x40;
		dsp.regs.lc = 0x99;
		dsp.getInterpreterCache()[0x40].handler = &countingHandler;
		g_handlerRuns = 0;

		dsp.rep_exec(4);
		EXPECT_EQ(4, g_handlerRuns);
		EXPECT_EQ(0x41u, dsp.regs.pc);
		EXPECT_EQ(0x99u, dsp.regs.lc);
		EXPECT_EQ(5u, dsp.regs.instructions);	// the REP and four runs
	}

	// Both halves read the registers as they were before the instruction. The move sees A as 10
	// although the ALU raises it to 11, and the two results are merged afterwards.
	TEST(DspInterpreterSupport, ParallelMoveSeesTheOldAccumulators)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.regs.a = 10;
		dsp.regs.b = 20;
		dsp.execParallelOp(&moveReadsA, &aluAddOne, 0);
		EXPECT_EQ(10u, g_aSeenByMove);
		EXPECT_EQ(11u, dsp.regs.a);		// the ALU result
		EXPECT_EQ(0x77u, dsp.regs.b);	// the move's result where the ALU left b alone
	}

	TEST(DspInterpreterSupport, FetchAndExtensionWord)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		dsp.memory().set(MemArea_P, 0x30, 0x0c1234);
		dsp.memory().set(MemArea_P, 0x31, 0x000042);
		dsp.regs.pc = 0x30;
		EXPECT_EQ(0x0c1234u, dsp.fetchPC());
		EXPECT_EQ(0x31u, dsp.regs.pc);
		// fetchOpWordB adds the extension word to the count, so an instruction starts at 1 and
		// ends at 2.
		dsp.setOpWordCount(1);
		EXPECT_EQ(0x42u, dsp.fetchOpWordB());
		EXPECT_EQ(2u, dsp.getOpWordCount());
		EXPECT_EQ(0x32u, dsp.regs.pc);

		// inside a fast interrupt the extension word does not move the pc
		dsp.setProcessingMode(FastInterrupt);
		dsp.fetchOpWordB();
		EXPECT_EQ(0x32u, dsp.regs.pc);

		// the last P word has no word behind it
		dsp.regs.pc = TestDsp::PSize - 1;
		dsp.fetchPC();
		EXPECT_EQ(0u, dsp.getOpWordB());
	}

	TEST(DspDiagnostics, ConditionCodeAndStackCounterLogs)
	{
		TestDsp t;
		auto& dsp = t.dsp();
		test::LogCapture log;
		// With the flags all clear, each pair of opposite conditions has a known answer; carry
		// clear holds and carry set does not.
		dsp.setCCR(0);
		dsp.dumpCCCC();
		EXPECT_EQ(16u, log.count("CCCC "));
		EXPECT_TRUE(log.contains("CCCC Carry Clear        1"));
		EXPECT_TRUE(log.contains("CCCC Carry Set (lower)  0"));

		log.clear();
		// Logs nothing while the stack counter is 0.
		dsp.logSC("op_DOR");
		EXPECT_TRUE(log.lines().empty());
		dsp.regs.sc = 3;
		dsp.regs.pc = 0x1a;
		dsp.logSC("op_Jsr");
		EXPECT_TRUE(log.contains(" SC=000003 pcOld=ffffff pcNew=1a ictr=0 func=op_Jsr"));

		DspRegisterSnapshot snap{};
		dsp.regs.x = 0x000001000002;
		dsp.getRegisters(snap);
		EXPECT_EQ(1u, snap.x1);
		EXPECT_EQ(2u, snap.x0);
		// The array starts at Reg_PC, so a register is found at its id minus Reg_PC.
		EXPECT_EQ(0x1au, snap.regs14To23[0]);		// pc
		EXPECT_EQ(0xbadbadu, snap.regs14To23[Reg_SZ - Reg_PC]);
	}
}
