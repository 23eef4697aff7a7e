// QuorvelFX.so on the synthetic firmware as any VST 2.4 host sees it: every number here is the
// host's own literal (product/host/vst2Numbers.h), none comes from the header the plug-in is
// built from, so a wrong number on the plug-in's side shows as a behaviour that does not happen
#include "product/tests/vst/vstTestSupport.h"

#include "product/host/vst2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
	using namespace virus::vstTest;
	using hostLib::HostedPlugin;
	using hostLib::RecordType;

	// fst-dev gives the names it has no number for 100000 + their line
	constexpr int g_firstPlaceholder = 100000;

	bool hasRecord(const HostedPlugin& _plugin, const RecordType _type)
	{
		const auto records = _plugin.getRecords();
		return std::any_of(records.begin(), records.end(), [&](const hostLib::Record& _r) { return _r.type == _type; });
	}

	// An impulse on both inputs at the first sample, then silence; both outputs of as many
	// blocks as cover _frames samples
	std::vector<float> impulseResponse(HostedPlugin& _plugin, const int _frames, const int _channel)
	{
		std::vector<float> in(g_blockSize), outL(g_blockSize), outR(g_blockSize), response;
		const float* inputs[2] = {in.data(), in.data()};
		float* outputs[2] = {outL.data(), outR.data()};
		for (int done = 0; done < _frames; done += g_blockSize)
		{
			std::fill(in.begin(), in.end(), 0.0f);
			if (done == 0)
				in[0] = 1.0f;
			_plugin.process(inputs, outputs, g_blockSize);
			const auto& out = _channel == 0 ? outL : outR;
			response.insert(response.end(), out.begin(), out.end());
		}
		return response;
	}

	// The input, delayed by exactly _latency samples, and nothing else
	void expectDelayedImpulse(HostedPlugin& _plugin, const int _latency)
	{
		for (int channel = 0; channel < 2; ++channel)
		{
			SCOPED_TRACE(channel == 0 ? "left" : "right");
			const auto response = impulseResponse(_plugin, _latency + g_blockSize, channel);
			ASSERT_GT(response.size(), static_cast<size_t>(_latency));
			EXPECT_EQ(response[_latency], 1.0f) << "at the reported latency " << _latency;
			const auto others = std::count_if(response.begin(), response.end(), [](const float _v) { return _v != 0.0f; });
			EXPECT_EQ(others, 1) << "the impulse comes out once, unchanged";
		}
	}

	void expectNoPlaceholderCallback(const HostedPlugin& _plugin)
	{
		EXPECT_LT(_plugin.getLastUnknownOpcode(), g_firstPlaceholder) << "the plug-in called with an unnumbered opcode";
	}

	std::vector<uint8_t> floatPayload(const float _value)
	{
		baseLib::BinaryStream s;
		s.write(_value);
		std::vector<uint8_t> bytes;
		s.toVector(bytes);
		return bytes;
	}

	class QuorvelVstInterface : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite() { installSyntheticFirmware(); }
	};

	// effSetBypass (44) runs the processor's bypass path: the input delayed by the latency the
	// plug-in reports; 44 with 0 goes back to the device
	TEST_F(QuorvelVstInterface, BypassThroughItsNumberDelaysTheInputByTheReportedLatency)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		char bypass[] = "bypass";
		EXPECT_EQ(plugin->dispatch(hostLib::effCanDo, 0, 0, bypass), 1);
		const int latency = plugin->getLatency();
		ASSERT_GE(latency, 0);

		EXPECT_EQ(plugin->dispatch(hostLib::effSetBypass, 0, 1), 1);
		expectDelayedImpulse(*plugin, latency);

		EXPECT_EQ(plugin->dispatch(hostLib::effSetBypass, 0, 0), 1);
		// the device's path: the synthetic firmware mixes its pairs, the input never comes out as is
		const auto processed = impulseResponse(*plugin, latency + g_blockSize, 0);
		const auto others = std::count_if(processed.begin(), processed.end(), [](const float _v) { return _v != 0.0f; });
		EXPECT_FALSE(processed[latency] == 1.0f && others == 1) << "still bypassed after effSetBypass 0";
		expectNoPlaceholderCallback(*plugin);
	}

	// Another device rate from a stored state changes the latency while the plug-in runs: the host
	// hears of it through audioMasterIOChanged (13), reads the new latency, and the bypassed output
	// is delayed by exactly that
	TEST_F(QuorvelVstInterface, ALatencyChangeReachesTheHostAsIOChangedAndIsReadAgain)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		const int before = plugin->getLatency();
		plugin->clearRecords();

		auto chunks = readChunks(plugin->getChunk());
		ASSERT_FALSE(chunks.empty());
		chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [](const Chunk& _c) { return _c.id == "DSSR"; }), chunks.end());
		const auto io = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& _c) { return _c.id == "mpIO"; });
		chunks.insert(io, {"DSSR", 1, floatPayload(44100.0f)});
		plugin->setChunk(writeBlob(chunks));

		ASSERT_TRUE(waitFor([&] { return hasRecord(*plugin, RecordType::IOChanged); }, std::chrono::seconds(30)));
		const int after = plugin->getLatency();
		EXPECT_NE(after, before) << "a device rate of 44.1 kHz under a host at 48 kHz resamples";
		plugin->dispatch(hostLib::effSetBypass, 0, 1);
		expectDelayedImpulse(*plugin, after);
		expectNoPlaceholderCallback(*plugin);
	}

	// What a host that compensates the reported latency plays: an impulse at input frame k comes out
	// at output frame k + the latency, on the VI2 the plug-in starts with and on the Ruro entry of
	// the same file (the "ROM " chunk's model byte: 3), through the device, not the bypass
	TEST_F(QuorvelVstInterface, AnImpulseComesOutAtItsFrameAfterTheReportedLatency)
	{
		struct Model { const char* name; int romModel; };
		for (const auto& model : {Model{"VI2", 5}, Model{"Ruro", 3}})
		{
			SCOPED_TRACE(model.name);
			auto plugin = loadQuorvel();
			ASSERT_TRUE(plugin);
			auto chunks = readChunks(plugin->getChunk());
			ASSERT_FALSE(chunks.empty());
			ASSERT_EQ(chunks[0].id, "ROM ");
			ASSERT_FALSE(chunks[0].payload.empty());
			if (chunks[0].payload[0] != model.romModel)
			{
				chunks[0].payload[0] = static_cast<uint8_t>(model.romModel);
				plugin->setChunk(writeBlob(chunks));
				ASSERT_TRUE(waitFor([&] { run(*plugin, 1, 0.0f); const auto now = readChunks(plugin->getChunk()); return !now.empty() && now[0].payload[0] == model.romModel; }, std::chrono::seconds(60)));
			}
			// past the boot's uploads
			run(*plugin, 200, 0.0f);
			const int latency = plugin->getLatency();
			ASSERT_GT(latency, 0);

			const int impulseAt = 3 * g_blockSize + 37;
			const int blocks = (impulseAt + latency) / g_blockSize + 3;
			std::vector<float> in(g_blockSize), outL(g_blockSize), outR(g_blockSize);
			std::array<std::vector<float>, 2> response;
			const float* inputs[2] = {in.data(), in.data()};
			float* outputs[2] = {outL.data(), outR.data()};
			for (int b = 0; b < blocks; ++b)
			{
				for (int i = 0; i < g_blockSize; ++i)
					in[i] = b * g_blockSize + i == impulseAt ? 0.5f : 0.0f;
				plugin->process(inputs, outputs, g_blockSize);
				response[0].insert(response[0].end(), outL.begin(), outL.end());
				response[1].insert(response[1].end(), outR.begin(), outR.end());
			}
			for (int channel = 0; channel < 2; ++channel)
			{
				const auto& r = response[channel];
				const auto peak = static_cast<int>(std::max_element(r.begin(), r.end(), [](const float _a, const float _b) { return std::fabs(_a) < std::fabs(_b); }) - r.begin());
				ASSERT_GT(std::fabs(r[peak]), 0.01f) << "channel " << channel << ": the impulse comes out";
				const int offset = peak - latency - impulseAt;
				std::printf("impulse %s channel %d: latency %d, offset %d\n", model.name, channel, latency, offset);
				EXPECT_LE(std::abs(offset), 1) << "channel " << channel << ", latency " << latency;
			}
			expectNoPlaceholderCallback(*plugin);
		}
	}

	// The device's edit buffer is a program change: the host is told with audioMasterUpdateDisplay (42)
	TEST_F(QuorvelVstInterface, AProgramChangeReachesTheHostAsUpdateDisplay)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		EXPECT_TRUE(waitFor([&] { run(*plugin, 2); return hasRecord(*plugin, RecordType::UpdateDisplay); }, std::chrono::seconds(30)));
		expectNoPlaceholderCallback(*plugin);
	}

	// Opcodes a host asks that carry no audio: each answers on its 2.4 number
	TEST_F(QuorvelVstInterface, MidiChannelsTailAndKeysAnswerOnTheirNumbers)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		struct Case { int opcode; int64_t answer; const char* what; };
		const Case cases[] = {
			{hostLib::effGetNumMidiInputChannels, 16, "MIDI input channels"},
			{hostLib::effGetNumMidiOutputChannels, 16, "MIDI output channels"},
			// a tail of 0 s and an editor that needs no keyboard focus: the answers are 0, as an
			// unknown opcode's would be (the test plug-in shows both numbers with other answers)
			{hostLib::effGetTailSize, 0, "tail size"},
			{hostLib::effKeysRequired, 0, "keys required"},
			{hostLib::effGetVstVersion, hostLib::kVstVersion, "interface version"},
		};
		for (const auto& c : cases)
			EXPECT_EQ(plugin->dispatch(c.opcode), c.answer) << c.what << " (opcode " << c.opcode << ")";
	}

	// Both stereo pins are active, use their speaker and are a stereo pair (left flagged), in a
	// stereo arrangement; there is no third pin
	TEST_F(QuorvelVstInterface, PinPropertiesCarryTheInterfaceFlags)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		using namespace hostLib;
		for (const int opcode : {effGetInputProperties, effGetOutputProperties})
		{
			for (int pin = 0; pin < 2; ++pin)
			{
				SCOPED_TRACE((opcode == effGetInputProperties ? "input " : "output ") + std::to_string(pin));
				VstPinProperties properties;
				std::memset(&properties, 0x55, sizeof(properties));
				ASSERT_EQ(plugin->dispatch(opcode, pin, 0, &properties), 1);
				const int expected = kVstPinIsActive | kVstPinUseSpeaker | (pin == 0 ? kVstPinIsStereo : 0);
				EXPECT_EQ(properties.flags, expected);
				EXPECT_EQ(properties.arrangementType, kSpeakerArrStereo);
				EXPECT_NE(std::memchr(properties.label, 0, sizeof(properties.label)), nullptr);
			}
			VstPinProperties none{};
			EXPECT_EQ(plugin->dispatch(opcode, 2, 0, &none), 0);
		}
	}
}
