/*
 * Checks three parsers that pull presets or MIDI events out of files: chunks tagged "MIDI",
 * FXP/FXB files, and raw banks of singles. Small helpers assemble inputs byte by byte, and tables
 * list what must come out, including truncated and malformed input. For FXP/FXB a slow reference
 * scan is also run against the parser on thousands of generated inputs. The last test runs the
 * parsers over a synthetic file set and compares the SysEx found in different containers.
 */
#include "device/presetParsers.h"

#include "device/synthetic/syntheticFirmware.h"
#include "device/sysexChecksum.h"

#include <gtest/gtest.h>

namespace
{
	using namespace virusLib;
	using namespace virusLib::synthetic;
	using Dumps = std::vector<Bytes>;

	void append(Bytes& _out, const Bytes& _in)
	{
		_out.insert(_out.end(), _in.begin(), _in.end());
	}

	// Length fields in these files have the highest byte first.
	Bytes be32(const uint32_t _v)
	{
		return {static_cast<uint8_t>(_v >> 24), static_cast<uint8_t>(_v >> 16), static_cast<uint8_t>(_v >> 8), static_cast<uint8_t>(_v)};
	}

	// One message behind its 32-bit length: a lone F8 becomes 00 00 00 01 F8.
	Bytes record(const Bytes& _message)
	{
		auto r = be32(static_cast<uint32_t>(_message.size()));
		append(r, _message);
		return r;
	}

	Bytes tag(const char* _t)
	{
		// Copies the four characters without the terminating zero. Pointers cannot be elements of
		// a byte list, so the braces select the iterator constructor.
		return {_t, _t + 4};
	}

	// "MIDI", header length, header bytes, then the records as given
	Bytes midiChunkHead(const uint32_t _headerSize)
	{
		auto c = tag("MIDI");
		append(c, be32(_headerSize));
		// Filler that is not zero: a parser that read the header as records would find a huge
		// length here instead of a clean end.
		c.insert(c.end(), _headerSize, 0xaa);
		return c;
	}

	Bytes concat(std::initializer_list<Bytes> _parts)
	{
		Bytes out;
		for (const auto& p : _parts)
			append(out, p);
		return out;
	}

	// An expected event. A short message fills a, b and c and leaves sysex empty; a SysEx event
	// has zeros in the three bytes.
	struct Event
	{
		uint8_t a, b, c;
		Bytes sysex;
	};

	const Bytes g_noteOn{0x90, 0x3c, 0x40};
	const Bytes g_sysex{0xf0, 0x01, 0x02, 0x03, 0xf7};

	TEST(ParseMidiChunk, ByteTables)
	{
		struct Case
		{
			// result tells whether a SysEx was found, not whether there were events: the table has
			// a case with a lone note-on that returns its event and still gives false.
			const char* name;
			Bytes data;
			bool result;
			std::vector<Event> events;
		};

		// Short messages are padded with 0 or cut to three bytes: C0 05 becomes C0 05 00, and B0
		// 01 02 03 loses its last byte. A length that points past the end closes the chunk, but
		// the search goes on right behind that length, so a tag following it is still found.
		const Case cases[] = {
			{"seven bytes", {'M', 'I', 'D', 'I', 0, 0, 0}, false, {}},
			{"note-on and SysEx", concat({midiChunkHead(2), record(g_noteOn), record(g_sysex), be32(0)}), true, {{0x90, 0x3c, 0x40, {}}, {0, 0, 0, g_sysex}}},
			{"note-on only", concat({midiChunkHead(0), record(g_noteOn), be32(0)}), false, {{0x90, 0x3c, 0x40, {}}}},
			{"short messages", concat({midiChunkHead(0), record({0xc0, 0x05}), record({0xf8}), record({0xb0, 1, 2, 3}), be32(0)}), false, {{0xc0, 0x05, 0, {}}, {0xf8, 0, 0, {}}, {0xb0, 1, 2, {}}}},
			{"length 0 ends the chunk, a later chunk is read", concat({midiChunkHead(0), record(g_noteOn), be32(0), record({0x80, 1, 2}), midiChunkHead(1), record(g_sysex), be32(0)}), true, {{0x90, 0x3c, 0x40, {}}, {0, 0, 0, g_sysex}}},
			{"a message past the end ends the chunk", concat({midiChunkHead(0), record(g_noteOn), be32(1000), g_sysex}), false, {{0x90, 0x3c, 0x40, {}}}},
			{"the search resumes behind the length field", concat({midiChunkHead(0), be32(0xfffffff0), midiChunkHead(0), record(g_sysex), be32(0)}), true, {{0, 0, 0, g_sysex}}},
			{"a header that reaches the end ends the parse", concat({tag("MIDI"), be32(12), Bytes(12, 0), midiChunkHead(0), record(g_sysex)}), false, {}},
			{"a huge header ends the parse", concat({tag("MIDI"), be32(0xffffffff), midiChunkHead(0), record(g_sysex), be32(0)}), false, {}},
			{"records reach the end without a 0", concat({midiChunkHead(0), record(g_sysex)}), true, {{0, 0, 0, g_sysex}}},
			{"a tag with fewer than four bytes behind it", concat({Bytes(8, 0), tag("MIDI"), {0, 0, 0}}), false, {}},
			{"a tag in the last four bytes is not examined", concat({Bytes(8, 0), tag("MIDI")}), false, {}},
			{"no tag", Bytes(100, 0x4d), false, {}},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			std::vector<synthLib::SMidiEvent> events;
			EXPECT_EQ(c.result, parseMidiChunk(c.data, events));
			ASSERT_EQ(c.events.size(), events.size());
			for (size_t i = 0; i < events.size(); ++i)
			{
				EXPECT_EQ(c.events[i].a, events[i].a);
				EXPECT_EQ(c.events[i].b, events[i].b);
				EXPECT_EQ(c.events[i].c, events[i].c);
				EXPECT_EQ(c.events[i].sysex, events[i].sysex);
				EXPECT_EQ(0u, events[i].offset);
				EXPECT_EQ(synthLib::MidiEventSource::Unknown, events[i].source);
			}
		}
	}

