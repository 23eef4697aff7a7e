/*
 * Turns raw demo data into a list of timed events and plays them back by counting samples.
 * loadFile takes the bytes from a .bin file or extracts them from a MIDI file, and loadBinData
 * appends the parsed events to m_events. process counts m_remainingDelay down by the size of each
 * block and hands due events to playEvent, which routes them to the microcontroller or the DSPs.
 * Event count, delay and playEvent are virtual, so a derived player can keep its own event list
 * and still use this clock.
 */
#include "device/demoPlayer.h"

#include "device/hdi08MidiQueue.h"
#include "device/midiRomReader.h"
#include "device/microcontroller.h"

#include "base/logging.h"
#include "base/os.h"
#include "synth/midiToSysex.h"

#include <algorithm>
#include <cstdio>

namespace virusLib
{
	namespace
	{
		bool startsWith(const std::vector<uint8_t>& _data, const size_t _pos, const std::initializer_list<uint8_t> _bytes)
		{
			// The length test comes first and short-circuits, so std::equal never reads behind the
			// end of the data.
			return _pos + _bytes.size() <= _data.size() && std::equal(_bytes.begin(), _bytes.end(), _data.begin() + static_cast<ptrdiff_t>(_pos));
		}

		bool isDspData(const std::vector<uint8_t>& _data, const size_t _pos) { return startsWith(_data, _pos, {0xf0, 0x75, 0x55}); }
		bool isSynthSysex(const std::vector<uint8_t>& _data, const size_t _pos) { return startsWith(_data, _pos, {0xf0, 0x00, 0x20, 0x33, 0x01}); }

		// data bytes behind a short message's status
		size_t shortMessageDataSize(const uint8_t _status)
		{
			if ((_status & 0xf0) == 0xd0)
				return 1;
			if (_status == 0xfc || _status == 0xfe)
				return 0;
			return 2;
		}
	}

	DemoPlayer::DemoPlayer(Microcontroller& _mc) : m_mc(_mc)
	{
	}

	bool DemoPlayer::loadFile(const std::string& _path)
	{
		if (synthLib::hasExtension(_path, ".bin"))
		{
			std::vector<uint8_t> data;
			if (!synthLib::readBinaryFile(data, _path))
			{
				LOG("Failed to open demo file " << _path);
				return false;
			}
			return loadBinData(data);
		}

		std::vector<uint8_t> sysex;
		MidiRomReader reader;
		if (synthLib::readFile(sysex, _path))
		{
			synthLib::SysexMessages messages;
			synthLib::splitMultipleSysex(messages, sysex, false);
			if (reader.add(messages) && !reader.getData().empty())
				return loadBinData(reader.getData());
		}
		LOG("Failed to load demo midi file " << _path << ", no valid data found in file");
		return false;
	}

	bool DemoPlayer::loadBinData(const std::vector<uint8_t>& _data)
	{
		if (_data.size() <= 6)
			return false;

		size_t pos = 0;
		// Skips whatever precedes the first DSP or synth sysex message; at least seven bytes must
		// remain from there on.
		while (pos + 7 <= _data.size() && !isDspData(_data, pos) && !isSynthSysex(_data, pos))
			++pos;
		if (pos + 7 > _data.size())
			return false;

		// Each record is one message and one delay byte: 90 3C 64 0A is a note on followed by a
		// wait of 10 ticks.
		while (pos < _data.size())
		{
			Event e;
			const uint8_t status = _data[pos];
			if (status == 0xf0)
			{
				const auto end = std::find(_data.begin() + static_cast<ptrdiff_t>(pos), _data.end(), 0xf7);
				if (end == _data.end())
					return false;
				e.type = isDspData(_data, pos) ? EventType::DspData : EventType::MicrocontrollerSysex;
				e.data.assign(_data.begin() + static_cast<ptrdiff_t>(pos), end + 1);
			}
			else
			{
				const size_t size = 1 + shortMessageDataSize(status);
				if (pos + size > _data.size())
					return false;
				// FC ends the song and is the only way to succeed. It needs no delay byte and is
				// not stored as an event.
				if (status == 0xfc)
					return true;
				e.type = EventType::MidiEvent;
				e.data.assign(_data.begin() + static_cast<ptrdiff_t>(pos), _data.begin() + static_cast<ptrdiff_t>(pos + size));
				// Evaluated while parsing, not while playing, so the last F1 in the data sets the
				// tick length for the whole song.
				if (status == 0xf1)
					m_tickLength = e.data[1] == 0xea && e.data[2] == 0xed ? 54.0f : 57.0f;
			}
			pos += e.data.size();
			if (pos >= _data.size())
				return false;
			e.delay = _data[pos++];
			m_events.push_back(std::move(e));
		}
		return false;
	}

