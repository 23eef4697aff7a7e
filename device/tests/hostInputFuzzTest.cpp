// Seeded mutation of what a host sends a booted device: SysEx of the protocol mutated in command,
// bank, part, device ID and length, random bytes, and state bytes through setState and
// setStateFromLegacyData. Nothing may crash or hang (run this under QV_SANITIZER=address too), and
// the device still answers a request afterwards. The seed is printed; QV_FUZZ_SEED replays it,
// QV_FUZZ_SECONDS changes the time each case runs.
#include "device/device.h"
#include "device/microcontroller.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/fuzzMutator.h"
#include "base/tests/support/logCapture.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using namespace virusLib::synthetic;
	using synthLib::MidiEventSource;
	using synthLib::SMidiEvent;
	using Bytes = std::vector<uint8_t>;

	namespace
	{
		struct Seed
		{
			Bytes data;
			std::vector<size_t> hotspots;
		};

		// device ID, command, the two bytes behind it, and the end
		const std::vector<size_t> g_sysexHotspots{5, 6, 7, 8, 9, 10};

		std::vector<Seed> sysexSeeds(const DeviceModel _model)
		{
			const bool ti = isTIFamily(_model);
			const auto single = makeSingle("Fuzz Singl", singleVersion(_model), 11);
			const auto multi = makeMulti("Fuzz Multi", 12);
			std::vector<Bytes> messages{
				ti ? singleDumpTI(0, Microcontroller::SingleModePart, single) : singleDumpABC(0, Microcontroller::SingleModePart, single),
				ti ? singleDumpTI(1, 3, single) : singleDumpABC(2, 3, single),
				sysex({0x30, 0x00, 0x40}), sysex({0x30, 0x01, 0x05}), sysex({0x31, 0x00, 0x00}), sysex({0x31, 0x01, 0x7f}),
				sysex({0x32, 0x01}), sysex({0x33, 0x01}), sysex({0x34}), sysex({0x35}), sysex({0x36}), sysex({0x37, 0x00, 0x40}),
				sysex({0x70, 0x40, ParamGain, 0x20}), sysex({0x71, 0x00, 0x10, 0x01}), sysex({0x72, 0x03, 0x22, 0x05}),
				sysex({0x72, 0x40, 0x1f, 0x02}), sysex({0x73, 0x00, Microcontroller::ParamPlayMode, 0x02}),
				sysex({0x73, 0x00, Microcontroller::ParamPlayMode, 0x00}), sysex({0x6e, 0x01, 0x02, 0x03}), sysex({0x6f, 0x40, 0x10, 0x7f}),
			};
			// a multi dump of 267 bytes
			Bytes m{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x11, 0x01, 0x04};
			m.insert(m.end(), multi.begin(), multi.begin() + 256);
			m.push_back(0);
			m.push_back(0xf7);
			messages.push_back(std::move(m));

			std::vector<Seed> seeds;
			for (auto& msg : messages)
				seeds.push_back({std::move(msg), g_sysexHotspots});
			return seeds;
		}

		// A booted device of the model, and what it answers to a request for its single-mode buffer
		class HostInput : public ::testing::TestWithParam<DeviceModel>
		{
		protected:
			void SetUp() override
			{
				m_seed = baseLib::fuzz::fuzzSeed(20261227);
				std::cout << "fuzz " << getModelName(GetParam()) << " seed " << m_seed << " (QV_FUZZ_SEED replays it)" << std::endl;
				RecordProperty("seed", std::to_string(m_seed));
				m_device = std::make_unique<Device>(syntheticRom(GetParam()), 0, 44100);
			}

			void TearDown() override { m_device.reset(); }

			// mutations of the seeds, or random bytes, for the fuzz time
			template<typename Run> uint32_t fuzz(const std::vector<Seed>& _seeds, Run _run)
			{
				uint64_t state = m_seed;
				const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(baseLib::fuzz::fuzzSeconds(1.5));
				uint32_t i = 0;
				for (; i < 20000 && std::chrono::steady_clock::now() < end; ++i)
				{
					Bytes input;
					if (i % 8 == 7)
					{
						input.resize(baseLib::fuzz::nextRandom(state) % 600);
						for (auto& b : input)
							b = static_cast<uint8_t>(baseLib::fuzz::nextRandom(state));
					}
					else
					{
						const auto& s = _seeds[baseLib::fuzz::nextRandom(state) % _seeds.size()];
						input = s.data;
						const auto rounds = 1 + baseLib::fuzz::nextRandom(state) % 3;
						for (uint64_t r = 0; r < rounds; ++r)
							baseLib::fuzz::mutate(input, s.hotspots, state);
					}
					_run(input);
					// the firmware and the deferred messages move on now and then
					if (i % 16 == 15)
						runBlock(*m_device, 64);
				}
				RecordProperty("iterations", std::to_string(i));
				return i;
			}

			// After the storm: a request of the single-mode buffer is answered within some blocks
			void expectStillAnswers()
			{
				const bool ti = isTIFamily(GetParam());
				std::vector<SMidiEvent> answers;
				m_device->sendMidi(sysexEvent({0x30, 0x00, 0x40}, MidiEventSource::Host), answers);
				for (int i = 0; i < 400; ++i)
				{
					const auto out = runBlock(*m_device, 256);
					answers.insert(answers.end(), out.begin(), out.end());
					const auto it = std::find_if(answers.begin(), answers.end(), [&](const SMidiEvent& _e)
					{
						return _e.source == MidiEventSource::Host && _e.sysex.size() == (ti ? 524u : 267u) && _e.sysex[6] == 0x10;
					});
					if (it != answers.end())
						return;
				}
				ADD_FAILURE() << "no answer to a request after fuzzing";
			}

			uint64_t m_seed = 0;
			baseLib::test::LogCapture m_log;
			std::unique_ptr<Device> m_device;
		};
	}

	TEST_P(HostInput, MutatedSysex)
	{
		Watchdog w(120s, "host SysEx fuzz of " + getModelName(GetParam()));
		uint32_t count = 0;
		const auto n = fuzz(sysexSeeds(GetParam()), [&](const Bytes& _input)
		{
			SMidiEvent ev(MidiEventSource::Host);
			ev.sysex = _input;
			// one in four through a block's MIDI input, the others straight to the device
			if (++count % 4 == 0)
			{
				runBlock(*m_device, 16, {ev});
				return;
			}
			std::vector<SMidiEvent> answers;
			m_device->sendMidi(ev, answers);
		});
		EXPECT_GT(n, 0u);
		expectStillAnswers();
	}

	TEST_P(HostInput, MutatedStateBytes)
	{
		Watchdog w(120s, "state fuzz of " + getModelName(GetParam()));
		runBlock(*m_device, 256);
		std::vector<Seed> seeds;
		for (const auto type : {synthLib::StateType::Global, synthLib::StateType::CurrentProgram})
		{
			Bytes state;
			ASSERT_TRUE(m_device->getState(state, type));
			seeds.push_back({state, {0, 5, 6, 7, 8, 267, 268, 524}});
		}
		const auto n = fuzz(seeds, [&](const Bytes& _input) { m_device->setState(_input, synthLib::StateType::Global); });
		EXPECT_GT(n, 0u);
		expectStillAnswers();
	}

	TEST_P(HostInput, MutatedLegacyState)
	{
		Watchdog w(120s, "legacy state fuzz of " + getModelName(GetParam()));
		const auto single = makeSingle("Legacy    ", singleVersion(GetParam()), 4);
		const auto dump = isTIFamily(GetParam()) ? singleDumpTI(0, 64, single) : singleDumpABC(0, 64, single);
		const std::vector<Seed> seeds{{dump, g_sysexHotspots}, {midiChunk({dump, {0xb0, 0x07, 0x64}}), {0, 4, 8, 12, 16}}};
		const auto n = fuzz(seeds, [&](const Bytes& _input) { m_device->setStateFromLegacyData(_input); });
		EXPECT_GT(n, 0u);
		expectStillAnswers();
	}

	INSTANTIATE_TEST_SUITE_P(Devices, HostInput, ::testing::Values(DeviceModel::B, DeviceModel::TI), [](const auto& _info) { return getModelName(_info.param); });
}