	// A single of zeros but its version byte and the name "ABCDEFGHIJ" (sum 695)
	Preset plainSingle(const uint8_t _version)
	{
		// With all other bytes zero, only the version and the name add to a checksum, so the
		// expected values can be worked out by hand.
		Preset s{};
		s[0] = _version;
		const std::string name = "ABCDEFGHIJ";
		std::copy(name.begin(), name.end(), s.begin() + 240);
		return s;
	}

	Bytes fxChunk(const std::vector<Preset>& _singles)
	{
		// One byte comes before the first single, and five filler bytes follow each 256-byte
		// single, so singles lie 261 bytes apart.
		Bytes chunk{0x00};
		for (const auto& s : _singles)
		{
			chunk.insert(chunk.end(), s.begin(), s.begin() + 256);
			chunk.insert(chunk.end(), 5, 0x00);
		}
		return chunk;
	}

	// "CcnK", then the format tag _offset bytes ahead of the chunk data
	Bytes fxFile(const char* _format, const size_t _offset, const Bytes& _chunk)
	{
		auto f = concat({tag("CcnK"), be32(0), tag(_format)});
		// The offset counts from the start of the format tag, whose own four bytes are therefore
		// subtracted. With 52, the tag is at byte 8 and the chunk begins at byte 60.
		f.insert(f.end(), _offset - 4, 0x00);
		append(f, _chunk);
		return f;
	}

	Bytes expectedAbcDump(const uint8_t _program, const Preset& _single, const uint8_t _checksum)
	{
		// Nine header bytes, 256 preset bytes, checksum and F7: 267 bytes. The bank is fixed to 1
		// and the program counts up within a file.
		Bytes d{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x10, 0x01, _program};
		d.insert(d.end(), _single.begin(), _single.begin() + 256);
		d.push_back(_checksum);
		d.push_back(0xf7);
		return d;
	}

