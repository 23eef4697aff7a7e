// External memory is one memory seen through X, Y and P. Code in it that was overwritten through
// X or Y (a move, or a DMA transfer) runs its new words, through compiled code and through the
// interpreter, in the mapped layout and in the fallback buffer.

#include <gtest/gtest.h>

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"
#include "dsp/peripherals/peripherals.h"
#include "dsp/verify/tests/support/caseTable.h"
#include "dsp/verify/tests/support/diffHarness.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		using test::encode;

		constexpr TWord Size = 0x40000;
		constexpr TWord Sub = 0x30000;			// a subroutine in external memory
		constexpr TWord End = 0x180;
		constexpr TWord AddY0A = 0x200050;		// the subroutine's first word: add y0,a
		constexpr TWord IncA = 0x000008;			// what overwrites it: inc a, another handler of the interpreter
		constexpr TWord Rts = 0x00000c;

		TWord jsrAbsolute() { return encode(Jsr_ea, {{Field_MMM, 6}, {Field_RRR, 0}}); }
		TWord jmp(const TWord _a) { return 0x0c0000 | _a; }
		// move x1,x:(r0) / y:(r0), or to the absolute address of the next word
		TWord storeX1(const EMemArea _area, const bool _absolute)
		{
			return encode(_area == MemArea_X ? Movex_ea : Movey_ea, {{Field_dd, 0}, {Field_ddd, 5}, {Field_W, 0}, {Field_MMM, _absolute ? 6u : 4u}, {Field_RRR, 0}});
		}

		// A DSP with 0x40000 words in each area, laid out as asked, run by one engine
		class SharedMemoryDsp
		{
		public:
			SharedMemoryDsp(const bool _mapped, const Engine _engine, IPeripherals* _periphX = nullptr)
				: m_memory(m_validator, Size, Size, nullptr, _mapped)
				, m_dsp(m_memory, _periphX ? _periphX : &m_px, &m_py)
				, m_engine(_engine)
			{
				for (uint32_t i = 0; i < 8; ++i)
					m_dsp.set_m(i, 0xffffff);
				m_dsp.setSR(0xc00300);
				if (_engine == Engine::Interpreter)
					m_table.assign(Size, interpreterEntry(false));
			}

			bool mapped() const { return m_memory.isMapped(); }
			DSP& dsp() { return m_dsp; }
			Jit& jit() { return m_dsp.jit(); }

			void program(TWord _address, const std::vector<TWord>& _words)
			{
				for (const TWord w : _words)
				{
					m_dsp.memWriteP(_address, w);
					m_dsp.notifyProgramMemWrite(_address++);
				}
			}

			bool runTo(const TWord _start, const TWord _end)
			{
				m_dsp.regs.pc = _start;
				for (uint32_t i = 0; i < 1000; ++i)
				{
					if (m_dsp.regs.pc == _end)
						return true;
					if (m_engine == Engine::Interpreter)
						m_dsp.setJitEntries(m_table.data(), m_table.size());
					m_dsp.exec();
				}
				return false;
			}

		private:
			DefaultMemoryValidator m_validator;
			Memory m_memory;
			test::FakePeripherals m_px;
			PeripheralsNop m_py;
			DspUnit m_dsp;
			Engine m_engine;
			std::vector<JitEntry> m_table;
		};

		struct Layout
		{
			bool mapped;
			const char* name;
		};
		const Layout g_layouts[] = {{true, "mapped views"}, {false, "fallback buffer"}};

		std::string engineName(const Engine _e) { return _e == Engine::Jit ? "compiled code" : "interpreter"; }
	}

	// jsr Sub; (overwrite Sub's first word); jsr Sub: the second call runs the new word. The store
	// and the second call share a block, which jumps straight into the block of the subroutine.
	TEST(SharedExternalMemory, SubroutineOverwrittenThroughXOrYRunsItsNewCode)
	{
		for (const auto& layout : g_layouts)
		for (const Engine engine : {Engine::Jit, Engine::Interpreter})
		for (const EMemArea area : {MemArea_X, MemArea_Y})
		for (const bool absolute : {false, true})
		{
			SharedMemoryDsp t(layout.mapped, engine);
			if (layout.mapped && !t.mapped())
				continue;	// the system refused the mapping: the fallback rows cover the rest
			const std::string what = std::string(layout.name) + ", " + engineName(engine) + ", " + (area == MemArea_X ? "x:" : "y:") + (absolute ? "absolute" : "(r0)");
			SCOPED_TRACE(what);

			std::vector<TWord> main{jsrAbsolute(), Sub, storeX1(area, absolute)};
			if (absolute)
				main.push_back(Sub);
			main.insert(main.end(), {jsrAbsolute(), Sub, jmp(End)});
			t.program(0x100, main);
			t.program(Sub, {AddY0A, Rts});
			t.program(End, {jmp(End)});

			auto& r = t.dsp().regs;
			r.a = 0;
			r.r[0] = Sub;
			r.x = uint64_t(IncA) << 24;		// x1: the new word
			r.y = 1;						// y0
			ASSERT_TRUE(t.runTo(0x100, End));
			EXPECT_EQ(r.a, (uint64_t(1) << 24) + 1) << "the first call adds y0, the second increments";
			EXPECT_EQ(t.dsp().memRead(MemArea_P, Sub), IncA);
		}
	}

	TEST(SharedExternalMemory, SubroutineOverwrittenByADmaTransferRunsItsNewCode)
	{
		for (const auto& layout : g_layouts)
		{
			Peripherals56362 periph;
			SharedMemoryDsp t(layout.mapped, Engine::Jit, &periph);
			if (layout.mapped && !t.mapped())
				continue;
			SCOPED_TRACE(layout.name);

			// two instructions before the call keep the block at $100 out of the cache of released
			// one-instruction blocks, which is not what this test is about
			t.program(0x100, {0, jsrAbsolute(), Sub, jmp(End)});
			t.program(Sub, {AddY0A, Rts});
			t.program(End, {jmp(End)});
			auto& r = t.dsp().regs;
			r.a = 0;
			r.y = 1;
			ASSERT_TRUE(t.runTo(0x100, End));
			ASSERT_EQ(r.a, uint64_t(1) << 24);

			// one word from X:$10 to X:Sub, started by software
			t.dsp().memWrite(MemArea_X, 0x10, IncA);
			auto& c = periph.getDMA().getChannel(0);
			c.dco() = 0;
			c.dsr() = 0x10;
			c.ddr() = Sub;
			const uint32_t dcr = (5u << 4) | (5u << 7) | (3u << 19) | (1u << 23);	// X to X, both incremented, block on software start
			c.setDCR(dcr);
			r.instructions += 100;	// the peripherals' time base
			periph.getDMA().exec();
			ASSERT_EQ(t.dsp().memRead(MemArea_P, Sub), IncA);

			ASSERT_TRUE(t.runTo(0x100, End));
			EXPECT_EQ(r.a, (uint64_t(1) << 24) + 1);
		}
	}

	namespace
	{
		// What a run of random stores into external memory left: registers and the stored-to words
		struct StoreRun
		{
			DspRegs regs;
			std::vector<TWord> x, y;
		};

		StoreRun runStores(const bool _mapped, const std::vector<TWord>& _program, const DspRegs& _start, const bool _throughHost)
		{
			SharedMemoryDsp t(_mapped, Engine::Jit);
			DSP& d = t.dsp();
			for (TWord a = Memory::ExternalMemAddress; a < Size; ++a)
				d.memWrite(MemArea_X, a, memoryPattern(MemArea_X, a));
			t.program(0x100, _program);
			t.program(End, {jmp(End)});
			d.regs = _start;
			for (uint32_t i = 0; i < 8; ++i)
				d.set_m(i, _start.m[i]);
			d.setSR(_start.sr);
			if (_throughHost)
			{
				// as if code lay in all of external memory: every store there takes the call
				t.jit().getSharedPCode().lowest = Memory::ExternalMemAddress;
				t.jit().getSharedPCode().highest = Size - 1;
			}
			StoreRun r;
			const bool ended = t.runTo(0x100, End);
			EXPECT_TRUE(ended);
			r.regs = d.regs;
			r.regs.sr = d.getSR();
			for (TWord a = Memory::ExternalMemAddress; a < Size; ++a)
			{
				r.x.push_back(d.memRead(MemArea_X, a));
				r.y.push_back(d.memRead(MemArea_Y, a));
			}
			return r;
		}
	}

	// A store that goes through the host's write keeps every register the block holds, whatever
	// the register cache has where, and stores what the plain store stores
	TEST(SharedExternalMemory, StoresThroughTheHostLeaveWhatPlainStoresLeave)
	{
		static const Instruction s_stores[] = {Movex_ea, Movey_ea, Movexr_ea, Moveyr_ea, Movexr_A, Moveyr_A, Movel_ea, Movexy,
			Movex_Rnxxxx, Movey_Rnxxxx, Bset_ea, Bclr_ea, Bchg_ea, Movec_ea};
		const uint64_t seed = seedFromEnvironment(0x5ea4ed);
		std::cout << "seed " << seed << std::endl;

		for (const auto& layout : g_layouts)
		{
			if (layout.mapped && !SharedMemoryDsp(true, Engine::Jit).mapped())
				continue;
			for (uint32_t c = 0; c < 60; ++c)
			{
				std::mt19937_64 rng(seed + c);
				std::vector<TWord> program;
				while (program.size() < 12)
				{
					TWord w = 0;
					if (!randomWord(s_stores[rng() % std::size(s_stores)], rng, w) || !isLegalWord(w))
						continue;
					const TWord ext = Sub + static_cast<TWord>(rng() % 0x100);	// an absolute address or an offset
					if (excludedWordReason(w, ext))
						continue;
					program.push_back(w);
					if (wordCount(w) > 1)
						program.push_back(ext);
				}
				program.push_back(jmp(End));

				DspRegs start = randomRegisters(rng);
				start.sr &= ~SR_SC;		// addresses from 0xff80 would be peripherals
				for (auto& r : start.r)
					r = Sub + (r & 0xfff);
				for (auto& n : start.n)
					n &= 0xff;

				const StoreRun plain = runStores(layout.mapped, program, start, false);
				const StoreRun host = runStores(layout.mapped, program, start, true);
				SCOPED_TRACE(std::string(layout.name) + ", case " + std::to_string(c));
				Outcome a, b;
				a.regs = plain.regs;
				b.regs = host.regs;
				EXPECT_EQ(compare(a, b, start, Masks{}), "");
				EXPECT_TRUE(plain.x == host.x && plain.y == host.y) << "stored words differ";
			}
		}
	}
}
