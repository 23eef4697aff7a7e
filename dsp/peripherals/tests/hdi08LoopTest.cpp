#include "dsp/core/dspThread.h"
#include "dsp/peripherals/peripherals.h"

#include "dsp/peripherals/tests/support/dspHarness.h"
#include "dsp/peripherals/tests/support/scriptedFirmware.h"
#include "dsp/peripherals/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace dsp56k::test
{
	using namespace std::chrono_literals;

	namespace
	{
		constexpr TWord HPCR = 0xffffc4, HSR = 0xffffc3, HORX = 0xffffc6, HOTX = 0xffffc7;

		// An echo firmware, one step per program word standing in for its compiled code:
		//   0: movep #$40,x:M_HPCR          ; HEN
		//   1: jclr #M_HRDF,x:M_HSR,1       ; wait for a host word
		//   2: movep x:M_HORX,a
		//   3: movep a,x:M_HOTX
		//   4: jmp 1
		constexpr FirmwareStep EchoProgram[] = {
			{FirmwareStep::Kind::Write, HPCR, 0x40},
			{FirmwareStep::Kind::WaitForBit, HSR, HDI08::HSR_HRDF},
			{FirmwareStep::Kind::ReadA, HORX},
			{FirmwareStep::Kind::WriteA, HOTX},
			{FirmwareStep::Kind::Jump, 1},
		};
	}

	// Host words reach the firmware and come back in order through a running DSP thread.
	TEST(Hdi08Loop, EchoThroughARunningDsp)
	{
		DspHarness<Peripherals56303, PeripheralsNop> h;
		const auto entries = firmwareEntries<EchoProgram>(DspHarness<Peripherals56303, PeripheralsNop>::MemSize);
		h.dsp().setJitEntries(entries.data(), entries.size());
		auto& hdi = h.x().getHDI08();

		constexpr TWord Words = 20000;
		std::vector<TWord> echoed;
		echoed.reserve(Words);
		const bool finished = finishesWithin([&] {
			DSPThread thread(h.dsp(), "hdi08Loop");
			constexpr TWord Burst = 1000;
			for (TWord i = 0; i < Words; i += Burst)
			{
				for (TWord k = 0; k < Burst; ++k)
					hdi.hostWriteRx(0x800000 | (i + k));
				for (TWord k = 0; k < Burst; ++k)
					echoed.push_back(hdi.hostReadTx());
			}
			thread.join();
		}, 20s);
		ASSERT_TRUE(finished) << "the echo stalled";
		ASSERT_EQ(echoed.size(), Words);
		for (TWord i = 0; i < Words; ++i)
			ASSERT_EQ(echoed[i], 0x800000 | i) << i;
	}
}
