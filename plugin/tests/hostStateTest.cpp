/*
 * Pins down the byte layout of the saved host state and what loading makes of good, old and broken
 * blobs. Small helpers build chunks, headers and whole blobs byte by byte, and two more take a
 * saved blob apart again. The fixture creates processors on a fake device that records what it is
 * given, so tests can compare saved bytes, restored settings and the data that reached the device.
 * A large table covers the loading cases, each with a new processor.
 */
#include "plugin/dummyDevice.h"
#include "plugin/tests/support/testProcessor.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/tests/support/logCapture.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
	using namespace pluginLib;
	using namespace pluginLib::test;
	using synthLib::test::FakeDevice;
	using Bytes = std::vector<uint8_t>;

	Bytes chunk(const std::string& _id, const uint32_t _version, const Bytes& _payload)
	{
		baseLib::BinaryStream s;
		{
			// The inner scope ends the writer before the stream is copied out, so whatever it
			// still writes on destruction is in the bytes.
			baseLib::ChunkWriter cw(s, _id, _version);
			s.writeBytes(_payload.data(), _payload.size());
		}
		Bytes out;
		s.toVector(out);
		return out;
	}

	// Writes the values in order, so the argument types decide the layout. uint32_t(1), 0.5f,
	// 0.25f gives 12 bytes, while a Bytes argument gets a four-byte length in front: four bytes
	// become eight.
	template<typename... T> Bytes words(const T... _values)
	{
		baseLib::BinaryStream s;
		(s.write(_values), ...);
		Bytes out;
		s.toVector(out);
		return out;
	}

	Bytes operator+(Bytes _a, const Bytes& _b)
	{
		_a.insert(_a.end(), _b.begin(), _b.end());
		return _a;
	}

	// 16 bytes: a four-byte length, the eight characters and the version.
	Bytes header(const uint32_t _version)
	{
		return words(std::string("DSP56300"), _version);
	}

	Bytes blob(const Bytes& _custom, const uint32_t _version = 2)
	{
		// words() puts the length in front of the custom data, which the loader expects there;
		// plain joining would lose it.
		return header(_version) + words(_custom);
	}

	// the ids of a chunk stream, in their order
	std::vector<std::string> chunkIds(const Bytes& _custom)
	{
		std::vector<std::string> ids;
		baseLib::BinaryStream s(_custom.data(), _custom.size());
		while (!s.eof())
		{
			baseLib::Chunk c;
			c.read(s);
			ids.emplace_back(c.id.data());
		}
		return ids;
	}

	Bytes customDataOf(const Bytes& _blob)
	{
		baseLib::BinaryStream s(_blob.data(), _blob.size());
		// Both results are dropped; the reads only move the stream past marker and version.
		s.read<std::string>();
		s.read<uint32_t>();
		Bytes custom;
		s.read(custom);
		return custom;
	}

	class HostStateTest : public ::testing::Test
	{
	protected:
		// Leaves device pointing at the newest processor's device. A test with two processors must
		// finish with the first one's device before it makes the second.
		std::unique_ptr<TestProcessor> make()
		{
			auto p = std::make_unique<TestProcessor>([this] { device = new FakeDevice(); return device; });
			p->prepareToPlay(44100.0, 512);
			p->getController();
			return p;
		}

		static Bytes save(Processor& _p)
		{
			juce::MemoryBlock mb;
			_p.getStateInformation(mb);
			return {static_cast<const uint8_t*>(mb.getData()), static_cast<const uint8_t*>(mb.getData()) + mb.getSize()};
		}

		juce::ScopedJuceInitialiser_GUI gui;
		NotificationRecorder notifications;
		// Not owned here, and only valid while the processor that asked for it lives.
		FakeDevice* device = nullptr;
	};

	TEST_F(HostStateTest, SavedBlobHasHeaderAndChunksInOrder)
	{
		auto p = make();
		const auto saved = save(*p);
		// 16 bytes of header plus the four-byte length of the custom data.
		ASSERT_GE(saved.size(), 20u);
		EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 16), header(2));
		EXPECT_EQ(chunkIds(customDataOf(saved)), (std::vector<std::string>{"MIDI", "GAIN", "mpIO"}));

		ASSERT_TRUE(p->setDspClockPercent(150));
		ASSERT_TRUE(p->setPreferredDeviceSamplerate(44100.0f));
		// Clock and sample rate are saved only once they have been set, and then between "GAIN"
		// and "mpIO".
		EXPECT_EQ(chunkIds(customDataOf(save(*p))), (std::vector<std::string>{"MIDI", "GAIN", "DSPC", "DSSR", "mpIO"}));
	}

	TEST_F(HostStateTest, DummyDeviceStateIsMarkerAndTypeOnly)
	{
		// A factory that returns null makes the processor fall back to the dummy device.
		TestProcessor p([]() -> synthLib::Device* { return nullptr; });
		p.prepareToPlay(44100.0, 512);
		ASSERT_NE(dynamic_cast<DummyDevice*>(p.getDevice()), nullptr);
		const auto custom = customDataOf(save(p));
		// 12 bytes of chunk header, a four-byte length of 2 and the two bytes themselves make 18.
		// No device data follows.
		EXPECT_EQ(Bytes(custom.begin(), custom.begin() + 18), chunk("MIDI", 1, words(uint32_t(2)) + Bytes{1, 0}));
	}

	TEST_F(HostStateTest, RoundTripIntoSecondInstance)
	{
		auto a = make();
		a->setOutputGain(0.5f);
		a->setInputGain(0.25f);
		ASSERT_TRUE(a->setDspClockPercent(175));
		device->state = {7, 8};
		const auto saved = save(*a);

		auto b = make();
		b->setStateInformation(saved.data(), static_cast<int>(saved.size()));
		EXPECT_EQ(b->getOutputGain(), 0.5f);
		EXPECT_EQ(b->getInputGain(), 0.25f);
		EXPECT_EQ(b->getDspClockPercent(), 175u);
		// The 0 behind 7 and 8 belongs to the fake device's answer for the Global type; the
		// current program test gets a 1 there.
		EXPECT_EQ(device->lastSetState, (Bytes{7, 8, 0}));
		EXPECT_EQ(device->lastStateType, synthLib::StateType::Global);
		EXPECT_EQ(b->getTestController().stateLoadedCount, 1u);
		// the fake device keeps what it is told apart from what it answers
		device->state = {7, 8};
		// Byte for byte the same, so saving again after a load loses and adds nothing.
		EXPECT_EQ(save(*b), saved);
	}

	TEST_F(HostStateTest, CurrentProgramStateIsADeviceBlock)
	{
		auto p = make();
		device->state = {5};
		juce::MemoryBlock mb;
		p->getCurrentProgramStateInformation(mb);
		const Bytes program(static_cast<const uint8_t*>(mb.getData()), static_cast<const uint8_t*>(mb.getData()) + mb.getSize());
		// Two leading bytes, marker and state type, then the device's own data. The leading two
		// are gone again when the block reaches the device below.
		EXPECT_EQ(program, (Bytes{1, 1, 5, 1}));

		p->setCurrentProgramStateInformation(program.data(), static_cast<int>(program.size()));
		EXPECT_EQ(device->lastSetState, (Bytes{5, 1}));
		EXPECT_EQ(device->lastStateType, synthLib::StateType::CurrentProgram);
	}

	// One blob and the state expected after loading it. Gains of 1.0, a clock of 100 and empty
	// device data are the untouched defaults.
	struct LoadCase
	{
		const char* name;
		Bytes blob;
		float inputGain, outputGain;
		uint32_t clock;
		Bytes deviceState;
		// Receives data that has neither header nor device marker and is handed on whole.
		Bytes legacyState;
		uint32_t stateLoaded;
		// Text that must appear in the log, or null where the log is not checked.
		const char* log;
	};

	TEST_F(HostStateTest, LoadCases)
	{
		const float nan = std::numeric_limits<float>::quiet_NaN();
		const float inf = std::numeric_limits<float>::infinity();
		// The word 1 comes first, then the input gain and the output gain.
		const auto gain = chunk("GAIN", 1, words(uint32_t(1), 0.5f, 0.25f));

		// Clock values are limited, 20 to 50 and 400 to 200. An unknown blob version rejects
		// everything, but a newer chunk version only skips that chunk. When a chunk is cut, those
		// before it stay applied: the last one promises four bytes and has one, yet the gains are
		// set. One gain that is not finite discards its valid partner as well, so both remain 1.0.
		const std::vector<LoadCase> cases = {
			{"legacy gain record", blob(words(uint32_t(1), 0.5f, 0.25f)), 0.5f, 0.25f, 100, {}, {}, 1, nullptr},
			{"legacy gain record of another kind", blob(words(uint32_t(2), 0.5f, 0.25f)), 1.0f, 1.0f, 100, {}, {}, 1, nullptr},
			{"clock below range", blob(chunk("DSPC", 1, words(uint32_t(20)))), 1.0f, 1.0f, 50, {}, {}, 1, nullptr},
			{"clock above range", blob(chunk("DSPC", 1, words(uint32_t(400)))), 1.0f, 1.0f, 200, {}, {}, 1, nullptr},
			{"version 3", blob(gain + chunk("DSPC", 1, words(uint32_t(150))), 3), 1.0f, 1.0f, 100, {}, {}, 0, nullptr},
			{"version 0 reads like 2", blob(gain, 0), 0.5f, 0.25f, 100, {}, {}, 1, nullptr},
			{"version 1 device block", header(1) + words(Bytes{1, 1, 9, 9}) + words(gain), 0.5f, 0.25f, 100, {9, 9}, {}, 1, nullptr},
			{"newer chunk version is skipped", blob(chunk("GAIN", 2, words(uint32_t(1), 0.5f, 0.25f))), 1.0f, 1.0f, 100, {}, {}, 1, nullptr},
			{"no header, device block", Bytes{1, 1, 0xaa, 0xbb}, 1.0f, 1.0f, 100, {0xaa, 0xbb}, {}, 1, nullptr},
			{"no header, legacy device data", Bytes{5, 6, 7, 8, 9}, 1.0f, 1.0f, 100, {}, {5, 6, 7, 8, 9}, 1, nullptr},
			{"one byte", Bytes{8}, 1.0f, 1.0f, 100, {}, {}, 0, "Failed to read state: end-of-stream"},
			{"three bytes", Bytes{8, 0, 0}, 1.0f, 1.0f, 100, {}, {}, 0, "Failed to read state: end-of-stream"},
			{"custom data length beyond the blob", header(2) + words(uint32_t(100)) + Bytes{1, 2, 3}, 1.0f, 1.0f, 100, {}, {}, 0, "Failed to read state: end-of-stream"},
			{"version 1 device block cut", header(1) + words(uint32_t(50)), 1.0f, 1.0f, 100, {}, {}, 0, "Failed to read state: end-of-stream"},
			{"chunk cut after the gains", blob(gain + Bytes{'D', 'S', 'P', 'C', 1, 0, 0, 0, 4, 0, 0, 0, 150}), 0.5f, 0.25f, 100, {}, {}, 1, nullptr},
			{"NaN gain", blob(chunk("GAIN", 1, words(uint32_t(1), nan, 0.25f))), 1.0f, 1.0f, 100, {}, {}, 1, "not finite"},
			{"infinite gain", blob(chunk("GAIN", 1, words(uint32_t(1), 0.5f, inf))), 1.0f, 1.0f, 100, {}, {}, 1, "not finite"},
		};

		for (const auto& tc : cases)
		{
			SCOPED_TRACE(tc.name);
			// A new processor for each case, so nothing restored by one can satisfy the next.
			auto p = make();
			baseLib::test::LogCapture log;
			p->setState(tc.blob.data(), tc.blob.size());
			EXPECT_EQ(p->getInputGain(), tc.inputGain);
			EXPECT_EQ(p->getOutputGain(), tc.outputGain);
			EXPECT_EQ(p->getDspClockPercent(), tc.clock);
			EXPECT_EQ(device->lastSetState, tc.deviceState);
			EXPECT_EQ(device->legacyState, tc.legacyState);
			EXPECT_EQ(p->getTestController().stateLoadedCount, tc.stateLoaded);
			if (tc.log)
			{
				EXPECT_TRUE(log.contains(tc.log));
			}
		}
	}

	TEST_F(HostStateTest, CustomDataResult)
	{
		auto p = make();
		EXPECT_TRUE(p->loadCustomData({}));
		// Unknown chunks alone count as failure, while one known chunk behind an unknown one is
		// enough for success. Empty data is fine too.
		EXPECT_FALSE(p->loadCustomData(chunk("XXXX", 1, {1, 2, 3}) + chunk("YYYY", 1, {})));
		EXPECT_TRUE(p->loadCustomData(chunk("XXXX", 1, {1}) + chunk("DSPC", 1, words(uint32_t(120)))));
		EXPECT_EQ(p->getDspClockPercent(), 120u);
		// The output gain is missing: the payload has 8 bytes instead of 12.
		EXPECT_FALSE(p->loadCustomData(chunk("GAIN", 1, words(uint32_t(1), 0.5f))));
	}
}
