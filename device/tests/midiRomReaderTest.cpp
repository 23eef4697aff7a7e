/*
 * Feeds firmware updates, split into SysEx packets, to the reader and checks when it accepts a
 * packet, when it counts as valid or complete, and what data it returns. The helpers build
 * packets, section markers and whole sections, and the sequence table strings them together with
 * the expected result of each step. The order is strict: a section marker, its 512 data packets,
 * then the next section's marker or an end marker. An error stays with the reader, so a fresh one
 * is used for each case.
 */
#include "device/midiRomReader.h"

#include "base/tests/support/logCapture.h"
#include "device/synthetic/syntheticFirmware.h"

#include <gtest/gtest.h>

namespace
{
	using namespace virusLib;
	using namespace virusLib::synthetic;
	using Message = MidiRomReader::Message;

	// The data is given as plain bytes; makeUpdatePacket brings it into the form in which it is
	// sent.
	Message packet(const uint8_t _msb, const uint8_t _lsb, const Bytes& _data = {0x12})
	{
		return makeUpdatePacket(0x50, _msb, _lsb, _data.data(), _data.size());
	}

	// Section and end markers share MSB 0x7f. The LSB tells them apart: a section number, or 0x7e
	// or 0x7f for the end.
	Message marker(const uint8_t _lsb)
	{
		return packet(0x7f, _lsb);
	}

	// One section's data packets with the data bytes the index gives
	std::vector<Message> section(const uint8_t _fill = 0)
	{
		std::vector<Message> packets;
		// The packet index is split into MSB and a two-bit LSB: packet 100 is 25 0, and the last
		// one, 511, is 127 3.
		for (uint32_t p = 0; p < 512; ++p)
			packets.push_back(packet(static_cast<uint8_t>(p >> 2), static_cast<uint8_t>(p & 3), {static_cast<uint8_t>(p + _fill), static_cast<uint8_t>(p >> 8)}));
		return packets;
	}

	struct Step
	{
		Message message;
		bool result;
	};

	// valid and complete are independent: an update can be valid but unfinished, or have reached
	// its end marker with invalid data.
	struct SequenceCase
	{
		const char* name;
		std::vector<Step> steps;
		bool valid;
		bool complete;
		const char* log;	// a text the log must hold, or null
	};

	std::vector<Step> sectionSteps(const uint8_t _marker)
	{
		std::vector<Step> steps{{marker(_marker), true}};
		for (auto& p : section())
			steps.push_back({p, true});
		return steps;
	}

	std::vector<Step> join(std::vector<Step> _a, const std::vector<Step>& _b)
	{
		_a.insert(_a.end(), _b.begin(), _b.end());
		return _a;
	}

	// A packet whose data bytes are sent as they are, with the right checksum
	Message rawPacket(const uint8_t _msb, const uint8_t _lsb, const Bytes& _dataBytes)
	{
		Message m;
		m.reserve(_dataBytes.size() + 10);
		for (const uint8_t b : {uint8_t(0xf0), uint8_t(0x00), uint8_t(0x20), uint8_t(0x33), uint8_t(0x01), uint8_t(0x50), _msb, _lsb})
			m.push_back(b);
		m.insert(m.end(), _dataBytes.begin(), _dataBytes.end());
		uint32_t sum = 0;
		// The sum starts at the command byte, leaving out F0 and the four ID bytes, and keeps 7
		// bits. Position 0 1 with data 1, 2, 3 gives 0x50 + 1 + 6 = 0x57.
		for (size_t i = 5; i < m.size(); ++i)
			sum += m[i];
		m.push_back(static_cast<uint8_t>(sum & 0x7f));
		m.push_back(0xf7);
		return m;
	}

	// Shifts the checksum, the byte before F7, within 7 bits. Any delta that is not a multiple of
	// 128 makes it wrong.
	Message withChecksum(Message _m, const int _delta)
	{
		_m[_m.size() - 2] = static_cast<uint8_t>((_m[_m.size() - 2] + _delta) & 0x7f);
		return _m;
	}

