/*
 * Checks how compiled code reads and writes DSP registers, by emitting short fragments, running
 * them and comparing the results with fixed values or with the core's own set_m. A test stores
 * start values in regs() where it needs them, emits code through regAccess(), and runs it with
 * finishAndRun(), or with finish() and run() when one function is used repeatedly. Emitting
 * changes no register by itself, so results are read after the run. Values that would be
 * overwritten or have no register of their own are stored through r8 into the trace array.
 */
#include "base/logging.h"
#include "dsp/jit/tests/support/jitEmitHarness.h"
#include "dsp/jit/tests/support/jitTestDsp.h"

#include <gtest/gtest.h>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	namespace
	{
		// The two values derived from an address modifier M, in a form that lets the core, the
		// compile-time path and the run-time path be compared.
		struct Derived
		{
			uint32_t mask;
			uint32_t modulo;
		};

		// Compile-time path: one block sets M0 to each value of a batch and records the results.
		std::vector<Derived> setMImmediate(const uint32_t _first, const uint32_t _count)
		{
			EmitHarness h;
			auto& cache = h.cache();
			for(uint32_t i = 0; i < _count; ++i)
			{
				h.ctx().regAccess().setM(0, DspValue(h.ctx(), static_cast<int32_t>(_first + i), DspValue::Immediate24));
				// Read back inside the loop because the next iteration sets M0 again; after the
				// run the registers would show just the last value of the batch.
				const auto mask = cache.get(DspModuloMask0, JitAccess::Read);
				const auto mod = cache.get(DspModulo0, JitAccess::Read);
				// One 64-bit trace entry per value: the mask in the lower half, the modulo 4 bytes
				// above it. The split by >> 32 below relies on this layout.
				h.a().mov(x86::dword_ptr(x86::r8, traceDisp(i)), mask.r32());
				h.a().mov(x86::dword_ptr(x86::r8, traceDisp(i) + 4), mod.r32());
			}
			h.finishAndRun();
			std::vector<Derived> r;
			for(uint32_t i = 0; i < _count; ++i)
				r.push_back({static_cast<uint32_t>(h.dsp().trace[i]), static_cast<uint32_t>(h.dsp().trace[i] >> 32)});
			return r;
		}
	}

	// M = 0 is left out: the core keeps the previous modulo there and the compiled code stores 0
	// (nothing reads it in bit-reverse mode). Logging is left out too: only the compile-time path
	// and the core log a non-power-of-two wrap-around size.
	TEST(JitRegAccess, SetMAgreesWithTheCoreForEverySixteenBitValue)
	{
		TestDsp t;
		auto& dsp = *t.dsp;

		// run-time path: M0 = R1, compiled once and run for every value
		EmitHarness rt;
		{
			DspValue r1(rt.ctx());
			rt.ctx().regAccess().getR(r1, 1);
			// The value comes from a register and is unknown while emitting, so the code itself
			// has to classify it at run time.
			rt.ctx().regAccess().setM(0, r1);
		}
		const auto runtimeFunc = rt.finish();
		ASSERT_NE(nullptr, runtimeFunc);
		EXPECT_EQ(0, rt.ctx().stack().pushedBytes());

		LogSink old = getLogSink();
		setLogSink([](const std::string&) {});

		constexpr uint32_t batch = 1024;
		uint32_t mismatches = 0;
		// 64 batches of 1024 cover all 65536 values without compiling a function for each one.
		for(uint32_t first = 0; first < 0x10000; first += batch)
		{
			const auto compiled = setMImmediate(first, batch);
			for(uint32_t i = 0; i < batch; ++i)
			{
				const auto v = first + i;
				if(v == 0)
					continue;

				dsp.set_m(0, v);
				const Derived core{dsp.regs.moduloMask[0], dsp.regs.modulo[0]};

				rt.regs().r[1] = v;
				// Overwritten with a value that is wrong for M, so that code which fails to store
				// cannot pass on the results of the previous round.
				rt.regs().moduloMask[0] = rt.regs().modulo[0] = 0xbad;
				rt.run(runtimeFunc);
				const Derived runtime{rt.regs().moduloMask[0], rt.regs().modulo[0]};

				if(core.mask != compiled[i].mask || core.modulo != compiled[i].modulo || core.mask != runtime.mask || core.modulo != runtime.modulo || rt.regs().m[0] != v)
				{
					// The first nine mismatches are printed; the rest are still counted for the
					// final check.
					if(++mismatches < 10)
						ADD_FAILURE() << std::hex << "M=" << v << " core " << core.mask << "/" << core.modulo << " compiled " << compiled[i].mask << "/"
							<< compiled[i].modulo << " runtime " << runtime.mask << "/" << runtime.modulo;
				}
			}
		}
		setLogSink(old);
		EXPECT_EQ(0u, mismatches);
	}

	TEST(JitRegAccess, SetMEdgeCases)
	{
		struct Case { uint32_t m, mask, modulo; };
		// For M = 5 the modulo is 6 and the mask 7, the next value of the form 2^n - 1; M = 8
		// gives 9 and 15. With bit 15 set, the lower bits become the mask and the modulo is
		// 0xffffffff. 0xffff and 0xffffff both mean linear addressing.
		const Case cases[] = {
			{0xffffff, 0xffffff, 0}, {0, 0, 0}, {5, 7, 6}, {7, 7, 8}, {8, 15, 9}, {0x8003, 3, 0xffffffff}, {0x8005, 5, 0xffffffff}, {0x00ffff, 0xffffff, 0},
		};
		for(const auto& c : cases)
		{
			std::vector<std::string> lines;
			// A static can be used inside the lambda without a capture. It points at this round's
			// vector, so the old sink must be back before the round ends.
			static std::vector<std::string>* s_lines;
			s_lines = &lines;
			LogSink old = getLogSink();
			setLogSink([](const std::string& _l) { s_lines->push_back(_l); });
			EmitHarness h;
			h.ctx().regAccess().setM(2, DspValue(h.ctx(), static_cast<int32_t>(c.m), DspValue::Immediate24));
			h.finishAndRun();
			setLogSink(old);
			EXPECT_EQ(c.m & 0xffffff, h.regs().m[2]);
			EXPECT_EQ(c.mask, h.regs().moduloMask[2]) << std::hex << c.m;
			EXPECT_EQ(c.modulo, h.regs().modulo[2]) << std::hex << c.m;
			// 0x8005 asks for a size of 5 + 1 = 6, not a power of two, and is reported; 0x8003
			// gives 4 and stays silent.
			const bool logged = !lines.empty() && lines[0].find("Configured multiple-wrap-around mode with non power-of-two size!000005") != std::string::npos;
			EXPECT_EQ(c.m == 0x8005, logged) << std::hex << c.m;
		}
	}

	// When the source is another M register, its mask and modulo are already known and can be
	// copied. The absence of a bsr instruction shows that nothing is worked out again.
	TEST(JitRegAccess, SetMFromAnotherModifierCopiesItsDerivedValues)
	{
		EmitHarness h;
		h.regs().m[3] = 0x1f;
		h.regs().moduloMask[3] = 0x1f;
		h.regs().modulo[3] = 0x20;
		{
			DspValue m3(h.ctx());
			h.ctx().regAccess().getM(m3, 3);
			h.ctx().regAccess().setM(1, m3);
		}
		EXPECT_EQ(0u, h.countInst(x86::Inst::kIdBsr)) << "no classification";
		h.finishAndRun();
		EXPECT_EQ(0x1fu, h.regs().m[1]);
		EXPECT_EQ(0x1fu, h.regs().moduloMask[1]);
		EXPECT_EQ(0x20u, h.regs().modulo[1]);
	}

	TEST(JitRegAccess, SixteenBitModeTruncatesAddressRegisters)
	{
		for(const bool option : {false, true})
		{
			EmitHarness h;
			// Option and mode key are set before setR because they decide which code is emitted.
			// The mode bit alone does not truncate: with the option off all 24 bits stay, with it
			// on 0xabcdef becomes 0xcdef.
			h.ctx().setOptions(option, false);
			h.ctx().setModeKey(0x200000u);	// SR.SC
			h.ctx().regAccess().setR(0, DspValue(h.ctx(), 0xabcdef, DspValue::Immediate24));
			h.finishAndRun();
			EXPECT_EQ(option ? 0xcdefu : 0xabcdefu, h.regs().r[0]);
		}
	}

	TEST(JitRegAccess, AccumulatorsAndParallelCopies)
	{
		{
			EmitHarness h;
			JitPooledReg t(h.ctx());
			// An accumulator has 56 bits, so the top byte of the host register must be cleared on
			// the way in, leaving 1.
			h.a().mov(t.get(), 0xff00000000000001ull);
			h.ctx().regAccess().setALU(0, DspValue(std::move(t)));
			h.finishAndRun();
			EXPECT_EQ(1u, h.regs().a);
		}
		{
			EmitHarness h;
			h.regs().a = 0x1234;
			auto& cache = h.cache();
			// In this mode an ALU result goes to a separate copy, and A changes when the copies
			// are committed. The read in between must therefore give 0x1234, and the register ends
			// as 0x777.
			cache.setParallelMove(true);
			h.ctx().regAccess().setALU(0, DspValue(h.ctx(), 0x777, DspValue::Immediate24));
			// the move part still sees the old A
			cache.read(DspA, x86::rax);
			h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), x86::rax);
			cache.commitParallelCopies();
			cache.setParallelMove(false);
			h.finishAndRun();
			EXPECT_EQ(0x1234u, h.dsp().trace[0]);
			EXPECT_EQ(0x777u, h.regs().a);
		}
	}

	TEST(JitRegAccess, SystemStackIsIndexedBySpModulo16)
	{
		EmitHarness h;
		// 0x13 modulo 16 selects slot 3.
		h.regs().sp = 0x13;
		h.regs().ss[3] = 0xabcdef123456ull;
		h.ctx().regAccess().getSS(x86::r10);
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), x86::r10);
		// Changes the same slot in place. The trace was written earlier, so it keeps the old value
		// while the slot ends one higher.
		h.ctx().regAccess().modifySS([&](const JitGp& _t) { h.a().add(_t, 1); }, true);
		h.finishAndRun();
		EXPECT_EQ(0xabcdef123456ull, h.dsp().trace[0]);
		EXPECT_EQ(0xabcdef123457ull, h.regs().ss[3]);
	}

	TEST(JitRegAccess, FieldsAndStackCounter)
	{
		EmitHarness h;
		h.regs().omr = 0x123;
		h.regs().sc = 0x85;
		{
			DspValue v(h.ctx());
			h.ctx().regAccess().getOMR(v);
			// Adds to the value just read, so VBA receives 0x123 + 1 = 0x124.
			h.a().add(v.r32(), 1);
			h.ctx().regAccess().setVBA(v);
			DspValue sc(h.ctx());
			// SC is read before it is replaced below, so EP must receive the old 0x85 and not
			// 0x12.
			h.ctx().regAccess().getSC(sc);
			h.ctx().regAccess().setEP(sc);
			h.ctx().regAccess().setSC(DspValue(h.ctx(), 0x12, DspValue::Immediate8));
		}
		h.finishAndRun();
		EXPECT_EQ(0x124u, h.regs().vba);
		EXPECT_EQ(0x85u, h.regs().ep);
		EXPECT_EQ(0x12u, h.regs().sc);
	}
}
