// QuorvelFX.so through our host on the synthetic firmware, found in the documents firmware
// folder of this program's private home
#include "product/tests/vst/vstTestSupport.h"

#include "base/fuzzMutator.h"
#include "base/tests/support/allocationCounter.h"
#include "base/os.h"
#include "device/romFolders.h"
#include "device/synthetic/syntheticProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

namespace
{
	using namespace virus::vstTest;
	using hostLib::HostedPlugin;
	using hostLib::RecordType;

	int findParameter(HostedPlugin& _plugin, const std::string& _name)
	{
		for (int i = 0; i < _plugin.getNumParameters(); ++i)
		{
			if (_plugin.getParameterName(i) == _name)
				return i;
		}
		return -1;
	}

	bool hasRecord(const HostedPlugin& _plugin, const RecordType _type, const int _index = -1)
	{
		for (const auto& r : _plugin.getRecords())
		{
			if (r.type == _type && (_index < 0 || r.index == _index))
				return true;
		}
		return false;
	}

	// Which chunks of two states differ, and where first: a failure names what did not come back
	std::string chunkDifferences(const std::vector<Chunk>& _expected, const std::vector<Chunk>& _actual)
	{
		std::string text;
		for (size_t i = 0; i < std::max(_expected.size(), _actual.size()); ++i)
		{
			if (i >= _expected.size() || i >= _actual.size())
			{
				text += "chunk " + std::to_string(i) + " only on one side\n";
				continue;
			}
			const auto& e = _expected[i].payload;
			const auto& a = _actual[i].payload;
			if (_expected[i].id == _actual[i].id && e == a)
				continue;
			size_t at = 0;
			while (at < e.size() && at < a.size() && e[at] == a[at])
				++at;
			text += "\"" + _expected[i].id + "\" vs \"" + _actual[i].id + "\": " + std::to_string(e.size()) + " vs " + std::to_string(a.size()) +
				" bytes, first difference at " + std::to_string(at) + (at < e.size() && at < a.size() ? " (" + std::to_string(e[at]) + " vs " + std::to_string(a[at]) + ")" : "") + "\n";
		}
		return text;
	}

	// The device has reported its edit buffer: the host was told of a program change
	bool waitForEditBuffer(HostedPlugin& _plugin)
	{
		return waitFor([&] { run(_plugin, 2); return hasRecord(_plugin, RecordType::UpdateDisplay); }, std::chrono::seconds(20));
	}

	// The device has answered the controller's requests of its start (a loaded machine delays the
	// answers past any number of blocks), and the chunk no longer changes between blocks (three
	// times in a row: a slow build may pause between sends)
	bool waitUntilSettled(HostedPlugin& _plugin)
	{
		if (!waitForEditBuffer(_plugin))
			return false;
		run(_plugin, 8);
		auto previous = _plugin.getChunk();
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		for (int unchanged = 0; unchanged < 3;)
		{
			if (std::chrono::steady_clock::now() >= deadline)
				return false;
			run(_plugin, 4);
			auto now = _plugin.getChunk();
			unchanged = now == previous ? unchanged + 1 : 0;
			previous = std::move(now);
		}
		return true;
	}

