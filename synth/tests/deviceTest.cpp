/*
 * Checks how a synth device clamps its extra latency, picks its samplerate and orders MIDI within
 * a block, using FakeDevice in place of real hardware emulation. It also pins the texts of
 * DeviceException and the defaults of SMidiEvent. The table-driven device tests build a fresh
 * device for each row, so no row depends on what an earlier one left behind. Where log lines
 * matter, the LogCapture is created before the call whose output is examined.
 */
#include "synth/device.h"
#include "synth/deviceException.h"

#include "base/tests/support/logCapture.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

namespace
{
	using namespace synthLib;
	using synthLib::test::FakeDevice;

	TEST(Device, ExtraLatencyIsCutAt16384WithWarning)
	{
		struct Case
		{
			uint32_t request;
			uint32_t stored;
			size_t lines;
		};
		// 16384 itself passes without a warning, so the limit is inclusive. The first log line
		// carries the stored value rather than the requested one, which is why 20000 is also
		// reported as 16384 there.
		const Case cases[] = {{0, 0, 1}, {512, 512, 1}, {16384, 16384, 1}, {20000, 16384, 2}};
		for (const auto& c : cases)
		{
			FakeDevice d;
			baseLib::test::LogCapture log;
			d.setExtraLatencySamples(c.request);
			EXPECT_EQ(c.stored, d.getExtraLatencySamples());
			const auto lines = log.lines();
			// An ASSERT, because the lines are indexed right after it and a short list would be
			// read past its end.
			ASSERT_EQ(c.lines, lines.size()) << c.request;
			EXPECT_NE(std::string::npos, lines[0].find(": Latency set to " + std::to_string(c.stored) + " samples at 44100 Hz"));
			if (c.lines == 2)
			{
				EXPECT_NE(std::string::npos, lines[1].find(": Warning, limited requested latency 20000 to maximum value 16384, audio will be out of sync!"));
			}
		}
	}

	// The tolerance excludes a full hertz: 44100.5 and 44099.2 are off by 0.5 and 0.8 and pass,
	// while 44101.0 is off by exactly 1 and fails.
	TEST(Device, SamplerateSupportIsWithinOneHertz)
	{
		FakeDevice d;
		d.supportedRates = {44100.0f};
		EXPECT_TRUE(d.isSamplerateSupported(44100.5f));
		EXPECT_FALSE(d.isSamplerateSupported(44101.0f));
		EXPECT_TRUE(d.isSamplerateSupported(44099.2f));
		EXPECT_FALSE(d.isSamplerateSupported(48000.0f));
	}

	TEST(Device, DeviceSamplerateForHost)
	{
		struct Case
		{
			std::vector<float> preferred;
			float preferredDeviceRate;
			float host;
			float expected;
		};
		// The order of the preferred list matters. For a host at 40000, {48000, 44100} gives 48000
		// although 44100 is closer; at 96000, which no entry reaches, {44100, 48000} gives 48000.
		const Case cases[] = {
			{{44100, 48000}, 0, 44100, 44100},
			{{44100, 48000}, 0, 40000, 44100},
			{{44100, 48000}, 0, 96000, 48000},
			{{48000, 44100}, 0, 40000, 48000},
			{{46875}, 0, 96000, 46875},
			{{46875}, 0, 22050, 46875},
			{{44100}, 48000, 44100, 48000},	// supported preferred rate wins
			{{44100, 48000}, 32000, 44100, 44100},	// unsupported preferred rate is ignored
		};
		for (const auto& c : cases)
		{
			FakeDevice d;
			// 32001 lies exactly 1 Hz from the 32000 asked for in the last row, just outside the
			// tolerance, so that row really tests an unsupported rate.
			d.supportedRates = {32001, 44100, 48000};
			d.preferredRates = c.preferred;
			EXPECT_EQ(c.expected, d.getDeviceSamplerate(c.preferredDeviceRate, c.host)) << c.host;
		}
	}

	TEST(Device, DefaultRatesAndSetSamplerateChangeNothing)
	{
		// Sends the three calls to Device's own versions, past the ones FakeDevice provides.
		struct Minimal : FakeDevice
		{
			std::vector<float> getSupportedSamplerates() const override { return Device::getSupportedSamplerates(); }
			std::vector<float> getPreferredSamplerates() const override { return Device::getPreferredSamplerates(); }
			bool setSamplerate(float _r) override { return Device::setSamplerate(_r); }
		} d;
		EXPECT_EQ(std::vector<float>{44100.0f}, d.getSupportedSamplerates());
		EXPECT_EQ(std::vector<float>{44100.0f}, d.getPreferredSamplerates());
		EXPECT_TRUE(d.setSamplerate(44100.0f));
		EXPECT_FALSE(d.setSamplerate(48000.0f));
		EXPECT_EQ(44100.0f, d.getSamplerate());
	}

