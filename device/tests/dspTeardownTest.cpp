/*
 * Stops or destroys configurations while a thread is blocked on the audio rings. Each test boots a
 * synthetic program, lets a thread run into its wait and then ends the DSP; there are no
 * assertions, as returning before the Watchdog's limit is the result.
 */
#include "device/dspMultiTI.h"
#include "device/dspSingle.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using namespace virusLib::synthetic;

	namespace
	{
		void bootAndStart(DspSingle& _dsp, const DspProgram& _program)
		{
			ROMFile::BootRom rom;
			rom.offset = _program.bootRomOffset;
			rom.data = _program.bootRom;
			auto boot = _dsp.boot(rom, _program.commandStream);
			// Started before the join: a stream longer than the host ring is only taken in while
			// the DSP reads it, so joining first could wait forever.
			_dsp.startDSPThread();
			boot.join();
		}

		void process(DspSingle& _dsp, const uint32_t _frames)
		{
			std::vector<float> zero(_frames, 0.f), out(_frames, 0.f);
			std::array<const float*, 4> in{zero.data(), zero.data(), nullptr, nullptr};
			std::array<float*, 12> outs{};
			// All twelve outputs share one buffer because the samples are thrown away.
			outs.fill(out.data());
			_dsp.processAudio(in.data(), outs.data(), _frames, 0);
		}
	}

	// The DSP waits for an input frame that never comes: destroying the configuration ends it
	TEST(DspTeardown, DspWaitingForInputFrames)
	{
		Watchdog watchdog(20s, "destroying a DSP that waits for input frames");
		baseLib::test::LogCapture quiet;
		auto dsp = std::make_unique<DspSingle>(0x40000, false);
		bootAndStart(*dsp, makeSyntheticProgram(DeviceModel::B));
		process(*dsp, 256);
		// Gives the DSP time to use up the 256 frames and reach its wait.
		std::this_thread::sleep_for(10ms);
		dsp.reset();
	}

	// The DSP's output ring is full because nobody takes frames: destroying it ends it
	TEST(DspTeardown, DspWaitingForRoomInTheOutputRing)
	{
		Watchdog watchdog(30s, "destroying a DSP whose output ring is full");
		baseLib::test::LogCapture quiet;
		auto dsp = std::make_unique<DspSingle>(0x40000, false);
		bootAndStart(*dsp, makeSyntheticProgram(DeviceModel::B));
		const uint32_t frames = dsp56k::Audio::RingSize + 64;
		std::vector<float> zero(frames, 0.f);
		std::array<const float*, 8> in;
		in.fill(zero.data());
		// Feeds input only, since processAudio would also take output frames and keep the ring
		// from filling. The 64 frames beyond RingSize keep the DSP supplied until its output ring
		// is full.
		dsp->getAudio().processAudioInput<float>(in.data(), frames, 0);
		while (!dsp->getAudio().getAudioOutputs().full())
			std::this_thread::sleep_for(1ms);
		dsp.reset();
	}

	TEST(DspTeardown, BothTiDspsWaitingForFrames)
	{
		Watchdog watchdog(30s, "destroying the TI configuration");
		baseLib::test::LogCapture quiet;
		auto ti = std::make_unique<DspMultiTI>();
		const ROMFile rom({}, "", DeviceModel::TI);
		// The configuration object is itself the first DSP; both get their model settings before
		// either thread starts.
		ti->applyModelConfig(rom, 44100);
		ti->getDSP2().applyModelConfig(rom, 44100);
		const auto program = makeSyntheticProgram(DeviceModel::TI);
		bootAndStart(*ti, program);
		bootAndStart(ti->getDSP2(), program);
		process(*ti, 128);
		ti.reset();
	}

	// An audio thread waiting for output frames of a DSP that never starts its audio interface
	// must be released when the DSP stops.
	TEST(DspTeardown, AudioThreadWaitingForOutputIsReleasedWhenTheDspStops)
	{
		Watchdog watchdog(5s, "an audio thread waiting for output frames was not released when the DSP stopped");
		baseLib::test::LogCapture quiet;
		DspSingle dsp(0x40000, false);
		ProgramOptions options;
		options.noAudio = true;
		bootAndStart(dsp, makeSyntheticProgram(options));
		std::thread audio([&] { process(dsp, 64); });
		std::this_thread::sleep_for(20ms);
		// Only the thread is stopped here. The DSP object must live until the join, because the
		// audio thread is still inside its processAudio.
		dsp.stopDSPThread();
		audio.join();
	}
}
