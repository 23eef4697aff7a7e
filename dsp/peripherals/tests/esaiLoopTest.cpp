#include "dsp/core/dspThread.h"
#include "dsp/jit/jit.h"
#include "dsp/peripherals/peripherals.h"

#include "dsp/peripherals/tests/support/dspHarness.h"
#include "dsp/peripherals/tests/support/fakeLink.h"
#include "dsp/peripherals/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace dsp56k::test
{
	using namespace std::chrono_literals;

	namespace
	{
		constexpr TWord TCR = 0xffffb5, TCCR = 0xffffb6, RCR = 0xffffb7, RCCR = 0xffffb8, SAISR = 0xffffb3;
		constexpr TWord RX0 = 0xffffa8, TX0 = 0xffffa0;

		// The firmware, one C++ entry per program word standing in for its compiled code:
		//   0: movep #$000200,x:M_TCCR      ; two slots per transmit frame
		//   1: movep #$000200,x:M_RCCR      ; two slots per receive frame
		//   2: movep #$000001,x:M_RCR       ; RE0
		//   3: movep #$000001,x:M_TCR       ; TE0
		//   4: jclr #M_RDF,x:M_SAISR,4      ; wait for a received slot
		//   5: movep x:M_RX0,a
		//   6: movep a,x:M_TX0
		//   7: jmp 4
		void DSP56K_JIT_CALL loopProgram(Jit* _jit, const TWord _pc) noexcept
		{
			DSP& dsp = _jit->dsp();
			auto& r = dsp.regs;
			IPeripherals& x = *dsp.getPeriph(0);
			TWord next = _pc + 1;
			switch (_pc)
			{
			case 0: x.write(TCCR, 0x000200); break;
			case 1: x.write(RCCR, 0x000200); break;
			case 2: x.write(RCR, 0x000001); break;
			case 3: x.write(TCR, 0x000001); break;
			case 4: if (!(x.read(SAISR, Jclr_pp) & (1u << Esai::M_RDF))) next = 4; break;
			case 5: r.a = x.read(RX0, Movep_Spp); break;
			case 6: x.write(TX0, static_cast<TWord>(r.a) & 0xffffff); break;
			case 7: next = 4; break;
			default: next = 4; break;
			}
			r.pc = next;
			++r.instructions;
			++r.cycles;
		}
	}

	// A program that copies receive slot 0 to transmit slot 0 passes the audio thread's input to
	// its output frame-exact. Every output frame n + 1 carries input frame n: the transmitter runs
	// one slot ahead of the receiver because enabling TE serves a transmit slot at once, and the
	// word read after a tick's receive slot leaves with the next tick's transmit slot. Those two
	// slots make one frame of two slots, so output frame 0 is silent.
	TEST(EsaiLoop, InputRingReachesTheOutputRingOneFrameLater)
	{
		LogCapture quiet;	// the first two transmit slots underrun and log
		DspHarness<Peripherals56362, PeripheralsNop> h;
		std::vector<JitEntry> entries(DspHarness<Peripherals56362, PeripheralsNop>::MemSize, &loopProgram);
		h.dsp().setJitEntries(entries.data(), entries.size());
		auto& esai = h.x().getEsai();

		constexpr size_t Frames = 4096;
		constexpr size_t Block = 64;
		std::vector<int32_t> left(Frames), right(Frames), zero(Frames, 0);
		for (size_t i = 0; i < Frames; ++i)
		{
			left[i] = static_cast<int32_t>(0x100000 + i);
			right[i] = static_cast<int32_t>(0x200000 + i);
		}
		std::vector<std::vector<int32_t>> outs(12, std::vector<int32_t>(Frames, -1));

		bool finished = finishesWithin([&] {
			DSPThread thread(h.dsp(), "esaiLoop");
			for (size_t i = 0; i < Frames; i += Block)
			{
				std::array<const int32_t*, 8> in;
				for (size_t c = 0; c < 8; ++c)
					in[c] = (c == 0 ? left.data() : c == 1 ? right.data() : zero.data()) + i;
				std::array<int32_t*, 12> out;
				for (size_t c = 0; c < 12; ++c)
					out[c] = outs[c].data() + i;
				esai.processAudioInput<int32_t>(in.data(), Block, 0);
				esai.processAudioOutput<int32_t>(Block, out.data());
			}
			thread.join();
		}, 20s);
		ASSERT_TRUE(finished) << "the loop stalled";

		constexpr size_t Offset = 1;
		EXPECT_EQ(outs[0][0], 0);
		EXPECT_EQ(outs[1][0], 0);
		for (size_t i = Offset; i < Frames; ++i)
		{
			ASSERT_EQ(outs[0][i], left[i - Offset]) << "frame " << i;
			ASSERT_EQ(outs[1][i], right[i - Offset]) << "frame " << i;
			ASSERT_EQ(outs[2][i], 0) << "TX1 is never written";
		}
	}
}
