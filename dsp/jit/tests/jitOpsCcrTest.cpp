// Lazy condition codes and the sixteen condition tests, run through compiled blocks.

#include "dsp/jit/jitBlock.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord End = 0x1f0;
		constexpr TWord SrBase = 0xc00300;

		uint32_t countInstructions(const asmjit::x86::Builder& _b, const asmjit::x86::Inst::Id _id)
		{
			uint32_t n = 0;
			for (auto* node = _b.firstNode(); node; node = node->next())
			{
				if (node->isInst() && node->as<asmjit::InstNode>()->id() == _id)
					++n;
			}
			return n;
		}

		// The conditions as the DSP56300 defines them
		bool reference(const uint32_t _cccc, const uint32_t _ccr)
		{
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
			return _cccc & 8 ? !r : r;
		}
	}

	TEST(JitOpsCcr, AddThenTeqThenBeqDerivesZOnce)
	{
		JitConfig c;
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
		EXPECT_EQ(countInstructions(code, asmjit::x86::Inst::kIdSetpe), 1u) << "U once, at the end of the block";
	}

	TEST(JitOpsCcr, SixteenConditionsOverEveryCcr)
	{
		JitConfig c;
		c.linkBlocks = false;
		JitBlockFixture f(&c);
		for (uint32_t cccc = 0; cccc < 16; ++cccc)
			f.program(0x100 + 2 * cccc, {op::tcc(cccc), op::jmp(End)});
		f.program(End, {op::nop});

		for (uint32_t ccr = 0; ccr < 256; ++ccr)
		{
			for (uint32_t cccc = 0; cccc < 16; ++cccc)
			{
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
			f.jit().checkModeChange();
			f.dsp().regs.a = c.a;
			f.dsp().x0(c.a == 0xffffffffffffffull ? 0xffffff : 0);
			f.dsp().regs.pc = 0x100;
			f.step();
			EXPECT_EQ(f.dsp().regs.sr & 0xff, c.expected) << c.what;
		}
	}
}
