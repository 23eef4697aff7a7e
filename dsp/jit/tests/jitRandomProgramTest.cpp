// Firmware is untrusted: random program words with random register contents run through the block
// chains, and compiled code must neither crash nor touch a host word outside the emulated memory;
// every block must compile.
// The memory lies in a buffer of our own whose every word outside the three areas holds a fill
// pattern that must survive.

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"
#include "dsp/core/opcodeTypes.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jit.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord Fill = 0xDEADBEEF;		// bit 31: no DSP word ever holds it
		constexpr size_t Guard = 0x1000;			// fill words before and after the buffer

		struct Layout
		{
			const char* name;
			TWord pSize;
			TWord xySize;
		};

		bool g_withLoops = false;

		// Instructions that would stop or stall a run without peripherals; loops unless asked for
		bool excluded(const Instruction _i)
		{
			switch (_i)
			{
			case Wait: case Stop: case Reset: case Debug: case Debugcc: case Illegal: case Trap: case Trapcc:
				return true;
			default:
				return !g_withLoops && (getOpcodeProperties(_i) & (PropLoop | PropRepImmediate | PropRepDynamic)) != 0;
			}
		}

		TWord randomWord(std::mt19937& _rng, const Opcodes& _opcodes)
		{
			while (true)
			{
				const TWord w = _rng() & 0xffffff;
				Instruction first = InvalidInstruction, second = InvalidInstruction;
				_opcodes.getInstructionTypes(w, first, second);
				if ((first != InvalidInstruction && excluded(first)) || (second != InvalidInstruction && excluded(second)))
					continue;
				return w;
			}
		}

		// Short jumps back into the program keep most of the run inside it
		TWord randomProgramWord(std::mt19937& _rng, const Opcodes& _opcodes, const TWord _pSize)
		{
			if ((_rng() & 15) == 0)
				return 0x0C0000 | (0x100 + (_rng() % std::min<TWord>(0xf00, _pSize - 0x100)));	// jmp <addr
			return randomWord(_rng, _opcodes);
		}

		void randomRegisters(DspUnit& _dsp, std::mt19937& _rng)
		{
			auto& r = _dsp.regs;
			auto w24 = [&] { return static_cast<TWord>(_rng() & 0xffffff); };
			auto w56 = [&] { return ((static_cast<uint64_t>(_rng()) << 32) | _rng()) & 0x00ffffffffffffffull; };
			for (uint32_t i = 0; i < 8; ++i)
			{
				r.r[i] = w24();
				r.n[i] = w24();
				// every addressing mode: linear, modulo, multiple wrap and bit reverse
				const TWord m[] = {0xffffff, w24() & 0x7fff, 0x8000 | (w24() & 0x7fff), 0, w24()};
				_dsp.set_m(i, m[_rng() % 5]);
			}
			r.a = w56();
			r.b = w56();
			r.x = w56() & 0xffffffffffffull;
			r.y = w56() & 0xffffffffffffull;
			r.sr = w24() & ~(1u << 15);		// the loop flag needs a matching stack
			r.la = w24();
			r.lc = w24() & 0xff;
			r.sp = _rng() & 0x3f;
			r.sc = static_cast<uint8_t>(_rng() & 0x1f);
			for (auto& s : r.ss)
				s = w56() & 0xffffffffffffull;
			r.ep = w24();
			r.vba = w24() & 0xffff00;
			_dsp.jit().checkModeChange();
		}

		class GuardedMemory
		{
		public:
			explicit GuardedMemory(const Layout& _l)
				: m_words(Memory::requiredBufferWords(_l.pSize, _l.xySize))
				, m_buffer(m_words + 2 * Guard, Fill)
				, m_memory(m_validator, _l.pSize, _l.xySize, m_buffer.data() + Guard, false)
			{
				// the areas start cleared, everything else keeps the fill pattern
				const TWord span = std::max(_l.pSize, _l.xySize);
				clear(m_memory.p(), span);
				clear(m_memory.x(), _l.xySize);
				clear(m_memory.y(), _l.xySize);
			}

			Memory& memory() { return m_memory; }

			// Host words outside the areas whose fill pattern was overwritten
			size_t damagedWords() const
			{
				size_t n = 0;
				for (size_t i = 0; i < m_buffer.size(); ++i)
				{
					if (m_legal.size() && isLegal(&m_buffer[i]))
						continue;
					if (m_buffer[i] != Fill)
						++n;
				}
				return n;
			}

		private:
			void clear(TWord* _p, const TWord _n)
			{
				std::fill_n(_p, _n, 0);
				m_legal.emplace_back(_p, _p + _n);
			}

			bool isLegal(const TWord* _p) const
			{
				for (const auto& [b, e] : m_legal)
				{
					if (_p >= b && _p < e)
						return true;
				}
				return false;
			}

			DefaultMemoryValidator m_validator;
			size_t m_words;
			std::vector<TWord> m_buffer;
			std::vector<std::pair<const TWord*, const TWord*>> m_legal;
			Memory m_memory;
		};

		void runRandomPrograms(Memory& _memory, const Layout& _layout, const JitConfig& _config, const uint32_t _seed)
		{
			QuietPeripherals px, py;
			DspUnit dsp(_memory, &px, &py);
			dsp.jit().setConfig(_config);

			std::mt19937 rng(_seed);
			const auto& opcodes = dsp.getOpcodes();
			LogCapture::lines().clear();

			for (uint32_t round = 0; round < 4; ++round)
			{
				// vectors jump into the program; the program is random words
				for (TWord a = 0; a < 0x100; a += 2)
				{
					dsp.memWriteP(a, 0x0AF080);		// jmp >program
					dsp.memWriteP(a + 1, 0x100);
				}
				for (TWord a = 0x100; a < std::min<TWord>(0x1000, _layout.pSize); ++a)
					dsp.memWriteP(a, randomProgramWord(rng, opcodes, _layout.pSize));

				for (uint32_t run = 0; run < 20; ++run)
				{
					randomRegisters(dsp, rng);
					dsp.regs.pc = 0x100 + rng() % 0xf00;
					for (uint32_t step = 0; step < 200; ++step)
						dsp.exec();
				}
			}

			// A block that cannot be compiled stops the firmware where it stands
			size_t failures = 0;
			for (const auto& line : LogCapture::lines())
			{
				if (line.find("FATAL: code generation failed") != std::string::npos)
				{
					if (!failures++)
						ADD_FAILURE() << _layout.name << " seed " << _seed << ": " << line;
				}
			}
			EXPECT_EQ(failures, 0u) << _layout.name << " seed " << _seed;
		}

		void runRandomPrograms(const Layout& _layout, const JitConfig& _config, const uint32_t _seed)
		{
			GuardedMemory gm(_layout);
			ASSERT_EQ(gm.damagedWords(), 0u);
			runRandomPrograms(gm.memory(), _layout, _config, _seed);
			EXPECT_EQ(gm.damagedWords(), 0u) << _layout.name << " seed " << _seed;
		}

		constexpr uint32_t LoopSeeds = 6;
		constexpr uint32_t PlainSeeds = 3;

		const Layout g_layouts[] =
		{
			{"power-of-two areas", 0x4000, 0x4000},
			{"odd sizes", 0x3000, 0x2800},
			{"P smaller than X and Y", 0x2000, 0x6000},
		};
	}

	TEST(JitRandomPrograms, StayInsideTheEmulatedMemory)
	{
		LogCapture quiet;
		for (const auto& layout : g_layouts)
		{
			for (uint32_t seed = 1; seed <= PlainSeeds; ++seed)
				runRandomPrograms(layout, JitConfig(), seed);
		}
	}

	TEST(JitRandomPrograms, StayInsideTheEmulatedMemoryWithEveryOption)
	{
		LogCapture quiet;
		JitConfig c;
		c.dynamicPeripheralAddressing = true;
		c.memoryWritesViaHostCall = true;
		c.sixteenBitMode = true;
		c.aguBitReverse = true;
		c.maxInstructionsPerBlock = 5;
		c.cacheSingleOpBlocks = false;
		for (const auto& layout : g_layouts)
			runRandomPrograms(layout, c, 7);
	}

	TEST(JitRandomPrograms, MappedMemoryTakesEveryAddress)
	{
		LogCapture quiet;
		DefaultMemoryValidator validator;
		// the shared external window only exists when the areas reach past its start (0x20000)
		const Layout layout{"mapped", 0x40000, 0x40000};
		Memory memory(validator, layout.pSize, layout.xySize);
		if (!memory.isMapped())
			GTEST_SKIP() << "no memory mapping on this host";
		runRandomPrograms(memory, layout, JitConfig(), 11);
	}

	TEST(JitRandomPrograms, StayInsideTheEmulatedMemoryWithLoops)
	{
		// DO, DOR and REP with counts from random registers; compiled loops return to the
		// dispatcher every 32 iterations, as on the Virus TI family
		LogCapture quiet;
		g_withLoops = true;
		JitConfig c;
		c.maxDoIterations = 32;
		for (const auto& layout : g_layouts)
			for (uint32_t seed = 21; seed < 21 + LoopSeeds; ++seed)
				runRandomPrograms(layout, c, seed);
		g_withLoops = false;
	}
}
