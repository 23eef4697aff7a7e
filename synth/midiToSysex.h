#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Cutting SysEx messages out of raw data and Standard MIDI Files, and writing SysEx as a MIDI file.
// A SysEx message here always begins with 0xF0 and ends with 0xF7. Every producer appends.
namespace synthLib
{
	using SysexMessage = std::vector<uint8_t>;
	using SysexMessages = std::vector<SysexMessage>;

	// Raw mode: the messages of concatenated SysEx. MIDI-file mode: SysEx events whose 0xF0 is
	// followed by a variable-length byte count.
	void splitMultipleSysex(SysexMessages& _messages, const std::vector<uint8_t>& _data, bool _isMidiFile);

	// Where raw mode finds its messages: [begin, end) of each, from its 0xF0 to its 0xF7.
	std::vector<std::pair<size_t, size_t>> findSysexRanges(const std::vector<uint8_t>& _data);

	// MIDI-file mode when the data begins with "MThd"; true when the list is not empty afterwards.
	bool getSysexFromData(SysexMessages& _messages, const std::vector<uint8_t>& _data);
	bool getSysexFromFile(SysexMessages& _messages, const std::string& _filename);

	// Appends the SysEx events of a Standard MIDI File, each as F0 ... F7, one after the other.
	bool readFile(std::vector<uint8_t>& _sysexBytes, const std::string& _filename);
	// The same for the file's contents in memory.
	bool parseMidiFile(std::vector<uint8_t>& _sysexBytes, const std::vector<uint8_t>& _fileData);

	// A format-0 file with one track, 96 ticks per quarter note, one message per quarter note.
	bool writeFile(const std::string& _filename, const SysexMessages& _messages);
	void writeMidiFile(std::ostream& _out, const SysexMessages& _messages);

	// Variable-length quantities of the MIDI file format.
	void writeVariableLength(std::vector<uint8_t>& _out, uint32_t _value);
}
