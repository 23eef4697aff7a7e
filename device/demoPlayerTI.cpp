/*
 * Loads the record-based TI song into this class's own m_events and plays it on the base class's
 * clock through the overridden count, delay and playEvent. One event can hold several MIDI
 * messages, and a DSP data block can continue in later events. m_dspBytesPending carries that
 * remainder from one playEvent call to the next, so events have to be played in order.
 */
#include "device/demoPlayerTI.h"

#include "device/romFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace virusLib
{
	bool DemoPlayerTI::loadFile(const std::string& _path)
	{
		// the path as given, as the song's own tools pass it
		const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(_path.c_str(), "rb"), &std::fclose);
		if (!file)
			return false;
		std::vector<uint8_t> data;
		uint8_t buffer[16384];
		size_t n;
		while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0)
			data.insert(data.end(), buffer, buffer + n);
		if (std::ferror(file.get()))
			return false;
		return loadBinData(ROMFile::demoDataOf(data));
	}

	bool DemoPlayerTI::loadBinData(const std::vector<uint8_t>& _data)
	{
		if (_data.size() < 2 || _data[0] != 0xf8 || _data[1] != 0x50)
			return false;

		size_t pos = 4;
		while (pos < _data.size())
		{
			const size_t n = _data[pos];
			// An empty or truncated record ends parsing, but the events before it are kept and the
			// load still succeeds with them.
			if (n == 0 || pos + n + 3 > _data.size())
				break;
			Event e;
			e.data.assign(_data.begin() + static_cast<ptrdiff_t>(pos + 1), _data.begin() + static_cast<ptrdiff_t>(pos + 1 + n));
			// The delay is big-endian: 01 00 is 256 units, which at 10.89 samples each makes 2787
			// samples.
			e.delay = static_cast<uint32_t>(_data[pos + 1 + n]) << 8 | _data[pos + 2 + n];
			m_events.push_back(std::move(e));
			pos += n + 3;
		}

		if (m_events.empty())
			return false;
		setTickLength(TickLength);
		return true;
	}

	bool DemoPlayerTI::playEvent(const size_t _index)
	{
		const auto& bytes = m_events[_index].data;
		const auto size = static_cast<int32_t>(bytes.size());
		int32_t pos = 0;

		while (pos < size)
		{
			// the rest of a DSP data block that began in an earlier event
			if (m_dspBytesPending > 0)
			{
				const int32_t count = std::min(m_dspBytesPending, size - pos);
				sendToDsps(bytes.data() + pos, static_cast<size_t>(count));
				m_dspBytesPending -= count;
				pos += count;
				continue;
			}

			const uint8_t status = bytes[static_cast<size_t>(pos)];
			if (status == 0xff)
			{
				stop();
				return false;
			}
			if (status == 0xf4)
			{
				sendToDsps(bytes.data(), bytes.size());
				// An F4 event of 200 bytes leaves 319 bytes to be taken from the events behind it,
				// before any of their bytes is read as a status.
				m_dspBytesPending = DspBlockSize - size;
				return true;
			}

			// Data bytes missing at the end of the event read as 0.
			auto at = [&](const int32_t _i) { return _i < size ? bytes[static_cast<size_t>(_i)] : uint8_t(0); };
			if (status >= 0x80 && status < 0xf0)
			{
				sendMidi(status, at(pos + 1), at(pos + 2));
				pos += (status & 0xf0) == 0xd0 ? 2 : 3;
			}
			else
			{
				// neither a status of a channel message nor one of the song's own: skipped
				++pos;
			}
		}
		return true;
	}
}
