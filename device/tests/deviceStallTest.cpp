#include "device/device.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/logging.h"
#include "base/tests/support/logCapture.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/tests/support/watchdog.h"
#include "dsp/peripherals/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using Clock = std::chrono::steady_clock;

	namespace
	{
		struct StallCase
		{
			const char* name;
			DeviceModel model;
			synthetic::ProgramOptions options;
		};

		synthetic::ProgramOptions noEsai1Receiver()
		{
			synthetic::ProgramOptions o;
			o.noEsai1Receiver = true;
			return o;
		}

		synthetic::ProgramOptions stopsTransmitting()
		{
			synthetic::ProgramOptions o;
			o.stopTransmitAfterFrames = 2000;
			return o;
		}

		class DeviceStall : public ::testing::TestWithParam<StallCase>
		{
		};
	}

	// A firmware that boots and then stops moving audio frames: every block returns, the first
	// stalled one after the bound without progress, the ones after it at once; the device logs once
	// and outputs silence from then on
	TEST_P(DeviceStall, BlocksReturnAndTheDeviceOutputsSilence)
	{
		Watchdog w(120s, std::string("stall of ") + GetParam().name);
		baseLib::test::LogCapture log;
		auto options = GetParam().options;
		options.variant = synthetic::programVariant(GetParam().model);
		Device d(syntheticRom(GetParam().model, &options), 0, 44100);
		ASSERT_TRUE(d.isValid());

		constexpr size_t BlockSize = 512;
		Block b(BlockSize);
		std::fill(b.in0.begin(), b.in0.end(), 0.25f);
		std::fill(b.in1.begin(), b.in1.end(), -0.25f);
		std::vector<synthLib::SMidiEvent> midiOut;

		// at most the ring's frames and one bound of waiting until the device has given up
		const auto deadline = Clock::now() + 90s;
		while (!d.isStalled() && Clock::now() < deadline)
			d.process(b.inputs, b.outputs, BlockSize, {}, midiOut);
		ASSERT_TRUE(d.isStalled());

		for (auto& o : b.out)
			std::fill(o.begin(), o.end(), 1.0f);
		const auto t0 = Clock::now();
		for (int i = 0; i < 10; ++i)
			d.process(b.inputs, b.outputs, BlockSize, {}, midiOut);
		EXPECT_LT(Clock::now() - t0, dsp56k::Audio::StallBound) << "a stalled device waits no more";
		for (size_t c = 0; c < b.out.size(); ++c)
		{
			for (const float v : b.out[c])
				ASSERT_EQ(v, 0.0f) << "channel " << c;
		}

		flushLogHandOff();
		const auto lines = log.lines();
		EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& _l) { return _l.find("the firmware has stalled") != std::string::npos; }), 1);
	}

	INSTANTIATE_TEST_SUITE_P(Firmwares, DeviceStall, ::testing::Values(
		StallCase{"TiWithoutEsai1Receiver", DeviceModel::TI, noEsai1Receiver()},
		StallCase{"BStopsTransmitting", DeviceModel::B, stopsTransmitting()},
		StallCase{"TiStopsTransmitting", DeviceModel::TI, stopsTransmitting()}),
		[](const ::testing::TestParamInfo<StallCase>& _info) { return std::string(_info.param.name); });
}
