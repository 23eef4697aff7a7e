/*
 * Checks how the microcontroller answers, defers and applies SysEx messages, once for a B and once
 * for a TI model. No DSP thread runs, so the fixture plays the firmware: drain discards the words
 * sent to it, and echoAll supplies the preset echo the microcontroller waits for. Until that echo
 * arrives, further uploads and some requests stay queued, so most sequences here depend on when
 * the two helpers are called. Results are read from the answers, the stored presets, the pending
 * counts and the captured log.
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
#include <numeric>

namespace virusLib::test
{
	using synthLib::MidiEventSource;
	using synthLib::SMidiEvent;
	using TPreset = Microcontroller::TPreset;

	namespace
	{
		// The protocol of one family, no DSP thread; the words towards the firmware are dropped
		struct Protocol : ::testing::TestWithParam<DeviceModel>
		{
			// Members are built in this order and destroyed in reverse: the log already captures
			// while the ROM is made, and mc goes before the dsp it was built on.
			baseLib::test::LogCapture log;
			ROMFile rom = syntheticRom(GetParam());
			std::unique_ptr<DspSingle> dsp;
			std::unique_ptr<Microcontroller> mc;
			bool ti = isTIFamily(GetParam());

			Protocol()
			{
				if (ti)
				{
					auto t = std::make_unique<DspMultiTI>();
					// The reference stays valid after the move below, since moving the unique_ptr
					// does not move the object it owns.
					DspSingle& b = t->getDSP2();
					dsp = std::move(t);
					mc = std::make_unique<Microcontroller>(*dsp, rom);
					mc->addDsp(b, true);
				}
				else
				{
					dsp = std::make_unique<DspSingle>(0x40000, false, nullptr, false);
					mc = std::make_unique<Microcontroller>(*dsp, rom);
				}
			}

			// The page byte that these tests use for device-wide parameters depends on the family.
			// Parameters of a multi's part are sent on 0x72 for both.
			uint8_t page() const { return ti ? 0x73 : 0x72; }

			// Takes the place of a DSP that reads its input: each round lets the queues hand on
			// words and then empties the receive rings. Several rounds are needed when more words
			// wait than one ring can hold.
			void drain()
			{
				for (int i = 0; i < 8; ++i)
				{
					mc->getHdi08().exec();
					for (size_t q = 0; q < mc->getHdi08().size(); ++q)
					{
						auto& ring = mc->getHdi08().getQueue(q).getHDI08().rxRing();
						while (!ring.empty())
							ring.pop_front();
					}
				}
			}

			// The echo of the last upload on every DSP, so that the microcontroller is idle again
			void echoAll()
			{
				for (size_t q = 0; q < mc->getHdi08().size(); ++q)
				{
					auto& hdi = mc->getHdi08().getQueue(q).getHDI08();
					// Zero or less means that this DSP's parser expects no echo, and words sent to
					// it anyway would be stray.
					const auto remaining = mc->getTxParsers()[q].getRemainingPresetBytes();
					if (remaining <= 0)
						continue;
					hdi.writeTX(Hdi08TxParser::WordPresetStart);
					// A word carries three bytes and the count is rounded up: 256 bytes take 86
					// words, 512 take 171.
					for (int i = 0; i < remaining; i += 3)
						hdi.writeTX(0x0c2020);
				}
				std::vector<SMidiEvent> out;
				// The echo takes effect only when the parsers read the words here. The MIDI output
				// itself is of no interest.
				mc->readMidiOut(out);
			}

			// Returns the answers to one message. The flag in _result is false when the message
			// was deferred, which DeferralPerCommand relies on.
			std::vector<SMidiEvent> send(const std::vector<uint8_t>& _msg, bool* _result = nullptr)
			{
				std::vector<SMidiEvent> answers;
				const bool r = mc->sendSysex(_msg, answers, MidiEventSource::Editor);
				if (_result)
					*_result = r;
				return answers;
			}

			void init()
			{
				mc->sendInitControlCommands();
				// Removes the words of the init commands, so that a test later counts or searches
				// only its own.
				drain();
			}
		};

		TPreset namedSingle(const uint8_t _version)
		{
			auto p = synthetic::makeSingle("Proto Sing", _version, 5);
			return p;
		}

		std::vector<uint8_t> withDeviceId(std::vector<uint8_t> _m, const uint8_t _id)
		{
			// Byte 5 is the device ID, after F0 and the four bytes 00 20 33 01.
			_m[5] = _id;
			return _m;
		}
	}

	TEST_P(Protocol, RequestSingleOfTheEditBufferIsADumpWithItsChecksums)
	{
		const auto answers = send(sysex({0x30, 0x00, 0x40}));
		ASSERT_EQ(answers.size(), 1u);
		const auto& s = answers[0].sysex;
		// 267 is 9 header bytes, 256 data bytes, a checksum and F7. TI adds 256 data bytes and a
		// second checksum before F7: 267 + 257 = 524.
		ASSERT_EQ(s.size(), ti ? 524u : 267u);
		EXPECT_EQ(answers[0].source, MidiEventSource::Editor);
		EXPECT_EQ(std::vector<uint8_t>(s.begin() + 1, s.begin() + 6), (std::vector<uint8_t>{0x00, 0x20, 0x33, 0x01, 0x10}));
		EXPECT_EQ(s[6], 0x10);
		EXPECT_EQ(s[7], 0x00);
		EXPECT_EQ(s[8], 0x40);
		// Sums from the device ID at byte 5 up to, but not including, _end and keeps the low 7
		// bits, so that the checksum is a valid SysEx data byte.
		const auto sum = [&](const size_t _end) { return static_cast<uint8_t>(std::accumulate(s.begin() + 5, s.begin() + static_cast<ptrdiff_t>(_end), 0u) & 0x7f); };
		EXPECT_EQ(s[265], sum(265));
		if (ti)
		{
			EXPECT_EQ(s[522], sum(522)) << "the second checksum covers the first";
		}
		EXPECT_EQ(s.back(), 0xf7);
	}

	TEST_P(Protocol, DeviceIdBeforeAndAfterTheInitCommands)
	{
		const auto request = sysex({0x30, 0x00, 0x40});
		EXPECT_TRUE(send(withDeviceId(request, 0x05)).empty()) << "before the init only 0x10";
		EXPECT_EQ(send(request).size(), 1u);
		init();
		mc->sendControlCommand(page(), 0, Microcontroller::ParamDeviceId, 5);
		EXPECT_EQ(send(withDeviceId(request, 0x05)).size(), 1u);
		EXPECT_EQ(send(request).size(), 1u) << "0x10 is accepted by every device";
		EXPECT_TRUE(send(withDeviceId(request, 0x06)).empty());
		mc->sendControlCommand(page(), 0, Microcontroller::ParamDeviceId, 0x10);
		EXPECT_EQ(send(withDeviceId(request, 0x06)).size(), 1u) << "a device with ID 0x10 answers every ID";
	}

	TEST_P(Protocol, DeferralPerCommand)
	{
		init();
		// No echo follows this upload, so it stays outstanding while all the rows below are sent.
		ASSERT_TRUE(mc->sendPreset(64, namedSingle(5), 0));
		ASSERT_TRUE(mc->isPresetUpgradePending());
		struct Row { std::vector<uint8_t> msg; bool deferred; };
		const std::vector<Row> rows = {
			{sysex({0x30, 0x00, 0x40}), true}, {sysex({0x31, 0x00, 0x00}), true},
			{sysex({0x30, 0x01, 0x00}), false}, {sysex({0x31, 0x01, 0x00}), false},
			{sysex({0x32, 0x01}), false}, {sysex({0x33, 0x01}), false},
			{sysex({0x34}), true}, {sysex({0x35}), false}, {sysex({0x36}), true},
		};
		for (const auto& row : rows)
		{
			bool result = true;
			const auto answers = send(row.msg, &result);
			EXPECT_EQ(!result, row.deferred) << std::hex << int(row.msg[6]);
			if (row.deferred)
			{
				EXPECT_TRUE(answers.empty());
			}
			else if (row.msg[6] != 0x31 && row.msg[6] != 0x33)	// a multi whose byte 240 is no character is not answered
			{
				EXPECT_FALSE(answers.empty()) << std::hex << int(row.msg[6]);
			}
		}
		// The rows marked as deferred: 30 and 31 for bank 0, then 34 and 36.
		EXPECT_EQ(mc->getPendingSysexCount(), 4u);
		drain();
		// Completes the upload from the start of the test, which lets the deferred messages run.
		echoAll();
		EXPECT_EQ(mc->getPendingSysexCount(), 0u) << "replayed once idle";
	}

	TEST_P(Protocol, ControllerDump)
	{
		const auto a = send(sysex({0x37, 0x00, 0x03}));
		// 87 control changes on the channel of part 3, hence status B3, then 97 poly pressure
		// events whose status stays A0: 184 in all.
		ASSERT_EQ(a.size(), 87u + 97u);
		for (size_t i = 0; i < 87; ++i)
			EXPECT_EQ(a[i].a, 0xb3);
		for (size_t i = 87; i < a.size(); ++i)
			EXPECT_EQ(a[i].a, 0xa0);
		EXPECT_EQ(a[0].b, 5);
		EXPECT_EQ(a[86].b, 123);
		EXPECT_EQ(a[87].b, 1);
		EXPECT_EQ(a.back().b, 124);
		EXPECT_TRUE(send(sysex({0x37, 0x00, 0x20})).empty()) << "part 32";
		EXPECT_EQ(send(sysex({0x37, 0x00, 0x40})).size(), 184u);
	}

	TEST_P(Protocol, PlayModeUploadsTheEditBuffers)
	{
		init();
		drain();
		bool r = false;
		send(sysex({page(), 0x00, 122, 1}), &r);
		EXPECT_TRUE(r);
		// Nothing has been echoed since the switch, so the multi still blocks the singles behind
		// it.
		EXPECT_EQ(mc->getPendingPresetCount(), 16u) << "the multi in flight, the 16 part singles queued";
		send(sysex({page(), 0x00, 122, 0}), &r);
		EXPECT_EQ(mc->getPendingPresetCount(), 1u) << "single mode drops the queued multi mode presets";
	}

	TEST_P(Protocol, MultiParametersOfPartsBeyond15AreIgnored)
	{
		init();
		send(sysex({page(), 0x00, 122, 2}));
		echoAll();
		// Uploads go out one at a time, so each round completes one and lets process start the
		// next. The snapshot below is taken after the mode change has settled.
		for (int i = 0; i < 20; ++i)
		{
			drain();
			echoAll();
			mc->process();
		}
		TPreset before{};
		mc->getMulti(0, 0, before);
		// 16 and 127 are the ends of the invalid range. 64 is missing because it is a valid
		// address, that of the single mode, as PartProgramAndMultiLoads uses it.
		for (const uint8_t part : {uint8_t(16), uint8_t(63), uint8_t(65), uint8_t(127)})
		{
			for (const uint8_t param : {uint8_t(31), uint8_t(32), uint8_t(33), uint8_t(34), uint8_t(41)})
			{
				bool r = false;
				send(sysex({0x72, part, param, 7}), &r);
				EXPECT_TRUE(r);
			}
			if (!ti)
				send(sysex({0x70, part, 113, 9}));	// "Delay Send" of a part beyond 15
		}
		TPreset after{};
		mc->getMulti(0, 0, after);
		// The multi holds tables of 16 bytes, one byte per part, with banks from 32, programs from
		// 48 and channels from 64. A bank written for part 16 would land on 32 + 16 = 48, the
		// program of part 0, so a missing range check shows up as a changed byte.
		EXPECT_EQ(before, after);

		// part 3 of parameter 34 (its MIDI channel) and 31 (its bank, no load)
		send(sysex({0x72, 3, 34, 9}));
		send(sysex({0x72, 3, 31, 1}));
		mc->getMulti(0, 0, after);
		EXPECT_EQ(after[64 + 3], 9);
		EXPECT_EQ(after[32 + 3], 1);
		if (!ti)
		{
			send(sysex({0x70, 3, 113, 9}));
			mc->getMulti(0, 0, after);
			EXPECT_EQ(after[192 + 3], 9);
		}
	}

	// Bank and program of a part, and a multi of the multi bank, load through uploads
	TEST_P(Protocol, PartProgramAndMultiLoads)
	{
		init();
		send(sysex({page(), 0x00, 122, 2}));
		drain();
		echoAll();
		// Same settling as above, but it stops once nothing is queued. The bound keeps a stuck
		// queue from looping forever, and the assertion after it reports that case.
		for (int i = 0; i < 20 && mc->getPendingPresetCount(); ++i)
		{
			mc->process();
			drain();
			echoAll();
		}
		ASSERT_EQ(mc->getPendingPresetCount(), 0u);

		// Empties the first DSP's receive ring and returns the word after the upload marker, or 0
		// if no upload was sent. The words are consumed, so each upload can be looked up only
		// once.
		auto uploadHeader = [&]
		{
			auto& ring = dsp->getHDI08().rxRing();
			std::vector<uint32_t> w;
			mc->getHdi08().exec();
			while (!ring.empty())
				w.push_back(ring.pop_front());
			for (size_t i = 0; i + 1 < w.size(); ++i)
			{
				if (w[i] == Microcontroller::PresetUploadWord)
					return w[i + 1];
			}
			return 0u;
		};

		send(sysex({0x72, 3, 32, 1}));		// bank 1 for part 3: loads its program
		// The top byte is 0x10, as in a single dump, and the next one is the part, here 3.
		EXPECT_EQ(uploadHeader(), 0x100300u);
		// Without this echo the next load would wait in the queue and uploadHeader would find
		// nothing.
		echoAll();
		send(sysex({0x72, 3, 33, 7}));		// program 7 of that bank
		EXPECT_EQ(uploadHeader(), 0x100300u);
		TPreset multi{};
		mc->getMulti(0, 0, multi);
		EXPECT_EQ(multi[48 + 3], 7);
		echoAll();
		TPreset expected{}, got{};
		mc->getSingle(1, 7, expected);
		drain();

		send(sysex({0x72, 0, 105, 2}));		// multi 2 of the multi bank
		// 0x11 marks a multi, as in a multi dump, and 02 is the number that was asked for.
		EXPECT_EQ(uploadHeader(), 0x110200u);
		bool r = false;
		send(sysex({0x72, 1, 105, 2}), &r);
		EXPECT_TRUE(r) << "only part 0 loads a multi";

		// part 64 sets the single-mode bank for parameters 31 and 32
		send(sysex({0x72, 64, 31, 1}), &r);
		EXPECT_TRUE(r);
		(void)got;
	}

	TEST_P(Protocol, PagesOfTheOtherFamilyAndUnknownCommands)
	{
		init();
		bool r = false;
		send(sysex({0x6e, 0x00, 10, 5}), &r);
		EXPECT_TRUE(r);
		// Counts words still queued and words already in the ring, since the message may have got
		// as far as either. Both were empty after init.
		const auto pending = mc->getHdi08().getQueue(0).pendingWords() + mc->getHdi08().getQueue(0).getHDI08().rxRing().size();
		EXPECT_EQ(pending, ti ? 2u : 0u) << "page 0x6E is a TI page";
		send(sysex({0x5f}), &r);
		EXPECT_TRUE(r);
		EXPECT_TRUE(log.contains("Unknown sysex command 5f"));
		EXPECT_TRUE(send({0xf0, 0x00, 0x20, 0x33, 0x01, 0x10}).empty()) << "too short";
	}

	TEST_P(Protocol, DumpsAreTakenWithoutTheirChecksums)
	{
		init();
		const auto p = namedSingle(12);
		const auto dump = ti ? synthetic::singleDumpTI(0, 64, p) : synthetic::singleDumpABC(0, 64, p);
		bool r = false;
		send(dump, &r);
		EXPECT_TRUE(r);
		TPreset got{};
		mc->getSingle(0, 64, got);
		// Only the TI dump carries all 512 bytes; for the other family just the first 256 are sent
		// and compared.
		const size_t n = ti ? 512 : 256;
		EXPECT_TRUE(std::equal(p.begin(), p.begin() + static_cast<ptrdiff_t>(n), got.begin()));

		// a multi dump of 267 bytes leaves bytes 256 to 511 zero
		auto multi = synthetic::makeMulti("Proto Mult", 3);
		// Data fills bytes 9 to 264. Byte 265, the place of the checksum, stays 0 instead of being
		// computed, and the dump must still be stored.
		std::vector<uint8_t> m(267, 0);
		const uint8_t header[] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x11, 0x01, 0x05};
		std::copy(std::begin(header), std::end(header), m.begin());
		std::copy(multi.begin(), multi.begin() + 256, m.begin() + 9);
		m.back() = 0xf7;
		send(m, &r);
		EXPECT_TRUE(r);
		TPreset stored{};
		mc->getMulti(1, 5, stored);
		EXPECT_TRUE(std::equal(multi.begin(), multi.begin() + 256, stored.begin()));
		EXPECT_TRUE(std::all_of(stored.begin() + 256, stored.end(), [](uint8_t _b) { return _b == 0; }));

		// writing a multi to bank 2 is refused with a log line and true
		EXPECT_TRUE(mc->writeMulti(2, 0, stored));
		EXPECT_TRUE(log.contains("We do not support writing to RAM or ROM, attempt to write multi to bank "));
	}

	TEST_P(Protocol, GetStateWhileAnEchoIsOutstandingIsFull)
	{
		init();
		// The size without anything outstanding is the baseline for the comparison below.
		std::vector<uint8_t> idle;
		ASSERT_TRUE(mc->getState(idle, synthLib::StateType::CurrentProgram));
		ASSERT_TRUE(mc->sendPreset(64, namedSingle(5), 0));
		mc->sendPreset(64, namedSingle(6), 0);	// queued behind the first
		std::vector<uint8_t> busy;
		ASSERT_TRUE(mc->getState(busy, synthLib::StateType::CurrentProgram));
		// Only one dump is added although two presets were sent: the one in flight is not appended
		// a second time, just the one still waiting.
		EXPECT_EQ(busy.size(), idle.size() + (ti ? 524u : 267u)) << "the arrangement, then the queued preset";
		std::vector<uint8_t> total;
		ASSERT_TRUE(mc->getState(total, synthLib::StateType::Global));
		EXPECT_GT(total.size(), busy.size());
		EXPECT_EQ(mc->getPendingSysexCount(), 0u) << "nothing deferred";
	}

	// One model of each family, so that both sides of every check on ti are run.
	INSTANTIATE_TEST_SUITE_P(Families, Protocol, ::testing::Values(DeviceModel::B, DeviceModel::TI),
		[](const auto& _info) { return getModelName(_info.param); });
}
