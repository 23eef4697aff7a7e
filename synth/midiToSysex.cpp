#include "synth/midiToSysex.h"

#include "base/logging.h"
#include "base/os.h"

#include <algorithm>
#include <fstream>

namespace synthLib
{
	namespace
	{
		constexpr uint8_t g_sysexStart = 0xf0;
		constexpr uint8_t g_sysexEnd = 0xf7;
		constexpr uint8_t g_timingClock = 0xf8;
		constexpr uint8_t g_meta = 0xff;
		constexpr uint8_t g_metaEndOfTrack = 0x2f;
		constexpr size_t g_maxVariableLengthBytes = 4;

		// Reading position over a bounded byte range; every read checks what is left.
		class Reader
		{
		public:
			Reader(const uint8_t* _data, const size_t _size) : m_data(_data), m_size(_size) {}

			bool eof() const { return m_pos >= m_size; }
			size_t remaining() const { return m_pos >= m_size ? 0 : m_size - m_pos; }
			size_t pos() const { return m_pos; }

			bool readByte(uint8_t& _b)
			{
				if (eof())
					return false;
				_b = m_data[m_pos++];
				return true;
			}

			bool readBigEndian32(uint32_t& _v)
			{
				if (remaining() < 4)
					return false;
				_v = static_cast<uint32_t>(m_data[m_pos]) << 24 | static_cast<uint32_t>(m_data[m_pos + 1]) << 16 | static_cast<uint32_t>(m_data[m_pos + 2]) << 8 | m_data[m_pos + 3];
				m_pos += 4;
				return true;
			}

			bool readVariableLength(uint32_t& _v)
			{
				_v = 0;
				uint8_t b;
				do
				{
					if (!readByte(b))
						return false;
					_v = (_v << 7) | (b & 0x7f);
				} while (b & 0x80);
				return true;
			}

			// A quantity of the file format proper: at most four bytes.
			bool readStrictVariableLength(uint32_t& _v)
			{
				_v = 0;
				for (size_t i = 0; i < g_maxVariableLengthBytes; ++i)
				{
					uint8_t b;
					if (!readByte(b))
						return false;
					_v = (_v << 7) | (b & 0x7f);
					if (!(b & 0x80))
						return true;
				}
				return false;
			}

			// Moves on by _count bytes; false (and at the end) when fewer are left.
			bool skip(const size_t _count)
			{
				if (remaining() < _count)
				{
					m_pos = m_size;
					return false;
				}
				m_pos += _count;
				return true;
			}

			bool matches(const char* _id) const
			{
				return remaining() >= 4 && std::equal(_id, _id + 4, m_data + m_pos);
			}

			const uint8_t* current() const { return m_data + m_pos; }

		private:
			const uint8_t* m_data;
			size_t m_size;
			size_t m_pos = 0;
		};

		// Data bytes that follow a channel status byte.
		uint32_t channelMessageDataBytes(const uint8_t _status)
		{
			const auto type = _status & 0xf0;
			return type == 0xc0 || type == 0xd0 ? 1 : 2;
		}

		enum class TrackResult
		{
			Ok,
			Error,
		};

