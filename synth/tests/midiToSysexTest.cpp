/*
 * Checks how SysEx messages are taken out of raw dumps and MIDI files, how they are written back,
 * and how files and data folders are found. getSysexFromData picks the mode by the file header:
 * well-formed MIDI files are read event by event, other MIDI data is scanned byte by byte, and
 * data without the header is split as raw SysEx. The small builders track() and file() assemble
 * MIDI files for the tables. Output lists are appended to, so many tests start with a marker entry
 * that has to survive. The last test feeds seeded random and damaged data to the same readers.
 */
#include "synth/midiToSysex.h"

#include "base/os.h"
#include "base/tests/support/logCapture.h"
#include "synth/dataFolders.h"

#include "base/fuzzMutator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include <unistd.h>

namespace
{
	using namespace synthLib;
	using Bytes = std::vector<uint8_t>;
	namespace fs = std::filesystem;

	// One row of the splitting tests; the name is printed when the row fails.
	struct SplitCase
	{
		const char* name;
		Bytes data;
		SysexMessages expected;
	};

	TEST(SplitSysex, RawMode)
	{
		// In raw mode a message runs from 0xf0 to the next 0xf7. Another 0xf0 in between is plain
		// data, and a message without an end is dropped.
		const SplitCase cases[] = {
			{"two messages", {0xf0, 1, 0xf7, 0xf0, 2, 0xf7}, {{0xf0, 1, 0xf7}, {0xf0, 2, 0xf7}}},
			{"start inside a message", {0xf0, 1, 0xf0, 2, 0xf7}, {{0xf0, 1, 0xf0, 2, 0xf7}}},
			{"unterminated last", {0xf0, 1, 0xf7, 0xf0, 2}, {{0xf0, 1, 0xf7}}},
			{"bytes around are ignored", {5, 0xf7, 0xf0, 1, 0xf7, 9, 9, 0xf0, 2, 0xf7, 3}, {{0xf0, 1, 0xf7}, {0xf0, 2, 0xf7}}},
			{"empty", {}, {}},
		};
		for (const auto& c : cases)
		{
			SysexMessages out{{0x42}};	// appended to, never cleared
			splitMultipleSysex(out, c.data, false);
			SysexMessages expected{{0x42}};
			expected.insert(expected.end(), c.expected.begin(), c.expected.end());
			EXPECT_EQ(expected, out) << c.name;
		}
	}

	TEST(SplitSysex, MidiFileMode)
	{
		// These rows have no file header, so they exercise the byte scan directly. A length after
		// 0xf0 is skipped if it is in its shortest form: 0x81 0x00 is 128 and goes, 0x80 0x05 is a
		// padded 5 and stays as data. The value need not match the bytes that follow. A status
		// byte such as 0xf8 also ends a message, and 0xf7 is put in its place.
		const SplitCase cases[] = {
			{"one-byte count skipped", {0xf0, 0x03, 0x41, 0x42, 0xf7}, {{0xf0, 0x41, 0x42, 0xf7}}},
			{"count 128 in two bytes skipped", {0xf0, 0x81, 0x00, 0x41, 0xf7}, {{0xf0, 0x41, 0xf7}}},
			{"count 133 in two bytes skipped", {0xf0, 0x81, 0x05, 0x41, 0xf7}, {{0xf0, 0x41, 0xf7}}},
			{"two bytes encoding 5 kept", {0xf0, 0x80, 0x05, 0x41, 0xf7}, {{0xf0, 0x80, 0x05, 0x41, 0xf7}}},
			{"zero count kept", {0xf0, 0x00, 0x41, 0xf7}, {{0xf0, 0x00, 0x41, 0xf7}}},
			{"ended by timing clock", {0xf0, 0x02, 0x41, 0xf8}, {{0xf0, 0x41, 0xf7}}},
			{"no terminator", {0xf0, 0x02, 0x41, 0x42}, {}},
			{"two events", {0xf0, 0x02, 0x41, 0xf7, 0x00, 0xf0, 0x02, 0x42, 0xf7}, {{0xf0, 0x41, 0xf7}, {0xf0, 0x42, 0xf7}}},
			{"count at the very end", {0xf0}, {}},
			{"a count has at most four bytes", {0xf0, 0x81, 0x81, 0x81, 0x81, 0x05, 0x41, 0xf7}, {{0xf0, 0x05, 0x41, 0xf7}}},
			{"unterminated start, then a message", {0xf0, 0x02, 0x41, 0x00, 0xf0, 0x01, 0x42, 0xf7}, {{0xf0, 0x41, 0x00, 0xf0, 0x01, 0x42, 0xf7}}},
		};
		for (const auto& c : cases)
		{
			SysexMessages out;
			splitMultipleSysex(out, c.data, true);
			EXPECT_EQ(c.expected, out) << c.name;
		}
	}