	void DemoPlayer::process(const uint32_t _samples)
	{
		if (m_stopped)
			return;

		// The first call only copies a multi and plays nothing. Setting the delay to -1 keeps this
		// branch from being taken again and makes the first event due in the next call.
		if (m_currentEvent == 0 && m_remainingDelay == 0)
		{
			Microcontroller::TPreset multi{};
			m_mc.getMulti(1, 0, multi);
			m_mc.writeMulti(0, 0, multi);
			m_remainingDelay = -1;
			return;
		}

		if (m_currentEvent >= getEventCount())
			return;

		m_remainingDelay -= static_cast<int32_t>(_samples);
		while (m_remainingDelay <= 0)
		{
			if (!playEvent(m_currentEvent))
				break;
			// A delay of 2 ticks at 54 samples is 108 samples, so with blocks of 64 the next event
			// plays in the second block after this one. A delay of 0 keeps the loop running, and
			// the next event plays in the same block.
			m_remainingDelay = static_cast<int32_t>(static_cast<float>(getEventDelay(m_currentEvent)) * m_tickLength);
			if (++m_currentEvent >= getEventCount())
			{
				stop();
				break;
			}
		}
	}

	void DemoPlayer::stop()
	{
		m_stopped = true;
		LOG("Demo Playback end reached");
		std::printf("Demo song has ended.\n");
		std::fflush(stdout);
	}

	bool DemoPlayer::playEvent(const size_t _index)
	{
		const auto& e = m_events[_index];
		switch (e.type)
		{
		case EventType::MicrocontrollerSysex:
			{
				std::vector<synthLib::SMidiEvent> responses;
				m_mc.sendSysex(e.data, responses, synthLib::MidiEventSource::Internal);
			}
			break;
		case EventType::MidiEvent:
			{
				const uint8_t status = e.data[0];
				// F1, FC and FE are not forwarded; as events they only contribute their delay.
				if (status != 0xf1 && status != 0xfc && status != 0xfe)
					sendMidi(status, e.data.size() > 1 ? e.data[1] : 0, e.data.size() > 2 ? e.data[2] : 0);
			}
			break;
		case EventType::DspData:
			sendToDsps(e.data.data(), e.data.size());
			break;
		}
		return true;
	}

	void DemoPlayer::sendToDsps(const uint8_t* _data, const size_t _size) const
	{
		std::vector<uint32_t> words;
		words.reserve((_size + 2) / 3);
		for (size_t i = 0; i < _size; i += 3)
		{
			uint32_t w = 0;
			// The first byte lands in the top bits and a short last word is filled with zeros: F0
			// 75 55 F7 becomes F07555 and F70000.
			for (size_t j = 0; j < 3; ++j)
				w = w << 8 | (i + j < _size ? _data[i + j] : 0);
			words.push_back(w);
		}
		m_mc.getHdi08().writeRX(0, 0, words);
	}

	void DemoPlayer::sendMidi(const uint8_t _a, const uint8_t _b, const uint8_t _c) const
	{
		const synthLib::SMidiEvent ev(synthLib::MidiEventSource::Internal, _a, _b, _c, 0);
		m_mc.sendMIDI(ev);
		m_mc.sendPendingMidiEvents(Hdi08MidiQueue::ReleaseAll);
	}
}
