/*
 * Exercises ResamplerInOut, which runs a device callback at one sample rate while the caller works
 * in blocks at another. A test sets the rates, calls process with a callback, usually from
 * Recorder, and then checks the blocks and what the callback was asked for. Audio checks cover
 * complete output, total device length and signal level; MIDI checks cover offset scaling,
 * clamping, order and delivery. Rates have to be set before process, since they decide whether the
 * callback gets the caller's own buffers, converted ones or no call.
 */
#include "synth/resamplerInOut.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
	using namespace synthLib;
	using TMidiVec = ResamplerInOut::TMidiVec;

	struct RatePair
	{
		float host;
		float device;
	};

	// Output pointers for the first channels, the rest absent
	TAudioOutputs outputsOf(const std::initializer_list<float*> _channels)
	{
		// Value initialisation sets every slot to null, so channels not named in the list stay
		// absent. The list must not be longer than the array.
		TAudioOutputs outs{};
		size_t c = 0;
		for (auto* p : _channels)
			outs[c++] = p;
		return outs;
	}

	// A device step that writes a constant and records what it is asked for.
	struct Recorder
	{
		uint64_t deviceSamples = 0;
		uint32_t calls = 0;
		std::vector<uint32_t> lengths;
		std::vector<uint32_t> midiOffsets;
		std::vector<SMidiEvent> produceMidi;	// handed out on the first call
		// Has to match the output channels of the resampler under test: a higher value would write
		// through absent pointers, a lower one would leave channels unwritten.
		uint32_t channelsOut = 1;

		ResamplerInOut::TProcessFunc func()
		{
			// The lambda captures this, so the Recorder has to outlive the function it hands out.
			// State builds up over calls, which lets one function serve a whole run.
			return [this](const TAudioInputs&, const TAudioOutputs& _o, const size_t _n, const TMidiVec& _in, TMidiVec& _out) {
				++calls;
				deviceSamples += _n;
				lengths.push_back(static_cast<uint32_t>(_n));
				for (const auto& e : _in)
					midiOffsets.push_back(e.offset);
				for (auto& e : produceMidi)
					_out.push_back(e);
				produceMidi.clear();
				for (uint32_t c = 0; c < channelsOut; ++c)
					std::fill(_o[c], _o[c] + _n, 0.25f);
			};
		}
	};

	TEST(Resampler, EqualRatesPassStraightThrough)
	{
		ResamplerInOut r(2, 2);
		r.setSamplerates(44100, 44100);
		std::vector<float> a(64), b(64);
		const TAudioInputs ins{a.data(), b.data(), nullptr, nullptr};
		const TAudioOutputs outs = outputsOf({a.data(), b.data()});
		TMidiVec midiIn(3), midiOut;
		int calls = 0;
		r.process(ins, outs, midiIn, midiOut, 64, [&](const TAudioInputs& _i, const TAudioOutputs& _o, size_t _n, const TMidiVec& _mi, TMidiVec& _mo) {
			++calls;
			EXPECT_EQ(ins, _i);
			EXPECT_EQ(outs, _o);
			EXPECT_EQ(64u, _n);
			// Comparing addresses shows that the lists themselves are handed on, not copies of
			// them.
			EXPECT_EQ(&midiIn, &_mi);
			EXPECT_EQ(&midiOut, &_mo);
		});
		EXPECT_EQ(1, calls);
		EXPECT_EQ(0u, r.getInputLatency());
	}

	TEST(Resampler, RatesBelowOneLeaveConvertersAbsent)
	{
		const RatePair pairs[] = {{0, 46875}, {44100, 0}, {0.5f, 46875}, {44100, 0.9f}};
		for (const auto& p : pairs)
		{
			ResamplerInOut r(2, 2);
			r.setSamplerates(p.host, p.device);
			EXPECT_FALSE(r.hasConverters());
			// 7 is a marker the callback would overwrite with 0.25, so an unchanged buffer shows
			// that process wrote nothing.
			std::vector<float> out(16, 7.0f);
			const TAudioOutputs outs = outputsOf({out.data(), out.data()});
			TMidiVec mi, mo;
			Recorder rec;
			r.process({}, outs, mi, mo, 16, rec.func());
			EXPECT_EQ(0u, rec.calls);
			EXPECT_EQ(std::vector<float>(16, 7.0f), out);
		}
	}

	// Every block size from 1 to 8192: each block is filled completely, and over the run the device
	// is asked for the host length times the rate ratio.
	TEST(Resampler, EveryBlockSizeYieldsExactlyTheHostLength)
	{
		const RatePair pairs[] = {{44100, 46875}, {96000, 46875}, {44100, 48000}};
		std::vector<float> out(8192);
		for (const auto& p : pairs)
		{
			ResamplerInOut r(0, 1);
			r.setSamplerates(p.host, p.device);
			Recorder rec;
			const auto func = rec.func();
			const TAudioOutputs outs = outputsOf({out.data()});
			TMidiVec mi, mo;
			uint64_t hostSamples = 0;
			uint32_t badBlocks = 0;
			for (uint32_t n = 1; n <= 8192; ++n)
			{
				// NaN marks samples not yet written. The device step produces only 0.25, so a NaN
				// left after process means the block was not filled to its end.
				std::fill(out.begin(), out.begin() + n, std::numeric_limits<float>::quiet_NaN());
				r.process({}, outs, mi, mo, n, func);
				hostSamples += n;
				for (uint32_t i = 0; i < n; ++i)
				{
					if (std::isnan(out[i]))
					{
						++badBlocks;
						break;
					}
				}
			}
			EXPECT_EQ(0u, badBlocks) << p.host << " -> " << p.device;
			// The 8192 blocks add up to 33558528 host samples, about 35.67 million device samples
			// at 44100 to 46875. With 64 samples of tolerance, a rounding bias of just 0.01 per
			// block would already fail, as it grows to about 82.
			const double expected = static_cast<double>(hostSamples) * p.device / p.host;
			EXPECT_NEAR(expected, static_cast<double>(rec.deviceSamples), 64.0) << p.host << " -> " << p.device;
		}
	}

	TEST(Resampler, InputPathDeliversEveryBlockAtBothRatios)
	{
		const RatePair pairs[] = {{44100, 46875}, {48000, 46875}};
		for (const auto& p : pairs)
		{
			ResamplerInOut r(2, 2);
			r.setSamplerates(p.host, p.device);
			std::vector<float> in(2048, 0.5f), out0(2048), out1(2048);
			const TAudioInputs ins{in.data(), in.data(), nullptr, nullptr};
			const TAudioOutputs outs = outputsOf({out0.data(), out1.data()});
			TMidiVec mi, mo;
			Recorder rec;
			rec.channelsOut = 2;
			const auto func = rec.func();
			for (uint32_t n = 1; n <= 2048; n += 37)
			{
				// The second channel is the one checked, so a converter that served only the first
				// would be noticed.
				std::fill(out1.begin(), out1.begin() + n, std::numeric_limits<float>::quiet_NaN());
				r.process(ins, outs, mi, mo, n, func);
				for (uint32_t i = 0; i < n; ++i)
					ASSERT_FALSE(std::isnan(out1[i])) << n;
			}
		}
	}

	TEST(Resampler, SineSurvivesTheRoundTrip)
	{
		ResamplerInOut r(1, 1);
		r.setSamplerates(44100, 46875);
		constexpr uint32_t block = 441;
		std::vector<float> in(block), out(block);
		TAudioInputs ins{in.data(), nullptr, nullptr, nullptr};
		const TAudioOutputs outs = outputsOf({out.data()});
		TMidiVec mi, mo;
		const ResamplerInOut::TProcessFunc identity = [](const TAudioInputs& _i, const TAudioOutputs& _o, size_t _n, const TMidiVec&, TMidiVec&) {
			std::copy(_i[0], _i[0] + _n, _o[0]);
		};
		double sumSq = 0;
		uint64_t t = 0;
		for (int b = 0; b < 40; ++b)
		{
			// t runs on across blocks, keeping the sine continuous. A restart in each block could
			// add steps at the borders.
			for (auto& x : in)
				x = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t++) / 44100.0));
			r.process(ins, outs, mi, mo, block, identity);
			// The first 20 blocks, 200 ms, are left out so that start-up and latency don't lower
			// the level. A block holds exactly ten periods of 1000 Hz, so the measured RMS does
			// not depend on the phase shift of the converters.
			if (b >= 20)
			{
				for (const auto y : out)
					sumSq += static_cast<double>(y) * y;
			}
		}
		const double rms = std::sqrt(sumSq / (20.0 * block));
		EXPECT_NEAR(std::sqrt(0.5), rms, 0.03);
	}

	TEST(Resampler, MidiOffsetsMoveBetweenTimeBases)
	{
		ResamplerInOut r(2, 2);
		r.setSamplerates(44100, 48000);
		std::vector<float> buf0(512), buf1(512);
		const TAudioInputs ins{buf0.data(), buf1.data(), nullptr, nullptr};
		const TAudioOutputs outs = outputsOf({buf0.data(), buf1.data()});

		Recorder rec;
		rec.channelsOut = 2;
		// Offset 108 is in device samples. On the way back it becomes 108 * 44100 / 48000 = 99.2,
		// cut to 99.
		SMidiEvent devOut(MidiEventSource::Device, 0xb0, 1, 2, 108);
		rec.produceMidi.push_back(devOut);

		TMidiVec midiIn{SMidiEvent(MidiEventSource::Host, 0x90, 60, 100, 100)};
		// Starts with a leftover event: the size check below expects process to replace the list's
		// content, not append to it.
		TMidiVec midiOut{SMidiEvent()};
		r.process(ins, outs, midiIn, midiOut, 512, rec.func());

		ASSERT_EQ(1u, rec.midiOffsets.size());
		// Host offset 100 becomes 100 * 48000 / 44100 = 108.8, cut to 108, and is limited to the
		// last sample of the first device call if that call is shorter.
		EXPECT_EQ(std::min(108u, rec.lengths.front() - 1), rec.midiOffsets[0]);
		ASSERT_EQ(1u, midiOut.size());
		EXPECT_EQ(99u, midiOut[0].offset);
		EXPECT_EQ(0xb0, midiOut[0].a);
	}

	TEST(Resampler, LateMidiIsClampedToTheFirstDeviceCall)
	{
		ResamplerInOut r(0, 1);
		r.setSamplerates(44100, 48000);
		std::vector<float> out(64);
		const TAudioOutputs outs = outputsOf({out.data()});
		Recorder rec;
		TMidiVec midiIn{SMidiEvent(MidiEventSource::Host, 0x90, 60, 100, 63)}, midiOut;
		r.process({}, outs, midiIn, midiOut, 64, rec.func());
		ASSERT_EQ(1u, rec.midiOffsets.size());
		// Offset 63 scales to 68.6, cut to 68. A first call of 60 samples would pull it back to
		// 59, so the event never points past the block it is delivered with.
		EXPECT_EQ(std::min(68u, rec.lengths.front() - 1), rec.midiOffsets[0]);
	}

	TEST(Resampler, PrimingEstablishesAndLogsTheInputLatency)
	{
		// The capture must exist before setSamplerates, which is where the latency line is logged.
		baseLib::test::LogCapture log;
		ResamplerInOut r(2, 2);
		r.setSamplerates(44100, 46875);
		EXPECT_GT(r.getInputLatency(), 0u);
		EXPECT_TRUE(log.contains(": Resampler input latency " + std::to_string(r.getInputLatency()) + " samples"));

		const auto before = r.getInputLatency();
		r.setSamplerates(44100, 46875);	// unchanged: nothing happens
		EXPECT_EQ(before, r.getInputLatency());
	}

	TEST(Resampler, VeryLowDeviceRateWithSingleSampleBlocks)
	{
		ResamplerInOut r(2, 2);
		r.setSamplerates(192000, 22050);
		std::vector<float> buf(1, 0.1f), out0(1), out1(1);
		const TAudioInputs ins{buf.data(), buf.data(), nullptr, nullptr};
		const TAudioOutputs outs = outputsOf({out0.data(), out1.data()});
		Recorder rec;
		rec.channelsOut = 2;
		const auto func = rec.func();
		TMidiVec mi, mo;
		for (int i = 0; i < 5000; ++i)
			r.process(ins, outs, mi, mo, 1, func);
		// One device sample spans about 8.7 host samples, so 5000 single-sample blocks need only
		// about 574 from the device.
		EXPECT_NEAR(5000.0 * 22050 / 192000, static_cast<double>(rec.deviceSamples), 64.0);
	}

	// Host blocks so short that some make no device call: their events wait for the next call, in
	// order and within its length. One event per block, for every block size from 1 to 8.
	TEST(Resampler, EveryEventReachesTheDeviceWithTinyBlocks)
	{
		const RatePair pairs[] = {{96000, 46875}, {44100, 46875}, {48000, 46875}, {192000, 22050}, {22050, 96000}};
		constexpr uint32_t Events = 3000;
		for (const auto& p : pairs)
		{
			for (uint32_t blockSize = 1; blockSize <= 8; ++blockSize)
			{
				ResamplerInOut r(2, 2);
				r.setSamplerates(p.host, p.device);
				std::vector<float> buf(blockSize, 0.1f), out0(blockSize), out1(blockSize);
				const TAudioInputs ins{buf.data(), buf.data(), nullptr, nullptr};
				const TAudioOutputs outs = outputsOf({out0.data(), out1.data()});

				std::vector<uint32_t> received;
				bool offsetsInside = true;
				const ResamplerInOut::TProcessFunc func = [&](const TAudioInputs&, const TAudioOutputs& _o, const size_t _n, const TMidiVec& _in, TMidiVec&) {
					for (const auto& e : _in)
					{
						// Rebuilds the event number from its two data bytes: 1000 is sent as 104
						// and 7, and 104 | (7 << 7) is 1000.
						received.push_back(e.b | (e.c << 7));
						offsetsInside &= e.offset < _n;
					}
					std::fill(_o[0], _o[0] + _n, 0.0f);
					std::fill(_o[1], _o[1] + _n, 0.0f);
				};

				TMidiVec midiIn(1), midiOut;
				for (uint32_t i = 0; i < Events; ++i)
				{
					midiIn[0] = SMidiEvent(MidiEventSource::Host, 0x90, static_cast<uint8_t>(i & 0x7f), static_cast<uint8_t>(i >> 7), i % blockSize);
					r.process(ins, outs, midiIn, midiOut, blockSize, func);
				}
				const TMidiVec none;
				// Blocks without new events give held-back ones the device calls they wait for.
				// Without them the last events could be missing from the count.
				for (int i = 0; i < 64; ++i)
					r.process(ins, outs, none, midiOut, blockSize, func);

				const auto what = std::to_string(p.host) + " -> " + std::to_string(p.device) + ", blocks of " + std::to_string(blockSize);
				ASSERT_EQ(Events, received.size()) << what;
				for (uint32_t i = 0; i < Events; ++i)
					ASSERT_EQ(i, received[i]) << what;
				EXPECT_TRUE(offsetsInside) << what;
			}
		}
	}

	TEST(Resampler, UnusableRatesDropTheConverters)
	{
		const float nan = std::numeric_limits<float>::quiet_NaN();
		const float inf = std::numeric_limits<float>::infinity();
		// NaN needs its own cases because every ordered comparison with it is false, so a plain
		// "below one" test would let it through. Infinity would pass such a test as well.
		const RatePair pairs[] = {{0, 46875}, {inf, 46875}, {nan, 46875}, {44100, inf}, {44100, nan}, {-44100, 46875}};
		for (const auto& p : pairs)
		{
			ResamplerInOut r(2, 2);
			// Valid rates come first, so that the second call has to remove existing converters
			// rather than merely not create them.
			r.setSamplerates(44100, 46875);
			ASSERT_TRUE(r.hasConverters());
			r.setSamplerates(p.host, p.device);
			EXPECT_FALSE(r.hasConverters()) << p.host << " " << p.device;
			std::vector<float> out(16, 7.0f);
			const TAudioOutputs outs = outputsOf({out.data(), out.data()});
			TMidiVec mi, mo;
			Recorder rec;
			r.process({}, outs, mi, mo, 16, rec.func());
			EXPECT_EQ(0u, rec.calls);
		}
	}

	TEST(Resampler, MidiListHelpers)
	{
		const TMidiVec src{SMidiEvent(MidiEventSource::Host, 1, 0, 0, 10), SMidiEvent(MidiEventSource::Host, 2, 0, 0, 20), SMidiEvent(MidiEventSource::Host, 3, 0, 0, 30)};
		TMidiVec dst{SMidiEvent()};
		// dst is reused for all three helpers and begins with a stray event, so each result must
		// replace what was there.
		ResamplerInOut::scaleMidiEvents(dst, src, 1.5f);
		ASSERT_EQ(3u, dst.size());
		EXPECT_EQ(15u, dst[0].offset);
		EXPECT_EQ(45u, dst[2].offset);
		ResamplerInOut::clampMidiEvents(dst, src, 15);
		EXPECT_EQ(15u, dst[1].offset);
		EXPECT_EQ(10u, dst[0].offset);
		ResamplerInOut::extractMidiEvents(dst, src, 20, 30);
		// The events at 20 and 30 remain and the one at 10 is dropped, so both ends of the range
		// are inclusive.
		ASSERT_EQ(2u, dst.size());
		EXPECT_EQ(2, dst[0].a);
	}

	TEST(Resampler, NoOutputChannelsStillRunsTheDevice)
	{
		ResamplerInOut r(0, 0);
		r.setSamplerates(44100, 46875);
		Recorder rec;
		rec.channelsOut = 0;
		TMidiVec mi, mo;
		r.process({}, {}, mi, mo, 441, rec.func());
		// With no output channel to ask for samples, the device must still advance by the host
		// time: 441 * 46875 / 44100 = 468.75 samples.
		EXPECT_NEAR(441.0 * 46875 / 44100, static_cast<double>(rec.deviceSamples), 2.0);
	}
}
