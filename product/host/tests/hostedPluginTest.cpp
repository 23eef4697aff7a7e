#include "product/host/tests/support/hostTestSupport.h"

#include "product/host/vst2Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <unistd.h>

using namespace std::chrono_literals;

namespace hostLib::test
{
	namespace
	{
		constexpr int32_t fourCC(const char (&_c)[5])
		{
			return (_c[0] << 24) | (_c[1] << 16) | (_c[2] << 8) | _c[3];
		}
	}

	TEST(HostedPlugin, IdentityOfTheTestPlugin)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		EXPECT_EQ(plugin->getEffectName(), "QuorvelTestPlugin");
		EXPECT_EQ(plugin->getVendorString(), "QuorvelTestVendor");
		EXPECT_EQ(plugin->getUniqueId(), fourCC("Qvtp"));
		EXPECT_EQ(plugin->getNumInputs(), 2);
		EXPECT_EQ(plugin->getNumOutputs(), 2);
		EXPECT_GT(plugin->getNumParameters(), 0);
		// state as chunks, an effect rather than an instrument, no editor
		constexpr int64_t programChunks = 1 << 5, isSynth = 1 << 8;
		EXPECT_NE(plugin->getFlags() & programChunks, 0);
		EXPECT_EQ(plugin->getFlags() & isSynth, 0);
		EXPECT_FALSE(plugin->hasEditor());
		EXPECT_FALSE(plugin->openEditor(nullptr));
		// the device delays by one block of extra latency by default
		EXPECT_EQ(plugin->getLatency(), 256);
	}

	// The whole state and the current program's state set in one instance come back byte for
	// byte from a second instance they were given to
	TEST(HostedPlugin, ChunksTravelByteIdenticalBetweenInstances)
	{
		auto a = loadTestPlugin();
		ASSERT_TRUE(a);
		for (int i = 0; i < std::min(a->getNumParameters(), 40); i += 3)
			a->setParameter(i, static_cast<float>((i * 37) % 100) / 100.0f);
		ASSERT_TRUE(processBlock(*a));
		// a region link comes back as "PLNK" after the base's chunks
		a->setChunk(withRegionLink(a->getChunk(false), "oscA", 0, 1));
		const auto whole = a->getChunk(false);
		EXPECT_EQ(std::string(whole.end() - 26, whole.end() - 22), "PLNK");
		const auto program = a->getChunk(true);
		ASSERT_GT(whole.size(), 20u);
		EXPECT_EQ(std::string(whole.begin() + 4, whole.begin() + 12), "DSP56300");

		auto b = loadTestPlugin();
		ASSERT_TRUE(b);
		b->setChunk(whole, false);
		b->setChunk(program, true);
		EXPECT_EQ(b->getChunk(false), whole);
		EXPECT_EQ(b->getChunk(true), program);
	}

	TEST(HostedPlugin, ParametersGoBothWays)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		ASSERT_GT(plugin->getNumParameters(), 1);
		plugin->setParameter(1, 1.0f);
		EXPECT_FLOAT_EQ(plugin->getParameter(1), 1.0f);
		plugin->setParameter(1, 0.0f);
		EXPECT_FLOAT_EQ(plugin->getParameter(1), 0.0f);
		EXPECT_FALSE(plugin->getParameterName(1).empty());
	}

	// Opcodes the host does not know answer 0 and are counted; Version is 2400 for any effect
	TEST(HostedPlugin, UnknownCallbackOpcodesAnswerZeroAndAreCounted)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		const auto before = plugin->getUnknownOpcodeCount();
		EXPECT_EQ(plugin->onCallback(987654, 0, 0, nullptr, 0.0f), 0);
		EXPECT_EQ(plugin->getUnknownOpcodeCount(), before + 1);
		EXPECT_EQ(plugin->getLastUnknownOpcode(), 987654);
	}

	// The callback records what the plug-in tells the host, the latency comes again with IOChanged
	TEST(HostedPlugin, CallbackRecordsNotifications)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		plugin->clearRecords();
		constexpr int automate = 0, beginEdit = 43, endEdit = 44;
		plugin->onCallback(beginEdit, 3, 0, nullptr, 0.0f);
		plugin->onCallback(automate, 3, 0, nullptr, 0.5f);
		plugin->onCallback(endEdit, 3, 0, nullptr, 0.0f);
		const auto records = plugin->getRecords();
		ASSERT_EQ(records.size(), 3u);
		EXPECT_EQ(records[0].type, RecordType::BeginEdit);
		EXPECT_EQ(records[1].type, RecordType::Automate);
		EXPECT_FLOAT_EQ(records[1].value, 0.5f);
		EXPECT_EQ(records[2].type, RecordType::EndEdit);
		EXPECT_EQ(records[2].index, 3);
	}

	// A controller change in a block's events reaches the plug-in's controller, whose parameter
	// then tells the host through Automate (from the plug-in's message thread)
	TEST(HostedPlugin, MidiInReachesTheControllerAndComesBackAsAutomation)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		int index = -1;
		for (int i = 0; i < plugin->getNumParameters() && index < 0; ++i)
		{
			if (plugin->getParameterName(i).find("Modulation Wheel") != std::string::npos)
				index = i;
		}
		ASSERT_GE(index, 0);
		plugin->clearRecords();
		ASSERT_TRUE(processBlock(*plugin, 0.0f, {{3, {0xb0, 0x01, 127}}}));
		EXPECT_TRUE(waitFor([&] { return plugin->getParameter(index) > 0.99f; }, 30s)) << plugin->getParameter(index);
		const auto records = plugin->getRecords();
		EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const Record& _r)
		{
			return _r.type == RecordType::Automate && _r.index == index && _r.value > 0.99f;
		}));
	}

	// A SysEx in a block's events reaches the device, whose echo the controller parses (a parameter
	// change) and the host receives through ProcessEvents
	TEST(HostedPlugin, SysexInReachesTheDeviceAndItsEchoTheHost)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		int index = -1;
		for (int i = 0; i < plugin->getNumParameters() && index < 0; ++i)
		{
			if (plugin->getParameterName(i).find("Breath Controller") != std::string::npos)
				index = i;
		}
		ASSERT_GE(index, 0);
		const std::vector<uint8_t> change{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x70, 0x00, 0x02, 0x7f, 0xf7};
		std::vector<MidiEvent> out;
		ASSERT_TRUE(processBlock(*plugin, 0.0f, {{7, change}}));
		EXPECT_TRUE(waitFor([&]
		{
			processBlock(*plugin);
			for (auto& e : plugin->takeMidiOut())
				out.push_back(std::move(e));
			return !out.empty() && plugin->getParameter(index) > 0.99f;
		}, 30s)) << out.size() << " events out, value " << plugin->getParameter(index);
		ASSERT_FALSE(out.empty());
		EXPECT_EQ(out.front().bytes, change);
	}

	// The transport of GetTime reaches the plug-in: the test processor takes the host's tempo
	// into "Clock Tempo" (BPM - 63)
	TEST(HostedPlugin, TempoReachesThePluginThroughGetTime)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		int index = -1;
		for (int i = 0; i < plugin->getNumParameters() && index < 0; ++i)
		{
			if (plugin->getParameterName(i).find("Tempo") != std::string::npos)
				index = i;
		}
		ASSERT_GE(index, 0);
		Transport transport;
		transport.tempo = 140.0;
		transport.playing = true;
		plugin->setTransport(transport);
		ASSERT_TRUE(processBlock(*plugin));
		EXPECT_NEAR(plugin->getParameter(index), 77.0f / 127.0f, 1e-4f);
	}

	// Answers on the interface's numbers that an unknown opcode's 0 cannot pass for: the test
	// plug-in's tail in samples at the host's rate, and its editor's wish for the keyboard
	TEST(HostedPlugin, TailAndKeysAnswerOnTheirNumbers)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		EXPECT_EQ(plugin->dispatch(effGetTailSize), 12000) << "0.25 s at 48 kHz";
		EXPECT_EQ(plugin->dispatch(effKeysRequired), 1);
	}

	// The latency is read again after a resume, and the plug-in's IOChanged about it is recorded
	TEST(HostedPlugin, LatencyIsReadAgainAfterResumeAndIOChanged)
	{
		auto plugin = loadTestPlugin();
		ASSERT_TRUE(plugin);
		ASSERT_EQ(plugin->getLatency(), 256);
		plugin->clearRecords();
		plugin->suspend();
		plugin->setBlockSize(128);
		plugin->resume();
		EXPECT_EQ(plugin->getLatency(), 128);
		EXPECT_TRUE(waitFor([&]
		{
			const auto records = plugin->getRecords();
			return std::any_of(records.begin(), records.end(), [](const Record& _r) { return _r.type == RecordType::IOChanged; });
		}, 30s));
		EXPECT_EQ(plugin->getLatency(), 128);
		EXPECT_TRUE(processBlock(*plugin));
	}

	// Two rounds of load, use and unload in one process leave no thread behind
	TEST(HostedPlugin, LoadUseUnloadTwiceLeavesNoThread)
	{
		auto before = threadCount();
		for (int round = 0; round < 2; ++round)
		{
#ifdef __SANITIZE_THREAD__
			// TSan starts a thread of its own at some point of the first round: count from the second
			constexpr bool countThisRound = false;
			if (round == 1)
				before = threadCount();
#else
			constexpr bool countThisRound = true;
#endif
			auto plugin = loadTestPlugin();
			ASSERT_TRUE(plugin);
			for (int i = 0; i < 20; ++i)
				ASSERT_TRUE(processBlock(*plugin, 0.1f, {{0, {0x90, 60, 100}}, {10, {0xf0, 0x00, 0x20, 0x33, 0x01, 0xf7}}}));
			const auto chunk = plugin->getChunk();
			plugin->setChunk(chunk);
			plugin.reset();
			std::string maps;
			runCommand("cat /proc/" + std::to_string(getpid()) + "/maps", maps);
			EXPECT_EQ(maps.find(testPluginPath()), std::string::npos) << "round " << round << ": the object stays loaded";
			if (countThisRound || round > 0)
			{
				EXPECT_TRUE(waitFor([&] { return threadCount() <= before; }, 30s)) << "round " << round << ": " << threadNames() << "; " << before << " before";
			}
		}
	}

	// The object exports its two entry points and nothing else
	TEST(HostedPlugin, ExportsOnlyTheEntryPoints)
	{
		std::string output;
		ASSERT_EQ(runCommand("nm -D --defined-only '" + testPluginPath() + "'", output), 0) << output;
		std::set<std::string> names;
		std::istringstream lines(output);
		for (std::string line; std::getline(lines, line);)
		{
			if (const auto space = line.rfind(' '); space != std::string::npos)
				names.insert(line.substr(space + 1));
		}
		EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "main"})) << output;
	}
}
