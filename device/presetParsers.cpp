/*
 * Recasts presets held in MIDI chunks, plug-in preset files and raw banks as messages or single
 * dumps, appended to the caller's vector. Two parsers search for four-character tags and step over
 * records from there; the third steps through fixed 512-byte slots. Both dump builders start from
 * one shared header and accept a single only when its name bytes are printable, the first failure
 * ending the run. Results gathered before a parser stops stay in the output.
 */
#include "device/presetParsers.h"

#include "device/sysexChecksum.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace virusLib
{
	namespace
	{
		constexpr size_t g_abcSingleSize = 256;
		constexpr size_t g_tiSingleSize = 512;
		constexpr size_t g_nameBegin = 240;
		constexpr size_t g_nameLength = 10;
		constexpr size_t g_fxpChunkOffset = 52;
		constexpr size_t g_fxbChunkOffset = 152;
		constexpr size_t g_fxRecordSize = 261;
		constexpr uint8_t g_fxSingleVersion = 7;
		constexpr size_t g_bankHeaderSize = 32;
		constexpr size_t g_bankTitleLength = 11;
		constexpr size_t g_bankMaxSingles = 3840;
		constexpr uint8_t g_singleDumpHeader[] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x10};

		bool isPrintable(const uint8_t _c)
		{
			return _c >= 0x20 && _c <= 0x7f;
		}

		// The first position at or after _from, below size - 4, where the tag begins.
		size_t findTag(const std::vector<uint8_t>& _data, const size_t _from, const char* _tag)
		{
			// The size is unsigned: below 4 bytes, size - 4 in the loop would wrap to a huge limit
			// and the search would leave the data.
			if (_data.size() < 5)
				return std::string::npos;
			for (size_t i = _from; i < _data.size() - 4; ++i)
			{
				if (std::memcmp(&_data[i], _tag, 4) == 0)
					return i;
			}
			return std::string::npos;
		}

		// The next position of one tag for searches whose start never moves back: an earlier
		// answer at or after the start is still the answer, and no tag after a failed search
		// stays no tag, so each byte is looked at once per tag.
		class TagCursor
		{
		public:
			TagCursor(const std::vector<uint8_t>& _data, const char* _tag) : m_data(_data), m_tag(_tag) {}

			size_t find(const size_t _from)
			{
				if (!m_searched || (m_found != std::string::npos && m_found < _from))
				{
					m_found = findTag(m_data, _from, m_tag);
					m_searched = true;
				}
				return m_found;
			}

		private:
			const std::vector<uint8_t>& m_data;
			const char* m_tag;
			size_t m_found = std::string::npos;
			bool m_searched = false;
		};

		// Needs four readable bytes at _pos. The 64-bit result lets callers add it to an offset
		// without wrapping; 00 00 01 02 gives 258.
		uint64_t readBigEndian32(const std::vector<uint8_t>& _data, const size_t _pos)
		{
			return static_cast<uint64_t>(_data[_pos]) << 24 | static_cast<uint64_t>(_data[_pos + 1]) << 16 | static_cast<uint64_t>(_data[_pos + 2]) << 8 | _data[_pos + 3];
		}

		// _size must be at least 1. A SysEx is kept whole, any other message as its first three
		// bytes at most.
		synthLib::SMidiEvent toEvent(const uint8_t* _message, const size_t _size)
		{
			synthLib::SMidiEvent ev;
			if (_message[0] == synthLib::M_STARTOFSYSEX)
			{
				ev.sysex.assign(_message, _message + _size);
				return ev;
			}
			ev.a = _message[0];
			if (_size > 1)
				ev.b = _message[1];
			if (_size > 2)
				ev.c = _message[2];
			return ev;
		}

		std::vector<uint8_t> singleDumpHeader(const uint8_t _bank, const uint8_t _program)
		{
			std::vector<uint8_t> dump(std::begin(g_singleDumpHeader), std::end(g_singleDumpHeader));
			dump.push_back(_bank);
			dump.push_back(_program);
			return dump;
		}
	}

	bool isValidPresetName(const uint8_t* _single)
	{
		return std::all_of(_single + g_nameBegin, _single + g_nameBegin + g_nameLength, isPrintable);
	}

	bool parseMidiChunk(const std::vector<uint8_t>& _data, std::vector<synthLib::SMidiEvent>& _events)
	{
		if (_data.size() < 8)
			return false;

		// positions are 64-bit so that a length near 2^32 carries them past the end, never around
		const uint64_t size = _data.size();
		bool foundSysex = false;
		uint64_t pos = 0;

		while (pos + 4 < size)
		{
			const auto tag = findTag(_data, static_cast<size_t>(pos), "MIDI");
			if (tag == std::string::npos)
				break;
			if (tag + 8 > size)
				break;
			// The header length counts from behind the 8 bytes of tag and length: a tag at 0 and a
			// length of 6 put the first record at 14.
			const uint64_t recordsStart = tag + 8 + readBigEndian32(_data, tag + 4);
			if (recordsStart >= size)
				break;

			pos = recordsStart;
			while (pos + 4 <= size)
			{
				const uint64_t length = readBigEndian32(_data, static_cast<size_t>(pos));
				const uint64_t message = pos + 4;
				// A record of 3 bytes at 14 has its message at 18 and the next record at 21. A
				// zero or overrunning length ends this chunk, and the tag search resumes behind
				// those four bytes, so the outer loop moves forward on each pass.
				if (length == 0 || message + length > size)
				{
					pos = message;
					break;
				}
				auto ev = toEvent(&_data[static_cast<size_t>(message)], static_cast<size_t>(length));
				foundSysex |= ev.isSysex();
				_events.push_back(std::move(ev));
				pos = message + length;
			}
		}
		return foundSysex;
	}

	bool parseFxpFxb(const std::vector<uint8_t>& _data, std::vector<std::vector<uint8_t>>& _dumps)
	{
		if (_data.size() <= 4)
			return false;

		const auto dumpsBefore = _dumps.size();
		const size_t size = _data.size();
		size_t pos = 0;

		// every search starts behind the previous one: the cursors keep the whole scan linear
		TagCursor fpchCursor(_data, "FPCh");
		TagCursor fbchCursor(_data, "FBCh");

		while (true)
		{
			const auto ccnk = findTag(_data, pos, "CcnK");
			if (ccnk == std::string::npos)
				break;

			size_t chunk = std::string::npos;
			if (const auto fpch = fpchCursor.find(ccnk + 4); fpch != std::string::npos)
				chunk = fpch + g_fxpChunkOffset;
			else if (const auto fbch = fbchCursor.find(ccnk + 4); fbch != std::string::npos)
				chunk = fbch + g_fxbChunkOffset;
			// neither tag behind this "CcnK" means neither behind any later one
			if (chunk == std::string::npos)
				break;
			if (chunk >= size)
				break;

			size_t d = chunk + 1;
			uint8_t program = 0;
			while (d + g_abcSingleSize <= size)
			{
				const uint8_t* single = &_data[d];
				if (single[0] != g_fxSingleVersion || !isValidPresetName(single))
					break;
				auto dump = singleDumpHeader(0x01, program);
				dump.insert(dump.end(), single, single + g_abcSingleSize);
				dump.push_back(calcChecksum(dump));
				dump.push_back(synthLib::M_ENDOFSYSEX);
				_dumps.push_back(std::move(dump));
				++program;
				d += g_fxRecordSize;
			}
			// This lies behind the chunk start even when no single was accepted, so the next
			// "CcnK" search cannot return the same tag again.
			pos = d;
		}
		return _dumps.size() > dumpsBefore;
	}

	bool parseSingleBank(const std::vector<uint8_t>& _data, std::vector<std::vector<uint8_t>>& _dumps)
	{
		// The size test comes first because it keeps the 11 title bytes readable. A file of 512 to
		// 543 bytes can pass but has no room for a slot, which yields true without a dump.
		if (_data.size() < g_tiSingleSize || !std::all_of(_data.begin(), _data.begin() + g_bankTitleLength, isPrintable))
			return false;

		for (size_t i = 0; i < g_bankMaxSingles && g_bankHeaderSize + (i + 1) * g_tiSingleSize <= _data.size(); ++i)
		{
			const uint8_t* single = &_data[g_bankHeaderSize + i * g_tiSingleSize];
			if (!isValidPresetName(single))
				break;
			// Slot 300 becomes bank 2, program 44 (2 * 128 + 44).
			auto dump = singleDumpHeader(static_cast<uint8_t>((i >> 7) & 0x7f), static_cast<uint8_t>(i & 0x7f));
			dump.insert(dump.end(), single, single + g_abcSingleSize);
			dump.push_back(calcChecksum(dump));
			dump.insert(dump.end(), single + g_abcSingleSize, single + g_tiSingleSize);
			// The second checksum is taken with the first one already in the dump, so the order of
			// these appends matters. The length comes to 9 + 256 + 1 + 256 + 1 + 1 = 524 bytes.
			dump.push_back(calcChecksum(dump));
			dump.push_back(synthLib::M_ENDOFSYSEX);
			_dumps.push_back(std::move(dump));
		}
		return true;
	}
}
