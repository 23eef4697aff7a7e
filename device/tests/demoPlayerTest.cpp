/*
 * Checks how the demo players turn song bytes into events and how these reach the DSPs. Loading
 * tests compare the parsed events, delays and tick length. Playing tests either read words
 * straight from the receive rings of DSPs whose threads never run, or run a whole device with the
 * synthetic firmware and compare the frames at which it answers notes. A player's first process
 * call uploads multi 0 and events follow only after it, so word checks must empty the rings first.
 * One further test lets two threads release a single MIDI queue and counts the words.
 */
#include "device/demoPlayer.h"
#include "device/demoPlayerTI.h"
#include "device/device.h"
#include "device/dspMultiTI.h"
#include "device/dspSingle.h"
#include "device/hdi08MidiQueue.h"
#include "device/hdi08Queue.h"
#include "device/microcontroller.h"
#include "device/romLoader.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/tests/support/testFiles.h"
#include "device/tests/support/watchdog.h"
#include "dsp/peripherals/hdi08.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using synthLib::MidiEventSource;
	using synthLib::SMidiEvent;
	using Bytes = std::vector<uint8_t>;
	using Type = DemoPlayer::EventType;

	namespace
	{
		Bytes concat(std::initializer_list<Bytes> _parts)
		{
			Bytes r;
			for (const auto& p : _parts)
				r.insert(r.end(), p.begin(), p.end());
			return r;
		}

		const Bytes g_sysex = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x73, 0x00, 0x40, 0x01, 0xf7};
		const Bytes g_dspData = {0xf0, 0x75, 0x55, 0x01, 0x02, 0xf7};

		// The firmware's answer to a note-on: F0 7D note velocity frame(3 x 7 bits) id F7
		std::vector<std::pair<uint8_t, uint32_t>> noteAnswers(const std::vector<SMidiEvent>& _out)
		{
			std::vector<std::pair<uint8_t, uint32_t>> r;
			for (const auto& e : _out)
			{
				// The frame comes in seven bits per byte, highest first: 01 02 03 give 16384 + 256
				// + 3 = 16643. The length and source tests keep other MIDI output out of the
				// result.
				if (e.sysex.size() == 9 && e.sysex[1] == 0x7d && e.source == MidiEventSource::Device)
					r.emplace_back(e.sysex[2], static_cast<uint32_t>(e.sysex[4]) << 14 | static_cast<uint32_t>(e.sysex[5]) << 7 | e.sysex[6]);
			}
			return r;
		}

		// A microcontroller on DSPs whose threads never start: every word the players write stays
		// in the DSPs' receive rings, where the test takes them
		struct StillDsps
		{
			explicit StillDsps(const DeviceModel _model) : rom(syntheticRom(_model))
			{
				if (isTIFamily(_model))
				{
					// dsp2 points into the DspMultiTI that dsp will own, and has to be fetched
					// before the move leaves ti empty.
					auto ti = std::make_unique<DspMultiTI>();
					dsp2 = &ti->getDSP2();
					dsp = std::move(ti);
				}
				else
				{
					dsp = std::make_unique<DspSingle>(0x40000, false, nullptr, false);
				}
				mc = std::make_unique<Microcontroller>(*dsp, rom);
				if (dsp2)
					mc->addDsp(*dsp2, true);
			}

			std::vector<uint32_t> take(DspSingle& _dsp) const
			{
				// One exec() need not deliver everything that waits for the ring, so a pass that
				// found words is followed by another, and the first empty pass ends the loop.
				std::vector<uint32_t> words;
				for (bool more = true; more;)
				{
					mc->getHdi08().exec();
					more = false;
					auto& ring = _dsp.getHDI08().rxRing();
					while (!ring.empty())
					{
						words.push_back(ring.pop_front());
						more = true;
					}
				}
				return words;
			}

			void drain() const
			{
				take(*dsp);
				if (dsp2)
					take(*dsp2);
			}

			// Members are destroyed in reverse order, so the microcontroller, which is built on
			// the ROM and the DSPs, goes before them; keep mc last.
			ROMFile rom;
			std::unique_ptr<DspSingle> dsp;
			DspSingle* dsp2 = nullptr;
			std::unique_ptr<Microcontroller> mc;
		};

		// Samples from one event's play to the next one's when the player runs in blocks: the
		// first block boundary at which the delay has run out
		uint32_t playedAfter(const float _ticks, const float _tickLength, const uint32_t _block)
		{
			// The fraction of a sample is cut off, then the delay is rounded up to whole blocks: 4
			// ticks of 54 samples are 216, which blocks of 32 reach at (216 + 31) / 32 * 32 = 224.
			const auto delay = static_cast<int32_t>(_ticks * _tickLength);
			return delay <= 0 ? 0 : (static_cast<uint32_t>(delay) + _block - 1) / _block * _block;
		}

		size_t count(const std::string& _text, const std::string& _what)
		{
			size_t n = 0;
			for (auto pos = _text.find(_what); pos != std::string::npos; pos = _text.find(_what, pos + 1))
				++n;
			return n;
		}

		// Player and device in turns, block by block, until the player has stopped and the firmware
		// has answered the notes; the device's MIDI output
		std::vector<SMidiEvent> play(DemoPlayer& _player, Device& _device, const uint32_t _block, const size_t _notes)
		{
			std::vector<SMidiEvent> all;
			// Gives up after 2000 blocks, so a player that does not stop or a lost answer ends in
			// the caller's expectations and not in an endless loop. The player goes first in each
			// turn, so the device runs its block with the new events already handed over.
			for (int i = 0; i < 2000 && !(_player.isStopped() && noteAnswers(all).size() >= _notes); ++i)
			{
				_player.process(_block);
				const auto out = runBlock(_device, _block);
				all.insert(all.end(), out.begin(), out.end());
			}
			return all;
		}

		void expectMultiEchoed(Device& _device, const baseLib::test::LogCapture& _log)
		{
			auto& mc = _device.getMicrocontroller();
			for (int i = 0; i < 64 && mc.isPresetUpgradePending(); ++i)
				runBlock(_device, 256);
			EXPECT_FALSE(mc.isPresetUpgradePending());
			Microcontroller::TPreset multi{};
			mc.getMulti(0, 0, multi);
			EXPECT_TRUE(_log.contains("Replacing edit buffer for multi program 0 with upgraded preset"));
		}
	}

	// types lists the events expected to remain after loading, also when ok is false: those read
	// before the failing one stay in the player.
	struct LoadCase
	{
		const char* name;
		Bytes data;
		bool ok;
		std::vector<Type> types;
		float tickLength;
	};

	class DemoLoad : public ::testing::TestWithParam<LoadCase> {};

	TEST_P(DemoLoad, BytesGiveEventsAndTickLength)
	{
		const auto& c = GetParam();
		StillDsps s(DeviceModel::B);
		DemoPlayer p(*s.mc);
		EXPECT_EQ(p.loadBinData(c.data), c.ok);
		ASSERT_EQ(p.getEvents().size(), c.types.size());
		for (size_t i = 0; i < c.types.size(); ++i)
			EXPECT_EQ(p.getEvents()[i].type, c.types[i]) << i;
		EXPECT_EQ(p.getTickLength(), c.tickLength);
	}

	// A song alternates between an event and one delay byte, and FC in place of an event ends it.
	// Loading fails without the FC or when an event is cut off, and an event counts only once its
	// delay byte is there: g_sysex alone leaves no event, g_sysex with a 3 behind it leaves one.
	// F1 messages are kept as events too, and a later one overrides the tick length of an earlier
	// one.
	INSTANTIATE_TEST_SUITE_P(Cases, DemoLoad, ::testing::Values(
		// the tick length before the first F1: 54 samples
		LoadCase{"SysexKinds", concat({g_sysex, {3}, g_dspData, {4}, {0xfc}}), true, {Type::MicrocontrollerSysex, Type::DspData}, 54.0f},
		LoadCase{"MarkerAtOffset3", concat({{1, 2, 3}, g_sysex, {0, 0xfc}}), true, {Type::MicrocontrollerSysex}, 54.0f},
		LoadCase{"DspMarkerFirst", concat({{0x90, 0x40}, g_dspData, {0, 0xfc}}), true, {Type::DspData}, 54.0f},
		LoadCase{"NoEndMarker", concat({g_sysex, {3}, {0x90, 0x3c, 0x64, 5}}), false, {Type::MicrocontrollerSysex, Type::MidiEvent}, 54.0f},
		LoadCase{"SixBytes", {0xf0, 0x75, 0x55, 0xf7, 0, 0xfc}, false, {}, 54.0f},
		LoadCase{"NoMarker", {0xf0, 0x00, 0x20, 0x33, 0x02, 0xf7, 0, 0xfc}, false, {}, 54.0f},
		LoadCase{"SysexWithoutF7", concat({g_sysex, {3}, {0xf0, 0x01, 0x02}}), false, {Type::MicrocontrollerSysex}, 54.0f},
		LoadCase{"NoDelayByte", g_sysex, false, {}, 54.0f},
		LoadCase{"ShortMessageCutOff", concat({g_sysex, {3}, {0x90, 0x3c}}), false, {Type::MicrocontrollerSysex}, 54.0f},
		LoadCase{"F1OtherSets57", concat({g_sysex, {0}, {0xf1, 0x01, 0x02, 0}, {0xfc}}), true, {Type::MicrocontrollerSysex, Type::MidiEvent}, 57.0f},
		LoadCase{"F1EaEdSets54", concat({g_sysex, {0}, {0xf1, 0x01, 0x02, 0}, {0xf1, 0xea, 0xed, 0}, {0xfc}}), true, {Type::MicrocontrollerSysex, Type::MidiEvent, Type::MidiEvent}, 54.0f},
		// Dn one data byte, FE none, other statuses two
		LoadCase{"DataByteCounts", concat({g_sysex, {0}, {0xd0, 0x40, 1}, {0xfe, 2}, {0xb0, 0x07, 0x64, 3}, {0xfc}}), true, {Type::MicrocontrollerSysex, Type::MidiEvent, Type::MidiEvent, Type::MidiEvent}, 54.0f}),
		[](const auto& _info) { return std::string(_info.param.name); });

	TEST(DemoLoad, DelaysAndBytesOfShortMessages)
	{
		StillDsps s(DeviceModel::B);
		DemoPlayer p(*s.mc);
		ASSERT_TRUE(p.loadBinData(concat({g_sysex, {7}, {0xd0, 0x40, 1}, {0xfe, 2}, {0xb0, 0x07, 0x64, 3}, {0xfc}})));
		const auto& e = p.getEvents();
		ASSERT_EQ(e.size(), 4u);
		EXPECT_EQ(e[0].data, g_sysex);
		EXPECT_EQ(e[1].data, (Bytes{0xd0, 0x40}));
		EXPECT_EQ(e[2].data, (Bytes{0xfe}));
		EXPECT_EQ(e[3].data, (Bytes{0xb0, 0x07, 0x64}));
		// A delay belongs to the event in front of it: the 7 behind the SysEx is the first event's
		// and is waited out before the second one plays.
		EXPECT_EQ((std::vector<int>{e[0].delay, e[1].delay, e[2].delay, e[3].delay}), (std::vector<int>{7, 1, 2, 3}));
	}

	// .BIN is raw demo data whatever the case; anything else is a firmware update in a MIDI file
	TEST(DemoLoad, FilesRawAndAsFirmwareUpdate)
	{
		baseLib::test::LogCapture log;
		TempFolder dir;
		StillDsps s(DeviceModel::B);
		const auto song = concat({g_sysex, {2}, {0x90, 0x3c, 0x64, 1}, {0xfc}});

		DemoPlayer raw(*s.mc);
		EXPECT_TRUE(raw.loadFile(dir.write("demo.BIN", song)));
		EXPECT_EQ(raw.getEvents().size(), 2u);

		// The update packets need a multiple of 512 bytes, so the 17-byte song grows to 1024; the
		// zeros behind FC are not read as events.
		Bytes padded = song;
		padded.resize(512 * 2, 0);
		DemoPlayer mid(*s.mc);
		EXPECT_TRUE(mid.loadFile(dir.write("demo.mid", synthetic::buildMidiRomFile(padded, 0, 0))));
		EXPECT_EQ(mid.getEvents().size(), 2u);

		DemoPlayer rawMid(*s.mc);
		const auto notUpdate = dir.write("raw.mid", song);
		EXPECT_FALSE(rawMid.loadFile(notUpdate));
		EXPECT_TRUE(log.contains("Failed to load demo midi file " + notUpdate + ", no valid data found in file"));

		DemoPlayer missing(*s.mc);
		EXPECT_FALSE(missing.loadFile(dir.file("none.bin")));
		EXPECT_TRUE(log.contains("Failed to open demo file " + dir.file("none.bin")));
	}

	// Every kind of event reaches the DSPs as the words its kind gives, on every DSP's queue
	TEST(DemoPlay, WordsOfEachKindOnEveryQueue)
	{
		baseLib::test::LogCapture log;
		StillDsps s(DeviceModel::B);
		DemoPlayer p(*s.mc);
		ASSERT_TRUE(p.loadBinData(concat({g_dspData, {1}, {0x90, 0x3c, 0x64, 1}, {0xf1, 0xea, 0xed, 1}, {0xfe, 1}, {0xd0, 0x40, 0}, {0xfc}})));
		// The first call only uploads the multi, and the next one plays the first event at once.
		// The delays are one tick of 54 samples, so every process(54) after that plays exactly one
		// event.
		p.process(64);
		EXPECT_GT(s.take(*s.dsp).size(), 86u) << "the first call uploads multi 0";
		EXPECT_TRUE(log.contains("Loading Multi"));

		p.process(1);
		// The six bytes of DSP data pack three to a word, first byte on top, while each MIDI byte
		// below gets a word of its own.
		EXPECT_EQ(s.take(*s.dsp), (std::vector<uint32_t>{0xf07555, 0x0102f7})) << "DSP data, padded";
		p.process(54);
		EXPECT_EQ(s.take(*s.dsp), (std::vector<uint32_t>{0x900000, 0x3c0000, 0x640000})) << "a note as MIDI words";
		p.process(54);
		p.process(54);
		EXPECT_TRUE(s.take(*s.dsp).empty()) << "F1 and FE are not sent";
		testing::internal::CaptureStdout();
		p.process(54);
		EXPECT_EQ(s.take(*s.dsp), (std::vector<uint32_t>{0xd00000, 0x400000}));
		EXPECT_TRUE(p.isStopped());
		// Runs on long after the end, to show that a stopped player does not print its message
		// again.
		p.process(1000);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "Demo song has ended.\n");
		EXPECT_TRUE(log.contains("Demo Playback end reached"));
	}

	// Against the synthetic firmware: multi 0 first, then the notes at the frames their delays give
	TEST(DemoOnDevice, NotesAtTheTimesOfTheirDelays)
	{
		Watchdog w(30s, "demo on B");
		baseLib::test::LogCapture log;
		Device d(syntheticRom(DeviceModel::B), 0, 44100);
		DemoPlayer p(d.getMicrocontroller());
		ASSERT_TRUE(p.loadBinData(concat({g_dspData, {1}, {0xf1, 0xea, 0xed, 0}, {0x90, 0x3c, 0x64, 4}, {0x90, 0x3e, 0x50, 3}, {0xd0, 0x40, 0}, {0xfc}})));
		constexpr uint32_t block = 32;
		testing::internal::CaptureStdout();
		const auto out = play(p, d, block, 2);
		const auto text = testing::internal::GetCapturedStdout();
		EXPECT_TRUE(p.isStopped());
		EXPECT_EQ(count(text, "Demo song has ended."), 1u);
		const auto notes = noteAnswers(out);
		ASSERT_EQ(notes.size(), 2u);
		EXPECT_EQ(notes[0].first, 0x3c);
		EXPECT_EQ(notes[1].first, 0x3e);
		// Taking the difference removes the latency that both answers share, which leaves the
		// delay alone.
		EXPECT_EQ(notes[1].second - notes[0].second, playedAfter(4, 54.0f, block));
		expectMultiEchoed(d, log);
	}

	// The demo song of the installer's first VI2 blob, from the ROM file's demo data
	TEST(DemoOnDevice, SongOfTheInstallerPlaysOnVI2)
	{
		Watchdog w(60s, "demo on VI2");
		baseLib::test::LogCapture log;
		TempFolder dir;
		ASSERT_TRUE(synthetic::writeSyntheticFileSet(dir.path().string()));
		const auto rom = RomLoader::findROM(dir.file("virus_ti.bin"), DeviceModel::VI2);
		ASSERT_TRUE(rom.isValid());
		Device d(rom, 0, 48000);
		DemoPlayerTI p(d.getMicrocontroller());
		ASSERT_TRUE(p.loadBinData(d.getRom().getDemoData()));
		ASSERT_EQ(p.getEvents().size(), 5u);

		DemoPlayerTI fromFile(d.getMicrocontroller());
		EXPECT_TRUE(fromFile.loadFile(dir.write("blob.bin", synthetic::buildPresetFile(0x68000, DeviceModel::VI2, "Syn VI2", true)))) << "cut behind the marker";
		// A failed load leaves the events of the earlier one in place, hence still five below.
		EXPECT_FALSE(fromFile.loadFile(dir.file("none.bin")));
		EXPECT_EQ(fromFile.getEvents().size(), 5u);

		constexpr uint32_t block = 32;
		testing::internal::CaptureStdout();
		const auto out = play(p, d, block, 2);
		const auto text = testing::internal::GetCapturedStdout();
		EXPECT_TRUE(p.isStopped());
		EXPECT_EQ(count(text, "Demo song has ended."), 1u);
		const auto notes = noteAnswers(out);
		ASSERT_EQ(notes.size(), 2u) << "DSP A answers";
		EXPECT_EQ(notes[0].first, 0x3c);
		EXPECT_EQ(notes[1].first, 0x3e);
		// A note-off lies between the two notes, and each of the two delays is rounded up to a
		// block by itself: two delays of 40 samples would take 64 + 64 = 128, not the 96 that one
		// delay of 80 would.
		EXPECT_EQ(notes[1].second - notes[0].second, playedAfter(16, DemoPlayerTI::TickLength, block) + playedAfter(32, DemoPlayerTI::TickLength, block));
		expectMultiEchoed(d, log);
	}

	// The DSP thread's callback and a demo player release the same queue: every event is written
	// exactly once, however the two meet
	TEST(DemoPlay, TwoConsumersOfOneMidiQueueTakeTurns)
	{
		Watchdog w(20s, "two consumers");
		baseLib::test::LogCapture log;
		DspSingle dsp(0x40000, false, nullptr, false);
		Hdi08Queue words(dsp.getHDI08());
		Hdi08MidiQueue queue(dsp, words, false, false);
		constexpr uint32_t events = 200000;

		std::atomic<bool> done{false};
		auto consume = [&] { while (!done.load()) queue.sendPendingMidi(Hdi08MidiQueue::ReleaseAll); };
		std::thread a(consume), b(consume);
		uint64_t taken = 0;
		auto& rx = dsp.getHDI08().rxRing();
		for (uint32_t i = 0; i < events;)
		{
			// A refused event is offered again, as i moves on only when add() succeeds, and
			// emptying the ring in the same loop makes room for what the consumers write.
			if (queue.add(SMidiEvent(MidiEventSource::Host, 0xd0, static_cast<uint8_t>(i & 0x7f))))
				++i;
			while (!rx.empty())
			{
				rx.pop_front();
				++taken;
			}
		}
		// The queue must be empty before done is set, because the consumers leave their loop at
		// the flag even with events still queued.
		while (queue.size())
			std::this_thread::yield();
		done = true;
		a.join();
		b.join();
		// With both threads joined, this one alone moves the remaining words. An event lost or
		// written twice would shift the total away from 400000.
		for (words.exec(); !rx.empty(); words.exec())
		{
			rx.pop_front();
			++taken;
		}
		EXPECT_EQ(taken + words.pendingWords(), 2ull * events) << "two words per channel-pressure event";
	}

	struct TiLoadCase
	{
		const char* name;
		Bytes data;
		bool ok;
		std::vector<Bytes> events;
	};

	class DemoLoadTI : public ::testing::TestWithParam<TiLoadCase> {};

	TEST_P(DemoLoadTI, Records)
	{
		const auto& c = GetParam();
		StillDsps s(DeviceModel::TI);
		DemoPlayerTI p(*s.mc);
		EXPECT_EQ(p.loadBinData(c.data), c.ok);
		ASSERT_EQ(p.getEvents().size(), c.events.size());
		for (size_t i = 0; i < c.events.size(); ++i)
			EXPECT_EQ(p.getEvents()[i].data, c.events[i]) << i;
		EXPECT_EQ(p.getTickLength(), c.ok ? DemoPlayerTI::TickLength : DemoPlayer::DefaultTickLength);
	}

	// Behind F8 50 and two more bytes come records of a length byte, that many data bytes and a
	// two-byte delay; a length of 0 or the end of the data closes the song. In RecordPastTheEnd
	// the second record lacks one delay byte, so it is dropped and the load still succeeds with
	// the first. Without a single record the load fails.
	INSTANTIATE_TEST_SUITE_P(Cases, DemoLoadTI, ::testing::Values(
		TiLoadCase{"Song", synthetic::demoSong(), true, {{0x90, 0x3c, 0x64}, {0x80, 0x3c, 0x00}, {0xf9, 0x90, 0x3e, 0x50}, {0xd0, 0x40}, {0xff}}},
		TiLoadCase{"WrongHeader", {0xf8, 0x51, 0, 0, 1, 0xff, 0, 0, 0}, false, {}},
		TiLoadCase{"NoRecord", {0xf8, 0x50, 0, 0, 0}, false, {}},
		TiLoadCase{"HeaderOnly", {0xf8, 0x50}, false, {}},
		TiLoadCase{"RecordPastTheEnd", {0xf8, 0x50, 0, 0, 2, 0xd0, 0x40, 0, 1, 3, 0x90, 0x40, 0x40, 0}, true, {{0xd0, 0x40}}},
		TiLoadCase{"EndsWithoutZero", {0xf8, 0x50, 0, 0, 1, 0xff, 0x12, 0x34}, true, {{0xff}}}),
		[](const auto& _info) { return std::string(_info.param.name); });

	TEST(DemoLoadTI, DelayIsTheBigEndianValue)
	{
		StillDsps s(DeviceModel::TI);
		DemoPlayerTI p(*s.mc);
		ASSERT_TRUE(p.loadBinData({0xf8, 0x50, 0, 0, 1, 0xff, 0x12, 0x34, 0}));
		EXPECT_EQ(p.getEvents()[0].delay, 0x1234u);
	}

	// A DSP data block spans the events behind it; MIDI in TI words; unknown status bytes skipped
	TEST(DemoPlayTI, DspBlockSpansEventsAndMidiWords)
	{
		baseLib::test::LogCapture log;
		StillDsps s(DeviceModel::TI);
		DemoPlayerTI p(*s.mc);

		Bytes song{0xf8, 0x50, 0, 0};
		// The length is a single byte, so a record holds at most 255 bytes; each one gets a delay
		// of 1.
		auto record = [&](const Bytes& _bytes) { song.push_back(static_cast<uint8_t>(_bytes.size())); song.insert(song.end(), _bytes.begin(), _bytes.end()); song.push_back(0); song.push_back(1); };
		Bytes block(100, 0x11);
		block[0] = 0xf4;
		record(block);									// 419 bytes pending
		record(Bytes(250, 0x22));						// 169
		// The block begun by F4 still lacks 419 - 250 = 169 bytes here, so 173 bytes complete it
		// and leave four for F9 and the pressure message.
		Bytes tail(173, 0x33);
		const uint8_t pressure[] = {0xf9, 0xa0, 0x40, 0x10};
		std::copy(std::begin(pressure), std::end(pressure), tail.end() - 4);
		record(tail);									// 0; then a skipped byte and poly pressure
		record({0xc0, 0x05, 0x00, 0xd1, 0x40, 0xe0, 0x01});
		record({0xff});
		song.push_back(0);
		ASSERT_TRUE(p.loadBinData(song));
		EXPECT_EQ(p.getEvents().size(), 5u);

		p.process(10);
		s.drain();
		p.process(10);
		// Both DSPs receive the whole block: 100 bytes at three to a word make 34 words, the last
		// holding one byte and two zeros.
		for (auto* d : {s.dsp.get(), s.dsp2})
		{
			const auto words = s.take(*d);
			ASSERT_EQ(words.size(), 34u) << "100 bytes";
			EXPECT_EQ(words.front(), 0xf41111u);
			EXPECT_EQ(words.back(), 0x110000u);
		}
		EXPECT_EQ(p.getDspBytesPending(), 419);
		p.process(10);
		EXPECT_EQ(p.getDspBytesPending(), 169);
		EXPECT_EQ(s.take(*s.dsp2).size(), 84u) << "250 bytes";
		s.drain();
		p.process(10);
		EXPECT_EQ(p.getDspBytesPending(), 0);
		for (auto* d : {s.dsp.get(), s.dsp2})
		{
			const auto words = s.take(*d);
			ASSERT_EQ(words.size(), 57u + 3u) << "169 bytes, then the poly pressure";
			EXPECT_EQ(words[56], 0x330000u);
			// MIDI bytes go out one per word with the lower 16 bits set, and the F9 in front of
			// them leaves no word.
			EXPECT_EQ(std::vector<uint32_t>(words.begin() + 57, words.end()), (std::vector<uint32_t>{0xa0ffff, 0x40ffff, 0x10ffff}));
		}
		// C0 05 00 takes three bytes (a program change, which loads a single), D1 two, E0 with its
		// missing byte as 0
		p.process(10);
		const auto words = s.take(*s.dsp);
		// Only the tail is compared, since the single that the program change loads puts its words
		// in front; the size check keeps end() - 5 in range.
		ASSERT_GE(words.size(), 5u);
		EXPECT_EQ(std::vector<uint32_t>(words.end() - 5, words.end()), (std::vector<uint32_t>{0xd1ffff, 0x40ffff, 0xe0ffff, 0x01ffff, 0x00ffff}));
		s.drain();
		testing::internal::CaptureStdout();
		p.process(10);
		p.process(10);
		EXPECT_TRUE(p.isStopped());
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "Demo song has ended.\n");
	}
}
