#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace virusLib
{
	// Turns the SysEx packets of a firmware update back into ROM bytes. An update is a sequence of
	// sections, each a marker packet (index 0x7F, marker) followed by 512 data packets
	// (0,0) .. (0x7F,3); it ends with a marker 0x7E or 0x7F after a complete section. Each data
	// byte pair is the low and the high nibble of one ROM byte. One reader serves one update.
	class MidiRomReader
	{
	public:
		using Message = std::vector<uint8_t>;

		// True while reading may go on (accepted, ignored, or already complete); false when the
		// update failed.
		bool add(const Message& _message);

		// add() for each message until one fails (false) or the update is complete (true);
		// false as well when the list ends first.
		bool add(const std::vector<Message>& _messages);
		// The messages of raw SysEx data, or of Standard MIDI File data when asked.
		bool addData(const std::vector<uint8_t>& _data, bool _isMidiFile);
		// The SysEx of a Standard MIDI File on disk.
		bool addFile(const std::string& _filename);

		bool isValid() const { return m_valid; }
		bool isComplete() const { return m_complete; }
		const std::vector<uint8_t>& getData() const { return m_data; }
		uint8_t getFirstSectionMarker() const { return m_firstSectionMarker; }

	private:
		bool indexError(uint8_t _msb, uint8_t _lsb);
		bool toBinary();

		std::vector<Message> m_packets;
		std::vector<uint8_t> m_data;
		bool m_valid = true;
		bool m_complete = false;
		uint8_t m_expectedMSB = 0x7f;
		uint8_t m_expectedLSB = 8;
		uint8_t m_nextSectionMarker = 0xff;
		uint8_t m_firstSectionMarker = 0xff;
	};
}