	TEST(Device, ProcessSendsMidiThenAudioThenReadsOutput)
	{
		FakeDevice d;
		d.echoMidi = true;
		// Queued before the block starts, yet expected last in midiOut: the echoes of the two host
		// events come first because the device's own output is read after the input was sent.
		SMidiEvent out(MidiEventSource::Device, 0xb0, 1, 2);
		d.pendingMidiOut.push_back(out);

		std::vector<SMidiEvent> in{SMidiEvent(MidiEventSource::Host, 0x90, 60, 100), SMidiEvent(MidiEventSource::Host, 0x80, 60, 0)};
		std::vector<SMidiEvent> midiOut;
		std::vector<float> buf(4, 0.0f);
		TAudioInputs ins{buf.data(), buf.data(), nullptr, nullptr};
		TAudioOutputs outs{};
		outs[0] = outs[1] = buf.data();
		d.process(ins, outs, 4, in, midiOut);

		ASSERT_EQ(3u, midiOut.size());
		EXPECT_EQ(0x90, midiOut[0].a);
		EXPECT_EQ(0x80, midiOut[1].a);
		EXPECT_EQ(0xb0, midiOut[2].a);
		EXPECT_EQ(std::vector<size_t>{4}, d.blockSizes);
	}

	TEST(Device, DummyProcess)
	{
		struct Recording : FakeDevice
		{
			// Keeps the pointer arrays so that the test can see which buffers dummyProcess chose.
			// They are compared later but not read through.
			void processAudio(const TAudioInputs& _in, const TAudioOutputs& _out, size_t _n) override
			{
				ins = _in;
				outs = _out;
				FakeDevice::processAudio(_in, _out, _n);
			}
			TAudioInputs ins{};
			TAudioOutputs outs{};
		};

		// With no samples there is no buffer to offer, but processAudio is still called once, with
		// size 0 and null channels.
		Recording zero;
		zero.dummyProcess(0);
		for (auto* p : zero.ins)
			EXPECT_EQ(nullptr, p);
		for (auto* p : zero.outs)
			EXPECT_EQ(nullptr, p);
		EXPECT_EQ(std::vector<size_t>{0}, zero.blockSizes);

		// One buffer serves both inputs and the first output; the third channel stays null on
		// either side.
		Recording some;
		some.dummyProcess(16);
		EXPECT_NE(nullptr, some.ins[0]);
		EXPECT_EQ(some.ins[0], some.ins[1]);
		EXPECT_EQ(nullptr, some.ins[2]);
		EXPECT_EQ(static_cast<const float*>(some.outs[0]), some.ins[0]);
		EXPECT_EQ(nullptr, some.outs[2]);
		EXPECT_EQ(std::vector<size_t>{16}, some.blockSizes);
	}

	TEST(DeviceException, Texts)
	{
		struct Case
		{
			int code;
			std::string text;
			std::string expected;
		};
		// A text given by the caller replaces the one belonging to the code. Codes without a text
		// of their own, such as 7 and -3, fall back to their number.
		const Case cases[] = {
			{0, "", "No Error, code 0"},
			{1, "", "Unknown Error, code 1"},
			{2, "", "The firmware file for this device is missing."},
			{7, "", "Error code 7"},
			{-3, "", "Error code -3"},
			{2, "No firmware found", "No firmware found"},
			{1, "Device initialization failed", "Device initialization failed"},
		};
		for (const auto& c : cases)
		{
			const DeviceException e(static_cast<DeviceError>(c.code), c.text);
			EXPECT_EQ(c.expected, e.what());
			EXPECT_EQ(c.code, static_cast<int>(e.getErrorCode()));
			// Handlers that catch the standard base type must see the same text.
			const std::runtime_error& base = e;
			EXPECT_EQ(c.expected, base.what());
		}
	}

	TEST(MidiEvent, DefaultsAreZero)
	{
		const SMidiEvent e;
		EXPECT_EQ(0, e.a);
		EXPECT_EQ(0, e.b);
		EXPECT_EQ(0, e.c);
		EXPECT_TRUE(e.sysex.empty());
		EXPECT_EQ(0u, e.offset);
		EXPECT_EQ(MidiEventSource::Unknown, e.source);
		// Pins the numeric value, so that inserting an enumerator before Internal is noticed.
		EXPECT_EQ(5u, static_cast<uint32_t>(MidiEventSource::Internal));
	}
}