		// The events of one track; _truncated tells whether the file ended before the track's
		// declared length, so that running out of data at an event is a damaged file.
		TrackResult parseTrack(Reader& _track, const bool _truncated, std::vector<uint8_t>& _out)
		{
			uint8_t runningStatus = 0;

			while (true)
			{
				if (_track.eof() && !_truncated)
					return TrackResult::Ok;

				uint32_t delta;
				if (!_track.readVariableLength(delta))
				{
					LOG("Failed to read variable length variable");
					return TrackResult::Error;
				}

				uint8_t status;
				if (!_track.readByte(status))
					return TrackResult::Ok;

				if (status == g_sysexStart)
				{
					runningStatus = 0;
					uint32_t count;
					if (!_track.readVariableLength(count))
						return TrackResult::Ok;
					// the count only hints at the size; the message runs to its terminator
					const auto* start = _track.current();
					const auto* end = start + _track.remaining();
					const auto* term = std::find_if(start, end, [](const uint8_t _b) { return _b == g_sysexEnd || _b == g_timingClock; });
					if (term == end)
						return TrackResult::Ok;
					_out.push_back(g_sysexStart);
					_out.insert(_out.end(), start, term);
					_out.push_back(g_sysexEnd);
					_track.skip(static_cast<size_t>(term - start) + 1);
					continue;
				}

				if (status == g_sysexEnd)
				{
					// escaped data: a length and that many bytes, not part of any message here
					runningStatus = 0;
					uint32_t len;
					if (!_track.readVariableLength(len) || !_track.skip(len))
						return TrackResult::Ok;
					continue;
				}

				if (status == g_meta)
				{
					runningStatus = 0;
					uint8_t type;
					uint32_t len;
					if (!_track.readByte(type))
						return TrackResult::Ok;
					if (type == g_metaEndOfTrack)
						return TrackResult::Ok;
					if (!_track.readVariableLength(len) || !_track.skip(len))
						return TrackResult::Ok;
					continue;
				}

				uint32_t dataBytes;
				if (status >= 0x80 && status < 0xf0)
				{
					runningStatus = status;
					dataBytes = channelMessageDataBytes(status);
				}
				else if (status < 0x80 && runningStatus)
				{
					// running status: this byte was the first data byte
					dataBytes = channelMessageDataBytes(runningStatus) - 1;
				}
				else
				{
					// a status that has no place in a file: not interpreted, the next byte
					// starts the next event's delta-time
					continue;
				}
				if (!_track.skip(dataBytes))
					return TrackResult::Ok;
			}
		}

		// The SysEx events of one track of a well-formed file, taken by their lengths. A message
		// sent in packets (an F0 event without F7, continued by F7 events) is joined. False when
		// the track breaks the file format anywhere.
		bool takeTrackEvents(Reader& _track, SysexMessages& _out)
		{
			uint8_t runningStatus = 0;
			SysexMessage open;

			while (true)
			{
				uint32_t delta;
				uint8_t status;
				if (!_track.readStrictVariableLength(delta) || !_track.readByte(status))
					return false;

				if (status == g_sysexStart || status == g_sysexEnd)
				{
					runningStatus = 0;
					uint32_t len;
					if (!_track.readStrictVariableLength(len) || _track.remaining() < len)
						return false;
					const auto* data = _track.current();
					_track.skip(len);

					if (status == g_sysexStart)
						open.assign(1, g_sysexStart);
					else if (open.empty())
						continue;	// escaped bytes, no message
					open.insert(open.end(), data, data + len);
					if (open.back() == g_sysexEnd)
					{
						_out.push_back(std::move(open));
						open.clear();
					}
					continue;
				}

				if (status == g_meta)
				{
					runningStatus = 0;
					uint8_t type;
					uint32_t len;
					if (!_track.readByte(type) || !_track.readStrictVariableLength(len) || !_track.skip(len))
						return false;
					if (type == g_metaEndOfTrack)
						return true;
					continue;
				}

				uint32_t dataBytes;
				if (status >= 0x80 && status < 0xf0)
				{
					runningStatus = status;
					dataBytes = channelMessageDataBytes(status);
				}
				else if (status < 0x80 && runningStatus)
				{
					dataBytes = channelMessageDataBytes(runningStatus) - 1;
				}
				else
				{
					return false;
				}
				for (uint32_t i = 0; i < dataBytes; ++i)
				{
					uint8_t b;
					if (!_track.readByte(b) || b >= 0x80)
						return false;
				}
			}
		}