	TEST(SplitSysex, ModeFollowsTheFileHeader)
	{
		// "MThd" + a SysEx event with a count: the count is skipped
		const Bytes midi{'M', 'T', 'h', 'd', 0xf0, 0x02, 0x41, 0xf7};
		SysexMessages out;
		EXPECT_TRUE(getSysexFromData(out, midi));
		EXPECT_EQ((SysexMessages{{0xf0, 0x41, 0xf7}}), out);

		// One letter short of the header, so the data is treated as raw and the 0x02 remains part
		// of the message.
		const Bytes raw{'M', 'T', 'h', 0xf0, 0x02, 0x41, 0xf7};
		out.clear();
		EXPECT_TRUE(getSysexFromData(out, raw));
		EXPECT_EQ((SysexMessages{{0xf0, 0x02, 0x41, 0xf7}}), out);

		out.clear();
		// False means that no message was found.
		EXPECT_FALSE(getSysexFromData(out, {1, 2, 3}));
	}

	// Announces a single track, even where a test appends two; the parser is expected to go by the
	// chunks it meets.
	const Bytes g_header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};

	// Puts the chunk tag and the big-endian byte count in front of the events. The count matches
	// what is passed in and no end-of-track event is added, so tests that need one must supply it.
	Bytes track(const Bytes& _events)
	{
		Bytes t = {'M', 'T', 'r', 'k'};
		const auto len = static_cast<uint32_t>(_events.size());
		t.insert(t.end(), {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
		t.insert(t.end(), _events.begin(), _events.end());
		return t;
	}

	Bytes file(const std::vector<Bytes>& _chunks)
	{
		Bytes f = g_header;
		for (const auto& c : _chunks)
			f.insert(f.end(), c.begin(), c.end());
		return f;
	}

	TEST(SplitSysex, MidiFileModeTakesTheEventsOfAWellFormedFile)
	{
		// every message size, among them 233 bytes, whose track length is 0xF0
		for (size_t size = 2; size <= 600; ++size)
		{
			// The message carries one byte less in its count than its size, as 0xf0 is not
			// counted: size 129 is the first that needs a two-byte length.
			SysexMessage msg(size, 0x11);
			msg.front() = 0xf0;
			msg.back() = 0xf7;
			std::stringstream ss;
			// The short second message shows that reading resumes at the right place after the
			// first one.
			writeMidiFile(ss, {msg, {0xf0, 0x7e, 0xf7}});
			const auto str = ss.str();
			SysexMessages out;
			ASSERT_TRUE(getSysexFromData(out, Bytes(str.begin(), str.end())));
			ASSERT_EQ((SysexMessages{msg, {0xf0, 0x7e, 0xf7}}), out) << size;
		}
	}

	TEST(SplitSysex, MidiFileModeEventsByTheirLengths)
	{
		const Bytes eot{0x00, 0xff, 0x2f, 0x00};
		// Takes the events by value, so the caller's bytes stay as they are, and adds the
		// end-of-track event that a well-formed track needs.
		auto withEot = [&](Bytes _events) {
			_events.insert(_events.end(), eot.begin(), eot.end());
			return _events;
		};
		// The first and fifth rows hold the same SysEx event. With an end of track its length of 3
		// is trusted and 0xf5 is kept as data; without one the byte scan runs, which skips the
		// length and ends the message at 0xf5, leaving {0xf0, 0xf7}. The row that drops the last
		// byte makes the track one byte shorter than it claims, which also leads to the scan.
		const SplitCase cases[] = {
			{"length holds bytes above 0xF0", file({track(withEot({0x00, 0xf0, 0x03, 0xf5, 0x41, 0xf7}))}), {{0xf0, 0xf5, 0x41, 0xf7}}},
			{"packets are joined", file({track(withEot({0x00, 0xf0, 0x02, 0x41, 0x42, 0x10, 0xf7, 0x02, 0x43, 0xf7}))}), {{0xf0, 0x41, 0x42, 0x43, 0xf7}}},
			{"escaped bytes are no message", file({track(withEot({0x00, 0xf7, 0x02, 0xf0, 0xf7, 0x00, 0xf0, 0x01, 0xf7}))}), {{0xf0, 0xf7}}},
			{"channel events, meta and other chunks pass", file({{'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xf0, 0xf7}, track(withEot({0x00, 0x90, 0x3c, 0x40, 0x00, 0x3e, 0x40, 0x00, 0xff, 0x01, 0x01, 0xf0, 0x00, 0xf0, 0x01, 0xf7}))}), {{0xf0, 0xf7}}},
			// not well-formed: the scan of the raw bytes decides
			{"no end of track", file({track({0x00, 0xf0, 0x03, 0xf5, 0x41, 0xf7})}), {{0xf0, 0xf7}}},
			{"track longer than the data", [] { Bytes f = file({track({0x00, 0xf0, 0x02, 0x41, 0xf7, 0x00, 0xff, 0x2f, 0x00})}); f.pop_back(); return f; }(), {{0xf0, 0x41, 0xf7}}},
			{"a five-byte delta-time", file({track(withEot({0x81, 0x81, 0x81, 0x81, 0x00, 0xf0, 0x02, 0x41, 0xf7}))}), {{0xf0, 0x41, 0xf7}}},
		};
		for (const auto& c : cases)
		{
			SysexMessages out{{0x42}};
			EXPECT_TRUE(getSysexFromData(out, c.data)) << c.name;
			SysexMessages expected{{0x42}};
			expected.insert(expected.end(), c.expected.begin(), c.expected.end());
			EXPECT_EQ(expected, out) << c.name;
		}
	}

	TEST(MidiFile, WriteGoldenBytes)
	{
		std::stringstream ss;
		writeMidiFile(ss, {{0xf0, 1, 2, 0xf7}});
		const auto s = ss.str();
		// The count 3 covers the two data bytes and the closing 0xf7, but not the 0xf0 before it.
		const Bytes expected = file({track({0x60, 0xf0, 0x03, 1, 2, 0xf7, 0x00, 0xff, 0x2f, 0x00})});
		EXPECT_EQ(expected, Bytes(s.begin(), s.end()));
		// The header takes 14 bytes and the track tag 4, so the length fills bytes 18 to 21 and
		// its lowest byte is the last of them. The events add up to 10 bytes.
		EXPECT_EQ(10, expected[21]);
	}

	TEST(MidiFile, VariableLengthQuantities)
	{
		struct Case
		{
			uint32_t value;
			Bytes bytes;
		};
		// Seven bits per byte, highest group first, with the top bit set on all bytes but the
		// last: 0x2000 is 64 * 128 + 0 and becomes 0xc0 0x00. The last row is the largest value
		// that fits four bytes.
		const Case cases[] = {{0, {0}}, {0x7f, {0x7f}}, {0x80, {0x81, 0x00}}, {0x2000, {0xc0, 0x00}}, {0x0fffffff, {0xff, 0xff, 0xff, 0x7f}}};
		for (const auto& c : cases)
		{
			Bytes out;
			writeVariableLength(out, c.value);
			EXPECT_EQ(c.bytes, out) << c.value;
		}
	}

	// ok is the expected return value; expected holds the messages joined into one run of bytes,
	// since the parser does not separate them.
	struct ParseCase
	{
		const char* name;
		Bytes data;
		bool ok;
		Bytes expected;
	};

	TEST(MidiFile, Parse)
	{
		// Has no end-of-track event. Rows that use it directly show that a track may also end
		// where its bytes do.
		const Bytes sx{0x00, 0xf0, 0x03, 0x41, 0x42, 0xf7};
		// The length 0x81 0x48 is 1 * 128 + 72 = 200.
		Bytes longMeta{0x00, 0xff, 0x01, 0x81, 0x48};	// a text event of 200 bytes
		longMeta.insert(longMeta.end(), 200, 'x');
		Bytes longMetaThenSysex = longMeta;
		longMetaThenSysex.insert(longMetaThenSysex.end(), sx.begin(), sx.end());
		longMetaThenSysex.insert(longMetaThenSysex.end(), {0x00, 0xff, 0x2f, 0x00});

		// The channel event rows put a SysEx event behind the event under test. If the parser took
		// one data byte too many or too few, it would lose step and miss that message. Oversized
		// lengths are cut at the end of the track: the huge SysEx still yields the bytes that are
		// there, and the huge meta event yields nothing.
		const ParseCase cases[] = {
			{"one sysex", file({track({0x00, 0xf0, 0x03, 0x41, 0x42, 0xf7, 0x00, 0xff, 0x2f, 0x00})}), true, {0xf0, 0x41, 0x42, 0xf7}},
			{"long meta event", file({track(longMetaThenSysex)}), true, {0xf0, 0x41, 0x42, 0xf7}},
			{"running status", file({track({0x00, 0x90, 0x3c, 0x40, 0x00, 0x3e, 0x40, 0x00, 0xf0, 0x02, 0x41, 0xf7, 0x00, 0xff, 0x2f, 0x00})}), true, {0xf0, 0x41, 0xf7}},
			{"program change has one data byte", file({track({0x00, 0xc0, 0x05, 0x00, 0xf0, 0x02, 0x41, 0xf7, 0x00, 0xff, 0x2f, 0x00})}), true, {0xf0, 0x41, 0xf7}},
			{"pitch bend and pressure", file({track({0x00, 0xe0, 0x00, 0x40, 0x00, 0xd0, 0x10, 0x05, 0xa0, 0x3c, 0x20, 0x00, 0xf0, 0x02, 0x41, 0xf7, 0x00, 0xff, 0x2f, 0x00})}), true, {0xf0, 0x41, 0xf7}},
			{"escaped sysex is skipped by its length", file({track({0x00, 0xf7, 0x02, 0x41, 0xf0, 0x00, 0xf0, 0x01, 0xf7, 0x00, 0xff, 0x2f, 0x00})}), true, {0xf0, 0xf7}},
			{"unknown chunk skipped", file({{'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xf0, 0xf7}, track(sx)}), true, {0xf0, 0x41, 0x42, 0xf7}},
			{"track without end of track, then another", file({track(sx), track(sx)}), true, {0xf0, 0x41, 0x42, 0xf7, 0xf0, 0x41, 0x42, 0xf7}},
			{"header only", Bytes(g_header.begin(), g_header.end()), true, {}},
			{"sysex cut off by the end of the track", file({track({0x00, 0xf0, 0x02, 0x41})}), true, {}},
			{"huge sysex count reserves nothing", file({track({0x00, 0xf0, 0xff, 0xff, 0xff, 0x7f, 0x41, 0xf7})}), true, {0xf0, 0x41, 0xf7}},
			{"meta length past the end", file({track({0x00, 0xff, 0x01, 0xff, 0xff, 0xff, 0x7f, 0x41})}), true, {}},
			{"not a midi file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, false, {}},
			{"empty", {}, false, {}},
		};
		for (const auto& c : cases)
		{
			// The marker must survive in every row, including those where parsing fails.
			Bytes out{0x11};
			EXPECT_EQ(c.ok, parseMidiFile(out, c.data)) << c.name;
			// Stops before front() and begin() + 1 are used on an empty vector.
			ASSERT_FALSE(out.empty());
			EXPECT_EQ(0x11, out.front()) << c.name;
			EXPECT_EQ(c.expected, Bytes(out.begin() + 1, out.end())) << c.name;
		}
	}

	TEST(MidiFile, TruncatedTrackLogsAndFails)
	{
		// the track claims more bytes than the file has, and the data ends inside a delta-time
		Bytes f = g_header;
		// The track claims 256 bytes but six follow. The last one, 0x81, has its top bit set and
		// so announces another length byte that doesn't come.
		f.insert(f.end(), {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00, 0xf0, 0x02, 0x41, 0xf7, 0x81});
		baseLib::test::LogCapture log;
		Bytes out;
		EXPECT_FALSE(parseMidiFile(out, f));
		EXPECT_TRUE(log.contains(": Failed to read variable length variable"));
		// What was read before the error stays in the output, so a false result does not mean that
		// it is empty.
		EXPECT_EQ((Bytes{0xf0, 0x41, 0xf7}), out);
	}

	// Unlike the export tests, these write into the folder themselves, so SetUp has to create it.
	class MidiFiles : public testing::Test
	{
	protected:
		void SetUp() override
		{
			m_dir = fs::temp_directory_path() / ("qvMidiTest" + std::to_string(getpid()) + testing::UnitTest::GetInstance()->current_test_info()->name());
			fs::create_directories(m_dir);
		}
		void TearDown() override { fs::remove_all(m_dir); }
		std::string path(const std::string& _n) const { return (m_dir / _n).string(); }
		fs::path m_dir;
	};

	TEST_F(MidiFiles, WriteThenReadGivesTheConcatenation)
	{
		// The third entry becomes a proper message only in the copy below, where its first and
		// last bytes are set. At 300 bytes it needs a two-byte length in the file.
		const SysexMessages messages{{0xf0, 0x00, 0x20, 0x33, 0x01, 0xf7}, {0xf0, 0x7e, 0xf7}, std::vector<uint8_t>(300, 0x11)};
		SysexMessages valid = messages;
		valid[2].front() = 0xf0;
		valid[2].back() = 0xf7;
		ASSERT_TRUE(writeFile(path("b\xc3\xa4nk.mid"), valid));

		Bytes bytes;
		ASSERT_TRUE(readFile(bytes, path("b\xc3\xa4nk.mid")));
		// readFile returns the messages as one run of bytes, while getSysexFromFile below gives
		// them back one by one.
		Bytes expected;
		for (const auto& m : valid)
			expected.insert(expected.end(), m.begin(), m.end());
		EXPECT_EQ(expected, bytes);

		SysexMessages back;
		EXPECT_TRUE(getSysexFromFile(back, path("b\xc3\xa4nk.mid")));
		EXPECT_EQ(valid, back);
	}

	TEST_F(MidiFiles, MissingFileIsLogged)
	{
		baseLib::test::LogCapture log;
		Bytes out;
		EXPECT_FALSE(readFile(out, path("none.mid")));
		EXPECT_TRUE(log.contains(": Failed to open file " + path("none.mid")));
		SysexMessages msgs;
		EXPECT_FALSE(getSysexFromFile(msgs, path("none.mid")));
		// The parent folder doesn't exist, and writing does not create it.
		EXPECT_FALSE(writeFile(path("no/dir/x.mid"), {}));
	}

	TEST_F(MidiFiles, FindFilesInAFolder)
	{
		writeBinaryFile(path("a.mid"), Bytes(10, 1));
		writeBinaryFile(path("b.MID"), Bytes(100, 1));
		writeBinaryFile(path("c.syx"), Bytes(10, 1));
		// The extension is compared without regard to case, so b.MID counts. A maximum size of 0
		// sets no upper limit.
		auto files = findFilesRecursive(m_dir.string(), ".mid", 0, 0);
		EXPECT_EQ(2u, files.size());
		// The minimum of 50 bytes drops the 10-byte file.
		files = findFilesRecursive(m_dir.string(), ".mid", 50, 0);
		ASSERT_EQ(1u, files.size());
		EXPECT_EQ("b.MID", extractFileNameFromPath(files[0]));
	}

	TEST_F(MidiFiles, DataFoldersDefaultAndAdded)
	{
		// the first search without folders adds the defaults
		(void)findFilesRecursive("", ".nothing-has-this", 0, 0);
		// Copied before a folder is added, so that the count below can be compared against it.
		const auto defaults = getDataFolders();
		EXPECT_NE(defaults.end(), std::find(defaults.begin(), defaults.end(), getModulePath(false)));
		EXPECT_NE(defaults.end(), std::find(defaults.begin(), defaults.end(), validatePath(getCurrentDirectory())));

		writeBinaryFile(path("rom.bin"), Bytes(64, 1));
		addDataFolder(m_dir.string());
		addDataFolder(m_dir.string() + "/");	// the same folder once
		EXPECT_EQ(defaults.size() + 1, getDataFolders().size());
		// Equal minimum and maximum sizes ask for files of exactly 64 bytes.
		const auto found = findFiles(".bin", 64, 64);
		EXPECT_NE(found.end(), std::find(found.begin(), found.end(), validatePath(m_dir.string()) + "rom.bin"));
	}

	// Seeded random bytes and mutated valid files: the readers must neither crash nor read out
	// of bounds (run under the address sanitizer too). QV_FUZZ_SEED replays a seed.
	TEST(MidiFileFuzz, RandomAndMutatedInput)
	{
		const auto seed = static_cast<uint32_t>(baseLib::fuzz::fuzzSeed(20261221));
		std::cout << "MIDI file fuzz seed " << seed << std::endl;
		RecordProperty("seed", std::to_string(seed));

		std::mt19937 rng(seed);
		const Bytes valid = file({track({0x00, 0xff, 0x01, 0x81, 0x00, 0x00, 0x90, 0x3c, 0x40, 0x00, 0x3e, 0x40, 0x00, 0xf0, 0x03, 0x41, 0x42, 0xf7, 0x00, 0xff, 0x2f, 0x00})});

		for (int iteration = 0; iteration < 20000; ++iteration)
		{
			Bytes data;
			// Odd rounds use random bytes, and half of those get the first four header bytes so
			// that they pass the header check. Even rounds start from a valid file, change up to
			// six bytes and cut it at a random length, which may be 0.
			if (iteration % 2)
			{
				data.resize(rng() % 300);
				for (auto& b : data)
					b = static_cast<uint8_t>(rng());
				if (iteration % 4 == 1 && data.size() >= 4)
					std::copy(g_header.begin(), g_header.begin() + 4, data.begin());
			}
			else
			{
				data = valid;
				const int mutations = 1 + static_cast<int>(rng() % 6);
				for (int m = 0; m < mutations; ++m)
					data[rng() % data.size()] = static_cast<uint8_t>(rng());
				data.resize(rng() % (data.size() + 1));
			}

			Bytes out;
			// The result is ignored because damaged data may well fail. Whatever was read is still
			// split as raw SysEx below.
			parseMidiFile(out, data);
			SysexMessages msgs;
			splitMultipleSysex(msgs, data, true);
			splitMultipleSysex(msgs, data, false);
			splitMultipleSysex(msgs, out, false);
			// Whatever the input, a message handed out must be framed by 0xf0 and 0xf7 and have
			// room for both.
			for (const auto& msg : msgs)
			{
				ASSERT_GE(msg.size(), 2u);
				ASSERT_EQ(0xf0, msg.front());
				ASSERT_EQ(0xf7, msg.back());
			}
		}
	}
}
