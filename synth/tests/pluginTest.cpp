/*
 * Checks the bridge between a host and a synth device: MIDI queueing, SysEx reassembly, MIDI
 * clock, latency, samplerate conversion, state and the swap of devices. Tests queue events and
 * call process through the fixture, then look at what FakeDevice recorded. A host samplerate must
 * be set first, as blocks before that are not processed. MIDI given to the plugin waits in a ring
 * of 1024 events with a bounded list behind it, which is what the overflow tests fill. Two tests
 * also watch logging: one for refused samplerates, one for the thread on which lines are written.
 */
#include "synth/plugin.h"

#include "synth/deviceException.h"

#include "base/logging.h"
#include "base/tests/support/logCapture.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace
{
	using namespace synthLib;
	using synthLib::test::FakeDevice;
	using Bytes = std::vector<uint8_t>;

	// Fourteen bits are kept, so indices repeat from 16384 on.
	SMidiEvent note(const uint32_t _index, const uint32_t _offset = 0)
	{
		// the index is spread over status-free data bytes so that events can be told apart
		return SMidiEvent(MidiEventSource::Host, 0x90, static_cast<uint8_t>(_index & 0x7f), static_cast<uint8_t>((_index >> 7) & 0x7f), _offset);
	}

	// Reverses note(): index 1025 is stored as b = 1 and c = 8, and 1 + 8 * 128 gives 1025 again.
	uint32_t indexOf(const SMidiEvent& _e)
	{
		return _e.b | (_e.c << 7);
	}

	SMidiEvent sysex(const Bytes& _bytes)
	{
		SMidiEvent e(MidiEventSource::Editor);
		e.sysex = _bytes;
		return e;
	}

	// The fixture does not delete the device it hands to the plugin. m_device must be declared
	// before m_plugin, which is constructed from it, and a test that swaps the device has to point
	// m_device at the new one before using the helpers again.
	class PluginTest : public testing::Test
	{
	protected:
		explicit PluginTest(uint32_t _in = 2, uint32_t _out = 2) : m_device(new FakeDevice(_in, _out)), m_plugin(m_device) {}

		// Picks the device rate and the latency as a side effect, so supported rates, preferred
		// rates and device latencies must be set before this call.
		void prepare(const float _host = 44100.0f, const uint32_t _blockSize = 512)
		{
			m_plugin.setHostSamplerate(_host, 0.0f);
			m_plugin.setBlockSize(_blockSize);
		}

		void block(const size_t _n, const float _bpm = 0.0f, const float _ppq = 0.0f, const bool _playing = false)
		{
			// Must come before the pointers are taken, since growing can move the buffers.
			grow(_n);
			const TAudioInputs ins{m_in[0].data(), m_in[1].data(), nullptr, nullptr};
			TAudioOutputs outs{};
			outs[0] = m_out[0].data();
			outs[1] = m_out[1].data();
			m_plugin.process(ins, outs, _n, _bpm, _ppq, _playing);
		}

		// Buffers never shrink and keep their content, so a test may grow them first, fill them
		// with a marker value and then call block().
		void grow(const size_t _n)
		{
			for (auto& v : m_in)
				v.resize(std::max(v.size(), _n), 0.0f);
			for (auto& v : m_out)
				v.resize(std::max(v.size(), _n), 0.0f);
		}

		std::vector<uint32_t> receivedIndices() const
		{
			std::vector<uint32_t> r;
			for (const auto& e : m_device->receivedMidi)
				r.push_back(indexOf(e));
			return r;
		}

		// Both ends are included.
		static std::vector<uint32_t> range(uint32_t _first, uint32_t _last)
		{
			std::vector<uint32_t> r;
			for (uint32_t i = _first; i <= _last; ++i)
				r.push_back(i);
			return r;
		}

		FakeDevice* m_device;
		Plugin m_plugin;
		std::vector<float> m_in[2];
		std::vector<float> m_out[2];
	};

	// ring overflow and order

	TEST_F(PluginTest, Event1025MovesTheOldestIntoTheNextBlock)
	{
		prepare();
		m_device->valid = false;
		// One event more than the ring holds. The oldest has to make room, but must not be lost or
		// overtaken.
		for (uint32_t i = 1; i <= 1025; ++i)
			m_plugin.addMidiEvent(note(i));
		block(64);
		EXPECT_TRUE(m_device->receivedMidi.empty());

		// event 1 waits in the next block's list, 2..1025 in the ring; the device gets them in order
		m_device->valid = true;
		block(64);
		EXPECT_EQ(range(1, 1025), receivedIndices());
	}

	TEST_F(PluginTest, OverflowOrderWithValidDevice)
	{
		prepare();
		struct Case
		{
			uint32_t events;
		};
		const Case cases[] = {{1}, {1024}, {1025}, {3000}};
		// Runs on across the rows, so an event left over from an earlier row would show up as a
		// wrong index.
		uint32_t next = 1;
		for (const auto& c : cases)
		{
			m_device->receivedMidi.clear();
			const uint32_t first = next;
			for (uint32_t i = 0; i < c.events; ++i)
				m_plugin.addMidiEvent(note(next++));
			block(64);
			EXPECT_EQ(range(first, next - 1), receivedIndices()) << c.events;
		}
	}

	TEST_F(PluginTest, QueueIsBoundedWhileTheDeviceIsInvalid)
	{
		prepare();
		m_device->valid = false;
		baseLib::test::LogCapture log;
		// Fills the ring and the list behind it, then adds 500 more. Those push out the 500
		// oldest, so delivery starts at index 501.
		constexpr uint32_t total = 1024 + Plugin::MaxPendingEventsWhileInvalid + 500;
		for (uint32_t i = 1; i <= total; ++i)
			m_plugin.addMidiEvent(note(i));

		size_t dropLines = 0;
		for (const auto& l : log.lines())
			dropLines += l.find("dropping the oldest") != std::string::npos;
		// 500 events are dropped but reported once, so a stalled device can't flood the log.
		EXPECT_EQ(1u, dropLines);

		m_device->valid = true;
		block(64);
		const auto kept = static_cast<uint32_t>(1024 + Plugin::MaxPendingEventsWhileInvalid);
		EXPECT_EQ(range(total - kept + 1, total), receivedIndices());
	}

	TEST_F(PluginTest, OffsetsAndSourcesReachTheDeviceUnchangedAtEqualRates)
	{
		prepare(44100.0f);
		// The offsets are out of order on purpose: events reach the device in the order they were
		// added and are not sorted by offset.
		m_plugin.addMidiEvent(note(1, 5));
		m_plugin.addMidiEvent(note(2, 300));
		m_plugin.addMidiEvent(note(3, 17));
		block(512);
		ASSERT_EQ(3u, m_device->receivedMidi.size());
		EXPECT_EQ(5u, m_device->receivedMidi[0].offset);
		EXPECT_EQ(300u, m_device->receivedMidi[1].offset);
		EXPECT_EQ(17u, m_device->receivedMidi[2].offset);
		EXPECT_EQ(MidiEventSource::Host, m_device->receivedMidi[0].source);
	}

	TEST_F(PluginTest, BeforeTheHostRateNothingIsProcessedAndMidiIsDiscarded)
	{
		m_plugin.addMidiEvent(note(1));
		grow(64);
		std::fill(m_out[0].begin(), m_out[0].end(), 9.0f);
		block(64);
		EXPECT_TRUE(m_device->blockSizes.empty());
		// The output still holds the marker, so the block returned without writing audio.
		EXPECT_EQ(9.0f, m_out[0][0]);

		prepare();
		block(64);
		// The event was thrown away by the early block and must not turn up once the rate is
		// known.
		EXPECT_TRUE(m_device->receivedMidi.empty());
	}

	// SysEx reassembly

	TEST_F(PluginTest, SysexFragments)
	{
		struct Case
		{
			const char* name;
			std::vector<Bytes> fragments;
			std::vector<Bytes> expected;
		};
		// A start without an end is held back. Later fragments are passed on as they are and also
		// collected; the one ending in 0xf7 releases the whole message first and then follows by
		// itself. With {0xf0, 1}, {2}, {3, 0xf7} the device sees {2}, then the joined message,
		// then {3, 0xf7}.
		const Case cases[] = {
			{"complete", {{0xf0, 1, 2, 0xf7}}, {{0xf0, 1, 2, 0xf7}}},
			{"two fragments", {{0xf0, 1}, {2, 0xf7}}, {{0xf0, 1, 2, 0xf7}, {2, 0xf7}}},
			{"three fragments", {{0xf0, 1}, {2}, {3, 0xf7}}, {{2}, {0xf0, 1, 2, 3, 0xf7}, {3, 0xf7}}},
			{"second start replaces the first", {{0xf0, 1}, {0xf0, 3}, {4, 0xf7}}, {{0xf0, 3, 4, 0xf7}, {4, 0xf7}}},
			{"continuation without start", {{2, 0xf7}}, {{2, 0xf7}}},
			{"unfinished start is held back", {{0xf0, 1, 2}}, {}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// A new plugin for each row, so that a start held back in one cannot join the
			// fragments of the next.
			auto* dev = new FakeDevice();
			Plugin plugin(dev);
			plugin.setHostSamplerate(44100, 0);
			for (const auto& f : c.fragments)
				plugin.addMidiEvent(sysex(f));
			std::vector<float> buf(32);
			TAudioOutputs outs{};
			outs[0] = outs[1] = buf.data();
			plugin.process({buf.data(), buf.data(), nullptr, nullptr}, outs, 32, 0, 0, false);

			std::vector<Bytes> got;
			for (const auto& e : dev->receivedMidi)
				got.push_back(e.sysex);
			EXPECT_EQ(c.expected, got);
		}
	}

	TEST_F(PluginTest, ShortMessagesBetweenFragmentsKeepTheirPlace)
	{
		prepare();
		m_plugin.addMidiEvent(sysex({0xf0, 1}));
		m_plugin.addMidiEvent(note(7));
		m_plugin.addMidiEvent(sysex({2, 0xf7}));
		block(32);
		ASSERT_EQ(3u, m_device->receivedMidi.size());
		// The note overtakes the message that began before it, because the joined message takes
		// the place of its last fragment.
		EXPECT_EQ(7u, indexOf(m_device->receivedMidi[0]));
		EXPECT_EQ((Bytes{0xf0, 1, 2, 0xf7}), m_device->receivedMidi[1].sysex);
		EXPECT_EQ((Bytes{2, 0xf7}), m_device->receivedMidi[2].sysex);
	}

	// MIDI clock

	struct ClockEvent
	{
		uint8_t status;
		// Counted from the start of the run, not of the block.
		uint64_t sample;
	};

	// Runs at 48000 Hz, where a beat at 120 bpm lasts 24000 samples and a clock tick, 1/24 of it,
	// 1000 samples.
	class ClockTest : public PluginTest
	{
	protected:
		// the device runs at the host rate, so offsets at the device are host offsets
		void SetUp() override
		{
			m_device->supportedRates = {48000.0f};
			prepare(48000.0f);
		}

		// Runs whole blocks until the length is reached, so 30000 samples become 59 blocks or
		// 30208 samples. The same song position is passed each time; the tests rely on the clock
		// advancing by itself after the start.
		std::vector<ClockEvent> run(const float _bpm, const float _ppq, const bool _playing, const uint64_t _samples, const uint32_t _blockSize = 512)
		{
			std::vector<ClockEvent> events;
			uint64_t pos = 0;
			while (pos < _samples)
			{
				m_device->receivedMidi.clear();
				block(_blockSize, _bpm, _ppq, _playing);
				for (const auto& e : m_device->receivedMidi)
				{
					// No host events are queued in these runs, so whatever arrives must come from
					// the clock.
					EXPECT_EQ(MidiEventSource::Internal, e.source);
					events.push_back({e.a, pos + e.offset});
				}
				pos += _blockSize;
			}
			return events;
		}
	};

	TEST_F(ClockTest, StartOnABeatTicksEvery1000SamplesAt120Bpm)
	{
		// Starting on a beat sends Start at once, but the first tick follows a full beat later, at
		// 24000.
		const auto events = run(120.0f, 3.0f, true, 30000);
		ASSERT_GE(events.size(), 8u);
		EXPECT_EQ(M_START, events[0].status);
		EXPECT_EQ(0u, events[0].sample);
		ASSERT_EQ(M_TIMINGCLOCK, events[1].status);
		EXPECT_NEAR(24000.0, static_cast<double>(events[1].sample), 1.0);
		for (size_t i = 2; i < events.size(); ++i)
		{
			EXPECT_EQ(M_TIMINGCLOCK, events[i].status);
			EXPECT_NEAR(1000.0, static_cast<double>(events[i].sample - events[i - 1].sample), 1.0);
		}
	}

	TEST_F(ClockTest, StartOffTheBeatWaitsForTheNextBeat)
	{
		// Position 3.25 leaves 0.75 beats to the next one: 0.75 * 24000 = 18000 samples.
		const auto events = run(120.0f, 3.25f, true, 20000);
		ASSERT_GE(events.size(), 2u);
		EXPECT_EQ(M_START, events[0].status);
		EXPECT_NEAR(18000.0, static_cast<double>(events[1].sample), 1.0);
	}

	TEST_F(ClockTest, SlowTempoSendsNothing)
	{
		EXPECT_TRUE(run(0.5f, 0.0f, true, 4096).empty());
		EXPECT_TRUE(run(0.5f, 0.0f, false, 4096).empty());
	}

	TEST_F(ClockTest, StopAndTicksWhileStopped)
	{
		run(120.0f, 0.0f, true, 1024);	// started at beat 0: the first tick is due at 24000
		const auto events = run(120.0f, 0.0f, false, 30000);
		ASSERT_GE(events.size(), 3u);
		EXPECT_EQ(M_STOP, events[0].status);
		EXPECT_EQ(0u, events[0].sample);
		// the phase runs on while stopped
		EXPECT_EQ(M_TIMINGCLOCK, events[1].status);
		// The first run used up 1024 samples of the beat, so the tick due at 24000 comes 22976
		// samples into the second run.
		EXPECT_NEAR(24000.0 - 1024.0, static_cast<double>(events[1].sample), 1.0);
		EXPECT_NEAR(1000.0, static_cast<double>(events[2].sample - events[1].sample), 1.0);
	}

	TEST_F(ClockTest, TicksAreSortedInAmongHostEvents)
	{
		// Gets the clock going before the block under test, so that ticks fall among its host
		// events.
		run(600.0f, 0.0f, false, 512);	// 5 ticks per 1000 samples
		m_device->receivedMidi.clear();
		m_plugin.addMidiEvent(note(1, 10));
		m_plugin.addMidiEvent(note(2, 400));
		block(512, 600.0f, 0.0f, false);
		uint32_t last = 0;
		size_t ticks = 0;
		for (const auto& e : m_device->receivedMidi)
		{
			EXPECT_LE(last, e.offset);
			last = e.offset;
			ticks += e.a == M_TIMINGCLOCK;
		}
		// At 600 bpm ticks are 200 samples apart, so a block of 512 holds at least two.
		EXPECT_GE(ticks, 2u);
	}

	// latency

	TEST_F(PluginTest, LatencyExample512At44100To48000)
	{
		m_device->supportedRates = {44100, 48000};
		m_device->preferredRates = {48000};
		m_device->latencyMidiToOutput = 216;
		m_device->latencyInputToOutput = 216;
		prepare(44100.0f, 512);
		EXPECT_EQ(48000.0f, m_plugin.getDeviceSamplerate());
		// One block in device samples: 512 * 48000 / 44100 is about 557.3, rounded up.
		EXPECT_EQ(558u, m_device->getExtraLatencySamples());
		// The host's 512 samples plus the device's 216 converted to the host rate, about 198.
		EXPECT_EQ(710u, m_plugin.getLatencyMidiToOutput());
		EXPECT_GT(m_plugin.getLatencyInputToOutput(), 710u);	// plus the converters' input latency
	}

	TEST_F(PluginTest, LatencyBlocks)
	{
		prepare(44100.0f, 256);
		EXPECT_EQ(1u, m_plugin.getLatencyBlocks());
		// False because the value is already 1; the return value tells whether anything changed.
		EXPECT_FALSE(m_plugin.setLatencyBlocks(1));
		EXPECT_TRUE(m_plugin.setLatencyBlocks(3));
		// Three blocks of 256. Both rates are equal here, so the same number holds on the host
		// side.
		EXPECT_EQ(768u, m_device->getExtraLatencySamples());
		EXPECT_EQ(768u, m_plugin.getLatencyMidiToOutput());
		EXPECT_EQ(768u, m_plugin.getLatencyInputToOutput());
		EXPECT_TRUE(m_plugin.setLatencyBlocks(0));
		EXPECT_EQ(0u, m_plugin.getLatencyMidiToOutput());
	}

	TEST_F(PluginTest, PreferredDeviceRate)
	{
		m_device->supportedRates = {44100, 48000};
		prepare(44100.0f);
		EXPECT_EQ(44100.0f, m_plugin.getDeviceSamplerate());
		// Asking for the rate already in use counts as success.
		EXPECT_TRUE(m_plugin.setPreferredDeviceSamplerate(44100.0f));
		EXPECT_TRUE(m_plugin.setPreferredDeviceSamplerate(48000.0f));
		EXPECT_EQ(48000.0f, m_plugin.getDeviceSamplerate());
		EXPECT_EQ(48000.0f, m_device->getSamplerate());

		// Lists 48000 as supported but turns it down when asked, so the plugin must report the
		// failure and stay at 44100.
		struct Refusing : FakeDevice
		{
			bool setSamplerate(float) override { return false; }
		};
		auto* refusing = new Refusing();
		refusing->supportedRates = {44100, 48000};
		Plugin p(refusing);
		p.setHostSamplerate(44100, 0);
		EXPECT_FALSE(p.setPreferredDeviceSamplerate(48000.0f));
		EXPECT_EQ(44100.0f, p.getDeviceSamplerate());
	}

	TEST_F(PluginTest, UnusableHostRatesAreRefusedAndTheOldOneKept)
	{
		// Differs from the host rate, so the converters are in use and a bad rate would affect
		// them.
		m_device->supportedRates = {46875};
		prepare(44100.0f, 64);
		const auto latency = m_plugin.getLatencyMidiToOutput();
		for (const float rate : {0.0f, -48000.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
		{
			baseLib::test::LogCapture log;
			m_plugin.setHostSamplerate(rate, 0.0f);
			EXPECT_TRUE(log.contains(": Refusing host samplerate ")) << rate;
			EXPECT_TRUE(log.contains(", keeping 44100")) << rate;
			EXPECT_EQ(44100.0f, m_plugin.getHostSamplerate());
			EXPECT_EQ(46875.0f, m_plugin.getDeviceSamplerate());
			EXPECT_EQ(latency, m_plugin.getLatencyMidiToOutput());

			// A refused rate must not stop the audio: the next block still has to reach the
			// device.
			const auto before = m_device->blockSizes.size();
			block(64);
			EXPECT_GT(m_device->blockSizes.size(), before) << rate;
		}
	}

	// Host rates from everywhere, seeded (QV_FUZZ_SEED replays a seed): one outside the range audio
	// can have is refused with a log line and the previous one stays; the blocks after any of them
	// reach the device. Rates far above the range once hung the converter or grew it to gigabytes,
	// rates below 1 Hz left the device without blocks.
	TEST_F(PluginTest, HostRatesFuzz)
	{
		const char* e = std::getenv("QV_FUZZ_SEED");
		// Base 0 lets the seed be given in decimal or, with 0x, in hexadecimal.
		const uint64_t seed = e ? std::strtoull(e, nullptr, 0) : 20261227;
		std::cout << "host rate fuzz seed " << seed << " (QV_FUZZ_SEED replays it)" << std::endl;
		RecordProperty("seed", std::to_string(seed));
		std::mt19937_64 rng(seed);

		m_device->supportedRates = {46875};
		prepare(44100.0f, 64);

		constexpr float Max = std::numeric_limits<float>::max();
		// Tried first and in this order in each run. The values on both sides of the limits,
		// 999.99 and 1000 as well as 1536000 and 1536001, are among them.
		const std::vector<float> edges = {0.5f, 1e-30f, 1e12f, 1e15f, 1e30f, 1.0f, 999.99f, 1000.0f, 8000.0f, 44100.0f, 192000.0f, 768000.0f,
			1536000.0f, 1536001.0f, 2e6f, -1000.0f, -0.0f, Max, -Max, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity()};
		// Drawing the exponent instead of the rate spreads the values over nearly the whole range
		// of a float.
		std::uniform_real_distribution<float> exponent(-45.0f, 38.5f);
		std::uniform_real_distribution<float> inRange(Plugin::MinHostSamplerate, Plugin::MaxHostSamplerate);

		// The last rate that was accepted, which a refused one must leave in place.
		float current = 44100.0f;
		for (size_t i = 0; i < edges.size() + 200; ++i)
		{
			float rate = 0.0f;
			if (i < edges.size())
				rate = edges[i];
			else if (rng() & 1)
				rate = inRange(rng);
			else
				rate = std::pow(10.0f, exponent(rng)) * ((rng() & 7) ? 1.0f : -1.0f);

			// The limits are written out and both included, so a change to the plugin's own
			// constants shows up here. Comparisons with NaN would be false, which counts as
			// unusable.
			const bool usable = rate >= 1000.0f && rate <= 1536000.0f;
			baseLib::test::LogCapture log;
			m_plugin.setHostSamplerate(rate, 0.0f);
			if (usable)
				current = rate;
			EXPECT_EQ(usable, !log.contains(": Refusing host samplerate ")) << rate << ", seed " << seed;
			ASSERT_EQ(current, m_plugin.getHostSamplerate()) << rate << ", seed " << seed;
			EXPECT_EQ(46875.0f, m_plugin.getDeviceSamplerate()) << rate << ", seed " << seed;

			// at the highest rate a device sample takes 33 host samples
			const auto before = m_device->blockSizes.size();
			// Random block lengths until at least 4096 host samples have passed, which is enough
			// for about 124 device samples at the highest rate.
			for (size_t n = 0; n < 4096;)
			{
				const size_t len = 1 + rng() % 512;
				block(len);
				n += len;
			}
			ASSERT_GT(m_device->blockSizes.size(), before) << "no device block after " << rate << ", seed " << seed;
		}
	}

	std::mutex g_threadSinkMutex;
	std::vector<std::pair<std::thread::id, std::string>> g_threadSinkLines;

	// Notes the thread it is called on, which is what the test compares. The lines sit in globals
	// because the sink is a plain function without a context; the lock is needed as it runs on
	// another thread.
	void threadSink(const std::string& _line)
	{
		std::lock_guard lock(g_threadSinkMutex);
		g_threadSinkLines.emplace_back(std::this_thread::get_id(), _line);
	}

	// Lines logged under the processing lock (the device's latency, the converters' priming) and
	// on the audio thread reach the sink on the logging thread, never on the calling one.
	TEST_F(PluginTest, LinesUnderTheLockAndOfTheAudioThreadAreWrittenElsewhere)
	{
		m_device->supportedRates = {46875};
		// Writes out lines from earlier tests first, so that they don't land in this sink.
		ASSERT_TRUE(flushLogHandOff());
		g_threadSinkLines.clear();
		setLogSink(&threadSink);
		prepare(44100.0f, 64);
		for (int b = 0; b < 4; ++b)
			block(64);
		m_plugin.setLatencyBlocks(2);
		// Waits until the pending lines are written. After that the sink can be removed and the
		// list read without its lock.
		ASSERT_TRUE(flushLogHandOff());
		setLogSink(nullptr);

		size_t latencyLines = 0, converterLines = 0;
		for (const auto& [thread, line] : g_threadSinkLines)
		{
			latencyLines += line.find(": Latency set to ") != std::string::npos;
			converterLines += line.find(": Resampler input latency ") != std::string::npos;
			EXPECT_NE(std::this_thread::get_id(), thread) << line;
		}
		// One line from prepare and one from setLatencyBlocks, at least.
		EXPECT_GE(latencyLines, 2u);
		EXPECT_GE(converterLines, 1u);
		// This thread has just processed blocks, but the realtime mark must not outlast them.
		EXPECT_FALSE(isLogRealtimeThread());
	}

	TEST(PluginConstruction, NullDeviceIsRefusedAndLogged)
	{
		baseLib::test::LogCapture log;
		// The constructor refuses the null pointer itself, before any block could use it.
		EXPECT_THROW(Plugin(nullptr), DeviceException);
		EXPECT_TRUE(log.contains(": No device given to the plug-in bridge"));
	}

	// audio channels

	TEST_F(PluginTest, NullOutputsUseScratchAndNullInputsReadSilence)
	{
		prepare();
		constexpr size_t n = 64;
		grow(n);
		std::fill(m_in[1].begin(), m_in[1].end(), 0.5f);
		// Several blocks are needed: if the silent input shared memory with the scratch output,
		// the signal written in one block would be heard as input in the next.
		for (int b = 0; b < 3; ++b)
		{
			// input 0 and output 1 are absent: output 1 goes to scratch, input 0 must stay silent
			const TAudioInputs ins{nullptr, m_in[1].data(), nullptr, nullptr};
			TAudioOutputs outs{};
			outs[0] = m_out[0].data();
			m_plugin.process(ins, outs, n, 0, 0, false);
		}
		ASSERT_EQ(3 * n, m_device->receivedInput[0].size());
		for (const float x : m_device->receivedInput[0])
			ASSERT_EQ(0.0f, x);
		EXPECT_EQ(0.5f, m_device->receivedInput[1][0]);
		EXPECT_EQ(128.0f, m_out[0][0]);	// the third block: silence + sample count 128
	}

	TEST_F(PluginTest, NullPointersWithResampling)
	{
		m_device->supportedRates = {46875};
		prepare(44100.0f);
		// Neither inputs nor outputs are given, so the converters have to work entirely on the
		// plugin's own buffers.
		for (int b = 0; b < 4; ++b)
			m_plugin.process({}, {}, 300, 0, 0, false);
		for (const float x : m_device->receivedInput[0])
			ASSERT_EQ(0.0f, x);
	}

	TEST_F(PluginTest, InvalidDeviceLeavesOutputsAndQueue)
	{
		prepare();
		m_device->valid = false;
		grow(16);
		std::fill(m_out[0].begin(), m_out[0].end(), 3.0f);
		m_plugin.addMidiEvent(note(1));
		block(16);
		// The output keeps its marker while the device is invalid, and the queued event is held
		// for the first valid block.
		EXPECT_EQ(3.0f, m_out[0][0]);
		EXPECT_TRUE(m_device->blockSizes.empty());
		m_device->valid = true;
		block(16);
		EXPECT_EQ(std::vector<uint32_t>{1}, receivedIndices());
	}

	// state and MIDI out

	TEST_F(PluginTest, StateCarriesTheBridgeHeader)
	{
		Bytes state{9};
		EXPECT_TRUE(m_plugin.getState(state, StateType::CurrentProgram));
		// The 9 was there before, as state is appended. Then come the two header bytes, 1 and the
		// state type, followed by what the device wrote.
		EXPECT_EQ((Bytes{9, 1, 1, 1, 2, 3, 1}), state);

		struct Case
		{
			Bytes input;
			bool legacy;
			Bytes deviceState;
			StateType type;
		};
		// Data counts as having the header if it starts with 1 and has at least two bytes; the
		// second is the state type. A lone 1 is too short and {2, 0, 5} starts differently, so
		// both go to the device whole, as legacy state.
		const Case cases[] = {
			{{1, 1, 7, 8}, false, {7, 8}, StateType::CurrentProgram},
			{{1, 0}, false, {}, StateType::Global},
			{{1}, true, {1}, StateType::Global},
			{{2, 0, 5}, true, {2, 0, 5}, StateType::Global},
		};
		for (const auto& c : cases)
		{
			m_device->legacyState.clear();
			// A marker, so that a call that doesn't reach the device can't pass on a value from
			// the row before.
			m_device->lastSetState = {0xee};
			EXPECT_TRUE(m_plugin.setState(c.input));
			if (c.legacy)
			{
				EXPECT_EQ(c.deviceState, m_device->legacyState);
			}
			else
			{
				EXPECT_EQ(c.deviceState, m_device->lastSetState);
				EXPECT_EQ(c.type, m_device->lastStateType);
			}
		}
		EXPECT_FALSE(m_plugin.setState({}));
	}

	TEST_F(PluginTest, GetMidiOutHandsOverExactlyTheLastBlock)
	{
		prepare();
		m_device->pendingMidiOut = {SMidiEvent(MidiEventSource::Device, 0xb0, 7, 100)};
		block(32);
		// The two stale entries must be gone afterwards: the list is replaced, not appended to.
		std::vector<SMidiEvent> out{SMidiEvent(), SMidiEvent()};
		m_plugin.getMidiOut(out);
		ASSERT_EQ(1u, out.size());
		EXPECT_EQ(0xb0, out[0].a);
		m_plugin.getMidiOut(out);
		EXPECT_TRUE(out.empty());
	}

	// device swap

	TEST_F(PluginTest, SetDeviceCarriesStateRateAndStops)
	{
		m_device->supportedRates = {44100, 48000};
		m_device->preferredRates = {48000};
		prepare(44100.0f);
		m_device->state = {4, 5};

		auto* next = new FakeDevice();
		next->supportedRates = {44100, 48000};
		m_plugin.setDevice(next);
		m_device = next;
		m_plugin.setDevice(nullptr);	// ignored

		// The new device wasn't given a preferred rate here, yet it has to take over the 48000 of
		// the one it replaces, along with its latency.
		EXPECT_EQ(48000.0f, next->getSamplerate());
		// The trailing 0 is the state type, Global, which the old device added to its own bytes
		// {4, 5}.
		EXPECT_EQ((Bytes{4, 5, 0}), next->lastSetState);
		EXPECT_EQ(StateType::Global, next->lastStateType);
		EXPECT_EQ(558u, next->getExtraLatencySamples());

		block(512);
		ASSERT_FALSE(next->receivedMidi.empty());
		// The new device may know nothing of the transport, so Stop has to be the first event it
		// gets.
		EXPECT_EQ(M_STOP, next->receivedMidi[0].a);
	}

	TEST_F(PluginTest, SetDeviceWithOtherChannelCountsRebuildsTheConverters)
	{
		m_device->supportedRates = {46875};
		prepare(44100.0f);
		block(512);

		// More channels than the device before it, so converters built for the old counts would
		// not serve the additional ones.
		auto* wide = new FakeDevice(4, 12, 46875.0f);
		m_plugin.setDevice(wide);
		m_device = wide;

		std::vector<std::vector<float>> outs(12, std::vector<float>(512, -1.0f));
		std::vector<float> in(512, 0.0f);
		TAudioOutputs o{};
		for (size_t c = 0; c < 12; ++c)
			o[c] = outs[c].data();
		// Several blocks, to get past the delay of the converters before the last sample is
		// examined.
		for (int b = 0; b < 4; ++b)
			m_plugin.process({in.data(), in.data(), in.data(), in.data()}, o, 512, 0, 0, false);

		// the last output channel carries the device's signal (channel 11 adds 11000)
		EXPECT_GT(outs[11][511], 10000.0f);
		EXPECT_EQ(4u, wide->receivedInput.size());
		EXPECT_FALSE(wide->receivedInput[3].empty());

		// The other direction: the host still passes four inputs and twelve outputs to a device
		// with one of each.
		auto* narrow = new FakeDevice(1, 1, 46875.0f);
		m_plugin.setDevice(narrow);
		m_device = narrow;
		for (int b = 0; b < 2; ++b)
			m_plugin.process({in.data(), in.data(), in.data(), in.data()}, o, 512, 0, 0, false);
		EXPECT_FALSE(narrow->blockSizes.empty());
	}
}
