/*
 * Drives the microcontroller from the host's side with MIDI, SysEx, preset uploads and rate
 * changes, then checks the words it hands to the DSP and the events it gives back. The tests share
 * one rig, which drains the receive ring in place of the firmware and writes the answers. Words
 * stay queued until they are drained, so a test reads away those of its setup before it looks at
 * the ones it is about. An upload stays in flight until its echo is written and picked up by
 * reading the MIDI output, or until process has run for the timeout; requests and further uploads
 * wait for that.
 */
#include "device/dspMultiTI.h"
#include "device/dspSingle.h"
#include "device/microcontroller.h"
#include "device/synthetic/syntheticFirmware.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/syntheticDevice.h"
#include "dsp/peripherals/hdi08.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace virusLib::test
{
	using synthLib::MidiEventSource;
	using synthLib::SMidiEvent;
	using Words = std::vector<uint32_t>;
	using TPreset = Microcontroller::TPreset;

	namespace
	{
		// A microcontroller over the DSP configuration of a model, no DSP thread: the test reads
		// the words the firmware would get and writes the words it would answer.
		struct McRig
		{
			// First member, so it is already capturing while the constructor sets up the ROM, the
			// DSPs and the microcontroller.
			baseLib::test::LogCapture log;
			ROMFile rom;
			std::unique_ptr<DspSingle> dsp;
			DspSingle* dsp2 = nullptr;
			// Last member, so it is destroyed before the DSPs and the ROM it was built on.
			std::unique_ptr<Microcontroller> mc;

			explicit McRig(const DeviceModel _model) : McRig(_model, syntheticRom(_model)) {}

			McRig(const DeviceModel _model, ROMFile _rom) : rom(std::move(_rom))
			{
				if (_model == DeviceModel::TI)
				{
					auto ti = std::make_unique<DspMultiTI>();
					// Taken before the move below. The move hands over ownership but leaves the
					// object where it is on the heap, so this plain pointer stays valid as long as
					// dsp lives.
					dsp2 = &ti->getDSP2();
					dsp = std::move(ti);
				}
				else
				{
					dsp = std::make_unique<DspSingle>(0x40000, false, nullptr, _model == DeviceModel::A);
				}
				mc = std::make_unique<Microcontroller>(*dsp, rom);
				if (dsp2)
					mc->addDsp(*dsp2, true);
			}

			// Every word DSP A's firmware would read, as it reads them
			Words words()
			{
				Words w;
				auto& ring = dsp->getHDI08().rxRing();
				// One exec need not deliver everything that is queued, so the ring is drained and
				// refilled in turns until a turn brings nothing. The limit of 64 turns keeps a
				// test from hanging if words never stop coming.
				for (int i = 0; i < 64; ++i)
				{
					mc->getHdi08().exec();
					if (ring.empty())
						break;
					while (!ring.empty())
						w.push_back(ring.pop_front());
					if (dsp2)
					{
						// The second DSP's words are thrown away, so the result holds DSP A's
						// words alone.
						auto& ring2 = dsp2->getHDI08().rxRing();
						while (!ring2.empty())
							ring2.pop_front();
					}
				}
				return w;
			}

			// The firmware's echo of an upload on every DSP: the preset words after F400F4
			void echo(const TPreset& _preset, const size_t _bytes)
			{
				// Without a TI the second pointer is null and is skipped. With one, both DSPs have
				// to answer.
				for (auto* d : {dsp.get(), dsp2})
				{
					if (!d)
						continue;
					d->getHDI08().writeTX(Hdi08TxParser::WordPresetStart);
					// Three bytes go into a word, the first one highest, and bytes past the end
					// count as 0. 256 bytes make 86 words, the last of which carries byte 255 and
					// two zeros.
					for (size_t i = 0; i < _bytes; i += 3)
						d->getHDI08().writeTX(static_cast<uint32_t>(_preset[i]) << 16 | static_cast<uint32_t>(i + 1 < _bytes ? _preset[i + 1] : 0) << 8 | (i + 2 < _bytes ? _preset[i + 2] : 0));
				}
			}

			std::vector<SMidiEvent> readMidiOut()
			{
				std::vector<SMidiEvent> out;
				mc->readMidiOut(out);
				return out;
			}
		};

		// A parameter change as the firmware gets it: the page goes into the low byte of the first
		// word, then part, parameter and value share the second. Page 0x72, part 5, parameter 40,
		// value 17 gives F4F472 052811.
		Words command(const uint8_t _page, const uint8_t _part, const uint8_t _param, const uint8_t _value)
		{
			return {0xf4f400u | _page, static_cast<uint32_t>(_part) << 16 | static_cast<uint32_t>(_param) << 8 | _value};
		}

		// A preset whose bytes follow from their index, so that a shifted or truncated upload
		// shows up. Byte 0 is the version and bytes 240 to 249 are the name, so _name needs at
		// least ten characters.
		TPreset single(const uint8_t _version, const char* _name = "Test Sing1")
		{
			TPreset p{};
			p[0] = _version;
			for (size_t i = 1; i < 240; ++i)
				p[i] = static_cast<uint8_t>(i & 0x7f);
			for (size_t i = 0; i < 10; ++i)
				p[240 + i] = static_cast<uint8_t>(_name[i]);
			for (size_t i = 250; i < 512; ++i)
				p[i] = static_cast<uint8_t>((i * 3) & 0x7f);
			return p;
		}
	}

	TEST(Microcontroller, TiInitStreamAndTheSevenCommands)
	{
		McRig r(DeviceModel::TI);
		r.mc->sendInitControlCommands();
		const auto w = r.words();

		Words expected;
		auto add = [&](const Words& _w) { expected.insert(expected.end(), _w.begin(), _w.end()); };
		add(command(0x73, 0x40, 127, 0));
		add(command(0x73, 0x40, 16, 0));
		add(command(0x73, 0x40, 16, 0));
		// Parameter and value of the settings that follow as SysEx, in the order in which they
		// must arrive.
		const std::vector<std::pair<uint32_t, uint32_t>> pairs = {
			{0, 0}, {9, 2}, {14, 0}, {109, 100}, {13, 0}, {16, 0}, {25, 1}, {26, 1}, {27, 1}, {28, 1}, {29, 0}, {45, 0},
			{50, 110}, {51, 80}, {52, 127}, {53, 64}, {54, 12}, {59, 1}, {60, 1}, {62, 64}, {64, 1}, {65, 0}, {66, 64},
			{67, 1}, {68, 64}, {69, 0}, {70, 64}, {76, 0}, {87, 1}, {90, 0}, {91, 0}, {92, 64}, {93, 16}, {94, 1},
			{95, 0}, {96, 0}, {106, 1}, {110, 0}, {111, 0}, {112, 0}, {113, 0}, {114, 0}, {115, 0}, {121, 1},
			{124, 0}, {125, 2}, {127, 99}};
		// Each pair becomes one SysEx message packed into four words. Parameter 9 with value 2
		// gives F00020 330110 734009 02F702: the message ends at F7 and the value fills the byte
		// behind it.
		for (const auto& [p, v] : pairs)
			add({0xf00020, 0x330110, 0x734000 | p, v << 16 | 0xf700 | v});
		add(command(0x73, 0x40, 16, 0));
		// Guards the table itself: three commands of 2 words, 47 pairs of 4 words and one more
		// command make 6 + 188 + 2 = 196. The seven commands to part 0 are added after this check.
		ASSERT_EQ(expected.size(), 196u);
		for (const auto& [p, v] : std::vector<std::pair<uint8_t, uint8_t>>{{106, 1}, {124, 0}, {94, 1}, {95, 0}, {127, 92}, {92, 64}, {93, 16}})
			add(command(0x73, 0, p, v));
		EXPECT_EQ(w, expected);
		EXPECT_TRUE(r.log.contains("Sending Init Control Commands"));
		EXPECT_EQ(r.mc->getGlobalSetting(Microcontroller::ParamDeviceId), 16u);
	}

	// Sends the same parameter and value to two different parts. If the page counts as global, the
	// part makes no difference and the second command yields no words; otherwise both must come
	// through.
	TEST(Microcontroller, GlobalCacheIgnoresThePartAndIsPerFamily)
	{
		McRig b(DeviceModel::B);
		b.mc->sendControlCommand(0x72, 0, 40, 17);
		b.mc->sendControlCommand(0x72, 5, 40, 17);
		EXPECT_EQ(b.words(), command(0x72, 0, 40, 17)) << "A/B/C: the second command is cached";

		McRig ti(DeviceModel::TI);
		ti.mc->sendControlCommand(0x72, 0, 40, 17);
		ti.mc->sendControlCommand(0x72, 5, 40, 17);
		Words both = command(0x72, 0, 40, 17);
		const auto second = command(0x72, 5, 40, 17);
		both.insert(both.end(), second.begin(), second.end());
		EXPECT_EQ(ti.words(), both) << "TI: page 0x72 is not the global page";
	}

	// The rate is sent as parameter 16 of part 0x40 on page 0x73, with a code as its value. Rates
	// a fraction of a hertz off still find their code, and 22050 gets 0 just as 44100 does.
	TEST(Microcontroller, SamplerateWords)
	{
		const std::vector<std::pair<float, uint32_t>> rows = {{44100.4f, 0}, {95999.6f, 4}, {32000, 3}, {48000, 1}, {64000, 6}, {88200, 5}, {22050, 0}};
		for (const auto& [rate, n] : rows)
		{
			McRig r(DeviceModel::TI);
			r.mc->setSamplerate(rate);
			EXPECT_EQ(r.words(), (Words{0xf4f473, 0x401000 | n})) << rate;
		}
	}

	// Routing of short MIDI: what reaches the firmware, what changes in the edit buffers
	TEST(Microcontroller, SendMidiRouting)
	{
		struct Row
		{
			const char* name;
			uint32_t playMode;
			uint8_t a, b, c;
			bool passedOn;
		};
		const std::vector<Row> rows = {
			{"single mode, other channel: dropped", 0, 0x92, 60, 100, false},
			{"single mode, own channel", 0, 0x90, 60, 100, true},
			{"multi mode, any channel", 2, 0x92, 60, 100, true},
			{"bank select never passed on", 2, 0xb3, 32, 2, false},
			{"controller of the set", 2, 0xb3, 74, 99, true},
			{"controller 0 passed on", 2, 0xb3, 0, 5, true},
			{"program change not passed on", 2, 0xc3, 1, 0, false},
			{"system messages in single mode", 0, 0xf8, 0, 0, true},
		};
		// A fresh rig for each row, so that no cached setting or queued event of one row affects
		// the next.
		for (const auto& row : rows)
		{
			McRig r(DeviceModel::B);
			r.mc->sendControlCommand(0x72, 0, Microcontroller::ParamMidiChannel, 0);
			r.mc->sendControlCommand(0x72, 0, Microcontroller::ParamPlayMode, static_cast<uint8_t>(row.playMode));
			// Discards the words of the two settings above; they would otherwise make every row
			// look passed on.
			r.words();
			FrontpanelState panel;
			// The return value is true for dropped messages too, so only the words tell whether
			// something was passed on.
			EXPECT_TRUE(r.mc->sendMIDI(SMidiEvent(MidiEventSource::Host, row.a, row.b, row.c), &panel)) << row.name;
			// Pending events have to be released before the ring is read, or a message that was
			// passed on could be missed.
			r.mc->sendPendingMidiEvents(Hdi08MidiQueue::ReleaseAll);
			const auto w = r.words();
			EXPECT_EQ(!w.empty(), row.passedOn) << row.name;
		}

		// controller 74 on channel 3 in multi mode edits part 3; panel flags of the parts on channel 2
		McRig r(DeviceModel::B);
		r.mc->sendControlCommand(0x72, 0, Microcontroller::ParamPlayMode, 2);
		r.mc->sendMIDI(SMidiEvent(MidiEventSource::Host, 0xb3, 74, 99));
		TPreset p{};
		r.mc->getSingle(0, 3, p);
		EXPECT_EQ(p[74], 99);
		TPreset multi{};
		// Bytes 64 to 79 of the multi hold the channels of the 16 parts, counted from 0. Status
		// 0x92 is channel 2, so the panel flag must be set for exactly those parts whose byte is
		// 2.
		r.mc->getMulti(0, 0, multi);
		FrontpanelState panel;
		r.mc->sendMIDI(SMidiEvent(MidiEventSource::Host, 0x92, 60, 100), &panel);
		for (uint8_t i = 0; i < 16; ++i)
			EXPECT_EQ(panel.m_midiEventReceived[i], multi[64 + i] == 2) << "part " << int(i);

		// bank select in multi mode sets the part's bank, in single mode the single-mode bank
		r.mc->sendMIDI(SMidiEvent(MidiEventSource::Host, 0xb5, 32, 7));
		// Fetched again because the local copy dates from before the bank select. Status 0xb5
		// addressed part 5, whose bank is byte 32 + 5.
		r.mc->getMulti(0, 0, multi);
		EXPECT_EQ(multi[32 + 5], 7);

		// poly pressure edits page B only with "Midi Control High Page" 1, and is echoed
		r.mc->sendMIDI(SMidiEvent(MidiEventSource::Host, 0xa3, 13, 55));
		r.mc->getSingle(0, 3, p);
		// Page B starts at byte 128 of a single, so parameter 13 of that page is byte 141.
		EXPECT_NE(p[141], 55);
		EXPECT_TRUE(r.readMidiOut().empty());
		r.mc->sendControlCommand(0x72, 0, Microcontroller::ParamMidiControlHighPage, 1);
		r.mc->sendMIDI(SMidiEvent(MidiEventSource::Host, 0xa3, 13, 55));
		r.mc->getSingle(0, 3, p);
		EXPECT_EQ(p[141], 55);
		const auto out = r.readMidiOut();
		ASSERT_EQ(out.size(), 1u);
		EXPECT_EQ(out[0].source, MidiEventSource::Device);
	}

	// With no bank to choose from, a bank select must still count as handled, and a program change
	// must report failure.
	TEST(Microcontroller, SingleModeBankWithoutBanksChangesNothing)
	{
		synthetic::AbcImageOptions o;
		o.singleCount = 0;
		McRig r(DeviceModel::B, ROMFile(synthetic::buildAbcImage(synthetic::makeSyntheticProgram(DeviceModel::B), o), "none.bin", DeviceModel::B));
		ASSERT_EQ(r.mc->getSingleBankCount(), 0u);
		r.mc->sendControlCommand(0x72, 0, Microcontroller::ParamPlayMode, 0);
		r.mc->sendControlCommand(0x72, 0, Microcontroller::ParamMidiChannel, 0);
		EXPECT_TRUE(r.mc->sendMIDI(SMidiEvent(MidiEventSource::Host, 0xb0, 32, 0)));
		EXPECT_FALSE(r.mc->partProgramChange(64, 0));
	}

	TEST(Microcontroller, UploadWordCountsPerVersionClass)
	{
		// words counts the preset words without the two header words, zeroTail the words at the
		// end that must be 0.
		struct Row { DeviceModel model; uint8_t version; uint8_t isMulti; size_t words; size_t zeroTail; };
		const std::vector<Row> rows = {
			{DeviceModel::B, 12, 0, 86, 0}, {DeviceModel::B, 6, 0, 86, 0}, {DeviceModel::B, 12, 1, 86, 0},
			{DeviceModel::TI, 12, 0, 171, 0}, {DeviceModel::TI, 6, 0, 171, 85}, {DeviceModel::TI, 7, 1, 86, 0},
		};
		// Model B takes 86 words, which is 258 bytes. The TI takes all 512 bytes of a single in
		// 171 words, but a version 6 single fills only the first 86 of them and the other 85 are
		// 0.
		for (const auto& row : rows)
		{
			McRig r(row.model);
			const auto p = single(row.version);
			ASSERT_TRUE(r.mc->sendPreset(row.isMulti ? 0 : 64, p, row.isMulti));
			const auto w = r.words();
			ASSERT_EQ(w.size(), 2 + row.words) << int(row.version);
			EXPECT_EQ(w[0], Microcontroller::PresetUploadWord);
			// 0x10 marks a single and 0x11 a multi, followed by the program number: a single for
			// 64 gives 104000, a multi 110000.
			EXPECT_EQ(w[1], static_cast<uint32_t>(0x10 + row.isMulti) << 16 | (row.isMulti ? 0u : 64u << 8));
			EXPECT_EQ(w[2], static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
			for (size_t i = 0; i < row.zeroTail; ++i)
				EXPECT_EQ(w[w.size() - 1 - i], 0u);
			if (row.words == 171 && row.zeroTail == 0)
			{
				// 171 words have room for 513 bytes, one more than the preset has, so the lowest
				// byte of the last word is 0. Here the word is 7A7D00.
				EXPECT_EQ(w.back(), static_cast<uint32_t>(p[510]) << 16 | p[511] << 8);
			}
			if (row.model == DeviceModel::B && !row.isMulti && row.version == 12)
			{
				EXPECT_EQ(w.back(), static_cast<uint32_t>(p[255]) << 16 | p[256] << 8 | p[257]) << "bytes 0 to 257";
			}
		}
	}

	// One upload is in flight at a time and the rest are queued. The pending count covers the
	// queue alone, without the upload in flight.
	TEST(Microcontroller, PresetQueueDropsTheOtherModeAndKeepsTheNewestPerSlot)
	{
		McRig r(DeviceModel::B);
		ASSERT_TRUE(r.mc->sendPreset(3, single(12), 0));	// in flight
		EXPECT_TRUE(r.mc->isPresetUpgradePending());
		r.mc->sendPreset(0, single(12), 1);
		r.mc->sendPreset(5, single(12, "First one "), 0);
		r.mc->sendPreset(5, single(12, "Second one"), 0);
		EXPECT_EQ(r.mc->getPendingPresetCount(), 2u) << "the multi and the newest single of part 5";
		r.mc->sendPreset(64, single(12), 0);
		EXPECT_EQ(r.mc->getPendingPresetCount(), 1u) << "single mode drops the queued multi mode presets";
		// The literal is split in two because the letters b, a and d would otherwise be read as
		// further hex digits of the escape.
		EXPECT_FALSE(r.mc->sendPreset(64, single(12, "\x01" "bad name "), 0)) << "byte 240 outside 0x20..0x7F";

		// once the echo is in, process starts the queued one
		r.words();
		// The words of the first upload were drained just before, so what is read after process
		// belongs to the queued preset alone.
		r.echo(single(12), 256);
		r.readMidiOut();
		EXPECT_FALSE(r.mc->isPresetUpgradePending());
		r.mc->process();
		const auto w = r.words();
		ASSERT_GE(w.size(), 2u);
		EXPECT_EQ(w[1], 0x104000u);
		EXPECT_EQ(r.mc->getPendingPresetCount(), 0u);
	}

	// Bank 0 is the edit buffer, whose content is not settled while an upload waits for its echo.
	// A request for it is therefore held back and answered later, to the source that asked.
	TEST(Microcontroller, RequestsWaitForTheEchoAndAreReplayed)
	{
		McRig r(DeviceModel::B);
		auto p = single(5);
		ASSERT_TRUE(r.mc->sendPreset(64, p, 0));
		r.words();
		std::vector<SMidiEvent> answers;
		EXPECT_FALSE(r.mc->sendSysex(sysex({0x30, 0x00, 0x40}), answers, MidiEventSource::Editor)) << "deferred";
		EXPECT_TRUE(answers.empty());
		EXPECT_TRUE(r.mc->sendSysex(sysex({0x30, 0x01, 0x00}), answers, MidiEventSource::Editor));
		EXPECT_EQ(answers.size(), 1u) << "a RAM bank is answered at once";

		// the firmware echoes the upgraded preset; the replayed request answers it
		auto upgraded = p;
		upgraded[0] = 12;
		r.echo(upgraded, 256);
		const auto out = r.readMidiOut();
		ASSERT_EQ(out.size(), 1u);
		EXPECT_EQ(out[0].source, MidiEventSource::Editor);
		// Nine header bytes, 256 preset bytes, checksum and F7 make 267. The preset starts at byte
		// 9, so that byte is its version.
		ASSERT_EQ(out[0].sysex.size(), 267u);
		EXPECT_EQ(out[0].sysex[9], 12) << "the edit buffer holds the echo";
		EXPECT_TRUE(r.log.contains("with upgraded preset"));
		EXPECT_EQ(r.mc->getPendingSysexCount(), 0u);
	}

	// The echo replaces the edit buffer when it is next read; a parameter edited after the upload,
	// while its echo is under way or before anything read the buffer, must survive that
	TEST(Microcontroller, EditsAfterAnUploadSurviveItsEcho)
	{
		struct Case { const char* name; bool editBeforeEcho; };
		for (const auto& c : {Case{"edited while the echo is under way", true}, Case{"edited after the echo, before a read", false}})
		{
			SCOPED_TRACE(c.name);
			McRig r(DeviceModel::B);
			auto p = single(5);
			ASSERT_TRUE(r.mc->sendPreset(64, p, 0));
			r.words();
			auto upgraded = p;
			upgraded[0] = 12;
			std::vector<SMidiEvent> answers;
			// Sets parameter 17 of the single-mode part to 99. The upload and its echo both hold
			// 17 there, so 99 can only come from this edit.
			const auto edit = [&] { r.mc->sendSysex(sysex({0x70, 0x40, 17, 99}), answers, MidiEventSource::Editor); };
			if (c.editBeforeEcho)
				edit();
			r.echo(upgraded, 256);
			r.readMidiOut();
			if (!c.editBeforeEcho)
				edit();
			Microcontroller::TPreset buf{};
			ASSERT_TRUE(r.mc->getSingle(0, 64, buf));
			EXPECT_EQ(buf[0], 12) << "the echo was taken";
			EXPECT_EQ(buf[17], 99) << "the edit was kept";
		}
	}

	// A host's rate change sets the echo timeout while the DSP thread's frames count against it:
	// the two meet only under the microcontroller's lock (ThreadSanitizer checks)
	TEST(Microcontroller, EchoTimeoutSetWhileTheFramesCountAgainstIt)
	{
		McRig r(DeviceModel::B);
		// Far more frames than the 2000 that are counted below, so giving up here would mean a
		// miscounted or corrupted timeout.
		r.mc->setEchoTimeoutFrames(1000000);
		ASSERT_TRUE(r.mc->sendPreset(64, single(5), 0));
		r.words();
		std::thread frames([&]
		{
			for (int i = 0; i < 2000; ++i)
				r.mc->process();
		});
		for (uint32_t i = 0; i < 2000; ++i)
			r.mc->setEchoTimeoutFrames(1000000 + i);
		frames.join();
		EXPECT_FALSE(r.log.contains("giving up"));
	}

	// An echo that does not come within the timeout is given up; when it comes late it is dropped
	TEST(Microcontroller, LostEchoIsGivenUpAndALateOneDiscarded)
	{
		McRig r(DeviceModel::B);
		r.mc->setEchoTimeoutFrames(100);
		auto p = single(5);
		ASSERT_TRUE(r.mc->sendPreset(64, p, 0));
		r.mc->sendPreset(0, single(5, "Queued one"), 0);
		r.words();
		// Each process call counts as one frame against the timeout of 100. Within these calls the
		// first upload is given up and the queued one is sent.
		for (int i = 0; i < 100; ++i)
			r.mc->process();
		EXPECT_TRUE(r.log.contains("giving up"));
		// the queued preset went out (and now waits for its own echo)
		EXPECT_EQ(r.mc->getPendingPresetCount(), 0u);
		const auto w = r.words();
		ASSERT_GE(w.size(), 2u);
		EXPECT_EQ(w[1], 0x100000u);

		// the late echo of the first preset is dropped, the second one's echo lands in part 0
		auto late = p;
		// A version found in neither upload, so the late echo would be recognised if it reached an
		// edit buffer.
		late[0] = 99;
		// Echoes are matched to uploads by order: the one for the abandoned upload comes first and
		// has to be swallowed, or it would be taken for the answer to the second.
		r.echo(late, 256);
		auto second = single(5, "Queued one");
		second[0] = 12;
		r.echo(second, 256);
		r.readMidiOut();
		TPreset buf{};
		r.mc->getSingle(0, 64, buf);
		EXPECT_EQ(buf[0], 5) << "not replaced by the late echo";
		r.mc->getSingle(0, 0, buf);
		EXPECT_EQ(buf[0], 12);
	}

	TEST(Microcontroller, BankScanOfSyntheticImages)
	{
		McRig r(DeviceModel::B);
		// image bank 0 holds 16 singles, image bank 1 none: protocol bank 1 only
		EXPECT_EQ(r.mc->getSingleBankCount(), 1u);
		TPreset p{};
		EXPECT_TRUE(r.mc->getSingle(1, 15, p));
		EXPECT_FALSE(r.mc->getSingle(1, 16, p));
		EXPECT_EQ(p[0], 0);
		TPreset edit{};
		r.mc->getSingle(0, 64, edit);
		r.mc->getSingle(1, 0, p);
		EXPECT_EQ(edit, p) << "single 0 of bank 1 in the single-mode edit buffer";

		// a single without a readable name ends the scan: the singles before it form the bank
		synthetic::AbcImageOptions o;
		auto image = synthetic::buildAbcImage(synthetic::makeSyntheticProgram(DeviceModel::B), o);
		// Singles lie 256 bytes apart in the image, and this is the second name byte of single 5.
		// Value 0x01 is not a readable character, which leaves singles 0 to 4.
		image[synthetic::AbcSingleOffset + 5 * 256 + 241] = 0x01;
		McRig cut(DeviceModel::B, ROMFile(image, "cut.bin", DeviceModel::B));
		EXPECT_EQ(cut.mc->getSingleBankCount(), 1u);
		EXPECT_TRUE(cut.mc->getSingle(1, 4, p));
		EXPECT_FALSE(cut.mc->getSingle(1, 5, p));

		// the TI family: RAM banks 1 and 2 are copies of image banks 0 and 1
		McRig ti(DeviceModel::TI);
		// Bank 0 stands for the edit buffers and is not counted. The first image bank therefore
		// follows the two RAM banks as bank 3, and its single 0 must equal that of bank 1.
		ASSERT_GE(ti.mc->getSingleBankCount(), 3u);
		TPreset a{}, c{};
		ti.mc->getSingle(1, 0, a);
		ti.mc->getSingle(3, 0, c);
		EXPECT_EQ(a, c);
	}
}