	class QuorvelVst : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite() { installSyntheticFirmware(); }
	};

	TEST_F(QuorvelVst, Identity)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		EXPECT_EQ(plugin->getEffectName(), "QuorvelFX");
		EXPECT_EQ(plugin->getVendorString(), "Veltrane");
		EXPECT_EQ(plugin->getUniqueId(), fourCC("Zmvq"));
		EXPECT_EQ(plugin->getVendorVersion(), 0x10315);
		EXPECT_EQ(plugin->getNumInputs(), 2);
		EXPECT_EQ(plugin->getNumOutputs(), 2);
		constexpr int64_t programChunks = 1 << 5, isSynth = 1 << 8;
		EXPECT_NE(plugin->getFlags() & programChunks, 0);
		EXPECT_EQ(plugin->getFlags() & isSynth, 0);
		EXPECT_EQ(plugin->getCategory(), 1) << "an effect";
		char receive[] = "receiveVstMidiEvent";
		char send[] = "sendVstMidiEvent";
		EXPECT_EQ(plugin->dispatch(g_opcodeCanDo, 0, 0, receive), 1);
		EXPECT_EQ(plugin->dispatch(g_opcodeCanDo, 0, 0, send), 1);
		EXPECT_TRUE(plugin->hasEditor()) << "the built-in skin";
		EXPECT_GT(plugin->getNumParameters(), 1000);
		EXPECT_GE(findParameter(*plugin, "Ch 1 Filter 1 Resonance"), 0);
	}

	TEST_F(QuorvelVst, ChunkLayoutComesBackIdenticalFromASecondInstance)
	{
		auto a = loadQuorvel();
		ASSERT_TRUE(a);
		ASSERT_TRUE(waitUntilSettled(*a));
		auto chunks = readChunks(a->getChunk());
		EXPECT_EQ(idsOf(chunks), (std::vector<std::string>{"ROM ", "MIDI", "GAIN", "mpIO"}));

		// the other chunks of the layout: a DSP clock of 150 %, a device rate of 48 kHz, editor
		// bytes the plug-in keeps without knowing them, a region link
		baseLib::BinaryStream dspc, dssr, edst, plnk;
		dspc.write(static_cast<uint32_t>(150));
		dssr.write(48000.0f);
		edst.write(std::vector<uint8_t>{'o', 'p', 'a', 'q', 'u', 'e', 0, 1, 2, 3});
		plnk.write(static_cast<uint32_t>(1));
		plnk.write(std::string("oscA"));
		plnk.write(static_cast<uint8_t>(0));
		plnk.write(static_cast<uint8_t>(2));
		const auto bytes = [](baseLib::BinaryStream& _s) { std::vector<uint8_t> v; _s.toVector(v); return v; };
		chunks.insert(chunks.begin() + 3, {{"DSPC", 1, bytes(dspc)}, {"DSSR", 1, bytes(dssr)}});
		chunks.push_back({"EDST", 1, bytes(edst)});
		chunks.push_back({"PLNK", 1, bytes(plnk)});
		const auto blob = writeBlob(chunks);

		// A's own chunk is read once A has taken it in: after the restore the host's tempo goes to
		// the restored multi again, which a loaded machine puts past a few blocks
		a->clearRecords();
		a->setChunk(blob);
		ASSERT_TRUE(waitUntilSettled(*a));
		const auto fromA = a->getChunk();
		const auto readBack = readChunks(fromA);
		ASSERT_EQ(idsOf(readBack), (std::vector<std::string>{"ROM ", "MIDI", "GAIN", "DSPC", "DSSR", "mpIO", "EDST", "PLNK"}));
		EXPECT_EQ(readBack[3].payload, bytes(dspc));
		EXPECT_EQ(readBack[4].payload, bytes(dssr));
		EXPECT_EQ(readBack[6].payload, bytes(edst));
		EXPECT_EQ(readBack[7].payload, bytes(plnk));
		// "ROM ": VI2, the installer's file name
		ASSERT_GE(readBack[0].payload.size(), 5u);
		EXPECT_EQ(readBack[0].payload[0], 5);
		EXPECT_EQ(std::string(readBack[0].payload.begin() + 5, readBack[0].payload.end()), "virus_ti.bin");

		auto b = loadQuorvel();
		ASSERT_TRUE(b);
		// as A did before its chunk came: the second instance settles first (its controller's
		// start-up parameters land in the multi edit buffer, which the chunk holds)
		ASSERT_TRUE(waitUntilSettled(*b));
		b->setChunk(fromA);
		// the firmware takes the restored presets in and echoes them on the DSP's time, which a
		// sanitizer's build stretches past a few blocks
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		do
			run(*b, 4);
		while (b->getChunk() != fromA && std::chrono::steady_clock::now() < deadline);
		const auto fromB = b->getChunk();
		EXPECT_TRUE(fromB == fromA) << chunkDifferences(readChunks(fromA), readChunks(fromB));
	}

	// A DAW opening a project hands the saved state over right after opening the plug-in, before
	// its device has answered the controller's start-up requests: those late answers must not
	// overwrite the restored edit buffers, parameters or play mode
	TEST_F(QuorvelVst, AStateRestoredRightAfterOpeningSurvivesTheStartUpAnswers)
	{
		auto a = loadQuorvel();
		ASSERT_TRUE(a);
		ASSERT_TRUE(waitUntilSettled(*a));
		// multi mode (the global "Play Mode", page 0x73 index 122, not a host parameter) by a
		// parameter change from the host's MIDI: its edit buffers are the ones the edits below land in
		const auto startState = readChunks(a->getChunk());
		run(*a, 1, 0.25f, {{0, {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x73, 0x00, 122, 0x01, 0xf7}}});
		ASSERT_TRUE(waitUntilSettled(*a));
		ASSERT_NE(readChunks(a->getChunk())[1].payload, startState[1].payload) << "the play mode did not change";
		const std::vector<std::pair<std::string, int>> edits = {
			{"Ch 1 Filter 1 Resonance", 33}, {"Ch 1 Filter 1 Cutoff", 99}, {"Ch 2 Filter 1 Resonance", 101},
		};
		std::vector<int> indices;
		for (const auto& [name, value] : edits)
		{
			indices.push_back(findParameter(*a, name));
			ASSERT_GE(indices.back(), 0) << name;
			ASSERT_NE(std::lround(a->getParameter(indices.back()) * 127.0f), value) << name << " has the value already";
			a->setParameter(indices.back(), static_cast<float>(value) / 127.0f);
		}
		ASSERT_TRUE(waitUntilSettled(*a));
		const auto fromA = a->getChunk();

		// the restore before the first block, and after the first blocks took the controller's
		// requests to the device (its answers then come after the restore)
		for (const int blocksBefore : {0, 1, 2, 4, 8, 16})
		{
			SCOPED_TRACE("blocks before the restore: " + std::to_string(blocksBefore));
			auto b = loadQuorvel();
			ASSERT_TRUE(b);
			run(*b, blocksBefore);
			b->setChunk(fromA);
			// the parameters follow the device's answers to the requests after the restore, which
			// a busy device gives late; once they are there, a late answer of the start must not
			// take them back while the device settles
			const auto values = [&]
			{
				std::vector<std::pair<std::string, int>> v;
				for (size_t i = 0; i < edits.size(); ++i)
					v.emplace_back(edits[i].first, std::lround(b->getParameter(indices[i]) * 127.0f));
				return v;
			};
			EXPECT_TRUE(waitFor([&] { run(*b, 2); return values() == edits; }, std::chrono::seconds(60)));
			ASSERT_TRUE(waitUntilSettled(*b));

			const auto fromB = b->getChunk();
			EXPECT_TRUE(fromB == fromA) << chunkDifferences(readChunks(fromA), readChunks(fromB));
			EXPECT_EQ(values(), edits);
		}
	}

	// The answers to the controller's own requests (bank dumps, edit buffers) are the editor's:
	// the host sees none of them, only the program change of the edit buffer
	TEST_F(QuorvelVst, TheEditBufferArrivesAsAProgramChange)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		EXPECT_TRUE(waitForEditBuffer(*plugin));
		for (const auto& e : plugin->takeMidiOut())
			EXPECT_FALSE(e.bytes.size() == 524 && e.bytes[6] == 0x10) << "a dump the controller asked for reached the host";
	}

	TEST_F(QuorvelVst, AParameterChangeReachesThePageAGain)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		const int gain = findParameter(*plugin, "Ch 1 Filter 1 Resonance");
		ASSERT_GE(gain, 0);
		ASSERT_TRUE(waitForEditBuffer(*plugin));

		// pair 0's share of the output follows the value: input * value / 64
		const auto share = [&](const int _value)
		{
			plugin->setParameter(gain, static_cast<float>(_value) / 127.0f);
			const auto high = run(*plugin, 20, 0.5f);
			const auto low = run(*plugin, 20, 0.25f);
			return high[400] - low[400];
		};
		const auto base = share(0);
		EXPECT_NEAR(share(32) - base, 0.25f * 32.0f / 64.0f, 0.003f);
		EXPECT_NEAR(share(127) - base, 0.25f * 127.0f / 64.0f, 0.003f);
	}

	TEST_F(QuorvelVst, ControllerMessagesReachTheHostAsGestures)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		const int gain = findParameter(*plugin, "Ch 1 Filter 1 Resonance");
		ASSERT_GE(gain, 0);
		ASSERT_TRUE(waitForEditBuffer(*plugin));
		plugin->clearRecords();

		run(*plugin, 1, 0.0f, {{0, {0xb0, 42, 0x33}}});
		ASSERT_TRUE(waitFor([&] { return hasRecord(*plugin, RecordType::EndEdit, gain); }, std::chrono::seconds(30)));
		const auto records = plugin->getRecords();
		std::vector<RecordType> forGain;
		for (const auto& r : records)
		{
			if (r.index == gain && r.type != RecordType::UpdateDisplay)
				forGain.push_back(r.type);
		}
		ASSERT_GE(forGain.size(), 3u);
		EXPECT_EQ(forGain.front(), RecordType::BeginEdit);
		EXPECT_EQ(forGain[1], RecordType::Automate);
		EXPECT_EQ(forGain.back(), RecordType::EndEdit);
		EXPECT_NEAR(plugin->getParameter(gain), 0x33 / 127.0f, 0.001f);
	}

	// effSetChunk with the product's own chunks damaged: never a crash, finite audio afterwards,
	// and a good state still loads
	TEST_F(QuorvelVst, SetChunkFuzzOverRomEdstAndPlnk)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		run(*plugin, 4);
		auto chunks = readChunks(plugin->getChunk());
		baseLib::BinaryStream edst, plnk;
		edst.write(std::vector<uint8_t>(24, 7));
		plnk.write(static_cast<uint32_t>(2));
		plnk.write(std::string("oscA"));
		plnk.write(static_cast<uint8_t>(0));
		plnk.write(static_cast<uint8_t>(1));
		plnk.write(std::string("filter1"));
		plnk.write(static_cast<uint8_t>(3));
		plnk.write(static_cast<uint8_t>(15));
		const auto bytes = [](baseLib::BinaryStream& _s) { std::vector<uint8_t> v; _s.toVector(v); return v; };
		chunks.push_back({"EDST", 1, bytes(edst)});
		chunks.push_back({"PLNK", 1, bytes(plnk)});
		const auto good = writeBlob(chunks);

		const char* env = std::getenv("QV_FUZZ_SEED");
		const uint64_t seed = env ? std::strtoull(env, nullptr, 10) : 20261227;
		std::cout << "effSetChunk fuzz seed " << seed << " (QV_FUZZ_SEED=" << seed << " replays it)" << std::endl;
		uint64_t state = seed;
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(1000.0 * baseLib::fuzz::fuzzSeconds(3.0)));
		// the time bound, but never fewer passes than a loaded machine may leave it: the count
		// must not depend on how fast the machine runs
		constexpr uint32_t MinIterations = 11;
		uint32_t iterations = 0;
		while (iterations < MinIterations || std::chrono::steady_clock::now() < end)
		{
			auto mutated = chunks;
			for (auto& c : mutated)
			{
				if (c.id != "ROM " && c.id != "EDST" && c.id != "PLNK")
					continue;
				if (baseLib::fuzz::nextRandom(state) % 2)
					baseLib::fuzz::mutate(c.payload, {0, 1, 4, 5}, state);
				if (baseLib::fuzz::nextRandom(state) % 8 == 0)
					c.version = static_cast<uint32_t>(baseLib::fuzz::nextRandom(state) % 4);
			}
			auto blob = writeBlob(mutated);
			// now and then a damaged length or a cut in the stream itself
			if (baseLib::fuzz::nextRandom(state) % 4 == 0)
				baseLib::fuzz::mutate(blob, {}, state);
			plugin->setChunk(blob);
			const auto out = run(*plugin, 1);
			ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](float _v) { return std::isfinite(_v); })) << "iteration " << iterations;
			++iterations;
		}

		plugin->setChunk(good);
		run(*plugin, 2);
		const auto back = readChunks(plugin->getChunk());
		EXPECT_EQ(idsOf(back), idsOf(chunks));
	}

	// As a DAW drives it: effSetParameter on every parameter and effProcessEvents with notes
	// allocate nothing on the host's thread, and blocks of a tempo ramp (the whole-number tempo
	// changing every block) allocate no more than steady blocks do (there the device's own
	// front-panel message is the one event)
	TEST_F(QuorvelVst, AutomationAndATempoRampAllocateNothingOnTheHostsThread)
	{
		auto plugin = loadQuorvel();
		ASSERT_TRUE(plugin);
		ASSERT_TRUE(waitForEditBuffer(*plugin));
		std::vector<float> in(g_blockSize, 0.25f), outL(g_blockSize), outR(g_blockSize);
		const float* inputs[2] = {in.data(), in.data()};
		float* outputs[2] = {outL.data(), outR.data()};
		const int count = plugin->getNumParameters();

		// every parameter has had a value once, so that later changes are sent
		auto automateAll = [&](const float _value, std::vector<int>* _allocating)
		{
			for (int i = 0; i < count; ++i)
			{
				{
					const baseLib::test::AllocationCounter counter;
					plugin->setParameter(i, _value);
					if (_allocating && counter.count())
						_allocating->push_back(i);
				}
				// the bridge's ring is drained by blocks
				if (i % 256 == 255)
					plugin->process(inputs, outputs, g_blockSize);
			}
			plugin->process(inputs, outputs, g_blockSize);
		};
		automateAll(0.25f, nullptr);
		automateAll(0.5f, nullptr);
		std::vector<int> allocating;
		automateAll(0.75f, &allocating);
		automateAll(0.0f, &allocating);
		EXPECT_TRUE(allocating.empty()) << allocating.size() << " parameters allocate, the first " << plugin->getParameterName(allocating.front());

		hostLib::Transport transport;
		transport.playing = true;
		auto blocks = [&](const int _count, const bool _ramp)
		{
			uint64_t allocations = 0;
			for (int b = 0; b < _count; ++b)
			{
				if (_ramp)
				{
					transport.tempo = 64.0 + (b % 126);
					plugin->setTransport(transport);
				}
				const baseLib::test::AllocationCounter counter;
				plugin->process(inputs, outputs, g_blockSize);
				allocations += counter.count();
			}
			return allocations;
		};
		blocks(200, true);
		const auto steady = blocks(120, false);
		const auto ramp = blocks(120, true);
		EXPECT_LE(ramp, steady);
		EXPECT_TRUE(plugin->takeMidiOut().empty()) << "the host recorded MIDI out, on the counted thread";

		// MIDI in, as effProcessEvents hands it over before the block (the firmware's answers to
		// notes are the device's own events, counted in-process by the processor's test)
		struct MidiEventLayout
		{
			int32_t type = 1, byteSize = 32, deltaFrames = 0, flags = 0, noteLength = 0, noteOffset = 0;
			uint8_t midiData[4]{};
			uint8_t detune = 0, noteOffVelocity = 0, reserved1 = 0, reserved2 = 0;
		};
		static_assert(sizeof(MidiEventLayout) == 32);
		constexpr int eventCount = 8;
		std::array<MidiEventLayout, eventCount> midi{};
		struct
		{
			int32_t numEvents = eventCount;
			intptr_t reserved = 0;
			std::array<void*, eventCount> events{};
		} list;
		auto midiBlocks = [&](const int _count)
		{
			uint64_t allocations = 0;
			for (int b = 0; b < _count; ++b)
			{
				for (int e = 0; e < eventCount; ++e)
				{
					midi[e].deltaFrames = e * 60;
					midi[e].midiData[0] = static_cast<uint8_t>(e % 2 ? 0x90 : 0x80);
					midi[e].midiData[1] = static_cast<uint8_t>(48 + (b + e / 2) % 24);
					midi[e].midiData[2] = 100;
					list.events[e] = &midi[e];
				}
				{
					const baseLib::test::AllocationCounter counter;
					constexpr int processEvents = 25;
					plugin->dispatch(processEvents, 0, 0, &list);
					allocations += counter.count();
				}
				plugin->process(inputs, outputs, g_blockSize);
			}
			return allocations;
		};
		midiBlocks(50);
		EXPECT_EQ(midiBlocks(50), 0u);
		std::cout << "allocations in 120 blocks: steady " << steady << ", tempo ramp " << ramp << std::endl;
	}
}