		// Appends the SysEx messages of data that is a well-formed Standard MIDI File: a header
		// chunk, then nothing but whole chunks, at least one track, every track ended by End of
		// Track. False, with nothing appended, for anything else.
		bool takeWellFormedFileEvents(SysexMessages& _messages, const std::vector<uint8_t>& _data)
		{
			Reader file(_data.data(), _data.size());
			uint32_t headerLength;
			if (!file.matches("MThd") || !file.skip(4) || !file.readBigEndian32(headerLength) || headerLength < 6 || !file.skip(headerLength))
				return false;

			SysexMessages found;
			bool hasTrack = false;
			while (!file.eof())
			{
				const bool isTrack = file.matches("MTrk");
				uint32_t length;
				if (!file.skip(4) || !file.readBigEndian32(length) || file.remaining() < length)
					return false;
				if (isTrack)
				{
					Reader track(file.current(), length);
					if (!takeTrackEvents(track, found))
						return false;
					hasTrack = true;
				}
				file.skip(length);
			}
			if (!hasTrack)
				return false;
			_messages.insert(_messages.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
			return true;
		}

		// MIDI-file mode for data that is not a well-formed file: every 0xF0 may start an event
		// whose length field is skipped when it is plausible. Linear: a length field has at most
		// four bytes, and once a search for a terminator has run to the end from some position,
		// no later search looks past that position again.
		void scanMidiSysexEvents(SysexMessages& _messages, const std::vector<uint8_t>& _data)
		{
			const size_t size = _data.size();
			size_t noTerminatorFrom = size;

			size_t i = 0;
			while (i < size)
			{
				if (_data[i] != g_sysexStart)
				{
					++i;
					continue;
				}

				// the count after 0xF0 is skipped when it is plausible as a count; it ends at the
				// end of the data or after four bytes
				size_t pos = i + 1;
				uint32_t value = 0;
				size_t lenBytes = 0;
				while (pos < size && lenBytes < g_maxVariableLengthBytes)
				{
					const uint8_t b = _data[pos++];
					++lenBytes;
					value = (value << 7) | (b & 0x7f);
					if (!(b & 0x80))
						break;
				}
				const bool skipCount = value != 0 && (lenBytes == 1 || value >= 128);
				const size_t payloadStart = i + 1 + (skipCount ? lenBytes : 0);

				size_t term = payloadStart;
				while (term < noTerminatorFrom && _data[term] <= g_sysexStart)
					++term;

				if (term >= noTerminatorFrom)
				{
					noTerminatorFrom = std::min(noTerminatorFrom, payloadStart);
					++i;
					continue;
				}

				SysexMessage msg;
				msg.reserve(term - payloadStart + 2);
				msg.push_back(g_sysexStart);
				msg.insert(msg.end(), _data.begin() + static_cast<ptrdiff_t>(payloadStart), _data.begin() + static_cast<ptrdiff_t>(term));
				msg.push_back(g_sysexEnd);
				_messages.push_back(std::move(msg));
				i = term + 1;
			}
		}
	}

	std::vector<std::pair<size_t, size_t>> findSysexRanges(const std::vector<uint8_t>& _data)
	{
		std::vector<std::pair<size_t, size_t>> ranges;
		size_t start = 0;
		bool awaitingEnd = false;
		for (size_t i = 0; i < _data.size(); ++i)
		{
			if (!awaitingEnd && _data[i] == g_sysexStart)
			{
				start = i;
				awaitingEnd = true;
			}
			else if (awaitingEnd && _data[i] == g_sysexEnd)
			{
				ranges.emplace_back(start, i + 1);
				awaitingEnd = false;
			}
		}
		return ranges;
	}

	void splitMultipleSysex(SysexMessages& _messages, const std::vector<uint8_t>& _data, const bool _isMidiFile)
	{
		if (!_isMidiFile)
		{
			for (const auto& [begin, end] : findSysexRanges(_data))
				_messages.emplace_back(_data.begin() + static_cast<ptrdiff_t>(begin), _data.begin() + static_cast<ptrdiff_t>(end));
			return;
		}

		// a file of the format proper gives its events; anything else is scanned for them
		if (!takeWellFormedFileEvents(_messages, _data))
			scanMidiSysexEvents(_messages, _data);
	}