	TEST(ParseFxpFxb, ByteTables)
	{
		const auto v7 = plainSingle(7);
		const auto v6 = plainSingle(6);
		auto badName = plainSingle(7);
		// A character of the name just below the allowed range, which starts at 0x20.
		badName[245] = 0x19;

		// checksums: 0x10 + 0x10 + 0x01 + program + 7 + 695
		const auto dump0 = expectedAbcDump(0, v7, 0x5f);
		// For program 0 the sum is 33 + 7 + 695 = 735, and its low 7 bits are 95, or 0x5f. Program
		// 1 gives one more.
		const auto dump1 = expectedAbcDump(1, v7, 0x60);

		struct Case
		{
			const char* name;
			Bytes data;
			bool result;
			Dumps dumps;
		};
		// The first single that has another version or an unreadable name ends its chunk, and
		// those before it are kept. In the case cut short, the six bytes removed are the filler
		// and one byte of the second single, which leaves 255 and drops it.
		const Case cases[] = {
			{"program: two of version 7, then version 6", fxFile("FPCh", 52, fxChunk({v7, v7, v6})), true, {dump0, dump1}},
			{"bank", fxFile("FBCh", 152, fxChunk({v7})), true, {dump0}},
			{"a name outside 0x20..0x7F ends the chunk", fxFile("FPCh", 52, fxChunk({v7, badName, v7})), true, {dump0}},
			{"two files, each counted from 0", concat({fxFile("FPCh", 52, fxChunk({v7})), fxFile("FBCh", 152, fxChunk({v7, v7}))}), true, {dump0, dump0, dump1}},
			{"the last single cut short", [&] { auto f = fxFile("FPCh", 52, fxChunk({v7, v7})); f.resize(f.size() - 6); return f; }(), true, {dump0}},
			{"no format tag", concat({tag("CcnK"), Bytes(300, 0x07)}), false, {}},
			{"chunk data beyond the end", concat({tag("CcnK"), tag("FBCh"), Bytes(100, 0)}), false, {}},
			{"only version 6", fxFile("FPCh", 52, fxChunk({v6})), false, {}},
			{"four bytes", tag("CcnK"), false, {}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			Dumps dumps;
			EXPECT_EQ(c.result, parseFxpFxb(c.data, dumps));
			ASSERT_EQ(c.dumps.size(), dumps.size());
			for (size_t i = 0; i < dumps.size(); ++i)
			{
				EXPECT_EQ(267u, dumps[i].size());
				EXPECT_EQ(c.dumps[i], dumps[i]);
			}
		}
	}

	// The program and bank scan step by step as documented, searching again for every "CcnK":
	// quadratic, for comparison on small inputs only
	bool referenceFxpFxb(const Bytes& _data, Dumps& _dumps)
	{
		if (_data.size() <= 4)
			return false;
		const auto find = [&](const size_t _from, const char* _tag) -> size_t
		{
			// A tag needs at least one byte behind it, so one in the last four bytes is not found.
			for (size_t i = _from; i + 4 < _data.size(); ++i)
				if (std::equal(_tag, _tag + 4, _data.begin() + static_cast<std::ptrdiff_t>(i)))
					return i;
			return std::string::npos;
		};
		const auto before = _dumps.size();
		size_t p = 0;
		while (true)
		{
			const auto ccnk = find(p, "CcnK");
			if (ccnk == std::string::npos)
				break;
			size_t d;
			// An FPCh anywhere behind the marker wins, even if an FBCh is nearer or the FPCh
			// belongs to a later file. FBCh is looked for only when no FPCh follows.
			if (const auto fpch = find(ccnk + 4, "FPCh"); fpch != std::string::npos)
				d = fpch + 52;
			else if (const auto fbch = find(ccnk + 4, "FBCh"); fbch != std::string::npos)
				d = fbch + 152;
			else
			{
				p = ccnk + 4;
				continue;
			}
			// Ends the whole scan, not just this file: later markers are not tried.
			if (d >= _data.size())
				break;
			// Steps over the single byte that precedes the first single.
			++d;
			uint8_t n = 0;
			while (d + 256 <= _data.size())
			{
				const uint8_t* single = &_data[d];
				if (single[0] != 7 || !std::all_of(single + 240, single + 250, [](const uint8_t _c) { return _c >= 0x20 && _c <= 0x7f; }))
					break;
				Bytes dump{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x10, 0x01, n++};
				dump.insert(dump.end(), single, single + 256);
				uint32_t sum = 0;
				for (size_t i = 5; i < dump.size(); ++i)
					sum += dump[i];
				dump.push_back(static_cast<uint8_t>(sum & 0x7f));
				dump.push_back(0xf7);
				_dumps.push_back(std::move(dump));
				d += 261;
			}
			// The search goes on from the place where the singles stopped, so markers inside the
			// singles already taken are not examined.
			p = d;
		}
		// Dumps are appended to what the caller passed in, so the result depends on whether this
		// call added some.
		return _dumps.size() > before;
	}

	// Files of tags, records and filler in random order: the linear scan gives what the step by
	// step scan gives, tags without chunks among them included
	TEST(ParseFxpFxb, SameResultsAsTheStepByStepScan)
	{
		const auto v7 = plainSingle(7);
		// CcnK is listed twice to be drawn more often. The fillers of 48 and 148 bytes are the
		// gaps behind FPCh and FBCh, so separate units can also line up to a whole file, while the
		// 3-byte ones shift everything and leave partial tags.
		const std::vector<Bytes> units{tag("CcnK"), tag("CcnK"), tag("FPCh"), tag("FBCh"), fxChunk({v7}), fxChunk({v7, v7}),
			fxFile("FPCh", 52, fxChunk({v7, v7})), fxFile("FBCh", 152, fxChunk({v7})), fxFile("FPCh", 52, fxChunk({v7})),
			Bytes(48, 0), Bytes(148, 0), Bytes(3, 7), {'C', 'c', 'n'}, be32(0)};
		uint64_t state = 20261227;
		// A linear congruential generator that wraps at 64 bits. The low bits of such a generator
		// repeat quickly, so the upper 31 are used. The fixed start value gives the same inputs on
		// each run, and a failing run number can be reproduced.
		const auto next = [&state] { state = state * 6364136223846793005ull + 1442695040888963407ull; return state >> 33; };
		size_t withDumps = 0;
		for (int run = 0; run < 3000; ++run)
		{
			Bytes data;
			const auto count = next() % 24;
			for (uint64_t i = 0; i < count; ++i)
				append(data, units[next() % units.size()]);
			Dumps expected, actual;
			const bool expectedResult = referenceFxpFxb(data, expected);
			ASSERT_EQ(expectedResult, parseFxpFxb(data, actual)) << run;
			ASSERT_EQ(expected, actual) << run;
			withDumps += expectedResult;
		}
		// Makes sure the comparison means something: if nearly all inputs came out without dumps,
		// two empty results would agree trivially.
		EXPECT_GT(withDumps, 100u);

		// the hostile shapes: markers without chunks, and markers with only the later tag
		for (const auto& unit : {tag("CcnK"), concat({tag("CcnK"), tag("FBCh")}), concat({tag("CcnK"), tag("FBCh"), fxChunk({v7})})})
		{
			Bytes data;
			// Markers alone give 5000 of them in 20000 bytes, and for each the reference searches
			// the rest of the data. The size keeps that affordable.
			while (data.size() < 20000)
				append(data, unit);
			Dumps expected, actual;
			EXPECT_EQ(referenceFxpFxb(data, expected), parseFxpFxb(data, actual));
			EXPECT_EQ(expected, actual);
		}
	}

	Bytes bankFile(const std::string& _title, const std::vector<Preset>& _singles)
	{
		Bytes f(_title.begin(), _title.end());
		// The header is 32 bytes long, with the title padded by zeros; singles of 512 bytes follow
		// without gaps.
		f.resize(32, 0x00);
		for (const auto& s : _singles)
			f.insert(f.end(), s.begin(), s.end());
		return f;
	}

	TEST(ParseSingleBank, ByteTables)
	{
		const auto single = plainSingle(12);
		auto badName = plainSingle(12);
		// The last name byte, just above the allowed range.
		badName[249] = 0x80;

		// first checksum: 0x10 + 0x10 + bank + program + 12 + 695; the second adds the first
		auto expected = [&](const uint8_t _bank, const uint8_t _program) {
			Bytes d{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x10, _bank, _program};
			d.insert(d.end(), single.begin(), single.begin() + 256);
			// 0x10 + 0x10 + 12 + 695 is 739, whose low 7 bits are 0x63; bank and program are added
			// to that.
			const auto c1 = static_cast<uint8_t>((0x63 + _bank + _program) & 0x7f);
			d.push_back(c1);
			d.insert(d.end(), single.begin() + 256, single.end());
			// The second sum runs on over the first checksum and the upper 256 bytes, which are
			// zero here. Bank 0, program 0 gives 0x63 + 0x63 = 0xc6, so 0x46 remains.
			d.push_back(static_cast<uint8_t>((0x63 + _bank + _program + c1) & 0x7f));
			d.push_back(0xf7);
			return d;
		};

		struct Case
		{
			const char* name;
			Bytes data;
			bool result;
			Dumps dumps;
		};
		// Here the result depends on the size and the title, not on finding a single: 512 readable
		// bytes leave 480 behind the header, too few for one, and still give true. The title check
		// covers bytes 0 to 10. Two titles are split into two literals because the B and a of
		// "Bank1" would otherwise join the hex escape.
		const Case cases[] = {
			{"three singles", bankFile("Synth Bank1", {single, single, single}), true, {expected(0, 0), expected(0, 1), expected(0, 2)}},
			{"an invalid name stops", bankFile("Synth Bank1", {single, badName, single}), true, {expected(0, 0)}},
			{"shorter than 512 bytes", bankFile("Synth Bank1", {}), false, {}},
			{"512 bytes, no whole single", [] { Bytes f(512, 0x20); return f; }(), true, {}},
			{"a title byte 0x19", bankFile("Synth\x19" "Bank1", {single}), false, {}},
			{"a title byte 0x80", bankFile("Synth\x80" "Bank1", {single}), false, {}},
			{"byte 11 is not part of the title", bankFile("Synth Bank1\x01", {single}), true, {expected(0, 0)}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			Dumps dumps;
			EXPECT_EQ(c.result, parseSingleBank(c.data, dumps));
			ASSERT_EQ(c.dumps.size(), dumps.size());
			for (size_t i = 0; i < dumps.size(); ++i)
			{
				EXPECT_EQ(524u, dumps[i].size());
				EXPECT_EQ(c.dumps[i], dumps[i]);
			}
		}
	}

	TEST(ParseSingleBank, BanksAndTheLimit)
	{
		// One single more than fits: 30 banks of 128 programs are 3840. Bytes 7 and 8 of a dump
		// are bank and program, so dump 128 is bank 1, program 0, and the last is bank 29, program
		// 127.
		const std::vector<Preset> singles(3841, plainSingle(12));
		Dumps dumps;
		EXPECT_TRUE(parseSingleBank(bankFile("Synth Bank1", singles), dumps));
		ASSERT_EQ(3840u, dumps.size());
		EXPECT_EQ(0, dumps[127][7]);
		EXPECT_EQ(127, dumps[127][8]);
		EXPECT_EQ(1, dumps[128][7]);
		EXPECT_EQ(0, dumps[128][8]);
		EXPECT_EQ(29, dumps[3839][7]);
		EXPECT_EQ(127, dumps[3839][8]);
	}

	TEST(PresetImport, FilesOfTheSyntheticSet)
	{
		const auto files = buildFileSet(makePlaceholderProgram(1));
		auto file = [&](const std::string& _name) {
			for (const auto& [name, data] : files)
			{
				if (name == _name)
					return data;
			}
			// A missing file is recorded as a failure and yields empty data. An ASSERT cannot be
			// used here, since it returns without a value.
			ADD_FAILURE() << _name;
			return Bytes();
		};

		Dumps dumps;
		EXPECT_TRUE(parseFxpFxb(file("presets.fxp"), dumps));
		EXPECT_EQ(3u, dumps.size());
		dumps.clear();
		EXPECT_TRUE(parseFxpFxb(file("presets.fxb"), dumps));
		ASSERT_EQ(3u, dumps.size());
		for (size_t i = 0; i < dumps.size(); ++i)
		{
			EXPECT_EQ(i, dumps[i][8]);
			// The checksum is byte 265 of 267 and covers neither itself nor the closing F7, so
			// both are left out.
			EXPECT_EQ(calcChecksum(Bytes(dumps[i].begin(), dumps[i].end() - 2)), dumps[i][265]);
		}

		dumps.clear();
		EXPECT_TRUE(parseSingleBank(file("singlebank.bin"), dumps));
		EXPECT_EQ(5u, dumps.size());

		// the preset containers of other software: the "MIDI" chunks are found among their bytes
		synthLib::SysexMessages syx;
		synthLib::splitMultipleSysex(syx, file("presets.syx"), false);
		ASSERT_EQ(4u, syx.size());

		for (const char* name : {"presets.vstpreset", "presets.cpr"})
		{
			SCOPED_TRACE(name);
			std::vector<synthLib::SMidiEvent> events;
			EXPECT_TRUE(parseMidiChunk(file(name), events));
			// One controller event comes before the four SysEx messages, so message i of the SysEx
			// file is compared with event i + 1. Fewer than five events would make that read run
			// past the end.
			ASSERT_GE(events.size(), 5u);
			EXPECT_EQ(0xb0, events[0].a);
			for (size_t i = 0; i < 4; ++i)
				EXPECT_EQ(syx[i], events[i + 1].sysex);
		}

		synthLib::SysexMessages fromMidi;
		// The flag has the data read as a MIDI file; the messages must equal those of the plain
		// SysEx file.
		synthLib::splitMultipleSysex(fromMidi, file("presets.mid"), true);
		EXPECT_EQ(syx, fromMidi);
	}
}
