#include "dsp/core/dspThread.h"
#include "dsp/peripherals/peripherals.h"

#include "dsp/peripherals/tests/support/dspHarness.h"
#include "dsp/peripherals/tests/support/fakeLink.h"
#include "dsp/peripherals/tests/support/scriptedFirmware.h"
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

		// The firmware, one step per program word standing in for its compiled code:
		//   0: movep #$000200,x:M_TCCR      ; two slots per transmit frame
		//   1: movep #$000200,x:M_RCCR      ; two slots per receive frame
		//   2: movep #$000001,x:M_RCR       ; RE0
		//   3: movep #$000001,x:M_TCR       ; TE0
		//   4: jclr #M_RDF,x:M_SAISR,4      ; wait for a received slot
		//   5: movep x:M_RX0,a
		//   6: movep a,x:M_TX0
		//   7: jmp 4
		constexpr FirmwareStep LoopProgram[] = {
			{FirmwareStep::Kind::Write, TCCR, 0x000200},
			{FirmwareStep::Kind::Write, RCCR, 0x000200},
			{FirmwareStep::Kind::Write, RCR, 0x000001},
			{FirmwareStep::Kind::Write, TCR, 0x000001},
			{FirmwareStep::Kind::WaitForBit, SAISR, 1u << Esai::M_RDF},
			{FirmwareStep::Kind::ReadA, RX0},
			{FirmwareStep::Kind::WriteA, TX0},
			{FirmwareStep::Kind::Jump, 4},
		};

		constexpr TWord CRA0 = 0xffffb5, CRB0 = 0xffffb6, SSISR0 = 0xffffb7, RX_0 = 0xffffb8, TX00 = 0xffffbc;

		// The same copy loop on ESSI0 of a DSP56303:
		//   0: movep #$001000,x:M_CRA0      ; DC = 1, two slots per frame
		//   1: movep #$030000,x:M_CRB0      ; TE0 and RE
		//   2: jclr #M_RDF,x:M_SSISR0,2
		//   3: movep x:M_RX0,a
		//   4: movep a,x:M_TX00
		//   5: jmp 2
		constexpr FirmwareStep EssiLoopProgram[] = {
			{FirmwareStep::Kind::Write, CRA0, 0x001000},
			{FirmwareStep::Kind::Write, CRB0, 0x030000},
			{FirmwareStep::Kind::WaitForBit, SSISR0, 1u << Essi::SSISR_RDF},
			{FirmwareStep::Kind::ReadA, RX_0},
			{FirmwareStep::Kind::WriteA, TX00},
			{FirmwareStep::Kind::Jump, 2},
		};

		// Consecutive words from _first, so that each output frame names the input frame it carries
		std::vector<int32_t> ramp(const size_t _frames, const int32_t _first)
		{
			std::vector<int32_t> words(_frames);
			for (size_t i = 0; i < _frames; ++i)
				words[i] = static_cast<int32_t>(_first + i);
			return words;
		}

		// Runs a DSP thread while the test thread plays the audio thread; returns outputs 0 and 1.
		template<typename Harness>
		bool runLoop(Harness& _h, Audio& _audio, const std::vector<int32_t>& _left, const std::vector<int32_t>& _right, std::vector<std::vector<int32_t>>& _outs)
		{
			constexpr size_t Block = 64;
			const size_t frames = _left.size();
			std::vector<int32_t> zero(frames, 0);
			_outs.assign(12, std::vector<int32_t>(frames, -1));
			return finishesWithin([&] {
				DSPThread thread(_h.dsp(), "serialLoop");
				for (size_t i = 0; i + Block <= frames; i += Block)
				{
					std::array<const int32_t*, 8> in;
					for (size_t c = 0; c < 8; ++c)
						in[c] = (c == 0 ? _left.data() : c == 1 ? _right.data() : zero.data()) + i;
					std::array<int32_t*, 12> out;
					for (size_t c = 0; c < 12; ++c)
						out[c] = _outs[c].data() + i;
					_audio.processAudioInput<int32_t>(in.data(), Block, 0);
					_audio.processAudioOutput<int32_t>(Block, out.data());
				}
				thread.join();
			}, 20s);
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
		const auto entries = firmwareEntries<LoopProgram>(DspHarness<Peripherals56362, PeripheralsNop>::MemSize);
		h.dsp().setJitEntries(entries.data(), entries.size());
		auto& esai = h.x().getEsai();

		constexpr size_t Frames = 4096;
		const auto left = ramp(Frames, 0x100000), right = ramp(Frames, 0x200000);
		std::vector<std::vector<int32_t>> outs;
		ASSERT_TRUE(runLoop(h, esai, left, right, outs)) << "the loop stalled";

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

	// ESSI0 of a DSP56303 with the same program: the same one-frame offset, for the same reason
	// (setting TE0 in CRB transmits one slot at once).
	TEST(EssiLoop, InputRingReachesTheOutputRingOneFrameLater)
	{
		LogCapture quiet;
		DspHarness<Peripherals56303, PeripheralsNop> h;
		const auto entries = firmwareEntries<EssiLoopProgram>(DspHarness<Peripherals56303, PeripheralsNop>::MemSize);
		h.dsp().setJitEntries(entries.data(), entries.size());

		constexpr size_t Frames = 2048;
		const auto left = ramp(Frames, 0x300000), right = ramp(Frames, 0x400000);
		std::vector<std::vector<int32_t>> outs;
		ASSERT_TRUE(runLoop(h, h.x().getEssi(0), left, right, outs)) << "the loop stalled";

		EXPECT_EQ(outs[0][0], 0);
		EXPECT_EQ(outs[1][0], 0);
		for (size_t i = 1; i < Frames; ++i)
		{
			ASSERT_EQ(outs[0][i], left[i - 1]) << "frame " << i;
			ASSERT_EQ(outs[1][i], right[i - 1]) << "frame " << i;
		}
	}
}
