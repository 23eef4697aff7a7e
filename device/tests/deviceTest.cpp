/*
 * Boots a Device on a synthetic ROM and checks what a host sees of it: model figures, panel state,
 * audio, MIDI timing, preset echo, clocks and failed boots. The firmware's answers arrive in the
 * MIDI output of later blocks, so the tests keep running blocks: runUntil gathers that output
 * until a condition holds, and noteAnswers picks the note replies out of it. Each test that builds
 * a device declares its Watchdog and LogCapture first, so both exist during the boot inside the
 * constructor and outlive the device's destruction.
 */
#include "device/device.h"
#include "device/dspSingle.h"
#include "device/microcontroller.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/tests/support/watchdog.h"
#include "dsp/peripherals/audio.h"
#include "synth/deviceException.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using synthLib::MidiEventSource;
	using synthLib::SMidiEvent;
	using namespace virusLib::synthetic;

	namespace
	{
		// The firmware's answer to a note-on: F0 7D note velocity frame(3 x 7 bits) id F7
		std::vector<std::pair<uint8_t, uint32_t>> noteAnswers(const std::vector<SMidiEvent>& _out)
		{
			// Pairs of note and frame, in the order of the answers. The frame has 21 bits, high
			// byte first: bytes 1, 2, 3 give 1 * 16384 + 2 * 128 + 3 = 16643.
			std::vector<std::pair<uint8_t, uint32_t>> r;
			for (const auto& e : _out)
			{
				if (e.sysex.size() == 9 && e.sysex[1] == 0x7d && e.source == MidiEventSource::Device)
					r.emplace_back(e.sysex[2], static_cast<uint32_t>(e.sysex[4]) << 14 | static_cast<uint32_t>(e.sysex[5]) << 7 | e.sysex[6]);
			}
			return r;
		}

		// Runs blocks of 256 samples until _done accepts the events gathered by this call; events
		// from before it are not passed in. At least one block runs with the default limit, even
		// if the condition already holds. Reaching _maxBlocks is not reported, so callers must
		// check the result themselves.
		std::vector<SMidiEvent> runUntil(Device& _d, const std::function<bool(const std::vector<SMidiEvent>&)>& _done, const int _maxBlocks = 64)
		{
			std::vector<SMidiEvent> all;
			for (int i = 0; i < _maxBlocks; ++i)
			{
				const auto out = runBlock(_d, 256);
				all.insert(all.end(), out.begin(), out.end());
				if (_done(all))
					break;
			}
			return all;
		}

		// Comparing bit patterns lets a NaN equal itself and tells -0 from 0, which == on floats
		// does not.
		uint32_t bits(const float _f) { return std::bit_cast<uint32_t>(_f); }

		// Expected LED level: the compare value as a fraction of 0xffffff, rescaled so that _lo
		// becomes 0 and _hi becomes 1. Results are compared bit for bit, so even a regrouping of
		// these float operations can break the tests.
		float level(const uint32_t _tcpr, const float _lo, const float _hi)
		{
			return (static_cast<float>(_tcpr) / static_cast<float>(0xffffff) - _lo) / (_hi - _lo);
		}
	}

	struct ModelCase
	{
		DeviceModel model;
		uint32_t latencyMidi;
		uint32_t channelsOut;
		std::vector<float> preferred;
	};

	class DeviceOfModel : public ::testing::TestWithParam<ModelCase> {};

	// Construction on the synthetic firmware, the figures of the model, the panel event of every
	// block and the audio through blocks larger than one DSP call
	TEST_P(DeviceOfModel, BootsAndReportsItsModel)
	{
		const auto& c = GetParam();
		Watchdog w(30s, "device of " + getModelName(c.model));
		baseLib::test::LogCapture log;
		Device d(syntheticRom(c.model), 0, 44100);
		EXPECT_TRUE(d.isValid());
		if (c.model != DeviceModel::A)
		{
			EXPECT_TRUE(d.getMicrocontroller().dspHasBooted());
		}
		EXPECT_GT(d.getNumSamplesProcessed(), 0u) << "the boot's blocks count";
		EXPECT_EQ(d.getLatencyMidiToOutput(), c.latencyMidi);
		EXPECT_EQ(d.getLatencyInputToOutput(), 384u);
		EXPECT_EQ(d.getChannelCountIn(), 2u);
		EXPECT_EQ(d.getChannelCountOut(), c.channelsOut);
		EXPECT_EQ(d.getPreferredSamplerates(), c.preferred);
		// The 44100 given at construction holds for the TI family only; the other models report
		// 46875, the one rate in their preferred list.
		EXPECT_EQ(d.getSamplerate(), isTIFamily(c.model) ? 44100.0f : 46875.0f);

		const auto out = runBlock(d, 64);
		// An empty vector has no back(), so the test must stop here rather than carry on.
		ASSERT_FALSE(out.empty());
		const auto& panel = out.back();
		EXPECT_EQ(panel.source, MidiEventSource::Internal);
		ASSERT_EQ(panel.sysex.size(), 31u);
		EXPECT_EQ(std::vector<uint8_t>(panel.sysex.begin(), panel.sysex.begin() + 10), (std::vector<uint8_t>{0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x09, 0, 0, 0})) << "no LED without a channel message";
		EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const SMidiEvent& _e) { return _e.sysex.size() == 31 && _e.sysex[6] == 0x09; }), 1);

		FrontpanelState decoded;
		// A message cut to 29 of its 31 bytes must be refused, and the refusal must not keep the
		// same object from decoding the full message next.
		EXPECT_FALSE(decoded.fromSysex(std::vector<uint8_t>(panel.sysex.begin(), panel.sysex.begin() + 29)));
		ASSERT_TRUE(decoded.fromSysex(panel.sysex));
		const auto& s = d.getFrontpanelState();
		for (size_t i = 0; i < 3; ++i)
			EXPECT_EQ(bits(decoded.m_lfoLevels[i]), bits(s.m_lfoLevels[i]));
		EXPECT_EQ(bits(decoded.m_logoLevel), bits(s.m_logoLevel));
		EXPECT_EQ(bits(decoded.m_logoLevelSnow), bits(s.m_logoLevelSnow));
	}

	// The model name becomes part of the test name, so getModelName must give a distinct name of
	// letters, digits or underscores for each case.
	INSTANTIATE_TEST_SUITE_P(Models, DeviceOfModel, ::testing::Values(
		ModelCase{DeviceModel::A, 324, 6, {46875.0f}},
		ModelCase{DeviceModel::B, 324, 6, {46875.0f}},
		ModelCase{DeviceModel::C, 324, 6, {46875.0f}},
		ModelCase{DeviceModel::Ruro, 216, 12, {44100.0f, 48000.0f}},
		ModelCase{DeviceModel::TI, 216, 12, {44100.0f, 48000.0f}},
		ModelCase{DeviceModel::VI2, 216, 12, {44100.0f, 48000.0f}}),
		[](const auto& _info) { return getModelName(_info.param.model); });

	TEST(FrontpanelState, RoundTripOfEveryFlagAndLevel)
	{
		FrontpanelState s;
		// Sets flags 0, 3, 6, 9, 12 and 15, so the first and the last flag are both covered.
		for (size_t i = 0; i < 16; ++i)
			s.m_midiEventReceived[i] = (i % 3) == 0;
		// The third level is a NaN with a payload bit: it survives only if the encoding carries
		// the raw float bits, and only bits() can compare it.
		s.m_lfoLevels = {0.1f, -2.5f, std::bit_cast<float>(0x7fc00001u)};
		s.m_logoLevel = 1e-30f;
		s.m_logoLevelSnow = 0.75f;
		std::vector<uint8_t> m;
		s.toSysex(m);
		ASSERT_EQ(m.size(), 31u);
		FrontpanelState d;
		ASSERT_TRUE(d.fromSysex(m));
		EXPECT_EQ(d.m_midiEventReceived, s.m_midiEventReceived);
		for (size_t i = 0; i < 3; ++i)
			EXPECT_EQ(bits(d.m_lfoLevels[i]), bits(s.m_lfoLevels[i]));
		EXPECT_EQ(bits(d.m_logoLevel), bits(s.m_logoLevel));
		EXPECT_EQ(bits(d.m_logoLevelSnow), bits(s.m_logoLevelSnow));
	}

	TEST(Device, TimerLevelEdges)
	{
		EXPECT_EQ(Device::timerLevel(0x123456, 0xffffff, 0, 1), 0.0f) << "no range";
		// With equal bounds the rescaling divides by hi - lo = 0, and the result has to be 0
		// instead of an infinity.
		EXPECT_EQ(Device::timerLevel(0x123456, 0, 0.5f, 0.5f), 0.0f) << "not finite";
		EXPECT_EQ(bits(Device::timerLevel(0x800000, 0, 0, 1)), bits(static_cast<float>(0x800000) / static_cast<float>(0xffffff)));
	}

	// Audio of a block of 16384 reaches the DSP as two calls and comes back without a seam; 8193 too
	TEST(Device, LargeBlocksAreSplit)
	{
		Watchdog w(30s, "large blocks");
		baseLib::test::LogCapture log;
		Device d(syntheticRom(DeviceModel::B), 0, 44100);
		// Counts on across the blocks so that the test signal continues from one to the next and a
		// seam would show as a mismatch.
		size_t sample = 0;
		std::vector<float> in, out;
		for (const size_t n : {size_t(16384), size_t(8193), size_t(100)})
		{
			Block b(n);
			// Steps of 977 modulo 65536 give each of the 24677 samples of the run a different
			// value, so a shifted or repeated stretch can't pass unnoticed. Dividing a whole
			// number by 2^23 keeps it exact as a 24-bit sample.
			for (size_t i = 0; i < n; ++i)
				b.in0[i] = static_cast<float>(static_cast<int32_t>(((sample + i) * 977) % 65536) - 32768) / 8388608.0f;
			std::vector<SMidiEvent> midi;
			d.process(b.inputs, b.outputs, n, {}, midi);
			in.insert(in.end(), b.in0.begin(), b.in0.end());
			out.insert(out.end(), b.out[2].begin(), b.out[2].end());
			sample += n;
		}
		// pair 1 is the input / 2, the declared latency later
		auto expect = [&](const size_t _i) { float f; dsp56k::wordToSample(static_cast<uint32_t>(static_cast<int32_t>(dsp56k::sampleToWord(in[_i]) << 8) >> 9) & 0xffffff, f); return f; };
		const size_t lag = d.getLatencyInputToOutput();
		size_t wrong = 0;
		// In expect, the shift by 8 moves the word's sign bit to bit 31, and the signed shift by 9
		// undoes that and halves: 0xfffffe (-2) becomes 0xffffff (-1). With a lag of 384 the
		// comparison starts at output 484, which belongs to input 100.
		for (size_t i = lag + 100; i < out.size(); ++i)
			wrong += out[i] != expect(i - lag);
		EXPECT_EQ(wrong, 0u) << "lag " << lag;
	}

	// A short event's time is the running sample count plus the extra latency plus its offset
	TEST(Device, MidiIsStampedWithTheRunningCountLatencyAndOffset)
	{
		Watchdog w(30s, "MIDI stamps");
		baseLib::test::LogCapture log;
		Device d(syntheticRom(DeviceModel::B), 0, 44100);
		runBlock(d, 256);

		auto out = runBlock(d, 512, {SMidiEvent(MidiEventSource::Host, 0x90, 60, 100, 10), SMidiEvent(MidiEventSource::Host, 0x90, 61, 100, 110)});
		// Set between the two blocks, so only the third note is stamped with it.
		d.setExtraLatencySamples(64);
		const auto more = runBlock(d, 512, {SMidiEvent(MidiEventSource::Host, 0x90, 62, 100, 10)});
		out.insert(out.end(), more.begin(), more.end());
		// The answers may be spread over the blocks already run and those still to come, so the
		// condition counts both.
		const auto rest = runUntil(d, [&](const auto& _o) { return noteAnswers(out).size() + noteAnswers(_o).size() >= 3; });
		out.insert(out.end(), rest.begin(), rest.end());
		const auto notes = noteAnswers(out);
		ASSERT_EQ(notes.size(), 3u);
		// Only differences are checked, which cancels the samples counted during boot and whatever
		// delay the notes share.
		EXPECT_EQ(notes[1].second - notes[0].second, 100u) << "offsets 10 and 110 of one block";
		EXPECT_EQ(notes[2].second - notes[0].second, 512u + 64u) << "one block later, 64 samples of extra latency";
	}

	// The LED levels from the firmware's timers, bit for bit, and the LED that follows a parameter
	TEST(Device, LedLevelsFromTheTimers)
	{
		Watchdog w(30s, "LED levels");
		baseLib::test::LogCapture log;
		{
			Device d(syntheticRom(DeviceModel::B), 0, 44100);
			runBlock(d, 64);
			const auto& s = d.getFrontpanelState();
			EXPECT_EQ(bits(s.m_lfoLevels[0]), bits(level(LedCompare2, 0, 1)));
			EXPECT_EQ(bits(s.m_lfoLevels[1]), bits(level(LedCompare1, 0, 1)));
			EXPECT_EQ(s.m_lfoLevels[2], 0.0f);
			std::vector<SMidiEvent> answers;
			d.sendMidi(sysexEvent({0x70, 0x40, ParamLed, 0x50}), answers);
			// The parameter value ends up in the top byte of the compare value: 0x50 gives
			// 0x500000, a level of about 0.3125. The condition ignores the events and watches the
			// panel state, for 16 blocks at most; the check after it decides.
			runUntil(d, [&](const auto&) { return bits(d.getFrontpanelState().m_lfoLevels[1]) == bits(level(0x500000, 0, 1)); }, 16);
			EXPECT_EQ(bits(d.getFrontpanelState().m_lfoLevels[1]), bits(level(0x500000, 0, 1)));
		}
		{
			Device d(syntheticRom(DeviceModel::TI), 0, 44100);
			runBlock(d, 64);
			const auto& s = d.getFrontpanelState();
			const float lo = 0.78533965f, hi = std::bit_cast<float>(0x3F7FC808u);
			EXPECT_EQ(bits(s.m_lfoLevels[0]), bits(level(LedCompare1, lo, hi)));
			EXPECT_EQ(bits(s.m_lfoLevels[1]), bits(level(LedCompare2, lo, hi)));
			EXPECT_EQ(bits(s.m_lfoLevels[2]), bits(level(LedCompare0, lo, hi)));
			// The logo level comes from the same timer as LFO level 2, but is scaled over the
			// narrower range from 0.963654 to 1.
			EXPECT_EQ(bits(s.m_logoLevel), bits(level(LedCompare0, 0.963654f, 1.0f)));
			EXPECT_EQ(s.m_logoLevelSnow, 0.0f);
		}
	}

	// An uploaded single comes back upgraded and replaces the edit buffer; getState while the echo is
	// outstanding is the full state
	TEST(Device, PresetEchoReplacesTheEditBuffer)
	{
		Watchdog w(30s, "preset echo");
		baseLib::test::LogCapture log;
		Device d(syntheticRom(DeviceModel::B), 0, 44100);
		runBlock(d, 256);
		std::vector<uint8_t> idleState;
		ASSERT_TRUE(d.getState(idleState, synthLib::StateType::CurrentProgram));

		const auto single = makeSingle("Echo Singl", 5, 9);
		SMidiEvent dump(MidiEventSource::Editor);
		// Bank 0, program 64 is the slot that the request 0x30 0x00 0x40 reads back further down,
		// as 0x40 is 64.
		dump.sysex = singleDumpABC(0, 64, single);
		std::vector<SMidiEvent> answers;
		ASSERT_TRUE(d.sendMidi(dump, answers));
		std::vector<uint8_t> busyState;
		EXPECT_TRUE(d.getState(busyState, synthLib::StateType::CurrentProgram)) << "an outstanding echo";
		EXPECT_EQ(busyState.size(), idleState.size());

		auto& mc = d.getMicrocontroller();
		// The echo can only arrive while blocks run, so this polls by processing, with a limit in
		// case it never comes.
		for (int i = 0; i < 64 && mc.isPresetUpgradePending(); ++i)
			runBlock(d, 256);
		ASSERT_FALSE(mc.isPresetUpgradePending());
		runBlock(d, 256);
		std::vector<SMidiEvent> reply;
		ASSERT_TRUE(d.sendMidi(sysexEvent({0x30, 0x00, 0x40}), reply));
		ASSERT_EQ(reply.size(), 1u);
		EXPECT_EQ(reply[0].sysex[9], 12) << "the firmware's upgraded version";
		// The preset data starts at byte 9 of the dump, so this is preset byte 250, which the
		// upgrade leaves as uploaded, unlike byte 0.
		EXPECT_EQ(reply[0].sysex[9 + 250], single[250]);
		EXPECT_TRUE(log.contains("with upgraded preset"));

		// The state saved while the echo was outstanding must still load after the echo has
		// arrived.
		EXPECT_TRUE(d.setState(busyState, synthLib::StateType::CurrentProgram));

		// legacy state: raw SysEx, or nothing of use
		EXPECT_TRUE(d.setStateFromLegacyData(dump.sysex));
		EXPECT_FALSE(d.setStateFromLegacyData({1, 2, 3}));
	}

	TEST(Device, RatesAndClock)
	{
		Watchdog w(30s, "rates");
		baseLib::test::LogCapture log;
		Device d(syntheticRom(DeviceModel::TI), 0, 44100);
		// EXTAL (rate * 256) times the PLL's multiplication factor of the image's PCTL
		const uint64_t mf = (synthetic::variantClock(synthetic::ProgramVariant::TI).pctl & 0xfff) + 1;
		EXPECT_FALSE(d.setSamplerate(46875));
		EXPECT_EQ(d.getSamplerate(), 44100.0f);
		EXPECT_EQ(d.getDspClockHz(), 44100ull * 256 * mf);
		EXPECT_TRUE(d.setSamplerate(48000));
		EXPECT_EQ(d.getDspClockHz(), 48000ull * 256 * mf) << "as soon as it is posted";
		EXPECT_FALSE(d.setDspClockPercent(0));
		EXPECT_TRUE(d.setDspClockPercent(150));
		EXPECT_EQ(d.getDspClockPercent(), 150u);
		// The device's own getters report posted values at once; the clocks inside the DSPs are
		// read only after a block has run. The speed percentage must reach both DSPs and leaves
		// the core clock figure as it is.
		runBlock(d, 256);
		EXPECT_EQ(d.getDsp().getEsxiClock().getSpeedPercent(), 150u);
		EXPECT_EQ(d.getDsp().getEsxiClock().getCoreClock(), 48000ull * 256 * mf);
		EXPECT_EQ(d.getDsp2()->getEsxiClock().getSpeedPercent(), 150u);
	}

	TEST(Device, ModelBWithoutBootPatternCosts256Passes)
	{
		Watchdog w(30s, "no boot pattern");
		baseLib::test::LogCapture log;
		ProgramOptions o;
		o.noBootPattern = true;
		Device d(syntheticRom(DeviceModel::B, &o), 0, 44100);
		EXPECT_TRUE(log.contains("Timed out while waiting for the device to finish booting, expecting that it has booted"));
		// 256 passes of 8 samples and 8 more make 2056, all of them counted within the
		// constructor.
		EXPECT_EQ(d.getNumSamplesProcessed(), 256u * 8 + 8);
		EXPECT_FALSE(d.getMicrocontroller().dspHasBooted());
	}

	// A firmware that never produces a frame: construction throws within the bound
	TEST(Device, SilentFirmwareThrowsWithinTheBound)
	{
		Watchdog w(30s, "silent firmware");
		baseLib::test::LogCapture log;
		const auto old = Device::getBootTimeoutMs();
		// The timeout is static and outlives this test, so the old value is put back at the end.
		Device::setBootTimeoutMs(800);
		for (const auto model : {DeviceModel::B, DeviceModel::TI, DeviceModel::C})
		{
			ProgramOptions o;
			o.noAudio = true;
			const auto rom = syntheticRom(model, &o);
			// Taken after the ROM is built, so that only construction, the throw and the winding
			// down are timed.
			const auto start = std::chrono::steady_clock::now();
			try
			{
				Device d(rom, 0, 44100);
				ADD_FAILURE() << "no exception for " << getModelName(model);
			}
			catch (const synthLib::DeviceException& _e)
			{
				EXPECT_EQ(_e.getErrorCode(), synthLib::DeviceError::Unknown);
				EXPECT_NE(std::string(_e.what()).find(getModelName(model)), std::string::npos) << _e.what();
			}
			// well under the default bound, with room for a loaded machine to wind the threads down
			EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);
		}
		Device::setBootTimeoutMs(old);
	}

	// A command that makes the firmware write 20000 words at once: more than the port holds
	TEST(Device, BurstOfOutputWordsCompletes)
	{
		Watchdog w(30s, "burst");
		baseLib::test::LogCapture log;
		ProgramOptions o;
		o.burst = true;
		Device d(syntheticRom(DeviceModel::B, &o), 0, 44100);
		std::vector<SMidiEvent> answers;
		d.sendMidi(sysexEvent({0x70, 0x40, ParamBurst, 1}), answers);
		for (int i = 0; i < 8; ++i)
			runBlock(d, 1024);
		// the firmware runs on: a note is still answered
		auto out = runBlock(d, 256, {SMidiEvent(MidiEventSource::Host, 0x90, 64, 100)});
		const auto later = runUntil(d, [&](const auto& _o) { return !noteAnswers(out).empty() || !noteAnswers(_o).empty(); });
		out.insert(out.end(), later.begin(), later.end());
		// Exactly one answer: the note is neither lost behind the burst nor answered twice.
		EXPECT_EQ(noteAnswers(out).size(), 1u);
	}
}
