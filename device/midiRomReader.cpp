/*
 * Rebuilds binary data from a stream of SysEx packets. Files and raw bytes are split into
 * messages, which are then handed one at a time to the packet check. It requires strictly
 * ascending packet indices, stores the data packets and follows the markers between sections. The
 * end marker triggers the nibble decoding of everything stored. A failed packet clears m_valid and
 * nothing here sets it again, so one error spoils the whole transfer.
 */
#include "device/midiRomReader.h"

#include "base/logging.h"
#include "synth/midiToSysex.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace virusLib
{
	namespace
	{
		constexpr size_t g_minMessageSize = 11;
		constexpr size_t g_commandPos = 5;
		constexpr size_t g_msbPos = 6;
		constexpr size_t g_lsbPos = 7;
		constexpr size_t g_dataPos = 8;
		constexpr uint8_t g_sectionPacket = 0x7f;
		constexpr uint8_t g_packetsPerMSB = 4;
		constexpr std::array<uint8_t, 6> g_commands{0x50, 0x53, 0x54, 0x55, 0x57, 0x58};

		bool isUpdateCommand(const uint8_t _command)
		{
			return std::find(g_commands.begin(), g_commands.end(), _command) != g_commands.end();
		}

		bool isEndMarker(const uint8_t _lsb)
		{
			return _lsb == 0x7e || _lsb == 0x7f;
		}

		// The sum of the bytes from the command byte up to the checksum, modulo 128.
		uint8_t packetChecksum(const MidiRomReader::Message& _message)
		{
			// Needs at least seven bytes; add() checks the length before calling. The last two
			// bytes, the checksum itself and the terminator, stay out of the sum.
			const auto sum = std::accumulate(_message.begin() + g_commandPos, _message.end() - 2, 0u);
			return static_cast<uint8_t>(sum & 0x7f);
		}

		size_t dataSize(const MidiRomReader::Message& _message)
		{
			return _message.size() - g_dataPos - 2;
		}
	}

	bool MidiRomReader::add(const Message& _message)
	{
		if (m_valid && m_complete)
			return true;

		// Must precede every indexed access below; it also keeps dataSize() from wrapping around.
		if (_message.size() < g_minMessageSize)
			return m_valid;

		// Foreign messages count as accepted, so they don't end the loop over a mixed list.
		if (!isUpdateCommand(_message[g_commandPos]))
			return true;

		const uint8_t msb = _message[g_msbPos];
		const uint8_t lsb = _message[g_lsbPos];

		if (packetChecksum(_message) != _message[_message.size() - 2])
		{
			LOG("Packet MSB " << static_cast<int>(msb) << " LSB " << static_cast<int>(lsb) << " is invalid, wrong checksum");
			m_valid = false;
			return false;
		}

		// The expected LSB reaches 4 only after packet 7f 03, because lower MSBs wrap it to 0.
		// Until then 7f 00 to 7f 03 are ordinary data.
		if (msb == g_sectionPacket && m_expectedLSB >= g_packetsPerMSB)
		{
			// 0xff means no marker seen yet, so the first one may carry any number.
			if (m_nextSectionMarker == 0xff)
			{
				m_firstSectionMarker = lsb;
			}
			else if (lsb != m_nextSectionMarker)
			{
				if (!isEndMarker(lsb))
					return indexError(msb, lsb);
				m_complete = true;
				if (m_valid)
					toBinary();
				// toBinary() clears m_valid on a bad nibble, so its failure is reported here.
				return m_valid && m_complete;
			}
			m_expectedMSB = 0;
			m_expectedLSB = 0;
			m_nextSectionMarker = static_cast<uint8_t>(lsb + 1);
			return m_valid;
		}

		if (msb != m_expectedMSB || lsb != m_expectedLSB)
			return indexError(msb, lsb);

		// each ROM byte takes two data bytes; an odd count would pair the last one with the checksum
		if (dataSize(_message) & 1)
		{
			LOG("Packet MSB " << static_cast<int>(msb) << " LSB " << static_cast<int>(lsb) << " is invalid, odd number of data bytes");
			m_valid = false;
			return false;
		}

		m_packets.push_back(_message);
		// After 05 03 comes 06 00, but after 7f 03 the LSB stays at 4 to await a marker.
		if (++m_expectedLSB >= g_packetsPerMSB && m_expectedMSB != g_sectionPacket)
		{
			m_expectedLSB = 0;
			++m_expectedMSB;
		}
		return m_valid;
	}

	bool MidiRomReader::add(const std::vector<Message>& _messages)
	{
		for (const auto& message : _messages)
		{
			if (!add(message))
				return false;
			if (m_valid && m_complete)
				return true;
		}
		// Running out of messages before the end marker yields false, yet the stored packets
		// remain and a later call can continue.
		return false;
	}

	bool MidiRomReader::addData(const std::vector<uint8_t>& _data, const bool _isMidiFile)
	{
		synthLib::SysexMessages messages;
		synthLib::splitMultipleSysex(messages, _data, _isMidiFile);
		return add(messages);
	}

	bool MidiRomReader::addFile(const std::string& _filename)
	{
		std::vector<uint8_t> sysex;
		if (!synthLib::readFile(sysex, _filename))
			return false;
		return addData(sysex, false);
	}

	bool MidiRomReader::indexError(const uint8_t _msb, const uint8_t _lsb)
	{
		// this line names the packet check "operator ()" rather than this function
		std::stringstream ss;
		ss << "operator ()@" << __LINE__ << ": Packet invalid, expected packet index " << static_cast<int>(m_expectedMSB) << ' ' << static_cast<int>(m_expectedLSB)
		   << " but got " << static_cast<int>(_msb) << ' ' << static_cast<int>(_lsb);
		writeLogLine(ss.str());
		m_valid = false;
		return false;
	}

	bool MidiRomReader::toBinary()
	{
		for (const auto& packet : m_packets)
		{
			const auto end = packet.size() - 2;
			for (size_t i = g_dataPos; i + 1 < end; i += 2)
			{
				const uint8_t lo = packet[i];
				const uint8_t hi = packet[i + 1];
				if (lo > 0xf || hi > 0xf)
				{
					LOG("Invalid data, high nibble must be 0");
					m_valid = false;
					return false;
				}
				// Low nibble first: 05 0a becomes 0xa5.
				m_data.push_back(static_cast<uint8_t>(lo | (hi << 4)));
			}
		}
		return true;
	}
}
