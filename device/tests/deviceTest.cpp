#include "device/device.h"
#include "device/dspSingle.h"
#include "device/microcontroller.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/tests/support/watchdog.h"
#include "dsp/peripherals/timers.h"
#include "synth/deviceException.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using synthLib::MidiEventSource;
	using synthLib::SMidiEvent;

	TEST(DeviceSmoke, BBoots)
	{
		Watchdog w(30s, "B boot");
		Device d(syntheticRom(DeviceModel::B), 0, 44100);
		EXPECT_TRUE(d.getMicrocontroller().dspHasBooted());
		auto out = runBlock(d, 256);
		ASSERT_FALSE(out.empty());
		EXPECT_EQ(out.back().sysex.size(), 31u);
	}

	TEST(DeviceSmoke, TIBoots)
	{
		Watchdog w(30s, "TI boot");
		Device d(syntheticRom(DeviceModel::TI), 0, 44100);
		EXPECT_TRUE(d.getMicrocontroller().dspHasBooted());
		auto out = runBlock(d, 256);
		ASSERT_FALSE(out.empty());
	}
}