	TEST(MidiRomReader, PacketSequences)
	{
		// a data byte 0x10 in packet 100, with a right checksum: only the nibble is wrong
		std::vector<Step> badNibbleSteps{{marker(0), true}};
		auto packets = section();
		packets[100] = rawPacket(25, 0, {0x01, 0x10});
		for (auto& p : packets)
			badNibbleSteps.push_back({p, true});
		// The bad nibble goes unnoticed while packets are added, since their order and checksums
		// are right. It shows when the end marker has the data decoded.
		badNibbleSteps.push_back({marker(0x7f), false});

		const SequenceCase cases[] = {
			{"first packet is data", {{packet(0, 0), false}}, false, false, "operator ()@"},
			{"first packet is data, texts", {{packet(0, 0), false}}, false, false, "Packet invalid, expected packet index 127 8 but got 0 0"},
			{"one section and end marker 7F", join(sectionSteps(0), {{marker(0x7f), true}}), true, true, nullptr},
			{"end marker 7E", join(sectionSteps(0), {{marker(0x7e), true}}), true, true, nullptr},
			{"two sections 8 and 9", join(join(sectionSteps(8), sectionSteps(9)), {{marker(0x7f), true}}), true, true, nullptr},
			{"marker before the section is full", {{marker(0), true}, {packet(0, 0), true}, {marker(1), false}}, false, false, "expected packet index 0 1 but got 127 1"},
			{"section marker skips one", join(sectionSteps(0), {{marker(2), false}}), false, false, "expected packet index 127 4 but got 127 2"},
			{"packet out of order", {{marker(0), true}, {packet(0, 1), false}}, false, false, "expected packet index 0 0 but got 0 1"},
			{"wrong checksum", {{marker(0), true}, {withChecksum(packet(3, 2), 1), false}}, false, false, "Packet MSB 3 LSB 2 is invalid, wrong checksum"},
			{"odd number of data bytes", {{marker(0), true}, {packet(0, 0, {0x01, 0x02}), true}, {rawPacket(0, 1, {1, 2, 3}), false}}, false, false, "Packet MSB 0 LSB 1 is invalid, odd number of data bytes"},
			{"short messages and foreign commands are ignored", {{Message(10, 0x01), true}, {Message{0xf0, 0, 0x20, 0x33, 1, 0x51, 0, 0, 1, 2, 0x54, 0xf7}, true}, {marker(0), true}}, true, false, nullptr},
			{"a short message after failure reports the failure", {{packet(0, 0), false}, {Message(10, 0x01), false}, {Message{0xf0, 0, 0x20, 0x33, 1, 0x51, 0, 0, 1, 2, 0x54, 0xf7}, true}}, false, false, nullptr},
			{"a data byte above 0x0F fails at the end", badNibbleSteps, false, true, "Invalid data, high nibble must be 0"},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			baseLib::test::LogCapture log;
			MidiRomReader reader;
			// Stops at the first wrong result, because later steps depend on the state that the
			// earlier ones left.
			for (size_t i = 0; i < c.steps.size(); ++i)
				ASSERT_EQ(c.steps[i].result, reader.add(c.steps[i].message)) << "step " << i;
			EXPECT_EQ(c.valid, reader.isValid());
			EXPECT_EQ(c.complete, reader.isComplete());
			if (c.log)
			{
				EXPECT_TRUE(log.contains(c.log)) << c.log;
			}
		}
	}

	TEST(MidiRomReader, DecodesSectionsInOrder)
	{
		// Two sections of 512 packets with 6 bytes each, 6144 bytes in all.
		Bytes data(2 * 512 * 6);
		for (size_t i = 0; i < data.size(); ++i)
			data[i] = static_cast<uint8_t>(i * 37 + 11);

		MidiRomReader reader;
		EXPECT_TRUE(reader.add(makeUpdatePackets(data, 8, 2)));
		EXPECT_TRUE(reader.isValid());
		EXPECT_TRUE(reader.isComplete());
		EXPECT_EQ(8, reader.getFirstSectionMarker());
		EXPECT_EQ(data, reader.getData());

		// once complete, nothing more is looked at
		EXPECT_TRUE(reader.add(packet(0, 0)));
		// Packet 0 0 is out of order here and would fail a reader that is still collecting. A
		// complete one returns true and keeps its data.
		EXPECT_EQ(data, reader.getData());
	}

	TEST(MidiRomReader, ListEndsBeforeTheUpdate)
	{
		auto packets = makeUpdatePackets(Bytes(512 * 2, 0x5a), 0);
		// Removes the end marker. Adding the list then returns false because the update is
		// unfinished, although nothing in it is invalid.
		packets.pop_back();
		MidiRomReader reader;
		EXPECT_FALSE(reader.add(packets));
		EXPECT_TRUE(reader.isValid());
		EXPECT_FALSE(reader.isComplete());
	}

	TEST(MidiRomReader, RawAndMidiFileData)
	{
		Bytes data(512 * 4);
		for (size_t i = 0; i < data.size(); ++i)
			data[i] = static_cast<uint8_t>(i);
		const auto packets = makeUpdatePackets(data, 0);

		Bytes raw;
		for (const auto& p : packets)
			raw.insert(raw.end(), p.begin(), p.end());
		MidiRomReader fromRaw;
		// The flag says whether the bytes are a MIDI file or plain SysEx messages in a row. Both
		// forms must yield the same data.
		EXPECT_TRUE(fromRaw.addData(raw, false));
		EXPECT_EQ(data, fromRaw.getData());

		MidiRomReader fromFile;
		EXPECT_TRUE(fromFile.addData(toMidiFile(packets), true));
		EXPECT_EQ(data, fromFile.getData());
	}
}
