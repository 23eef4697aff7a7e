// Lazy condition codes and the sixteen condition tests, run through compiled blocks.

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitStackHelper.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	namespace
	{
		// Checks condition codes that are worked out late, and the sixteen condition tests that
		// read them, against values computed in plain C++. One test assembles a function by hand
		// from an add and a condition check and calls it directly; the others run small programs
		// through the fixture and inspect the registers or the emitted instructions. The reference
		// function supplies the expected truth of a condition for a given CCR.
		constexpr TWord End = 0x1f0;
		// The low eight bits are zero so that a test can or in a CCR value, and scaling bits 10
		// and 11 are clear.
		constexpr TWord SrBase = 0xc00300;

		uint32_t countInstructions(const asmjit::x86::Builder& _b, const asmjit::x86::Inst::Id _id)
		{
			uint32_t n = 0;
			for (auto* node = _b.firstNode(); node; node = node->next())
			{
				// The node list also holds entries that are not instructions, so the type is
				// tested before the cast.
				if (node->isInst() && node->as<asmjit::InstNode>()->id() == _id)
					++n;
			}
			return n;
		}

		// The conditions as the DSP56300 defines them
		bool reference(const uint32_t _cccc, const uint32_t _ccr)
		{
			// Conversion to bool reduces each flag to true or false, so n == v below compares the
			// flags and not the values 8 and 2.
			const bool c = _ccr & 1, v = _ccr & 2, z = _ccr & 4, n = _ccr & 8, u = _ccr & 16, e = _ccr & 32, l = _ccr & 64;
			bool r = false;
			switch (_cccc & 7)
			{
			case 0: r = !c; break;
			case 1: r = (n == v); break;
			case 2: r = !z; break;
			case 3: r = !n; break;
			case 4: r = !(z || (!u && !e)); break;
			case 5: r = !e; break;
			case 6: r = !l; break;
			case 7: r = !(z || (n != v)); break;
			}
			// Codes 8 to 15 are the inverses of 0 to 7: code 10 picks case 2, Z clear, and returns
			// Z set.
			return _cccc & 8 ? !r : r;
		}
	}

	namespace
	{
		// Compiles "add x0,a" and then conditional code that writes b when cccc holds, outside any chain
		JitEntry compileCheckCondition(JitBlockFixture& _f, asmjit::CodeHolder& _code, JitEmitter& _em, const uint32_t _cccc, const bool _update)
		{
			using namespace asmjit;
			_code.init(_f.jit().getRuntime().environment());
			_code.attach(&_em);

			const JitConfig cfg;
			// The block is given the address of this key, and the compiled function runs after
			// this helper has returned. Static storage keeps the address valid.
			static TWord key;
			key = _f.jit().getCurrentChain()->getKey();
			JitBlock block(_em, _f.jit(), _f.jit().getPendingPWrite(), cfg);
			block.setModeKeyPointer(&key);
			JitBlockRuntimeData rt;

			// rcx carries the first call argument, the jit pointer; adding the offset leaves the
			// address of the register block in r8.
			_em.lea(x86::r8, x86::ptr(x86::rcx, _f.jit().getRegBlockOffset()));
			{
				JitPushPosition pushes(block);
				{
					// The add and the check use separate JitOps on one block, so the check has to
					// find the flags the add left pending.
					JitOps add(block, rt);
					add.op_Add_SD(op::addX0A);
				}
				{
					JitOps ops(block, rt);
					ops.checkCondition(_cccc, [&]
					{
						const auto b = block.regs().get(DspB, JitAccess::Write);
						// Any non-zero value would do: the caller clears b first and then tests
						// whether it changed.
						_em.mov(b.r64(), Imm(0x123));
					}, {}, _update);
					// Bits the condition did not need are still pending here and must reach SR,
					// because the caller compares the whole CCR.
					ops.updateDirtyCCR();
				}
				block.regs().clear();
				pushes.flush();
			}
			// The pops have to come before the return, which expects the return address on top of
			// the stack.
			block.stack().popAll();
			_em.ret();

			JitEntry func = nullptr;
			// The builder's nodes become machine code in the holder at this point, so it must
			// precede the add to the runtime.
			EXPECT_EQ(_em.finalize(), kErrorOk);
			EXPECT_EQ(_f.jit().getRuntime().add(&func, &_code), kErrorOk);
			return func;
		}
	}

	TEST(JitOpsCcr, CheckConditionRunsItsCodeOnlyWhenTheConditionHolds)
	{
		JitBlockFixture f;
		for (const bool update : {true, false})
		{
			for (uint32_t cccc = 0; cccc < 16; ++cccc)
			{
				asmjit::CodeHolder code;
				JitEmitter em;
				const auto func = compileCheckCondition(f, code, em, cccc, update);
				ASSERT_NE(func, nullptr);
				// Adding 1 in a1 turns these into 0, 6 and -1, giving the CCR values 0x15, 0x10
				// and 0x18 before L is added.
				for (const uint64_t a : {0xffffffff000000ull, 0x00000005000000ull, 0xfffffffe000000ull})
				{
					for (const uint32_t ccr : {0x00u, 0x01u, 0x02u, 0x03u, 0x40u, 0x41u})
					{
						auto& r = f.dsp().regs;
						r.sr = SrBase | ccr;
						r.a = a;
						r.b = 0;
						f.dsp().x0(1);
						func(&f.jit(), 0);
						// the sum decides Z, N, U, E; C and V come from the add (V clear), L stays
						const uint64_t sum = (a + (1ull << 24)) & 0xffffffffffffffull;
						const uint32_t z = sum == 0 ? 4 : 0;
						const uint32_t n = (sum >> 55) & 1 ? 8 : 0;
						const bool b47 = (sum >> 47) & 1, b46 = (sum >> 46) & 1;
						const uint32_t u = b47 == b46 ? 0x10 : 0;
						// The nine bits from 47 up: all zero or all one means the extension is not
						// in use.
						const uint64_t top = sum >> 47;
						const uint32_t e = (top == 0 || top == 0x1ff) ? 0 : 0x20;
						const uint32_t c = ((a + (1ull << 24)) >> 56) & 1;
						// L is the one incoming bit kept; C and V set beforehand must not survive
						// the add.
						const uint32_t expectedCcr = (ccr & 0x40) | c | z | n | u | e;
						EXPECT_EQ(r.sr & 0xff, expectedCcr) << "cccc " << cccc;
						EXPECT_EQ(r.b != 0, reference(cccc, expectedCcr)) << "cccc " << cccc << " a " << std::hex << a << " ccr " << ccr;
					}
				}
				f.jit().getRuntime().release(func);
			}
		}
	}

	TEST(JitOpsCcr, AddThenTeqThenBeqDerivesZOnce)
	{
		JitConfig c;
		// Without linking the step stops at the branch target, so the PC shows whether beq was
		// taken: End if so, 0x103 if not.
		c.linkBlocks = false;
		JitBlockFixture f(&c);
		f.program(0x100, {op::addX0A, op::teqX0B, op::beq(End - 0x102)});
		f.program(0x103, {op::jmp(End)});
		f.program(End, {op::nop});
		f.dsp().regs.a = 0xffffffff000000ull;	// -1 in a1
		f.dsp().x0(1);
		f.dsp().regs.b = 0;

		f.dsp().regs.pc = 0x100;
		f.step();

		// a became zero: teq moved x0 into b and beq was taken
		EXPECT_EQ(f.dsp().regs.a, 0u);
		EXPECT_EQ(f.dsp().regs.b, 0x000001000000ull);
		EXPECT_EQ(f.dsp().regs.pc, End);
		EXPECT_TRUE(f.dsp().regs.sr & 4) << "Z";

		const auto& units = f.jit().getCompileUnitPool();
		ASSERT_FALSE(units.empty());
		const auto& code = *units.back()->emitter;
		EXPECT_EQ(countInstructions(code, asmjit::x86::Inst::kIdSete), 1u) << "Z is computed once, for the teq";
		EXPECT_EQ(countUComputations(code), 1u) << "U once, at the end of the block";
	}

	TEST(JitOpsCcr, SixteenConditionsOverEveryCcr)
	{
		JitConfig c;
		c.linkBlocks = false;
		JitBlockFixture f(&c);
		// Each condition has its own two-word program; code 10, for example, starts at 0x114.
		for (uint32_t cccc = 0; cccc < 16; ++cccc)
			f.program(0x100 + 2 * cccc, {op::tcc(cccc), op::jmp(End)});
		f.program(End, {op::nop});

		for (uint32_t ccr = 0; ccr < 256; ++ccr)
		{
			for (uint32_t cccc = 0; cccc < 16; ++cccc)
			{
				// No arithmetic comes before the test, so the condition is read from SR itself and
				// not from pending bits.
				f.dsp().regs.sr = SrBase | ccr;
				f.dsp().regs.a = 0;
				f.dsp().x0(1);
				f.dsp().regs.pc = 0x100 + 2 * cccc;
				f.step();
				ASSERT_EQ(f.dsp().regs.pc, End);
				EXPECT_EQ(f.dsp().regs.a != 0, reference(cccc, ccr)) << "cccc " << cccc << " ccr " << std::hex << ccr;
				EXPECT_EQ(f.dsp().regs.sr, SrBase | ccr) << "a condition test changes no bit";
			}
		}
	}

	TEST(JitOpsCcr, DeferredBitsAtTheBlockEnd)
	{
		struct Case
		{
			const char* what;
			uint64_t a;
			TWord scaling;		// SR bits 10 (S0) and 11 (S1)
			uint32_t expected;	// CCR after add x0,a with x0 = 0
		};
		// Scaling moves the bits that U and E look at. With bits 47 and 46 set and no scaling, U
		// compares 47 with 46 and E finds bit 47 unlike the bits above it, so both are set. Scaled
		// down, U compares 48 with 47 and E starts at 48: both clear. Scaled up, U compares 46
		// with 45 and E starts at 46, leaving E alone.
		const Case cases[] =
		{
			{"zero", 0, 0, 0x04 | 0x10},
			{"negative, normalized", 0xff800000000000ull, 0, 0x08},
			{"bits 47 and 46, no scaling", 3ull << 46, 0, 0x10 | 0x20},
			{"bits 47 and 46, scale down", 3ull << 46, 0x400, 0},
			{"bits 47 and 46, scale up", 3ull << 46, 0x800, 0x20},
			{"carry out of bit 55", 0xffffffffffffffull, 0, 0x01 | 0x08 | 0x10},
		};
		for (const auto& c : cases)
		{
			JitBlockFixture f;
			f.program(0x100, {op::addX0A, op::jmp(End)});
			f.program(End, {op::nop});
			f.dsp().regs.sr = SrBase | c.scaling;
			// SR was written directly, so the jit must pick up the new scaling mode before the
			// step runs the block.
			f.jit().checkModeChange();
			f.dsp().regs.a = c.a;
			// Adding zero cannot carry, so the carry case adds -1 instead; the result stays
			// negative and unnormalized, which gives C, N and U.
			f.dsp().x0(c.a == 0xffffffffffffffull ? 0xffffff : 0);
			f.dsp().regs.pc = 0x100;
			f.step();
			EXPECT_EQ(f.dsp().regs.sr & 0xff, c.expected) << c.what;
		}
	}
}