	bool getSysexFromData(SysexMessages& _messages, const std::vector<uint8_t>& _data)
	{
		const bool isMidiFile = _data.size() >= 4 && _data[0] == 'M' && _data[1] == 'T' && _data[2] == 'h' && _data[3] == 'd';
		splitMultipleSysex(_messages, _data, isMidiFile);
		return !_messages.empty();
	}

	bool getSysexFromFile(SysexMessages& _messages, const std::string& _filename)
	{
		std::vector<uint8_t> data;
		if (!readBinaryFile(data, _filename))
			return false;
		return getSysexFromData(_messages, data);
	}

	bool readFile(std::vector<uint8_t>& _sysexBytes, const std::string& _filename)
	{
		std::vector<uint8_t> data;
		if (!readBinaryFile(data, _filename))
		{
			LOG("Failed to open file " << _filename);
			return false;
		}
		return parseMidiFile(_sysexBytes, data);
	}

	bool parseMidiFile(std::vector<uint8_t>& _sysexBytes, const std::vector<uint8_t>& _fileData)
	{
		Reader file(_fileData.data(), _fileData.size());
		if (!file.matches("MThd"))
			return false;
		file.skip(4);

		uint32_t headerLength;
		if (!file.readBigEndian32(headerLength))
			return true;
		file.skip(headerLength);

		while (!file.eof())
		{
			const bool isTrack = file.matches("MTrk");
			if (!file.skip(4))
				break;
			uint32_t length;
			if (!file.readBigEndian32(length))
				break;

			if (!isTrack)
			{
				if (length == 0xffffffff || !file.skip(length))
					break;
				continue;
			}

			// events are read within the track's declared length (or up to the end of a
			// truncated file), so that a track without End of Track cannot run into the next chunk
			const bool truncated = file.remaining() < length;
			const size_t trackSize = truncated ? file.remaining() : length;
			Reader track(file.current(), trackSize);
			if (parseTrack(track, truncated, _sysexBytes) == TrackResult::Error)
				return false;
			file.skip(trackSize);
		}
		return true;
	}

	void writeVariableLength(std::vector<uint8_t>& _out, const uint32_t _value)
	{
		uint8_t groups[5];
		int count = 0;
		uint32_t v = _value;
		do
		{
			groups[count++] = static_cast<uint8_t>(v & 0x7f);
			v >>= 7;
		} while (v);
		while (count > 1)
			_out.push_back(groups[--count] | 0x80);
		_out.push_back(groups[0]);
	}

	void writeMidiFile(std::ostream& _out, const SysexMessages& _messages)
	{
		auto write32 = [&](const uint32_t _v) {
			const char b[4] = {static_cast<char>(_v >> 24), static_cast<char>(_v >> 16), static_cast<char>(_v >> 8), static_cast<char>(_v)};
			_out.write(b, 4);
		};
		auto write16 = [&](const uint16_t _v) {
			const char b[2] = {static_cast<char>(_v >> 8), static_cast<char>(_v)};
			_out.write(b, 2);
		};

		_out.write("MThd", 4);
		write32(6);
		write16(0);
		write16(1);
		write16(96);

		_out.write("MTrk", 4);
		const auto lengthPos = _out.tellp();
		write32(0);

		std::vector<uint8_t> track;
		for (const auto& msg : _messages)
		{
			if (msg.empty())
				continue;
			track.push_back(96);	// one quarter note after the previous message
			track.push_back(g_sysexStart);
			writeVariableLength(track, static_cast<uint32_t>(msg.size() - 1));
			track.insert(track.end(), msg.begin() + 1, msg.end());
		}
		track.insert(track.end(), {0x00, g_meta, g_metaEndOfTrack, 0x00});
		_out.write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));

		const auto endPos = _out.tellp();
		_out.seekp(lengthPos);
		write32(static_cast<uint32_t>(track.size()));
		_out.seekp(endPos);
	}

	bool writeFile(const std::string& _filename, const SysexMessages& _messages)
	{
		std::ofstream file(_filename, std::ios::binary | std::ios::trunc);
		if (!file.is_open())
			return false;
		writeMidiFile(file, _messages);
		file.close();
		return true;
	}
}
